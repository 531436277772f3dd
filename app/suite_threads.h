// The suite's two background threads: the one-shot refresh (1.2 s after start
// and on demand) and the backup scheduler (a backup tick every 20 s and the
// refresh cycle every third tick). TSuiteThreads is what the manager holds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "uzalefi/core/suite_hooks.h"

namespace zalefi::uzalefi {
class TZalefiManager;
}

namespace zalefi::app {

using uzalefi::TSchedulerTiming;
using uzalefi::TZalefiManager;

// A stop request that sleeping threads wake up for at once.
class TStopSignal {
 public:
  void Stop();
  bool Stopped() const;
  // Sleeps for the duration or until Stop(); true when stopped.
  bool SleepFor(std::chrono::milliseconds duration);

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
};

// Waits the delay, then runs one refresh cycle; ends by itself. Kept until it
// has finished and joined at the latest when the threads stop.
class TZalefiBgThread {
 public:
  TZalefiBgThread(TZalefiManager& manager, TStopSignal& stop, std::chrono::milliseconds delay);
  ~TZalefiBgThread();  // joins
  TZalefiBgThread(const TZalefiBgThread&) = delete;
  TZalefiBgThread& operator=(const TZalefiBgThread&) = delete;

  bool Finished() const { return finished_.load(); }

 private:
  void Run(TStopSignal& stop, std::chrono::milliseconds delay);

  TZalefiManager& manager_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// Wakes every sleep step until told to stop. Errors of the backup tick or the
// refresh are dropped and the period goes on.
class TZalefiBackupSchedulerThread {
 public:
  TZalefiBackupSchedulerThread(TZalefiManager& manager, TSchedulerTiming timing);
  ~TZalefiBackupSchedulerThread();  // stops and joins
  TZalefiBackupSchedulerThread(const TZalefiBackupSchedulerThread&) = delete;
  TZalefiBackupSchedulerThread& operator=(const TZalefiBackupSchedulerThread&) = delete;

  // Tells the thread to stop and waits until it has ended (at most one sleep
  // step plus a backup tick or refresh already running).
  void StopAndWait();

 private:
  void Run();

  TZalefiManager& manager_;
  TSchedulerTiming timing_;
  TStopSignal stop_;
  std::thread thread_;
};

class TOutboxThread;

// The scheduler and the outbox sender, started at once, and the one-shot
// refreshes asked for.
class TSuiteThreads final : public uzalefi::TSuiteBackground {
 public:
  TSuiteThreads(TZalefiManager& manager, const TSchedulerTiming& timing);
  ~TSuiteThreads() override;

  void StartOneShotRefresh() override;
  void StopAndWait() override;

 private:
  void ReapFinishedRefreshThreads();

  TZalefiManager& manager_;
  TSchedulerTiming timing_;
  TStopSignal stopping_;
  std::mutex refresh_threads_mutex_;
  std::list<std::unique_ptr<TZalefiBgThread>> refresh_threads_;
  std::unique_ptr<TZalefiBackupSchedulerThread> scheduler_;
  std::unique_ptr<TOutboxThread> outbox_;
};

// The manager's background threads (TSuiteOptions::background).
std::unique_ptr<uzalefi::TSuiteBackground> StartSuiteThreads(TZalefiManager& manager,
                                                             const TSchedulerTiming& timing);

}  // namespace zalefi::app
