// Whole-database copies for backup and restore, on connections of their own
// beside the store's: a consistent snapshot through SQLite's online backup,
// and a refill of every table from another database file in one transaction.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zalefi::udb {

// A consistent copy of a database taken through the online backup interface
// (read-only source, waiting up to 4000 ms for a writer) into a work file,
// which is read through a memory map where the system has one, so a large
// database is not copied once more; the work file is gone when this is.
class TDatabaseSnapshot {
 public:
  // Nothing when the online backup cannot be made.
  static std::unique_ptr<TDatabaseSnapshot> Take(const std::string& database_path,
                                                 const std::string& work_folder);
  ~TDatabaseSnapshot();
  TDatabaseSnapshot(const TDatabaseSnapshot&) = delete;
  TDatabaseSnapshot& operator=(const TDatabaseSnapshot&) = delete;

  std::string_view Bytes() const { return bytes_; }

 private:
  TDatabaseSnapshot() = default;

  std::string_view bytes_;
  void* mapping_ = nullptr;  // the mapped work file, when mapped
  std::string read_;         // the work file's bytes, when it could not be mapped
};

// A consistent copy of the database's bytes taken through the online backup
// interface into a work file (deleted again); the source is opened read-only
// and waits up to 4000 ms for a writer. When the online backup cannot be made,
// the file's bytes as they are on disk; nothing when the file is missing.
std::optional<std::string> SnapshotDatabase(const std::string& database_path,
                                            const std::string& work_folder);

// The same consistent copy written to `copy_path` (through a work file in the
// work folder and a rename, so the bytes never pass through memory); false
// when the online backup or the rename fails, with nothing at `copy_path`
// changed.
bool SnapshotDatabaseToFile(const std::string& database_path, const std::string& work_folder,
                            const std::string& copy_path);

// Replaces the rows of every table of the target that the source database
// holds (and the AUTOINCREMENT sequences when it has them), in one IMMEDIATE
// transaction that waits up to 5000 ms for other connections. Tables only in
// the target keep their rows; indexes, views and triggers stay. False, with
// SQLite's message and the target unchanged, when anything fails (a table of
// the source that the target lacks, for one).
bool RefillDatabaseFrom(const std::string& target_path, const std::string& source_path,
                        std::string& error);

// Whether the file is an SQLite database that passes SQLite's own integrity
// check; false with the reason in `error` otherwise. Opens the file for
// writing (a copy in write-ahead mode needs that to be read), so it is meant
// for a work copy, never for the live database.
bool DatabaseCopyIsSound(const std::string& path, std::string& error);

// Double-quoted SQL identifier with every double quote doubled.
std::string QuoteIdentifier(const std::string& name);

}  // namespace zalefi::udb
