/*
 * Stores and lists hand-overs with money owing, and decides whether a stage change is one.
 * LeavesBalanceOwed writes nothing and compares against the ticket's previous status, so it has to
 * be asked with the order as it was before the move. EnsureBalanceReleases must have created the
 * table before a release is appended or listed.
 */
#include "udb/balance_releases.h"

#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

constexpr const char* kCollected = "Collected";

}  // namespace

void EnsureBalanceReleases(TLaundryDB& db) {
  // IF NOT EXISTS lets this run again on a database that already has the table. The index on
  // (order_id, id) matches both the filter and the sort of ListBalanceReleases.
  db.ExecDirect(R"SQL(
CREATE TABLE IF NOT EXISTS balance_releases (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL REFERENCES orders (id),
  ticket_no TEXT NOT NULL,
  balance REAL NOT NULL,
  released_by TEXT NOT NULL DEFAULT '',
  released_at TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_balance_releases_order ON balance_releases (order_id, id);
)SQL");
}

void AppendBalanceRelease(TLaundryDB& db, const TBalanceRelease& release) {
  db.ExecWrite(
      "INSERT INTO balance_releases (order_id, ticket_no, balance, released_by, released_at, "
      "reason) VALUES (:oid, :tkt, :bal, :by, :at, :why);",
      {{"oid", std::int64_t{release.order_id}},
       {"tkt", release.ticket_no},
       {"bal", RoundMoney(release.balance)},
       {"by", release.released_by},
       {"at", release.released_at},
       {"why", release.reason}});
}

std::vector<TBalanceRelease> ListBalanceReleases(TLaundryDB& db, int order_id) {
  std::vector<TBalanceRelease> releases;
  auto rs = db.Query("SELECT * FROM balance_releases WHERE order_id = :oid ORDER BY id;",
                     {{"oid", std::int64_t{order_id}}});
  for (; !rs->Eof(); rs->Next()) {
    TBalanceRelease r;
    r.id = rs->Int64("id");
    r.order_id = rs->Int("order_id");
    r.ticket_no = rs->Text("ticket_no");
    r.balance = RoundMoney(rs->Float("balance"));
    r.released_by = rs->Text("released_by");
    r.released_at = rs->Text("released_at");
    r.reason = rs->Text("reason");
    releases.push_back(std::move(r));
  }
  return releases;
}

// The comparison is strict: a balance of exactly kOwedThreshold does not count as owing. With
// settle set the answer is false whatever the balance.
bool LeavesBalanceOwed(const TOrderRecord& current, const std::string& stage, bool settle) {
  // A ticket already handed over is not handed over again by a later move.
  return NormalizeStatus(stage) == kCollected && current.status != kCollected && !settle &&
         current.balance_amount > kOwedThreshold;
}

}  // namespace zalefi::udb
