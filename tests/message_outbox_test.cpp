// The outbox in the store: the ready rule inside the stage move, reminders
// over simulated days, opt-outs, the reasons a message cannot go, the
// cashier's retry and cancel, and the pure timing and template rules.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/store_fixture.h"
#include "udb/message_outbox.h"
#include "udb/message_rules.h"
#include "udb/message_template.h"

namespace zalefi::testing {
namespace {

using udb::TMessageRules;
using udb::TOrderRecord;
using udb::TOutboxMessage;

// The fixture configures SMS from the start, because in "auto" mode a ready message is queued only
// when its channel is configured.
class Outbox : public TStoreTest {
 protected:
  Outbox() { udb::WriteConfiguredChannels(db_, {"sms"}); }

  // One piece at 800 with 300 paid, so every ticket owes 500. Tests vary only the phone number,
  // which decides whether a message can go.
  TOrderRecord Ticket(const std::string& phone = "0712 345 678") {
    udb::TOrderIntake in = Custom(1, 800, 300);
    in.customer_name = "Amina";
    in.customer_phone = phone;
    in.hanger_bin = "R4";
    return MustCreate(in);
  }

  // Goes through the ordinary stage change of the store, so any message found afterwards was
  // queued by that move and not by the test. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  void Move(int id, const std::string& stage) {
    TOrderRecord o;
    std::string message;
    ASSERT_TRUE(db_.UpdateOrderStatus(id, stage, "", false, "", "", o, message)) << message;
  }

  void SaveRules(const TMessageRules& rules) {
    std::string refusal;
    ASSERT_TRUE(udb::WriteMessageRules(db_, rules, refusal)) << refusal;
  }

  std::vector<TOutboxMessage> Of(int order_id) { return udb::ListTicketMessages(db_, order_id); }

