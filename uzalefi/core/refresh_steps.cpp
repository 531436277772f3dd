#include "uzalefi/core/refresh_steps.h"

namespace zalefi::uzalefi {
namespace {

// Backups, support tickets, cloud sync and updates do not exist yet; each
// step is a no-op until its service lands.
void NothingYet(TZalefiManager& /*manager*/) {}

}  // namespace

TRefreshSteps DefaultRefreshSteps() {
  TRefreshSteps steps;
  steps.backup_tick = NothingYet;
  steps.upload_tickets = NothingYet;
  steps.cloud_sync = NothingYet;
  steps.update_check = NothingYet;
  return steps;
}

}  // namespace zalefi::uzalefi
