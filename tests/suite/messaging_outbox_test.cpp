// The outbox's sender against a fake provider on the loopback: retries with
// their backoff, giving up, quiet hours, the start after a stop midway, and
// the cashier's own sends put on record. Time is the store's clock, moved by
// hand; each step is run directly, with no background thread.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "tests/support/provider_fixture.h"
#include "udb/laundry_db.h"
#include "udb/message_outbox.h"
#include "udb/message_rules.h"
#include "uzalefi/core/integrations.h"
#include "uzalefi/messaging/outbox_delivery.h"
#include "uzalefi/messaging/outbox_sender.h"

namespace zalefi::uzalefi {
namespace {

using testing::TFakeReply;
using testing::TRecordedRequest;

// Each test here follows one path: save provider settings, let ReadyTicket put a message in the
// outbox, set now_ with At, call SendDueMessages, then read the result back with Only. The store,
// the manager and the fake provider are shared by those steps, so what a step returns depends on
// the settings, time and answers set before it.
class OutboxSender : public testing::TProviderFixture {
 protected:
  // The clock lambda reads now_ at every call, so changing now_ takes effect at once. Members are
  // initialised in the order of their declaration, so now_ has to stay above store_ or the store
  // could ask for the time before it is set.
  OutboxSender()
      : store_(std::make_unique<udb::TLaundryDB>(tmp_.file("laundry.sqlite3"),
                                                 [this] { return now_; })) {
    TSuiteOptions options = app::LiveSuiteOptions();
    options.background = nullptr;  // every step is run by the test
    // Work runs with store_mutex_ held, one piece at a time. The mutex is not recursive, so work
    // must not call laundry_store again from inside itself.
    options.laundry_store = [this](const std::function<void(udb::TLaundryDB&)>& work) {
      std::lock_guard<std::mutex> hold(store_mutex_);
      work(*store_);
    };
    StartManager(std::move(options));
  }
  // The manager holds a callback into store_ and store_mutex_. Members of this class are destroyed
  // before those of its base, so the manager is dropped here first, while both still exist.
  ~OutboxSender() override { manager_.reset(); }

  void SaveTwilio() {
    SaveSettings({{"smsProvider", "twilio"},
                  {"smsProviderConfig",
                   {{"accountSid", "AC1"}, {"authToken", "tok"}, {"fromNumber", "+15550001"}}}});
  }

  // Only the day, hour and minute vary: At(14, 10, 1) makes the clock read 2026-03-14 10:01:00.
  void At(int day, int hour, int minute) { now_ = udb::TLocalDateTime{2026, 3, day, hour, minute, 0}; }

  // A ticket moved to Ready now; its id.
  int ReadyTicket(const std::string& phone = "0712345678") {
    udb::TOrderIntake in;
    in.customer_name = "Amina";
    in.customer_phone = phone;
    in.service_name = "Wash";
    in.qty = 1;
    in.unit_price = 500;
    udb::TOrderRecord order;
    std::string message;
    // These are EXPECT and not ASSERT because ASSERT can only be used in a function that returns
    // void.
    EXPECT_TRUE(store_->CreateOrder(in, order, message)) << message;
    // The move to Ready is what queues the message, and only if a channel that can send is
    // configured at that moment.
    EXPECT_TRUE(store_->UpdateOrderStatus(order.id, "Ready", "", false, "", "", order, message))
        << message;
    return order.id;
  }

  // On an empty list this returns a default message, so the test reports the wrong count and goes
  // on instead of calling front() on nothing.
  udb::TOutboxMessage Only(int order_id) {
    const auto list = udb::ListTicketMessages(*store_, order_id);
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? udb::TOutboxMessage{} : list.front();
  }

  std::size_t ProviderCalls() const { return Received().size(); }

