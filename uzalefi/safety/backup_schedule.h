// Automatic backups: the settings route, the interval words and the tick the
// scheduler thread runs every 20 seconds.
#pragma once

#include <cstdint>
#include <string>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// "hourly" 3600, "6hours" 21600, "daily" 86400, "weekly" 604800 (trimmed,
// any letter case); any other text counts as daily.
std::int64_t IntervalSeconds(const std::string& interval);

// Applies the members present in the body; refuses to turn on automatic
// backups without a stored passphrase of 4+ characters (nothing saved).
// Answers with the status document.
TSuiteAnswer ApplyBackupSettings(TZalefiManager& manager, const TJson& body);

// Starts a scheduled run when one is due; the next due time is stored before
// the run starts, so a failing run is not repeated before its next interval.
void BackupTick(TZalefiManager& manager);

}  // namespace zalefi::uzalefi
