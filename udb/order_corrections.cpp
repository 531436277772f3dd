/*
 * Keeps the record of what was corrected on tickets: voids, amended details and stage changes,
 * along with the payment entries for money carried over to a new ticket. A ticket counts as voided
 * when order_voids holds a row for it, and the checks and the SQL condition here all rest on that.
 * EnsureOrderCorrections has to run before the other functions use its tables. The append
 * functions open no transaction, so a caller whose writes must stand or fall together has to hold
 * one around them.
 */
#include "udb/order_corrections.h"

#include "udb/payment_ledger.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

// Reads by column name, so it serves both the plain selects and the joined query in
// ReadCorrectionMarks, which adds a column.
TOrderVoid ReadVoidRow(const TResultSet& rs) {
  TOrderVoid record;
  record.order_id = rs.Int("order_id");
  record.ticket_no = rs.Text("ticket_no");
  record.reason = rs.Text("reason");
  record.voided_by = rs.Text("voided_by");
  record.voided_at = rs.Text("voided_at");
  record.refund_amount = RoundMoney(rs.Float("refund_amount"));
  record.refund_method = rs.Text("refund_method");
  record.reissued_as = rs.Int("reissued_as");
  return record;
}

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10: "é" is the
// bytes C3 A9 and counts once.
std::size_t CharacterCount(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;  // not a continuation byte
  }
  return count;
}

// The ids as one JSON array text, for a single bound parameter read with json_each.
std::string IdArray(const std::vector<int>& ids) {
  std::string text = "[";
  for (const int id : ids) {
    // A length above 1 means an id already follows the bracket, so {4, 7} gives "[4,7]" and no ids
    // give "[]".
    if (text.size() > 1) text += ',';
    text += std::to_string(id);
  }
  return text + "]";
}

}  // namespace

