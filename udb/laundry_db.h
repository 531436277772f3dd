// TLaundryDB: the laundry data store over one SQLite file. Not thread-safe:
// the HTTP layer calls it only while holding its laundry lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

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
  bool UpdateOrderStatus(int id, const std::string& stage, const std::string& hanger_bin,
                         bool settle, const std::string& payment_method,
                         const std::string& payment_ref, TOrderRecord& order,
                         std::string& message);
  bool RecordPayment(int id, double amount, const std::string& payment_method,
                     const std::string& payment_ref, TOrderRecord& order, std::string& message);

  // ---- dashboard -----------------------------------------------------------
  TDashboardStats GetDashboard();
  // The same figures from a rollup already read (the state document reads one
  // rollup for the figures and its breakdowns alike).
  TDashboardStats GetDashboard(const TOrderRollup& rollup);
  TOrderRollup ReadOrderRollup();

 private:
  void CreateSchema();
  void CommitIfOpen();
  std::unique_ptr<TResultSet> OpenResultSet(const std::string& sql, const TSqlParams& params);

  std::string path_;
  TClock clock_;
  TConnectionHandle db_;
  std::atomic<std::uint64_t> change_count_{0};
  std::int64_t data_version_ = -1;
};

}  // namespace zalefi::udb
