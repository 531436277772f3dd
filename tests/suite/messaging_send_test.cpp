// The send routes end to end against a fake provider on the loopback: what
// arrives, how the answer reads, which refusal comes first, and the SMS log.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/provider_fixture.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/messaging/messaging.h"

namespace zalefi::uzalefi {
namespace {

using testing::TFakeReply;
using testing::TRecordedRequest;

// Each test saves settings, chooses the fake provider's answer, posts to a route, and then
// compares the route's answer, the request that arrived and, for MSpace sends, the SMS log.
// Settings and the chosen answer stay in force until they are replaced, so later sends in a test
// build on earlier ones.
class MessagingSend : public testing::TProviderFixture {
 protected:
  // This route chooses by channel and provider. The one below uses MSpace even when another SMS
  // provider is saved, and also takes a list of recipients.
  TSuiteAnswer Send(const TJson& body) { return Post("/api/zalefi/messaging/send", body.dump()); }
  TSuiteAnswer SendSms(const TJson& body) { return Post("/api/zalefi/sms/send", body.dump()); }
  // The store is read again on each call, and the newest entry comes first, so index 0 is the
  // latest send.
  TJson SmsLog() { return TJson::parse(ReadStore("zalefi_sms_log.json")); }

  // The endpoint is saved with a slash at its end, which must be gone when the request is made. No
  // smsProvider is saved, because MSpace is what SMS uses when none is chosen.
  void SaveMspace(const std::string& method) {
    SaveSettings({{"mspaceEndpoint", fake_.Url("/smsapi/v2/sendtext/")},
                  {"mspaceApiKey", "ms-key"},
                  {"mspaceUsername", "shop"},
                  {"mspaceSenderId", "SHOP"},
                  {"mspaceMethod", method}});
  }
};

TEST_F(MessagingSend, TwilioSmsArrivesAsBuiltAndStatusDecidesTheAnswer) {
  SaveSettings({{"smsProvider", "twilio"},
                {"smsProviderConfig",
                 {{"accountSid", "AC1"}, {"authToken", "tok"}, {"fromNumber", "+15550001"}}}});
  AnswerAlways(201, R"({"sid":"SM1"})");
  // No channel is given, so this goes as SMS. The spaces around both values are trimmed before the
  // request is built, as the body below shows.
  TSuiteAnswer answer = Send({{"recipient", " +254712345678 "}, {"message", " Ready! "}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"ok":true,"message":"SMS sent via Twilio!"})");
  const TRecordedRequest request = LastReceived();
  EXPECT_EQ(request.method, "POST");
  // The fixture sends each provider's host to the fake server under a path that starts with the
  // host's key, here /twilio.
  EXPECT_EQ(request.target, "/twilio/2010-04-01/Accounts/AC1/Messages.json");
  EXPECT_EQ(request.Header("Authorization"), "Basic QUMxOnRvaw==");
  EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.Header("Accept"), "application/json");
  EXPECT_EQ(request.body, "To=%2B254712345678&From=%2B15550001&Body=Ready%21");

