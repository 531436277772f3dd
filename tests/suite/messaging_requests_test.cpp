// The request each messaging provider receives, built without a network: the
// method, address, headers and body bytes of every provider of the three
// channels, and the refusals for missing settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uzalefi/messaging/channel_providers.h"
#include "uzalefi/messaging/mspace.h"

namespace zalefi::uzalefi {
namespace {

// The host key itself becomes the host name, so an expected address shows which key the builder
// asked for, such as africastalking or africastalkingSandbox.
const THostLookup kHosts = [](const std::string& key) { return "https://" + key; };

// A message with a quote, a backslash, a line break, an ampersand and a
// non-ASCII letter, so escaping and encoding are visible in every body.
const TOutgoingMessage kMessage{"+254 712 345678", "Order \"A-1\" ready",
                                "Hi \"Jo\" & co\\\nready. Caf\xC3\xA9", "Zalefi Wash"};
// kMessage's body percent-encoded: a space becomes %20 and not a plus sign, the line break %0A,
// and the accented letter its two UTF-8 bytes, %C3%A9.
const char* kMessageForm = "Hi%20%22Jo%22%20%26%20co%5C%0Aready.%20Caf%C3%A9";
// The same body as it stands inside a JSON string. The quotes, the backslash and the line break
// are escaped, while the ampersand and the accented letter stay as they are. This file must be
// saved as UTF-8 for the bytes to match.
const char* kMessageJson = R"(Hi \"Jo\" & co\\\nready. Café)";

enum class TChannel { kSms, kEmail, kWhatsApp };

// The name is only used to label a failure. The fields of expected are filled by position: method,
// address, content type, accept, headers, body. The two media types stand side by side and are
// easily swapped.
struct TProviderCase {
  const char* name;
  TChannel channel;
  const char* provider;
  TJson config;
  TProviderRequest expected;
};

// Every case gets the same kMessage and kHosts, so results differ only by channel, provider and
// config. The switch covers each TChannel value, and the return after it serves a value outside
// the enum.
TProviderBuild Build(const TProviderCase& c) {
  switch (c.channel) {
    case TChannel::kSms: return BuildSmsRequest(c.provider, c.config, kMessage, kHosts);
    case TChannel::kEmail: return BuildEmailRequest(c.provider, c.config, kMessage, kHosts);
    case TChannel::kWhatsApp: return BuildWhatsAppRequest(c.provider, c.config, kMessage, kHosts);
  }
  return {};
}

// Joins the parts of an expected body. The encoded message is a variable, so it cannot be joined
// to the literals around it just by writing them side by side.
std::string S(const std::string& a, const std::string& b = "", const std::string& c = "") {
  return a + b + c;
}

// The recipient has spaces on purpose, since providers treat it differently. Vonage and Meta get
// digits only, 254712345678. Twilio's WhatsApp form drops the spaces and adds the whatsapp:
// prefix. The others get the text unchanged, encoded where the body is a form.
const std::vector<TProviderCase>& ProviderCases() {
  const std::string form = "application/x-www-form-urlencoded";
  const std::string json = "application/json";
  // The list is built on the first call and kept, so the returned reference stays valid. Some
  // configs are untidy on purpose: " shop " must go out trimmed, and "SandBox" must choose the
  // sandbox host whatever its capitals, yet be sent as typed. Where a sender name is left out, the
  // message's app name, Zalefi Wash, takes its place. A Basic header is the two credentials joined
  // by a colon, in base64, so AC1 and tok make the Twilio one.
  static const std::vector<TProviderCase> cases = {
      {"africastalking live, sender id", TChannel::kSms, "africastalking",
       TJson{{"username", " shop "}, {"apiKey", "atk"}, {"senderId", "SHOP"}},
       {"POST", "https://africastalking/version1/messaging", form, json, {"apiKey: atk"},
        S("username=shop&to=%2B254%20712%20345678&message=", kMessageForm, "&from=SHOP")}},
      {"africastalking sandbox in capitals, no sender id", TChannel::kSms, "africastalking",
       TJson{{"username", "SandBox"}, {"apiKey", "atk"}},
       {"POST", "https://africastalkingSandbox/version1/messaging", form, json, {"apiKey: atk"},
        S("username=SandBox&to=%2B254%20712%20345678&message=", kMessageForm)}},
      {"twilio", TChannel::kSms, "twilio",
       TJson{{"accountSid", "AC1"}, {"authToken", "tok"}, {"fromNumber", "+15550001"}},
       {"POST", "https://twilio/2010-04-01/Accounts/AC1/Messages.json", form, json,
        {"Authorization: Basic QUMxOnRvaw=="},
        S("To=%2B254%20712%20345678&From=%2B15550001&Body=", kMessageForm)}},
      {"vonage: digits only, sender defaults to the app name", TChannel::kSms, "vonage",
       TJson{{"apiKey", "k"}, {"apiSecret", "s"}},
       {"POST", "https://vonage/sms/json", json, json, {},
        S(R"({"api_key":"k","api_secret":"s","from":"Zalefi Wash","to":"254712345678","text":")",
          kMessageJson, "\"}")}},
      {"clicksend", TChannel::kSms, "clicksend", TJson{{"username", "user"}, {"apiKey", "key"}},
       {"POST", "https://clicksend/v3/sms/send", json, json, {"Authorization: Basic dXNlcjprZXk="},
        S(R"({"messages":[{"source":"zalefi","body":")", kMessageJson,
          R"(","to":"+254 712 345678"}]})")}},
      {"resend", TChannel::kEmail, "resend",
       TJson{{"apiKey", "re_1"}, {"fromEmail", "shop@x.test"}, {"fromName", "Shop"}},
       {"POST", "https://resend/emails", json, json, {"Authorization: Bearer re_1"},
        S(R"({"from":"Shop <shop@x.test>","to":["+254 712 345678"],"subject":"Order \"A-1\" ready","text":")",
          kMessageJson, "\"}")}},
      {"sendgrid, from name defaults to the app name", TChannel::kEmail, "sendgrid",
       TJson{{"apiKey", "SG"}, {"fromEmail", "shop@x.test"}},
       {"POST", "https://sendgrid/v3/mail/send", json, json, {"Authorization: Bearer SG"},
        S(R"({"personalizations":[{"to":[{"email":"+254 712 345678"}]}],"from":{"email":"shop@x.test","name":"Zalefi Wash"},"subject":"Order \"A-1\" ready","content":[{"type":"text/plain","value":")",
          kMessageJson, "\"}]}")}},
      {"brevo", TChannel::kEmail, "brevo",
       TJson{{"apiKey", "xkey"}, {"fromEmail", "shop@x.test"}, {"fromName", "Shop"}},
       {"POST", "https://brevo/v3/smtp/email", json, json, {"api-key: xkey"},
        S(R"({"sender":{"email":"shop@x.test","name":"Shop"},"to":[{"email":"+254 712 345678"}],"subject":"Order \"A-1\" ready","textContent":")",
          kMessageJson, "\"}")}},
      {"mailgun", TChannel::kEmail, "mailgun",
       TJson{{"apiKey", "key-1"}, {"fromEmail", "shop@x.test"}, {"fromName", "Shop"},
             {"domain", "mg.x.test"}},
       {"POST", "https://mailgun/v3/mg.x.test/messages", form, json,
        {"Authorization: Basic YXBpOmtleS0x"},
        S("from=Shop%20%3Cshop%40x.test%3E&to=%2B254%20712%20345678"
          "&subject=Order%20%22A-1%22%20ready&text=",
          kMessageForm)}},
      {"postmark", TChannel::kEmail, "postmark", TJson{{"apiKey", "pm"}, {"fromEmail", "shop@x.test"}},
       {"POST", "https://postmark/email", json, json, {"X-Postmark-Server-Token: pm"},
        S(R"({"From":"shop@x.test","To":"+254 712 345678","Subject":"Order \"A-1\" ready","TextBody":")",
          kMessageJson, "\"}")}},
      {"meta cloud", TChannel::kWhatsApp, "meta_cloud",
       TJson{{"phoneNumberId", "1055"}, {"accessToken", "EAA"}},
       {"POST", "https://metaGraph/v21.0/1055/messages", json, json, {"Authorization: Bearer EAA"},
        S(R"({"messaging_product":"whatsapp","to":"254712345678","type":"text","text":{"body":")",
          kMessageJson, "\"}}")}},
      {"twilio whatsapp", TChannel::kWhatsApp, "twilio_wa",
       TJson{{"accountSid", "AC1"}, {"authToken", "tok"}, {"fromNumber", "+15550001"}},
       {"POST", "https://twilio/2010-04-01/Accounts/AC1/Messages.json", form, json,
        {"Authorization: Basic QUMxOnRvaw=="},
        S("To=whatsapp%3A%2B254712345678&From=whatsapp%3A%2B15550001&Body=", kMessageForm)}},
      {"ultramsg posts to the stored link", TChannel::kWhatsApp, "ultramsg",
       TJson{{"instanceUrl", "https://ultra.test/instance1/messages/chat"}, {"accessToken", "tk"}},
       {"POST", "https://ultra.test/instance1/messages/chat", json, json,
        {"Authorization: Bearer tk"},
        S(R"({"token":"tk","to":"+254 712 345678","body":")", kMessageJson, "\"}")}},
  };
  return cases;
}

