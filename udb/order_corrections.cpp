#include "udb/order_corrections.h"

#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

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

}  // namespace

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

std::string NotVoidedCondition(const std::string& order_id) {
  return "NOT EXISTS (SELECT 1 FROM order_voids WHERE order_voids.order_id = " + order_id + ")";
}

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
  if (reissue_order_id <= 0) return false;
  auto rs = db.Query("SELECT * FROM order_voids WHERE reissued_as = :re LIMIT 1;",
                     {{"re", std::int64_t{reissue_order_id}}});
  if (rs->Eof()) return false;
  record = ReadVoidRow(*rs);
  return true;
}

}  // namespace zalefi::udb
