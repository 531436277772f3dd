/*
 * Narrows files and folders to their owner, one path at a time or down a whole tree. Each path is
 * judged by lstat and changed only when its mode differs, so repeated runs change nothing more.
 * Failures are not reported to the caller.
 */
#include "uzalefi/core/owner_only_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;

// One path, never through a symbolic link: lstat tells what the path itself
// is, and only regular files and folders are touched.
void MendOne(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    if ((info.st_mode & 07777) != kOwnerOnlyFolderMode) ::chmod(path.c_str(), kOwnerOnlyFolderMode);
  } else if (S_ISREG(info.st_mode)) {
    // Only the owner's bits survive: 0755 becomes 0700 and 0644 becomes 0600.
    const mode_t owner_only = info.st_mode & 0700;
    if ((info.st_mode & 07777) != owner_only) ::chmod(path.c_str(), owner_only);
  }
}

}  // namespace

void CreateOwnerOnlyFolder(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  MendOne(path);
}

void MendOwnerOnlyModes(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return;
  MendOne(path);
  if (!fs::is_directory(status)) return;
  fs::recursive_directory_iterator walk(path, fs::directory_options::skip_permission_denied, ec);
  // Each folder is mended before increment enters it, so one that lacked the owner's read bit can
  // be opened by then. An error ends the walk.
  for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
    MendOne(walk->path());
  }
}

void MendDatabaseModes(const std::string& database_path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal", ".pre_restore.bak"}) {
    MendOwnerOnlyModes(database_path + suffix);
  }
}

}  // namespace zalefi::uzalefi
