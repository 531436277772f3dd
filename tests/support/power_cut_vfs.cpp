/*
 * Wraps the system's SQLite file system and keeps a second record of what would outlast a power
 * cut. Open attaches a record to each main database and write-ahead log; writes and truncations
 * then go both to the real file and to that record's pending list. A sync moves the pending
 * changes into the synced bytes, which are all that SurvivingImage copies. The hook runs before an
 * operation is recorded, so an image taken inside it shows the disk without that operation. The
 * object must be installed before the store opens and must outlive its handles, which point back
 * to it.
 */
#include "tests/support/power_cut_vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace zalefi::testing {

// One write or truncation that has not been synced yet.
struct TPendingChange {
  bool truncate = false;
  sqlite3_int64 offset = 0;  // the new size for a truncation
  std::string bytes;
};

struct TPowerCutVfs::TWatchedFile {
  std::string synced;
  std::vector<TPendingChange> pending;

  // Replays the changes in call order, which decides the result. With "abcdef" synced, a
  // truncation to 2 and then "Z" written at 3 give "ab", a zero byte and "Z".
  void Sync() {
    for (const TPendingChange& change : pending) {
      const auto offset = static_cast<std::size_t>(change.offset);
      if (change.truncate) {
        if (offset < synced.size()) synced.resize(offset);
        continue;
      }
      // Grows with zero bytes first, since replace() throws when the offset lies past the end.
      if (synced.size() < offset + change.bytes.size()) synced.resize(offset + change.bytes.size());
      synced.replace(offset, change.bytes.size(), change.bytes);
    }
    // Without this, the next sync would replay old truncations over newer content.
    pending.clear();
  }
};

// The file handle SQLite holds: ours first, the system's own right behind it.
struct TPowerCutFile {
  // Must stay the first member: SQLite passes a pointer to it, and Of casts that pointer back to
  // the whole struct.
  sqlite3_file base;
  TPowerCutVfs* owner;
  TPowerCutVfs::TWatchedFile* watched;  // null for files a power cut does not concern
  // Points into the same block of memory, just past this struct. SQLite owns that block, so
  // nothing here frees it.
  sqlite3_file* real;

  static TPowerCutFile* Of(sqlite3_file* file) { return reinterpret_cast<TPowerCutFile*>(file); }
  static sqlite3_file* Real(sqlite3_file* file) { return Of(file)->real; }

