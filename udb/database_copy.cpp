/*
 * Copies whole SQLite databases over raw connections that are opened and closed within each call.
 * Both snapshot routes run the online backup into a uniquely named work file; one then exposes its
 * bytes through a map or a string, the other renames it into place. A refill goes the other way:
 * it attaches the source file, lists its tables, and runs one generated script that empties and
 * fills the same tables in the target. Failures come back as null, nullopt or false, and work
 * files are removed on both outcomes.
 */
#include "udb/database_copy.h"

#include <sqlite3.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "udb/sqlite_handle.h"

namespace zalefi::udb {
namespace {

constexpr int kSnapshotBusyTimeoutMs = 4000;
constexpr int kRefillBusyTimeoutMs = 5000;

// An empty file gives an empty string, while a missing, unopenable or unreadable one gives
// nothing, so callers can tell the two apart.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::filesystem::file_size(path, ec)));
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  // A read error ends the loop just as the end of the file does, so the error flag decides whether
  // the bytes are complete. It has to be read before the file is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// The counter is shared by all threads of the process, so two calls on one thread in the same
// millisecond still get different names.
std::string SnapshotPath(const std::string& work_folder) {
  static std::atomic<unsigned> counter{0};
  std::ostringstream name;
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  name << "snap_" << std::this_thread::get_id() << "_" << ticks << "_" << counter++ << ".sqlite3";
  return (std::filesystem::path(work_folder) / name.str()).string();
}

// SQLite usually hands back a connection even when opening fails, and it must be closed to free
// it; closing a null one does nothing. On success the caller owns the connection.
sqlite3* OpenRaw(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Whether the copy must be on disk when the online backup returns, or is a
// work file read back at once and deleted (where syncing it is wasted time).
enum class ECopyDurability { Synced, Scratch };

// The online backup into the given fresh file; true when it completed.
bool OnlineBackupInto(const std::string& database_path, const std::string& snapshot_path,
                      ECopyDurability durability) {
  TConnectionHandle source(OpenRaw(database_path, SQLITE_OPEN_READONLY));
  TConnectionHandle snapshot(OpenRaw(snapshot_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  // Starts as an error, so a connection that did not open or a backup that could not begin counts
  // as a failure.
  int step = SQLITE_ERROR;
  // Without syncing or a journal a crash can ruin the copy, which costs nothing for a file that is
  // deleted right after it is read.
  if (snapshot && durability == ECopyDurability::Scratch) {
    sqlite3_exec(snapshot.get(), "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;", nullptr,
                 nullptr, nullptr);
  }
  if (source && snapshot) {
    sqlite3_busy_timeout(source.get(), kSnapshotBusyTimeoutMs);
    if (sqlite3_backup* backup = sqlite3_backup_init(snapshot.get(), "main", source.get(), "main")) {
      // A page count of -1 copies everything in one step, so the source stays read-locked
      // throughout and no commit can slip in between pages.
      step = sqlite3_backup_step(backup, -1);
      sqlite3_backup_finish(backup);
    }
  }
  // Both connections close before the file is used further: the callers map, read or rename it
  // next, and Windows does not normally delete a file that is still open.
  source.reset();
  snapshot.reset();
  RemoveQuietly(snapshot_path + "-journal");
  return step == SQLITE_DONE;
}

// The file's bytes mapped read-only; nothing where it cannot be mapped (an
// empty file among others).
void* MapWholeFile(const std::string& path, std::size_t& size) {
#if defined(_WIN32)
  (void)path;
  (void)size;
  // A null map sends the caller to its other route, reading the file into memory.
  return nullptr;
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status {};
  void* mapping = nullptr;
  // A map of length zero is an error, so an empty file is left unmapped. The size means something
  // only when the returned pointer is not null.
  if (::fstat(fd, &status) == 0 && status.st_size > 0) {
    size = static_cast<std::size_t>(status.st_size);
    mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // mmap reports failure with a special non-null pointer, which would pass the callers' null
    // test.
    if (mapping == MAP_FAILED) mapping = nullptr;
  }
  ::close(fd);
  return mapping;
#endif
}

// Doubling each single quote keeps it inside the literal: it's becomes 'it''s'.
std::string SqlText(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted.push_back(c);
    if (c == '\'') quoted.push_back('\'');
  }
  return quoted + "'";
}

// Runs the statements in order and stops at the first that fails. If a BEGIN had already run, the
// transaction may still be open afterwards, and the caller has to end it.
bool Exec(sqlite3* db, const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

// The source's tables in order, without SQLite's own; notes its sequence table.
std::vector<std::string> SourceTables(sqlite3* db, bool& has_sequence) {
  std::vector<std::string> tables;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM bkp_src.sqlite_master WHERE type='table';", -1,
                         &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return tables;
  }
  TStatementHandle statement(raw);
  while (sqlite3_step(raw) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(raw, 0);
    if (text == nullptr) continue;
    const std::string name(reinterpret_cast<const char*>(text));
    std::string lower = name;
    // Only the comparison uses lower case; the list keeps the name as the source spells it.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The sequence table is flagged rather than listed, because it must be refilled after the
    // ordinary tables.
    if (lower == "sqlite_sequence") {
      has_sequence = true;
    } else if (!lower.starts_with("sqlite_")) {
      tables.push_back(name);
    }
  }
  return tables;
}

std::string RefillScript(const std::vector<std::string>& tables, bool has_sequence) {
  std::string script = "PRAGMA foreign_keys=OFF; BEGIN IMMEDIATE;";
  for (const std::string& table : tables) {
    const std::string quoted = QuoteIdentifier(table);
    script += " DELETE FROM main." + quoted + ";";
    // Columns are matched by position, not by name, so both tables need the same columns in the
    // same order.
    script += " INSERT INTO main." + quoted + " SELECT * FROM bkp_src." + quoted + ";";
  }
  if (has_sequence) {
    // Comes last because inserting into AUTOINCREMENT tables updates the sequences itself. If the
    // source had reached id 120 but its highest remaining row is 118, the inserts would leave 118
    // and ids 119 and 120 would be given out again; copying the source's rows restores 120.
    script += " DELETE FROM main.sqlite_sequence;";
    script += " INSERT INTO main.sqlite_sequence SELECT * FROM bkp_src.sqlite_sequence;";
  }
  return script + " COMMIT; PRAGMA foreign_keys=ON;";
}

// Makes the copy's new name in its folder survive a power cut.
bool SyncFolderOf(const std::string& path) {
#if defined(_WIN32)
  (void)path;
  return true;
#else
  std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare file name has no parent path, so the current folder is the one to sync.
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
#endif
}

}  // namespace

// SQLite reads the file lazily, so a file that is no database can still open and fail only when
// the check is prepared or stepped. For that reason each of the three stages sets its own reason.
bool DatabaseCopyIsSound(const std::string& path, std::string& error) {
  TConnectionHandle db(OpenRaw(path, SQLITE_OPEN_READWRITE));
  if (!db) {
    error = "it does not open as a database";
    return false;
  }
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check;", -1, &raw, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db.get());
    sqlite3_finalize(raw);
    return false;
  }
  std::string verdict;
  const int step = sqlite3_step(raw);
  // A passing database gives the single row "ok"; otherwise the first row describes a problem, and
  // that row alone is reported.
  if (step == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(raw, 0);
    verdict = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  } else {
    verdict = sqlite3_errmsg(db.get());
  }
  sqlite3_finalize(raw);
  if (verdict == "ok") return true;
  error = verdict.empty() ? "it fails the integrity check" : verdict;
  return false;
}

std::string QuoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  return quoted + "\"";
}

std::unique_ptr<TDatabaseSnapshot> TDatabaseSnapshot::Take(const std::string& database_path,
                                                            const std::string& work_folder) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(database_path, ec)) return nullptr;
  std::filesystem::create_directories(work_folder, ec);
  const std::string snapshot_path = SnapshotPath(work_folder);
  std::unique_ptr<TDatabaseSnapshot> snapshot;
  if (OnlineBackupInto(database_path, snapshot_path, ECopyDurability::Scratch)) {
    snapshot.reset(new TDatabaseSnapshot());
    std::size_t size = 0;
    snapshot->mapping_ = MapWholeFile(snapshot_path, size);
    if (snapshot->mapping_ != nullptr) {
      snapshot->bytes_ = std::string_view(static_cast<const char*>(snapshot->mapping_), size);
    } else if (std::optional<std::string> bytes = ReadWholeFile(snapshot_path)) {
      snapshot->read_ = std::move(*bytes);
      // The view is taken after the move, so it points into the member's own buffer. The snapshot
      // lives on the heap and cannot be copied, which keeps that buffer in place.
      snapshot->bytes_ = snapshot->read_;
    } else {
      snapshot.reset();
    }
  }
  // A mapping outlives its file's name.
  RemoveQuietly(snapshot_path);
  return snapshot;
}