  // The start is at 10:00, outside quiet hours, so a test that never moves the clock can send
  // automatic messages.
  udb::TLocalDateTime now_{2026, 3, 14, 10, 0, 0};
  std::mutex store_mutex_;
  std::unique_ptr<udb::TLaundryDB> store_;
};

TEST_F(OutboxSender, ReadyMessagesStartOnceAProviderIsSaved) {
  const int before = ReadyTicket();
  EXPECT_TRUE(udb::ListTicketMessages(*store_, before).empty());
  SaveTwilio();
  const int after = ReadyTicket();
  EXPECT_EQ(Only(after).state, "queued");
  // One message goes, not two: the ticket made ready before the settings were saved is not queued
  // afterwards.
  EXPECT_EQ(SendDueMessages(manager(), 10), 1);
  EXPECT_EQ(Only(after).state, "sent");
}

TEST_F(OutboxSender, RetriesFollowTheBackoffAndTheThirdAttemptSucceeds) {
  SaveTwilio();
  int calls = 0;
  // The counter is captured by reference and decides the answer: calls 1 and 2 get 503, and call 3
  // gets 201.
  AnswerWith([&calls](const TRecordedRequest&) {
    return ++calls <= 2 ? TFakeReply{503, "busy", {}} : TFakeReply{201, R"({"sid":"SM9"})", {}};
  });
  At(14, 10, 0);
  const int id = ReadyTicket();

  EXPECT_EQ(SendDueMessages(manager(), 10), 1);
  udb::TOutboxMessage m = Only(id);
  EXPECT_EQ(m.state, "queued");
  EXPECT_EQ(m.attempts, 1);
  // The first failure at 10:00 waits one minute. The second, at 10:01, waits five, which gives the
  // 10:06 checked below.
  EXPECT_EQ(m.next_attempt_at, "2026-03-14 10:01:00");
  EXPECT_EQ(m.last_error, "Could not send via Twilio (code 503). Please check your settings.");
  EXPECT_EQ(m.provider, "twilio");

  At(14, 10, 0);
  EXPECT_EQ(SendDueMessages(manager(), 10), 0) << "not due before its time";
  At(14, 10, 1);
  // A message is due at its exact time, not only after it: next_attempt_at and the clock are both
  // 10:01:00 here.
  EXPECT_EQ(SendDueMessages(manager(), 10), 1);
  EXPECT_EQ(Only(id).next_attempt_at, "2026-03-14 10:06:00");
  At(14, 10, 6);
  EXPECT_EQ(SendDueMessages(manager(), 10), 1);

  m = Only(id);
  EXPECT_EQ(m.state, "sent");
  // The successful attempt is counted too, so two failures and one success make 3, and the success
  // clears last_error.
  EXPECT_EQ(m.attempts, 3);
  EXPECT_EQ(m.sent_at, "2026-03-14 10:06:00");
  EXPECT_EQ(m.last_error, "");
  // This has to be an ASSERT, since back() on an empty list is undefined. The body shows the
  // ticket's 0712345678 going out as +254712345678, with the plus encoded.
  ASSERT_EQ(ProviderCalls(), 3u);
  EXPECT_EQ(Received().back().body.find("To=%2B254712345678"), 0u);
}

TEST_F(OutboxSender, AMessageThatNeverGoesThroughEndsFailedWithItsLastError) {
  SaveTwilio();
  AnswerAlways(500, "down");
  const int id = ReadyTicket();
  for (int attempt = 1; attempt <= udb::kMaxSendAttempts; ++attempt) {
    // A step of whole days also keeps the hour at 10:00, so quiet hours never hold an attempt
    // back.
    now_ = udb::AddDays(now_, 2);  // past any wait
    EXPECT_EQ(SendDueMessages(manager(), 10), 1) << attempt;
  }
  now_ = udb::AddDays(now_, 2);
  // The wait has passed again, so 0 shows that the message has left the queue for good after its
  // last allowed attempt.
  EXPECT_EQ(SendDueMessages(manager(), 10), 0);
  const udb::TOutboxMessage m = Only(id);
  EXPECT_EQ(m.state, "failed");
  EXPECT_EQ(m.attempts, udb::kMaxSendAttempts);
  EXPECT_EQ(m.last_error, "Could not send via Twilio (code 500). Please check your settings.");
}

TEST_F(OutboxSender, QuietHoursHoldAutomaticMessagesUntilMorningButNotManualOnes) {
  SaveTwilio();
  At(14, 21, 0);
  const int id = ReadyTicket();
  EXPECT_EQ(SendDueMessages(manager(), 10), 0);

  // The cashier's message goes at once, and is on the ticket's record.
  const TSuiteAnswer answer =
      Post("/api/zalefi/messaging/send",
           TJson{{"recipient", "0712 345 678"}, {"message", "Closing soon"}, {"order_id", id}}.dump());
  EXPECT_EQ(answer.body, R"({"ok":true,"message":"SMS sent via Twilio!"})");
  // A count of one shows that the cashier's send did not carry the held Ready message out with it.
  EXPECT_EQ(ProviderCalls(), 1u);

  At(15, 7, 29);
  EXPECT_EQ(SendDueMessages(manager(), 10), 0);
  // Quiet hours end at 07:30 exactly: a minute earlier nothing is sent, and at 07:30 the message
  // is due.
  At(15, 7, 30);
  EXPECT_EQ(SendDueMessages(manager(), 10), 1);
  const auto list = udb::ListTicketMessages(*store_, id);
  ASSERT_EQ(list.size(), 2u);
  // The cashier's message is listed first although the Ready message was queued before it, so the
  // indexes below depend on the list's order.
  EXPECT_EQ(list[0].kind, "manual");
  EXPECT_EQ(list[0].state, "sent");
  EXPECT_EQ(list[0].recipient, "+254712345678");
  EXPECT_EQ(list[0].sent_at, "2026-03-14 21:00:00");
  EXPECT_EQ(list[1].kind, "ready");
  EXPECT_EQ(list[1].sent_at, "2026-03-15 07:30:00");
}

TEST_F(OutboxSender, TheCashiersFailedSendKeepsItsAnswerAndIsRecordedForARetry) {
  SaveTwilio();
  AnswerAlways(401, "{}");
  const TSuiteAnswer answer = Post(
      "/api/zalefi/messaging/send", TJson{{"recipient", "+254712345678"}, {"message", "Hi"}}.dump());
  EXPECT_EQ(answer.status, 502);
  EXPECT_EQ(answer.body,
            R"({"ok":false,"error":"Could not send via Twilio (code 401). Please check your settings."})");
  // A cashier's send that fails is marked failed after its single try. It is not queued for the
  // automatic backoff.
  const auto failed = udb::ListMessages(*store_, {"failed", 10, 0});
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].kind, "manual");
  // The request named no order, which is recorded as 0.
  EXPECT_EQ(failed[0].order_id, 0);
  EXPECT_EQ(failed[0].last_error, "Could not send via Twilio (code 401). Please check your settings.");

