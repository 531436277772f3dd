#include "uzalefi/messaging/outbox_sender.h"

#include <exception>
#include <optional>

#include "udb/laundry_db.h"
#include "udb/message_outbox.h"
#include "udb/message_rules.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/messaging/outbox_delivery.h"

namespace zalefi::uzalefi {
namespace {

// Claims the next message due, under the laundry lock only as long as that takes.
std::optional<udb::TOutboxMessage> ClaimNext(TZalefiManager& manager) {
  std::optional<udb::TOutboxMessage> claimed;
  manager.WithLaundryStore([&](udb::TLaundryDB& store) {
    // A store closed by a restore that failed is left alone; an empty queue,
    // the usual case, is seen from one index entry.
    if (!store.IsOpen() || !udb::HasQueuedMessages(store)) return;
    const udb::TLocalDateTime now = store.Now();
    const bool quiet = udb::IsQuietTime(udb::ReadMessageRules(store), now);
    claimed = udb::ClaimNextDueMessage(store, udb::FormatDateTime(now), !quiet);
  });
  return claimed;
}

void RecordOutcome(TZalefiManager& manager, const udb::TOutboxMessage& message,
                   const TDeliveryOutcome& outcome) {
  manager.WithLaundryStore([&](udb::TLaundryDB& store) {
    const udb::TLocalDateTime now = store.Now();
    if (outcome.sent) {
      udb::RecordMessageSent(store, message.id, outcome.provider, outcome.provider_message_id,
                             udb::FormatDateTime(now));
      return;
    }
    const std::optional<int> wait = udb::RetryDelayMinutes(message.attempts);
    udb::RecordMessageFailure(store, message.id, outcome.provider, outcome.error,
                              wait ? udb::FormatDateTime(udb::AddMinutes(now, *wait)) : "");
  });
}

}  // namespace

void PrepareOutbox(TZalefiManager& manager) {
  manager.WithLaundryStore([](udb::TLaundryDB& store) { udb::RequeueInterruptedMessages(store); });
  NoteConfiguredChannels(manager);
}

int SendDueMessages(TZalefiManager& manager, int limit) {
  int attempted = 0;
  while (attempted < limit) {
    const std::optional<udb::TOutboxMessage> message = ClaimNext(manager);
    if (!message) break;
    ++attempted;
    TDeliveryOutcome outcome;
    try {
      outcome = DeliverOutboxMessage(manager, *message);
    } catch (const std::exception& e) {
      // Recorded like a provider's refusal, so the message is never left in "sending".
      outcome.error = e.what();
    }
    RecordOutcome(manager, *message, outcome);
  }
  return attempted;
}

int QueueDueReminderMessages(TZalefiManager& manager) {
  int queued = 0;
  manager.WithLaundryStore([&](udb::TLaundryDB& store) {
    if (store.IsOpen()) queued = udb::QueueDueReminders(store);
  });
  return queued;
}

}  // namespace zalefi::uzalefi
