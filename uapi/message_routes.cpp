/*
 * Serves the outbox of customer messages: lists them, retries or cancels one, reads and saves the
 * message rules, and switches automatic messages off or on for a phone number. Both list paths, by
 * ticket or by filter, end in ListAnswer; retry and cancel end in OneMessageAnswer, and both rules
 * routes in SettingsAnswer. A retry, cancel or rules save changes the store first and then reads
 * back from it, so the client sees what was stored.
 */
#include "uapi/message_routes.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "phone/phone_number.h"
#include "udb/message_outbox.h"
#include "udb/message_rules.h"
#include "udb/message_template.h"
#include "udb/vocabulary.h"

namespace zalefi::uapi {
namespace {

constexpr const char* kBadLimit = "The limit must be a whole number from 1 to 200.";
constexpr const char* kBadCursor = "before_id must be the id of a message.";
constexpr const char* kBadState =
    "Choose a message state: queued, sending, sent, failed or cancelled.";
constexpr const char* kBadOrder = "order_id must be the id of a garment ticket.";
constexpr const char* kBadId = "Give the id of a message.";
constexpr const char* kNoPhone = "Give the customer's phone number.";

TJson MessageToJson(const udb::TOutboxMessage& m) {
  TJson j = TJson::object();
  j["id"] = m.id;
  j["order_id"] = m.order_id;
  j["ticket_no"] = m.ticket_no;
  j["recipient"] = m.recipient;
  j["channel"] = m.channel;
  j["provider"] = m.provider;
  j["text"] = m.text;
  j["kind"] = m.kind;
  j["state"] = m.state;
  j["attempts"] = m.attempts;
  j["next_attempt_at"] = m.next_attempt_at;
  j["last_error"] = m.last_error;
  j["provider_message_id"] = m.provider_message_id;
  j["created_at"] = m.created_at;
  j["sent_at"] = m.sent_at;
  j["created_by"] = m.created_by;
  return j;
}

// extra is the base of the document, so ok, messages and failed_count, written after it, win over
// members of the same name. failed_count is counted over the store, not over the list being sent.
THttpResponse ListAnswer(udb::TLaundryDB& store, const std::vector<udb::TOutboxMessage>& list,
                         TJson extra = TJson::object()) {
  TJson j = std::move(extra);
  j["ok"] = true;
  j["messages"] = TJson::array();
  for (const udb::TOutboxMessage& m : list) j["messages"].push_back(MessageToJson(m));
  j["failed_count"] = udb::CountFailedMessages(store);
  return SendJson(200, JsonText(j));
}

// Zero and negatives fail even though they parse, so value may have changed on a false result and
// is usable only on true.
bool PositiveValue(const std::string& text, int& value) {
  return ParseDecimalInt(udb::Trim(text), value) && value > 0;
}

// An exact match: the caller must trim and lower-case first.
bool IsState(const std::string& state) {
  return state == udb::kMessageQueued || state == udb::kMessageSending ||
         state == udb::kMessageSent || state == udb::kMessageFailed ||
         state == udb::kMessageCancelled;
}

THttpResponse TicketMessages(udb::TLaundryDB& store, const std::string& id_text) {
  int id = 0;
  udb::TOrderRecord order;
  if (!PositiveValue(id_text, id) || !store.GetOrderById(id, order)) {
    return SendError(404, kBadOrder);
  }
  TJson extra = TJson::object();
  extra["opted_out"] = udb::IsOptedOut(store, order.customer_phone);
  return ListAnswer(store, udb::ListTicketMessages(store, id), std::move(extra));
}

// The id member as a whole number above 0, written as a number or as text.
std::int64_t MessageIdOf(const TJsonBody& body) {
  const int id = JsonInt(body, "id", 0);
  // Negative ids fold into 0, the one value callers test for as "no id".
  return id > 0 ? id : 0;
}

// Call it only after a retry or cancel has succeeded, which shows that the id exists.
THttpResponse OneMessageAnswer(udb::TLaundryDB& store, std::int64_t id) {
  udb::TOutboxMessage message;
  udb::ReadOutboxMessage(store, id, message);
  TJson j = TJson::object();
  j["ok"] = true;
  j["message"] = MessageToJson(message);
  j["failed_count"] = udb::CountFailedMessages(store);
  return SendJson(200, JsonText(j));
}

TJson RulesToJson(udb::TLaundryDB& store, const udb::TMessageRules& rules) {
  const std::vector<std::string> channels = udb::ReadConfiguredChannels(store);
  const udb::TLaundrySettings settings = store.LoadSettings();
  TJson j = TJson::object();
  j["ready_messages"] = rules.ready_mode;
  j["channel"] = rules.channel;
  j["reminders_enabled"] = rules.reminders_enabled;
  j["reminder_after_days"] = rules.reminder_after_days;
  j["reminder_every_days"] = rules.reminder_every_days;
  j["reminder_max"] = rules.reminder_max;
  j["reminder_template"] = rules.reminder_template;
  j["storage_notice_enabled"] = rules.storage_enabled;
  j["storage_template"] = rules.storage_template;
  j["quiet_start"] = rules.quiet_start;
  j["quiet_end"] = rules.quiet_end;
  // Read-only companions: what the rules' effect depends on.
  j["ready_active"] = udb::ReadyMessagesActive(rules, channels);
  j["configured_channels"] = channels;
  // These two come from the shop's settings, not the message rules, and the save route below does
  // not touch them.
  j["ready_template"] = settings.whatsapp_tpl;
  j["pickup_grace_days"] = settings.pickup_grace_days;
  j["default_templates"] = {{"ready", udb::kDefaultReadyTemplate},
                            {"reminder", udb::kDefaultReminderTemplate},
                            {"storage", udb::kDefaultStorageTemplate}};
  return j;
}

THttpResponse SettingsAnswer(udb::TLaundryDB& store, const char* note = nullptr) {
  TJson j = TJson::object();
  j["ok"] = true;
  j["settings"] = RulesToJson(store, udb::ReadMessageRules(store));
  if (note != nullptr) j["message"] = note;
  return SendJson(200, JsonText(j));
}

// Tells a member left out from one sent empty. Without it the "" fallback in the save route would
// wipe a template the client did not mention.
bool HasMember(const TJsonBody& body, const char* key) { return body.contains(key); }

}  // namespace

THttpResponse MessagesRoute(udb::TLaundryDB& store, const THttpRequest& request) {
  const std::string& query = request.query;
  const std::string order = ReadQueryValue(query, "order_id");
  // With order_id given, state, limit and before_id are ignored. A blank order_id counts as not
  // given.
  if (!udb::Trim(order).empty()) return TicketMessages(store, order);

  udb::TMessageFilter filter;
  filter.state = udb::ToLowerAscii(udb::Trim(ReadQueryValue(query, "state")));
  // "all" and a blank state both become the empty filter, so IsState is asked only about a named
  // state; " Failed " is "failed" by then.
  if (filter.state == "all") filter.state.clear();
  if (!filter.state.empty() && !IsState(filter.state)) return SendError(400, kBadState);
  const std::string limit = ReadQueryValue(query, "limit");
  if (!udb::Trim(limit).empty()) {
    // 0, -5 or text is refused, while a number above the maximum is cut down to it. With no limit
    // given, filter keeps its default.
    if (!PositiveValue(limit, filter.limit)) return SendError(400, kBadLimit);
    filter.limit = std::min(filter.limit, udb::kMessageListMax);
  }
  const std::string before = ReadQueryValue(query, "before_id");
  // Stays 0 when no cursor is given; a client cannot send 0 itself, since PositiveValue refuses
  // it.
  int before_id = 0;
  if (!udb::Trim(before).empty() && !PositiveValue(before, before_id)) {
    return SendError(400, kBadCursor);
  }
  filter.before_id = before_id;
  return ListAnswer(store, udb::ListMessages(store, filter));
}

THttpResponse MessageRetryRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  const std::int64_t id = MessageIdOf(body);
  if (id == 0) return SendError(400, kBadId);
  std::string refusal;
  if (!udb::RetryOutboxMessage(store, id, udb::FormatDateTime(store.Now()), refusal)) {
    // The status hangs on the exact wording of the refusal: rewording it in the outbox would turn
    // this 404 into a 409.
    return SendError(refusal == "Message not found." ? 404 : 409, refusal);
  }
  return OneMessageAnswer(store, id);
}

