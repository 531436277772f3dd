#include "udb/report_queries.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "udb/money_split.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

constexpr const char* kReportOrderColumns =
    "SELECT id, ticket_no, customer_name, customer_phone, service_id, service_name, category, "
    "qty, unit_price, total_amount, paid_amount, balance_amount, payment_method, mpesa_ref, "
    "garment_notes, hanger_bin, status, due_date, created_at, updated_at FROM orders";

// The WHERE clause for the range plus any fixed condition; only the bound
// parameter names enter the text, never the dates themselves.
std::string WhereClause(const TDropDateRange& range, const std::string& fixed_condition,
                        TSqlParams& params) {
  std::string where;
  auto add = [&where](const std::string& condition) {
    where += where.empty() ? " WHERE " : " AND ";
    where += condition;
  };
  if (!fixed_condition.empty()) add(fixed_condition);
  if (!range.from.empty()) {
    // Same rows as comparing the first ten characters (a longer text with an
    // equal prefix sorts after the date), but the created_at index serves it.
    add("created_at >= :dfrom");
    params.emplace_back("dfrom", range.from);
  }
  if (!range.to.empty()) {
    add("substr(created_at, 1, 10) <= :dto");
    params.emplace_back("dto", range.to);
  }
  return where;
}

// A ticket taken item by item is counted through its items instead.
constexpr const char* kWithoutItems =
    "NOT EXISTS (SELECT 1 FROM order_items WHERE order_items.order_id = orders.id)";

// One item of a ticket in the range, with its ticket's money.
struct TItemShareRow {
  int order_id = 0;
  double order_paid = 0;
  double order_balance = 0;
  std::string service_name;
  std::string category;
  double qty = 0;
  double line_total = 0;
};

// Adds one ticket's items to their service groups: each line total to its
// own group, the ticket's paid and owed money split over its lines in
// proportion to their totals, to the cent, so that every column still adds
// up to the tickets' figures.
void AddTicketItems(const std::vector<TItemShareRow>& lines, std::vector<TServiceMixRow>& groups) {
  std::vector<std::int64_t> weights;
  for (const TItemShareRow& line : lines) weights.push_back(ToCents(line.line_total));
  const std::vector<std::int64_t> paid = SplitCents(ToCents(lines.front().order_paid), weights);
  const std::vector<std::int64_t> owed = SplitCents(ToCents(lines.front().order_balance), weights);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TItemShareRow& line = lines[i];
    auto group = std::find_if(groups.begin(), groups.end(), [&](const TServiceMixRow& g) {
      return g.service_name == line.service_name && g.category == line.category;
    });
    if (group == groups.end()) {
      groups.push_back({line.service_name, line.category, 0, 0, 0, 0, 0});
      group = groups.end() - 1;
    }
    // A ticket counts once in each group, however many of its lines fall there.
    const bool first_line_here = std::none_of(
        lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i), [&](const TItemShareRow& l) {
          return l.service_name == line.service_name && l.category == line.category;
        });
    if (first_line_here) ++group->order_count;
    group->sum_qty += line.qty;
    group->sum_total = FromCents(ToCents(group->sum_total) + ToCents(line.line_total));
    group->sum_paid = FromCents(ToCents(group->sum_paid) + paid[i]);
    group->sum_balance = FromCents(ToCents(group->sum_balance) + owed[i]);
  }
}

// The items of the tickets in the range, grouped into `groups`; returns the
// number of tickets they cover.
int AddItemGroups(TLaundryDB& db, const TDropDateRange& range, std::vector<TServiceMixRow>& groups) {
  TSqlParams params;
  const std::string sql =
      "SELECT orders.id AS order_id, orders.paid_amount AS paid, orders.balance_amount AS bal, "
      "order_items.service_name AS service_name, order_items.category AS category, "
      "order_items.qty AS qty, order_items.line_total AS line_total FROM order_items JOIN orders "
      "ON orders.id = order_items.order_id" +
      WhereClause(range, "", params) + " ORDER BY orders.id, order_items.line_no;";
  int tickets = 0;
  std::vector<TItemShareRow> ticket;
  const auto flush = [&] {
    if (ticket.empty()) return;
    AddTicketItems(ticket, groups);
    ++tickets;
    ticket.clear();
  };
  for (auto rs = db.Query(sql, params); !rs->Eof(); rs->Next()) {
    TItemShareRow line;
    line.order_id = rs->Int("order_id");
    line.order_paid = rs->Float("paid");
    line.order_balance = rs->Float("bal");
    line.service_name = rs->Text("service_name");
    line.category = rs->Text("category");
    line.qty = rs->Float("qty");
    line.line_total = rs->Float("line_total");
    if (!ticket.empty() && ticket.front().order_id != line.order_id) flush();
    ticket.push_back(std::move(line));
  }
  flush();
  return tickets;
}

// Extras travel in one text per item: name and amount joined by the unit
// separator, extras by the record separator. Stored names hold no control
// characters (the store cleans them), so neither can occur inside one.
constexpr char kFieldSeparator = '\x1F';
constexpr char kRecordSeparator = '\x1E';