TEST(SuiteMessagingRequests, EachProviderGetsItsExactRequest) {
  for (const TProviderCase& c : ProviderCases()) {
    // All cases share the checks below, so the trace is what tells which provider failed.
    SCOPED_TRACE(c.name);
    const TProviderBuild built = Build(c);
    // The lines below dereference the request, so this must stop the test when there is none. It
    // ends the whole loop, not just this case, and prints the refusal as the reason.
    ASSERT_TRUE(built.request.has_value()) << built.refusal;
    EXPECT_EQ(built.request->method, c.expected.method);
    EXPECT_EQ(built.request->url, c.expected.url);
    EXPECT_EQ(built.request->content_type, c.expected.content_type);
    EXPECT_EQ(built.request->accept, c.expected.accept);
    EXPECT_EQ(built.request->headers, c.expected.headers);
    // Bodies are compared as text, not as parsed JSON, so a change in key order or spacing fails
    // here too.
    EXPECT_EQ(built.request->body, c.expected.body);
  }
}

TEST(SuiteMessagingRequests, MissingSettingsAreRefusedWithTheProvidersText) {
  struct TRefusal {
    TChannel channel;
    const char* provider;
    TJson config;
    const char* refusal;
  };
  // A setting counts as missing when it is absent, when it holds only spaces, as Vonage's secret
  // does, or when it is not text, as ClickSend's username 5 is not. Mailgun has its key and from
  // address here, so it is refused for the domain alone, with a text of its own.
  const std::vector<TRefusal> refusals = {
      {TChannel::kSms, "africastalking", TJson{{"username", "shop"}},
       "Save your Africa's Talking Username & Secret Key first."},
      {TChannel::kSms, "twilio", TJson{{"accountSid", "AC1"}, {"authToken", "t"}},
       "Save your Twilio Account ID, Secret Key & From Number first."},
      {TChannel::kSms, "vonage", TJson{{"apiKey", "k"}, {"apiSecret", "  "}},
       "Save your Vonage Key & Secret first."},
      {TChannel::kSms, "clicksend", TJson{{"username", 5}, {"apiKey", "k"}},
       "Save your ClickSend Username & Secret Key first."},
      {TChannel::kEmail, "mailgun", TJson{{"apiKey", "k"}, {"fromEmail", "a@b.test"}},
       "Enter your Mailgun domain."},
      {TChannel::kWhatsApp, "meta_cloud", TJson{{"phoneNumberId", "1"}},
       "Save your Meta WhatsApp Phone Number ID & Access Key first."},
      {TChannel::kWhatsApp, "twilio_wa", TJson::object(), "Save Twilio WhatsApp credentials first."},
      {TChannel::kWhatsApp, "ultramsg", TJson{{"accessToken", "t"}},
       "Save your WhatsApp Service Link & Access Key first."},
  };
  for (const TRefusal& r : refusals) {
    SCOPED_TRACE(r.provider);
    // Build reads only the channel, provider and config, so the name and the expected request can
    // stay empty. The message is complete, which leaves the settings as the sole reason to refuse.
    const TProviderBuild built = Build({"", r.channel, r.provider, r.config, {}});
    EXPECT_FALSE(built.request.has_value());
    EXPECT_EQ(built.refusal, r.refusal);
  }
  // An unknown provider gives neither a request nor a refusal text, which sets it apart from a
  // known one with missing settings.
  const TProviderBuild unknown = BuildSmsRequest("pigeon", TJson::object(), kMessage, kHosts);
  EXPECT_FALSE(unknown.request.has_value());
  EXPECT_EQ(unknown.refusal, "") << "the caller answers an unknown word with its channel's text";
}

