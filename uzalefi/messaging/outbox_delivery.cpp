/*
 * Works out which provider each message channel goes through, sends messages over it and turns the
 * send route's answer into a sent or failed outcome. Settings are loaded under the stores' lock,
 * which is released before a provider is called. A queued outbox message gets its request body
 * built here, while a cashier's own send is first written to the outbox, then run through the
 * caller's callback, then marked with its outcome. Both paths judge the answer with the same
 * function. The same settings also yield the channel list the laundry store is given after a
 * successful integrations save.
 */
#include "uzalefi/messaging/outbox_delivery.h"

#include <charconv>

#include "phone/phone_number.h"
#include "udb/laundry_db.h"
#include "udb/message_rules.h"
#include "uzalefi/access/staff_gate.h"
#include "uzalefi/core/integrations.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/messaging/messaging.h"
#include "uzalefi/messaging/provider_request.h"

namespace zalefi::uzalefi {
namespace {

constexpr const char* kDirectWhatsApp = "direct_wa";

std::string StoredWord(const TJson& settings, const char* key, const char* fallback) {
  // Stored words are compared trimmed and in lower case, so " Modem " matches "modem"; a blank one
  // counts as the fallback.
  const std::string word = ToLowerAscii(Trim(IntegrationText(settings, key)));
  return word.empty() ? fallback : word;
}

bool HasAnyText(const TJson& config) {
  // One non-blank string is enough. Numbers, flags and nested objects do not count, so
  // {"port":8080,"key":" "} has no text.
  for (const auto& member : config.items()) {
    if (member.value().is_string() && !Trim(member.value().get<std::string>()).empty()) return true;
  }
  return false;
}

bool ModemChosen(const TJson& settings) {
  return StoredWord(settings, "defaultSmsChannel", "mspace") == "modem";
}

bool SmsConfigured(const TJson& settings) {
  // With the modem chosen only its port matters; mspace keys that happen to be filled in do not
  // make SMS configured.
  if (ModemChosen(settings)) return !Trim(IntegrationText(settings, "modemPort")).empty();
  if (StoredWord(settings, "smsProvider", "mspace") == "mspace") {
    return !Trim(IntegrationText(settings, "mspaceApiKey")).empty() &&
           !Trim(IntegrationText(settings, "mspaceUsername")).empty() &&
           !Trim(IntegrationText(settings, "mspaceSenderId")).empty();
  }
  return HasAnyText(IntegrationObject(settings, "smsProviderConfig"));
}

bool WhatsAppConfigured(const TJson& settings) {
  // Both parts are needed: a filled-in provider config does not count while the stored word is
  // still "direct_wa".
  return StoredWord(settings, "waProvider", kDirectWhatsApp) != kDirectWhatsApp &&
         HasAnyText(IntegrationObject(settings, "waProviderConfig"));
}

bool EmailConfigured(const TJson& settings) {
  const TJson config = IntegrationObject(settings, "emailProviderConfig");
  return !ProviderConfigText(config, "apiKey").empty() &&
         !ProviderConfigText(config, "fromEmail").empty();
}

// The provider word a message on this channel goes through (the body's, when
// the cashier chose one, else the stored one).
std::string ProviderFor(const TJson& settings, const std::string& channel,
                        const std::string& chosen = {}) {
  // The request's choice is only lower-cased, so the caller must trim it. It also wins over a
  // chosen modem.
  if (!chosen.empty()) return ToLowerAscii(chosen);
  if (channel == udb::kChannelWhatsApp) return StoredWord(settings, "waProvider", kDirectWhatsApp);
  if (channel == udb::kChannelEmail) return StoredWord(settings, "emailProvider", "resend");
  // Tested before smsProvider: with defaultSmsChannel "modem" and smsProvider "mspace" the word is
  // "modem", which DeliverOutboxMessage relies on to pick SendSms.
  if (ModemChosen(settings)) return "modem";
  return StoredWord(settings, "smsProvider", "mspace");
}

TJson LoadSettingsHeld(TZalefiManager& manager) {
  // The hold ends when this returns, so callers can go on to a provider call or the laundry lock
  // without keeping the stores locked.
  const auto hold = manager.HoldStores();
  return LoadIntegrations(manager);
}

std::string AnswerText(const TJson& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A phone channel's number as the providers dial it; as typed when it cannot
// be made one (the send then refuses it, and the record shows what was typed).
std::string RecordedRecipient(const std::string& channel, const std::string& typed) {
  if (channel == udb::kChannelEmail) return typed;
  const auto number = phone::InternationalNumber(typed);
  return number ? *number : typed;
}

}  // namespace

std::vector<std::string> ConfiguredMessageChannels(const TJson& integrations) {
  std::vector<std::string> channels;
  if (!integrations.is_object()) return channels;
  if (SmsConfigured(integrations)) channels.emplace_back(udb::kChannelSms);
  if (WhatsAppConfigured(integrations)) channels.emplace_back(udb::kChannelWhatsApp);
  if (EmailConfigured(integrations)) channels.emplace_back(udb::kChannelEmail);
  return channels;
}

void NoteConfiguredChannels(TZalefiManager& manager) {
  const std::vector<std::string> channels = ConfiguredMessageChannels(LoadSettingsHeld(manager));
  manager.WithLaundryStore(
      [&](udb::TLaundryDB& store) { udb::WriteConfiguredChannels(store, channels); });
}

void HandleIntegrationsSaveNotingChannels(TZalefiManager& manager, const TSuiteRequest& request,
                                          TSuiteAnswer& answer) {
  HandleIntegrationsSave(manager, request, answer);
  // A refused save leaves the store's channel list as it was.
  if (answer.status == 200) NoteConfiguredChannels(manager);
}

TDeliveryOutcome OutcomeOfAnswer(const TSuiteAnswer& answer, const std::string& provider) {
  TDeliveryOutcome outcome;
  outcome.provider = provider;
  // With exceptions turned off, broken JSON gives a value that is not an object, so such an answer
  // falls through to the failure texts below.
  const TJson body = TJson::parse(answer.body, nullptr, false);
  const bool ok = body.is_object() && body.value("ok", false) == true;
  if (answer.status >= 200 && answer.status <= 299 && ok) {
    // This answer says ok although no message has left yet. For the outbox that is a failure;
    // SendOnRecord turns it back into a success for a cashier's send.
    if (body.value("directWa", false) == true) {
      outcome.error = "WhatsApp is set to open on the counter's device, which cannot send "
                      "by itself. Choose a WhatsApp Business provider.";
      return outcome;
    }
    outcome.sent = true;
    return outcome;
  }
  // The reason is the first one found of "error", "message" and the status. A 200 with "ok":false
  // and an "error" text keeps that text, while a 502 with an empty body becomes "Not sent (HTTP
  // 502).".
  outcome.error = body.is_object() ? AnswerText(body, "error") : std::string();
  if (outcome.error.empty() && body.is_object()) outcome.error = AnswerText(body, "message");
  if (outcome.error.empty()) outcome.error = "Not sent (HTTP " + std::to_string(answer.status) + ").";
  return outcome;
}

TDeliveryOutcome DeliverOutboxMessage(TZalefiManager& manager,
                                      const udb::TOutboxMessage& message) {
  const TJson settings = LoadSettingsHeld(manager);
  const std::string provider = ProviderFor(settings, message.channel);
  // Checked once the provider is known, so the recorded failure still names it, and before any
  // request is made.
  if (message.recipient.empty()) {
    return TDeliveryOutcome{false, provider, "", udb::kNoPhoneNumber};
  }
  TSuiteAnswer answer;
  TJson body = TJson::object();
  body["recipient"] = message.recipient;
  body["message"] = message.text;
  // The modem is reached through SendSms with "modem" as the body's channel; every other pairing
  // keeps the message's own channel and goes through SendMessage.
  if (message.channel == udb::kChannelSms && provider == "modem") {
    body["channel"] = "modem";
    SendSms(manager, body, answer);
  } else {
    body["channel"] = message.channel;
    SendMessage(manager, body, answer);
  }
  return OutcomeOfAnswer(answer, provider);
}

int NamedOrderId(const TJson& body) {
  const auto it = body.find("order_id");
  if (it == body.end()) return 0;
  // Fractions fail this test, even 42.0. Values are range-checked as 64-bit before the cast, so
  // one above INT32_MAX gives 0 and not a wrapped order id.
  if (it->is_number_integer()) {
    const auto value = it->get<std::int64_t>();
    return value > 0 && value <= INT32_MAX ? static_cast<int>(value) : 0;
  }
  if (!it->is_string()) return 0;
  const std::string text = Trim(it->get<std::string>());
  int value = 0;
  // The whole text must be digits: " 42 " gives 42 after the trim, while "42a" stops early, "+42"
  // is not accepted and a number too large for int sets ec, so all three give 0.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

void SendOnRecord(TZalefiManager& manager, const TSuiteRequest& request, const TManualSend& what,
                  const std::function<void(TSuiteAnswer&)>& send, TSuiteAnswer& answer) {
  if (what.recipient.empty() || what.text.empty()) {
    send(answer);
    return;
  }
  const TJson settings = LoadSettingsHeld(manager);
  const std::string provider =
      ProviderFor(settings, what.channel, Trim(BodyText(request.body_object, "provider")));
  // Looked up before the laundry lock, as every laundry route does.
  const std::string staff = SignedInStaffName(manager, request.query, request.body);
  udb::TOutboxMessage message;
  const bool recorded = manager.WithLaundryStore([&](udb::TLaundryDB& store) {
    udb::TOrderRecord order;
    // An order id that is not found does not stop the record; the message is then queued without
    // an order or ticket number.
    if (what.order_id > 0 && store.GetOrderById(what.order_id, order)) {
      message.order_id = order.id;
      message.ticket_no = order.ticket_no;
    }
    message.recipient = RecordedRecipient(what.channel, what.recipient);
    message.channel = what.channel;
    message.provider = provider;
    message.text = what.text;
    message.kind = udb::kMessageManual;
    // Recorded as already being sent, with one attempt used, because the send just below is that
    // attempt.
    message.state = udb::kMessageSending;
    message.attempts = 1;
    message.created_by = staff;
    udb::QueueOutboxMessage(store, message);
  });
  send(answer);
  // The route's answer is already written at this point. An id of 0 means there is no outbox row
  // to mark.
  if (!recorded || message.id == 0) return;
  TDeliveryOutcome outcome = OutcomeOfAnswer(answer, provider);
  // WhatsApp opened on the counter's device: the cashier sends it from there.
  const TJson body = TJson::parse(answer.body, nullptr, false);
  if (body.is_object() && body.value("directWa", false) == true) outcome.sent = true;
  manager.WithLaundryStore([&](udb::TLaundryDB& store) {
    if (outcome.sent) {
      udb::RecordMessageSent(store, message.id, provider, outcome.provider_message_id,
                             udb::FormatDateTime(store.Now()));
    } else {
      // The cashier saw the failure; the log offers to send it again.
      udb::RecordMessageFailure(store, message.id, provider, outcome.error, "");
    }
  });
}

}  // namespace zalefi::uzalefi
