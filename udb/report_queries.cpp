#include "udb/report_queries.h"

#include "udb/order_corrections.h"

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

// The same columns with the void mark; one look-up per row in the small
// order_voids table.
constexpr const char* kMarkedOrderColumns =
    "SELECT id, ticket_no, customer_name, customer_phone, service_id, service_name, category, "
    "qty, unit_price, total_amount, paid_amount, balance_amount, payment_method, mpesa_ref, "
    "garment_notes, hanger_bin, status, due_date, created_at, updated_at, "
    "EXISTS (SELECT 1 FROM order_voids WHERE order_voids.order_id = orders.id) AS voided "
    "FROM orders";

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

void VisitMarkedLedgerOrders(TLaundryDB& db, const TDropDateRange& range,
                             const TMarkedOrderVisitor& visit) {
  TSqlParams params;
  const std::string sql = std::string(kMarkedOrderColumns) + WhereClause(range, "", params) +
                          " ORDER BY created_at DESC, id DESC;";
  for (auto rs = db.Query(sql, params); !rs->Eof(); rs->Next()) {
    visit(TLaundryDB::ReadOrderRow(*rs), rs->Int("voided") != 0);
  }
}

void VisitUncollectedOrders(TLaundryDB& db, const TDropDateRange& range,
                            const TOrderVisitor& visit) {
  VisitOrders(db, range, "status <> 'Collected' AND " + NotVoidedCondition("orders.id"),
              "created_at ASC", visit);
}

void VisitOwingOrders(TLaundryDB& db, const TDropDateRange& range, const TOrderVisitor& visit) {
  VisitOrders(db, range, "balance_amount > 0.004 AND " + NotVoidedCondition("orders.id"),
              "balance_amount DESC, id DESC", visit);
}

void VisitServiceMix(TLaundryDB& db, const TDropDateRange& range,
                     const TServiceMixVisitor& visit) {
  TSqlParams params;
  const std::string sql =
      "SELECT service_name, category, COUNT(*) AS cnt, COALESCE(SUM(qty), 0) AS sum_qty, "
      "COALESCE(SUM(total_amount), 0) AS sum_tot, COALESCE(SUM(paid_amount), 0) AS sum_paid, "
      "COALESCE(SUM(balance_amount), 0) AS sum_bal FROM orders" +
      WhereClause(range, NotVoidedCondition("orders.id"), params) +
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
    visit(row);
  }
}

}  // namespace zalefi::udb