TEST(SuiteMessagingRequests, EachSmsProviderNamesItselfInItsOutcome) {
  // The success text is fixed, while the failure text is made from a format that takes the status
  // code.
  const struct {
    const char* provider;
    const char* success;
    const char* failure;
  } texts[] = {
      {"africastalking", "SMS sent via Africa's Talking!",
       "Could not send via Africa's Talking (code 503). Please check your settings."},
      {"twilio", "SMS sent via Twilio!",
       "Could not send via Twilio (code 503). Please check your settings."},
      {"vonage", "SMS sent via Vonage!",
       "Could not send via Vonage (code 503). Please check your settings."},
      {"clicksend", "SMS sent via ClickSend!",
       "Could not send via ClickSend (code 503). Please check your settings."},
  };
  for (const auto& t : texts) {
    const TProviderTexts got = SmsProviderTexts(t.provider);
    EXPECT_EQ(got.success, t.success);
    // The code is put into the provider's format: 503 gives "(code 503)" in each text.
    EXPECT_EQ(FormatFailure(got.failure_format, 503), t.failure);
  }
}

TEST(SuiteMessagingRequests, TwilioWhatsAppKeepsAddressesThatAlreadyNameTheChannel) {
  // The sender already carries the whatsapp: prefix, which must not be added a second time.
  const TJson config{{"accountSid", "AC1"}, {"authToken", "tok"}, {"fromNumber", "whatsapp:+1555"}};
  TOutgoingMessage local = kMessage;
  // The builder drops the space and puts a plus in front, giving +0712345678. It does not turn a
  // local number into one with a country code, so a caller that needs this must do it beforehand.
  local.recipient = "0712 345678";
  EXPECT_TRUE(BuildWhatsAppRequest("twilio_wa", config, local, kHosts)
                  .request->body.starts_with("To=whatsapp%3A%2B0712345678&From=whatsapp%3A%2B1555&"));
  // Here the recipient carries the prefix itself and must come out with it just once.
  local.recipient = "whatsapp:+447700900123";
  EXPECT_TRUE(BuildWhatsAppRequest("twilio_wa", config, local, kHosts)
                  .request->body.starts_with("To=whatsapp%3A%2B447700900123&"));
}

