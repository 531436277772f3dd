#include "uzalefi/core/suite_threads.h"

#include <exception>

#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {

void TStopSignal::Stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

bool TStopSignal::Stopped() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return stopped_;
}

bool TStopSignal::SleepFor(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  return wake_.wait_for(lock, duration, [this] { return stopped_; });
}

TZalefiBgThread::TZalefiBgThread(TZalefiManager& manager, TStopSignal& stop,
                                 std::chrono::milliseconds delay)
    : manager_(manager), thread_([this, &stop, delay] { Run(stop, delay); }) {}

TZalefiBgThread::~TZalefiBgThread() {
  if (thread_.joinable()) thread_.join();
}

void TZalefiBgThread::Run(TStopSignal& stop, std::chrono::milliseconds delay) {
  // A manager that is being destroyed wakes the thread, which then ends
  // without starting a refresh.
  if (!stop.SleepFor(delay)) {
    try {
      manager_.RefreshCycle();
    } catch (...) {
      // A failed refresh is retried by the scheduler's next cycle.
    }
  }
  finished_.store(true);
}

TZalefiBackupSchedulerThread::TZalefiBackupSchedulerThread(TZalefiManager& manager,
                                                           TSchedulerTiming timing)
    : manager_(manager), timing_(timing), thread_([this] { Run(); }) {}

TZalefiBackupSchedulerThread::~TZalefiBackupSchedulerThread() { StopAndWait(); }

void TZalefiBackupSchedulerThread::StopAndWait() {
  stop_.Stop();
  if (thread_.joinable()) thread_.join();
}

void TZalefiBackupSchedulerThread::Run() {
  std::chrono::milliseconds elapsed{0};
  int ticks = 0;
  while (!stop_.SleepFor(timing_.sleep_step)) {
    elapsed += timing_.sleep_step;
    if (elapsed < timing_.backup_period) continue;
    elapsed = std::chrono::milliseconds{0};
    ++ticks;
    try {
      manager_.BackupTick();
      if (ticks >= timing_.refresh_every_backup_ticks) {
        ticks = 0;
        manager_.RefreshCycle();
      }
    } catch (...) {
      // Dropped on purpose: the schedule keeps its period whatever one run does.
    }
  }
}

}  // namespace zalefi::uzalefi