THttpResponse MessageCancelRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  const std::int64_t id = MessageIdOf(body);
  if (id == 0) return SendError(400, kBadId);
  std::string refusal;
  if (!udb::CancelOutboxMessage(store, id, refusal)) {
    // Same text match as in MessageRetryRoute, so change both together.
    return SendError(refusal == "Message not found." ? 404 : 409, refusal);
  }
  return OneMessageAnswer(store, id);
}

THttpResponse MessageSettingsRoute(udb::TLaundryDB& store, const THttpRequest& /*request*/) {
  return SettingsAnswer(store);
}

THttpResponse MessageSettingsSaveRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  // Members left out keep their values, so a screen may save one group alone.
  udb::TMessageRules rules = udb::ReadMessageRules(store);
  if (HasMember(body, "ready_messages")) {
    rules.ready_mode = udb::ToLowerAscii(udb::Trim(JsonStr(body, "ready_messages", "")));
  }
  if (HasMember(body, "channel")) {
    rules.channel = udb::ToLowerAscii(udb::Trim(JsonStr(body, "channel", "")));
  }
  if (HasMember(body, "reminders_enabled")) {
    rules.reminders_enabled = JsonBool(body, "reminders_enabled", rules.reminders_enabled);
  }
  // Numbers need no HasMember test, as their fallback is the current value: with reminder_max at 3
  // and a body without it, 3 is written back.
  rules.reminder_after_days = JsonInt(body, "reminder_after_days", rules.reminder_after_days);
  rules.reminder_every_days = JsonInt(body, "reminder_every_days", rules.reminder_every_days);
  rules.reminder_max = JsonInt(body, "reminder_max", rules.reminder_max);
  if (HasMember(body, "reminder_template")) {
    rules.reminder_template = udb::CleanNote(JsonStr(body, "reminder_template", ""));
  }
  if (HasMember(body, "storage_notice_enabled")) {
    rules.storage_enabled = JsonBool(body, "storage_notice_enabled", rules.storage_enabled);
  }
  if (HasMember(body, "storage_template")) {
    rules.storage_template = udb::CleanNote(JsonStr(body, "storage_template", ""));
  }
  rules.quiet_start = udb::Trim(JsonStr(body, "quiet_start", rules.quiet_start));
  rules.quiet_end = udb::Trim(JsonStr(body, "quiet_end", rules.quiet_end));
  std::string refusal;
  // Until here the edits are only in the local copy, so a return before this call would store
  // nothing. A refusal becomes a 422 with its reason.
  if (!udb::WriteMessageRules(store, rules, refusal)) return SendError(422, refusal);
  return SettingsAnswer(store, "Message rules saved.");
}

THttpResponse MessageOptOutRoute(udb::TLaundryDB& store, const TJsonBody& body) {
  const std::string phone_text = udb::Trim(JsonStr(body, "phone", ""));
  // Without the member the customer is opted out, so a body holding just the phone stops messages;
  // turning them on again takes an explicit false.
  const bool opted_out = JsonBool(body, "opted_out", true);
  // A false result is answered as a missing phone number.
  if (!udb::SetOptedOut(store, phone_text, opted_out, store.ActingStaff())) {
    return SendError(422, kNoPhone);
  }
  TJson j = TJson::object();
  j["ok"] = true;
  j["phone_key"] = phone::PhoneKey(phone_text);
  j["opted_out"] = opted_out;
  j["message"] = opted_out ? "This customer gets no automatic messages now."
                           : "This customer gets automatic messages again.";
  return SendJson(200, JsonText(j));
}

}  // namespace zalefi::uapi