  // The store lists a ticket's messages newest first. Inserting each key at the front turns that
  // round, so the keys come back oldest first.
  std::vector<std::string> KeysOf(int order_id) {
    std::vector<std::string> keys;
    for (const TOutboxMessage& m : Of(order_id)) keys.insert(keys.begin(), m.idempotency_key);
    return keys;
  }
};

TEST_F(Outbox, ReachingReadyQueuesTheFilledTemplateOnceHoweverTheTicketBounces) {
  udb::TLaundrySettings settings = db_.LoadSettings();
  settings.shop_name = "Bright Wash";
  // The blanks at both ends are there on purpose; the text that goes out has none.
  settings.whatsapp_tpl = "  Hi {customer}: {ticket} {service} at {shop}, rack {rack}, owing {balance} ";
  std::string message;
  ASSERT_TRUE(db_.SaveSettings(settings, message)) << message;
  const TOrderRecord order = Ticket();

  Move(order.id, "Washing");
  EXPECT_TRUE(Of(order.id).empty());
  Move(order.id, "Ready");
  // The ticket leaves Ready and comes back twice. The key below has the same value each time, so
  // there is still one message.
  for (const char* stage : {"Ironing", "Ready", "Washing", "Ready"}) Move(order.id, stage);

  const std::vector<TOutboxMessage> messages = Of(order.id);
  ASSERT_EQ(messages.size(), 1u);
  const TOutboxMessage& m = messages.front();
  // The key is made of the ticket's id, the kind and a running number. Reminders and storage
  // notices follow the same pattern.
  EXPECT_EQ(m.idempotency_key, std::to_string(order.id) + ":ready:1");
  EXPECT_EQ(m.state, "queued");
  EXPECT_EQ(m.kind, "ready");
  EXPECT_EQ(m.channel, "sms");
  // The local number loses its leading 0 and its blanks and gets the country code: 0712 345 678
  // becomes +254712345678.
  EXPECT_EQ(m.recipient, "+254712345678");
  EXPECT_EQ(m.ticket_no, order.ticket_no);
  // The balance is 800 - 300 = 500.
  EXPECT_EQ(m.text, "Hi Amina: " + order.ticket_no + " Wash & fold at Bright Wash, rack R4, owing KES 500.00");
  EXPECT_EQ(m.created_at, "2026-03-14 13:00:00");
  // A ready message is due from the moment it is queued.
  EXPECT_EQ(m.next_attempt_at, m.created_at);
}

TEST_F(Outbox, ReadyModeAndConfiguredChannelsDecideWhetherAMessageIsQueued) {
  struct TCase {
    const char* mode;
    const char* channel;
    std::vector<std::string> configured;
    bool queued;
  };
  // "auto" asks whether the chosen channel is configured, "on" queues without any configured
  // channel, and "off" queues nothing even with all three.
  const TCase cases[] = {
      {"auto", "sms", {}, false},
      {"auto", "sms", {"sms"}, true},
      {"auto", "whatsapp", {"sms"}, false},
      {"auto", "whatsapp", {"whatsapp"}, true},
      {"auto", "email", {"sms"}, true},  // no e-mail addresses in the store: SMS instead
      {"on", "sms", {}, true},
      {"off", "sms", {"sms", "whatsapp", "email"}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.channel);
    TMessageRules rules;
    rules.ready_mode = c.mode;
    rules.channel = c.channel;
    SaveRules(rules);
    udb::WriteConfiguredChannels(db_, c.configured);
    // Each case needs a ticket of its own, since a ticket gets its ready message only once and a
    // message from an earlier case would be counted again.
    const TOrderRecord order = Ticket();
    Move(order.id, "Ready");
    EXPECT_EQ(Of(order.id).size(), c.queued ? 1u : 0u);
  }
}

TEST_F(Outbox, ATicketWithoutAUsableNumberShowsWhyAndAnOptedOutCustomerGetsNothing) {
  const TOrderRecord none = Ticket("");
  const TOrderRecord bad = Ticket("12");
  Move(none.id, "Ready");
  Move(bad.id, "Ready");
  ASSERT_EQ(Of(none.id).size(), 1u);
  // The message is stored as "failed" rather than left out, so that the reason can be seen at the
  // ticket. An empty number and one too short to use have different reasons.
  EXPECT_EQ(Of(none.id).front().state, "failed");
  EXPECT_EQ(Of(none.id).front().last_error, "No phone number");
  ASSERT_EQ(Of(bad.id).size(), 1u);
  EXPECT_EQ(Of(bad.id).front().last_error, "Not a phone number that can receive messages");

  // Opted out under one way of writing the number, the ticket has another.
  ASSERT_TRUE(udb::SetOptedOut(db_, "+254 712 345 678", true, "mary"));
  // Three ways of writing one number are used here: "+254 712 345 678", "0712345678" and
  // "0712-345-678". The opt-out must hold for all of them, so it cannot depend on the text as
  // typed.
  EXPECT_TRUE(udb::IsOptedOut(db_, "0712345678"));
  const TOrderRecord quiet = Ticket("0712-345-678");
  Move(quiet.id, "Ready");
  // An opt-out leaves no row at all, unlike a bad number, which leaves a failed one.
  EXPECT_TRUE(Of(quiet.id).empty());

  // Taking the opt-out back counts for stage moves from then on, which is why a new ticket is
  // moved here.
  ASSERT_TRUE(udb::SetOptedOut(db_, "0712345678", false, "mary"));
  const TOrderRecord told = Ticket("0712-345-678");
  Move(told.id, "Ready");
  EXPECT_EQ(Of(told.id).size(), 1u);
  // Text that holds no phone number cannot be opted out, and the call says so.
  EXPECT_FALSE(udb::SetOptedOut(db_, "no number", true, ""));
}

TEST_F(Outbox, RemindersAndTheStorageNoticeFollowTheirDaysUntilTheTicketIsCollected) {
  TMessageRules rules;
  rules.ready_mode = "off";  // reminders stand on their own
  rules.reminders_enabled = true;
  rules.storage_enabled = true;
  rules.reminder_template = "{customer}: {ticket} ready {days} days";
  SaveRules(rules);
  udb::TLaundrySettings settings = db_.LoadSettings();
  // This is what puts the storage notice on day 14 in the list below.
  settings.pickup_grace_days = 14;
  std::string message;
  ASSERT_TRUE(db_.SaveSettings(settings, message)) << message;

  const TOrderRecord order = Ticket();
  const TOrderRecord collected = Ticket("0722 000 111");
  // The tickets become ready at 18:00, but the loop looks at 09:00. On day 3 only 2 days and 15
  // hours have passed, and the reminder is due all the same, so calendar days are counted and not
  // full 24 hours.
  SetNow(2026, 3, 1, 18);
  Move(order.id, "Ready");
  Move(collected.id, "Ready");

  std::vector<std::pair<int, std::string>> queued;  // day, key, in the order first seen
  std::set<std::string> seen;
  for (int day = 0; day <= 40; ++day) {
    now_ = udb::AddDays(udb::TLocalDateTime{2026, 3, 1, 9, 0, 0}, day);
    // This ticket has had its first reminder on day 3. Collected on day 5, it must not get the one
    // that would come on day 10.
    if (day == 5) Move(collected.id, "Collected");
    udb::QueueDueReminders(db_);
    // The tickets are visited in a fixed order, so two messages of the same day always reach the
    // list in the same order.
    for (const int ticket : {order.id, collected.id}) {
      for (const std::string& key : KeysOf(ticket)) {
        // Keys pile up from day to day. Only the first sight of one is noted, which gives the day
        // it was queued.
        if (seen.insert(key).second) queued.emplace_back(day, key);
      }
    }
  }
  const std::string id = std::to_string(order.id);
  // The first reminder comes after 3 days and the next ones 7 days apart, on 10 and 17. There are
  // three, and then nothing more up to day 40. The test sets none of these numbers itself; they
  // are the defaults of TMessageRules.
  const std::vector<std::pair<int, std::string>> expected = {
      {3, id + ":reminder:1"},
      {3, std::to_string(collected.id) + ":reminder:1"},
      {10, id + ":reminder:2"},
      {14, id + ":storage:1"},
      {17, id + ":reminder:3"},
  };
  EXPECT_EQ(queued, expected);
  // The list is newest first, so back() is the reminder of day 3.
  const TOutboxMessage first = Of(order.id).back();
  EXPECT_EQ(first.text, "Amina: " + order.ticket_no + " ready 3 days");
  EXPECT_EQ(first.kind, "reminder");
}

TEST_F(Outbox, TheSendersClaimTakesTheOldestDueAndQuietHoursHoldAutomaticOnes) {
  udb::WriteConfiguredChannels(db_, {"sms"});
  const TOrderRecord a = Ticket();
  const TOrderRecord b = Ticket();
  // b is moved first and a five minutes later, although a is the older ticket. The claim has to go
  // by the time a message is due and not by the ticket's id.
  Move(b.id, "Ready");
  SetNow(2026, 3, 14, 13, 5);
  Move(a.id, "Ready");
  TOutboxMessage manual;
  manual.channel = "sms";
  manual.recipient = "+254700000001";
  manual.text = "Hello";
  manual.kind = "manual";
  ASSERT_TRUE(udb::QueueOutboxMessage(db_, manual));
  // The caller gave no key; queueing fills one in on the object passed, along with the id used
  // below.
  EXPECT_NE(manual.idempotency_key, "");

  // The last argument tells whether automatic messages may go now. With false, b's message is the
  // oldest due but has to wait, and only the manual one is handed out.
  auto claimed = udb::ClaimNextDueMessage(db_, "2026-03-14 13:10:00", false);
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->id, manual.id);  // quiet hours: only the manual one
  // The manual message is already claimed and must not be handed out a second time.
  EXPECT_FALSE(udb::ClaimNextDueMessage(db_, "2026-03-14 13:10:00", false));

