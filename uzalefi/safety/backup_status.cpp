/*
 * Gathers what is known about backups into JSON answers: the settings without the password, the
 * archives found in both folders, the cloud-drive folders present, one archive's bytes and a
 * folder chosen in a dialog. The status document loads the configuration under the store lock and
 * passes it through the view and listing helpers, which append to one shared array. A download
 * takes the lock just long enough to copy the two folder names, then reads the file without it.
 * File system errors in the listings shorten the result instead of failing the answer.
 */
#include "uzalefi/safety/backup_status.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/safety/backup_config.h"
#include "uzalefi/safety/backup_run.h"

namespace zalefi::uzalefi {
namespace {

namespace fs = std::filesystem;

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// A lone "/" is kept, since stripping it would leave an empty path.
std::string WithoutTrailingSeparator(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Gives two spellings of a folder one form for comparison: "/data/./backups/" and "/data/backups"
// become equal. This works on the text alone, so symbolic links are not followed.
std::string ExpandedFolder(const std::string& folder) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  return WithoutTrailingSeparator(ec ? folder : absolute.lexically_normal().string());
}

TJson ConfigurationView(TZalefiManager& manager, const TJson& config, const TJson& integrations) {
  const bool enabled = ConfigFlag(config, "enabled");
  const std::int64_t next = ConfigInteger(config, "nextBackupEpoch");
  const std::string passphrase = Trim(ConfigText(config, "passphrase"));
  TJson view = TJson::object();
  view["enabled"] = enabled;
  view["interval"] = ConfigText(config, "interval");
  view["localFolder"] = ResolvedLocalFolder(manager, config);
  view["networkFolder"] = Trim(ConfigText(config, "networkFolder"));
  view["remoteCloudEnabled"] = ConfigFlag(config, "remoteCloudEnabled");
  view["cloudEmail"] = Trim(ConfigText(config, "cloudEmail"));
  view["lastCloudBackupAt"] = ConfigText(config, "lastCloudBackupAt");
  // Matches the minimum of 4 that the scheduler asks for, so false here means automatic backups
  // will not run.
  view["passphraseConfigured"] = passphrase.size() > 3;
  // The mask has a fixed width and does not give away the password's length. It also appears for a
  // password of 1 to 3 characters, which the line above reports as not configured.
  view["passphraseMask"] = passphrase.empty() ? "" : "********";
  view["keepCount"] = ConfigInteger(config, "keepCount");
  view["lastBackupAt"] = ConfigText(config, "lastBackupAt");
  view["lastBackupStatus"] = ConfigText(config, "lastBackupStatus");
  view["lastBackupMessage"] = ConfigText(config, "lastBackupMessage");
  view["lastBackupFile"] = ConfigText(config, "lastBackupFile");
  // Stays empty when backups are off or when the stored time is 0, which would otherwise show as
  // the start of 1970.
  view["nextBackupAt"] =
      enabled && next > 0
          ? LocalDateTimeText(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(next)))
          : std::string();
  const auto notifications = integrations.find("notificationsEnabled");
  // Only a stored false turns notifications off; a missing or mistyped member counts as on.
  view["notificationsEnabled"] = notifications == integrations.end() ||
                                 !notifications->is_boolean() || notifications->get<bool>();
  return view;
}

}  // namespace

TJson BackupStatusDocument(TZalefiManager& manager) {
  const auto guard = manager.HoldStores();
  const TJson config = LoadBackupConfig(manager);
  const TJson integrations = manager.LoadObjectStore(kIntegrationsStore);
  TJson document = TJson::object();
  document["ok"] = true;
  document["config"] = ConfigurationView(manager, config, integrations);
  TJson backups = TJson::array();
  const std::string local_folder = ResolvedLocalFolder(manager, config);
  ListBackupFiles(local_folder, kLocalLocationLabel, manager.AppSlug, backups);
  const std::string network_folder = Trim(ConfigText(config, "networkFolder"));
  // When both settings lead to the same folder, its archives would appear twice without this
  // comparison.
  if (!network_folder.empty() && ExpandedFolder(network_folder) != ExpandedFolder(local_folder)) {
    ListBackupFiles(network_folder, kNetworkLocationLabel, manager.AppSlug, backups);
  }
  document["backups"] = std::move(backups);
  document["detectedDrives"] = DetectCloudDrives(manager.AppSlug);
  return document;
}

