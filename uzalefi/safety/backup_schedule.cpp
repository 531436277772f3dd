/*
 * Turns a settings request into a stored backup configuration and starts a scheduled run once its
 * time has come. A request is applied to a loaded copy, checked, given a fresh due time and only
 * then saved, so a refused request leaves the stored configuration as it was. The tick reads the
 * same configuration under the store lock, moves the due time forward, saves it, releases the lock
 * and then runs the backup. Both sides meet in nextBackupEpoch, kept in Unix seconds.
 */
#include "uzalefi/safety/backup_schedule.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <mutex>

#include "uzalefi/core/stores.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/safety/backup_config.h"
#include "uzalefi/safety/backup_run.h"
#include "uzalefi/safety/backup_status.h"

namespace zalefi::uzalefi {
namespace {

constexpr int kMinKeepCount = 3;
constexpr int kMaxKeepCount = 365;

std::int64_t UnixNow(TZalefiManager& manager) {
  return std::chrono::duration_cast<std::chrono::seconds>(
             manager.World().clock->Now().time_since_epoch())
      .count();
}

// The result is one of the four words IntervalSeconds knows: " Weekly " becomes weekly, while
// "monthly" or a number becomes daily.
std::string KnownInterval(const TJson& value) {
  const std::string interval = value.is_string() ? ToLowerAscii(Trim(value.get<std::string>())) : "";
  for (const char* known : {"hourly", "6hours", "daily", "weekly"}) {
    if (interval == known) return interval;
  }
  return "daily";
}

// Counts out of range are pulled to the nearest limit rather than refused: 1 becomes 3 and 1000
// becomes 365. Text and fractions such as 7.5 give the default.
int ClampedKeepCount(const TJson& value) {
  if (!value.is_number_integer()) return kDefaultKeepCount;
  const std::int64_t count = value.get<std::int64_t>();
  return static_cast<int>(std::clamp<std::int64_t>(count, kMinKeepCount, kMaxKeepCount));
}

std::string TextMember(const TJson& value) {
  return value.is_string() ? Trim(value.get<std::string>()) : std::string();
}

// Edits config in place and leaves members the body lacks as they were. A flag sent as anything
// but a boolean is stored as off.
void ApplyPresentMembers(TZalefiManager& manager, const TJson& body, TJson& config) {
  if (body.contains("enabled")) config["enabled"] = body["enabled"].is_boolean() && body["enabled"].get<bool>();
  if (body.contains("interval")) config["interval"] = KnownInterval(body["interval"]);
  if (body.contains("localFolder")) {
    const std::string folder = TextMember(body["localFolder"]);
    config["localFolder"] = folder.empty() ? manager.BaseFolder + "backups" : folder;
  }
  if (body.contains("networkFolder")) config["networkFolder"] = TextMember(body["networkFolder"]);
  if (body.contains("remoteCloudEnabled")) {
    config["remoteCloudEnabled"] =
        body["remoteCloudEnabled"].is_boolean() && body["remoteCloudEnabled"].get<bool>();
  }
  if (body.contains("cloudEmail")) config["cloudEmail"] = ToLowerAscii(TextMember(body["cloudEmail"]));
  if (body.contains("passphrase")) {
    const std::string passphrase = TextMember(body["passphrase"]);
    // A blank password keeps the stored one, so this path cannot clear it.
    if (!passphrase.empty()) config["passphrase"] = passphrase;
  }
  if (body.contains("keepCount")) config["keepCount"] = ClampedKeepCount(body["keepCount"]);
}

constexpr std::size_t kMaxFolderChars = 1024;

bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, the bytes of UTF-8 letters are negative and would count as below 0x20
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

bool IsUsableFolderText(const std::string& folder) {
  return folder.starts_with('/') && folder.size() <= kMaxFolderChars &&
         !HasControlCharacter(folder);
}

// A folder a backup can be written to: made when missing, and writable.
bool IsWritableFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The folder as it now stands decides, whatever the creation reported. Making files in a
  // directory takes both write and search permission, hence both bits.
  return std::filesystem::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Why the settings cannot be stored, or "" when they can: what is stored is
// what every later run (scheduled ones too) works from, so a setting no run
// could use is refused now rather than failing each run.
std::string SettingsProblem(const TJson& body, const TJson& config) {
  const std::string local = ConfigText(config, "localFolder");
  // Tested only when sent, so a stored folder that has since become unreachable does not block an
  // unrelated change.
  if (body.contains("localFolder") && (!IsUsableFolderText(local) || !IsWritableFolder(local))) {
    return "Choose a backup folder on this computer that the program can write to.";
  }
  const std::string network = ConfigText(config, "networkFolder");
  // Empty means no second folder. Only the text is checked, so a share that is not mounted at the
  // moment is still accepted.
  if (body.contains("networkFolder") && !network.empty() && !IsUsableFolderText(network)) {
    return "Choose the shared-drive folder from this computer's folders.";
  }
  const std::string email = ConfigText(config, "cloudEmail");
  if (email.size() > kMaxStoredShortText || HasControlCharacter(email)) {
    return "Enter a valid Remote Cloud e-mail address.";
  }
  if (ConfigText(config, "passphrase").size() > kMaxBackupPassphraseChars) {
    return kPassphraseTooLongMessage;
  }
  return std::string();
}

}  // namespace

std::int64_t IntervalSeconds(const std::string& interval) {
  const std::string word = ToLowerAscii(Trim(interval));
  if (word == "hourly") return 3600;
  if (word == "6hours") return 21600;
  if (word == "weekly") return 604800;
  return 86400;
}

TSuiteAnswer ApplyBackupSettings(TZalefiManager& manager, const TJson& body) {
  // Held to the end, so the configuration cannot change between load and save for anyone else who
  // takes it. BackupStatusDocument takes it again on this thread, so the lock has to allow
  // nesting.
  const auto guard = manager.HoldStores();
  TJson config = LoadBackupConfig(manager);
  TJson integrations = manager.LoadObjectStore(kIntegrationsStore);
  ApplyPresentMembers(manager, body, config);

  TSuiteAnswer answer;
  if (const std::string problem = SettingsProblem(body, config); !problem.empty()) {
    AnswerError(answer, 422, problem);
    return answer;
  }
  const bool enabled = ConfigFlag(config, "enabled");
  if (enabled && Trim(ConfigText(config, "passphrase")).size() < 4) {
    AnswerError(answer, 422,
                "Set a backup password (at least 4 characters) before turning on automatic "
                "backups.");
    return answer;
  }
  // Each accepted save restarts the countdown: hourly saved at 1000 gives 4600, even if only the
  // e-mail address changed.
  config["nextBackupEpoch"] =
      enabled ? UnixNow(manager) + IntervalSeconds(ConfigText(config, "interval")) : 0;
  std::string error;
  if (!SaveBackupConfig(manager, config, &error)) {
    AnswerError(answer, 500, error);
    return answer;
  }
  if (body.contains("notificationsEnabled")) {
    const TJson& flag = body["notificationsEnabled"];
    integrations["notificationsEnabled"] = flag.is_boolean() ? flag.get<bool>() : true;
    manager.SaveStore(kIntegrationsStore, integrations);
  }
  AnswerJson(answer, BackupStatusDocument(manager));
  return answer;
}

void BackupTick(TZalefiManager& manager) {
  const std::int64_t now = UnixNow(manager);
  bool due = false;
  {
    const auto guard = manager.HoldStores();
    TJson config = LoadBackupConfig(manager);
    if (ConfigFlag(config, "enabled") && Trim(ConfigText(config, "passphrase")).size() >= 4) {
      const std::int64_t next = ConfigInteger(config, "nextBackupEpoch");
      // A time of 0 in an enabled configuration counts as due at once.
      if (next < 1 || now >= next) {
        // Counted from now and not from the missed time, so a long pause leads to one run: with
        // hourly, next 1000 and now 9000, the new time is 12600.
        config["nextBackupEpoch"] = now + IntervalSeconds(ConfigText(config, "interval"));
        // No run starts unless the new time was stored; otherwise the next tick would find the
        // same run due again.
        due = SaveBackupConfig(manager, config);
      }
    }
  }
  if (!due) return;
  TBackupRunRequest request;
  request.scheduled = true;
  RunBackup(manager, request);
}

}  // namespace zalefi::uzalefi
