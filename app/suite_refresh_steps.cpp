/*
 * Fills the suite's table of refresh steps with the functions that do the work. The backup step
 * makes two calls, the tick first and then the health watch, so a tick that throws skips the
 * watch.
 */
#include "app/suite_refresh_steps.h"

#include "uzalefi/records/support_tickets.h"
#include "uzalefi/safety/backup_protection.h"
#include "uzalefi/safety/backup_schedule.h"
#include "uzalefi/safety/cloud_sync.h"
#include "uzalefi/updates/update_check.h"

namespace zalefi::app {

uzalefi::TRefreshSteps LiveRefreshSteps() {
  uzalefi::TRefreshSteps steps;
  steps.backup_tick = [](uzalefi::TZalefiManager& manager) {
    uzalefi::BackupTick(manager);
    uzalefi::WatchBackupHealth(manager);
  };
  steps.upload_tickets = uzalefi::ResendUnsyncedTickets;
  steps.cloud_sync = uzalefi::CloudSyncStep;
  steps.update_check = uzalefi::RunUpdateCheck;
  steps.apply_update = uzalefi::ApplyPendingUpdate;
  return steps;
}

}  // namespace zalefi::app
