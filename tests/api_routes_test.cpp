// The laundry routes driven over HTTP against a real server and store.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/http_client.h"
#include "tests/support/test_server.h"
#include "uapi/json_fields.h"
#include "udb/clock.h"

namespace zalefi::uapi {
namespace {

using testing::THttpResult;
using testing::TTestServer;

// Two kinds of refusal share this message: a body that does not parse to a JSON object, and a text
// value longer than its route accepts.
const std::string kUnreadable = "Please check the entered details and try again.";

// Parses without exceptions: the false argument makes the parser return a discarded value for bad
// input, so a broken body shows up as a test failure that prints the body instead of a thrown
// exception. The check is non-fatal, so the caller goes on with whatever was parsed.
TJson JsonOf(const THttpResult& r) {
  TJson parsed = TJson::parse(r.body, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << r.body;
  return parsed;
}

// Expects the exact error envelope with this status and message.
void ExpectError(const THttpResult& r, int status, const std::string& message) {
  // The parsed comparison rules out extra keys in the envelope. The check on the raw text below it
  // also pins what parsing would hide: "ok" is written first, "error" second, and no spaces stand
  // between them.
  EXPECT_EQ(r.status, status) << r.body;
  const TJson j = JsonOf(r);
  EXPECT_EQ(j, (TJson{{"ok", false}, {"error", message}})) << r.body;
  EXPECT_EQ(r.body.rfind("{\"ok\":false,\"error\":", 0), 0u) << r.body;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own server and store.
// The tests rely on this when they expect the first order to have id 1 and ticket LW-2026-001.
class ApiRoutesTest : public ::testing::Test {
 protected:
  // Pins the store's clock to 9 March 2026, 10:30. The year in ticket numbers, the due dates,
  // today's revenue and the days of the daily flow are derived from it, so the expected values
  // below hold on whatever day the tests run. A test may set another clock later through the same
  // store.
  ApiRoutesTest() {
    server_.store().SetClock([] { return udb::TLocalDateTime{2026, 3, 9, 10, 30, 0}; });
  }

  // Sends the body and requires status 200, the JSON content type and an answer whose first key is
  // "ok" with the value true. It returns the whole answer so that the caller can pick out a part;
  // these checks do not stop the test, they only mark it as failed.
  TJson PostOk(const std::string& path, const TJson& body) {
    const THttpResult r = server_.Post(path, body.dump());
    EXPECT_EQ(r.status, 200) << path << " " << r.body;
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
    const TJson j = JsonOf(r);
    EXPECT_EQ(j.begin().key(), "ok");
    EXPECT_EQ(j["ok"], true);
    return j;
  }

  // Checks only the status and that the body parses. Unlike PostOk it does not ask for an "ok"
  // key, so it serves the state document and report previews as well as JSON receipts.
  TJson GetJson(const std::string& target) {
    const THttpResult r = server_.Get(target);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    return JsonOf(r);
  }

  // A custom-service order; returns the order object of the answer.
  TJson NewOrder(const std::string& customer, double price, double paid = 0) {
    // No quantity is sent, so the order total equals the price: NewOrder("Payer", 300) owes 300.
    // The order is copied out of the answer before the temporary document goes away.
    return PostOk("/api/order", {{"customer_name", customer},
                                 {"service_name", "Wash & Fold"},
                                 {"unit_price", price},
                                 {"paid_amount", paid}})["order"];
  }

  TTestServer server_;
};

// ---- POST /api/order --------------------------------------------------------

TEST_F(ApiRoutesTest, OrderAnswerCarriesTheOrderAndItsTicket) {
  // Both spellings of the customer name are sent and the snake_case one must win, while the other
  // camelCase keys are read because they have no rival. A comma in a text number is dropped as a
  // thousands separator, not read as a decimal point: "2,5" becomes 25 and "1,000" becomes 1000,
  // giving a total of 25 * 1000 = 25000.
  const TJson j = PostOk("/api/order", {{"customerName", "Camel Case"},
                                        {"customer_name", "Wanjiku Kamau"},
                                        {"customerPhone", "0712 000 000"},
                                        {"serviceName", "Duvet"},
                                        {"qty", "2,5"},
                                        {"unitPrice", "1,000"},
                                        {"mpesaRef", "qk12ab"}});
  // Collects the keys in the order the answer lists them, so moving a key fails the test just as
  // adding or losing one does.
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "id", "ticket_no", "order", "receipt_url",
                                            "receipt_fragment", "receipt_escpos"}));
  const int id = j["id"];
  EXPECT_EQ(j["receipt_url"], "/api/receipt/" + std::to_string(id));
  EXPECT_EQ(j["ticket_no"], "LW-2026-001");
  EXPECT_EQ(j["order"]["customer_name"], "Wanjiku Kamau");
  EXPECT_EQ(j["order"]["customer_phone"], "0712 000 000");
  EXPECT_EQ(j["order"]["qty"], 25);
  EXPECT_EQ(j["order"]["total_amount"], 25000);
  // The reference is stored in capitals. The payment method and the category on the next lines
  // were not sent, so they show the defaults of a custom-service order.
  EXPECT_EQ(j["order"]["mpesa_ref"], "QK12AB");
  EXPECT_EQ(j["order"]["payment_method"], "M-Pesa");
  EXPECT_EQ(j["order"]["category"], "Laundry");
  EXPECT_NE(j["receipt_fragment"].get<std::string>().find("LW-2026-001"), std::string::npos);
  EXPECT_NE(j["receipt_escpos"].get<std::string>().find("LW-2026-001"), std::string::npos);

