/*
 * Turns a provider's saved settings and one outgoing message into an HTTP request for SMS, e-mail
 * or WhatsApp, without sending it. Each of the three public build functions picks a builder by
 * provider id; the builder reads its settings and returns either a filled request or a refusal
 * text for missing ones. An unknown id gives a default result that holds no request. Base
 * addresses come from the host lookup, except for the one WhatsApp service whose full link is
 * saved in the settings. The remaining functions supply the wording for a sent or failed SMS and
 * put the status code into it.
 */
#include "uzalefi/messaging/channel_providers.h"

#include <map>

#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {
namespace {

// Settings that end up in a URL path travel percent-encoded, so a stray "/",
// "?" or "#" in a saved value cannot point the request somewhere else.
std::string PathPart(const std::string& value) { return UrlEncode(value); }

// A refusal is a result without a request, so callers must test the optional before using it; the
// message says what the user has to save first.
TProviderBuild Refuse(const char* message) { return TProviderBuild{std::nullopt, message}; }

TProviderBuild Built(TProviderRequest request) { return TProviderBuild{std::move(request), {}}; }

// The body must arrive already form-encoded, because nothing is escaped here; each builder encodes
// its values one by one and leaves the "&" and "=" between them alone.
TProviderRequest FormPost(std::string url, std::vector<std::string> headers, std::string body) {
  return TProviderRequest{"POST", std::move(url), kFormType, kJsonType, std::move(headers),
                          std::move(body)};
}

// Values go into the JSON unencoded, as serialising does the escaping; running UrlEncode on them
// first would put percent signs into the delivered text.
TProviderRequest JsonPost(std::string url, std::vector<std::string> headers, const TJson& body) {
  return TProviderRequest{"POST", std::move(url), kJsonType, kJsonType, std::move(headers),
                          JsonBody(body)};
}

// Shared by the SMS and WhatsApp builders, which differ only in how they write the two numbers.
std::string TwilioMessagesUrl(const THostLookup& hosts, const std::string& account_sid) {
  return hosts("twilio") + "/2010-04-01/Accounts/" + PathPart(account_sid) + "/Messages.json";
}

// --- SMS --------------------------------------------------------------------

TProviderBuild AfricasTalking(const TJson& config, const TOutgoingMessage& m,
                              const THostLookup& hosts) {
  const std::string username = ProviderConfigText(config, "username");
  const std::string key = ProviderConfigText(config, "apiKey");
  const std::string sender = ProviderConfigText(config, "senderId");
  if (username.empty() || key.empty()) {
    return Refuse("Save your Africa's Talking Username & Secret Key first.");
  }
  // The user name alone selects the test host, in any letter case, so "Sandbox" goes there too.
  const bool sandbox = ToLowerAscii(username) == "sandbox";
  // Encoding matters for the values: in a form body a bare "+" reads as a space, so "+15550100"
  // has to travel as "%2B15550100", and a "&" in the text would start a new field.
  std::string body = "username=" + UrlEncode(username) + "&to=" + UrlEncode(m.recipient) +
                     "&message=" + UrlEncode(m.text);
  // An empty sender is left out altogether rather than sent as an empty field.
  if (!sender.empty()) body += "&from=" + UrlEncode(sender);
  return Built(FormPost(hosts(sandbox ? "africastalkingSandbox" : "africastalking") +
                            "/version1/messaging",
                        {"apiKey: " + key}, std::move(body)));
}

TProviderBuild Twilio(const TJson& config, const TOutgoingMessage& m, const THostLookup& hosts) {
  const std::string sid = ProviderConfigText(config, "accountSid");
  const std::string token = ProviderConfigText(config, "authToken");
  const std::string from = ProviderConfigText(config, "fromNumber");
  if (sid.empty() || token.empty() || from.empty()) {
    return Refuse("Save your Twilio Account ID, Secret Key & From Number first.");
  }
  // The account id serves twice, in the URL path and as the user name of the Basic authorization.
  return Built(FormPost(TwilioMessagesUrl(hosts, sid), {BasicAuthorization(sid, token)},
                        "To=" + UrlEncode(m.recipient) + "&From=" + UrlEncode(from) +
                            "&Body=" + UrlEncode(m.text)));
}

TProviderBuild Vonage(const TJson& config, const TOutgoingMessage& m, const THostLookup& hosts) {
  const std::string key = ProviderConfigText(config, "apiKey");
  const std::string secret = ProviderConfigText(config, "apiSecret");
  std::string sender = ProviderConfigText(config, "senderId");
  // Without a saved sender id the message goes out under the application's name.
  if (sender.empty()) sender = m.app_name;
  if (key.empty() || secret.empty()) return Refuse("Save your Vonage Key & Secret first.");
  TJson body = TJson::object();
  body["api_key"] = key;
  // Key and secret travel inside the JSON body, which is why the header list below is empty.
  body["api_secret"] = secret;
  body["from"] = sender;
  // The number is sent as bare digits, so "+1 555-0100" becomes "15550100".
  body["to"] = DigitsOnly(m.recipient);
  body["text"] = m.text;
  return Built(JsonPost(hosts("vonage") + "/sms/json", {}, body));
}

TProviderBuild ClickSend(const TJson& config, const TOutgoingMessage& m, const THostLookup& hosts) {
  const std::string username = ProviderConfigText(config, "username");
  const std::string key = ProviderConfigText(config, "apiKey");
  if (username.empty() || key.empty()) {
    return Refuse("Save your ClickSend Username & Secret Key first.");
  }
  TJson item = TJson::object();
  item["source"] = "zalefi";
  item["body"] = m.text;
  item["to"] = m.recipient;
  TJson body = TJson::object();
  // The service takes a list of messages, so the single one is wrapped in an array.
  body["messages"] = TJson::array({item});
  return Built(JsonPost(hosts("clicksend") + "/v3/sms/send", {BasicAuthorization(username, key)},
                        body));
}

// --- E-mail -----------------------------------------------------------------

struct TEmailSender {
  // Where the key goes depends on the service: a bearer token for Resend and SendGrid, a header of
  // its own for Brevo and Postmark, the Basic password for Mailgun.
  std::string key;
  std::string from_email;
  std::string from_name;
};

// Collects the settings the e-mail builders have in common; an empty sender name falls back to the
// application's name.
TEmailSender EmailSender(const TJson& config, const TOutgoingMessage& m) {
  TEmailSender sender{ProviderConfigText(config, "apiKey"), ProviderConfigText(config, "fromEmail"),
                      ProviderConfigText(config, "fromName")};
  if (sender.from_name.empty()) sender.from_name = m.app_name;
  return sender;
}

// The inner braces form a name and value pair, which the JSON library reads as an object with one
// member, not as an array of two strings.
TJson Address(const std::string& email) { return TJson{{"email", email}}; }

TProviderBuild Resend(const TEmailSender& s, const TOutgoingMessage& m, const THostLookup& hosts) {
  TJson body = TJson::object();
  // Name and address share one string in the form "Shop <address>"; SendGrid and Brevo take them
  // as separate members instead.
  body["from"] = s.from_name + " <" + s.from_email + ">";
  body["to"] = TJson::array({m.recipient});
  body["subject"] = m.subject;
  body["text"] = m.text;
  return Built(JsonPost(hosts("resend") + "/emails", {BearerAuthorization(s.key)}, body));
}

TProviderBuild SendGrid(const TEmailSender& s, const TOutgoingMessage& m,
                        const THostLookup& hosts) {
  TJson from = Address(s.from_email);
  from["name"] = s.from_name;
  TJson content = TJson::object();
  content["type"] = "text/plain";
  content["value"] = m.text;
  TJson body = TJson::object();
  // Three levels are needed: an array of one object, whose "to" is an array of one address object.
  body["personalizations"] = TJson::array({TJson{{"to", TJson::array({Address(m.recipient)})}}});
  body["from"] = from;
  body["subject"] = m.subject;
  body["content"] = TJson::array({content});
  return Built(JsonPost(hosts("sendgrid") + "/v3/mail/send", {BearerAuthorization(s.key)}, body));
}

TProviderBuild Brevo(const TEmailSender& s, const TOutgoingMessage& m, const THostLookup& hosts) {
  TJson sender = Address(s.from_email);
  sender["name"] = s.from_name;
  TJson body = TJson::object();
  body["sender"] = sender;
  body["to"] = TJson::array({Address(m.recipient)});
  body["subject"] = m.subject;
  body["textContent"] = m.text;
  return Built(JsonPost(hosts("brevo") + "/v3/smtp/email", {"api-key: " + s.key}, body));
}

TProviderBuild Mailgun(const TEmailSender& s, const TJson& config, const TOutgoingMessage& m,
                       const THostLookup& hosts) {
  const std::string domain = ProviderConfigText(config, "domain");
  // The domain is a part of the URL path, so without it there is no address to post to. It is
  // checked here because the shared sender settings do not include it.
  if (domain.empty()) return Refuse("Enter your Mailgun domain.");
  // The Basic user name is the fixed word "api" and the key is the password. The sender is encoded
  // as a whole, since its spaces and angle brackets may not stand bare in a form body.
  return Built(FormPost(hosts("mailgun") + "/v3/" + PathPart(domain) + "/messages",
                        {BasicAuthorization("api", s.key)},
                        "from=" + UrlEncode(s.from_name + " <" + s.from_email + ">") +
                            "&to=" + UrlEncode(m.recipient) + "&subject=" + UrlEncode(m.subject) +
                            "&text=" + UrlEncode(m.text)));
}

TProviderBuild Postmark(const TEmailSender& s, const TOutgoingMessage& m,
                        const THostLookup& hosts) {
  TJson body = TJson::object();
  body["From"] = s.from_email;
  // The recipient is a plain string here, not a list as for Resend, SendGrid and Brevo.
  body["To"] = m.recipient;
  body["Subject"] = m.subject;
  body["TextBody"] = m.text;
  return Built(
      JsonPost(hosts("postmark") + "/email", {"X-Postmark-Server-Token: " + s.key}, body));
}

// --- WhatsApp ---------------------------------------------------------------

TProviderBuild MetaCloud(const TJson& config, const TOutgoingMessage& m,
                         const THostLookup& hosts) {
  const std::string phone_id = ProviderConfigText(config, "phoneNumberId");
  const std::string token = ProviderConfigText(config, "accessToken");
  if (phone_id.empty() || token.empty()) {
    return Refuse("Save your Meta WhatsApp Phone Number ID & Access Key first.");
  }
  // The body names no sender: the phone number id in the URL path decides which number the message
  // comes from.
  TJson body = TJson::object();
  body["messaging_product"] = "whatsapp";
  body["to"] = DigitsOnly(m.recipient);
  body["type"] = "text";
  // The message text sits one level down, as the "body" member of a "text" object that matches the
  // type set above.
  body["text"] = TJson{{"body", m.text}};
  return Built(JsonPost(hosts("metaGraph") + "/v21.0/" + PathPart(phone_id) + "/messages",
                        {BearerAuthorization(token)}, body));
}

TProviderBuild TwilioWhatsApp(const TJson& config, const TOutgoingMessage& m,
                              const THostLookup& hosts) {
  const std::string sid = ProviderConfigText(config, "accountSid");
  const std::string token = ProviderConfigText(config, "authToken");
  const std::string from_number = ProviderConfigText(config, "fromNumber");
  if (sid.empty() || token.empty() || from_number.empty()) {
    return Refuse("Save Twilio WhatsApp credentials first.");
  }
  // A recipient that already has the prefix passes unchanged. Any other is cut to its digits and
  // rebuilt, so "+1 555 0100" becomes "whatsapp:+15550100" whatever its spacing.
  const std::string to = m.recipient.starts_with("whatsapp:")
                             ? m.recipient
                             : "whatsapp:+" + DigitsOnly(m.recipient);
  // The saved number only gains the prefix if it lacks it; its digits and any plus sign stay as
  // saved.
  const std::string from =
      from_number.starts_with("whatsapp:") ? from_number : "whatsapp:" + from_number;
  return Built(FormPost(TwilioMessagesUrl(hosts, sid), {BasicAuthorization(sid, token)},
                        "To=" + UrlEncode(to) + "&From=" + UrlEncode(from) +
                            "&Body=" + UrlEncode(m.text)));
}

// Takes no host lookup, because the saved link is the complete URL. It is used as it stands:
// percent-encoding would break its slashes.
TProviderBuild UltraMsg(const TJson& config, const TOutgoingMessage& m) {
  const std::string link = ProviderConfigText(config, "instanceUrl");
  const std::string token = ProviderConfigText(config, "accessToken");
  if (link.empty() || token.empty()) {
    return Refuse("Save your WhatsApp Service Link & Access Key first.");
  }
  TJson body = TJson::object();
  // The token is sent both in the body and as the bearer header.
  body["token"] = token;
  body["to"] = m.recipient;
  body["body"] = m.text;
  return Built(JsonPost(link, {BearerAuthorization(token)}, body));
}

// The "%d" stays in the failure text as a placeholder for FormatFailure, since the status is not
// known until the request has been made.
TProviderTexts SmsTexts(const std::string& name) {
  return {"SMS sent via " + name + "!",
          "Could not send via " + name + " (code %d). Please check your settings."};
}

}  // namespace

