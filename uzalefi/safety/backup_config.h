// The backup configuration store "zalefi_backup_config.json": schedule,
// folders, vault identity, the passphrase (protected at rest) and the outcome
// of the last run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

inline constexpr int kDefaultKeepCount = 30;

// The archive's key derivation hashes the passphrase in each of its 4097
// rounds, so its cost grows with the passphrase: a longer one is refused
// (a megabyte took fifteen seconds of one request).
inline constexpr std::size_t kMaxBackupPassphraseChars = 1024;
inline constexpr const char* kPassphraseTooLongMessage =
    "Choose a backup password of at most 1024 characters.";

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
