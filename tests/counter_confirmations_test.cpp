// Money the counter asks about before recording it: change above the shop's
// limit, and a ticket handed over with its balance still owing.
#include <gtest/gtest.h>

#include <string>

#include "app/route_runners.h"
#include "tests/support/store_fixture.h"
#include "uapi/json_fields.h"
#include "uapi/laundry_routes.h"

namespace zalefi::testing {
namespace {

using uapi::THttpRequest;
using uapi::THttpResponse;
using uapi::TJson;

// Each test goes through the HTTP routes: Post sends a JSON body against the fixture's store, Json
// checks the status and parses the reply, and Reload or Count then reads the store itself. A
// refusal is therefore proved by the unchanged rows, not just by its status.
class CounterConfirmations : public TStoreTest {
 protected:
  // The acting staff name is tied to a scoped object, so it holds only while this one request
  // runs. An empty optional from the router becomes a default response, which lets the caller's
  // check fail with a message instead of an exception.
  THttpResponse Post(const std::string& path, const TJson& body, const std::string& staff = "") {
    udb::TActingStaff acting(db_, staff);
    const THttpRequest request{"POST", path, "", body.dump()};
    return app::RunLaundryRoute(db_, request).value_or(THttpResponse{});
  }

  // A wrong status is reported with the body but does not stop the test. Parsing runs with
  // exceptions off, so a body that isn't JSON yields a discarded value that fails the later
  // comparisons rather than throwing.
  TJson Json(const THttpResponse& r, int status) {
    EXPECT_EQ(r.status, status) << r.body;
    return TJson::parse(r.body, nullptr, false);
  }

  // A ticket of 1 000 with 200 paid at intake: 800 owing.
  udb::TOrderRecord Owing800() { return MustCreate(Custom(1, 1000, 200)); }