  // The record stays in the owner's files_ after closing, so images still include the file and a
  // later open carries on with the same record.
  static int Close(sqlite3_file* file) { return Real(file)->pMethods->xClose(Real(file)); }
  static int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
  }
  static int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    TPowerCutFile* self = Of(file);
    if (self->watched) {
      self->owner->BeforeOperation();
      // Copies the bytes, because the buffer belongs to SQLite and is only borrowed for this call.
      // Reads go to the real file, so the store sees its own unsynced writes.
      self->watched->pending.push_back(
          {false, offset, std::string(static_cast<const char*>(buffer), amount)});
    }
    return self->real->pMethods->xWrite(self->real, buffer, amount, offset);
  }
  static int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    TPowerCutFile* self = Of(file);
    if (self->watched) {
      self->owner->BeforeOperation();
      // The new size travels in the offset field, and the bytes stay empty.
      self->watched->pending.push_back({true, size, {}});
    }
    return self->real->pMethods->xTruncate(self->real, size);
  }
  // A sync is recorded, not passed on: what "reached the disk" is what this
  // file system remembers, and waiting for the test machine's disk (thousands
  // of syncs per run) would add nothing to it.
  static int Sync(sqlite3_file* file, int /*flags*/) {
    TPowerCutFile* self = Of(file);
    if (self->watched) {
      self->owner->BeforeOperation();
      self->watched->Sync();
    }
    return SQLITE_OK;
  }
  static int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    return Real(file)->pMethods->xFileSize(Real(file), size);
  }
  static int Lock(sqlite3_file* file, int level) {
    return Real(file)->pMethods->xLock(Real(file), level);
  }
  static int Unlock(sqlite3_file* file, int level) {
    return Real(file)->pMethods->xUnlock(Real(file), level);
  }
  static int CheckReservedLock(sqlite3_file* file, int* out) {
    return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
  }
  static int FileControl(sqlite3_file* file, int op, void* arg) {
    return Real(file)->pMethods->xFileControl(Real(file), op, arg);
  }
  static int SectorSize(sqlite3_file* file) {
    return Real(file)->pMethods->xSectorSize(Real(file));
  }
  static int DeviceCharacteristics(sqlite3_file* file) {
    return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
  }
  // Shared memory is passed through unrecorded: SQLite rebuilds this index from the log during
  // recovery, so an image can do without it.
  static int ShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    return Real(file)->pMethods->xShmMap(Real(file), page, size, extend, out);
  }
  static int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
  }
  static void ShmBarrier(sqlite3_file* file) { Real(file)->pMethods->xShmBarrier(Real(file)); }
  static int ShmUnmap(sqlite3_file* file, int delete_flag) {
    return Real(file)->pMethods->xShmUnmap(Real(file), delete_flag);
  }
  static int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return Real(file)->pMethods->xFetch(Real(file), offset, amount, out);
  }
  static int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return Real(file)->pMethods->xUnfetch(Real(file), offset, page);
  }

  static const sqlite3_io_methods kMethods;

  static TPowerCutVfs* Owner(sqlite3_vfs* vfs) { return static_cast<TPowerCutVfs*>(vfs->pAppData); }
  static sqlite3_vfs* System(sqlite3_vfs* vfs) { return Owner(vfs)->system_; }

  static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                  int* out_flags) {
    TPowerCutFile* self = Of(file);
    // SQLite calls xClose even after a failed open if pMethods is set. It therefore stays null
    // until the real file is open, so that Close never runs on a handle that was not opened.
    self->base.pMethods = nullptr;
    self->owner = Owner(vfs);
    self->watched = nullptr;
    // The system's handle starts right after this struct, in the room that szOsFile reserves.
    self->real = reinterpret_cast<sqlite3_file*>(self + 1);
    const int rc = System(vfs)->xOpen(System(vfs), name, self->real, flags, out_flags);
    if (rc != SQLITE_OK) return rc;
    // Temporary files can come without a name. Rollback journals match neither flag, so they are
    // not part of an image.
    if (self->owner->watch_files_ && name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL))) {
      self->watched = self->owner->Watch(name);
    }
    self->base.pMethods = &kMethods;
    return SQLITE_OK;
  }
  static int Delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
    // The file leaves later images at once, as if its removal had reached the disk; this neither
    // counts as an operation nor calls the hook. Handles to it must be closed first, since erasing
    // destroys the record they point to.
    Owner(vfs)->files_.erase(name);
    return System(vfs)->xDelete(System(vfs), name, sync_dir);
  }
  static int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return System(vfs)->xAccess(System(vfs), name, flags, out);
  }
  static int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return System(vfs)->xFullPathname(System(vfs), name, size, out);
  }
  static int Randomness(sqlite3_vfs* vfs, int size, char* out) {
    return System(vfs)->xRandomness(System(vfs), size, out);
  }
  static int Sleep(sqlite3_vfs* vfs, int microseconds) {
    return System(vfs)->xSleep(System(vfs), microseconds);
  }
  static int CurrentTime(sqlite3_vfs* vfs, double* out) {
    return System(vfs)->xCurrentTime(System(vfs), out);
  }
  static int GetLastError(sqlite3_vfs* vfs, int size, char* out) {
    return System(vfs)->xGetLastError(System(vfs), size, out);
  }
  static int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return System(vfs)->xCurrentTimeInt64(System(vfs), out);
  }
};

// Filled by position, so the order must match sqlite3_io_methods. Lock and Unlock share a
// signature, and swapping them would still compile. Version 3 announces the shared-memory and
// fetch methods, which forward unchecked, so the system's table must offer them too.
const sqlite3_io_methods TPowerCutFile::kMethods = {
    3,
    TPowerCutFile::Close,
    TPowerCutFile::Read,
    TPowerCutFile::Write,
    TPowerCutFile::Truncate,
    TPowerCutFile::Sync,
    TPowerCutFile::FileSize,
    TPowerCutFile::Lock,
    TPowerCutFile::Unlock,
    TPowerCutFile::CheckReservedLock,
    TPowerCutFile::FileControl,
    TPowerCutFile::SectorSize,
    TPowerCutFile::DeviceCharacteristics,
    TPowerCutFile::ShmMap,
    TPowerCutFile::ShmLock,
    TPowerCutFile::ShmBarrier,
    TPowerCutFile::ShmUnmap,
    TPowerCutFile::Fetch,
    TPowerCutFile::Unfetch,
};