  // A JSON number keeps its fraction, unlike the text "2,5" above: 2.5 * 150 = 375.
  const TJson only_camel = PostOk("/api/order", {{"customerName", "Only Camel"},
                                                 {"serviceName", "Shirt"},
                                                 {"qty", 2.5},
                                                 {"unitPrice", 150}});
  EXPECT_EQ(only_camel["order"]["customer_name"], "Only Camel");
  EXPECT_EQ(only_camel["order"]["qty"], 2.5);
  EXPECT_EQ(only_camel["order"]["total_amount"], 375);
}

// The two services get ids 1 and 2. A serviceId of 2.5 lies halfway between 2 and 3 and must go to
// the even 2, which is Shirt Press; rounding half up would ask for service 3, which does not exist
// here. Name and price are then taken from the catalogue, as the order sends neither.
TEST_F(ApiRoutesTest, OrderServiceIdRoundsHalfToEven) {
  PostOk("/api/service", {{"name", "Suit Dry Clean"}, {"category", "dry cleaning"},
                          {"unit_price", 800}});
  PostOk("/api/service", {{"name", "Shirt Press"}, {"category", "ironing"}, {"unit_price", 120}});
  const TJson order = PostOk("/api/order", {{"customerName", "Baraka"}, {"serviceId", 2.5}})["order"];
  EXPECT_EQ(order["service_id"], 2);
  EXPECT_EQ(order["service_name"], "Shirt Press");
  EXPECT_EQ(order["unit_price"], 120);
}

TEST_F(ApiRoutesTest, UnreadableBodiesAndRefusals) {
  // "[]" and "\"text\"" are valid JSON but not objects, so they must be refused with the same
  // message as an empty, blank, malformed or cut-off body. Each body is sent to each listed route.
  for (const char* body : {"", "   ", "[]", "not json", "\"text\"", "{\"a\":"}) {
    for (const char* path : {"/api/order", "/api/order-status", "/api/order-pay",
                             "/api/measurement", "/api/service", "/api/settings", "/api/preset"}) {
      ExpectError(server_.Post(path, body), 400, kUnreadable);
    }
  }
  // From here on the bodies are readable objects, so each route answers with a message of its own.
  // A name made only of spaces counts as missing.
  ExpectError(server_.Post("/api/order", R"({"customer_name":"  ","service_name":"X"})"), 400,
              "Customer name is required.");
  ExpectError(server_.Post("/api/settings", R"({"shop_name":" "})"), 400,
              "Shop name cannot be empty.");
  ExpectError(server_.Post("/api/measurement", R"({"customer_name":""})"), 400,
              "Customer name is required for measurement card.");
  ExpectError(server_.Post("/api/order-pay", R"({"id":99,"amount":5})"), 400,
              "Ticket not found.");
  // A refused request must leave nothing behind, so the order list is still empty after all the
  // posts above.
  EXPECT_TRUE(GetJson("/api/state")["orders"].empty());
}

TEST_F(ApiRoutesTest, AbsurdTextsAndValuesAreRefusedWithTheRouteMessages) {
  // Each text is one character over its limit: 200 for short fields such as names, phones, dates
  // and references, and 4000 for notes and the receipt footer.
  const std::string name_201(201, 'n');
  const std::string text_4001(4001, 'x');
  const TJson order = {{"customer_name", "Amina"}, {"service_name", "Wash"}, {"unit_price", 100}};
  // Takes the body by value, so each case changes a copy and the valid base order stays as it was.
  // A case therefore differs from an acceptable order in a single key, and the refusal can only
  // come from that key.
  const auto with = [](TJson body, const char* key, const TJson& value) {
    body[key] = value;
    return body;
  };
  // The route uses this one message for totals that are too large as well as for those that are
  // not positive. In the same way the service route answers a price of 1e13 with its message about
  // negative prices.
  const char* kTooLarge = "Order total must be greater than zero.";
  // The order-status and order-pay cases name ticket 1, which does not exist in this test. They
  // still expect the message about the entered details and not "Ticket not found.", so the length
  // check has to run before the ticket is looked up.
  const struct {
    const char* path;
    TJson body;
    std::string message;
  } cases[] = {
      {"/api/order", with(order, "customer_name", name_201), kUnreadable},
      {"/api/order", with(order, "customerPhone", name_201), kUnreadable},
      {"/api/order", with(order, "dueDate", name_201), kUnreadable},
      {"/api/order", with(order, "garment_notes", text_4001), kUnreadable},
      {"/api/order", with(order, "qty", 1e13), kTooLarge},
      {"/api/order", with(order, "unit_price", 2e12), kTooLarge},
      {"/api/order", with(order, "unit_price", 1e302), kTooLarge},
      {"/api/order-status", {{"id", 1}, {"hanger_bin", name_201}}, kUnreadable},
      {"/api/order-pay", {{"id", 1}, {"amount", 5}, {"mpesa_ref", name_201}}, kUnreadable},
      {"/api/measurement", {{"customer_name", "Otieno"}, {"notes", text_4001}}, kUnreadable},
      {"/api/service", {{"name", name_201}}, kUnreadable},
      {"/api/service", {{"name", "Rug"}, {"unit_price", 1e13}}, "Unit price cannot be negative."},
      {"/api/settings", {{"shop_name", name_201}}, kUnreadable},
      {"/api/settings", {{"receipt_footer", text_4001}}, kUnreadable},
  };
  for (const auto& c : cases) ExpectError(server_.Post(c.path, c.body.dump()), 400, c.message);
  // Shows that the refusals happened before anything was written, for orders, services and
  // measurement cards alike.
  const TJson state = GetJson("/api/state");
  EXPECT_TRUE(state["orders"].empty());
  EXPECT_TRUE(state["services"].empty());
  EXPECT_TRUE(state["measurements"].empty());

  // At the limits everything is taken.
  std::string notes;
  // Each step adds one two-byte UTF-8 character, so the notes are 4000 characters but 8000 bytes
  // long. They are accepted only if the limit counts characters and not bytes.
  for (int i = 0; i < 4000; ++i) notes += "\xC3\xA9";
  // The three changes are nested to put the name, the notes and the price at their limits in one
  // order. With a quantity of one the total is 1e12, the largest amount this test expects to be
  // taken; 2e12 was refused above.
  const TJson taken = PostOk("/api/order", with(with(with(order, "customer_name", std::string(200, 'n')),
                                                     "garment_notes", notes),
                                                "unit_price", 1e12))["order"];
  EXPECT_EQ(taken["customer_name"], std::string(200, 'n'));
  EXPECT_EQ(taken["garment_notes"], notes);
  EXPECT_EQ(taken["total_amount"], 1e12);
}

TEST_F(ApiRoutesTest, StoredTextsLoseControlCharactersAndDueDatesStayAsTyped) {
  // The explicit lengths are needed because these strings contain a zero byte, where a plain C
  // string would end. The zero byte and the escape character vanish, while the printable "[0m"
  // after the escape stays, so the name becomes "Ali[0m".
  const TJson order = PostOk("/api/order", {{"customer_name", std::string("Al\0i\x1B[0m", 8)},
                                            {"service_name", "Wash\x07"},
                                            {"unit_price", 100},
                                            {"garment_notes", "Collar\r\nstain\x07\there"},
                                            {"hanger_bin", std::string("\tB4\0", 4)},
                                            {"dueDate", " next week "}})["order"];
  EXPECT_EQ(order["customer_name"], "Ali[0m");
  EXPECT_EQ(order["service_name"], "Wash");
  // Notes keep line breaks and tabs because they may run over several lines; only the bell
  // character is dropped.
  EXPECT_EQ(order["garment_notes"], "Collar\r\nstain\there");
  EXPECT_EQ(order["hanger_bin"], "B4");
  // The due date is trimmed but not parsed, so free wording such as "next week" is accepted.
  EXPECT_EQ(order["due_date"], "next week");
  // The footer literal is split before "Bye" because B is a hexadecimal digit: written in one
  // piece, the compiler would read it as part of the \x1B escape.
  const TJson settings =
      PostOk("/api/settings", {{"shop_name", "Shop\x1B"}, {"receipt_footer", "Thanks\n\x1B" "Bye"}})
          ["settings"];
  EXPECT_EQ(settings["shop_name"], "Shop");
  EXPECT_EQ(settings["receipt_footer"], "Thanks\nBye");
}

TEST_F(ApiRoutesTest, LongTurnaroundAndGraceAreClampedToAYearAndTenYears) {
  // One value is sent as a number and the other as text, both at the largest 32-bit integer. They
  // are lowered to the limits instead of being refused: 10 * 365 = 3650 days and 365 * 24 = 8760
  // hours.
  const TJson settings = PostOk("/api/settings", {{"pickup_grace_days", 2147483647},
                                                  {"default_turnaround_hrs", "2147483647"}})
                             ["settings"];
  EXPECT_EQ(settings["pickup_grace_days"], 3650);
  EXPECT_EQ(settings["default_turnaround_hrs"], 8760);
  const int service = PostOk("/api/service", {{"name", "Rug"}, {"unit_price", 500},
                                              {"turnaround_hrs", 2147483647}})["id"];
  // A service's own turnaround has the same ceiling as the default one. The order below then gets
  // its due date by adding the clamped hours to the clock.
  EXPECT_EQ(GetJson("/api/state")["services"][0]["turnaround_hrs"], 8760);
  // The clock reads 2026-03-09 10:30; a year of hours later is the same day of 2027.
  const TJson order =
      PostOk("/api/order", {{"customer_name", "Amina"}, {"service_id", service}})["order"];
  EXPECT_EQ(order["due_date"], "2027-03-09");
}

TEST_F(ApiRoutesTest, TextFieldHoldingAListIsAnErrorAndTheNextRequestIsServed) {
  // A list where text is expected ends in status 500, not 400, but the answer must still be the
  // JSON envelope with a message. The wording is left open, so ExpectError is not used.
  const THttpResult r = server_.Post("/api/order", R"({"customer_name":["a","b"],"qty":1})");
  EXPECT_EQ(r.status, 500);
  const TJson j = JsonOf(r);
  EXPECT_EQ(j["ok"], false);
  EXPECT_FALSE(j["error"].get<std::string>().empty());
  // The order must go through after the failure, which shows that the server still answers and the
  // store still takes writes.
  NewOrder("After The Error", 100);
}

TEST_F(ApiRoutesTest, RoutesMatchMethodAndPathExactly) {
  // The pairs cover a known path with the wrong method, a path in capitals, one with a trailing
  // slash and one that does not exist. A wrong method gets the same 404 as an unknown path, not a
  // 405.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/order"}, {"POST", "/api/state"}, {"GET", "/API/STATE"},
           {"GET", "/api/state/"}, {"POST", "/api/receipt/1"}, {"POST", "/api/export/csv"},
           {"GET", "/api/unknown"}, {"PUT", "/api/order"}}) {
    const THttpResult r = testing::HttpRequest(server_.port(), method, path, "{}",
                                               "application/json");
    ExpectError(r, 404, "Requested action is not available.");
  }
}

