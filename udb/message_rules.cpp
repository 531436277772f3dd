/*
 * Decides which automatic messages about tickets enter the outbox, and stores the settings that
 * decide it. The settings are text rows in shop_preferences: a read loads them into one map, turns
 * that into rules and gives the defaults when the result fails validation. A stage move and the
 * periodic reminder step each fill a template and pass it to one shared queueing helper, with a
 * key built from the order id that marks the message as already made. The stage move writes inside
 * its caller's transaction, while saving rules and queueing reminders open their own. The timing
 * functions only compute from their arguments.
 */
#include "udb/message_rules.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "phone/phone_number.h"
#include "udb/message_outbox.h"
#include "udb/message_template.h"
#include "udb/order_corrections.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

// ReadPreferences spells out the end of its range as "messages/", so a change of prefix must
// change that bound too.
constexpr const char* kPrefix = "messages.";
// A reminder or notice more than a year out is not a shop's intent.
constexpr int kLongestDays = 366;
constexpr int kMostReminders = 20;
constexpr std::size_t kLongestTemplate = 1000;

using TPreferenceMap = std::map<std::string, std::string>;

// Fetches the names by range: '/' is the character right after '.', so names from "messages." up
// to but not including "messages/" are those that start with the prefix. The map keys keep the
// prefix, and TextOr adds it again on lookup.
TPreferenceMap ReadPreferences(TLaundryDB& db) {
  TPreferenceMap values;
  // The cast yields text even for a value stored as a number, so the parsers below handle one form
  // only.
  for (auto rs = db.Query(
           "SELECT name, CAST(value AS TEXT) AS value FROM shop_preferences "
           "WHERE name >= :from AND name < :to;",
           {{"from", std::string(kPrefix)}, {"to", std::string("messages/")}});
       !rs->Eof(); rs->Next()) {
    values[rs->Text("name")] = rs->Text("value");
  }
  return values;
}

void WritePreference(TLaundryDB& db, const std::string& name, const std::string& value) {
  db.ExecWrite(
      "INSERT INTO shop_preferences (name, value) VALUES (:name, :value) "
      "ON CONFLICT (name) DO UPDATE SET value = excluded.value;",
      {{"name", kPrefix + name}, {"value", value}});
}

// The fallback stands in for a missing row only. A stored empty text comes back empty, which is
// how an emptied template stays empty.
std::string TextOr(const TPreferenceMap& values, const std::string& name,
                   const std::string& fallback) {
  const auto it = values.find(kPrefix + name);
  return it == values.end() ? fallback : it->second;
}

// The whole text must be a number that fits an int: "7" gives 7, while "7 days", " 7" and an
// overlong number give the fallback. A missing row reads as empty text, which from_chars rejects,
// so it ends in the fallback as well.
int NumberOr(const TPreferenceMap& values, const std::string& name, int fallback) {
  const std::string text = TextOr(values, name, "");
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// Accepts just the two forms WriteMessageRules stores; "true" or "yes" would give the fallback.
bool FlagOr(const TPreferenceMap& values, const std::string& name, bool fallback) {
  const std::string text = TextOr(values, name, "");
  if (text == "1") return true;
  if (text == "0") return false;
  return fallback;
}

// Splits at commas and drops blank words, so "sms, ,email" gives "sms" and "email". Empty text
// gives no words.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without a further comma, find returns npos; the min turns that into the text's end, so the
    // last word is still taken and start then passes the size and ends the loop. Adding 1 to npos
    // itself would wrap to 0 and start over.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string word = Trim(text.substr(start, comma - start));
    if (!word.empty()) words.push_back(word);
    start = comma + 1;
  }
  return words;
}

bool IsChannel(const std::string& word) {
  return word == kChannelSms || word == kChannelWhatsApp || word == kChannelEmail;
}

// Where an automatic message to this ticket goes: its channel and recipient,
// or the reason it cannot go.
struct TAddress {
  std::string channel;
  std::string recipient;
  std::string problem;
};

