// Garment tickets: reading orders, numbering tickets and taking in a new order.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "udb/item_lines.h"
#include "udb/laundry_db.h"
#include "udb/order_items.h"
#include "udb/payment_ledger.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

constexpr const char* kDefaultHangerBin = "Intake Bin";

std::string TicketPrefix(const TLocalDateTime& now) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "LW-%04d-", now.year);
  return buf;
}

// The sequence part of a ticket number, when the tail is a whole decimal
// number that fits; hand-made tails and numbers out of range have none.
std::optional<int> SequenceOf(const std::string& tail) {
  const char* first = tail.data();
  const char* last = tail.data() + tail.size();
  if (first != last && *first == '+') ++first;
  int value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return value;
}

// The largest sequence of the year, read through the ticket-sequence index:
// candidates come highest first by SQLite's numeric reading of the tail, so
// the first tail that is a proper number is the largest one (tails that are
// not numbers count as 0 and can never beat it). The prefix match ignores
// letter case, as a LIKE on the prefix would.
std::string NextTicketAt(TLaundryDB& db, const TLocalDateTime& now) {
  const std::string prefix = TicketPrefix(now);
  std::int64_t largest = 0;
  auto rs = db.Query(
      "SELECT ticket_no FROM orders WHERE upper(substr(ticket_no, 1, 8)) = :prefix "
      "ORDER BY CAST(substr(ticket_no, 9) AS INTEGER) DESC;",
      {{"prefix", ToUpperAscii(prefix)}});
  for (; !rs->Eof(); rs->Next()) {
    if (const auto sequence = SequenceOf(rs->Text("ticket_no").substr(prefix.size()))) {
      largest = std::max<std::int64_t>(largest, *sequence);
      break;
    }
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3lld", static_cast<long long>(largest + 1));
  return prefix + buf;
}

// Validated money of a new order; see CreateOrder.
struct TOrderLine {
  int service_id = 0;
  std::string service_name;
  std::string category;
  double qty = 0;
  double unit_price = 0;
  double total = 0;
  int turnaround_hrs = 0;
};

// Writes the new ticket's row (and its garments, when it has any) with the
// deposit in one transaction, and reads it back.
void StoreNewOrder(TLaundryDB& db, const TOrderIntake& intake, const std::string& customer,
                   const TOrderLine& line, std::vector<TOrderItem>& items,
                   TOrderRecord& order) {
  const double total = line.total;
  const double paid =
      std::min(RoundMoney(intake.amount_paid > 0 ? intake.amount_paid : 0.0), total);
  double balance = RoundMoney(total - paid);
  if (!(balance > 0)) balance = 0;  // also folds a negative zero

  const TLocalDateTime now = db.Now();
  const std::string now_text = FormatDateTime(now);
  const std::string given_due = CleanText(intake.due_date);
  const std::string due_date =
      given_due.empty() ? FormatDate(AddHours(now, line.turnaround_hrs)) : given_due;
  std::string hanger_bin = CleanText(intake.hanger_bin);
  if (hanger_bin.empty()) hanger_bin = kDefaultHangerBin;

  TWriteTransaction transaction(db);
  const std::string ticket_no = NextTicketAt(db, now);
  db.ExecWrite(
      "INSERT INTO orders (ticket_no, customer_name, customer_phone, service_id, service_name, "
      "category, qty, unit_price, total_amount, paid_amount, balance_amount, payment_method, "
      "mpesa_ref, garment_notes, hanger_bin, status, due_date, created_at, updated_at) VALUES "
      "(:tkt, :cn, :cp, :sid, :sn, :cat, :qty, :up, :tot, :paid, :bal, :pm, :ref, :gn, :hb, "
      "'Received', :dd, :ca, :ua);",
      {{"tkt", ticket_no},
       {"cn", customer},
       {"cp", CleanText(intake.customer_phone)},
       {"sid", std::int64_t{line.service_id}},
       {"sn", line.service_name},
       {"cat", line.category},
       {"qty", line.qty},
       {"up", line.unit_price},
       {"tot", total},
       {"paid", paid},
       {"bal", balance},
       {"pm", NormalizePaymentMethod(intake.payment_method)},
       {"ref", ToUpperAscii(CleanText(intake.payment_ref))},
       {"gn", CleanNote(intake.garment_notes)},
       {"hb", hanger_bin},
       {"dd", due_date},
       {"ca", now_text},
       {"ua", now_text}});

  const auto id = static_cast<int>(db.LastInsertRowId());
  InsertOrderItems(db, id, ticket_no, items);
  if (paid > 0) AppendDepositOf(db, id);
  transaction.Commit();
  if (!db.GetOrderById(id, order)) throw TDatabaseError("The new order could not be read back.");
}

// A ticket taken item by item: its row summarises the garments (qty 1, the
// unit price is the total) so that everything built on the orders table
// stays right.
bool CreateItemizedOrder(TLaundryDB& db, const TOrderIntake& intake, const std::string& customer,
                         TOrderRecord& order, std::string& message) {
  TOrderLine line;
  line.turnaround_hrs = db.LoadSettings().default_turnaround_hrs;
  std::vector<TOrderItem> items;
  if (!PrepareOrderItems(db, intake.items, items, line.turnaround_hrs, message)) return false;
  const TItemsSummary summary = SummariseItems(items);
  if (!(summary.total > kPositiveThreshold) || !(summary.total <= kLargestAmount)) {
    message = "Order total must be greater than zero.";
    return false;
  }
  line.service_id = items.front().service_id;
  line.service_name = summary.service_name;
  line.category = summary.category;
  line.qty = 1;
  line.unit_price = summary.total;
  line.total = summary.total;
  StoreNewOrder(db, intake, customer, line, items, order);
  return true;
}

}  // namespace

