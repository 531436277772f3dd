#include "uzalefi/core/outside_world.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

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

class TPosixFileLayer : public IFileLayer {
 public:
  bool WriteAndSync(const std::string& path, std::string_view bytes,
                    std::string& error) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = SystemError(errno);
      return false;
    }
    bool ok = WriteAll(fd, bytes, error);
    if (ok && ::fsync(fd) != 0) {
      error = SystemError(errno);
      ok = false;
    }
    if (::close(fd) != 0 && ok) {
      error = SystemError(errno);
      ok = false;
    }
    return ok;
  }

  bool Rename(const std::string& from, const std::string& to, std::string& error) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      error = SystemError(errno);
      return false;
    }
    SyncFolderOf(to);
    return true;
  }

  void Remove(const std::string& path) override { ::unlink(path.c_str()); }

 private:
  static bool WriteAll(int fd, std::string_view bytes, std::string& error) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        error = SystemError(errno);
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  // Makes the new directory entry itself survive a crash.
  static void SyncFolderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  }
};

}  // namespace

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
