// The backup settings travel inside every backup, so that a restore onto a new
// computer brings them back. They go as a record file of their own in the data
// folder, without the password (asked for again) and without the outcome of
// past runs.
#pragma once

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

inline constexpr const char* kCarriedBackupSettingsStore = "zalefi_backup_settings.json";

// The carried members of a configuration.
TJson CarriedBackupSettings(const TJson& config);

// Writes the current settings to the data folder before a backup packs it.
void KeepBackupSettingsWithRecords(TZalefiManager& manager);

// After a restore: when this computer's backups were never set up (off and
// without a password), takes the restored settings. Folders that do not exist
// here are left at their defaults; the schedule waits for the password.
void AdoptRestoredBackupSettings(TZalefiManager& manager);

}  // namespace zalefi::uzalefi
