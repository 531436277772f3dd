// The outbox's one sender: takes the oldest message due, sends it through the
// shop's provider with no lock held, and records the outcome; a failure is
// tried again after 1, 5, 15 and 60 minutes, then daily, until the attempts
// run out and the message stays failed with the last error kept. Automatic
// messages wait out the quiet hours; manual ones go at once. Every time comes
// from the laundry store's clock, so tests move time by setting that clock.
//
// The functions here are single steps; the program's background thread
// (app/outbox_thread.h) calls them, and tests call them directly.
#pragma once

namespace zalefi::uzalefi {

class TZalefiManager;

// At start: messages a stopped program left in "sending" go back to the queue
// (at most that one may then reach its customer twice), and the store learns
// which channels have a provider.
void PrepareOutbox(TZalefiManager& manager);

// Sends the messages due now, oldest first, at most `limit`; returns how many
// were attempted.
int SendDueMessages(TZalefiManager& manager, int limit);

// Queues the reminders and storage notices now due; returns how many.
int QueueDueReminderMessages(TZalefiManager& manager);

}  // namespace zalefi::uzalefi
