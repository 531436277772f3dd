// TLaundryDB: the laundry data store over one SQLite file. Not thread-safe:
// the HTTP layer calls it only while holding its laundry lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "udb/clock.h"
#include "udb/records.h"
#include "udb/sqlite_handle.h"

namespace zalefi::udb {

class TLaundryDB {
 public:
  // Opens or creates the database (and its folder), tunes the connection,
  // creates the schema and makes sure the settings row exists.
  explicit TLaundryDB(const std::string& path, TClock clock = SystemLocalNow);
  // Commits, checkpoints the write-ahead log into the file, and closes.
  ~TLaundryDB();

  TLaundryDB(const TLaundryDB&) = delete;
  TLaundryDB& operator=(const TLaundryDB&) = delete;

  const std::string& Path() const { return path_; }

  // Commits, checkpoints the write-ahead log into the file and closes the
  // connection, so that the file may be replaced as a whole (a restore);
  // nothing else may be called until Reopen(). The caller holds the laundry lock.
  void Close();
  // Opens Path() again as the constructor does; counts as a change, since
  // the file may hold other content now.
  void Reopen();
  bool IsOpen() const { return db_ != nullptr; }

  // ---- statement patterns -------------------------------------------------
  // Every SELECT of the store. The result set is positioned on its first row.
  std::unique_ptr<TResultSet> Query(const std::string& sql, const TSqlParams& params = {});
  // Every INSERT and UPDATE: bound by name, executed and committed at once.
  void ExecWrite(const std::string& sql, const TSqlParams& params);
  // The row id of the last INSERT on this connection.
  std::int64_t LastInsertRowId();
  // Statement text without parameters (pragmas, schema).
  void ExecDirect(const std::string& sql);

  // ---- change counter --------------------------------------------------------
  // Grows with every write of this store that lands, so that a document built
  // from the store can be kept until the count moves. Safe to read from any
  // thread without the laundry lock.
  std::uint64_t ChangeCount() const { return change_count_.load(); }
  // Counts writes that other connections (a restore, a shell) committed since
  // the last call as one more change. Needs the laundry lock like any read.
  void NoteOutsideWrites();
  // Counts one change made behind the store's back at once, for a writer
  // that knows it changed the file (a restore), so that no document built
  // before it is served again. Needs the laundry lock.
  void NoteReplacedContent();
  // ---- writes that stand or fall together ---------------------------------
  // Between BeginWrite and CommitWrite the writes and reads above leave the
  // transaction open; RollbackWrite undoes them all. Use TWriteTransaction.
  void BeginWrite();
  // Throws, after rolling back, when a joined part was spoiled (see TWriteTransaction).
  void CommitWrite();
  void RollbackWrite();
  bool InWrite() const { return in_write_; }
  // Marks the open transaction as not to be committed.
  void SpoilWrite() { write_spoiled_ = true; }

  // ---- who is at the counter -------------------------------------------------
  // The signed-in staff user of the request being served, recorded with every
  // payment; empty when staff access is off. Set through TActingStaff.
  const std::string& ActingStaff() const { return acting_staff_; }
  void SetActingStaff(std::string name) { acting_staff_ = std::move(name); }
  // Events of the request being served for the staff audit log (corrections),
  // noted once their change is stored; the server hands them to the audit log
  // after answering, outside the laundry lock.
  void NoteAuditEvent(std::string event) { audit_events_.push_back(std::move(event)); }
  std::vector<std::string> TakeAuditEvents() { return std::exchange(audit_events_, {}); }

  // ---- clock seam ----------------------------------------------------------
  TLocalDateTime Now() const { return clock_(); }
  void SetClock(TClock clock) { clock_ = std::move(clock); }

  // ---- shop settings and presets -------------------------------------------
  TLaundrySettings LoadSettings();
  bool SaveSettings(const TLaundrySettings& settings, std::string& message);
  static void ApplyPreset(const std::string& key, TLaundrySettings& settings);
  void EnsureSettingsRow();

  // ---- service catalogue ---------------------------------------------------
  static TServiceRecord ReadServiceRow(const TResultSet& row);
  bool GetService(int id, TServiceRecord& service);
  bool SaveService(int id, const std::string& name, const std::string& category,
                   const std::string& unit, double unit_price, int turnaround_hrs, bool active,
                   int& saved_id, std::string& message);