  AnswerAlways(401, R"({"message":"bad token"})");
  // The channel is matched whatever its capitals.
  answer = Send({{"channel", "SMS"}, {"recipient", "0712345678"}, {"message", "Hi"}});
  // The provider's 401 is answered as 502, since the caller's own request was in order. The code
  // appears in the text, but the provider's "bad token" is not passed on.
  EXPECT_EQ(answer.status, 502);
  EXPECT_EQ(answer.body,
            R"({"ok":false,"error":"Could not send via Twilio (code 401). Please check your settings."})");
}

TEST_F(MessagingSend, EmailAndWhatsAppGoThroughTheirProviders) {
  // Both channels are saved together, and each send must pick only its own provider and settings.
  SaveSettings({{"emailProvider", "postmark"},
                {"emailProviderConfig", {{"apiKey", "pm-1"}, {"fromEmail", "shop@x.test"}}},
                {"waProvider", "meta_cloud"},
                {"waProviderConfig", {{"phoneNumberId", "1055"}, {"accessToken", "EAA"}}}});
  AnswerAlways(200, "{}");
  TSuiteAnswer answer =
      Send({{"channel", "Email"}, {"recipient", "jo@x.test"}, {"message", "Your order is ready"}});
  EXPECT_EQ(answer.body, R"({"ok":true,"message":"Email sent cleanly!"})");
  TRecordedRequest request = LastReceived();
  EXPECT_EQ(request.target, "/postmark/email");
  EXPECT_EQ(request.Header("X-Postmark-Server-Token"), "pm-1");
  // The request gave no subject, so one is made from the app name.
  EXPECT_EQ(request.body,
            R"({"From":"shop@x.test","To":"jo@x.test","Subject":"Zalefi Wash Notification","TextBody":"Your order is ready"})");

  answer = Send({{"channel", "whatsapp"}, {"recipient", "+254 712 345678"}, {"message", "Ready"}});
  EXPECT_EQ(answer.body, R"({"ok":true,"message":"WhatsApp message sent!"})");
  request = LastReceived();
  // The sender's phone number ID from the settings becomes part of the path.
  EXPECT_EQ(request.target, "/metaGraph/v21.0/1055/messages");
  EXPECT_EQ(request.Header("Authorization"), "Bearer EAA");

  AnswerAlways(500, "down");
  answer = Send({{"channel", "whatsapp"}, {"recipient", "0712345678"}, {"message", "Ready"}});
  EXPECT_EQ(answer.status, 502);
  // Unlike the SMS texts, the WhatsApp and email failures name the channel and not the provider.
  EXPECT_EQ(answer.body,
            R"({"ok":false,"error":"Could not send WhatsApp message (code 500). Please check your settings."})");
  answer = Send({{"channel", "email"}, {"recipient", "jo@x.test"}, {"message", "Hi"}});
  EXPECT_EQ(answer.body,
            R"({"ok":false,"error":"Could not send email (code 500). Please check your email settings."})");
}

TEST_F(MessagingSend, RefusalsComeInTheirOrderBeforeAnythingIsSent) {
  struct TCase {
    TJson body;
    const char* error;
  };
  // Each case has more than one thing wrong or is stopped at a later check than the one before. A
  // missing message is reported before the unknown channel, and a message that is a number counts
  // as missing. Missing settings are reported before the recipient "1" is judged as a phone
  // number.
  const TCase cases[] = {
      {{{"channel", "fax"}, {"recipient", "1"}}, "Enter recipient and message first."},
      {{{"channel", "fax"}, {"recipient", "1"}, {"message", 5}}, "Enter recipient and message first."},
      {{{"channel", "fax"}, {"recipient", "1"}, {"message", "m"}}, "Unknown messaging channel."},
      {{{"recipient", "1"}, {"message", "m"}},
       "Enter your MSpace Username, Secret Key, and Sender ID first."},
      {{{"provider", "Pigeon"}, {"recipient", "1"}, {"message", "m"}}, "Unsupported SMS provider."},
      {{{"provider", "vonage"}, {"recipient", "1"}, {"message", "m"}},
       "Save your Vonage Key & Secret first."},
      {{{"channel", "email"}, {"provider", "carrier-pigeon"}, {"recipient", "a@b.test"}, {"message", "m"}},
       "Save your Email Service Key and From Email first."},
      {{{"channel", "whatsapp"}, {"provider", "ultramsg"}, {"recipient", "1"}, {"message", "m"}},
       "Save your WhatsApp Service Link & Access Key first."},
      {{{"channel", "whatsapp"}, {"provider", "signal"}, {"recipient", "1"}, {"message", "m"}},
       "Unsupported WhatsApp provider."},
  };
  for (const TCase& c : cases) {
    const TSuiteAnswer answer = Send(c.body);
    // All of these are 422, which tells them apart from the 502 of a provider that failed.
    EXPECT_EQ(answer.status, 422) << c.body;
    EXPECT_EQ(TJson::parse(answer.body)["error"], c.error) << c.body;
  }
  // For email the missing settings come before the unknown provider, so the list of choices can
  // only be reached once a key and a from address are saved.
  SaveSettings({{"emailProviderConfig", {{"apiKey", "k"}, {"fromEmail", "a@b.test"}}}});
  EXPECT_EQ(TJson::parse(Send({{"channel", "email"},
                                {"provider", "carrier-pigeon"},
                                {"recipient", "a@b.test"},
                                {"message", "m"}})
                             .body)["error"],
            "Choose Resend, SendGrid, Brevo, Mailgun, or Postmark.");
  // This covers every refusal above, including the one made with settings saved.
  EXPECT_TRUE(Received().empty());

  // With no WhatsApp provider chosen, the answer succeeds without a send and sets directWa, so the
  // caller has to open WhatsApp itself.
  const TSuiteAnswer direct = Send({{"channel", "whatsapp"}, {"recipient", "1"}, {"message", "m"}});
  EXPECT_EQ(direct.body, R"({"ok":true,"directWa":true,"message":"Opening WhatsApp directly."})");
}

TEST_F(MessagingSend, UnreachableProviderReportsCodeZero) {
  // The saved link is used as it stands, so this send does not go to the fake server. The test
  // needs port 9 on this machine to have no listener.
  SaveSettings({{"waProvider", "ultramsg"},
                {"waProviderConfig",
                 {{"instanceUrl", "http://127.0.0.1:9/instance/messages/chat"}, {"accessToken", "t"}}}});
  const TSuiteAnswer answer =
      Send({{"channel", "whatsapp"}, {"recipient", "0712345678"}, {"message", "m"}});
  EXPECT_EQ(answer.status, 502);
  // No HTTP status came back, so the code in the text is 0, while the route still answers 502.
  EXPECT_EQ(answer.body,
            R"({"ok":false,"error":"Could not send WhatsApp message (code 0). Please check your settings."})");
}

TEST_F(MessagingSend, MspaceCountsStatus111AndLogsTheSend) {
  // The method is saved in small letters and must still be recognised.
  SaveMspace("post_json");
  // Three entries match the three recipients below. Two have status 111, which gives the 2 of 3 in
  // the answer and in the log.
  AnswerAlways(200, R"({"message":[{"status":111},{"status":111},{"status":102}]})");
  const TSuiteAnswer answer =
      SendSms({{"recipients", "0712345678,0722000111,0733000222"}, {"message", "Sale today"}});
  EXPECT_EQ(answer.status, 200);
  const TJson reply = TJson::parse(answer.body);
  EXPECT_EQ(reply["ok"], true);
  // The send is ok as soon as one recipient is confirmed, so a caller has to compare the two
  // counts to notice the one that was not.
  EXPECT_EQ(reply["sentCount"], 2);
  EXPECT_EQ(reply["totalCount"], 3);
  const TRecordedRequest request = LastReceived();
  EXPECT_EQ(request.target, "/smsapi/v2/sendtext");
  EXPECT_EQ(request.Header("apikey"), "ms-key");
  // Each number in the list is converted by itself and the list is joined again with commas.
  EXPECT_EQ(request.body,
            R"({"username":"shop","senderId":"SHOP","recipient":"+254712345678,+254722000111,+254733000222","message":"Sale today"})");
  const TJson log = SmsLog();
  // The checks below index the first entry, so the test must stop here if the log is empty.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["channel"], "MSpace Bulk SMS v2");
  EXPECT_EQ(log[0]["recipients"], 3);
  EXPECT_EQ(log[0]["status"], "Sent (111)");
  EXPECT_EQ(log[0]["summary"], "2/3 message(s) accepted by MSpace v2");
  // The names are gathered in the order they are stored, so this fixes the order of an entry's
  // fields as well as which ones there are.
  std::vector<std::string> keys;
  for (const auto& item : log[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"createdAt", "channel", "recipients", "status", "summary"}));
}