// ---- stage changes and payments ----------------------------------------------

TEST_F(ApiRoutesTest, StageChangeUsesTheSecondIdAndReadsSettleWords) {
  // In a new store the seven orders get ids 1 to 7, so the ids used below are known without
  // reading them from the answers.
  for (int i = 1; i <= 7; ++i) NewOrder("Customer " + std::to_string(i), 500);

  // Two different tickets are named on purpose: "id" 7 must win over "order_id" 5. The word "Yes"
  // counts as a request to settle, so the whole balance of 500 is paid in the same step, and
  // status and payment method are matched without regard to case.
  const TJson changed = PostOk("/api/order-status", {{"order_id", 5}, {"id", 7},
                                                     {"status", "washing"},
                                                     {"settle_balance", "Yes"},
                                                     {"payment_method", "cash"},
                                                     {"mpesa_ref", "r1"}})["order"];
  EXPECT_EQ(changed["id"], 7);
  EXPECT_EQ(changed["status"], "Washing");
  EXPECT_EQ(changed["paid_amount"], 500);
  EXPECT_EQ(changed["balance_amount"], 0);
  EXPECT_EQ(changed["payment_method"], "Cash");
  EXPECT_EQ(GetJson("/api/receipt/5?format=json")["ticket_no"], "LW-2026-005");

  // Ticket 5 must be untouched. Checking only the answer for ticket 7 would not reveal a change
  // made to both.
  const TJson state = GetJson("/api/state");
  for (const TJson& order : state["orders"]) {
    if (order["id"] == 5) {
      EXPECT_EQ(order["status"], "Received");
    }
  }

  // A settle_balance of 0 means no, so the ticket moves on and gets its shelf while the 500 stays
  // owed.
  const TJson unsettled = PostOk("/api/order-status", {{"id", 6}, {"status", "Ready"},
                                                       {"settle_balance", 0},
                                                       {"hanger_bin", "Shelf C-05"}})["order"];
  EXPECT_EQ(unsettled["balance_amount"], 500);
  EXPECT_EQ(unsettled["hanger_bin"], "Shelf C-05");

  ExpectError(server_.Post("/api/order-status", R"({"id":6,"status":"done"})"), 400,
              "Invalid workflow status. Choose Received, Washing, Ironing, Tailoring, Ready, or "
              "Collected.");
}