  // ---- measurement cards ---------------------------------------------------
  bool SaveMeasurement(const TMeasurementCard& card, int& saved_id, std::string& message);

  // ---- orders and ticket numbers -------------------------------------------
  static TOrderRecord ReadOrderRow(const TResultSet& row);
  bool GetOrderById(int id, TOrderRecord& order);
  bool GetOrderByTicket(const std::string& ticket_no, TOrderRecord& order);
  std::string NextTicketNo();
  bool CreateOrder(const TOrderIntake& intake, TOrderRecord& order, std::string& message);

  // ---- workflow and payments -----------------------------------------------
  // With release_reason given, a move that hands the ticket over with money
  // owing is recorded as let go (balance_releases) in the same transaction.
  bool UpdateOrderStatus(int id, const std::string& stage, const std::string& hanger_bin,
                         bool settle, const std::string& payment_method,
                         const std::string& payment_ref, TOrderRecord& order,
                         std::string& message, const std::string* release_reason = nullptr);
  // The ticket's stage alone, as its garments carry it (the ticket follows
  // its slowest garment): no payment, rack or item changes, but its stage row
  // and the messages a move queues, as UpdateOrderStatus writes them. Every
  // stage move of a ticket is written here or by UpdateOrderStatus; the
  // caller holds the write transaction.
  void MoveTicketStage(const TOrderRecord& current, const std::string& stage);
  bool RecordPayment(int id, double amount, const std::string& payment_method,
                     const std::string& payment_ref, TOrderRecord& order, std::string& message);

  // ---- dashboard -----------------------------------------------------------
  TDashboardStats GetDashboard();
  // The same figures from a rollup already read (the state document reads one
  // rollup for the figures and its breakdowns alike).
  TDashboardStats GetDashboard(const TOrderRollup& rollup);
  TOrderRollup ReadOrderRollup();

 private:
  void Open();
  void CreateSchema();
  void CommitIfOpen();
  std::unique_ptr<TResultSet> OpenResultSet(const std::string& sql, const TSqlParams& params);

  std::string path_;
  TClock clock_;
  TConnectionHandle db_;
  std::atomic<std::uint64_t> change_count_{0};
  std::int64_t data_version_ = -1;
  bool in_write_ = false;
  bool write_spoiled_ = false;
  std::string acting_staff_;
  std::vector<std::string> audit_events_;
};

// One transaction for the life of the object: committed by Commit(), rolled
// back when it goes out of scope without it (a refusal or an error midway).
// Opened while another is open, it joins that one, so that a step that takes
// its own transaction (taking a ticket) can also run as part of a larger
// change (voiding one ticket and taking its replacement): the outer owner
// commits, and a joined part that ends without Commit() makes the outer
// commit fail, so nothing half-done is ever stored.
class TWriteTransaction {
 public:
  explicit TWriteTransaction(TLaundryDB& db) : db_(db), joined_(db.InWrite()) {
    if (!joined_) db_.BeginWrite();
  }
  ~TWriteTransaction() {
    if (!open_) return;
    if (joined_) {
      db_.SpoilWrite();
      return;
    }
    try {
      db_.RollbackWrite();
    } catch (const TDatabaseError&) {
      // SQLite has already rolled back when the failure ended the transaction.
    }
  }
  TWriteTransaction(const TWriteTransaction&) = delete;
  TWriteTransaction& operator=(const TWriteTransaction&) = delete;

  void Commit() {
    if (!joined_) db_.CommitWrite();
    open_ = false;
  }

 private:
  TLaundryDB& db_;
  const bool joined_;
  bool open_ = true;
};

// The staff user for the length of one request; cleared again afterwards so
// that no payment is ever put down to the previous request's user.
class TActingStaff {
 public:
  TActingStaff(TLaundryDB& db, std::string name) : db_(db) {
    db_.SetActingStaff(std::move(name));
    db_.TakeAuditEvents();  // nothing of an earlier request is put down to this one
  }
  ~TActingStaff() { db_.SetActingStaff({}); }
  TActingStaff(const TActingStaff&) = delete;
  TActingStaff& operator=(const TActingStaff&) = delete;

 private:
  TLaundryDB& db_;
};

}  // namespace zalefi::udb