void ListBackupFiles(const std::string& folder, const std::string& location,
                     const std::string& slug, TJson& entries) {
  const std::string trimmed = Trim(folder);
  if (!IsFolder(trimmed)) return;
  std::vector<std::string> names;
  std::error_code ec;
  // An error while stepping ends the loop without throwing, and the names found so far are still
  // listed.
  for (fs::directory_iterator it(trimmed, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    const std::string name = it->path().filename().string();
    if (it->is_regular_file(type_error) && ToLowerAscii(name).ends_with(".zlfbkp")) {
      names.push_back(name);
    }
  }
  // The names carry yyyymmdd_hhnnss after the slug, so within one slug the order by name is the
  // order by time. Walking the list backwards below then puts the newest first.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return ToLowerAscii(a) < ToLowerAscii(b);
  });
  // Archives of other slugs are listed too and only marked as not matching. The underscore keeps
  // the slug "shop" from claiming "shop2_..." files.
  const std::string prefix = ToLowerAscii(slug) + "_";
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    const std::string full_path = PathInFolder(trimmed, *name);
    struct stat info {};
    // A file deleted since the folder was read keeps its entry, with an empty time and size 0.
    const bool found = ::stat(full_path.c_str(), &info) == 0;
    TJson entry = TJson::object();
    entry["fileName"] = *name;
    entry["fullPath"] = full_path;
    entry["location"] = location;
    entry["matchesApp"] = ToLowerAscii(*name).starts_with(prefix);
    entry["modifiedAt"] =
        found ? LocalDateTimeText(std::chrono::system_clock::from_time_t(info.st_mtime)) : "";
    entry["sizeBytes"] = found ? static_cast<std::int64_t>(info.st_size) : 0;
    entries.push_back(std::move(entry));
  }
}

TJson DetectCloudDrives(const std::string& slug, const TDriveCandidates& candidates) {
  const std::string home = WithoutTrailingSeparator(Trim(candidates.home));
  std::vector<std::pair<const char*, std::string>> checked;
  if (!home.empty()) {
    checked.emplace_back("Google Drive", home + "/Google Drive");
    checked.emplace_back("Google Drive", home + "/My Drive");
  }
  // The order decides the label, as the first candidate to reach a folder wins. If the work
  // variable points to the OneDrive folder under home, the drive is listed as "OneDrive (Work)".
  checked.emplace_back("OneDrive", candidates.one_drive);
  checked.emplace_back("OneDrive (Work)", candidates.one_drive_commercial);
  if (!home.empty()) {
    checked.emplace_back("OneDrive", home + "/OneDrive");
    checked.emplace_back("Dropbox", home + "/Dropbox");
    checked.emplace_back("iCloud Drive", home + "/iCloudDrive");
    checked.emplace_back("Nextcloud", home + "/Nextcloud");
    checked.emplace_back("pCloud Drive", home + "/pCloudDrive");
  }
  TJson drives = TJson::array();
  std::set<std::string> taken;
  for (const auto& [label, candidate] : checked) {
    const std::string root = WithoutTrailingSeparator(Trim(candidate));
    if (root.empty() || !IsFolder(root)) continue;
    // One folder reached by two candidates is listed once.
    if (!taken.insert(ExpandedFolder(root)).second) continue;
    TJson drive = TJson::object();
    drive["name"] = label;
    // This is a suggested backup folder below the drive; only the root is known to exist, and
    // nothing is created here.
    drive["path"] = root + "/Zalefi Backups/" + slug;
    drive["root"] = root;
    drives.push_back(std::move(drive));
  }
  return drives;
}