// The channel is set even when a problem is returned, so a failed entry still names the one it
// would have used. A phone of blanks only counts as missing, not as undialable.
TAddress AddressOf(const TMessageRules& rules, const TOrderRecord& order) {
  // The store knows no customer's e-mail address: an e-mail shop still reaches
  // its customers by SMS.
  TAddress address{rules.channel == kChannelWhatsApp ? kChannelWhatsApp : kChannelSms, "", ""};
  const std::string typed = Trim(order.customer_phone);
  if (typed.empty()) {
    address.problem = kNoPhoneNumber;
    return address;
  }
  const auto number = phone::InternationalNumber(typed);
  if (!number) {
    address.problem = kUndialablePhone;
    return address;
  }
  address.recipient = *number;
  return address;
}

// Queues one automatic message about the ticket, or a failed entry saying why
// it cannot go (when `note_problem`). Customers who opted out get nothing.
bool QueueAutomatic(TLaundryDB& db, const TMessageRules& rules, const TOrderRecord& order,
                    const std::string& kind, const std::string& key, const std::string& text,
                    bool note_problem) {
  // Asked before the address is worked out, so a customer who opted out does not get a failed
  // entry either.
  if (IsOptedOut(db, order.customer_phone)) return false;
  const TAddress address = AddressOf(rules, order);
  // Nothing is stored under the key here, so a later reminder run finds it free and can queue the
  // message once the phone number has been corrected.
  if (!address.problem.empty() && !note_problem) return false;
  TOutboxMessage message;
  message.order_id = order.id;
  message.ticket_no = order.ticket_no;
  message.recipient = address.recipient;
  message.channel = address.channel;
  message.text = text;
  message.kind = kind;
  message.idempotency_key = key;
  if (!address.problem.empty()) {
    message.state = kMessageFailed;
    message.last_error = address.problem;
  }
  return QueueOutboxMessage(db, message);
}

// Looks at the key alone, not at the entry's state: a failed or already sent message takes the key
// just as a waiting one does.
bool KeyTaken(TLaundryDB& db, const std::string& key) {
  return !db.Query("SELECT 1 AS x FROM message_outbox WHERE idempotency_key = :key;",
                   {{"key", key}})
              ->Eof();
}

// Tickets in Ready with the time they last reached it: the latest stage
// change into Ready, else their last update.
constexpr const char* kReadyTickets =
    "SELECT o.*, COALESCE((SELECT MAX(s.changed_at) FROM order_stage_changes s "
    "WHERE s.order_id = o.id AND s.to_status = 'Ready'), o.updated_at) AS ready_since "
    "FROM orders o WHERE o.status = 'Ready' AND ";

// There are two levels of fallback. A reminder_max of "abc" does not parse and gives only that
// rule its default; "50" parses but breaks the limit of 20, so the check at the end gives up all
// the stored rules.
TMessageRules RulesFrom(const TPreferenceMap& values) {
  TMessageRules rules;
  const TMessageRules defaults;
  rules.ready_mode = TextOr(values, "ready_mode", defaults.ready_mode);
  rules.channel = TextOr(values, "channel", defaults.channel);
  rules.reminders_enabled = FlagOr(values, "reminders_enabled", defaults.reminders_enabled);
  rules.reminder_after_days = NumberOr(values, "reminder_after_days", defaults.reminder_after_days);
  rules.reminder_every_days = NumberOr(values, "reminder_every_days", defaults.reminder_every_days);
  rules.reminder_max = NumberOr(values, "reminder_max", defaults.reminder_max);
  rules.reminder_template = TextOr(values, "reminder_template", defaults.reminder_template);
  rules.storage_enabled = FlagOr(values, "storage_enabled", defaults.storage_enabled);
  rules.storage_template = TextOr(values, "storage_template", defaults.storage_template);
  rules.quiet_start = TextOr(values, "quiet_start", defaults.quiet_start);
  rules.quiet_end = TextOr(values, "quiet_end", defaults.quiet_end);
  // Values stored by hand or by an older version that the rules cannot use
  // fall back to the defaults as a whole rather than half apply.
  return MessageRulesProblem(rules).empty() ? rules : defaults;
}

}  // namespace