TEST_F(ApiRoutesTest, PaymentUsesAmountOverPayAmount) {
  const int id = NewOrder("Payer", 300)["id"];
  // Both amounts are sent and "amount" decides: 300 - 50 = 250 is left, where pay_amount would
  // have left 200. With no method given the payment counts as M-Pesa.
  const TJson paid = PostOk("/api/order-pay", {{"order_id", id}, {"pay_amount", 100},
                                               {"amount", 50}, {"mpesa_ref", "qa1"}})["order"];
  EXPECT_EQ(paid["paid_amount"], 50);
  EXPECT_EQ(paid["balance_amount"], 250);
  EXPECT_EQ(paid["payment_method"], "M-Pesa");
  EXPECT_EQ(paid["mpesa_ref"], "QA1");

  // Without "amount" the route falls back to pay_amount, here a text with a thousands separator.
  // The 1000 exceeds the 250 owed, and the balance stops at 0 instead of going negative.
  const TJson text_amount =
      PostOk("/api/order-pay", {{"id", id}, {"pay_amount", "1,000"}, {"payment_method", "card"}});
  EXPECT_EQ(text_amount["order"]["balance_amount"], 0);
  ExpectError(server_.Post("/api/order-pay", TJson{{"id", id}, {"amount", 1}}.dump()), 400,
              "This ticket is already fully paid.");
  // The ticket is already paid, yet an unreadable amount gets the message about the amount. The
  // amount is thus checked before the balance, and this order decides which message the user sees.
  ExpectError(server_.Post("/api/order-pay", TJson{{"id", id}, {"amount", "abc"}}.dump()), 400,
              "Payment amount must be greater than zero.");
}