  // Sent again from the log, by the sender.
  AnswerAlways(201, "{}");
  std::string refusal;
  // The time given equals the store's clock, so the message is due for the very next
  // SendDueMessages.
  ASSERT_TRUE(udb::RetryOutboxMessage(*store_, failed[0].id, "2026-03-14 10:00:00", refusal));
  EXPECT_EQ(SendDueMessages(manager(), 10), 1);
  udb::TOutboxMessage m;
  ASSERT_TRUE(udb::ReadOutboxMessage(*store_, failed[0].id, m));
  EXPECT_EQ(m.state, "sent");
}

TEST_F(OutboxSender, AStartAfterAStopMidwaySendsTheInterruptedMessage) {
  SaveTwilio();
  const int id = ReadyTicket();
  // Claiming the message without sending it leaves the store as a stop between the claim and the
  // outcome would.
  ASSERT_TRUE(udb::ClaimNextDueMessage(*store_, "2026-03-14 10:00:00", true));
  EXPECT_EQ(SendDueMessages(manager(), 10), 0) << "a message being sent is not taken twice";
  // This returns the claimed message to the queue. Without it the sender would go on skipping the
  // message, as the line above shows.
  PrepareOutbox(manager());
  EXPECT_EQ(SendDueMessages(manager(), 10), 1);
  EXPECT_EQ(Only(id).state, "sent");
  // The interrupted try counts as an attempt, so the successful one is the second.
  EXPECT_EQ(Only(id).attempts, 2);
}

TEST(ConfiguredChannels, OnlyProvidersThatCanSendByThemselvesCount) {
  struct TCase {
    TJson integrations;
    std::vector<std::string> channels;
  };
  // How much must be filled in differs by provider. MSpace needs key, username and sender ID, and
  // email needs both a key and a from address, while Twilio counts with its account ID alone. A
  // direct_wa provider never counts, even with a token.
  const TCase cases[] = {
      {DefaultIntegrations(), {}},
      {{{"mspaceApiKey", "k"}, {"mspaceUsername", "u"}, {"mspaceSenderId", "S"}}, {"sms"}},
      {{{"mspaceApiKey", "k"}, {"mspaceUsername", "u"}}, {}},
      {{{"defaultSmsChannel", "modem"}, {"modemPort", "/dev/ttyUSB0"}}, {"sms"}},
      {{{"smsProvider", "twilio"}, {"smsProviderConfig", {{"accountSid", "AC"}}}}, {"sms"}},
      {{{"waProvider", "direct_wa"}, {"waProviderConfig", {{"token", "x"}}}}, {}},
      {{{"waProvider", "meta_cloud"}, {"waProviderConfig", {{"accessToken", "x"}}}}, {"whatsapp"}},
      {{{"emailProviderConfig", {{"apiKey", "k"}, {"fromEmail", "a@b.test"}}}}, {"email"}},
      {{{"emailProviderConfig", {{"apiKey", "k"}}}}, {}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ConfiguredMessageChannels(c.integrations), c.channels) << c.integrations.dump();
  }
}

}  // namespace
}  // namespace zalefi::uzalefi
