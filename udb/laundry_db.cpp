#include "udb/laundry_db.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "udb/order_search.h"
#include "udb/balance_releases.h"
#include "udb/message_outbox.h"
#include "udb/order_corrections.h"
#include "udb/order_items.h"
#include "udb/payment_ledger.h"
#include "udb/provider_receipts.h"
#include "udb/shop_preferences.h"

namespace zalefi::udb {
namespace {

// synchronous=FULL in WAL mode syncs the log at every commit (and the log's
// header when it restarts), so a ticket or payment that was answered survives a
// power cut or a system crash; NORMAL only survives the program being killed.
// Reads go through SQLite's bounded page cache and the system's file cache.
// No memory map: mapped pages count against the program's resident memory,
// and a map over the start of a large file holds its oldest, coldest pages
// while the recent tickets and the grown indexes lie beyond it anyway.
constexpr const char* kTuning =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA temp_store=MEMORY; "
    "PRAGMA cache_size=-8000; PRAGMA mmap_size=0; PRAGMA busy_timeout=5000; "
    "PRAGMA foreign_keys=ON;";

constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  shop_name TEXT NOT NULL,
  branch_name TEXT NOT NULL,
  preset_type TEXT NOT NULL DEFAULT 'drycleaner_tailor_ke',
  currency TEXT NOT NULL DEFAULT 'KES',
  paybill_no TEXT NOT NULL DEFAULT '',
  till_no TEXT NOT NULL DEFAULT '',
  tax_pin TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  receipt_footer TEXT NOT NULL DEFAULT '',
  pickup_grace_days INTEGER NOT NULL DEFAULT 14,
  default_turnaround_hrs INTEGER NOT NULL DEFAULT 24,
  whatsapp_tpl TEXT NOT NULL DEFAULT '',
  brand_color TEXT NOT NULL DEFAULT '#0284c7',
  logo_data_uri TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS services (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  category TEXT NOT NULL,
  unit TEXT NOT NULL DEFAULT 'Piece',
  unit_price REAL NOT NULL DEFAULT 0,
  turnaround_hrs INTEGER NOT NULL DEFAULT 24,
  active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS orders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ticket_no TEXT NOT NULL UNIQUE,
  customer_name TEXT NOT NULL,
  customer_phone TEXT NOT NULL DEFAULT '',
  service_id INTEGER NOT NULL DEFAULT 0,
  service_name TEXT NOT NULL,
  category TEXT NOT NULL,
  qty REAL NOT NULL DEFAULT 1,
  unit_price REAL NOT NULL DEFAULT 0,
  total_amount REAL NOT NULL DEFAULT 0,
  paid_amount REAL NOT NULL DEFAULT 0,
  balance_amount REAL NOT NULL DEFAULT 0,
  payment_method TEXT NOT NULL DEFAULT 'M-Pesa',
  mpesa_ref TEXT NOT NULL DEFAULT '',
  garment_notes TEXT NOT NULL DEFAULT '',
  hanger_bin TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'Received',
  due_date TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS measurements (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_name TEXT NOT NULL,
  customer_phone TEXT NOT NULL DEFAULT '',
  garment_type TEXT NOT NULL,
  chest TEXT NOT NULL DEFAULT '',
  waist TEXT NOT NULL DEFAULT '',
  hip TEXT NOT NULL DEFAULT '',
  shoulder TEXT NOT NULL DEFAULT '',
  sleeve TEXT NOT NULL DEFAULT '',
  length_val TEXT NOT NULL DEFAULT '',
  inseam TEXT NOT NULL DEFAULT '',
  neck TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_orders_status ON orders (status);
CREATE INDEX IF NOT EXISTS idx_orders_created ON orders (created_at);
CREATE INDEX IF NOT EXISTS idx_meas_customer ON measurements (customer_name);
)SQL";

// Indexes that only make reads faster. A database from an older layout may
// lack a column one of them needs; it then opens without that index.
constexpr const char* kSpeedIndexes[] = {
    // Covers the per-stage and per-category sums, so the dashboard's figures
    // come from one pass over a narrow index instead of the table.
    "CREATE INDEX IF NOT EXISTS idx_orders_rollup "
    "ON orders (status, category, total_amount, paid_amount, balance_amount);",
    // Serves the next ticket number: the tickets of one year ("LW-yyyy-", eight
    // characters) ordered by their sequence, without reading the whole year.
    "CREATE INDEX IF NOT EXISTS idx_orders_ticket_seq "
    "ON orders (upper(substr(ticket_no, 1, 8)), CAST(substr(ticket_no, 9) AS INTEGER));",
    // The most recently saved measurement cards, in the order the front end lists them.
    "CREATE INDEX IF NOT EXISTS idx_meas_updated "
    "ON measurements (updated_at DESC, customer_name ASC);",
};

void CreateFolderOf(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw TDatabaseError("Cannot create folder " + folder.string() + ": " + ec.message());
}

}  // namespace

TLaundryDB::TLaundryDB(const std::string& path, TClock clock)
    : path_(path), clock_(std::move(clock)) {
  Open();
}

void TLaundryDB::Open() {
  CreateFolderOf(path_);
  db_ = OpenConnection(path_);
  ExecDirect(kTuning);
  CreateSchema();
  EnsurePaymentLedger(*this);
  EnsureShopPreferences(*this);
  EnsureBalanceReleases(*this);
  EnsureProviderReceipts(*this);
  EnsureOrderItems(*this);
  EnsureOrderCorrections(*this);
  EnsureMessageOutbox(*this);
  EnsureSettingsRow();
}

TLaundryDB::~TLaundryDB() { Close(); }

void TLaundryDB::Reopen() {
  if (db_) return;
  try {
    Open();
  } catch (...) {
    // A file that does not open as a store leaves no connection behind, so
    // that another file can be put in its place and opened in turn.
    db_.reset();
    throw;
  }
  NoteReplacedContent();
}

void TLaundryDB::Close() {
  if (!db_) return;
  try {
    CommitIfOpen();
    ExecDirect("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA optimize;");
  } catch (const TDatabaseError&) {
    // Closing still proceeds; SQLite recovers the write-ahead log at the next open.
  }
  db_.reset();
}

void TLaundryDB::CreateSchema() {
  ExecDirect(kSchema);
  for (const char* index : kSpeedIndexes) {
    try {
      ExecDirect(index);
    } catch (const TDatabaseError&) {
      // Missing column in an older table: reads still work, only slower.
    }
  }
  CommitIfOpen();
  EnsureOrderSearchKeys(*this);
}

void TLaundryDB::ExecDirect(const std::string& sql) { ExecScript(db_.get(), sql); }

void TLaundryDB::CommitIfOpen() {
  if (in_write_) return;  // the transaction's owner commits
  if (sqlite3_get_autocommit(db_.get()) == 0) ExecDirect("COMMIT;");
}

void TLaundryDB::BeginWrite() {
  if (in_write_) throw TDatabaseError("A write transaction is already open.");
  CommitIfOpen();
  ExecDirect("BEGIN IMMEDIATE;");
  in_write_ = true;
  write_spoiled_ = false;
}

void TLaundryDB::CommitWrite() {
  if (write_spoiled_) {
    RollbackWrite();
    throw TDatabaseError("A part of the change was refused; nothing was stored.");
  }
  in_write_ = false;
  ExecDirect("COMMIT;");
}

void TLaundryDB::RollbackWrite() {
  in_write_ = false;
  write_spoiled_ = false;
  if (sqlite3_get_autocommit(db_.get()) == 0) ExecDirect("ROLLBACK;");
}

std::unique_ptr<TResultSet> TLaundryDB::OpenResultSet(const std::string& sql,
                                                      const TSqlParams& params) {
  auto statement = std::make_unique<TStatement>(db_.get(), sql);
  statement->Bind(params);
  return std::make_unique<TResultSet>(std::move(statement));
}

std::unique_ptr<TResultSet> TLaundryDB::Query(const std::string& sql, const TSqlParams& params) {
  // A read starts from a fresh snapshot: whatever was left open is committed first.
  CommitIfOpen();
  try {
    return OpenResultSet(sql, params);
  } catch (const TDatabaseError&) {
    // Inside a write transaction the failure belongs to its owner, who rolls back.
    if (in_write_) throw;
    // One retry after a rollback, for a connection left in a failed transaction.
    if (sqlite3_get_autocommit(db_.get()) == 0) ExecDirect("ROLLBACK;");
    return OpenResultSet(sql, params);
  }
}

void TLaundryDB::ExecWrite(const std::string& sql, const TSqlParams& params) {
  TStatement statement(db_.get(), sql);
  statement.Bind(params);
  // A write that fails part-way may still have changed rows: count it either way.
  struct TCountChange {
    std::atomic<std::uint64_t>& count;
    ~TCountChange() { ++count; }
  } count_change{change_count_};
  while (statement.Step()) {
  }
  // Outside an explicit transaction SQLite has already committed the write.
  CommitIfOpen();
}

void TLaundryDB::NoteOutsideWrites() {
  // data_version moves only for commits of other connections, never our own.
  const std::int64_t version = Query("PRAGMA data_version;")->Int64("data_version");
  if (data_version_ >= 0 && version != data_version_) ++change_count_;
  data_version_ = version;
}

void TLaundryDB::NoteReplacedContent() {
  // The next NoteOutsideWrites starts over from the connection's own version.
  data_version_ = -1;
  ++change_count_;
}

std::int64_t TLaundryDB::LastInsertRowId() {
  auto rs = Query("SELECT last_insert_rowid() AS lid;");
  return rs->Int64("lid");
}

}  // namespace zalefi::udb
