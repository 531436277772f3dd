// GET /api/orders over HTTP, and the search keys kept by the store.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/order_rows.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "uapi/json_fields.h"
#include "udb/order_search.h"

namespace zalefi::uapi {
namespace {

using testing::THttpResult;
using testing::TOrderRow;
using testing::TTestServer;

// Parsing runs with exceptions off, so malformed text gives a discarded value instead of a throw.
// The failure is recorded together with the raw body, and the caller still gets that value back.
TJson JsonOf(const THttpResult& r) {
  TJson parsed = TJson::parse(r.body, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << r.body;
  return parsed;
}

// Keeps the order of the answer, so comparing the result with a list checks the sorting as well as
// the matches.
std::vector<std::string> Tickets(const TJson& answer) {
  std::vector<std::string> tickets;
  for (const auto& order : answer["orders"]) tickets.push_back(order["ticket_no"]);
  return tickets;
}

class OrderSearchTest : public ::testing::Test {
 protected:
  // The clock reads now_ through this on every call, so a test moves the store's time simply by
  // changing the field.
  OrderSearchTest() { server_.store().SetClock([this] { return now_; }); }

  // The query goes into the URL as it stands, so callers must percent-encode it: %20 for a blank,
  // %2B for a plus sign. Status 200 is expected here, which is why refusals are tested with
  // server_.Get directly.
  TJson Search(const std::string& query) {
    const THttpResult r = server_.Get("/api/orders?" + query);
    EXPECT_EQ(r.status, 200) << query << " " << r.body;
    return JsonOf(r);
  }

  // The given fields replace defaults of the same name, so a test spells out only what it searches
  // for.
  TJson Create(const TJson& fields) {
    TJson body = {{"service_name", "Wash & Fold"}, {"unit_price", 200}};
    body.update(fields);
    const THttpResult r = server_.Post("/api/order", body.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    // One minute per ticket gives each its own creation time and a definite newest-first order.
    // The minute is not carried into the hour; the test that creates the most tickets this way
    // ends at 32.
    ++now_.minute;
    return JsonOf(r)["order"];
  }

  TTestServer server_;
  udb::TLocalDateTime now_{2026, 3, 9, 8, 0, 0};
};

// Tickets are numbered in creation order, 001 to 003, and each key below belongs to one of them.
// The single letter "i" occurs in all three customer names and so shows the sorting.
TEST_F(OrderSearchTest, FindsTicketsByEveryKindOfKey) {
  Create({{"customer_name", "Amina Otieno"}, {"customer_phone", "0711 000 111"}});
  // The name is stored with two blanks between its words, so the name cases below show that
  // spacing counts neither in the stored text nor in the typed one.
  Create({{"customer_name", "Wanjiku  Kamau"},
          {"customer_phone", "+254 722 111 333"},
          {"hanger_bin", "Rack C-7"},
          {"mpesa_ref", "qk12ab"}});
  Create({{"customer_name", "Brian Mwangi"}, {"customer_phone", "0733 444 555"}});

  const struct {
    const char* q;
    std::vector<std::string> tickets;
  } cases[] = {
      {"lw-2026-002", {"LW-2026-002"}},                 // ticket number, any case
      {"2026-003", {"LW-2026-003"}},                    // part of a ticket number
      {"WANJIKU%20%20KAMAU", {"LW-2026-002"}},         // name, other case and spacing
      {"wanjikukamau", {"LW-2026-002"}},                // name without the blank
      {"0722-111-333", {"LW-2026-002"}},                // phone stored with +254
      {"%2B254711000111", {"LW-2026-001"}},             // phone stored with a leading 0
      {"444%20555", {"LW-2026-003"}},                   // part of a phone
      {"rack%20c-7", {"LW-2026-002"}},                  // rack or bin
      {"QK12AB", {"LW-2026-002"}},                      // payment reference
      {"i", {"LW-2026-003", "LW-2026-002", "LW-2026-001"}},  // newest first
      {"nobody", {}},
  };
  for (const auto& c : cases) {
    const TJson answer = Search(std::string("q=") + c.q);
    EXPECT_EQ(Tickets(answer), c.tickets) << c.q;
    // No case has more matches than fit on one page, so the total must equal the number of tickets
    // listed.
    EXPECT_EQ(answer["total"], c.tickets.size()) << c.q;
  }
  // The same order objects as the state document, members in the same order.
  const TJson state = JsonOf(server_.Get("/api/state"));
  // The state document also lists newest first, so the first ticket created sits at index 2 of
  // three.
  EXPECT_EQ(Search("q=amina")["orders"][0], state["orders"][2]);
}

// Tickets 1, 3 and 5 carry the searched name, and tickets 1 to 3 are moved to Ready. That gives
// three ready tickets, two of them with the name (1 and 3), and one still received with it (5).
TEST_F(OrderSearchTest, StageFilterCountsEveryMatchAndRefusesUnknownStages) {
  for (int i = 0; i < 5; ++i) {
    const TJson order = Create({{"customer_name", i % 2 ? "Kamau" : "Otieno"}});
    if (i < 3) {
      ASSERT_EQ(server_.Post("/api/order-status",
                             TJson{{"id", order["id"]}, {"status", "Ready"}}.dump())
                    .status,
                200);
    }
  }
  TJson ready = Search("stage=ready&limit=2");
  // The total counts all matches, not just the page: limit=2 lists two tickets while three are
  // ready.
  EXPECT_EQ(ready["total"], 3);
  EXPECT_EQ(Tickets(ready), (std::vector<std::string>{"LW-2026-003", "LW-2026-002"}));
  EXPECT_EQ(Search("stage=Ready&q=otieno")["total"], 2);
  EXPECT_EQ(Search("stage=received&q=otieno")["total"], 1);
  EXPECT_EQ(Search("stage=all")["total"], 5);

  // Values that cannot be used get 400. A well-formed before_id that belongs to no ticket gets 404
  // instead.
  EXPECT_EQ(server_.Get("/api/orders?stage=lost").status, 400);
  EXPECT_EQ(server_.Get("/api/orders?limit=0").status, 400);
  EXPECT_EQ(server_.Get("/api/orders?limit=ten").status, 400);
  EXPECT_EQ(server_.Get("/api/orders?before_id=x").status, 400);
  EXPECT_EQ(server_.Get("/api/orders?before_id=999").status, 404);
}

// Each page is asked for by the id of the last ticket on the page before, not by an offset. New
// tickets sort ahead of that point, so they cannot push a ticket already seen onto the next page.
TEST_F(OrderSearchTest, PagesHaveNoGapsOrRepeatsWhileTicketsAreAdded) {
  std::set<std::string> taken;
  for (int i = 0; i < 23; ++i) {
    taken.insert(Create({{"customer_name", "Otieno " + std::to_string(i)}})["ticket_no"]);
  }
  // Two tickets share one second: the id orders them.
  --now_.minute;
  // Shares 08:22 with the 23rd ticket. In the second walk 28 tickets are listed, so the first page
  // holds numbers 28 to 24 and the next starts at 23: the page break falls between the two equal
  // times, and a cursor that compared times alone would skip or repeat one.
  taken.insert(Create({{"customer_name", "Otieno same second"}})["ticket_no"]);

  std::vector<std::string> newcomers;
  // Every customer here matches the name, so the walk with a search text and the one without must
  // list the same tickets.
  for (const std::string query : {"q=otieno", ""}) {
    std::vector<std::string> seen;
    std::string cursor;
    // The bound ends the test if a cursor stops advancing; the walks themselves need five and six
    // pages.
    for (int page = 0; page < 10; ++page) {
      const TJson answer = Search(query + "&limit=5" + cursor);
      for (const auto& order : answer["orders"]) seen.push_back(order["ticket_no"]);
      // A page shorter than the limit is the last one. With 24 tickets the pages hold 5, 5, 5, 5
      // and 4.
      if (answer["orders"].size() < 5) break;
      cursor = "&before_id=" + std::to_string(answer["orders"].back()["id"].get<int>());
      newcomers.push_back(Create({{"customer_name", "Otieno newcomer"}})["ticket_no"]);
    }
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), taken) << query;
    // The set comparison above finds gaps but hides repeats; the count reveals them.
    EXPECT_EQ(seen.size(), taken.size()) << query;
    taken.insert(newcomers.begin(), newcomers.end());  // listed from the next walk on
  }
}

// With 230 rows, the first one lies outside the 200 newest, so only a search over the whole table
// can find it.
TEST_F(OrderSearchTest, ReachesTicketsOlderThanTheNewestTwoHundred) {
  int oldest_id = 0;
  for (int i = 0; i < 230; ++i) {
    TOrderRow row;
    row.ticket_no = "LW-2025-" + std::to_string(1000 + i);
    // Starting minutes and seconds at 10 keeps both at two digits without padding, so the texts
    // sort as times: row 0 is 09:10:10 and row 229 is 09:13:39.
    row.created_at = "2025-06-01 09:" + std::to_string(10 + i / 60) + ":" +
                     std::to_string(10 + i % 50);
    row.customer_name = i == 0 ? "Grace Achieng" : "Walk-in " + std::to_string(i);
    row.customer_phone = i == 0 ? "0700 123 456" : "0711 " + std::to_string(100000 + i);
    const int id = testing::InsertOrderRow(server_.store(), row);
    if (i == 0) oldest_id = id;
  }
  const TJson state = JsonOf(server_.Get("/api/state"));
  // Proves the premise: the state document does not list the oldest ticket, so the searches below
  // cannot be answered from that list.
  for (const auto& order : state["orders"]) ASSERT_NE(order["id"], oldest_id);

  EXPECT_EQ(Tickets(Search("q=254700123456")), std::vector<std::string>{"LW-2025-1000"});
  EXPECT_EQ(Tickets(Search("q=lw-2025-1000")), std::vector<std::string>{"LW-2025-1000"});
  const TJson by_id = Search("id=" + std::to_string(oldest_id));
  EXPECT_EQ(by_id["total"], 1);
  EXPECT_EQ(by_id["orders"][0]["customer_name"], "Grace Achieng");
  // A limit above 200 is cut to 200 rather than refused, unlike limit=0.
  EXPECT_EQ(Search("limit=500")["orders"].size(), 200u);

  const THttpResult missing = server_.Get("/api/orders?id=99999");
  EXPECT_EQ(missing.status, 404);
  // The body is compared byte for byte, including the line break that ends it.
  EXPECT_EQ(missing.body, "{\"ok\":false,\"error\":\"Garment ticket not found.\"}\r\n");
}

TEST_F(OrderSearchTest, TicketNumbersTypedWithoutTheirZerosFindTheTicket) {
  int minute = 10;
  for (const char* ticket : {"LW-2025-004", "LW-2026-004", "LW-2026-040", "LW-2026-400",
                             "LW-2026-1000", "ZW-2026-007"}) {
    TOrderRow row;
    row.ticket_no = ticket;
    // Later entries of the list are newer, which is why LW-2026-400 comes before LW-2026-004 in
    // the expected results.
    row.created_at = "2026-03-09 08:" + std::to_string(minute++) + ":00";
    testing::InsertOrderRow(server_.store(), row);
  }
  // The tail is brought to at least three digits: 4, 04 and 0004 all become 004, while 1000 stays
  // as it is. A text without the letter prefix is also matched as typed, so "2026-4" finds
  // 2026-400 too, but not 2026-040.
  const struct {
    const char* q;
    std::vector<std::string> tickets;
  } cases[] = {
      {"LW-2026-4", {"LW-2026-004"}},   // a whole number: that ticket alone
      {"lw-2026-04", {"LW-2026-004"}},
      {"LW-2026-0004", {"LW-2026-004"}},
      {"LW-2026-004", {"LW-2026-004"}},
      {"LW-2026-40", {"LW-2026-040"}},
      {"LW-2026-5", {}},
      {"2026-4", {"LW-2026-400", "LW-2026-004"}},  // a part: as typed, and with zeros
      {"2025-4", {"LW-2025-004"}},
      {"2026-1000", {"LW-2026-1000"}},
      {"zw-2026-7", {"ZW-2026-007"}},  // other prefixes keep theirs
      {"LW-2026-7", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tickets(Search(std::string("q=") + c.q)), c.tickets) << c.q;
  }
  // Texts that only look alike are searched as typed.
  for (const char* typed : {"Rack C-7", "0722-111-333", "12-2026-4", "LW-26-4", "LW-2026-"}) {
    // An empty result means that the text is not read as a ticket number, for instance because the
    // year has two digits or nothing follows the last dash.
    EXPECT_EQ(udb::TicketNumberWithZeros(typed), "") << typed;
  }
}

// A database from before the search keys: they are added and filled at open,
// and a rack changed afterwards is found by its new name.
TEST(OrderSearchKeys, OlderDatabaseGainsFilledKeys) {
  testing::TTempDir dir;
  const std::string path = dir.file("laundry_pos.sqlite3");
  {
    // The block closes the store before the file is altered through a second connection.
    udb::TLaundryDB db(path);
    TOrderRow row;
    row.ticket_no = "LW-2024-001";
    row.customer_name = "Njeri Wambui";
    testing::InsertOrderRow(db, row);
  }
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // Triggers and index go first, because SQLite refuses to drop a column that either of them
    // still uses.
    ASSERT_EQ(sqlite3_exec(raw,
                           "DROP TRIGGER trg_orders_search_insert; "
                           "DROP TRIGGER trg_orders_search_update; DROP INDEX idx_orders_search; "
                           "ALTER TABLE orders DROP COLUMN search_text; "
                           "ALTER TABLE orders DROP COLUMN search_phone;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }
  udb::TLaundryDB db(path);
  udb::TOrderPage page;
  // Nothing has written to the ticket since the columns were dropped, so a match proves that
  // opening the store filled the key of an existing row.
  ASSERT_TRUE(udb::SearchOrders(db, {"njeri wambui", "", 50, 0}, page));
  ASSERT_EQ(page.total, 1);
  udb::TOrderRecord order;
  std::string message;
  ASSERT_TRUE(db.UpdateOrderStatus(page.orders[0].id, "Ready", "Shelf 9", false, "", "", order,
                                   message));
  // Finding "shelf9" requires the key to be rebuilt by the update; the value filled at open did
  // not contain the new rack.
  ASSERT_TRUE(udb::SearchOrders(db, {"shelf9", "Ready", 50, 0}, page));
  EXPECT_EQ(page.total, 1);
}

}  // namespace
}  // namespace zalefi::uapi
