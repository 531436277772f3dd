// The state document built straight from a store: member order and types, the
// row caps, the stage and day breakdowns.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "uapi/json_fields.h"
#include "uapi/state_document.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {
namespace {

using udb::TLocalDateTime;

// The seven-day window ends on this date, so it starts on 2026-03-03; the dates in the cases below
// are chosen around those edges.
constexpr TLocalDateTime kToday{2026, 3, 9, 10, 30, 0};  // a Monday

// Lists member names in the order TJson iterates them. The order checks rely on that being
// document order and not alphabetical, as the expected "ok", "settings", "kpis" shows.
std::vector<std::string> Keys(const TJson& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

class StateDocumentTest : public ::testing::Test {
 protected:
  StateDocumentTest() : store_(dir_.file("shop.sqlite3"), [] { return kToday; }) {}

  // Sets the time for the calls that follow. The lambda holds its own copy, because the store goes
  // on calling it after this function has returned.
  void At(const TLocalDateTime& when) {
    store_.SetClock([when] { return when; });
  }

  // Creates an order with a quantity of 1, so the total equals the price. EXPECT is used because a
  // fatal ASSERT cannot return from a function with a result; after a refusal the case goes on,
  // marked as failed.
  udb::TOrderRecord Order(const std::string& customer, double price, double paid = 0,
                          const std::string& category = "Laundry") {
    udb::TOrderIntake in;
    in.customer_name = customer;
    in.service_name = "Wash & Fold";
    in.category = category;
    in.qty = 1;
    in.unit_price = price;
    in.amount_paid = paid;
    udb::TOrderRecord order;
    std::string message;
    EXPECT_TRUE(store_.CreateOrder(in, order, message)) << message;
    return order;
  }

  // Builds and parses the text afresh on each call, so types are checked as they were serialised,
  // and later writes need a new call to be seen.
  TJson State() { return TJson::parse(BuildStateJson(store_)); }

  // Declared before store_ so the folder exists when the database opens and outlives it when the
  // members are destroyed in reverse order.
  zalefi::testing::TTempDir dir_;
  udb::TLaundryDB store_;
};

TEST_F(StateDocumentTest, EmptyShopHasEveryMemberInOrder) {
  const TJson doc = State();
  EXPECT_EQ(Keys(doc), (std::vector<std::string>{"ok", "settings", "kpis", "services", "orders",
                                                 "measurements", "status_breakdown", "daily_flow",
                                                 "category_breakdown"}));
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(Keys(doc["settings"]),
            (std::vector<std::string>{"shop_name", "branch_name", "preset_type", "currency",
                                      "paybill_no", "till_no", "tax_pin", "phone",
                                      "receipt_footer", "pickup_grace_days",
                                      "default_turnaround_hrs", "whatsapp_tpl", "brand_color",
                                      "logo_data_uri", "logoDataURI", "change_limit"}));
  EXPECT_TRUE(doc["settings"]["pickup_grace_days"].is_number_integer());
  EXPECT_EQ(Keys(doc["kpis"]),
            (std::vector<std::string>{"revenue_total", "revenue_today", "paid_total",
                                      "in_progress_count", "ready_pickup_count", "unpaid_balance",
                                      "collected_count", "total_orders", "avg_ticket",
                                      "service_count", "measurement_count"}));
  EXPECT_TRUE(doc["kpis"]["total_orders"].is_number_integer());
  EXPECT_EQ(doc["kpis"]["avg_ticket"], 0);
  for (const char* list : {"services", "orders", "measurements", "category_breakdown"}) {
    EXPECT_TRUE(doc[list].is_array() && doc[list].empty()) << list;
  }

  // All six stages are listed even with no orders, in a fixed sequence, so a stage can be found by
  // position: index 4 is Ready.
  const TJson& stages = doc["status_breakdown"];
  ASSERT_EQ(stages.size(), 6u);
  const char* names[] = {"Received", "Washing", "Ironing", "Tailoring", "Ready", "Collected"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(stages[i]["status"], names[i]);
    EXPECT_EQ(stages[i]["count"], 0);
    EXPECT_EQ(stages[i]["total_amount"], 0);
  }

  const TJson& days = doc["daily_flow"];
  ASSERT_EQ(days.size(), 7u);
  EXPECT_EQ(days[0]["date"], "2026-03-03");
  EXPECT_EQ(days[6]["date"], "2026-03-09");
  EXPECT_EQ(Keys(days[6]),
            (std::vector<std::string>{"date", "label", "orders_count", "revenue", "collected"}));
  // The label's day of month is always two digits, whatever the locale's weekday name.
  EXPECT_EQ(days[6]["label"].get<std::string>().substr(days[6]["label"].get<std::string>().size() - 3),
            " 09");
}

TEST(DayLabel, EnglishUnderTheCLocaleAndUnknownLocales) {
  EXPECT_EQ(DayLabel({2026, 3, 9}, "C"), "Mon 09");
  EXPECT_EQ(DayLabel({2026, 3, 7}, "C"), "Sat 07");
  EXPECT_EQ(DayLabel({2026, 3, 15}, "C"), "Sun 15");
  // A locale the system does not have must fall back to English names and not fail.
  EXPECT_EQ(DayLabel({2026, 3, 15}, "xx_NOWHERE.UTF-8"), "Sun 15");
}

TEST_F(StateDocumentTest, OrdersAreCappedAtTheLatest200) {
  // 250 orders over five minutes: ten share each created_at second pairwise.
  for (int i = 0; i < 250; ++i) {
    // i / 60 is the minute, and the second is rounded down to an even number: i = 248 and i = 249
    // both land on 09:04:08. Equal times are what makes the id tie-break testable.
    At({2026, 3, 9, 9, i / 60, (i % 60) / 2 * 2});
    Order("Customer " + std::to_string(i), 100);
  }
  At(kToday);
  const TJson doc = State();
  const TJson& orders = doc["orders"];
  ASSERT_EQ(orders.size(), 200u);
  EXPECT_EQ(doc["kpis"]["total_orders"], 250);
  EXPECT_EQ(orders[0]["id"], 250);
  // Ids run from 1 to 250, so the latest 200 are 250 down to 51.
  EXPECT_EQ(orders[199]["id"], 51);
  for (std::size_t i = 1; i < orders.size(); ++i) {
    const std::string before = orders[i - 1]["created_at"];
    const std::string after = orders[i]["created_at"];
    // Fixed-width timestamps compare correctly as text; within the same second the higher id comes
    // first.
    ASSERT_TRUE(before > after || (before == after && orders[i - 1]["id"] > orders[i]["id"]))
        << "row " << i;
  }
  // The cap applies to the order list only: the day and category figures still count all 250.
  EXPECT_EQ(doc["daily_flow"][6]["orders_count"], 250);
  EXPECT_EQ(doc["category_breakdown"][0]["orders_count"], 250);
}

TEST_F(StateDocumentTest, OrderMembersHaveTheirTypes) {
  Order("Wanjiku", 375, 100);
  // Copied by value, since the document returned by State() is gone at the end of this statement.
  const TJson order = State()["orders"][0];
  EXPECT_EQ(Keys(order),
            (std::vector<std::string>{"id", "ticket_no", "customer_name", "customer_phone",
                                      "service_id", "service_name", "category", "qty",
                                      "unit_price", "total_amount", "paid_amount",
                                      "balance_amount", "payment_method", "mpesa_ref",
                                      "garment_notes", "hanger_bin", "status", "due_date",
                                      "created_at", "updated_at"}));
  EXPECT_TRUE(order["id"].is_number_integer());
  EXPECT_TRUE(order["service_id"].is_number_integer());
  EXPECT_TRUE(order["ticket_no"].is_string());
  EXPECT_DOUBLE_EQ(order["total_amount"].get<double>(), 375);
  EXPECT_DOUBLE_EQ(order["balance_amount"].get<double>(), 275);
}

TEST_F(StateDocumentTest, DaysCountOrdersByTheirCreationDate) {
  // One minute before midnight and midnight itself belong to different days, so 200 goes to index
  // 5 and 300 to index 6.
  At({2026, 3, 8, 23, 59, 0});
  Order("Late Evening", 200, 50);
  At({2026, 3, 9, 0, 0, 0});
  Order("Midnight", 300);
  // One day before the window opens, so it must appear in no day, which the sum of 2 confirms.
  At({2026, 3, 2, 12, 0, 0});
  Order("Too Old", 999);
  At(kToday);

  const TJson days = State()["daily_flow"];
  EXPECT_EQ(days[5]["date"], "2026-03-08");
  EXPECT_EQ(days[5]["orders_count"], 1);
  EXPECT_EQ(days[5]["revenue"], 200);
  EXPECT_EQ(days[5]["collected"], 50);
  EXPECT_EQ(days[6]["orders_count"], 1);
  EXPECT_EQ(days[6]["revenue"], 300);
  int counted = 0;
  for (const auto& day : days) counted += day["orders_count"].get<int>();
  EXPECT_EQ(counted, 2);
}

TEST_F(StateDocumentTest, BreakdownsAndCatalogueOrder) {
  // Once C is moved to Ready, Received holds 100 + 500 = 600 and Ready holds 50, while Laundry
  // keeps both its orders, 100 + 50 = 150, as categories ignore the stage.
  Order("A", 100, 0, "Laundry");
  Order("B", 500, 0, "Dry Cleaning");
  const udb::TOrderRecord moved = Order("C", 50, 0, "Laundry");
  udb::TOrderRecord after;
  std::string message;
  ASSERT_TRUE(store_.UpdateOrderStatus(moved.id, "ready", "", false, "", "", after, message));

  int id = 0;
  // Saved in a different order from the one expected back. The inactive Old Service must come last
  // although its name sorts before Zulu Press, and 99.999 is rounded to 100.
  ASSERT_TRUE(store_.SaveService(0, "Zulu Press", "Ironing", "Piece", 80, 24, true, id, message));
  ASSERT_TRUE(store_.SaveService(0, "Old Service", "Laundry", "Piece", 10, 24, false, id, message));
  ASSERT_TRUE(store_.SaveService(0, "Alpha Wash", "Ironing", "Kg", 99.999, 24, true, id, message));

  const TJson doc = State();
  EXPECT_EQ(doc["status_breakdown"][0]["count"], 2);
  EXPECT_EQ(doc["status_breakdown"][0]["total_amount"], 600);
  EXPECT_EQ(doc["status_breakdown"][4]["count"], 1);
  EXPECT_EQ(doc["status_breakdown"][4]["total_amount"], 50);

  const TJson& categories = doc["category_breakdown"];
  ASSERT_EQ(categories.size(), 2u);
  // Dry Cleaning leads with 500 against 150 although Laundry has more orders, so the count does
  // not decide the order.
  EXPECT_EQ(categories[0]["category"], "Dry Cleaning");
  EXPECT_EQ(categories[1]["category"], "Laundry");
  EXPECT_EQ(categories[1]["orders_count"], 2);
  EXPECT_EQ(categories[1]["revenue"], 150);

  const TJson& services = doc["services"];
  ASSERT_EQ(services.size(), 3u);
  EXPECT_EQ(services[0]["name"], "Alpha Wash");
  EXPECT_EQ(services[0]["unit_price"], 100);
  EXPECT_EQ(services[0]["active"], true);
  EXPECT_EQ(services[1]["name"], "Zulu Press");
  EXPECT_EQ(services[2]["name"], "Old Service");
  EXPECT_EQ(services[2]["active"], false);
  EXPECT_TRUE(services[2]["turnaround_hrs"].is_number_integer());
}

TEST_F(StateDocumentTest, MeasurementsNewestFirstAndLogoSentTwice) {
  udb::TMeasurementCard card;
  card.customer_name = "Otieno";
  card.garment_type = "kitenge dress";
  card.chest = " 38\" ";
  int first = 0;
  int second = 0;
  std::string message;
  // The clock moves a day between the saves, so updated_at can tell the cards apart; the later one
  // is expected first.
  At({2026, 3, 1, 8, 0, 0});
  ASSERT_TRUE(store_.SaveMeasurement(card, first, message));
  card.customer_name = "Achieng";
  At({2026, 3, 2, 8, 0, 0});
  ASSERT_TRUE(store_.SaveMeasurement(card, second, message));

  udb::TLaundrySettings settings = store_.LoadSettings();
  settings.logo_data_uri = "data:image/png;base64,AAAA";
  ASSERT_TRUE(store_.SaveSettings(settings, message));

  const TJson doc = State();
  ASSERT_EQ(doc["measurements"].size(), 2u);
  EXPECT_EQ(doc["measurements"][0]["id"], second);
  EXPECT_EQ(doc["measurements"][0]["garment_type"], "Dress");
  EXPECT_EQ(doc["measurements"][0]["chest"], "38\"");
  EXPECT_EQ(doc["measurements"][0]["updated_at"], "2026-03-02 08:00:00");
  EXPECT_EQ(doc["kpis"]["measurement_count"], 2);
  EXPECT_EQ(doc["settings"]["logo_data_uri"], "data:image/png;base64,AAAA");
  // The same logo goes out under both names; a change to one must reach the other.
  EXPECT_EQ(doc["settings"]["logoDataURI"], "data:image/png;base64,AAAA");
}

}  // namespace
}  // namespace zalefi::uapi