TEST(SuiteMessagingRequests, SettingsInAPathCannotLeaveTheirSegment) {
  // The account ID is placed in the address path, so it is given the characters that would end a
  // segment or start a query or fragment.
  const TJson config{{"accountSid", "../x?y#"}, {"authToken", "t"}, {"fromNumber", "+1"}};
  // The slash, question mark and hash come out as %2F, %3F and %23. The dots stay, but without a
  // real slash after them they are only part of the segment's name.
  EXPECT_EQ(BuildSmsRequest("twilio", config, kMessage, kHosts).request->url,
            "https://twilio/2010-04-01/Accounts/..%2Fx%3Fy%23/Messages.json");
}

TEST(SuiteMspace, EachMethodBuildsItsRequest) {
  // The fields are endpoint, key, username, sender ID and method. Their values hold characters
  // that mean something in an address or in XML, so each method's escaping can be seen.
  TMspaceAccount account{"https://mspace.test/smsapi/v2/sendtext", "k&1", "shop<1>", "SHOP'S",
                         "GET"};
  // With GET everything travels in the path, as name=value segments. The recipient list keeps its
  // plus and comma and has only its space encoded, while the other values are encoded in full.
  const TProviderRequest get = BuildMspaceRequest(account, "+254712345678,0722 000111", "Hi & bye");
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.url,
            "https://mspace.test/smsapi/v2/sendtext/apikey=k%261/username=shop%3C1%3E/"
            "senderId=SHOP%27S/recipient=+254712345678,0722%20000111/message=Hi%20%26%20bye");
  // A GET has no body, so it names no content type. The key is already in the path, so no header
  // carries it.
  EXPECT_EQ(get.content_type, "");
  EXPECT_EQ(get.accept, "application/json");
  EXPECT_TRUE(get.headers.empty());

  // The same account now posts XML to the bare endpoint.
  account.method = "POST_XML";
  const TProviderRequest xml = BuildMspaceRequest(account, "0712345678", "Hi & bye");
  EXPECT_EQ(xml.url, account.endpoint);
  EXPECT_EQ(xml.content_type, "application/xml");
  EXPECT_EQ(xml.accept, "application/xml");
  // The key moves to a header, where it is sent as stored. XML escaping applies only to the body.
  EXPECT_EQ(xml.headers, std::vector<std::string>{"apikey: k&1"});
  EXPECT_EQ(xml.body,
            "<sms><username>shop&lt;1&gt;</username><senderId>SHOP&apos;S</senderId>"
            "<recipient>0712345678</recipient><message>Hi &amp; bye</message></sms>");

  // A method that is not recognised falls back to a JSON post instead of being refused.
  account.method = "SMOKE_SIGNAL";
  const TProviderRequest json = BuildMspaceRequest(account, "0712345678", "Hi \"there\"");
  EXPECT_EQ(json.content_type, "application/json");
  EXPECT_EQ(json.headers, std::vector<std::string>{"apikey: k&1"});
  // JSON needs only the quotes escaped, so the angle brackets and the apostrophe go out unchanged.
  EXPECT_EQ(json.body,
            R"({"username":"shop<1>","senderId":"SHOP'S","recipient":"0712345678","message":"Hi \"there\""})");
}