TDatabaseSnapshot::~TDatabaseSnapshot() {
#if !defined(_WIN32)
  // The view's length doubles as the mapped length, so bytes_ must keep covering the whole map.
  if (mapping_ != nullptr) ::munmap(mapping_, bytes_.size());
#endif
}

std::optional<std::string> SnapshotDatabase(const std::string& database_path,
                                            const std::string& work_folder) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(database_path, ec)) return std::nullopt;
  if (const auto snapshot = TDatabaseSnapshot::Take(database_path, work_folder)) {
    // The bytes are copied out here because the snapshot, and any map behind its view, ends with
    // this block.
    return std::string(snapshot->Bytes());
  }
  return ReadWholeFile(database_path);
}

bool SnapshotDatabaseToFile(const std::string& database_path, const std::string& work_folder,
                            const std::string& copy_path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(database_path, ec)) return false;
  std::filesystem::create_directories(work_folder, ec);
  const std::string snapshot_path = SnapshotPath(work_folder);
  // SQLite has synced the finished copy; the rename makes it whole or absent.
  bool copied = OnlineBackupInto(database_path, snapshot_path, ECopyDurability::Synced);
  if (copied) {
    // The rename replaces an earlier copy in one step, but it works only within one file system,
    // so the work folder and the copy must share one; otherwise the error code is set.
    std::filesystem::rename(snapshot_path, copy_path, ec);
    copied = !ec && SyncFolderOf(copy_path);
  }
  // After a successful rename the old name no longer exists and this does nothing; after a failure
  // it clears the leftover.
  RemoveQuietly(snapshot_path);
  return copied;
}

