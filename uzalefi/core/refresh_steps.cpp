#include "uzalefi/core/refresh_steps.h"

#include "uzalefi/safety/backup_schedule.h"
#include "uzalefi/safety/cloud_sync.h"

namespace zalefi::uzalefi {
namespace {

// Support tickets and updates do not exist yet; each
// step is a no-op until its service lands.
void NothingYet(TZalefiManager& /*manager*/) {}

}  // namespace

TRefreshSteps DefaultRefreshSteps() {
  TRefreshSteps steps;
  steps.backup_tick = [](TZalefiManager& manager) { BackupTick(manager); };
  steps.upload_tickets = NothingYet;
  steps.cloud_sync = CloudSyncStep;
  steps.update_check = NothingYet;
  return steps;
}

}  // namespace zalefi::uzalefi