// ---- cards, catalogue, settings, presets ----------------------------------------

TEST_F(ApiRoutesTest, ServiceDefaultsAndCardSaving) {
  // The turnaround "abc" is not a number and falls back to 24 hours, the same value the blanket
  // gets by leaving the field out.
  const int id = PostOk("/api/service", {{"name", "Curtains"}, {"unit_price", "1,200.50"},
                                         {"turnaround_hrs", "abc"}})["id"];
  // Posting with an id updates that service instead of adding one, which is why two services are
  // expected below after three posts. "off" is read as false and "kg" is stored as "Kg".
  PostOk("/api/service", {{"id", id}, {"name", "Curtains"}, {"unit", "kg"}, {"active", "off"}});
  PostOk("/api/service", {{"name", "Blanket"}, {"unit_price", 700}});

  const TJson card = PostOk("/api/measurement", {{"customer_name", "Otieno"},
                                                 {"garment_type", "kitenge dress"},
                                                 {"chest", " 38\" "}});
  // Comparing the dumped text pins the answer to exactly these two keys in this order. The card
  // has id 1 because cards are numbered apart from services.
  EXPECT_EQ(card.dump(), TJson({{"ok", true}, {"id", 1}}).dump());

  const TJson state = GetJson("/api/state");
  const TJson& services = state["services"];
  // Fatal on purpose, since the lines below index both entries.
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0]["name"], "Blanket");
  EXPECT_EQ(services[0]["active"], true);
  EXPECT_EQ(services[0]["turnaround_hrs"], 24);
  EXPECT_EQ(services[1]["name"], "Curtains");
  EXPECT_EQ(services[1]["active"], false);
  EXPECT_EQ(services[1]["unit"], "Kg");
  EXPECT_EQ(services[1]["turnaround_hrs"], 24);
  // The free text "kitenge dress" is reduced to the known garment type it contains.
  EXPECT_EQ(state["measurements"][0]["garment_type"], "Dress");
  EXPECT_EQ(state["measurements"][0]["chest"], "38\"");
}

TEST_F(ApiRoutesTest, SettingsArePartiallyUpdatedWithTheLogoRules) {
  // The expected settings are the earlier ones with a single key replaced, so comparing whole
  // objects proves that a partial update leaves the other settings alone.
  const TJson before = GetJson("/api/state")["settings"];
  TJson after = PostOk("/api/settings", {{"brand_color", "#123456"}})["settings"];
  TJson expected = before;
  expected["brand_color"] = "#123456";
  EXPECT_EQ(after, expected);

  after = PostOk("/api/settings", {{"logoDataURI", "data:image/png;base64,QUJD"},
                                   {"pickup_grace_days", "30"}})["settings"];
  // The logo can be sent under either name and is returned under both.
  EXPECT_EQ(after["logo_data_uri"], "data:image/png;base64,QUJD");
  EXPECT_EQ(after["logoDataURI"], "data:image/png;base64,QUJD");
  EXPECT_EQ(after["pickup_grace_days"], 30);

  // Both names given: the snake_case one decides.
  after = PostOk("/api/settings", {{"logo_data_uri", nullptr}, {"logoDataURI", "data:x"}})["settings"];
  EXPECT_EQ(after["logo_data_uri"], "");
  EXPECT_EQ(after["brand_color"], "#123456");
  EXPECT_EQ(after["preset_type"], before["preset_type"]);

  // preset_type is not a setting the settings route writes.
  after = PostOk("/api/settings", {{"preset_type", "laundromat_ke"}, {"currency", " usd "}})["settings"];
  EXPECT_EQ(after["preset_type"], "drycleaner_tailor_ke");
  EXPECT_EQ(after["currency"], "USD");
}

TEST_F(ApiRoutesTest, PresetTakesTheLastKeyAndKeepsTheLogo) {
  PostOk("/api/settings", {{"logo_data_uri", "data:image/png;base64,TE9HTw=="}});
  // All three accepted names are sent with different values, and "preset" outranks both
  // "preset_type" and "presetType". Applying a preset changes the currency but must not lose the
  // uploaded logo.
  TJson settings = PostOk("/api/preset", {{"presetType", "drycleaner_tailor_ke"},
                                          {"preset_type", "laundromat_ke"},
                                          {"preset", "global_laundry_usd"}})["settings"];
  EXPECT_EQ(settings["preset_type"], "global_laundry_usd");
  EXPECT_EQ(settings["currency"], "USD");
  EXPECT_EQ(settings["logo_data_uri"], "data:image/png;base64,TE9HTw==");

  settings = PostOk("/api/preset", {{"presetType", "laundromat_ke"}})["settings"];
  EXPECT_EQ(settings["preset_type"], "laundromat_ke");
  // With no key at all the route applies the drycleaner preset; it does not keep the laundromat
  // one chosen just before.
  settings = PostOk("/api/preset", TJson::object())["settings"];
  EXPECT_EQ(settings["preset_type"], "drycleaner_tailor_ke");
}