  claimed = udb::ClaimNextDueMessage(db_, "2026-03-14 13:10:00", true);
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->order_id, b.id);
  EXPECT_EQ(claimed->state, "sending");
  // The claim itself counts the attempt, before anything is known about how the sending went.
  EXPECT_EQ(claimed->attempts, 1);
  // The next try is set to 13:11, one minute after the time of the claim below, so b is passed
  // over and a is next.
  udb::RecordMessageFailure(db_, claimed->id, "twilio", "down", "2026-03-14 13:11:00");
  claimed = udb::ClaimNextDueMessage(db_, "2026-03-14 13:10:00", true);
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->order_id, a.id);

  // A stop midway leaves it "sending"; the next start queues it again.
  EXPECT_EQ(udb::RequeueInterruptedMessages(db_), 2);
  // The two put back are the manual message and a's. The failure of b's message was recorded, so
  // it was no longer "sending".
  EXPECT_EQ(Of(a.id).front().state, "queued");
}

TEST_F(Outbox, RetryAndCancelOnlyFromTheStatesThatAllowThem) {
  const TOrderRecord order = Ticket("");
  Move(order.id, "Ready");
  const std::int64_t id = Of(order.id).front().id;
  std::string refusal;

  // No number yet: a retry cannot help until the ticket has one.
  EXPECT_FALSE(udb::RetryOutboxMessage(db_, id, "2026-03-14 14:00:00", refusal));
  EXPECT_EQ(refusal, "This ticket has no phone number that can receive messages.");
  // The number is changed on the ticket only. The retry must read it from there again, as the
  // recipient checked below shows.
  db_.ExecWrite("UPDATE orders SET customer_phone = '0712345678' WHERE id = :id;",
                {{"id", std::int64_t{order.id}}});
  ASSERT_TRUE(udb::RetryOutboxMessage(db_, id, "2026-03-14 14:00:00", refusal)) << refusal;
  TOutboxMessage m;
  ASSERT_TRUE(udb::ReadOutboxMessage(db_, id, m));
  EXPECT_EQ(m.state, "queued");
  EXPECT_EQ(m.recipient, "+254712345678");
  EXPECT_EQ(m.next_attempt_at, "2026-03-14 14:00:00");
  // A retry clears the old reason, so a queued message does not show an error that no longer
  // applies.
  EXPECT_EQ(m.last_error, "");

  // The message is queued by now, so a second retry is refused and cannot send it twice.
  EXPECT_FALSE(udb::RetryOutboxMessage(db_, id, "2026-03-14 14:00:00", refusal));
  EXPECT_EQ(refusal, "Only a failed or cancelled message can be sent again.");
  // Queued can become cancelled, cancelled cannot be cancelled again, and a cancelled message can
  // still be retried, which queues it once more.
  ASSERT_TRUE(udb::CancelOutboxMessage(db_, id, refusal)) << refusal;
  EXPECT_FALSE(udb::CancelOutboxMessage(db_, id, refusal));
  EXPECT_EQ(refusal, "Only a queued or failed message can be cancelled.");
  EXPECT_TRUE(udb::RetryOutboxMessage(db_, id, "2026-03-14 14:00:00", refusal));
  EXPECT_FALSE(udb::CancelOutboxMessage(db_, 999, refusal));
  EXPECT_EQ(refusal, "Message not found.");
}

