// What the suite's wiring plugs into the manager: the work of the background
// steps and the threads that run them. The live ones are put together at the
// top (app/suite_*); tests plug in their own or none.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zalefi::uzalefi {

class TZalefiManager;

// The work the background threads and the shutdown do, one hook per step.
// An empty hook does nothing.
struct TRefreshSteps {
  using TStep = std::function<void(TZalefiManager&)>;
  // The scheduler's tick, every 20 s: runs a backup when one is due.
  TStep backup_tick;
  // The refresh cycle, in this order: send support tickets not yet sent, cloud
  // sync when it is switched on and configured, the update check. Each step
  // holds a lock only around its own store and field work.
  TStep upload_tickets;
  TStep cloud_sync;
  TStep update_check;
  // At shutdown: launches an update prepared for installation.
  TStep apply_update;
};

struct TSchedulerTiming {
  std::chrono::milliseconds sleep_step{500};
  std::chrono::milliseconds backup_period{20000};
  int refresh_every_backup_ticks = 3;
  std::chrono::milliseconds one_shot_delay{1200};
  // The outbox sender looks for messages due this often, and for reminders due
  // at its start and then this often.
  std::chrono::milliseconds outbox_poll{1000};
  std::chrono::milliseconds reminder_period{15 * 60 * 1000};
};

// The threads behind the manager's background work, as the manager sees them.
class TSuiteBackground {
 public:
  virtual ~TSuiteBackground() = default;
  // Runs the manager's refresh cycle once, after the one-shot delay.
  virtual void StartOneShotRefresh() = 0;
  // Stops every thread and waits for them; a step already running finishes first.
  virtual void StopAndWait() = 0;
};

// What the gate in front of the suite and the laundry routes decided for one
// request.
struct TGateVerdict {
  bool refused = false;
  std::string body;  // JSON text of the refusal
  int status = 200;
};

// Starts the background threads for a manager that is fully built.
using TBackgroundStarter =
    std::function<std::unique_ptr<TSuiteBackground>(TZalefiManager&, const TSchedulerTiming&)>;

}  // namespace zalefi::uzalefi
