// Backups the shop does not have to remember: the first-use set-up that turns
// on daily backups once a password is chosen, the health the dashboard warns
// about (no good backup for two days, or the last run failed) with one desktop
// notification a day while it lasts, and removable drives offered as the
// second backup folder.
#pragma once

#include <cstdint>
#include <string>

#include "uzalefi/core/suite_request.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// When the day's warning was last shown on the desktop (a store of its own).
inline constexpr const char* kBackupWatchStore = "zalefi_backup_watch.json";
// A good backup older than this is worth a warning.
inline constexpr std::int64_t kBackupStaleSeconds = 2 * 86400;

struct TBackupHealth {
  bool needs_setup = false;  // automatic backups off, or no password to run them
  std::string warning;       // empty while backups are fine
};

// From the loaded configuration, the Unix time now and the modification time
// of the newest archive in the backup folders (0 when there is none).
TBackupHealth AssessBackupHealth(const TJson& config, std::int64_t now,
                                 std::int64_t newest_archive);

// GET "/api/zalefi/backup/protection": needsSetup, automatic,
// passphraseConfigured, lastSuccessAt, warning and removableDrives.
TJson BackupProtectionDocument(TZalefiManager& manager);

// POST "/api/zalefi/backup/first-use" {"passphrase"}: stores the password and
// turns on automatic backups (the stored interval, daily unless chosen
// otherwise, to the stored local folder); the first one runs at the next tick.
TSuiteAnswer SetUpBackups(TZalefiManager& manager, const TJson& body);

// Shows the health warning on the desktop at most once per local day.
void WatchBackupHealth(TZalefiManager& manager);

// Mounted drives under /media, /run/media and /mnt (a USB drive or a second
// disk), as {name, path, root} entries like the cloud-drive folders. mounts is
// the text of /proc/self/mounts; sys_block the folder /sys/class/block.
TJson DetectRemovableDrives(const std::string& slug, const std::string& mounts,
                            const std::string& sys_block);
TJson DetectRemovableDrives(const std::string& slug);

void HandleBackupProtection(TZalefiManager& manager, const TSuiteRequest& request,
                            TSuiteAnswer& answer);
void HandleBackupFirstUse(TZalefiManager& manager, const TSuiteRequest& request,
                          TSuiteAnswer& answer);

}  // namespace zalefi::uzalefi