// Ids are compared exactly, letter case included, so "Twilio" matches nothing here.
TProviderBuild BuildSmsRequest(const std::string& provider, const TJson& config,
                               const TOutgoingMessage& message, const THostLookup& hosts) {
  if (provider == "africastalking") return AfricasTalking(config, message, hosts);
  if (provider == "twilio") return Twilio(config, message, hosts);
  if (provider == "vonage") return Vonage(config, message, hosts);
  if (provider == "clicksend") return ClickSend(config, message, hosts);
  return {};
}

TProviderTexts SmsProviderTexts(const std::string& provider) {
  // These keys have to match the ids in BuildSmsRequest: a provider added only there would be sent
  // but get empty texts. The map is built once, on the first call.
  static const std::map<std::string, std::string> kNames = {{"africastalking", "Africa's Talking"},
                                                            {"twilio", "Twilio"},
                                                            {"vonage", "Vonage"},
                                                            {"clicksend", "ClickSend"}};
  const auto it = kNames.find(provider);
  return it == kNames.end() ? TProviderTexts{} : SmsTexts(it->second);
}

TProviderBuild BuildEmailRequest(const std::string& provider, const TJson& config,
                                 const TOutgoingMessage& message, const THostLookup& hosts) {
  // The common settings are read before the id is examined. Mailgun is also given the whole
  // configuration, for its domain.
  const TEmailSender sender = EmailSender(config, message);
  if (provider == "resend") return Resend(sender, message, hosts);
  if (provider == "sendgrid") return SendGrid(sender, message, hosts);
  if (provider == "brevo") return Brevo(sender, message, hosts);
  if (provider == "mailgun") return Mailgun(sender, config, message, hosts);
  if (provider == "postmark") return Postmark(sender, message, hosts);
  return {};
}

TProviderBuild BuildWhatsAppRequest(const std::string& provider, const TJson& config,
                                    const TOutgoingMessage& message, const THostLookup& hosts) {
  if (provider == "meta_cloud") return MetaCloud(config, message, hosts);
  // This id differs from the SMS one, "twilio", so the two Twilio channels are told apart by name
  // as well as by function.
  if (provider == "twilio_wa") return TwilioWhatsApp(config, message, hosts);
  if (provider == "ultramsg") return UltraMsg(config, message);
  return {};
}

std::string FormatFailure(const std::string& failure_format, int status) {
  std::string text = failure_format;
  // A plain text replacement, not printf, so other percent signs do no harm. Only the first "%d"
  // is filled: "(code %d)" with status 401 gives "(code 401)", and a text without it comes back
  // unchanged.
  const auto at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(status));
  return text;
}

}  // namespace zalefi::uzalefi
