/*
 * Implements the suite's outside interfaces with the live system and bundles one of each. A file
 * written in parts is created by the file layer, filled through Append and Overwrite, and finished
 * by SyncAndClose, which alone reports whether the data was flushed. The POSIX layer writes each
 * part to the descriptor as it comes, while the interface's default collects the parts in memory
 * for one final write. A rename is followed by a flush of the folder that holds the new name.
 */
#include "uzalefi/core/outside_world.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/http_client.h"
#include "uzalefi/core/process_runner.h"

namespace zalefi::uzalefi {
namespace {

class TSystemClock : public IClock {
 public:
  std::chrono::system_clock::time_point Now() override {
    return std::chrono::system_clock::now();
  }
};

class TSystemRandom : public IRandomSource {
 public:
  std::string Bytes(std::size_t n) override { return RandomBytes(n); }
};

std::string SystemError(int error_number) { return std::strerror(error_number); }

// pwrite may take fewer bytes than offered, so text and offset advance together: if 60 of 100
// bytes go out at offset 0, the next round writes 40 at offset 60. A signal before any byte was
// written just repeats the round.
bool WriteAllAt(int fd, std::string_view bytes, off_t offset, std::string& error) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = SystemError(errno);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
  return true;
}

// The parts in memory until the end, then one WriteAndSync of the layer.
class TCollectedFile : public IWritableFile {
 public:
  // Keeps a reference to the layer, which must therefore outlive this object.
  TCollectedFile(IFileLayer& files, std::string path) : files_(files), path_(std::move(path)) {}

  bool Append(std::string_view bytes, std::string&) override {
    bytes_.append(bytes);
    return true;
  }
  bool Overwrite(std::size_t offset, std::string_view bytes, std::string& error) override {
    // The size is compared with the room left, because adding it to the offset could wrap around.
    // With 10 bytes held, offset 8 and 3 new bytes, 3 exceeds 10 - 8 = 2 and nothing is changed.
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) {
      error = "Write beyond the end of the file.";
      return false;
    }
    bytes_.replace(offset, bytes.size(), bytes);
    return true;
  }
  bool SyncAndClose(std::string& error) override {
    return files_.WriteAndSync(path_, bytes_, error);
  }

 private:
  IFileLayer& files_;
  std::string path_;
  std::string bytes_;
};

// A POSIX file whose parts are handed to the disk as they come (on Linux
// through sync_file_range, which starts the writing without waiting for it),
// so that the closing fsync has little left to wait for.
class TPosixWritableFile : public IWritableFile {
 public:
  explicit TPosixWritableFile(int fd) : fd_(fd) {}
  ~TPosixWritableFile() override {
    // Reached with an open descriptor only when SyncAndClose was not called, for instance after a
    // failed Append; the file is then closed without a flush.
    if (fd_ >= 0) ::close(fd_);
  }
  TPosixWritableFile(const TPosixWritableFile&) = delete;
  TPosixWritableFile& operator=(const TPosixWritableFile&) = delete;

  bool Append(std::string_view bytes, std::string& error) override {
    if (!WriteAllAt(fd_, bytes, end_, error)) return false;
#if defined(__linux__)
    ::sync_file_range(fd_, end_, static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
#endif
    // The end moves only after the whole part was written, so a failed Append leaves it where it
    // was.
    end_ += static_cast<off_t>(bytes.size());
    return true;
  }
  bool Overwrite(std::size_t offset, std::string_view bytes, std::string& error) override {
    // Leaves the end alone, so the next Append still continues after the last part.
    return WriteAllAt(fd_, bytes, static_cast<off_t>(offset), error);
  }
  bool SyncAndClose(std::string& error) override {
    bool ok = ::fsync(fd_) == 0;
    if (!ok) error = SystemError(errno);
    // A failed close counts as a failed save too, but does not replace the reason fsync gave.
    if (::close(fd_) != 0 && ok) {
      error = SystemError(errno);
      ok = false;
    }
    // Cleared even after a failure: the number may soon belong to another file, which the
    // destructor would otherwise close.
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
  off_t end_ = 0;
};

class TPosixFileLayer : public IFileLayer {
 public:
  std::unique_ptr<IWritableFile> CreateForWriting(const std::string& path,
                                                  std::string& error) override {
    // The mode applies only when the file is created; an existing file is emptied and keeps its
    // own. O_CLOEXEC keeps the descriptor out of child programs.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = SystemError(errno);
      return nullptr;
    }
    return std::make_unique<TPosixWritableFile>(fd);
  }

  bool WriteAndSync(const std::string& path, std::string_view bytes,
                    std::string& error) override {
    const std::unique_ptr<IWritableFile> file = CreateForWriting(path, error);
    // The first failing step ends the chain and leaves its reason in error.
    return file && file->Append(bytes, error) && file->SyncAndClose(error);
  }

  bool Rename(const std::string& from, const std::string& to, std::string& error) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      error = SystemError(errno);
      return false;
    }
    // The new name is an entry in the folder, so flushing the file alone would not make the rename
    // last.
    SyncFolderOf(to);
    return true;
  }

  void Remove(const std::string& path) override { ::unlink(path.c_str()); }
};

}  // namespace

bool SyncFolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare name such as "a.db" has no parent part; its folder is the current one.
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

std::unique_ptr<IWritableFile> IFileLayer::CreateForWriting(const std::string& path,
                                                            std::string&) {
  // Cannot fail here: nothing touches the disk until SyncAndClose, which reports any error of
  // opening or writing.
  return std::make_unique<TCollectedFile>(*this, path);
}

std::shared_ptr<IProcessRunner> RealProcessRunner() {
  return std::make_shared<TPosixProcessRunner>();
}
std::shared_ptr<IHttpClient> RealHttpClient() { return std::make_shared<TCurlHttpClient>(); }
std::shared_ptr<IClock> RealClock() { return std::make_shared<TSystemClock>(); }
std::shared_ptr<IRandomSource> RealRandomSource() { return std::make_shared<TSystemRandom>(); }
std::shared_ptr<IFileLayer> RealFileLayer() { return std::make_shared<TPosixFileLayer>(); }

TSuiteWorld TSuiteWorld::Real() {
  return TSuiteWorld{RealProcessRunner(), RealHttpClient(), RealClock(), RealRandomSource(),
                     RealFileLayer()};
}

}  // namespace zalefi::uzalefi
