// The backup configuration store "zalefi_backup_config.json": schedule,
// folders, vault identity, the passphrase (protected at rest) and the outcome
// of the last run.
#pragma once

#include <cstdint>
#include <string>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

inline constexpr int kDefaultKeepCount = 30;

// The default object, members in their stored order.
TJson DefaultBackupConfig(const TZalefiManager& manager);

// The stored object with every missing or mistyped member replaced by its
// default, and the passphrase unprotected (plain in memory only). Takes Lock.
TJson LoadBackupConfig(TZalefiManager& manager);
// Writes the object with the passphrase protected; false (the file as it
// was) when the secret cannot be protected or the file cannot be written.
bool SaveBackupConfig(TZalefiManager& manager, const TJson& config, std::string* error = nullptr);

// Member readers for a loaded configuration.
std::string ConfigText(const TJson& config, const char* name);
bool ConfigFlag(const TJson& config, const char* name);
std::int64_t ConfigInteger(const TJson& config, const char* name);

// The trimmed stored local folder, or BaseFolder + "backups" when empty.
std::string ResolvedLocalFolder(const TZalefiManager& manager, const TJson& config);

}  // namespace zalefi::uzalefi
