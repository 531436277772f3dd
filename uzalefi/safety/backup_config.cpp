/*
 * Keeps the backup settings as one JSON object in a manager store. Loading starts from a full set
 * of defaults, lays the stored values over them and unprotects the passphrase; saving protects the
 * passphrase again before the store is written. The member readers also accept objects that never
 * went through loading, since a missing or mistyped member gives an empty value instead of an
 * exception.
 */
#include "uzalefi/safety/backup_config.h"

#include <mutex>
#include <optional>

#include "uzalefi/core/secrets.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {

TJson DefaultBackupConfig(const TZalefiManager& manager) {
  TJson config = TJson::object();
  config["enabled"] = false;
  config["interval"] = "daily";
  config["localFolder"] = manager.BaseFolder + "backups";
  config["networkFolder"] = "";
  config["remoteCloudEnabled"] = false;
  config["cloudEmail"] = "";
  config["lastCloudBackupAt"] = "";
  config["passphrase"] = "";
  config["keepCount"] = kDefaultKeepCount;
  config["lastBackupAt"] = "";
  config["lastBackupStatus"] = "never";
  config["lastBackupMessage"] = "";
  config["lastBackupFile"] = "";
  config["nextBackupEpoch"] = 0;
  return config;
}

TJson LoadBackupConfig(TZalefiManager& manager) {
  const auto guard = manager.HoldStores();
  const TJson stored = manager.LoadObjectStore(kBackupConfigStore);
  TJson config = DefaultBackupConfig(manager);
  for (auto& [name, value] : config.items()) {
    const auto found = stored.find(name);
    if (found == stored.end()) continue;
    // Parsed JSON holds 30 as an unsigned number while the default made from an int is signed, so
    // comparing type() alone would discard a valid stored keepCount.
    const bool same_type = value.is_number_integer()
                               ? found->is_number_integer()
                               : found->type() == value.type();
    if (same_type) value = *found;
  }
  // Members this program does not know are kept for whoever wrote them.
  for (const auto& [name, value] : stored.items()) {
    if (!config.contains(name)) config[name] = value;
  }
  // The merge lets only a string replace the default string, so get cannot throw here.
  config["passphrase"] = UnprotectSecret(config["passphrase"].get<std::string>());
  return config;
}

bool SaveBackupConfig(TZalefiManager& manager, const TJson& config, std::string* error) {
  // The protected passphrase goes into a copy; the caller's object keeps the plain one.
  TJson stored = config;
  const std::string plain = ConfigText(config, "passphrase");
  const std::optional<std::string> protected_value = ProtectSecret(plain);
  if (!protected_value) {
    if (error) *error = "The backup password could not be protected on this computer.";
    return false;
  }
  stored["passphrase"] = *protected_value;
  return manager.SaveStore(kBackupConfigStore, stored, error);
}

std::string ConfigText(const TJson& config, const char* name) {
  const auto found = config.find(name);
  return found != config.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool ConfigFlag(const TJson& config, const char* name) {
  const auto found = config.find(name);
  return found != config.end() && found->is_boolean() && found->get<bool>();
}

// Falls back to 0, not to the member's default: a keepCount of 7.5 or "7" reads as 0, not 30.
std::int64_t ConfigInteger(const TJson& config, const char* name) {
  const auto found = config.find(name);
  return found != config.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

// A folder of blanks alone counts as empty after trimming.
std::string ResolvedLocalFolder(const TZalefiManager& manager, const TJson& config) {
  const std::string folder = Trim(ConfigText(config, "localFolder"));
  return folder.empty() ? manager.BaseFolder + "backups" : folder;
}

}  // namespace zalefi::uzalefi