TEST_F(MessagingSend, MspaceHtmlAnswerIsLoggedDispatchedAndGetUsesThePath) {
  SaveMspace("get");
  AnswerAlways(200, "<html>queued</html>");
  const TSuiteAnswer answer = Post("/api/zalefi/messaging/send",
                                   TJson{{"recipient", "0712345678"}, {"message", "Hi there"}}.dump());
  // The page has 6 + 6 + 7 = 19 bytes. An answer that is not a report still counts as sent, but
  // without sentCount or totalCount.
  EXPECT_EQ(answer.body,
            R"({"ok":true,"channel":"mspace","message":"Message sent via MSpace.",)"
            R"("raw":"HTTP 200 reply of 19 bytes, not a delivery report"})");
  EXPECT_EQ(LastReceived().method, "GET");
  // The number is already in international form here, and its plus stays unencoded in the path.
  EXPECT_EQ(LastReceived().target,
            "/smsapi/v2/sendtext/apikey=ms-key/username=shop/senderId=SHOP/recipient=+254712345678/"
            "message=Hi%20there");
  EXPECT_EQ(SmsLog()[0]["status"], "Dispatched");

  // The request's credentials win over the stored ones for this one send.
  SendSms({{"recipient", "0712345678"}, {"message", "Hi"}, {"mspaceApiKey", "other"}});
  // Only the key was given in the request, so the endpoint and the method still come from the
  // saved settings.
  EXPECT_TRUE(LastReceived().target.starts_with("/smsapi/v2/sendtext/apikey=other/"));

  AnswerAlways(403, "forbidden");
  const TSuiteAnswer failed = SendSms({{"recipient", "0712345678"}, {"message", "Hi"}});
  EXPECT_EQ(failed.status, 502);
  // The failed send is at index 0 because it is the latest. With the two earlier sends it makes
  // three entries, so failures are logged like successes.
  EXPECT_EQ(SmsLog()[0]["status"], "Failed (HTTP 403)");
  EXPECT_EQ(SmsLog().size(), 3u);
}