  // The check is non-fatal because a fatal gtest assertion can't be used in a function that
  // returns a value. If the ticket isn't found, the caller gets whatever the record holds by
  // default.
  udb::TOrderRecord Reload(int id) {
    udb::TOrderRecord order;
    EXPECT_TRUE(db_.GetOrderById(id, order));
    return order;
  }
};

TEST_F(CounterConfirmations, ChangeAboveTheLimitIsRecordedOnlyOnceConfirmed) {
  const udb::TOrderRecord order = Owing800();
  // Only 800 is owing, so 99,999,999,999 received means 99,999,999,199 in change, far over the
  // default limit of 10,000.
  const TJson pay = {{"id", order.id}, {"amount", 99999999999.0}, {"payment_method", "Cash"}};
  const TJson refused = Json(Post("/api/order-pay", pay), 409);
  // The whole object is compared, so an added, renamed or missing member fails as well. The
  // figures in the sentence are repeated as plain numbers in their own members.
  EXPECT_EQ(refused, (TJson{{"ok", false},
                            {"error", "Change of KES 99,999,999,199.00 is above the shop's limit of "
                                      "KES 10,000.00. Check the amount received, then confirm to "
                                      "record it."},
                            {"needs_confirmation", "change"},
                            {"ticket_no", order.ticket_no},
                            {"amount", 99999999999.0},
                            {"balance", 800.0},
                            {"change", 99999999199.0},
                            {"limit", 10000.0},
                            {"currency", "KES"}}));
  EXPECT_EQ(Reload(order.id).balance_amount, 800.0);
  EXPECT_EQ(Count("payments"), 1) << "only the deposit";

  // The confirmation is the same request sent again with one flag added; it carries nothing from
  // the refusal. The balance then stops at 0 and doesn't go negative by the change handed back.
  TJson confirmed = pay;
  confirmed["confirm_change"] = true;
  EXPECT_EQ(Json(Post("/api/order-pay", confirmed), 200)["order"]["balance_amount"], 0.0);
  EXPECT_EQ(Count("payments"), 2);
}

TEST_F(CounterConfirmations, TheLimitIsTheShopsSettingAndChangeUpToItNeedsNoQuestion) {
  struct Case {
    const char* limit;  // as typed on the settings form; empty keeps the default
    double amount;      // on a balance of 800
    int status;
  };
  // With 800 owing, 10800 gives exactly 10000 in change and passes, while 10800.01 gives 10000.01
  // and is asked about. Under 2,500, paying 3300 gives 2500 and passes, but 3400 gives 2600. The
  // default rows must come first, because a saved limit stays in the store for the rows after it.
  const Case cases[] = {
      {"", 10800, 200},      // exactly the default limit in change
      {"", 10800.01, 409},   // a cent above it
      {"2,500", 3300, 200},  // the shop's own limit, typed with a separator
      {"2,500", 3400, 409},
  };
  for (const Case& c : cases) {
    if (*c.limit != '\0') Json(Post("/api/settings", {{"change_limit", c.limit}}), 200);
    // A new ticket for each row, since an accepted payment clears the balance and would change the
    // next row's sum.
    const udb::TOrderRecord order = Owing800();
    EXPECT_EQ(Post("/api/order-pay", {{"id", order.id}, {"amount", c.amount}}).status, c.status)
        << c.limit << " " << c.amount;
  }
  EXPECT_EQ(db_.LoadSettings().change_limit, 2500.0);
}

TEST_F(CounterConfirmations, AnUnusableLimitIsRefusedAndTheOldOneKept) {
  // 5000 differs from the default of 10000, so a limit that was kept can be told from one that was
  // reset.
  Json(Post("/api/settings", {{"change_limit", 5000}}), 200);
  // The value 1e13 is positive yet refused, so there is an upper bound too, with the same message.
  // An explicit null is also refused, unlike a member left out, which keeps the old limit.
  for (const TJson& bad : {TJson(0), TJson(-5), TJson("lots"), TJson(1e13), TJson(nullptr)}) {
    EXPECT_EQ(Post("/api/settings", {{"change_limit", bad}}).body,
              R"({"ok":false,"error":"Enter a change limit greater than zero."})")
        << bad.dump();
  }
  // A save without the member (the settings form of before) keeps it too.
  const TJson saved = Json(Post("/api/settings", {{"shop_name", "Safi"}}), 200);
  EXPECT_EQ(saved["settings"]["change_limit"], 5000.0);
  // Presets replace the shop's texts, not its limit.
  EXPECT_EQ(Json(Post("/api/preset", {{"preset", "laundromat_ke"}}), 200)["settings"]["change_limit"],
            5000.0);
}

TEST_F(CounterConfirmations, CollectingWithABalanceOwedIsConfirmedAndRecordedWithWhoLetItGo) {
  const udb::TOrderRecord order = Owing800();
  // The status is sent in lower case and stored as "Collected", so the route's matching must
  // ignore case.
  const TJson collect = {{"id", order.id}, {"status", "collected"}};
  EXPECT_EQ(Json(Post("/api/order-status", collect, "Baraka"), 409),
            (TJson{{"ok", false},
                   {"error", order.ticket_no + " still owes KES 800.00. Confirm to hand it over "
                                               "with the balance owing."},
                   {"needs_confirmation", "balance_owed"},
                   {"ticket_no", order.ticket_no},
                   {"balance", 800.0},
                   {"currency", "KES"}}));
  EXPECT_EQ(Reload(order.id).status, "Received");
  EXPECT_EQ(Count("balance_releases"), 0);

  TJson confirmed = collect;
  confirmed["confirm_balance_owed"] = true;
  // The padding is deliberate: the reason has to come back trimmed in the release below.
  confirmed["release_reason"] = "  Regular customer, pays Friday ";
  const TJson moved = Json(Post("/api/order-status", confirmed, "Baraka"), 200)["order"];
  EXPECT_EQ(moved["status"], "Collected");
  EXPECT_EQ(moved["balance_amount"], 800.0) << "the balance stays owing";

  // Built by hand because Post can send neither a GET nor a query string.
  const THttpRequest history{"GET", "/api/payments", "order_id=" + std::to_string(order.id), ""};
  const TJson releases = Json(*app::RunLaundryRoute(db_, history), 200)["balance_releases"];
  // Fatal on purpose, since indexing a const JSON array that is empty is undefined behaviour.
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0]["balance"], 800.0);
  EXPECT_EQ(releases[0]["released_by"], "Baraka");
  EXPECT_EQ(releases[0]["released_at"], "2026-03-14 13:00:00");
  EXPECT_EQ(releases[0]["reason"], "Regular customer, pays Friday");

  // Later moves of a ticket already handed over ask nothing and record nothing.
  Json(Post("/api/order-status", collect), 200);
  EXPECT_EQ(Count("balance_releases"), 1);
}

TEST_F(CounterConfirmations, MovesThatLeaveNothingOwingAskNothing) {
  const udb::TOrderRecord settled = Owing800();
  // Settling pays the 800 within the same request, so nothing is owing at the hand-over and no
  // confirmation flag is needed.
  const TJson settle = {{"id", settled.id}, {"status", "Collected"}, {"settle_balance", true}};
  EXPECT_EQ(Json(Post("/api/order-status", settle), 200)["order"]["balance_amount"], 0.0);

  const udb::TOrderRecord paid = MustCreate(Custom(1, 1000, 1000));
  Json(Post("/api/order-status", {{"id", paid.id}, {"status", "Collected"}}), 200);
  // This ticket still owes 800, but Ready is not a hand-over, so the balance raises no question.
  Json(Post("/api/order-status", {{"id", Owing800().id}, {"status", "Ready"}}), 200);
  EXPECT_EQ(Count("balance_releases"), 0);
}

}  // namespace
}  // namespace zalefi::testing