TJson DetectCloudDrives(const std::string& slug) {
  return DetectCloudDrives(
      slug, TDriveCandidates{EnvText("HOME"), EnvText("OneDrive"), EnvText("OneDriveCommercial")});
}

TSuiteAnswer DownloadBackup(TZalefiManager& manager, const std::string& file,
                            const std::string& source) {
  TSuiteAnswer answer;
  const std::string trimmed = Trim(file);
  // Both separators are cut on, so "old/a.zlfbkp" and "old\a.zlfbkp" each leave "a.zlfbkp", which
  // is then looked up only in the configured folders.
  const std::size_t slash = trimmed.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty() || file.find("..") != std::string::npos ||
      !ToLowerAscii(name).ends_with(".zlfbkp")) {
    AnswerError(answer, 422, "Invalid backup filename.");
    return answer;
  }
  std::string local_folder;
  std::string network_folder;
  {
    const auto guard = manager.HoldStores();
    const TJson config = LoadBackupConfig(manager);
    local_folder = ResolvedLocalFolder(manager, config);
    network_folder = Trim(ConfigText(config, "networkFolder"));
  }
  std::string path;
  std::error_code ec;
  // A source containing "network" in any letter case reads the second folder alone. Any other
  // source tries the local folder first and turns to the second one only if the file is missing
  // there.
  if (ToLowerAscii(source).find("network") != std::string::npos && !network_folder.empty()) {
    path = PathInFolder(network_folder, name);
  } else {
    path = PathInFolder(local_folder, name);
    if (!fs::exists(path, ec) && !network_folder.empty()) path = PathInFolder(network_folder, name);
  }
  // The whole archive is held in memory, and the Base64 copy below adds about a third: 3 bytes
  // become 4 characters.
  const std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) {
    AnswerError(answer, 404, "Backup archive file not found on disk.");
    return answer;
  }
  TJson reply = TJson::object();
  reply["ok"] = true;
  reply["fileName"] = name;
  reply["sizeBytes"] = bytes->size();
  reply["dataBase64"] = Base64Encode(*bytes);
  AnswerJson(answer, reply);
  return answer;
}

TSuiteAnswer PickFolder(TZalefiManager& manager, const TJson& body) {
  std::vector<std::string> args = {"--file-selection", "--directory",
                                   std::string("--title=") + kPickFolderTitle};
  const auto initial = body.find("initialPath");
  const std::string initial_path =
      initial != body.end() && initial->is_string() ? Trim(initial->get<std::string>()) : "";
  // An argument of its own, never through a shell: a quote in the path is harmless.
  if (IsFolder(initial_path)) args.push_back("--filename=" + WithoutTrailingSeparator(initial_path) + "/");
  // Blocks this thread until the dialog closes or the limit of 120 seconds is given for it; no
  // store lock is taken here, so others can go on working.
  const TRunResult run = manager.RunHidden("zenity", args, kPickFolderTimeLimitMs);
  TSuiteAnswer answer;
  // Output and errors share one pipe: a GTK warning may precede the folder,
  // which zenity prints as its last line.
  const std::size_t last_break = run.output.find_last_of('\n');
  const std::string chosen =
      Trim(last_break == std::string::npos ? run.output : run.output.substr(last_break + 1));
  // A failed run and an empty choice both give the cancelled answer, so the caller cannot tell a
  // missing dialog program from a user who closed it.
  if (run.ok && !chosen.empty()) {
    AnswerJson(answer, TJson{{"ok", true}, {"path", chosen}});
  } else {
    AnswerJson(answer, TJson{{"ok", false}, {"cancelled", true}});
  }
  return answer;
}

}  // namespace zalefi::uzalefi