TOrderRecord TLaundryDB::ReadOrderRow(const TResultSet& row) {
  TOrderRecord o;
  o.id = row.Int("id");
  o.ticket_no = row.Text("ticket_no");
  o.customer_name = row.Text("customer_name");
  o.customer_phone = row.Text("customer_phone");
  o.service_id = row.Int("service_id");
  o.service_name = row.Text("service_name");
  o.category = row.Text("category");
  o.qty = row.Float("qty");
  o.unit_price = RoundMoney(row.Float("unit_price"));
  o.total_amount = RoundMoney(row.Float("total_amount"));
  o.paid_amount = RoundMoney(row.Float("paid_amount"));
  o.balance_amount = RoundMoney(row.Float("balance_amount"));
  o.payment_method = row.Text("payment_method");
  o.mpesa_ref = row.Text("mpesa_ref");
  o.garment_notes = row.Text("garment_notes");
  o.hanger_bin = row.Text("hanger_bin");
  o.status = row.Text("status");
  o.due_date = row.Text("due_date");
  o.created_at = row.Text("created_at");
  o.updated_at = row.Text("updated_at");
  return o;
}

bool TLaundryDB::GetOrderById(int id, TOrderRecord& order) {
  if (id <= 0) return false;
  auto rs = Query("SELECT * FROM orders WHERE id = :id;", {{"id", std::int64_t{id}}});
  if (rs->Eof()) return false;
  order = ReadOrderRow(*rs);
  return true;
}

bool TLaundryDB::GetOrderByTicket(const std::string& ticket_no, TOrderRecord& order) {
  const std::string ticket = Trim(ticket_no);
  if (ticket.empty()) return false;
  // The exact number is found through the unique index; only a number typed in
  // another letter case needs the scan.
  {
    auto rs = Query("SELECT * FROM orders WHERE ticket_no = :tkt LIMIT 1;", {{"tkt", ticket}});
    if (!rs->Eof()) {
      order = ReadOrderRow(*rs);
      return true;
    }
  }
  auto rs = Query("SELECT * FROM orders WHERE UPPER(ticket_no) = UPPER(:tkt) LIMIT 1;",
                  {{"tkt", ticket}});
  if (rs->Eof()) return false;
  order = ReadOrderRow(*rs);
  return true;
}

std::string TLaundryDB::NextTicketNo() { return NextTicketAt(*this, Now()); }

bool TLaundryDB::CreateOrder(const TOrderIntake& intake, TOrderRecord& order,
                             std::string& message) {
  const std::string customer = CleanText(intake.customer_name);
  if (customer.empty()) {
    message = "Customer name is required.";
    return false;
  }
  if (!intake.items.empty()) return CreateItemizedOrder(*this, intake, customer, order, message);
  // Negated comparisons so that a value that is not a number is refused as well.
  if (!(intake.qty > kPositiveThreshold)) {
    message = "Quantity / weight must be greater than zero.";
    return false;
  }

  TOrderLine line;
  line.turnaround_hrs = LoadSettings().default_turnaround_hrs;

  TServiceRecord service;
  if (intake.service_id > 0 && GetService(intake.service_id, service)) {
    line.service_name = service.name;
    line.category = service.category;
    line.unit_price = intake.unit_price > kPositiveThreshold ? RoundMoney(intake.unit_price)
                                                             : service.unit_price;
    if (service.turnaround_hrs > 0) {
      line.turnaround_hrs = std::min(service.turnaround_hrs, kLongestTurnaroundHours);
    }
  } else {
    line.service_name = CleanText(intake.service_name);
    if (line.service_name.empty()) {
      message = "Please choose a service or enter a custom service description.";
      return false;
    }
    line.category = NormalizeCategory(intake.category);
    line.unit_price = RoundMoney(intake.unit_price > 0 ? intake.unit_price : 0.0);
  }

  const double total = RoundMoney(intake.qty * line.unit_price);
  const double stored_qty = RoundMoney(intake.qty);
  // An order too large for any shop (its quantity, price or total beyond
  // kLargestAmount, or not a number) is refused like an empty one.
  const bool absurd = !(intake.qty <= kLargestAmount) || !(line.unit_price <= kLargestAmount) ||
                      !(total <= kLargestAmount) || !std::isfinite(stored_qty);
  if (!(total > kPositiveThreshold) || absurd) {
    message = "Order total must be greater than zero.";
    return false;
  }
  line.service_id = intake.service_id;
  line.qty = stored_qty;
  line.total = total;
  std::vector<TOrderItem> no_items;
  StoreNewOrder(*this, intake, customer, line, no_items, order);
  return true;
}

}  // namespace zalefi::udb
