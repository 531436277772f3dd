#include "udb/payment_ledger.h"

#include <string>

#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

constexpr const char* kLedgerSchema = R"SQL(
CREATE TABLE IF NOT EXISTS payments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL REFERENCES orders (id),
  ticket_no TEXT NOT NULL,
  amount REAL NOT NULL,
  method TEXT NOT NULL,
  reference TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL,
  paid_at TEXT NOT NULL,
  staff_user TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_payments_order ON payments (order_id, id);
CREATE INDEX IF NOT EXISTS idx_payments_reference ON payments (reference);
CREATE INDEX IF NOT EXISTS idx_payments_day ON payments (paid_at, method, staff_user, amount);
CREATE INDEX IF NOT EXISTS idx_payments_corrections_day ON payments (paid_at)
  WHERE kind IN ('refund', 'transfer_out', 'transfer_in');
CREATE TABLE IF NOT EXISTS cashup_closings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  business_date TEXT NOT NULL,
  closed_at TEXT NOT NULL,
  closed_by TEXT NOT NULL DEFAULT '',
  expected_total REAL NOT NULL,
  counted_total REAL NOT NULL,
  difference REAL NOT NULL,
  note TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_cashup_closings_day ON cashup_closings (business_date, id);
CREATE TABLE IF NOT EXISTS cashup_counts (
  closing_id INTEGER NOT NULL REFERENCES cashup_closings (id),
  method TEXT NOT NULL,
  expected REAL NOT NULL,
  counted REAL NOT NULL,
  difference REAL NOT NULL,
  PRIMARY KEY (closing_id, method)
);
)SQL";

// The tickets collected on a day are found by stage and time of last change.
constexpr const char* kCollectedIndex =
    "CREATE INDEX IF NOT EXISTS idx_orders_status_updated ON orders (status, updated_at);";

// One statement, so a database of any size is brought up in one pass and a
// crash midway leaves nothing half done. Tickets that already have an entry
// are left alone, which makes the step safe to repeat at every start.
constexpr const char* kOpeningEntries =
    "INSERT INTO payments (order_id, ticket_no, amount, method, reference, kind, paid_at, "
    "staff_user) "
    "SELECT o.id, o.ticket_no, round(o.paid_amount, 2), o.payment_method, o.mpesa_ref, "
    "'opening', o.updated_at, '' FROM orders o "
    "WHERE o.paid_amount > 0.004 "
    "AND NOT EXISTS (SELECT 1 FROM payments p WHERE p.order_id = o.id) ORDER BY o.id;";

TPaymentEntry ReadPaymentRow(const TResultSet& row) {
  TPaymentEntry e;
  e.id = row.Int64("id");
  e.order_id = row.Int("order_id");
  e.ticket_no = row.Text("ticket_no");
  e.amount = RoundMoney(row.Float("amount"));
  e.method = row.Text("method");
  e.reference = row.Text("reference");
  e.kind = row.Text("kind");
  e.paid_at = row.Text("paid_at");
  e.staff_user = row.Text("staff_user");
  return e;
}

}  // namespace

void EnsurePaymentLedger(TLaundryDB& db) {
  db.ExecDirect(kLedgerSchema);
  try {
    db.ExecDirect(kCollectedIndex);
  } catch (const TDatabaseError&) {
    // An older orders table without these columns: the cash-up still works, only slower.
  }
  TWriteTransaction transaction(db);
  try {
    db.ExecWrite(kOpeningEntries, {});
  } catch (const TDatabaseError& e) {
    // An orders table from a layout without the money columns has nothing to carry over.
    if (std::string(e.what()).find("no such column") == std::string::npos) throw;
    return;
  }
  transaction.Commit();
}

void AppendPayment(TLaundryDB& db, const TPaymentEntry& entry) {
  db.ExecWrite(
      "INSERT INTO payments (order_id, ticket_no, amount, method, reference, kind, paid_at, "
      "staff_user) VALUES (:oid, :tkt, :amt, :pm, :ref, :kind, :at, :staff);",
      {{"oid", std::int64_t{entry.order_id}},
       {"tkt", entry.ticket_no},
       {"amt", RoundMoney(entry.amount)},
       {"pm", entry.method},
       {"ref", entry.reference},
       {"kind", entry.kind},
       {"at", entry.paid_at},
       {"staff", entry.staff_user}});
}

void AppendDepositOf(TLaundryDB& db, int order_id) {
  db.ExecWrite(
      "INSERT INTO payments (order_id, ticket_no, amount, method, reference, kind, paid_at, "
      "staff_user) SELECT id, ticket_no, paid_amount, payment_method, mpesa_ref, :kind, "
      "created_at, :staff FROM orders WHERE id = :oid AND paid_amount > 0;",
      {{"kind", std::string(kPaymentDeposit)},
       {"staff", db.ActingStaff()},
       {"oid", std::int64_t{order_id}}});
}

std::vector<TPaymentEntry> ListOrderPayments(TLaundryDB& db, int order_id) {
  std::vector<TPaymentEntry> entries;
  auto rs = db.Query("SELECT * FROM payments WHERE order_id = :oid ORDER BY id;",
                     {{"oid", std::int64_t{order_id}}});
  for (; !rs->Eof(); rs->Next()) entries.push_back(ReadPaymentRow(*rs));
  return entries;
}

bool HasPaymentReference(TLaundryDB& db, const std::string& reference) {
  const std::string wanted = ToUpperAscii(Trim(reference));
  if (wanted.empty()) return false;
  // References are stored upper-cased (opening entries carry the ticket's, which is too).
  auto rs = db.Query("SELECT 1 AS hit FROM payments WHERE reference = :ref LIMIT 1;",
                     {{"ref", wanted}});
  return !rs->Eof();
}

}  // namespace zalefi::udb