TMessageRules ReadMessageRules(TLaundryDB& db) { return RulesFrom(ReadPreferences(db)); }

// Returns the text for the first rule broken, in the order tested. Both saving and loading go
// through here, so a tighter limit does more than refuse new input: stored rules that exceed it
// are read back as the defaults.
std::string MessageRulesProblem(const TMessageRules& r) {
  if (r.ready_mode != kReadyAuto && r.ready_mode != kReadyOn && r.ready_mode != kReadyOff) {
    return "Ready messages must be auto, on or off.";
  }
  if (!IsChannel(r.channel)) return "Choose SMS, WhatsApp or e-mail for the messages.";
  if (r.reminder_after_days < 1 || r.reminder_after_days > kLongestDays ||
      r.reminder_every_days < 1 || r.reminder_every_days > kLongestDays) {
    return "Reminder days must be whole numbers from 1 to 366.";
  }
  if (r.reminder_max < 1 || r.reminder_max > kMostReminders) {
    return "The number of reminders must be from 1 to 20.";
  }
  if (r.reminder_template.size() > kLongestTemplate || r.storage_template.size() > kLongestTemplate) {
    return "A message template may hold at most 1000 characters.";
  }
  if (!MinuteOfDay(r.quiet_start) || !MinuteOfDay(r.quiet_end)) {
    return "Quiet hours must be times written as hh:mm.";
  }
  return {};
}

// The rules are checked before the transaction opens, so a refusal writes nothing. The rows are
// committed together, which keeps a reader from seeing half of a change. On success refusal is
// left empty.
bool WriteMessageRules(TLaundryDB& db, const TMessageRules& rules, std::string& refusal) {
  refusal = MessageRulesProblem(rules);
  if (!refusal.empty()) return false;
  TWriteTransaction transaction(db);
  WritePreference(db, "ready_mode", rules.ready_mode);
  WritePreference(db, "channel", rules.channel);
  WritePreference(db, "reminders_enabled", rules.reminders_enabled ? "1" : "0");
  WritePreference(db, "reminder_after_days", std::to_string(rules.reminder_after_days));
  WritePreference(db, "reminder_every_days", std::to_string(rules.reminder_every_days));
  WritePreference(db, "reminder_max", std::to_string(rules.reminder_max));
  WritePreference(db, "reminder_template", rules.reminder_template);
  WritePreference(db, "storage_enabled", rules.storage_enabled ? "1" : "0");
  WritePreference(db, "storage_template", rules.storage_template);
  WritePreference(db, "quiet_start", rules.quiet_start);
  WritePreference(db, "quiet_end", rules.quiet_end);
  transaction.Commit();
  return true;
}

std::vector<std::string> ReadConfiguredChannels(TLaundryDB& db) {
  return SplitWords(TextOr(ReadPreferences(db), "configured_channels", ""));
}

// Stores the names as one comma-separated text, the form SplitWords reads back. Names IsChannel
// does not know are dropped; order and duplicates stay as given.
void WriteConfiguredChannels(TLaundryDB& db, const std::vector<std::string>& channels) {
  std::string joined;
  for (const std::string& channel : channels) {
    if (!IsChannel(channel)) continue;
    if (!joined.empty()) joined += ',';
    joined += channel;
  }
  // An unchanged list costs no write. A missing row reads as empty, so an empty list on a new
  // store adds no row.
  if (TextOr(ReadPreferences(db), "configured_channels", "") == joined) return;
  WritePreference(db, "configured_channels", joined);
}