bool RefillDatabaseFrom(const std::string& target_path, const std::string& source_path,
                        std::string& error) {
  // Without the create flag a missing target is an error instead of a new empty database.
  TConnectionHandle db(OpenRaw(target_path, SQLITE_OPEN_READWRITE));
  if (!db) {
    error = "The database could not be opened.";
    return false;
  }
  sqlite3_busy_timeout(db.get(), kRefillBusyTimeoutMs);
  // The path is our own work file; quoted as an SQL string all the same.
  if (!Exec(db.get(), "ATTACH DATABASE " + SqlText(source_path) + " AS bkp_src;", error)) {
    return false;
  }
  bool has_sequence = false;
  const std::vector<std::string> tables = SourceTables(db.get(), has_sequence);
  if (Exec(db.get(), RefillScript(tables, has_sequence), error)) {
    std::string ignored;
    // The refill is already committed, so a failed detach does not change the result; closing the
    // connection drops the attachment anyway.
    Exec(db.get(), "DETACH DATABASE bkp_src;", ignored);
    return true;
  }
  std::string ignored;
  if (sqlite3_get_autocommit(db.get()) == 0) Exec(db.get(), "ROLLBACK;", ignored);
  Exec(db.get(), "PRAGMA foreign_keys=ON; DETACH DATABASE bkp_src;", ignored);
  return false;
}

}  // namespace zalefi::udb