// ---- receipts ----------------------------------------------------------------------

TEST_F(ApiRoutesTest, ReceiptsByIdOrTicketInEachFormat) {
  for (int i = 1; i <= 4; ++i) NewOrder("Customer " + std::to_string(i), 100 * i);

  // With no format given the receipt is an HTML page, and no Content-Disposition is sent, so a
  // browser shows it instead of saving it.
  THttpResult r = server_.Get("/api/receipt/2");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_FALSE(r.HasHeader("Content-Disposition"));
  EXPECT_NE(r.body.find("LW-2026-002"), std::string::npos);

  // The encoded spaces decode to blanks around both the ticket number and the format. Each is
  // trimmed and matched without regard to case, so the answer is the plain-text receipt, which
  // must contain no markup.
  r = server_.Get("/api/receipt/%20lw-2026-004%20?format=%20ESCPOS%20");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_NE(r.body.find("LW-2026-004"), std::string::npos);
  EXPECT_EQ(r.body.find("<"), std::string::npos);

  // The pdf format is answered with an HTML page, and a width of 58 selects the 240 pixel layout.
  r = server_.Get("/api/receipt/LW-2026-003?format=pdf&width=58");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("max-width:240px"), std::string::npos);

  // An unreadable width falls back to the 320 pixel layout instead of failing the request.
  const TJson j = GetJson("/api/receipt/3?format=json&width=abc");
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "id", "ticket_no", "html", "fragment", "escpos"}));
  EXPECT_EQ(j["id"], 3);
  EXPECT_EQ(j["ticket_no"], "LW-2026-003");
  EXPECT_NE(j["html"].get<std::string>().find("max-width:320px"), std::string::npos);

  // Zero, negative, unknown and empty references all end in the same 404, so a caller need not
  // tell a malformed reference from a missing ticket.
  for (const char* missing : {"/api/receipt/0", "/api/receipt/99", "/api/receipt/",
                              "/api/receipt/LW-2026-999", "/api/receipt/-3"}) {
    ExpectError(server_.Get(missing), 404, "Garment ticket not found.");
  }
}

// ---- reports and exports -------------------------------------------------------------

TEST_F(ApiRoutesTest, ExportsAreNamedFromTheNormalisedKind) {
  // The comma in the name makes the CSV check at the end meaningful: the field must be quoted or
  // it would split into two columns.
  NewOrder("Comma, Customer", 1250);
  // The kind is trimmed and lowercased, with "+" decoding to a space, and then has to equal a
  // known one. The last two queries decode to a known word followed by a quote and more text; they
  // match nothing and fall back to revenue, so no part of the query ends up in the file name or in
  // a header.
  const struct {
    const char* query;
    const char* csv_name;
  } cases[] = {
      {"", "zalefi_wash_revenue.csv"},
      {"?type=Services", "zalefi_wash_services.csv"},
      {"?type=+PENDING_BALANCES+", "zalefi_wash_pending_balances.csv"},
      {"?type=uncollected%22%0D%0AX-Evil:%201", "zalefi_wash_revenue.csv"},
      {"?type=services%22;%20filename=%22x.exe", "zalefi_wash_revenue.csv"},
  };
  for (const auto& c : cases) {
    THttpResult r = server_.Get(std::string("/api/export/csv") + c.query);
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.Header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(r.Header("Content-Disposition"),
              std::string("attachment; filename=\"") + c.csv_name + "\"")
        << c.query;
    EXPECT_FALSE(r.HasHeader("X-Evil"));

    // Both routes build the same name and differ only in the extension, so the last three
    // characters are swapped.
    std::string xls_name = c.csv_name;
    xls_name.replace(xls_name.size() - 3, 3, "xls");
    r = server_.Get(std::string("/api/export/excel") + c.query);
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.Header("Content-Type"), "application/vnd.ms-excel; charset=utf-8");
    EXPECT_EQ(r.Header("Content-Disposition"), "attachment; filename=\"" + xls_name + "\"");
  }
  const THttpResult csv = server_.Get("/api/export/csv?type=revenue&from=2026-03-01&to=2026-03-31");
  EXPECT_NE(csv.body.find("\"Comma, Customer\""), std::string::npos);
}