// "on" ignores the channel list, while "auto" needs the channel really used to be in it: with the
// e-mail channel and only "email" listed, the answer is no, because the message would go by SMS.
// The channel choice here must match AddressOf, or auto mode would check one channel and queue on
// another.
bool ReadyMessagesActive(const TMessageRules& rules, const std::vector<std::string>& channels) {
  if (rules.ready_mode == kReadyOn) return true;
  if (rules.ready_mode != kReadyAuto) return false;
  // An e-mail shop's ready messages go by SMS (see AddressOf).
  const std::string used = rules.channel == kChannelWhatsApp ? kChannelWhatsApp : kChannelSms;
  return std::find(channels.begin(), channels.end(), used) != channels.end();
}

// Takes exactly five characters: "07:30" gives 450, while "7:30" fails on its length and "24:00"
// on its hour.
std::optional<int> MinuteOfDay(const std::string& text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  if (!digit(0) || !digit(1) || !digit(3) || !digit(4)) return std::nullopt;
  const int hour = (text[0] - '0') * 10 + (text[1] - '0');
  const int minute = (text[3] - '0') * 10 + (text[4] - '0');
  if (hour > 23 || minute > 59) return std::nullopt;
  return hour * 60 + minute;
}

// With the default hours, 20:00 is minute 1200 and 07:30 is minute 450. 23:00 (1380) is quiet
// because it is past the start, 06:00 (360) because it is before the end, and 07:30 itself is not.
// If either time cannot be read there are no quiet hours.
bool IsQuietTime(const TMessageRules& rules, const TLocalDateTime& now) {
  const auto start = MinuteOfDay(rules.quiet_start);
  const auto end = MinuteOfDay(rules.quiet_end);
  if (!start || !end || *start == *end) return false;
  const int minute = now.hour * 60 + now.minute;
  if (*start < *end) return minute >= *start && minute < *end;
  // An overnight span covers two pieces of the day, so one condition is enough here, where a span
  // within one day needs both.
  return minute >= *start || minute < *end;
}

// Takes the attempts already made, counted from 1: the first failure gives 1 minute, the fourth
// 60, later ones a day. The limit is tested first, so it also cuts the table short if
// kMaxSendAttempts is small.
std::optional<int> RetryDelayMinutes(int attempts_made) {
  constexpr int kFirstDelays[] = {1, 5, 15, 60};
  constexpr int kDay = 24 * 60;
  if (attempts_made < 1 || attempts_made >= kMaxSendAttempts) return std::nullopt;
  if (attempts_made <= 4) return kFirstDelays[attempts_made - 1];
  return kDay;
}

// Carries whole days over to the date: 23:50 plus 20 minutes is 1450, one day and 10 minutes, so
// 00:10 the next day.
TLocalDateTime AddMinutes(const TLocalDateTime& t, int minutes) {
  const int total = t.hour * 60 + t.minute + minutes;
  const int day_minutes = 24 * 60;
  int days = total / day_minutes;
  int rest = total % day_minutes;
  // Division truncates towards zero, so a negative total leaves a negative rest. 00:10 minus 20
  // minutes is -10: the rest becomes 1430 and the day goes back by one, giving 23:50.
  if (rest < 0) {
    rest += day_minutes;
    --days;
  }
  TLocalDateTime out = AddDays(t, days);
  out.hour = rest / 60;
  out.minute = rest % 60;
  return out;
}

