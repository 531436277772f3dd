// The outbox: every message the shop sends a customer, from the moment it is
// decided (a stage move, a reminder, the cashier's button) until the provider
// took it or it gave up, in one table of the laundry store. A message decided
// by a stage move is written in that move's transaction, so neither is ever
// stored without the other; the sender works through the table afterwards.
//
// The idempotency key (ticket + kind + sequence) is unique: queuing a message
// whose key is already taken does nothing, which is how a ticket that reaches
// Ready twice is told once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "udb/laundry_db.h"

namespace zalefi::udb {

// States of a message.
inline constexpr const char* kMessageQueued = "queued";
inline constexpr const char* kMessageSending = "sending";
inline constexpr const char* kMessageSent = "sent";
inline constexpr const char* kMessageFailed = "failed";
inline constexpr const char* kMessageCancelled = "cancelled";

// Kinds of a message; all but manual are automatic (they wait out quiet hours
// and are not sent to customers who opted out).
inline constexpr const char* kMessageReady = "ready";
inline constexpr const char* kMessageReminder = "reminder";
inline constexpr const char* kMessageStorage = "storage";
inline constexpr const char* kMessageManual = "manual";

// Channels.
inline constexpr const char* kChannelSms = "sms";
inline constexpr const char* kChannelWhatsApp = "whatsapp";
inline constexpr const char* kChannelEmail = "email";

// The sender gives a message up after this many attempts.
inline constexpr int kMaxSendAttempts = 8;

// Listing limits of the log.
inline constexpr int kMessageListDefault = 50;
inline constexpr int kMessageListMax = 200;

struct TOutboxMessage {
  std::int64_t id = 0;
  int order_id = 0;  // 0 when the message names no ticket
  std::string ticket_no;
  std::string recipient;  // E.164 phone number or e-mail address
  std::string channel;
  std::string provider;  // the provider word it went (or last tried to go) through
  std::string text;
  std::string kind;
  std::string state;
  int attempts = 0;
  std::string next_attempt_at;  // local "yyyy-mm-dd hh:nn:ss"
  std::string last_error;
  std::string provider_message_id;
  std::string created_at;
  std::string sent_at;
  std::string created_by;
  std::string idempotency_key;
};

// Creates the outbox and opt-out tables and their indexes; runs at every start.
void EnsureMessageOutbox(TLaundryDB& db);

// Adds the message unless its idempotency key is taken (then nothing changes
// and false is returned). An empty key gets a fresh one of its own (manual
// messages). id, attempts and times other than the ones given are filled in;
// next_attempt_at defaults to created_at. The new row's id goes into `id`.
bool QueueOutboxMessage(TLaundryDB& db, TOutboxMessage& message);

bool ReadOutboxMessage(TLaundryDB& db, std::int64_t id, TOutboxMessage& message);

// The messages of one ticket, newest first.
std::vector<TOutboxMessage> ListTicketMessages(TLaundryDB& db, int order_id);

struct TMessageFilter {
  std::string state;  // empty: every state
  int limit = kMessageListDefault;
  std::int64_t before_id = 0;  // 0: from the newest
};
// Newest first, at most filter.limit (capped at kMessageListMax).
std::vector<TOutboxMessage> ListMessages(TLaundryDB& db, const TMessageFilter& filter);

std::int64_t CountFailedMessages(TLaundryDB& db);
// Whether any message waits in the queue, due or not.
bool HasQueuedMessages(TLaundryDB& db);

// Takes the oldest message due at `now` for sending: state "sending", one
// more attempt, in one transaction. With automatic_allowed false (quiet
// hours) only manual messages are taken.
std::optional<TOutboxMessage> ClaimNextDueMessage(TLaundryDB& db, const std::string& now,
                                                  bool automatic_allowed);

// The outcome of one attempt, recorded on a message in state "sending".
void RecordMessageSent(TLaundryDB& db, std::int64_t id, const std::string& provider,
                       const std::string& provider_message_id, const std::string& sent_at);
// Back to "queued" for next_attempt_at, or "failed" when next_attempt_at is
// empty (no attempt left, or an error that a retry cannot mend).
void RecordMessageFailure(TLaundryDB& db, std::int64_t id, const std::string& provider,
                          const std::string& error, const std::string& next_attempt_at);

// Messages left in "sending" by a program that stopped midway go back to the
// queue (the one in flight may then go twice). Returns how many.
int RequeueInterruptedMessages(TLaundryDB& db);

// The cashier's retry: a failed or cancelled message is queued for now, with
// its attempts counted afresh. A message without a recipient takes the
// ticket's current number when it has a valid one. False with the reason in
// `refusal` otherwise.
bool RetryOutboxMessage(TLaundryDB& db, std::int64_t id, const std::string& now,
                        std::string& refusal);
// The cashier's cancel: only a queued or failed message.
bool CancelOutboxMessage(TLaundryDB& db, std::int64_t id, std::string& refusal);

// ---- opt-outs --------------------------------------------------------------
// Keyed by the phone key (phone/phone_number.h), so every way of writing a
// number meets one entry.
bool IsOptedOut(TLaundryDB& db, const std::string& phone);
// False when the text holds no phone number.
bool SetOptedOut(TLaundryDB& db, const std::string& phone, bool opted_out,
                 const std::string& by);
// The phone keys of every opted-out customer.
std::vector<std::string> OptedOutKeys(TLaundryDB& db);

}  // namespace zalefi::udb
