/*
 * Judges whether the shop's backups are in order and reports it in two ways, as a JSON document
 * and as a desktop warning. Both load the stored configuration, find the newest archive's file
 * time in the local and network folders, and pass these to the same assessment. First-use set-up
 * changes that configuration under the stores' lock, then answers with the fresh document. Drive
 * detection is separate: it reads the mount table and needs no configuration.
 */
#include "uzalefi/safety/backup_protection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <system_error>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/safety/backup_config.h"
#include "uzalefi/safety/backup_notice.h"
#include "uzalefi/safety/backup_run.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;

// Counted in bytes of the trimmed text, both for a stored password and for a newly typed one.
constexpr std::size_t kMinPassphrase = 4;
// The closing slash keeps a folder such as "/mnt2" from matching.
constexpr const char* kMountRoots[] = {"/media/", "/run/media/", "/mnt/"};

std::int64_t UnixNow(TZalefiManager& manager) {
  return std::chrono::duration_cast<std::chrono::seconds>(
             manager.World().clock->Now().time_since_epoch())
      .count();
}

// WatchBackupHealth takes the first ten characters as the day, so the text must keep starting with
// the date.
std::string LocalTimeText(std::int64_t unix_time) {
  return LocalDateTimeText(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(unix_time)));
}

// The newest of this program's archives in one folder, 0 when there is none.
std::int64_t NewestArchiveIn(const std::string& folder, const std::string& slug) {
  if (folder.empty()) return 0;
  // The underscore ends the slug, so with the slug "shop" a file "shopping_1.zlfbkp" does not
  // count.
  const std::string prefix = ToLowerAscii(slug) + "_";
  std::int64_t newest = 0;
  std::error_code ec;
  // Errors go into ec instead of being thrown: a folder that cannot be opened yields 0, and one
  // that fails part way yields the newest found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = ToLowerAscii(it->path().filename().string());
    if (!name.starts_with(prefix) || !name.ends_with(".zlfbkp")) continue;
    struct stat info {};
    // The regular-file test leaves out a folder that is named like an archive.
    if (::stat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      newest = std::max<std::int64_t>(newest, info.st_mtime);
    }
  }
  return newest;
}

std::int64_t NewestArchive(TZalefiManager& manager, const TJson& config) {
  return std::max(NewestArchiveIn(ResolvedLocalFolder(manager, config), manager.AppSlug),
                  NewestArchiveIn(Trim(ConfigText(config, "networkFolder")), manager.AppSlug));
}

bool HasPassphrase(const TJson& config) {
  return Trim(ConfigText(config, "passphrase")).size() >= kMinPassphrase;
}

// "/media/ana/KINGSTON\040USB" as the kernel escapes it in the mount table.
std::string UnescapeMountField(const std::string& field) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape is a backslash and three octal digits, so "\040" becomes character 32, a space.
    // Anything else, such as a backslash too near the end, is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      text.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8)));
      i += 3;
    } else {
      text.push_back(field[i]);
    }
  }
  return text;
}

bool UnderMountRoot(const std::string& mount_point) {
  return std::any_of(std::begin(kMountRoots), std::end(kMountRoots), [&](const char* root) {
    // The length test leaves out the bare root "/mnt/", which names no drive.
    return mount_point.starts_with(root) && mount_point.size() > std::string(root).size();
  });
}

// "sdb1" -> "sdb", "nvme0n1p2" -> "nvme0n1", "mmcblk0p1" -> "mmcblk0".
std::string DiskOf(std::string device) {
  const std::size_t digits = device.find_last_not_of("0123456789");
  if (digits == std::string::npos || digits + 1 == device.size()) return device;
  std::string disk = device.substr(0, digits + 1);
  // The 'p' is dropped only after a digit: "nvme0n1p" loses it, while the "loop" left from "loop0"
  // keeps it.
  if (disk.size() > 1 && disk.back() == 'p' && std::isdigit(static_cast<unsigned char>(disk[disk.size() - 2]))) {
    disk.pop_back();
  }
  return disk;
}

bool IsRemovable(const std::string& sys_block, const std::string& device) {
  const std::string name = fs::path(device).filename().string();
  // The name itself is tried first, because a whole disk can be mounted and DiskOf would cut
  // "nvme0n1" down to "nvme0n". A partition has no "removable" file of its own, so the search
  // moves on to its disk. The first file that can be read decides.
  for (const std::string& candidate : {name, DiskOf(name)}) {
    const std::optional<std::string> flag = ReadFileBytes(sys_block + "/" + candidate + "/removable");
    if (flag) return Trim(*flag) == "1";
  }
  return false;
}

}  // namespace

TBackupHealth AssessBackupHealth(const TJson& config, std::int64_t now,
                                 std::int64_t newest_archive) {
  TBackupHealth health;
  health.needs_setup = !ConfigFlag(config, "enabled") || !HasPassphrase(config);
  // A failed last run takes precedence over age, even when a recent archive exists. A
  // newest_archive of 0 gives no age to judge, so the second test leaves it out. That test is
  // strict: 172,801 seconds is the first stale age, and it reads as 2 days.
  if (ConfigText(config, "lastBackupStatus") == "error") {
    const std::string message = Trim(ConfigText(config, "lastBackupMessage"));
    health.warning = message.empty() ? "The last backup failed." : "The last backup failed: " + message;
  } else if (newest_archive > 0 && now - newest_archive > kBackupStaleSeconds) {
    health.warning = "No backup has been saved for " +
                     std::to_string((now - newest_archive) / 86400) +
                     " days. Back up now, and check that automatic backups are on.";
  }
  return health;
}