std::vector<TItemExtra> ReadPackedExtras(const std::string& packed) {
  std::vector<TItemExtra> extras;
  std::size_t start = 0;
  while (start < packed.size()) {
    std::size_t end = packed.find(kRecordSeparator, start);
    if (end == std::string::npos) end = packed.size();
    const std::string record = packed.substr(start, end - start);
    const std::size_t split = record.find(kFieldSeparator);
    if (split != std::string::npos) {
      double amount = 0;
      const char* first = record.data() + split + 1;
      std::from_chars(first, record.data() + record.size(), amount);
      extras.push_back({record.substr(0, split), RoundMoney(amount)});
    }
    start = end + 1;
  }
  return extras;
}

void VisitOrders(TLaundryDB& db, const TDropDateRange& range, const std::string& condition,
                 const std::string& order_by, const TOrderVisitor& visit) {
  TSqlParams params;
  const std::string sql =
      std::string(kReportOrderColumns) + WhereClause(range, condition, params) + " ORDER BY " +
      order_by + ";";
  for (auto rs = db.Query(sql, params); !rs->Eof(); rs->Next()) {
    visit(TLaundryDB::ReadOrderRow(*rs));
  }
}

}  // namespace

void VisitLedgerOrders(TLaundryDB& db, const TDropDateRange& range, const TOrderVisitor& visit) {
  VisitOrders(db, range, "", "created_at DESC, id DESC", visit);
}

void VisitUncollectedOrders(TLaundryDB& db, const TDropDateRange& range,
                            const TOrderVisitor& visit) {
  VisitOrders(db, range, "status <> 'Collected'", "created_at ASC", visit);
}

void VisitOwingOrders(TLaundryDB& db, const TDropDateRange& range, const TOrderVisitor& visit) {
  VisitOrders(db, range, "balance_amount > 0.004", "balance_amount DESC, id DESC", visit);
}

int VisitServiceMix(TLaundryDB& db, const TDropDateRange& range,
                    const TServiceMixVisitor& visit) {
  std::vector<TServiceMixRow> groups;
  int orders_covered = 0;
  TSqlParams params;
  const std::string sql =
      "SELECT service_name, category, COUNT(*) AS cnt, COALESCE(SUM(qty), 0) AS sum_qty, "
      "COALESCE(SUM(total_amount), 0) AS sum_tot, COALESCE(SUM(paid_amount), 0) AS sum_paid, "
      "COALESCE(SUM(balance_amount), 0) AS sum_bal FROM orders" +
      WhereClause(range, kWithoutItems, params) +
      " GROUP BY service_name, category ORDER BY sum_tot DESC;";
  for (auto rs = db.Query(sql, params); !rs->Eof(); rs->Next()) {
    TServiceMixRow row;
    row.service_name = rs->Text("service_name");
    row.category = rs->Text("category");
    row.order_count = rs->Int("cnt");
    row.sum_qty = rs->Float("sum_qty");
    row.sum_total = rs->Float("sum_tot");
    row.sum_paid = rs->Float("sum_paid");
    row.sum_balance = rs->Float("sum_bal");
    orders_covered += row.order_count;
    groups.push_back(std::move(row));
  }
  orders_covered += AddItemGroups(db, range, groups);
  // Stable: without items the groups keep the order the query gave them.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const TServiceMixRow& a, const TServiceMixRow& b) {
                     return a.sum_total > b.sum_total;
                   });
  for (const TServiceMixRow& row : groups) visit(row);
  return orders_covered;
}

void VisitLedgerItems(TLaundryDB& db, const TDropDateRange& range,
                      const TOrderItemVisitor& visit) {
  TSqlParams params;
  const std::string sql =
      "SELECT orders.*, order_items.id AS item_id, order_items.line_no AS item_line, "
      "order_items.tag_code AS item_tag, order_items.service_id AS item_service_id, "
      "order_items.service_name AS item_service, order_items.category AS item_category, "
      "order_items.qty AS item_qty, order_items.unit_price AS item_price, "
      "order_items.line_total AS item_total, order_items.description AS item_description, "
      "order_items.notes AS item_notes, order_items.status AS item_status, "
      "(SELECT group_concat(name || char(31) || amount, char(30)) FROM (SELECT name, amount "
      "FROM order_item_extras WHERE item_id = order_items.id ORDER BY position)) AS item_extras "
      "FROM order_items JOIN orders ON orders.id = order_items.order_id" +
      WhereClause(range, "", params) +
      " ORDER BY orders.created_at DESC, orders.id DESC, order_items.line_no;";
  for (auto rs = db.Query(sql, params); !rs->Eof(); rs->Next()) {
    const TOrderRecord order = TLaundryDB::ReadOrderRow(*rs);
    TOrderItem item;
    item.id = rs->Int64("item_id");
    item.order_id = order.id;
    item.line_no = rs->Int("item_line");
    item.tag_code = rs->Text("item_tag");
    item.service_id = rs->Int("item_service_id");
    item.service_name = rs->Text("item_service");
    item.category = rs->Text("item_category");
    item.qty = rs->Float("item_qty");
    item.unit_price = RoundMoney(rs->Float("item_price"));
    item.line_total = RoundMoney(rs->Float("item_total"));
    item.description = rs->Text("item_description");
    item.notes = rs->Text("item_notes");
    item.status = rs->Text("item_status");
    item.extras = ReadPackedExtras(rs->Text("item_extras"));
    visit(order, item);
  }
}

}  // namespace zalefi::udb