TPowerCutVfs::TPowerCutVfs(bool watch_files) : watch_files_(watch_files) {
  sqlite3_initialize();
  // Must come before our own registration. Afterwards the default would be this object, and every
  // forwarded call would come back to itself.
  system_ = sqlite3_vfs_find(nullptr);
  if (!system_) throw std::runtime_error("no default SQLite file system");
  vfs_ = new sqlite3_vfs{};
  // Version 2 is what lets SQLite use xCurrentTimeInt64.
  vfs_->iVersion = 2;
  // SQLite allocates this many bytes per handle, so it must cover both parts. With 8-byte pointers
  // ours takes 4 x 8 = 32, and the system's handle begins at byte 32.
  vfs_->szOsFile = static_cast<int>(sizeof(TPowerCutFile)) + system_->szOsFile;
  vfs_->mxPathname = system_->mxPathname;
  vfs_->zName = "zalefi-power-cut";
  vfs_->pAppData = this;
  vfs_->xOpen = TPowerCutFile::Open;
  vfs_->xDelete = TPowerCutFile::Delete;
  vfs_->xAccess = TPowerCutFile::Access;
  vfs_->xFullPathname = TPowerCutFile::FullPathname;
  vfs_->xRandomness = TPowerCutFile::Randomness;
  vfs_->xSleep = TPowerCutFile::Sleep;
  vfs_->xCurrentTime = TPowerCutFile::CurrentTime;
  vfs_->xGetLastError = TPowerCutFile::GetLastError;
  vfs_->xCurrentTimeInt64 = TPowerCutFile::CurrentTimeInt64;
  if (sqlite3_vfs_register(vfs_, 1) != SQLITE_OK) throw std::runtime_error("vfs register failed");
}

// Makes the system's file system the default again before freeing ours. Stores opened through this
// one must be closed by then.
TPowerCutVfs::~TPowerCutVfs() {
  sqlite3_vfs_unregister(vfs_);
  sqlite3_vfs_register(system_, 1);
  delete vfs_;
}

// Keeps one record per path, so connections to the same file share it and a sync by one also
// covers the writes of the others. The unique_ptr keeps the address stable while the map grows.
TPowerCutVfs::TWatchedFile* TPowerCutVfs::Watch(const std::string& path) {
  auto& slot = files_[path];
  if (!slot) {
    slot = std::make_unique<TWatchedFile>();
    // A file that was already there before counts as safely on disk.
    std::ifstream in(path, std::ios::binary);
    // Runs after the real open, so a newly created file reads as empty. A path already in the map
    // is not read again, which would count its unsynced writes as synced.
    slot->synced.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return slot.get();
}

// Numbers start at 0 and advance even without a hook: one installed after 5 operations first
// receives 5.
void TPowerCutVfs::BeforeOperation() {
  const std::uint64_t operation = operations_++;
  if (before_operation_) before_operation_(operation);
}

// Copies the bytes, so later syncs do not alter an image already taken. A new file that was never
// synced appears with empty content.
TPowerCutVfs::TDiskImage TPowerCutVfs::SurvivingImage() const {
  TDiskImage image;
  for (const auto& [path, file] : files_) image[path] = file->synced;
  return image;
}

void TPowerCutVfs::WriteImage(const TDiskImage& image, const std::string& from_folder,
                              const std::string& to_folder) {
  namespace fs = std::filesystem;
  for (const auto& [path, bytes] : image) {
    // With folders /a and /b, the path /a/data/x.db becomes /b/data/x.db. Files in the target
    // folder that the image does not name are left alone.
    const fs::path target = fs::path(to_folder) / fs::relative(path, from_folder);
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace zalefi::testing