TEST_F(ApiRoutesTest, ReportPreviewReadsTypeThenKind) {
  NewOrder("Preview", 400, 100);
  // "kind" is only read when "type" is absent, and a missing or unknown value gives the revenue
  // report.
  EXPECT_EQ(GetJson("/api/report-preview")["type"], "revenue");
  EXPECT_EQ(GetJson("/api/report-preview?kind=uncollected")["type"], "uncollected");
  EXPECT_EQ(GetJson("/api/report-preview?type=services&kind=uncollected")["type"], "services");
  EXPECT_EQ(GetJson("/api/report-preview?type=nonsense")["type"], "revenue");

  // The end date lacks its leading zeros, so it is dropped and reported as empty, leaving the
  // range open at that end. The start date includes its own day: the order of 9 March is counted
  // with 400 - 100 = 300 owed, while a start of 10 March below finds nothing.
  const TJson pending =
      GetJson("/api/report-preview?type=pending_balances&from=2026-03-09&to=2026-5-1");
  EXPECT_EQ(pending["from"], "2026-03-09");
  EXPECT_EQ(pending["to"], "");
  EXPECT_EQ(pending["summary"]["count"], 1);
  EXPECT_EQ(pending["summary"]["total_balance"], 300);
  EXPECT_EQ(GetJson("/api/report-preview?from=2026-03-10")["summary"]["count"], 0);
}

// ---- the state document over HTTP --------------------------------------------------------

TEST_F(ApiRoutesTest, StateDocumentCapsOrdersAndPlacesLateOrdersOnTheirDay) {
  // This is the store the server itself reads, so clock changes and orders made through it show up
  // in the HTTP answers.
  udb::TLaundryDB& store = server_.store();
  // One minute before midnight, so an order filed under the wrong day would show up in the daily
  // flow below.
  store.SetClock([] { return udb::TLocalDateTime{2026, 3, 8, 23, 59, 0}; });
  NewOrder("Late Evening", 200, 50);
  store.SetClock([] { return udb::TLocalDateTime{2026, 3, 9, 8, 0, 0}; });
  for (int i = 0; i < 249; ++i) {
    udb::TOrderIntake in;
    in.customer_name = "Bulk " + std::to_string(i);
    in.service_name = "Wash";
    in.qty = 1;
    in.unit_price = 10;
    udb::TOrderRecord order;
    std::string message;
    ASSERT_TRUE(store.CreateOrder(in, order, message)) << message;
  }
  // Back to the fixture's time before reading, as "today" in the document depends on the clock at
  // the moment of the request.
  store.SetClock([] { return udb::TLocalDateTime{2026, 3, 9, 10, 30, 0}; });

  const THttpResult r = server_.Get("/api/state");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
  const TJson doc = JsonOf(r);
  // Of the 250 orders only the 200 newest are listed, newest first, so the last one has id 250 -
  // 199 = 51. The KPIs still count all 250.
  EXPECT_EQ(doc["orders"].size(), 200u);
  EXPECT_EQ(doc["orders"][0]["id"], 250);
  EXPECT_EQ(doc["orders"][199]["id"], 51);
  EXPECT_EQ(doc["kpis"]["total_orders"], 250);
  // Only today's bulk orders count: 249 * 10 = 2490, without the 200 from the evening before.
  EXPECT_EQ(doc["kpis"]["revenue_today"], 2490);
  // Index 6 is today and index 5 yesterday. The late order belongs to yesterday together with its
  // deposit of 50.
  EXPECT_EQ(doc["daily_flow"][5]["date"], "2026-03-08");
  EXPECT_EQ(doc["daily_flow"][5]["orders_count"], 1);
  EXPECT_EQ(doc["daily_flow"][5]["collected"], 50);
  EXPECT_EQ(doc["daily_flow"][6]["orders_count"], 249);
}

// ---- one shop day, end to end ----------------------------------------------------------------