void QueueMessagesForStageMove(TLaundryDB& db, const TOrderRecord& before,
                               const std::string& new_status) {
  if (new_status != "Ready" || before.status == "Ready") return;
  // One read of the preferences for the rules and the channels: this runs in
  // every stage move's transaction.
  const TPreferenceMap values = ReadPreferences(db);
  const TMessageRules rules = RulesFrom(values);
  if (!ReadyMessagesActive(rules, SplitWords(TextOr(values, "configured_channels", "")))) return;
  TOrderRecord order;
  // Read again because `before` holds the ticket as it was ahead of the move, and the message
  // should show what is stored now.
  if (!db.GetOrderById(before.id, order)) return;
  const TLaundrySettings settings = db.LoadSettings();
  const std::string text = FillMessageTemplate(settings.whatsapp_tpl, kDefaultReadyTemplate,
                                               TemplateValuesOf(order, settings));
  // The key's number is fixed, so a ticket that leaves Ready and comes back meets the same key.
  // Problems are noted here, unlike for reminders, so a missing phone number shows up as a failed
  // entry.
  QueueAutomatic(db, rules, order, kMessageReady, std::to_string(order.id) + ":ready:1", text,
                 true);
}

// Works in two passes: the due tickets are first collected from the query, then their messages are
// queued in one transaction, so the outbox is not written while the result set is still being
// walked.
int QueueDueReminders(TLaundryDB& db) {
  const TMessageRules rules = ReadMessageRules(db);
  if (!rules.reminders_enabled && !rules.storage_enabled) return 0;
  const TLaundrySettings settings = db.LoadSettings();
  const TLocalDateTime now = db.Now();
  // At least one day, so that a grace period of 0 does not send the storage notice on the very day
  // the ticket became ready.
  const int grace = std::max(settings.pickup_grace_days, 1);

  struct TDue {
    TOrderRecord order;
    int days = 0;
  };
  std::vector<TDue> due;
  // kReadyTickets ends in AND, so a condition has to follow it; this one leaves out voided
  // tickets.
  for (auto rs = db.Query(std::string(kReadyTickets) + NotVoidedCondition("o.id") + ";");
       !rs->Eof(); rs->Next()) {
    TLocalDateTime since;
    if (!ParseDateTime(rs->Text("ready_since"), since)) continue;
    const int days = static_cast<int>(DaysBetween(now, since));
    const bool reminder_due = rules.reminders_enabled && days >= rules.reminder_after_days;
    const bool notice_due = rules.storage_enabled && days >= grace;
    // A ticket is kept if either message is due, which is why the second pass tests each condition
    // again.
    if (reminder_due || notice_due) due.push_back({TLaundryDB::ReadOrderRow(*rs), days});
  }

  int queued = 0;
  TWriteTransaction transaction(db);
  for (const TDue& d : due) {
    if (rules.reminders_enabled && d.days >= rules.reminder_after_days) {
      // Only the latest reminder due: one missed while the program was off is
      // not sent late as well.
      const int n = std::min(rules.reminder_max,
                             1 + (d.days - rules.reminder_after_days) / rules.reminder_every_days);
      // With the default rules (after 3 days, every 7, at most 3), days 3 to 9 give n = 1, days 10
      // to 16 give 2, and from day 17 on it stays 3. Once that last key is taken, the ticket gets
      // no more reminders.
      const std::string key = std::to_string(d.order.id) + ":reminder:" + std::to_string(n);
      if (!KeyTaken(db, key)) {
        const std::string text = FillMessageTemplate(rules.reminder_template,
                                                     kDefaultReminderTemplate,
                                                     TemplateValuesOf(d.order, settings, d.days));
        queued += QueueAutomatic(db, rules, d.order, kMessageReminder, key, text, false) ? 1 : 0;
      }
    }
    // Independent of the reminder above: one run may queue both for a ticket. The fixed key limits
    // the notice to one per ticket.
    if (rules.storage_enabled && d.days >= grace) {
      const std::string key = std::to_string(d.order.id) + ":storage:1";
      if (!KeyTaken(db, key)) {
        const std::string text = FillMessageTemplate(rules.storage_template,
                                                     kDefaultStorageTemplate,
                                                     TemplateValuesOf(d.order, settings, d.days));
        queued += QueueAutomatic(db, rules, d.order, kMessageStorage, key, text, false) ? 1 : 0;
      }
    }
  }
  transaction.Commit();
  return queued;
}

}  // namespace zalefi::udb
