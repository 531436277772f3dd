// Runs tasks one after another, in the order they were pushed, on a thread of
// its own, so that the pushing thread can go on meanwhile. Tasks must not
// throw.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zalefi::uzalefi {

class TInOrderWorker {
 public:
  // At most `most_waiting` tasks wait to run (0: no limit); Push waits for room.
  explicit TInOrderWorker(std::size_t most_waiting = 0) : most_waiting_(most_waiting) {}
  ~TInOrderWorker() { Drain(); }
  TInOrderWorker(const TInOrderWorker&) = delete;
  TInOrderWorker& operator=(const TInOrderWorker&) = delete;

  void Push(std::function<void()> task);
  // Returns once every task pushed has run; the thread ends, and the next
  // Push starts another.
  void Drain();

 private:
  void RunTasks();

  const std::size_t most_waiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool draining_ = false;
  std::thread thread_;
};

}  // namespace zalefi::uzalefi