TEST(SuiteMspace, RepliesAreCountedOrDispatchedOrFailed) {
  // The arguments are whether a reply came, its HTTP status and its body. An entry is confirmed
  // when its status is the number 111, also written as 111.0. The text "111" does not count, so
  // two of the four are confirmed.
  const TMspaceOutcome counted = ReadMspaceReply(
      true, 200, R"({"message":[{"status":111},{"status":111.0},{"status":102},{"status":"111"}]})");
  EXPECT_EQ(counted.status, 200);
  // The provider's reply is repeated inside the answer with its numbers as they were written, so
  // 111.0 stays 111.0. The comparison also fixes the order of the keys.
  EXPECT_EQ(JsonText(counted.answer),
            R"({"ok":true,"channel":"mspace","sentCount":2,"totalCount":4,"mspaceResponse":)"
            R"({"message":[{"status":111},{"status":111.0},{"status":102},{"status":"111"}]},)"
            R"("message":"MSpace Bulk SMS v2 dispatched: 2/4 recipient(s) confirmed (status 111)."})");
  EXPECT_EQ(counted.log_status, "Sent (111)");
  EXPECT_EQ(counted.log_summary, "2/4 message(s) accepted by MSpace v2");
  // The log counts every entry in the reply, not just the confirmed ones.
  EXPECT_EQ(counted.log_count, 4);

  // A report in which nobody is confirmed is not ok, even though the HTTP status is 200.
  const TMspaceOutcome rejected = ReadMspaceReply(true, 200, R"({"message":[{"status":102}]})");
  EXPECT_EQ(rejected.answer["ok"], false);
  EXPECT_EQ(rejected.status, 200) << "MSpace answered; nobody was confirmed";
  EXPECT_EQ(rejected.log_status, "Rejected");

  // The page is 6 + 300 + 7 = 313 bytes long. The answer gives this size in place of the page's
  // text.
  const std::string page = "<html>" + std::string(300, 'x') + "</html>";
  const TMspaceOutcome dispatched = ReadMspaceReply(true, 200, page);
  EXPECT_EQ(JsonText(dispatched.answer),
            R"({"ok":true,"channel":"mspace","message":"Message sent via MSpace.",)"
            R"("raw":"HTTP 200 reply of 313 bytes, not a delivery report"})");
  EXPECT_EQ(dispatched.log_status, "Dispatched");
  EXPECT_EQ(dispatched.log_summary, "MSpace response received");
  // This is valid JSON, but its message is text and not a list of entries, so nothing can be
  // counted and it is treated like the page.
  EXPECT_EQ(ReadMspaceReply(true, 200, R"({"message":"queued"})").log_status, "Dispatched");

  // A refusal by the provider becomes 502 for the caller, and the provider's own 401 is kept in
  // httpStatus and in the log.
  const TMspaceOutcome failed = ReadMspaceReply(true, 401, "denied");
  EXPECT_EQ(failed.status, 502);
  EXPECT_EQ(JsonText(failed.answer),
            R"({"ok":false,"httpStatus":401,"error":"Could not send via MSpace (error 401). Check your Username, Secret Key, and Sender ID."})");
  EXPECT_EQ(failed.log_status, "Failed (HTTP 401)");
  // With no reply at all the status is 0, and that is what the log shows.
  EXPECT_EQ(ReadMspaceReply(false, 0, "").log_status, "Failed (HTTP 0)");
  // Only a 2xx is a send: a redirect that was not followed is a failure too.
  EXPECT_EQ(ReadMspaceReply(true, 302, "<html>moved</html>").status, 502);
}

TEST(SuiteMspace, RawTextIsCutBetweenCharacters) {
  // The accented letter is one character of two bytes, so three characters are four bytes, and a
  // cut at three bytes would split it. The literal is in two pieces because the hex escape would
  // otherwise take in the letters c and d.
  EXPECT_EQ(FirstCharacters("ab\xC3\xA9" "cd", 3), "ab\xC3\xA9");
  // A text shorter than the limit comes back whole.
  EXPECT_EQ(FirstCharacters("abc", 240), "abc");
}

}  // namespace
}  // namespace zalefi::uzalefi
