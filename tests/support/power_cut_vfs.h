// A SQLite file system for tests that remembers, for every database and
// write-ahead-log file, what has reached the disk for sure: the content as of
// that file's last sync. Writes after the last sync are what a power cut or a
// system crash may throw away, and the images it hands out throw them all away.
//
// While installed it is SQLite's default file system, so the store under test
// opens through it without knowing. It passes every call but the sync on to
// the system's own file system; it only watches. Syncs it records without
// waiting for the disk: nothing a test checks depends on the real one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

struct sqlite3_vfs;

namespace zalefi::testing {

class TPowerCutVfs {
 public:
  // What survives a power cut: file path to the bytes synced to it.
  using TDiskImage = std::map<std::string, std::string>;
  // Called before each write, truncation or sync of a watched file, with the
  // number of such operations that came before it.
  using TBeforeOperation = std::function<void(std::uint64_t operation)>;

  // With watch_files false it only keeps syncs from waiting for the disk, for
  // code that needs no image.
  explicit TPowerCutVfs(bool watch_files = true);
  ~TPowerCutVfs();
  TPowerCutVfs(const TPowerCutVfs&) = delete;
  TPowerCutVfs& operator=(const TPowerCutVfs&) = delete;

  void OnOperation(TBeforeOperation hook) { before_operation_ = std::move(hook); }

  // The disk as it would be found after the power came back.
  TDiskImage SurvivingImage() const;
  // Writes an image back as files (paths rebased from one folder to another).
  static void WriteImage(const TDiskImage& image, const std::string& from_folder,
                         const std::string& to_folder);

 private:
  struct TWatchedFile;
  friend struct TPowerCutFile;
  TWatchedFile* Watch(const std::string& path);
  void BeforeOperation();

  bool watch_files_ = true;
  sqlite3_vfs* system_ = nullptr;
  sqlite3_vfs* vfs_ = nullptr;
  TBeforeOperation before_operation_;
  std::uint64_t operations_ = 0;
  std::map<std::string, std::unique_ptr<TWatchedFile>> files_;
};

}  // namespace zalefi::testing
