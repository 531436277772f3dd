#include "uzalefi/core/refresh_steps.h"

#include "uzalefi/records/support_tickets.h"
#include "uzalefi/updates/update_check.h"

namespace zalefi::uzalefi {
namespace {

// Backups and cloud sync do not exist yet; each
// step is a no-op until its service lands.
void NothingYet(TZalefiManager& /*manager*/) {}

}  // namespace

TRefreshSteps DefaultRefreshSteps() {
  TRefreshSteps steps;
  steps.backup_tick = NothingYet;
  steps.upload_tickets = ResendUnsyncedTickets;
  steps.cloud_sync = NothingYet;
  steps.update_check = RunUpdateCheck;
  return steps;
}

}  // namespace zalefi::uzalefi
