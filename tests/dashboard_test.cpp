#include <gtest/gtest.h>

#include <string>

#include "tests/support/store_fixture.h"

namespace zalefi::testing {
namespace {

using udb::TDashboardStats;
using udb::TMeasurementCard;
using udb::TOrderRecord;

using Dashboard = TStoreTest;

TEST_F(Dashboard, EmptyShopGivesZerosWithoutDividing) {
  const TDashboardStats s = db_.GetDashboard();
  EXPECT_EQ(s.revenue_total, 0.0);
  EXPECT_EQ(s.revenue_today, 0.0);
  EXPECT_EQ(s.paid_total, 0.0);
  EXPECT_EQ(s.unpaid_balance, 0.0);
  EXPECT_EQ(s.avg_ticket, 0.0);
  EXPECT_EQ(s.total_orders, 0);
  EXPECT_EQ(s.in_progress_count + s.ready_pickup_count + s.collected_count, 0);
  EXPECT_EQ(s.service_count, 0);
  EXPECT_EQ(s.measurement_count, 0);
}

TEST_F(Dashboard, FiguresOverOrdersServicesAndCards) {
  SetNow(2026, 3, 13, 17);  // yesterday
  const TOrderRecord yesterday = MustCreate(Custom(1, 100, 40));
  SetNow(2026, 3, 14, 9);
  const TOrderRecord ready = MustCreate(Custom(1, 200, 200));
  const TOrderRecord washing = MustCreate(Custom(1, 400, 0));

  TOrderRecord out;
  std::string message;
  ASSERT_TRUE(db_.UpdateOrderStatus(ready.id, "Ready", "", false, "", "", out, message));
  ASSERT_TRUE(db_.UpdateOrderStatus(washing.id, "Washing", "", false, "", "", out, message));
  // Paid in full today: still billed yesterday.
  ASSERT_TRUE(db_.RecordPayment(yesterday.id, 60, "cash", "", out, message));

  MustSaveService("Suit", 800, 48);
  MustSaveService("Old duvet rate", 500, 24, /*active=*/false);
  TMeasurementCard card;
  card.customer_name = "Wanjiru";
  int card_id = 0;
  ASSERT_TRUE(db_.SaveMeasurement(card, card_id, message));

  const TDashboardStats s = db_.GetDashboard();
  EXPECT_EQ(s.total_orders, 3);
  EXPECT_EQ(s.revenue_total, 700.0);
  EXPECT_EQ(s.revenue_today, 600.0);
  EXPECT_EQ(s.paid_total, 300.0);
  EXPECT_EQ(s.unpaid_balance, 400.0);
  EXPECT_EQ(s.avg_ticket, 233.33);
  EXPECT_EQ(s.in_progress_count, 2);
  EXPECT_EQ(s.ready_pickup_count, 1);
  EXPECT_EQ(s.collected_count, 0);
  EXPECT_EQ(s.service_count, 1);
  EXPECT_EQ(s.measurement_count, 1);

  // "Today" follows the clock.
  SetNow(2026, 3, 15, 0, 0, 1);
  EXPECT_EQ(db_.GetDashboard().revenue_today, 0.0);
}

TEST_F(Dashboard, OwedOnlyAboveTheThresholdAndOddStagesOnlyInTheCount) {
  // Balances edited by hand, as an older version or a tool might have left them:
  // those of 0.003 and 0.004 count as settled, the two of 0.005 as owed. Three
  // of each settled kind would show in the rounded sum if they were counted.
  const double balances[] = {0.003, 0.003, 0.003, 0.004, 0.004, 0.004, 0.005, 0.005};
  for (double balance : balances) {
    const TOrderRecord o = MustCreate(Custom(1, 100));
    db_.ExecWrite("UPDATE orders SET balance_amount = :bal WHERE id = :id;",
                  {{"bal", balance}, {"id", std::int64_t{o.id}}});
  }
  db_.ExecWrite("UPDATE orders SET status = 'Lost' WHERE id = 1;", {});
  db_.ExecWrite("UPDATE orders SET status = 'Collected' WHERE id = 2;", {});

  const TDashboardStats s = db_.GetDashboard();
  EXPECT_EQ(s.unpaid_balance, 0.01);
  EXPECT_EQ(s.total_orders, 8);
  EXPECT_EQ(s.in_progress_count, 6);
  EXPECT_EQ(s.ready_pickup_count, 0);
  EXPECT_EQ(s.collected_count, 1);
}

}  // namespace
}  // namespace zalefi::testing