TEST_F(Outbox, ListingFiltersByStateAndPagesNewestFirst) {
  for (int i = 0; i < 5; ++i) {
    TOutboxMessage m;
    m.channel = "sms";
    m.recipient = "+254700000001";
    m.text = "n" + std::to_string(i);
    m.kind = "manual";
    // Messages 0, 2 and 4 are failed, 1 and 3 are sent.
    m.state = i % 2 == 0 ? "failed" : "sent";
    ASSERT_TRUE(udb::QueueOutboxMessage(db_, m));
  }
  const auto texts = [](const std::vector<TOutboxMessage>& list) {
    std::string out;
    for (const TOutboxMessage& m : list) out += m.text + " ";
    return out;
  };
  // The three values are the state, the page size and the id to continue from. An empty state
  // means all of them, and 0 starts at the newest.
  EXPECT_EQ(texts(udb::ListMessages(db_, {"", 3, 0})), "n4 n3 n2 ");
  // The cursor is the id of the last message on the page, here n2. The next page starts below it
  // and does not repeat it, so it holds n1 and n0.
  const std::int64_t cursor = udb::ListMessages(db_, {"", 3, 0}).back().id;
  EXPECT_EQ(texts(udb::ListMessages(db_, {"", 3, cursor})), "n1 n0 ");
  EXPECT_EQ(texts(udb::ListMessages(db_, {"failed", 50, 0})), "n4 n2 n0 ");
  EXPECT_EQ(udb::CountFailedMessages(db_), 3);
}

TEST(MessageTiming, BackoffStepsThenDailyUntilTheLimit) {
  // The index is the number of attempts made: after the first one it waits 1 minute, then 5, 15
  // and 60, and from the fifth on 1440, a whole day. No value means no further try. The loop runs
  // up to kMaxSendAttempts, so raising that needs more entries here.
  const std::vector<std::optional<int>> expected = {std::nullopt, 1, 5, 15, 60, 1440, 1440, 1440,
                                                    std::nullopt};
  for (int attempts = 0; attempts <= udb::kMaxSendAttempts; ++attempts) {
    EXPECT_EQ(udb::RetryDelayMinutes(attempts), expected[attempts]) << attempts;
  }
  // One minute carries through hour, day and month into the new year, and the 30 seconds stay.
  EXPECT_EQ(udb::AddMinutes({2026, 12, 31, 23, 59, 30}, 1), (udb::TLocalDateTime{2027, 1, 1, 0, 0, 30}));
}

