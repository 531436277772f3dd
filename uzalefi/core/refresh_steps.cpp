/*
 * Fills the background hooks with the suite's real services. Each hook gets the manager when it
 * runs, so building the set starts no work.
 */
#include "uzalefi/core/refresh_steps.h"

#include "uzalefi/records/support_tickets.h"
#include "uzalefi/safety/backup_protection.h"
#include "uzalefi/safety/backup_schedule.h"
#include "uzalefi/safety/cloud_sync.h"
#include "uzalefi/updates/update_check.h"

namespace zalefi::uzalefi {
TRefreshSteps DefaultRefreshSteps() {
  TRefreshSteps steps;
  steps.backup_tick = [](TZalefiManager& manager) {
    // Both calls share one hook, so replacing it also replaces the health watch.
    BackupTick(manager);
    WatchBackupHealth(manager);
  };
  steps.upload_tickets = ResendUnsyncedTickets;
  steps.cloud_sync = CloudSyncStep;
  steps.update_check = RunUpdateCheck;
  return steps;
}

}  // namespace zalefi::uzalefi
