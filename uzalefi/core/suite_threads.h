// The suite's two background threads: the one-shot refresh (1.2 s after start
// and on demand) and the backup scheduler (a backup tick every 20 s and the
// refresh cycle every third tick).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zalefi::uzalefi {

class TZalefiManager;

struct TSchedulerTiming {
  std::chrono::milliseconds sleep_step{500};
  std::chrono::milliseconds backup_period{20000};
  int refresh_every_backup_ticks = 3;
  std::chrono::milliseconds one_shot_delay{1200};
};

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

// Waits the delay, then runs one refresh cycle; ends by itself. The manager
// keeps it until it has finished and joins it at the latest when it is destroyed.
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

// Owned by the manager; wakes every sleep step until told to stop. Errors of
// the backup tick or the refresh are dropped and the period goes on.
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

}  // namespace zalefi::uzalefi
