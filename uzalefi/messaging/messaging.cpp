/*
 * Takes a request body from a send route to a delivered message and a JSON answer. The two
 * handlers decide whether a send runs directly or through SendOnRecord; SendMessage then picks a
 * channel function, and SendSms picks the modem or MSpace. The channel functions resolve the
 * provider word from body, settings or default, build a request and turn the HTTP outcome into 200
 * or 502, while missing input or settings end in 422 before a request leaves. MSpace has its own
 * path in SendMSpaceSms, reached from both routes, which also writes the SMS log.
 */
#include "uzalefi/messaging/messaging.h"

#include <cstdlib>
#include <mutex>

#include "uzalefi/core/integrations.h"
#include "uzalefi/core/outside_world.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/messaging/channel_providers.h"
#include "uzalefi/messaging/modem.h"
#include "uzalefi/messaging/mspace.h"
#include "uzalefi/messaging/outbox_delivery.h"
#include "uzalefi/messaging/recipients.h"

namespace zalefi::uzalefi {
namespace {

// Trimming makes a value of only spaces empty, so the callers' empty() tests treat it like one
// left out.
std::string Member(const TJson& body, const char* name) { return Trim(BodyText(body, name)); }

// The body's word, else the stored one, else the default; compared in lower case.
std::string ChosenWord(const TJson& body, const char* body_key, const TJson& settings,
                       const char* stored_key, const char* fallback) {
  // A body word of " SendGrid " becomes "sendgrid" and hides the stored word; a blank one lets the
  // stored word through.
  std::string word = ToLowerAscii(Member(body, body_key));
  if (word.empty()) word = ToLowerAscii(Trim(IntegrationText(settings, stored_key)));
  // The fallback is returned as written, so callers must pass it in lower case for their
  // comparisons to match.
  return word.empty() ? fallback : word;
}

// A stored configuration that exists but is not an object cannot be used.
bool ConfigIsObject(const TJson& settings, const char* key) {
  const auto it = settings.find(key);
  // A key that is absent passes: StoredConfig then gives an empty object, and the checks on single
  // settings report what is missing. A stored null or string does not pass.
  return it == settings.end() || it->is_object();
}

TJson StoredConfig(const TJson& settings, const char* key) {
  const auto it = settings.find(key);
  return it != settings.end() && it->is_object() ? *it : TJson::object();
}

// The lookup keeps a reference to the manager, so it must not outlive it; callers here hand it
// straight to a builder.
THostLookup HostsOf(const TZalefiManager& manager) {
  return [&manager](const std::string& key) { return manager.ProviderHost(key); };
}

void AnswerOk(TSuiteAnswer& answer, const std::string& message) {
  AnswerJson(answer, TJson{{"ok", true}, {"message", message}});
}

// The provider's request with the recipient dialled in international form.
// The settings are checked first (a build with the recipient as typed), so a
// missing key is reported before a number the shop must rewrite.
template <typename TBuild>
TProviderBuild BuildDialled(const TBuild& build, TOutgoingMessage message) {
  const TProviderBuild as_typed = build(message);
  // An unknown provider and a missing setting both arrive here without a request; the refusal,
  // empty for the unknown word, goes up unchanged so the caller can choose its text.
  if (!as_typed.request) return as_typed;
  const TDialList dial = ReadDialList(message.recipient);
  if (!dial.refusal.empty()) return TProviderBuild{std::nullopt, dial.refusal};
  // The message was taken by value, so the caller keeps the number as typed. The build runs a
  // second time with the dialled form, which is why a build must have no side effects.
  message.recipient = JoinedNumbers(dial.numbers);
  return build(message);
}

// Sends a built request; 200 with the success text or 502 with the failure.
void SendBuilt(TZalefiManager& manager, const TProviderRequest& request,
               const TProviderTexts& texts, TSuiteAnswer& answer) {
  const THttpReply reply = SendProviderRequest(manager, request);
  if (ProviderAccepted(reply)) {
    AnswerOk(answer, texts.success);
  } else {
    // The provider's reply body is not passed on, just its status: a 401 on an e-mail gives "Could
    // not send email (code 401)".
    AnswerError(answer, 502, FormatFailure(texts.failure_format, reply.status));
  }
}

void SendBySms(TZalefiManager& manager, const TJson& body, const TJson& settings,
               const TOutgoingMessage& message, TSuiteAnswer& answer) {
  const std::string provider = ChosenWord(body, "provider", settings, "smsProvider", "mspace");
  // MSpace comes before the configuration check because its credentials live under their own
  // settings keys; an unusable "smsProviderConfig" does not stop it.
  if (provider == "mspace") {
    SendMSpaceSms(manager, body, settings, message.recipient, message.text, answer);
    return;
  }
  if (!ConfigIsObject(settings, "smsProviderConfig")) {
    AnswerError(answer, 422, "Save your SMS provider credentials first.");
    return;
  }
  const TJson config = StoredConfig(settings, "smsProviderConfig");
  const TProviderBuild built = BuildDialled(
      [&](const TOutgoingMessage& m) { return BuildSmsRequest(provider, config, m, HostsOf(manager)); },
      message);
  if (!built.request) {
    // An empty refusal means the builder did not know the provider word; a filled one already says
    // what to correct.
    AnswerError(answer, 422, built.refusal.empty() ? "Unsupported SMS provider." : built.refusal);
    return;
  }
  SendBuilt(manager, *built.request, SmsProviderTexts(provider), answer);
}

void SendByEmail(TZalefiManager& manager, const TJson& body, const TJson& settings,
                 const TOutgoingMessage& message, TSuiteAnswer& answer) {
  const std::string provider = ChosenWord(body, "provider", settings, "emailProvider", "resend");
  if (!ConfigIsObject(settings, "emailProviderConfig")) {
    AnswerError(answer, 422, "Save your Email provider settings first.");
    return;
  }
  const TJson config = StoredConfig(settings, "emailProviderConfig");
  // These two settings are checked before the provider word, so a shop with neither a key nor a
  // valid provider hears about the key first. The recipient is an address here and skips the
  // dialling step.
  if (ProviderConfigText(config, "apiKey").empty() || ProviderConfigText(config, "fromEmail").empty()) {
    AnswerError(answer, 422, "Save your Email Service Key and From Email first.");
    return;
  }
  const TProviderBuild built = BuildEmailRequest(provider, config, message, HostsOf(manager));
  if (!built.request) {
    AnswerError(answer, 422,
                built.refusal.empty() ? "Choose Resend, SendGrid, Brevo, Mailgun, or Postmark."
                                      : built.refusal);
    return;
  }
  SendBuilt(manager, *built.request,
            {"Email sent cleanly!",
             "Could not send email (code %d). Please check your email settings."},
            answer);
}

void SendByWhatsApp(TZalefiManager& manager, const TJson& body, const TJson& settings,
                    const TOutgoingMessage& message, TSuiteAnswer& answer) {
  const std::string provider = ChosenWord(body, "provider", settings, "waProvider", "direct_wa");
  // This default needs no stored settings and makes no provider call; the "directWa" flag in the
  // answer sets it apart from a message that was really sent.
  if (provider == "direct_wa") {
    TJson reply = TJson::object();
    reply["ok"] = true;
    reply["directWa"] = true;
    reply["message"] = "Opening WhatsApp directly.";
    AnswerJson(answer, reply);
    return;
  }
  if (!ConfigIsObject(settings, "waProviderConfig")) {
    AnswerError(answer, 422, "Save your WhatsApp Business settings first.");
    return;
  }
  const TJson config = StoredConfig(settings, "waProviderConfig");
  // Shared by both paths below. It borrows locals by reference, so it must stay within this call.
  const auto build = [&](const TOutgoingMessage& m) {
    return BuildWhatsAppRequest(provider, config, m, HostsOf(manager));
  };
  // An address that names its channel ("whatsapp:+...") is the shop's own choice.
  const TProviderBuild built = message.recipient.starts_with("whatsapp:")
                                   ? build(message)
                                   : BuildDialled(build, message);
  if (!built.request) {
    AnswerError(answer, 422,
                built.refusal.empty() ? "Unsupported WhatsApp provider." : built.refusal);
    return;
  }
  SendBuilt(manager, *built.request,
            {"WhatsApp message sent!",
             "Could not send WhatsApp message (code %d). Please check your settings."},
            answer);
}

// A body member when it holds text, else the stored value; trimmed.
std::string BodyOrStored(const TJson& body, const char* key, const TJson& settings) {
  // The same key is looked up in body and settings. Case is kept, unlike in ChosenWord, because
  // credentials pass through here.
  const std::string given = Member(body, key);
  return given.empty() ? Trim(IntegrationText(settings, key)) : given;
}

std::string MspaceUrlOverride() {
  const char* value = std::getenv("ZALEFI_MSPACE_URL");
  // Building a std::string from a null pointer is undefined, so an unset variable is turned into
  // an empty override first.
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

void SendMessage(TZalefiManager& manager, const TJson& body, TSuiteAnswer& answer) {
  std::string channel = ToLowerAscii(Member(body, "channel"));
  if (channel.empty()) channel = "sms";
  // The values fill TOutgoingMessage by position. All four members are strings, so reordering the
  // struct would swap them without a compile error.
  TOutgoingMessage message{Member(body, "recipient"), Member(body, "subject"),
                           Member(body, "message"), manager.AppName};
  if (message.subject.empty()) message.subject = manager.AppName + " Notification";
  // Checked ahead of the settings and the channel word: an empty message on an unknown channel is
  // answered as missing input.
  if (message.recipient.empty() || message.text.empty()) {
    AnswerError(answer, 422, "Enter recipient and message first.");
    return;
  }
  const TJson settings = LoadIntegrations(manager);
  if (channel == "sms") {
    SendBySms(manager, body, settings, message, answer);
  } else if (channel == "email") {
    SendByEmail(manager, body, settings, message, answer);
  } else if (channel == "whatsapp") {
    SendByWhatsApp(manager, body, settings, message, answer);
  } else {
    AnswerError(answer, 422, "Unknown messaging channel.");
  }
}

void SendSms(TZalefiManager& manager, const TJson& body, TSuiteAnswer& answer) {
  std::string recipients = Member(body, "recipient");
  // "recipient" wins when both are filled; "recipients" is read just when the first is blank.
  if (recipients.empty()) recipients = Member(body, "recipients");
  const std::string message = Member(body, "message");
  const std::string port = Member(body, "modemPort");
  if (recipients.empty() || message.empty()) {
    AnswerError(answer, 422, "Recipient phone number(s) and SMS message text are required.");
    return;
  }
  TJson settings;
  {
    // The hold ends with this block, before the send: a modem run can sleep for seconds per
    // number, and the stores should not stay held that long.
    const auto hold = manager.HoldStores();
    settings = LoadIntegrations(manager);
  }
  const std::string channel =
      ChosenWord(body, "channel", settings, "defaultSmsChannel", "mspace");
  // Only the exact word "modem" selects the modem; a misspelt channel goes to MSpace.
  if (channel == "modem") {
    SendModemSms(manager, settings, port, recipients, message, answer);
  } else {
    SendMSpaceSms(manager, body, settings, recipients, message, answer);
  }
}

void SendMSpaceSms(TZalefiManager& manager, const TJson& body, const TJson& settings,
                   const std::string& recipients, const std::string& message,
                   TSuiteAnswer& answer) {
  TMspaceAccount account;
  account.api_key = BodyOrStored(body, "mspaceApiKey", settings);
  account.username = BodyOrStored(body, "mspaceUsername", settings);
  account.sender_id = BodyOrStored(body, "mspaceSenderId", settings);
  // BuildMspaceRequest compares the method exactly, so "post_xml" has to become "POST_XML" here or
  // it would be sent as JSON.
  account.method = ToUpperAscii(BodyOrStored(body, "mspaceMethod", settings));
  if (account.method.empty()) account.method = "POST_JSON";
  account.endpoint = EffectiveMspaceEndpoint(settings, MspaceUrlOverride());
  // All three must be present after the fallback to the stored values; the body may supply one and
  // the settings the others.
  if (account.api_key.empty() || account.username.empty() || account.sender_id.empty()) {
    AnswerError(answer, 422, "Enter your MSpace Username, Secret Key, and Sender ID first.");
    return;
  }
  const TDialList dial = ReadDialList(recipients);
  if (!dial.refusal.empty()) {
    AnswerError(answer, 422, dial.refusal);
    return;
  }
  const THttpReply reply = SendProviderRequest(
      manager, BuildMspaceRequest(account, JoinedNumbers(dial.numbers), message));
  const TMspaceOutcome outcome = ReadMspaceReply(reply.arrived, reply.status, reply.body);
  // A failed send is logged too, with the summary ReadMspaceReply chose. The refusals above return
  // earlier and leave no entry.
  AppendSmsLog(manager, kMspaceLogChannel, outcome.log_status, outcome.log_summary,
               outcome.log_count);
  AnswerJson(answer, outcome.answer, outcome.status);
}

void AppendSmsLog(TZalefiManager& manager, const std::string& channel, const std::string& status,
                  const std::string& summary, int recipient_count) {
  // The entry holds a count and a summary instead of the numbers and the text, so the callers must
  // put whatever is worth keeping into the summary.
  TJson entry = TJson::object();
  entry["createdAt"] = manager.NowText();
  entry["channel"] = channel;
  entry["recipients"] = recipient_count;
  entry["status"] = status;
  entry["summary"] = summary;
  manager.PrependCapped(kSmsLogStore, entry, kSmsLogCap);
}

void HandleMessagingSend(TZalefiManager& manager, const TSuiteRequest& request,
                         TSuiteAnswer& answer) {
  const TJson& body = request.body_object;
  // Worked out the same way as in SendMessage, which reads the body again. The two defaults must
  // stay equal, or the record would name another channel than the one used.
  std::string channel = ToLowerAscii(Member(body, "channel"));
  if (channel.empty()) channel = "sms";
  const auto send = [&](TSuiteAnswer& a) { SendMessage(manager, body, a); };
  const bool known = channel == "sms" || channel == "email" || channel == "whatsapp";
  // SendMessage refuses such a channel itself, so calling it directly gives the error without
  // going through SendOnRecord.
  if (!known) {
    send(answer);
    return;
  }
  SendOnRecord(manager, request,
               {channel, Member(body, "recipient"), Member(body, "message"), NamedOrderId(body)},
               send, answer);
}

void HandleSmsSend(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer) {
  const TJson& body = request.body_object;
  const auto send = [&](TSuiteAnswer& a) { SendSms(manager, body, a); };
  // A bulk send names no ticket and keeps its own SMS log; a ticket's message
  // goes on the ticket's record.
  const int order_id = NamedOrderId(body);
  // Zero stands for no ticket, and the send then runs without SendOnRecord.
  if (order_id == 0) {
    send(answer);
    return;
  }
  // Repeats the fallback of SendSms so that the record names the recipients the send will use. The
  // record's channel is "sms" for both modem and MSpace.
  std::string recipient = Member(body, "recipient");
  if (recipient.empty()) recipient = Member(body, "recipients");
  SendOnRecord(manager, request, {"sms", recipient, Member(body, "message"), order_id}, send,
               answer);
}

}  // namespace zalefi::uzalefi
