// The outbox sender's background thread: prepares the outbox at its start,
// then sends the messages due every poll and queues reminders every reminder
// period, until the suite's threads stop.
#pragma once

#include <chrono>
#include <thread>

#include "app/suite_threads.h"

namespace zalefi::app {

class TOutboxThread {
 public:
  TOutboxThread(TZalefiManager& manager, const TSchedulerTiming& timing);
  ~TOutboxThread();  // stops and joins
  TOutboxThread(const TOutboxThread&) = delete;
  TOutboxThread& operator=(const TOutboxThread&) = delete;

  // Tells the thread to stop and waits for it; a send in progress finishes first.
  void StopAndWait();

 private:
  void Run();

  TZalefiManager& manager_;
  TSchedulerTiming timing_;
  TStopSignal stop_;
  std::thread thread_;
};

}  // namespace zalefi::app
