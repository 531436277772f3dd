// The work the background threads do, one hook per step. Services plug their
// step in here (DefaultRefreshSteps); tests replace them.
#pragma once

#include <functional>

namespace zalefi::uzalefi {

class TZalefiManager;

struct TRefreshSteps {
  using TStep = std::function<void(TZalefiManager&)>;
  // The scheduler's tick, every 20 s: runs a backup when one is due.
  TStep backup_tick;
  // The refresh cycle, in this order: send support tickets not yet sent, cloud
  // sync when it is switched on and configured, the update check. Each step
  // takes the manager's Lock only around its store and field work.
  TStep upload_tickets;
  TStep cloud_sync;
  TStep update_check;
};

TRefreshSteps DefaultRefreshSteps();

}  // namespace zalefi::uzalefi
