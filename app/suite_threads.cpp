/*
 * Runs the manager's refresh and backup work on threads that can be stopped while they wait.
 * TSuiteThreads starts the scheduler and the outbox when built and adds a short-lived thread for
 * each refresh asked for. Stopping signals those one-shot threads first, then joins the scheduler
 * and the outbox, and last empties the refresh list.
 */
#include "app/suite_threads.h"

#include <exception>

#include "app/outbox_thread.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::app {

void TStopSignal::Stop() {
  {
    // Set under the mutex, so a sleeper cannot miss the notification between testing the flag and
    // starting to wait.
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

// The thread starts inside the initializer list, which is why thread_ is declared last: Run may
// use the other members at once.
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
    // Counts sleep steps only, so time spent in a tick or refresh comes on top of the period.
    elapsed += timing_.sleep_step;
    if (elapsed < timing_.backup_period) continue;
    elapsed = std::chrono::milliseconds{0};
    ++ticks;
    try {
      manager_.BackupTick();
      // With a setting of 3, the third tick refreshes and counts anew. If BackupTick throws on
      // that tick, the count stays 3 and the next tick, 4, still passes the test.
      if (ticks >= timing_.refresh_every_backup_ticks) {
        ticks = 0;
        manager_.RefreshCycle();
      }
    } catch (...) {
      // Dropped on purpose: the schedule keeps its period whatever one run does.
    }
  }
}

TSuiteThreads::TSuiteThreads(TZalefiManager& manager, const TSchedulerTiming& timing)
    : manager_(manager),
      timing_(timing),
      scheduler_(std::make_unique<TZalefiBackupSchedulerThread>(manager, timing)),
      outbox_(std::make_unique<TOutboxThread>(manager, timing)) {}

TSuiteThreads::~TSuiteThreads() { StopAndWait(); }

void TSuiteThreads::StartOneShotRefresh() {
  std::lock_guard<std::mutex> guard(refresh_threads_mutex_);
  // Tested under the list's mutex: either the new thread is in the list before StopAndWait clears
  // it, or the stop is seen here.
  if (stopping_.Stopped()) return;
  ReapFinishedRefreshThreads();
  refresh_threads_.push_back(
      std::make_unique<TZalefiBgThread>(manager_, stopping_, timing_.one_shot_delay));
}

void TSuiteThreads::ReapFinishedRefreshThreads() {
  refresh_threads_.remove_if(
      [](const std::unique_ptr<TZalefiBgThread>& thread) { return thread->Finished(); });
}

void TSuiteThreads::StopAndWait() {
  stopping_.Stop();
  if (scheduler_) {
    scheduler_->StopAndWait();
    scheduler_.reset();
  }
  if (outbox_) {
    outbox_->StopAndWait();
    outbox_.reset();
  }
  std::lock_guard<std::mutex> guard(refresh_threads_mutex_);
  refresh_threads_.clear();  // joins; a refresh in progress finishes first
}

std::unique_ptr<uzalefi::TSuiteBackground> StartSuiteThreads(TZalefiManager& manager,
                                                             const TSchedulerTiming& timing) {
  return std::make_unique<TSuiteThreads>(manager, timing);
}

}  // namespace zalefi::app