TJson BackupProtectionDocument(TZalefiManager& manager) {
  TJson config;
  {
    const auto guard = manager.HoldStores();
    config = LoadBackupConfig(manager);
  }
  // The folders are searched after the lock is released, so a slow one does not hold up other
  // users of the stores.
  const std::int64_t newest = NewestArchive(manager, config);
  const TBackupHealth health = AssessBackupHealth(config, UnixNow(manager), newest);
  TJson document = TJson::object();
  document["ok"] = true;
  document["needsSetup"] = health.needs_setup;
  document["automatic"] = ConfigFlag(config, "enabled");
  document["passphraseConfigured"] = HasPassphrase(config);
  // Taken from the archive file's own time, not from a recorded run; empty when no archive is
  // found.
  document["lastSuccessAt"] = newest > 0 ? LocalTimeText(newest) : std::string();
  document["warning"] = health.warning;
  document["removableDrives"] = DetectRemovableDrives(manager.AppSlug);
  return document;
}

TSuiteAnswer SetUpBackups(TZalefiManager& manager, const TJson& body) {
  TSuiteAnswer answer;
  {
    // Held from load to save, so that a change made by another holder of the lock in between is
    // not overwritten.
    const auto guard = manager.HoldStores();
    TJson config = LoadBackupConfig(manager);
    const std::string typed = Trim(BodyText(body, "passphrase"));
    // An empty entry keeps a stored password that is long enough. A typed one must itself pass:
    // "abc" is refused even when a good password is stored.
    if (!typed.empty() || !HasPassphrase(config)) {
      if (typed.size() < kMinPassphrase) {
        AnswerError(answer, 422, "Enter a backup password of at least 4 characters.");
        return answer;
      }
      config["passphrase"] = typed;
    }
    config["enabled"] = true;
    // Due at once: the first copy is made at the scheduler's next tick.
    config["nextBackupEpoch"] = UnixNow(manager);
    std::string error;
    if (!SaveBackupConfig(manager, config, &error)) {
      AnswerError(answer, 500, error);
      return answer;
    }
  }
  // Built after the block above has released the lock, because it takes the lock itself and reads
  // back what was saved.
  AnswerJson(answer, BackupProtectionDocument(manager));
  return answer;
}

void WatchBackupHealth(TZalefiManager& manager) {
  std::string warning;
  {
    const auto guard = manager.HoldStores();
    const TJson config = LoadBackupConfig(manager);
    const std::int64_t now = UnixNow(manager);
    warning = AssessBackupHealth(config, now, NewestArchive(manager, config)).warning;
    if (warning.empty()) return;
    const std::string today = LocalTimeText(now).substr(0, 10);
    TJson watch = manager.LoadObjectStore(kBackupWatchStore);
    const auto shown = watch.find("lastWarningDay");
    if (shown != watch.end() && shown->is_string() && shown->get<std::string>() == today) return;
    // Set on the loaded object, so whatever else the store holds is kept.
    watch["lastWarningDay"] = today;
    // Recorded first: a desktop that cannot show it is not asked again every tick.
    if (!manager.SaveStore(kBackupWatchStore, watch)) return;
  }
  // Outside the lock: the desktop tool may take seconds.
  RaiseBackupNotification(manager, manager.AppName + " Backup Warning", warning, "backup");
}

TJson DetectRemovableDrives(const std::string& slug, const std::string& mounts,
                            const std::string& sys_block) {
  TJson drives = TJson::array();
  std::istringstream lines(mounts);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device;
    std::string mount_point;
    // Splitting at blanks works because the table escapes blanks inside a path; unescaping
    // therefore has to wait until the fields are apart. Entries without a device node, such as
    // "tmpfs" or "proc", are passed over.
    if (!(fields >> device >> mount_point) || !device.starts_with("/dev/")) continue;
    const std::string root = UnescapeMountField(mount_point);
    if (!UnderMountRoot(root)) continue;
    const std::string label = IsRemovable(sys_block, device) ? "USB drive" : "Second disk";
    TJson drive = TJson::object();
    drive["name"] = label + " (" + fs::path(root).filename().string() + ")";
    // Only a suggestion; nothing is created on the drive here.
    drive["path"] = root + "/Zalefi Backups/" + slug;
    drive["root"] = root;
    drives.push_back(std::move(drive));
  }
  return drives;
}

TJson DetectRemovableDrives(const std::string& slug) {
  // An unreadable mount table counts as an empty one and gives an empty list.
  return DetectRemovableDrives(slug, ReadFileBytes("/proc/self/mounts").value_or(""),
                               "/sys/class/block");
}

void HandleBackupProtection(TZalefiManager& manager, const TSuiteRequest& /*request*/,
                            TSuiteAnswer& answer) {
  AnswerJson(answer, BackupProtectionDocument(manager));
}

void HandleBackupFirstUse(TZalefiManager& manager, const TSuiteRequest& request,
                          TSuiteAnswer& answer) {
  const TSuiteAnswer result = SetUpBackups(manager, request.body_object);
  // Only status and body are carried over; whatever else the caller put in answer stays.
  answer.status = result.status;
  answer.body = result.body;
}

}  // namespace zalefi::uzalefi