TEST(MessageTiming, QuietHoursSpanMidnightOrLieWithinADay) {
  struct TCase {
    const char* start;
    const char* end;
    int hour;
    int minute;
    bool quiet;
  };
  // The start belongs to the quiet time and the end does not: 20:00 is quiet and 07:30 is not. A
  // start later than the end spans midnight, so 03:00 is quiet. Equal times mean no quiet hours at
  // all.
  const TCase cases[] = {
      {"20:00", "07:30", 19, 59, false}, {"20:00", "07:30", 20, 0, true},
      {"20:00", "07:30", 3, 0, true},    {"20:00", "07:30", 7, 29, true},
      {"20:00", "07:30", 7, 30, false},  {"12:00", "14:00", 13, 0, true},
      {"12:00", "14:00", 14, 0, false},  {"09:00", "09:00", 9, 0, false},
  };
  for (const TCase& c : cases) {
    TMessageRules rules;
    rules.quiet_start = c.start;
    rules.quiet_end = c.end;
    EXPECT_EQ(udb::IsQuietTime(rules, {2026, 3, 14, c.hour, c.minute, 0}), c.quiet)
        << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute;
  }
}

TEST(MessageRulesCheck, RefusesValuesTheRulesCannotUse) {
  // Each case spoils one field of otherwise default rules. Some values lie just outside what is
  // allowed: 21 reminders where 20 is the most, "24:00" after the last minute of the day, and
  // "7:30" without its leading zero.
  const std::pair<void (*)(TMessageRules&), const char*> cases[] = {
      {[](TMessageRules& r) { r.ready_mode = "sometimes"; }, "Ready messages must be auto, on or off."},
      {[](TMessageRules& r) { r.channel = "fax"; }, "Choose SMS, WhatsApp or e-mail for the messages."},
      {[](TMessageRules& r) { r.reminder_every_days = 0; }, "Reminder days must be whole numbers from 1 to 366."},
      {[](TMessageRules& r) { r.reminder_max = 21; }, "The number of reminders must be from 1 to 20."},
      {[](TMessageRules& r) { r.quiet_end = "7:30"; }, "Quiet hours must be times written as hh:mm."},
      {[](TMessageRules& r) { r.quiet_start = "24:00"; }, "Quiet hours must be times written as hh:mm."},
  };
  // The defaults have to pass, or a refusal below might not come from the spoiled field.
  EXPECT_EQ(udb::MessageRulesProblem(TMessageRules{}), "");
  for (const auto& [spoil, reason] : cases) {
    TMessageRules rules;
    spoil(rules);
    EXPECT_EQ(udb::MessageRulesProblem(rules), reason);
  }
}

TEST(MessageTemplate, FillsKnownPlaceholdersOnceAndFallsBackOnABlankTemplate) {
  // The customer's name itself contains "{ticket}". It has to come out unchanged, which shows that
  // text already filled in is not searched for placeholders again.
  const udb::TTemplateValues values{"Jo {ticket}", "LW-1", "Suit", "Bright", "R2", "KES 1,500.00", "4"};
  struct TCase {
    const char* tpl;
    const char* expected;
  };
  // An unknown placeholder and a brace that is never closed stay as written, and one that occurs
  // twice is filled twice. A blank or empty template gives way to the default text, whose
  // placeholders are filled as well.
  const TCase cases[] = {
      {"{customer}/{ticket}/{service}/{shop}/{rack}/{balance}/{days}",
       "Jo {ticket}/LW-1/Suit/Bright/R2/KES 1,500.00/4"},
      {"{name} {ticket}{ticket} {", "{name} LW-1LW-1 {"},
      {"   ", "default LW-1"},
      {"", "default LW-1"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(udb::FillMessageTemplate(c.tpl, "default {ticket}", values), c.expected) << c.tpl;
  }
}

}  // namespace
}  // namespace zalefi::testing
