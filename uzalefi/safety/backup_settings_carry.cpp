/*
 * Copies the backup settings into a record file that travels with the data, and takes them back
 * after a restore if this computer has no backup set-up of its own. One list of member names
 * drives both directions, so the password and the results of past runs stay out of the file.
 */
#include "uzalefi/safety/backup_settings_carry.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/safety/backup_config.h"

namespace zalefi::uzalefi {
namespace {

// Each name listed here must also exist in DefaultBackupConfig, because adopting looks it up there
// without a check.
constexpr const char* kCarriedMembers[] = {"enabled",    "interval",           "localFolder",
                                           "networkFolder", "remoteCloudEnabled", "cloudEmail",
                                           "keepCount"};

bool FolderHere(const std::string& folder) {
  std::error_code ec;
  return !folder.empty() && std::filesystem::is_directory(folder, ec);
}

}  // namespace

TJson CarriedBackupSettings(const TJson& config) {
  TJson carried = TJson::object();
  for (const char* name : kCarriedMembers) {
    const auto found = config.find(name);
    if (found != config.end()) carried[name] = *found;
  }
  return carried;
}

void KeepBackupSettingsWithRecords(TZalefiManager& manager) {
  const auto guard = manager.HoldStores();
  // A failed write leaves the previous copy; the backup itself goes on.
  manager.SaveStore(kCarriedBackupSettingsStore, CarriedBackupSettings(LoadBackupConfig(manager)));
}

void AdoptRestoredBackupSettings(TZalefiManager& manager) {
  const auto guard = manager.HoldStores();
  TJson config = LoadBackupConfig(manager);
  if (ConfigFlag(config, "enabled") || !Trim(ConfigText(config, "passphrase")).empty()) return;
  const TJson carried = manager.LoadObjectStore(kCarriedBackupSettingsStore);
  if (carried.empty()) return;
  const TJson defaults = DefaultBackupConfig(manager);
  for (const char* name : kCarriedMembers) {
    const auto found = carried.find(name);
    const TJson& wanted = defaults[name];
    // The JSON library keeps signed and unsigned integers as different types, and a 30 read from
    // text is unsigned. Comparing type() alone could therefore refuse a good keepCount, so any
    // integer matches an integer default; other members need the exact type.
    const bool same_type = wanted.is_number_integer() ? found != carried.end() && found->is_number_integer()
                                                      : found != carried.end() && found->type() == wanted.type();
    if (!same_type) continue;
    config[name] = *found;
  }
  if (!FolderHere(Trim(ConfigText(config, "localFolder")))) {
    config["localFolder"] = defaults["localFolder"];
  }
  if (!FolderHere(Trim(ConfigText(config, "networkFolder")))) config["networkFolder"] = "";
  // Resumes once the password is given again (the set-up asks for it).
  config["nextBackupEpoch"] = 0;
  SaveBackupConfig(manager, config);
}

}  // namespace zalefi::uzalefi
