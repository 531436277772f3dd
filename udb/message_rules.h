// When the shop's messages are decided: the ready message on a ticket's move
// to Ready (inside that move's transaction), reminders and the storage-fee
// notice for tickets left uncollected (a periodic step), and the settings
// these rules follow, kept in the shop preferences so a rule can read them
// inside any transaction of the store.
//
// Whether a messaging provider is set up lives with the suite, which the
// store cannot see; the suite writes the channels that have one into the
// store (WriteConfiguredChannels) when its integrations are saved and when
// the program starts. Ready messages in the default "auto" mode go out only
// on a channel listed there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "udb/laundry_db.h"

namespace zalefi::udb {

inline constexpr const char* kReadyAuto = "auto";  // on once a provider is set up
inline constexpr const char* kReadyOn = "on";
inline constexpr const char* kReadyOff = "off";

// The reasons a ticket's automatic message could not be queued, kept as the
// last error of a failed entry so that the ticket shows them.
inline constexpr const char* kNoPhoneNumber = "No phone number";
inline constexpr const char* kUndialablePhone = "Not a phone number that can receive messages";

struct TMessageRules {
  std::string ready_mode = kReadyAuto;
  std::string channel = "sms";  // "sms", "whatsapp" or "email"
  bool reminders_enabled = false;
  int reminder_after_days = 3;
  int reminder_every_days = 7;
  int reminder_max = 3;
  std::string reminder_template;  // empty: the default text
  bool storage_enabled = false;
  std::string storage_template;  // empty: the default text
  std::string quiet_start = "20:00";
  std::string quiet_end = "07:30";

  bool operator==(const TMessageRules&) const = default;
};

TMessageRules ReadMessageRules(TLaundryDB& db);
// Checks every value first; false with the reason when one is not usable.
bool WriteMessageRules(TLaundryDB& db, const TMessageRules& rules, std::string& refusal);
// The reason the rules cannot be saved; empty when they can.
std::string MessageRulesProblem(const TMessageRules& rules);

// The channels the suite found a provider set up for ("sms", "whatsapp", "email").
std::vector<std::string> ReadConfiguredChannels(TLaundryDB& db);
void WriteConfiguredChannels(TLaundryDB& db, const std::vector<std::string>& channels);

// Whether ready messages go out with these rules and channels.
bool ReadyMessagesActive(const TMessageRules& rules, const std::vector<std::string>& channels);

// ---- timing (pure) -------------------------------------------------------
// Minutes of the day from "hh:mm"; nothing when the text is not a time.
std::optional<int> MinuteOfDay(const std::string& text);
// Inside quiet hours (start included, end not; an overnight span when start
// is later than end; none when they are equal).
bool IsQuietTime(const TMessageRules& rules, const TLocalDateTime& now);
// Minutes to wait after a failed attempt (1, 5, 15, 60, then a day), or
// nothing when that was the last attempt allowed.
std::optional<int> RetryDelayMinutes(int attempts_made);
TLocalDateTime AddMinutes(const TLocalDateTime& t, int minutes);

// ---- the rules -------------------------------------------------------------
// The ready rule for a stage move already written in the caller's open
// transaction: a move into Ready queues the ticket's ready message once
// (key "<order id>:ready:1").
void QueueMessagesForStageMove(TLaundryDB& db, const TOrderRecord& before,
                               const std::string& new_status);

// Reminders ("<order id>:reminder:<n>") and the storage-fee notice
// ("<order id>:storage:1") now due for tickets still Ready; returns how many
// were queued.
int QueueDueReminders(TLaundryDB& db);

}  // namespace zalefi::udb