TEST_F(MessagingSend, NumbersGoOutInInternationalFormAndAnUndialableOneSendsNothing) {
  SaveMspace("post_json");
  // This adds to the settings saved just above and does not replace them: the SendSms further down
  // still needs the MSpace account.
  SaveSettings({{"smsProvider", "africastalking"},
                {"smsProviderConfig", {{"username", "shop"}, {"apiKey", "at-1"}}},
                {"waProvider", "meta_cloud"},
                {"waProviderConfig", {{"phoneNumberId", "1055"}, {"accessToken", "EAA"}}}});
  // One answer serves all three providers. For MSpace, "{}" holds no list of entries, so it is
  // taken as dispatched and not as rejected.
  AnswerAlways(201, "{}");
  EXPECT_EQ(Send({{"recipient", "0712 555 010"}, {"message", "Hi"}}).status, 200);
  // The leading 0 gives way to the country code: 0712 555 010 becomes +254712555010.
  EXPECT_TRUE(LastReceived().body.starts_with("username=shop&to=%2B254712555010&")) << LastReceived().body;
  EXPECT_EQ(Send({{"channel", "whatsapp"}, {"recipient", "722 999 888"}, {"message", "Hi"}}).status, 200);
  // A number of nine digits without the 0 gets the country code too, and Meta receives it without
  // the plus.
  EXPECT_NE(LastReceived().body.find(R"("to":"254722999888")"), std::string::npos) << LastReceived().body;
  // The list ends with a comma, and the empty piece after it is dropped and not refused.
  EXPECT_EQ(SendSms({{"recipients", "0712 555 010, 722 999 888,"}, {"message", "Sale"}}).status, 200);
  EXPECT_NE(LastReceived().body.find(R"("recipient":"+254712555010,+254722999888")"), std::string::npos)
      << LastReceived().body;
  // This count and the log are the baseline that the refused sends below must leave unchanged.
  ASSERT_EQ(Received().size(), 3u);
  const TJson log_before = SmsLog();

  // The bulk flag chooses the route, and named is the part of the input that the error must quote.
  const struct {
    TJson body;
    bool bulk;
    const char* named;
  } refused[] = {
      {{{"recipient", "0712 55"}, {"message", "Hi"}}, false, "0712 55"},
      {{{"channel", "whatsapp"}, {"recipient", "12345"}, {"message", "Hi"}}, false, "12345"},
      {{{"recipients", "0712555010, call me"}, {"message", "Sale"}}, true, "call me"},
  };
  // In the bulk case the first number is good and only "call me" is not. The whole list is
  // refused, and the error quotes that one piece as it was typed.
  for (const auto& c : refused) {
    const TSuiteAnswer answer = c.bulk ? SendSms(c.body) : Send(c.body);
    EXPECT_EQ(answer.status, 422) << c.body;
    EXPECT_EQ(TJson::parse(answer.body)["error"],
              "\"" + std::string(c.named) +
                  "\" is not a phone number that can receive messages. Write it as 0712 345 678, "
                  "or with its country code as +254 712 345 678. Nothing was sent.")
        << c.body;
  }
  EXPECT_EQ(Received().size(), 3u) << "nothing reached a provider";
  // A refused send leaves no entry in the log, unlike one that a provider turned down.
  EXPECT_EQ(SmsLog(), log_before);
}

TEST_F(MessagingSend, SmsRouteRefusesEmptyInputAndTheLogKeepsTheNewest50) {
  // A recipient of spaces alone counts as empty, and this check comes before the one for missing
  // MSpace settings.
  EXPECT_EQ(SendSms({{"recipient", " "}, {"message", "Hi"}}).body,
            R"({"ok":false,"error":"Recipient phone number(s) and SMS message text are required."})");
  // The entries are written straight to the log without any send. Of the 53, the three oldest are
  // dropped, which leaves 53 at the front and 4 at the back.
  for (int i = 1; i <= 53; ++i) AppendSmsLog(manager(), "test", "Sent", std::to_string(i), 1);
  const TJson log = SmsLog();
  ASSERT_EQ(log.size(), 50u);
  EXPECT_EQ(log.front()["summary"], "53");
  EXPECT_EQ(log.back()["summary"], "4");
}

}  // namespace
}  // namespace zalefi::uzalefi