TEST_F(ApiRoutesTest, ScriptedShopDay) {
  // Morning: settings and catalogue.
  PostOk("/api/preset", {{"preset", "laundromat_ke"}});
  PostOk("/api/settings", {{"shop_name", "Mama Safi Cleaners"}, {"phone", "0700 111 222"}});
  // The three turnarounds lead to the due dates below: 12 hours from 10:30 end at 22:30 the same
  // day, and 48 hours end on 11 March.
  const int wash = PostOk("/api/service", {{"name", "Wash & Fold"}, {"category", "laundry"},
                                           {"unit", "kg"}, {"unit_price", 150},
                                           {"turnaround_hrs", 12}})["id"];
  const int suit = PostOk("/api/service", {{"name", "Suit Dry Clean"},
                                           {"category", "dry cleaning"}, {"unit_price", 800},
                                           {"turnaround_hrs", 48}})["id"];
  const int hem = PostOk("/api/service", {{"name", "Trouser Hemming"}, {"category", "tailoring"},
                                          {"unit_price", 300}})["id"];
  PostOk("/api/measurement", {{"customer_name", "Juma"}, {"garment_type", "trouser"},
                              {"waist", "34"}, {"inseam", "31"}});

  // Three garment tickets.
  const TJson a = PostOk("/api/order", {{"customerName", "Amina"}, {"serviceId", wash},
                                        {"qty", 4.5}, {"paidAmount", 200},
                                        {"hangerBin", "Bin A"}});
  const TJson b = PostOk("/api/order", {{"customer_name", "Brian"}, {"service_id", suit},
                                        {"qty", 2}, {"payment_method", "cash"}});
  const TJson c = PostOk("/api/order", {{"customer_name", "Juma"}, {"service_id", hem},
                                        {"qty", 1}, {"paid_amount", 300}});
  EXPECT_EQ(a["ticket_no"], "LW-2026-001");
  EXPECT_EQ(b["ticket_no"], "LW-2026-002");
  EXPECT_EQ(c["ticket_no"], "LW-2026-003");
  EXPECT_EQ(a["order"]["total_amount"], 675);
  EXPECT_EQ(a["order"]["due_date"], "2026-03-09");
  EXPECT_EQ(b["order"]["due_date"], "2026-03-11");

  // Through the stages; payments.
  PostOk("/api/order-status", {{"id", a["id"]}, {"status", "Washing"}});
  PostOk("/api/order-status", {{"id", a["id"]}, {"status", "Ready"}, {"hanger_bin", "Rack 3"}});
  PostOk("/api/order-pay", {{"id", b["id"]}, {"amount", 1000}, {"payment_method", "M-Pesa"},
                            {"mpesa_ref", "qk7x"}});
  // Settling pays the remaining 675 - 200 = 475. No bin is sent here, so the rack given in the
  // step before must be kept.
  const TJson collected = PostOk("/api/order-status", {{"id", a["id"]}, {"status", "collected"},
                                                       {"settle_balance", true},
                                                       {"payment_method", "cash"}})["order"];
  EXPECT_EQ(collected["balance_amount"], 0);
  EXPECT_EQ(collected["hanger_bin"], "Rack 3");
  PostOk("/api/order-status", {{"id", c["id"]}, {"status", "Tailoring"}});

  // A receipt.
  const THttpResult ticket = server_.Get("/api/receipt/lw-2026-002?format=escpos");
  EXPECT_EQ(ticket.status, 200);
  EXPECT_NE(ticket.body.find("MAMA SAFI CLEANERS"), std::string::npos);
  EXPECT_NE(ticket.body.find("QK7X"), std::string::npos);

  // The dashboard at the end of the day.
  const TJson state = GetJson("/api/state");
  EXPECT_EQ(state["settings"]["shop_name"], "Mama Safi Cleaners");
  EXPECT_EQ(state["settings"]["preset_type"], "laundromat_ke");
  EXPECT_EQ(state["kpis"]["total_orders"], 3);
  // Revenue is 675 + 1600 + 300 = 2575 and payments are 675 + 1000 + 300 = 1975, which leaves the
  // 600 that Brian still owes.
  EXPECT_EQ(state["kpis"]["revenue_total"], 2575);
  EXPECT_EQ(state["kpis"]["paid_total"], 1975);
  EXPECT_EQ(state["kpis"]["unpaid_balance"], 600);
  EXPECT_EQ(state["kpis"]["collected_count"], 1);
  // Brian's ticket, still at its first stage, and Juma's in tailoring are in progress.
  EXPECT_EQ(state["kpis"]["in_progress_count"], 2);
  EXPECT_EQ(state["kpis"]["service_count"], 3);
  EXPECT_EQ(state["kpis"]["measurement_count"], 1);
  // The breakdown follows the workflow order, so index 3 is Tailoring with Juma's ticket and index
  // 5 is Collected with Amina's 675.
  EXPECT_EQ(state["status_breakdown"][3]["count"], 1);
  EXPECT_EQ(state["status_breakdown"][5]["total_amount"], 675);
  EXPECT_EQ(state["daily_flow"][6]["orders_count"], 3);
  EXPECT_EQ(state["category_breakdown"][0]["category"], "Dry Cleaning");

  // Each report and both exports.
  const struct {
    const char* kind;
    int count;
    // Uncollected goes by stage and pending by money. Juma's paid ticket is therefore in the first
    // but not in the second, which lists Brian's alone; the 600 owed is the same in each report.
    double balance;
  } reports[] = {{"revenue", 3, 600}, {"uncollected", 2, 600}, {"pending_balances", 1, 600},
                 {"services", 3, 600}};
  for (const auto& rep : reports) {
    const TJson preview = GetJson(std::string("/api/report-preview?type=") + rep.kind);
    EXPECT_EQ(preview["type"], rep.kind);
    EXPECT_EQ(preview["summary"]["count"], rep.count) << rep.kind;
    EXPECT_EQ(preview["summary"]["total_balance"], rep.balance) << rep.kind;
    EXPECT_NE(preview["html"].get<std::string>().find("Mama Safi Cleaners"), std::string::npos);
  }
  const THttpResult csv = server_.Get("/api/export/csv?type=pending_balances");
  EXPECT_EQ(csv.Header("Content-Disposition"),
            "attachment; filename=\"zalefi_wash_pending_balances.csv\"");
  EXPECT_NE(csv.body.find("LW-2026-002"), std::string::npos);
  // Amina's ticket was settled on collection and must not appear among the pending balances.
  EXPECT_EQ(csv.body.find("LW-2026-001"), std::string::npos);
  const THttpResult xls = server_.Get("/api/export/excel?type=services");
  EXPECT_EQ(xls.Header("Content-Disposition"), "attachment; filename=\"zalefi_wash_services.xls\"");
  EXPECT_NE(xls.body.find("Suit Dry Clean"), std::string::npos);
}

}  // namespace
}  // namespace zalefi::uapi
