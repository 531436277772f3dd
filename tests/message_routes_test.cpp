// The outbox's routes over a store: the log's filters and refusals, retry and
// cancel, the rules' settings, and opt-outs as the ticket's list shows them.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/store_fixture.h"
#include "uapi/message_routes.h"
#include "udb/message_outbox.h"
#include "udb/message_rules.h"

namespace zalefi::testing {
namespace {

using uapi::TJson;

// Calls the message route functions directly on the fixture's store and reads the HTTP status and
// JSON body they return. Manual puts outbox rows in place in whatever state a case needs, Get
// wraps a query string in a request for the log, and Parse turns a reply into JSON. The retry,
// cancel, settings and opt-out routes take a JSON body straight away, with no request around it.
// Steps inside a test share one store, so later expectations rest on what earlier calls left
// there.
class MessageRoutes : public TStoreTest {
 protected:
  static TJson Parse(const http::THttpResponse& r) { return TJson::parse(r.body); }

  http::THttpResponse Get(const std::string& query) {
    http::THttpRequest request;
    request.method = "GET";
    request.path = "/api/messages";
    request.query = query;
    return uapi::MessagesRoute(db_, request);
  }

  // The state is stored as given, so a message can begin as failed or sent without any sending.
  // QueueOutboxMessage fills in m.id, which is returned for later lookups. With order_id left at 0
  // the message belongs to no ticket.
  std::int64_t Manual(const std::string& state, int order_id = 0) {
    udb::TOutboxMessage m;
    m.order_id = order_id;
    m.channel = "sms";
    m.recipient = "+254700000001";
    m.text = "Hello";
    m.kind = "manual";
    m.state = state;
    EXPECT_TRUE(udb::QueueOutboxMessage(db_, m));
    return m.id;
  }
};

TEST_F(MessageRoutes, TheLogListsATicketOrAStateNewestFirstWithTheFailedCount) {
  udb::TOrderIntake in = Custom(1, 100);
  in.customer_phone = "0712345678";
  const udb::TOrderRecord order = MustCreate(in);
  const std::int64_t failed = Manual("failed", order.id);
  const std::int64_t sent = Manual("sent", order.id);
  // This third message has no ticket: the ticket's list below leaves it out, yet failed_count is 2
  // because that figure covers the whole outbox and ignores the filter.
  Manual("failed");

  TJson j = Parse(Get("order_id=" + std::to_string(order.id)));
  EXPECT_EQ(j["ok"], true);
  ASSERT_EQ(j["messages"].size(), 2u);
  EXPECT_EQ(j["messages"][0]["id"], sent);
  EXPECT_EQ(j["messages"][1]["id"], failed);
  EXPECT_EQ(j["messages"][1]["ticket_no"], "");
  EXPECT_EQ(j["failed_count"], 2);
  EXPECT_EQ(j["opted_out"], false);
  // The opt-out is stored in the international form while the ticket holds 0712345678, so the flag
  // turns true only if both forms are matched as one number.
  ASSERT_TRUE(udb::SetOptedOut(db_, "+254712345678", true, ""));
  EXPECT_EQ(Parse(Get("order_id=" + std::to_string(order.id)))["opted_out"], true);

  j = Parse(Get("state=failed&limit=1"));
  ASSERT_EQ(j["messages"].size(), 1u);
  EXPECT_EQ(j["messages"][0]["state"], "failed");
  const std::int64_t newest_failed = j["messages"][0]["id"];
  // before_id is exclusive: passing the id of the newest failed message skips that one and leaves
  // the older failed message of the ticket, which is how a caller pages backwards.
  j = Parse(Get("state=failed&before_id=" + std::to_string(newest_failed)));
  ASSERT_EQ(j["messages"].size(), 1u);
  EXPECT_EQ(j["messages"][0]["id"], failed);
  EXPECT_EQ(Parse(Get(""))["messages"].size(), 3u);

  struct TCase {
    const char* query;
    int status;
  };
  // Malformed or out-of-range values answer 400, while a well-formed id of a ticket that does not
  // exist answers 404.
  for (const TCase& c : {TCase{"state=lost", 400}, TCase{"limit=0", 400}, TCase{"limit=x", 400},
                         TCase{"before_id=-3", 400}, TCase{"order_id=999", 404}}) {
    EXPECT_EQ(Get(c.query).status, c.status) << c.query;
  }
  // A large limit is accepted, unlike a limit of 0.
  EXPECT_EQ(Get("limit=5000").status, 200);
}

TEST_F(MessageRoutes, RetryAndCancelAnswerTheMessageOrWhyNot) {
  const std::int64_t id = Manual("failed");
  http::THttpResponse r = uapi::MessageCancelRoute(db_, {{"id", id}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Parse(r)["message"]["state"], "cancelled");
  // The one failed message is now cancelled, so it no longer counts as failed.
  EXPECT_EQ(Parse(r)["failed_count"], 0);

  r = uapi::MessageCancelRoute(db_, {{"id", id}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Parse(r)["error"], "Only a queued or failed message can be cancelled.");
  // The id goes in as a string here and as a number above; both are accepted. A cancelled message
  // may be retried, although it could not be cancelled twice.
  r = uapi::MessageRetryRoute(db_, {{"id", std::to_string(id)}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Parse(r)["message"]["state"], "queued");
  // A literal time can match only because the fixture's clock is fixed; the retried message is due
  // at once.
  EXPECT_EQ(Parse(r)["message"]["next_attempt_at"], "2026-03-14 13:00:00");

  EXPECT_EQ(uapi::MessageRetryRoute(db_, {{"id", 12345}}).status, 404);
  EXPECT_EQ(uapi::MessageRetryRoute(db_, uapi::TJsonBody::object()).status, 400);
}

TEST_F(MessageRoutes, SettingsSaveWhatIsGivenAndRefuseWhatCannotWork) {
  // Defaults of a fresh store. "auto" leaves ready_active false here, where no channel is
  // configured.
  TJson j = Parse(uapi::MessageSettingsRoute(db_, {}));
  EXPECT_EQ(j["settings"]["ready_messages"], "auto");
  EXPECT_EQ(j["settings"]["ready_active"], false);
  EXPECT_EQ(j["settings"]["reminders_enabled"], false);
  EXPECT_EQ(j["settings"]["quiet_start"], "20:00");
  EXPECT_EQ(j["settings"]["configured_channels"], TJson::array());

  http::THttpResponse r = uapi::MessageSettingsSaveRoute(
      db_, {{"reminders_enabled", true}, {"reminder_after_days", 2}, {"quiet_end", "06:45"}});
  ASSERT_EQ(r.status, 200) << r.body;
  j = Parse(r)["settings"];
  EXPECT_EQ(j["reminders_enabled"], true);
  EXPECT_EQ(j["reminder_after_days"], 2);
  // This key was not in the saved body, so it keeps its default of 7: a save changes the given
  // keys alone.
  EXPECT_EQ(j["reminder_every_days"], 7);
  EXPECT_EQ(j["quiet_end"], "06:45");

  // A valid reminder_max travels with a bad channel, to show that one refused key holds back the
  // others too.
  r = uapi::MessageSettingsSaveRoute(db_, {{"channel", "pigeon"}, {"reminder_max", 5}});
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(Parse(r)["error"], "Choose SMS, WhatsApp or e-mail for the messages.");
  EXPECT_EQ(udb::ReadMessageRules(db_).reminder_max, 3) << "nothing of a refused save is kept";

  // The value is taken in capitals, and turning the messages on makes them active even with no
  // channel configured, unlike "auto".
  ASSERT_EQ(uapi::MessageSettingsSaveRoute(db_, {{"ready_messages", "ON"}}).status, 200);
  EXPECT_EQ(Parse(uapi::MessageSettingsRoute(db_, {}))["settings"]["ready_active"], true);
}

TEST_F(MessageRoutes, OptOutNeedsANumberAndCanBeUndone) {
  http::THttpResponse r =
      uapi::MessageOptOutRoute(db_, {{"phone", "0712 345 678"}, {"opted_out", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The key drops the spaces and the leading 0, giving nine digits; +254712345678 without its
  // country code comes to the same nine, so either form finds the opt-out.
  EXPECT_EQ(Parse(r)["phone_key"], "712345678");
  EXPECT_TRUE(udb::IsOptedOut(db_, "+254712345678"));
  ASSERT_EQ(uapi::MessageOptOutRoute(db_, {{"phone", "+254712345678"}, {"opted_out", false}}).status,
            200);
  EXPECT_FALSE(udb::IsOptedOut(db_, "0712345678"));
  EXPECT_EQ(uapi::MessageOptOutRoute(db_, {{"phone", ""}}).status, 422);
}

}  // namespace
}  // namespace zalefi::testing
