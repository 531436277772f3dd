// The end-of-day cash-up: a day's takings from the ledger and the closings
// counted against them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/store_fixture.h"
#include "udb/cashup.h"

namespace zalefi::testing {
namespace {

using udb::TCashupClosing;
using udb::TCashupCount;
using udb::TCashupDay;
using udb::TOrderRecord;

class Cashup : public TStoreTest {
 protected:
  // Records one payment under the given staff name. The name applies only while the acting object
  // lives, so it ends with this call and does not carry over to the next payment.
  void Pay(int id, double amount, const std::string& method, const std::string& staff = "") {
    udb::TActingStaff acting(db_, staff);
    TOrderRecord after;
    std::string message;
    ASSERT_TRUE(db_.RecordPayment(id, amount, method, "", after, message)) << message;
  }

  // The check is non-fatal because a function that returns a value cannot use ASSERT; after a
  // failure the caller gets the closing as it stands.
  TCashupClosing MustClose(const TCashupCount& count) {
    TCashupClosing closing;
    std::string message;
    EXPECT_TRUE(udb::CloseCashupDay(db_, count, closing, message)) << message;
    return closing;
  }
};

// Money belongs to the day it was paid, whatever day the ticket was opened. The payments sit on
// both edges: midnight at the start of 14 March counts for that day, midnight at its end already
// belongs to the 15th.
TEST_F(Cashup, TakingsByMethodAndStaffCountTheDayMoneyCameInAcrossMidnight) {
  SetNow(2026, 2, 1, 10);  // an old ticket, dropped off last month with a deposit
  const TOrderRecord old = MustCreate(Custom(1, 5000, 500));
  SetNow(2026, 3, 13, 23, 59, 59);
  const TOrderRecord o = MustCreate(Custom(1, 2000, 200));  // the evening before
  SetNow(2026, 3, 14, 0, 0, 0);
  Pay(o.id, 300, "Cash", "Achieng");
  SetNow(2026, 3, 14, 9, 15);
  Pay(old.id, 1000, "M-Pesa", "Baraka");
  SetNow(2026, 3, 14, 18, 40);
  Pay(o.id, 250.5, "Cash", "Baraka");
  SetNow(2026, 3, 15, 0, 0, 0);
  Pay(o.id, 50, "Card", "Achieng");  // the morning after

  const TCashupDay day = udb::ReadCashupDay(db_, "2026-03-14");
  EXPECT_EQ(day.payment_count, 3);
  // 300 + 1000 + 250.5 = 1550.5. The deposit of 200 taken one second before midnight is left to
  // the 13th.
  EXPECT_EQ(day.total, 1550.5);
  EXPECT_EQ(day.first_payment_at, "2026-03-14 00:00:00");
  EXPECT_EQ(day.last_payment_at, "2026-03-14 18:40:00");
  ASSERT_EQ(day.by_method.size(), 2u);
  EXPECT_EQ(day.by_method[0].key, "M-Pesa");  // counter order, not by amount
  EXPECT_EQ(day.by_method[0].count, 1);
  EXPECT_EQ(day.by_method[0].total, 1000.0);
  EXPECT_EQ(day.by_method[1].key, "Cash");
  EXPECT_EQ(day.by_method[1].count, 2);
  EXPECT_EQ(day.by_method[1].total, 550.5);
  ASSERT_EQ(day.by_staff.size(), 2u);
  EXPECT_EQ(day.by_staff[0].key, "Achieng");
  EXPECT_EQ(day.by_staff[0].total, 300.0);
  EXPECT_EQ(day.by_staff[1].key, "Baraka");
  // Baraka's 1000 by M-Pesa and 250.5 in cash are added up across methods.
  EXPECT_EQ(day.by_staff[1].total, 1250.5);

  const TCashupDay before = udb::ReadCashupDay(db_, "2026-03-13");
  EXPECT_EQ(before.payment_count, 1);
  EXPECT_EQ(before.total, 200.0);
  EXPECT_EQ(udb::ReadCashupDay(db_, "2026-03-15").total, 50.0);
  EXPECT_EQ(udb::ReadCashupDay(db_, "2026-03-16").payment_count, 0);
}

TEST_F(Cashup, TicketsCollectedThatDayAreListed) {
  const TOrderRecord a = MustCreate(Custom(1, 100, 100));
  const TOrderRecord b = MustCreate(Custom(1, 100));
  MustCreate(Custom(1, 100));
  TOrderRecord after;
  std::string message;
  SetNow(2026, 3, 14, 17);
  // The second ticket is collected first, so the expected list follows the time of collection and
  // not the ticket number. The first ticket is only Ready at this point, which does not count as
  // collected.
  ASSERT_TRUE(db_.UpdateOrderStatus(b.id, "Collected", "", true, "Cash", "", after, message));
  ASSERT_TRUE(db_.UpdateOrderStatus(a.id, "Ready", "", false, "", "", after, message));
  SetNow(2026, 3, 14, 18);
  ASSERT_TRUE(db_.UpdateOrderStatus(a.id, "Collected", "", false, "", "", after, message));
  const TCashupDay day = udb::ReadCashupDay(db_, "2026-03-14");
  EXPECT_EQ(day.collected_tickets, (std::vector<std::string>{b.ticket_no, a.ticket_no}));
  EXPECT_TRUE(udb::ReadCashupDay(db_, "2026-03-15").collected_tickets.empty());
}

TEST_F(Cashup, EveryClosingIsKeptAndTheLatestShownWithItsDifference) {
  const TOrderRecord o = MustCreate(Custom(1, 5000));
  Pay(o.id, 1200, "Cash");
  Pay(o.id, 800, "M-Pesa");
  SetNow(2026, 3, 14, 19);
  TCashupClosing first;
  {
    udb::TActingStaff acting(db_, "Achieng");
    // The method name is matched without regard to case. The drawer is 50 short: 1150 + 800 = 1950
    // counted against 1200 + 800 = 2000 expected.
    first = MustClose({"2026-03-14", {{"cash", 1150}, {"M-Pesa", 800}}, "  drawer short  "});
  }
  EXPECT_EQ(first.closed_by, "Achieng");
  EXPECT_EQ(first.closed_at, "2026-03-14 19:00:00");
  EXPECT_EQ(first.expected_total, 2000.0);
  EXPECT_EQ(first.counted_total, 1950.0);
  EXPECT_EQ(first.difference, -50.0);
  EXPECT_EQ(first.note, "drawer short");

  SetNow(2026, 3, 14, 19, 30);
  // Card was not expected but counted; M-Pesa was expected but not counted (0).
  MustClose({"2026-03-14", {{"Cash", 1200}, {"Card", 20}}, ""});

  const TCashupDay day = udb::ReadCashupDay(db_, "2026-03-14");
  ASSERT_EQ(day.closings.size(), 2u);
  // Closings come newest first. This one was made outside the block above, so no staff name is
  // attached to it.
  const TCashupClosing& latest = day.closings[0];
  EXPECT_EQ(latest.closed_at, "2026-03-14 19:30:00");
  EXPECT_EQ(latest.closed_by, "");
  // 1200 + 20 = 1220 counted against 2000 expected gives -780.
  EXPECT_EQ(latest.difference, -780.0);
  ASSERT_EQ(latest.lines.size(), 3u);
  // std::to_string prints six decimals, hence the long numbers below. A method gets a line if it
  // was either expected or counted.
  const auto line = [&](std::size_t i) {
    const udb::TClosingLine& l = latest.lines[i];
    return l.method + " " + std::to_string(l.expected) + " " + std::to_string(l.counted) + " " +
           std::to_string(l.difference);
  };
  EXPECT_EQ(line(0), "M-Pesa 800.000000 0.000000 -800.000000");
  EXPECT_EQ(line(1), "Cash 1200.000000 1200.000000 0.000000");
  EXPECT_EQ(line(2), "Card 0.000000 20.000000 20.000000");
  EXPECT_EQ(day.closings[1].id, first.id);
  EXPECT_EQ(day.closings[1].difference, -50.0);
  // Only the latest closing carries its lines; earlier ones keep just their totals here, although
  // this one was counted by method too.
  EXPECT_TRUE(day.closings[1].lines.empty());
}

TEST_F(Cashup, RefusedClosingsWriteNothing) {
  struct TCase {
    TCashupCount count;
    const char* message;
  };
  // The 30th of February has the right form but is not a real day, and 15 March is tomorrow by the
  // test's clock. "Cash" and "CASH" name the same method, so they count as a duplicate, and the
  // note is one character over the limit.
  const std::vector<TCase> cases = {
      {{"14/03/2026", {}, ""}, "Please give the day as yyyy-mm-dd."},
      {{"2026-02-30", {}, ""}, "Please give the day as yyyy-mm-dd."},
      {{"2026-03-15", {}, ""}, "A day cannot be closed before it has begun."},
      {{"2026-03-14", {{"Voucher", 5}}, ""},
       "Unknown payment method \"Voucher\". Use M-Pesa, Cash, Card or Bank."},
      {{"2026-03-14", {{"Cash", -1}}, ""}, "Counted amounts must be zero or more."},
      {{"2026-03-14", {{"Cash", 1}, {"CASH", 2}}, ""}, "Cash is counted twice."},
      {{"2026-03-14", {}, std::string(1001, 'x')}, "The note is too long (1000 characters at most)."},
  };
  for (const TCase& c : cases) {
    TCashupClosing closing;
    std::string message;
    EXPECT_FALSE(udb::CloseCashupDay(db_, c.count, closing, message)) << c.message;
    EXPECT_EQ(message, c.message);
  }
  // Both tables are checked, as a closing and its counted amounts are stored apart and neither may
  // be left behind by a refusal.
  EXPECT_EQ(Count("cashup_closings"), 0);
  EXPECT_EQ(Count("cashup_counts"), 0);
}

}  // namespace
}  // namespace zalefi::testing