// Can be run repeatedly, since existing tables and indexes are left alone. For the same reason, a
// column added to this text does not reach a store that already has the table.
void EnsureOrderCorrections(TLaundryDB& db) {
  db.ExecDirect(R"SQL(
CREATE TABLE IF NOT EXISTS order_voids (
  order_id INTEGER PRIMARY KEY REFERENCES orders (id),
  ticket_no TEXT NOT NULL,
  reason TEXT NOT NULL,
  voided_by TEXT NOT NULL DEFAULT '',
  voided_at TEXT NOT NULL,
  refund_amount REAL NOT NULL DEFAULT 0,
  refund_method TEXT NOT NULL DEFAULT '',
  reissued_as INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_order_voids_at ON order_voids (voided_at);
CREATE INDEX IF NOT EXISTS idx_order_voids_reissue ON order_voids (reissued_as);
CREATE TABLE IF NOT EXISTS order_amendments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL REFERENCES orders (id),
  ticket_no TEXT NOT NULL,
  field TEXT NOT NULL,
  before_value TEXT NOT NULL,
  after_value TEXT NOT NULL,
  changed_by TEXT NOT NULL DEFAULT '',
  changed_at TEXT NOT NULL,
  reason TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_order_amendments_order ON order_amendments (order_id, id);
CREATE INDEX IF NOT EXISTS idx_order_amendments_at ON order_amendments (changed_at);
CREATE TABLE IF NOT EXISTS order_stage_changes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL REFERENCES orders (id),
  from_status TEXT NOT NULL,
  to_status TEXT NOT NULL,
  changed_by TEXT NOT NULL DEFAULT '',
  changed_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_order_stage_changes_order ON order_stage_changes (order_id, id);
)SQL");
}

// The argument goes into the SQL as it is, unbound, so it must be a column expression of the outer
// query, such as "o.id", and not a value from a request.
std::string NotVoidedCondition(const std::string& order_id) {
  return "NOT EXISTS (SELECT 1 FROM order_voids WHERE order_voids.order_id = " + order_id + ")";
}

// order_id is the table's primary key, so a second void of the same ticket fails as a database
// error and does not replace the first.
void AppendOrderVoid(TLaundryDB& db, const TOrderVoid& record) {
  db.ExecWrite(
      "INSERT INTO order_voids (order_id, ticket_no, reason, voided_by, voided_at, "
      "refund_amount, refund_method, reissued_as) VALUES (:oid, :tkt, :why, :by, :at, :ramt, "
      ":rmeth, :re);",
      {{"oid", std::int64_t{record.order_id}},
       {"tkt", record.ticket_no},
       {"why", record.reason},
       {"by", record.voided_by},
       {"at", record.voided_at},
       {"ramt", RoundMoney(record.refund_amount)},
       {"rmeth", record.refund_method},
       {"re", std::int64_t{record.reissued_as}}});
}

bool ReadOrderVoid(TLaundryDB& db, int order_id, TOrderVoid& record) {
  auto rs = db.Query("SELECT * FROM order_voids WHERE order_id = :oid;",
                     {{"oid", std::int64_t{order_id}}});
  if (rs->Eof()) return false;
  record = ReadVoidRow(*rs);
  return true;
}

bool ReadVoidReissuedAs(TLaundryDB& db, int reissue_order_id, TOrderVoid& record) {
  // 0 is stored when a voided ticket has no reissue, so looking up id 0 would return some
  // unrelated void.
  if (reissue_order_id <= 0) return false;
  auto rs = db.Query("SELECT * FROM order_voids WHERE reissued_as = :re LIMIT 1;",
                     {{"re", std::int64_t{reissue_order_id}}});
  if (rs->Eof()) return false;
  record = ReadVoidRow(*rs);
  return true;
}

// The length is tested after cleaning and in characters, so accented letters do not use up the
// limit faster. An empty and an overlong reason both come back as nothing, and the caller cannot
// tell them apart.
std::optional<std::string> CleanReason(const std::string& reason) {
  std::string cleaned = CleanText(reason);
  const std::size_t count = CharacterCount(cleaned);
  if (count < 1 || count > kMaxReasonChars) return std::nullopt;
  return cleaned;
}

bool IsOrderVoided(TLaundryDB& db, int order_id) {
  return !db.Query("SELECT 1 AS hit FROM order_voids WHERE order_id = :oid;",
                   {{"oid", std::int64_t{order_id}}})
              ->Eof();
}

// Rows with to_status 'Ready' also set the day from which reminders count. That query takes the
// MAX of changed_at as text, so the times must be written in a form that sorts by time and that
// ParseDateTime can read.
void AppendStageChange(TLaundryDB& db, const TStageChange& change) {
  db.ExecWrite(
      "INSERT INTO order_stage_changes (order_id, from_status, to_status, changed_by, "
      "changed_at) VALUES (:oid, :from, :to, :by, :at);",
      {{"oid", std::int64_t{change.order_id}},
       {"from", change.from_status},
       {"to", change.to_status},
       {"by", change.changed_by},
       {"at", change.changed_at}});
}

// Sorted by id, the order of writing, so changes that carry the same time keep their sequence.
std::vector<TStageChange> ListStageChanges(TLaundryDB& db, int order_id) {
  std::vector<TStageChange> changes;
  auto rs = db.Query("SELECT * FROM order_stage_changes WHERE order_id = :oid ORDER BY id;",
                     {{"oid", std::int64_t{order_id}}});
  for (; !rs->Eof(); rs->Next()) {
    changes.push_back({rs->Int64("id"), rs->Int("order_id"), rs->Text("from_status"),
                       rs->Text("to_status"), rs->Text("changed_by"), rs->Text("changed_at")});
  }
  return changes;
}

std::vector<TOrderAmendment> ListOrderAmendments(TLaundryDB& db, int order_id) {
  std::vector<TOrderAmendment> amendments;
  auto rs = db.Query("SELECT * FROM order_amendments WHERE order_id = :oid ORDER BY id;",
                     {{"oid", std::int64_t{order_id}}});
  for (; !rs->Eof(); rs->Next()) {
    amendments.push_back({rs->Int64("id"), rs->Int("order_id"), rs->Text("ticket_no"),
                          rs->Text("field"), rs->Text("before_value"), rs->Text("after_value"),
                          rs->Text("changed_by"), rs->Text("changed_at"), rs->Text("reason")});
  }
  return amendments;
}

// Splits what the new ticket shows as paid into its two sources: with 50 paid and 30 carried, it
// books a transfer of 30 and a deposit of 20. paid_amount must therefore already include the
// carried money.
void AppendCarriedPayments(TLaundryDB& db, const TOrderRecord& new_order,
                           const TOrderIntake& intake) {
  const double carried = RoundMoney(intake.carried_amount);
  // The transfer keeps the method the money came in by, on both tickets, so
  // that the two entries of one moment cancel out in any count by method.
  TOrderRecord old_order;
  // If the old ticket is not found, the new ticket's method is used.
  const std::string method = db.GetOrderByTicket(intake.carried_from_ticket, old_order)
                                 ? old_order.payment_method
                                 : new_order.payment_method;
  AppendPayment(db, {0, new_order.id, new_order.ticket_no, carried, method,
                     ToUpperAscii(intake.carried_from_ticket), kPaymentTransferIn,
                     new_order.created_at, db.ActingStaff()});
  // Rounded so that a tiny binary remainder of the subtraction does not book a deposit when all
  // the money was carried over.
  const double deposit = RoundMoney(new_order.paid_amount - carried);
  if (deposit > 0) {
    AppendPayment(db, {0, new_order.id, new_order.ticket_no, deposit, new_order.payment_method,
                       new_order.mpesa_ref, kPaymentDeposit, new_order.created_at,
                       db.ActingStaff()});
  }
}

// One query finds the given tickets in both roles, as the voided one and as the replacement. voids
// can thus hold ids that were not asked for: if 5 was reissued as 9, asking for 9 alone fills
// voids[5] and reissue_of[9].
TCorrectionMarks ReadCorrectionMarks(TLaundryDB& db, const std::vector<int>& order_ids) {
  TCorrectionMarks marks;
  if (order_ids.empty()) return marks;
  auto rs = db.Query(
      "SELECT v.*, COALESCE(n.ticket_no, '') AS reissued_ticket_no FROM order_voids v "
      "LEFT JOIN orders n ON n.id = v.reissued_as "
      "WHERE v.order_id IN (SELECT value FROM json_each(:ids)) "
      "OR (v.reissued_as > 0 AND v.reissued_as IN (SELECT value FROM json_each(:ids)));",
      {{"ids", IdArray(order_ids)}});
  for (; !rs->Eof(); rs->Next()) {
    TVoidMark mark{ReadVoidRow(*rs), rs->Text("reissued_ticket_no")};
    // Must come before the move below, which may leave the ticket number in mark empty.
    if (mark.record.reissued_as > 0) marks.reissue_of[mark.record.reissued_as] = mark.record.ticket_no;
    const int id = mark.record.order_id;
    marks.voids[id] = std::move(mark);
  }
  return marks;
}

}  // namespace zalefi::udb
