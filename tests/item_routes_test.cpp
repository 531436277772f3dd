// Garments through the HTTP API against a real server and store: a ticket
// taken with items, its order objects everywhere they appear, finding it by
// tag, and POST /api/item-stage.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/test_server.h"
#include "uapi/json_fields.h"
#include "udb/clock.h"

namespace zalefi::uapi {
namespace {

using testing::THttpResult;
using testing::TTestServer;

// With exceptions turned off, unreadable text gives a discarded value. The check is not fatal, so
// the body is printed and the test goes on with that value.
TJson JsonOf(const THttpResult& r) {
  TJson parsed = TJson::parse(r.body, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << r.body;
  return parsed;
}

// A shirt with two extras and a suit from the price list.
const TJson kTwoGarments = {
    {"customer_name", "Wanjiku Kamau"},
    {"serviceName", "ignored"},
    {"qty", 9},
    {"unitPrice", 9999},
    {"paid_amount", 500},
    {"items",
     {{{"serviceName", "Shirt"},
       {"category", "laundry"},
       {"qty", 3},
       {"unitPrice", "120.10"},
       {"extras", {{{"name", "Starch"}, {"amount", 50}}, {{"name", "Rush"}, {"amount", "99.99"}}}},
       {"description", "White, cotton"},
       {"notes", "Ink on the cuff"}},
      {{"serviceId", 1}}}}};

// The store's clock stands at 9 March 2026, which keeps the year in tags such as LW-2026-001-1
// fixed. The service posted here is the first in the price list and gets id 1, the id the second
// garment of kTwoGarments refers to.
class ItemRoutesTest : public ::testing::Test {
 protected:
  ItemRoutesTest() {
    server_.store().SetClock([] { return udb::TLocalDateTime{2026, 3, 9, 10, 30, 0}; });
    PostOk("/api/service", {{"name", "Suit Dry Clean"}, {"category", "dry cleaning"},
                            {"unit_price", 850}});
  }

  // A wrong status is a non-fatal failure that prints path and body, and the answer is returned
  // all the same, so later checks in the test still run.
  TJson PostOk(const std::string& path, const TJson& body) {
    const THttpResult r = server_.Post(path, body.dump());
    EXPECT_EQ(r.status, 200) << path << " " << r.body;
    return JsonOf(r);
  }

  TJson GetOk(const std::string& target) {
    const THttpResult r = server_.Get(target);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    return JsonOf(r);
  }

  // The whole body is compared, so a refusal with an additional member or a slightly different
  // message fails too.
  void ExpectRefused(const std::string& path, const TJson& body, int status,
                     const std::string& message) {
    const THttpResult r = server_.Post(path, body.dump());
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(JsonOf(r), (TJson{{"ok", false}, {"error", message}})) << r.body;
  }

  TTestServer server_;
};

TEST_F(ItemRoutesTest, ATicketWithItemsCarriesThemInEveryOrderObject) {
  const TJson created = PostOk("/api/order", kTwoGarments);
  const TJson& order = created["order"];
  // The shirt is 3 x 120.10 = 360.30 plus extras of 50 and 99.99, which makes 510.29. The suit
  // adds 850, which gives 1360.29. The price arrives as the text "120.10" and one extra as the
  // text "99.99", so text amounts must count as well.
  EXPECT_EQ(order["total_amount"], 1360.29);
  // The request's own qty 9 and unitPrice 9999 lose against the items. Quantity 1 at the full
  // total keeps quantity times unit price equal to the total.
  EXPECT_EQ(order["qty"], 1);
  EXPECT_EQ(order["unit_price"], 1360.29);
  EXPECT_EQ(order["service_id"], 0);
  // Built from the first garment's name and the number of the others; the "ignored" name sent with
  // the ticket is dropped.
  EXPECT_EQ(order["service_name"], "Shirt + 1 more");
  // The name starts with the shirt, but the category is not the shirt's, which is "Laundry" below.
  EXPECT_EQ(order["category"], "Dry Cleaning");
  // 1360.29 less the 500 paid with the ticket.
  EXPECT_EQ(order["balance_amount"], 860.29);

  std::vector<std::string> members;
  // The names are collected in the order they are written, so the comparison also fails when
  // members change places, not only when one is added or lost.
  for (const auto& member : order["items"][0].items()) members.push_back(member.key());
  EXPECT_EQ(members, (std::vector<std::string>{"id", "line_no", "tag_code", "service_id",
                                               "service_name", "category", "qty", "unit_price",
                                               "extras", "line_total", "description", "notes",
                                               "status"}));
  const TJson& shirt = order["items"][0];
  EXPECT_EQ(shirt["tag_code"], "LW-2026-001-1");
  EXPECT_EQ(shirt["category"], "Laundry");
  EXPECT_EQ(shirt["unit_price"], 120.1);
  EXPECT_EQ(shirt["extras"], TJson::parse(R"([{"name":"Starch","amount":50},)"
                                          R"({"name":"Rush","amount":99.99}])"));
  // The extras are charged once for the line and not for each of the three pieces; per piece they
  // would add 449.97 instead of 149.99.
  EXPECT_EQ(shirt["line_total"], 510.29);
  EXPECT_EQ(shirt["description"], "White, cotton");
  EXPECT_EQ(shirt["notes"], "Ink on the cuff");
  EXPECT_EQ(shirt["status"], "Received");
  const TJson& suit = order["items"][1];
  EXPECT_EQ(suit["line_no"], 2);
  EXPECT_EQ(suit["service_id"], 1);
  // The request gave only serviceId 1 for this garment. Name and price come from the price list,
  // and the missing extras become an empty list and not null.
  EXPECT_EQ(suit["service_name"], "Suit Dry Clean");
  EXPECT_EQ(suit["unit_price"], 850);
  EXPECT_EQ(suit["extras"], TJson::array());

  // The same object in the state document, the search, the stage and payment answers.
  const int id = created["id"];
  EXPECT_EQ(GetOk("/api/state")["orders"][0], order);
  // A lower-case tag of the second garment finds the ticket, and the answer holds the whole order
  // with both garments, not just the one searched for.
  EXPECT_EQ(GetOk("/api/orders?q=lw-2026-001-2")["orders"][0], order);
  EXPECT_EQ(GetOk("/api/orders?id=" + std::to_string(id))["orders"][0], order);
  // Only the items are compared, because the payment changes the amounts of the ticket itself.
  const TJson paid = PostOk("/api/order-pay", {{"id", id}, {"amount", 100}})["order"];
  EXPECT_EQ(paid["items"], order["items"]);
  const TJson washing = PostOk("/api/order-status", {{"id", id}, {"status", "Washing"}})["order"];
  // Moving the ticket takes each of its garments along to the same stage.
  EXPECT_EQ(washing["items"][0]["status"], "Washing");
  EXPECT_EQ(washing["items"][1]["status"], "Washing");
}

TEST_F(ItemRoutesTest, AOneLineTicketAnswersAsBeforeBesideATicketWithItems) {
  // The ticket with items comes first, so the store already holds garments when the one-line
  // ticket is answered.
  PostOk("/api/order", kTwoGarments);
  const TJson one_line = PostOk("/api/order", {{"customer_name", "Baraka"},
                                               {"service_name", "Duvet"},
                                               {"qty", 2},
                                               {"unit_price", 450}})["order"];
  std::vector<std::string> members;
  for (const auto& member : one_line.items()) members.push_back(member.key());
  // The exact list shows that a one-line ticket has no "items" member at all, not even an empty
  // one.
  EXPECT_EQ(members, (std::vector<std::string>{
                         "id", "ticket_no", "customer_name", "customer_phone", "service_id",
                         "service_name", "category", "qty", "unit_price", "total_amount",
                         "paid_amount", "balance_amount", "payment_method", "mpesa_ref",
                         "garment_notes", "hanger_bin", "status", "due_date", "created_at",
                         "updated_at"}));
  EXPECT_EQ(one_line["total_amount"], 900);
  const TJson state = GetOk("/api/state");
  // Orders come newest first: the one-line ticket is at 0 and the earlier ticket with items at 1.
  EXPECT_EQ(state["orders"][0], one_line);
  EXPECT_TRUE(state["orders"][1].contains("items"));
}

TEST_F(ItemRoutesTest, UnreadableItemsAreRefusedNamingTheLineAndNothingIsStored) {
  const std::string long_name(201, 'x');
  const TJson shirt = {{"serviceName", "Shirt"}, {"unitPrice", 100}};
  struct Case {
    TJson items;
    std::string message;
  };
  // The first two cases fail for the list as a whole. In the others a good shirt stands before the
  // bad garment, so the message must say "Item 2", counted from 1, and the good line must not be
  // stored on its own.
  const std::vector<Case> cases = {
      {TJson::array(), "A ticket takes between 1 and 100 items."},
      {"Shirt", "A ticket takes between 1 and 100 items."},
      {{shirt, "Shirt"}, "Item 2: each item must be an object."},
      {{shirt, {{"serviceName", long_name}}}, "Item 2: a text is too long."},
      {{shirt, {{"serviceName", "Tie"}, {"extras", "Rush"}}},
       "Item 2: extras must be a list of names with amounts."},
      {{shirt, {{"serviceName", "Tie"}, {"extras", {{{"name", long_name}, {"amount", 1}}}}}},
       "Item 2: an extra's name is too long."},
      {{shirt, {{"serviceName", "Tie"}, {"qty", "two"}}},
       "Item 2: quantity / weight must be greater than zero."},
      {{shirt, {{"serviceName", "Tie"}, {"extras", {{{"name", "Rush"}, {"amount", "lots"}}}}}},
       "Item 2: the amount of the extra \"Rush\" must be zero or more and within the shop's "
       "range."},
      {{shirt, {{"serviceId", 7}}}, "Item 2: the chosen service was not found."},
  };
  for (const Case& c : cases) {
    ExpectRefused("/api/order", {{"customer_name", "Achieng"}, {"items", c.items}}, 400,
                  c.message);
  }
  // Every case above was refused, so there must be no order. The tables are counted as well,
  // because rows left without an order would not show in this answer.
  EXPECT_EQ(GetOk("/api/orders")["total"], 0);
  // The store is read directly while the server is running, so the test takes the lock that guards
  // it.
  std::lock_guard<std::mutex> guard(server_.api().LaundryLock());
  for (const char* table : {"order_items", "order_item_extras", "payments"}) {
    // COUNT(*) gives one row even for an empty table, so the result can be used without asking
    // whether there is a row.
    EXPECT_EQ(server_.store().Query(std::string("SELECT COUNT(*) AS n FROM ") + table + ";")->Int("n"), 0)
        << table;
  }
}

TEST_F(ItemRoutesTest, ItemStageMovesOneGarmentAndAnswersEveryRefusal) {
  const int id = PostOk("/api/order", kTwoGarments)["id"];
  // One of two garments is ready, so the ticket itself must stay "Received". The tag is sent in
  // lower case on purpose.
  const TJson first = PostOk("/api/item-stage", {{"tag", "lw-2026-001-1"}, {"status", "Ready"}});
  EXPECT_EQ(first["ticket_moved"], false);
  EXPECT_EQ(first["order"]["status"], "Received");
  EXPECT_EQ(first["order"]["items"][0]["status"], "Ready");
  // This is the last garment to get there, and now the ticket follows to "Ready". The stage sent
  // as "ready" is accepted too.
  const TJson second = PostOk("/api/item-stage", {{"tag", "LW-2026-001-2"}, {"status", "ready"}});
  EXPECT_EQ(second["ticket_moved"], true);
  EXPECT_EQ(second["order"]["status"], "Ready");
  // The JSON type keeps the order of its members, so this pins "ok" as the first one.
  EXPECT_EQ(second.begin().key(), "ok");

  // The ticket has two garments, so tag 3 does not exist: 404. A stage that a single garment may
  // not take gives 400, and a ticket that has already left gives 409.
  ExpectRefused("/api/item-stage", {{"tag", "LW-2026-001-3"}, {"status", "Ready"}}, 404,
                "Garment tag not found.");
  ExpectRefused("/api/item-stage", {{"tag", "LW-2026-001-1"}, {"status", "Collected"}}, 400,
                "A garment moves up to Ready; the ticket as a whole is collected.");

  // The ticket still owes 860.29, so the request settles the balance in the same step in which it
  // is collected.
  PostOk("/api/order-status",
         {{"id", id}, {"status", "Collected"}, {"settle_balance", true}, {"payment_method", "Cash"}});
  ExpectRefused("/api/item-stage", {{"tag", "LW-2026-001-1"}, {"status", "Washing"}}, 409,
                "Ticket LW-2026-001 was already collected: garment LW-2026-001-1 went home with "
                "it.");
  // The refused move to "Washing" must have changed nothing. Both garments became "Collected"
  // through the ticket, the way the message above points to.
  const TJson collected = GetOk("/api/orders?q=LW-2026-001-1")["orders"][0];
  EXPECT_EQ(collected["items"][0]["status"], "Collected");
  EXPECT_EQ(collected["items"][1]["status"], "Collected");
}

}  // namespace
}  // namespace zalefi::uapi
