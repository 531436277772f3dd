#include "app/outbox_thread.h"

#include "uzalefi/messaging/outbox_sender.h"

namespace zalefi::app {
namespace {

// Messages sent in one go before the thread looks at the stop signal again.
constexpr int kMessagesPerRound = 20;

}  // namespace

TOutboxThread::TOutboxThread(TZalefiManager& manager, const TSchedulerTiming& timing)
    : manager_(manager), timing_(timing), thread_([this] { Run(); }) {}

TOutboxThread::~TOutboxThread() { StopAndWait(); }

void TOutboxThread::StopAndWait() {
  stop_.Stop();
  if (thread_.joinable()) thread_.join();
}

void TOutboxThread::Run() {
  try {
    uzalefi::PrepareOutbox(manager_);
  } catch (...) {
    // A store that cannot be read now is tried again at each round.
  }
  auto next_reminders = std::chrono::steady_clock::now();
  while (!stop_.Stopped()) {
    int sent = 0;
    try {
      if (std::chrono::steady_clock::now() >= next_reminders) {
        uzalefi::QueueDueReminderMessages(manager_);
        next_reminders = std::chrono::steady_clock::now() + timing_.reminder_period;
      }
      sent = uzalefi::SendDueMessages(manager_, kMessagesPerRound);
    } catch (...) {
      // Dropped on purpose: a failing round (a store being restored) is
      // followed by the next one; no message is lost, it stays in the table.
    }
    // A full round may have left more due: go on without waiting.
    if (sent < kMessagesPerRound && stop_.SleepFor(timing_.outbox_poll)) break;
  }
}

}  // namespace zalefi::app
