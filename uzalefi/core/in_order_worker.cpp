/*
 * One mutex and one condition variable serve both directions: Push waits for room and RunTasks
 * waits for work, so each change wakes all waiters and they check their own condition again.
 */
#include "uzalefi/core/in_order_worker.h"

#include <utility>

namespace zalefi::uzalefi {

void TInOrderWorker::Push(std::function<void()> task) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return most_waiting_ == 0 || tasks_.size() < most_waiting_; });
  if (!thread_.joinable()) thread_ = std::thread([this] { RunTasks(); });
  tasks_.push_back(std::move(task));
  changed_.notify_all();
}

void TInOrderWorker::Drain() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    draining_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  draining_ = false;
}

void TInOrderWorker::RunTasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return draining_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // draining, and every task has run
      task = std::move(tasks_.front());
      tasks_.pop_front();
      changed_.notify_all();
    }
    // Runs outside the lock, so a slow task does not block Push; already popped, it no longer
    // counts toward the limit.
    task();
  }
}

}  // namespace zalefi::uzalefi
