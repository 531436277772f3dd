/*
 * Checks how the store turns an order request into a ticket, calling it directly rather than over
 * HTTP. Most tests set the clock, build an intake with Custom, change a few fields, create the
 * order with MustCreate and compare the returned record. The numbering tests also insert rows by
 * hand, to plant ticket numbers that order creation would not produce. Store and clock belong to
 * the fixture, so each test starts its own number sequence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/store_fixture.h"

namespace zalefi::testing {
namespace {

using udb::TOrderIntake;
using udb::TOrderRecord;

using Orders = TStoreTest;
using TicketNumbers = TStoreTest;

// Goes around order creation, so no numbering or checking takes place. The ticket is bound as a
// parameter and arrives in the table exactly as written, blanks and signs included.
void InsertTicketByHand(udb::TLaundryDB& db, const std::string& ticket) {
  db.ExecWrite(
      "INSERT INTO orders (ticket_no, customer_name, service_name, category, due_date, "
      "created_at, updated_at) VALUES (:t, 'Hand', 'Made', 'Laundry', '', '', '');",
      {{"t", ticket}});
}

// NextTicketNo only looks ahead and reserves nothing: it answers 001, and the three orders that
// follow still get 001 to 003. Two seconds across midnight are enough to start again at 001.
TEST_F(TicketNumbers, SequenceRestartsEachYear) {
  SetNow(2025, 12, 31, 23, 59, 59);
  EXPECT_EQ(db_.NextTicketNo(), "LW-2025-001");
  MustCreate(Custom(1, 100));
  MustCreate(Custom(1, 100));
  EXPECT_EQ(MustCreate(Custom(1, 100)).ticket_no, "LW-2025-003");

  SetNow(2026, 1, 1, 0, 0, 1);
  const TOrderRecord first = MustCreate(Custom(1, 100));
  EXPECT_EQ(first.ticket_no, "LW-2026-001");
  EXPECT_EQ(first.created_at, "2026-01-01 00:00:01");
  EXPECT_EQ(db_.NextTicketNo(), "LW-2026-002");
}

TEST_F(TicketNumbers, LargestNumericTailWinsAndOddTailsCountAsZero) {
  for (int i = 0; i < 9; ++i) MustCreate(Custom(1, 100));
  InsertTicketByHand(db_, "LW-2026-SPECIAL");
  InsertTicketByHand(db_, "LW-2026-");
  InsertTicketByHand(db_, "LW-2025-500");
  // Nine orders lead to 010. The word and the empty tail count as zero, and the 500 belongs to
  // another year.
  EXPECT_EQ(db_.NextTicketNo(), "LW-2026-010");

  InsertTicketByHand(db_, "LW-2026-999");
  InsertTicketByHand(db_, "LW-2026-004X");
  // Three digits are a minimum width, so 999 is followed by 1000. Tails must be compared as
  // numbers, since as text 999 would sort after 1000 and the sequence would stick.
  EXPECT_EQ(MustCreate(Custom(1, 100)).ticket_no, "LW-2026-1000");
  EXPECT_EQ(db_.NextTicketNo(), "LW-2026-1001");

  // A tail too long for a sequence number is not a number either.
  InsertTicketByHand(db_, "LW-2026-99999999999999999999");
  EXPECT_EQ(db_.NextTicketNo(), "LW-2026-1001");

  // Tails that merely begin with a large number, or hold blanks, do not count.
  InsertTicketByHand(db_, "LW-2026-5000X");
  InsertTicketByHand(db_, "LW-2026- 4000");
  InsertTicketByHand(db_, "LW-2026-3000.5");
  EXPECT_EQ(db_.NextTicketNo(), "LW-2026-1001");

  // The prefix matches in any letter case; leading zeros and a plus sign read as numbers.
  InsertTicketByHand(db_, "lw-2026-0002000");
  EXPECT_EQ(db_.NextTicketNo(), "LW-2026-2001");
  InsertTicketByHand(db_, "LW-2026-+2500");
  EXPECT_EQ(db_.NextTicketNo(), "LW-2026-2501");
}

TEST_F(TicketNumbers, LookupIgnoresCaseAndBlanks) {
  MustCreate(Custom(1, 100));
  const TOrderRecord created = MustCreate(Custom(1, 100));
  TOrderRecord found;
  ASSERT_TRUE(db_.GetOrderByTicket(" lw-2026-002 ", found));
  EXPECT_EQ(found.id, created.id);
  EXPECT_EQ(found.ticket_no, "LW-2026-002");
  ASSERT_TRUE(db_.GetOrderByTicket("LW-2026-001", found));
  EXPECT_EQ(found.ticket_no, "LW-2026-001");
  // A text of blanks is trimmed to nothing and finds no ticket.
  EXPECT_FALSE(db_.GetOrderByTicket("   ", found));
  EXPECT_FALSE(db_.GetOrderByTicket("LW-2026-003", found));
  EXPECT_FALSE(db_.GetOrderById(0, found));
  EXPECT_FALSE(db_.GetOrderById(99, found));
}

TEST_F(Orders, DueDateFollowsTheTurnaroundFromTheClock) {
  const int two_days = MustSaveService("Suit", 800, 48);
  const int half_day = MustSaveService("Shirt press", 80, 12);

  struct Case {
    int hour;
    int service_id;
    const char* due;
  };
  // The hours are added to the time of day before the date is taken. Twelve hours from 11:00 end
  // at 23:00 on the same day; from 12:00 they end at midnight, which already is the 15th.
  const Case cases[] = {
      {13, two_days, "2026-03-16"},
      {13, 0, "2026-03-15"},  // settings default of 24 hours
      {13, half_day, "2026-03-15"},
      {9, half_day, "2026-03-14"},
      {11, half_day, "2026-03-14"},
      {12, half_day, "2026-03-15"},
  };
  for (const auto& c : cases) {
    SetNow(2026, 3, 14, c.hour);
    TOrderIntake in = Custom(1, 100);
    in.service_id = c.service_id;
    EXPECT_EQ(MustCreate(in).due_date, c.due) << c.hour << "h, service " << c.service_id;
  }

  auto settings = db_.LoadSettings();
  settings.default_turnaround_hrs = 72;
  std::string message;
  ASSERT_TRUE(db_.SaveSettings(settings, message));
  SetNow(2026, 12, 30, 18);
  // 72 hours from 30 December run over both month and year end. The service id is 0, so the
  // changed default applies.
  EXPECT_EQ(MustCreate(Custom(1, 100)).due_date, "2027-01-02");

  TOrderIntake given = Custom(1, 100);
  given.due_date = "  next Friday ";
  // A due date given by the caller is trimmed and otherwise kept as text, not read as a date.
  EXPECT_EQ(MustCreate(given).due_date, "next Friday");
}

// The price is rounded to cents before multiplying, the quantity is not. 3 x 33.333 becomes 3 x
// 33.33 = 99.99, while 1.255 x 100 gives 125.5 and not the 126 of a rounded quantity. The paid
// amount is then held between zero and the total: 500 paid on 375 is stored as 375, and -50 as 0.
TEST_F(Orders, MoneyIsRoundedPaidIsCappedAndBalanceNeverNegative) {
  struct Case {
    double qty;
    double price;
    double paid;
    double total;
    double stored_paid;
    double balance;
  };
  const Case cases[] = {
      {2.5, 150, 500, 375.00, 375.00, 0.00},
      {2.5, 150, 100, 375.00, 100.00, 275.00},
      {2.5, 150, -50, 375.00, 0.00, 375.00},
      {3, 33.333, 0, 99.99, 0.00, 99.99},
      {1.255, 100, 0.004, 125.5, 0.00, 125.5},
      {1, 100.004, 100.005, 100.00, 100.00, 0.00},
  };
  for (const auto& c : cases) {
    const TOrderRecord o = MustCreate(Custom(c.qty, c.price, c.paid));
    EXPECT_EQ(o.total_amount, c.total) << c.qty << " x " << c.price;
    EXPECT_EQ(o.paid_amount, c.stored_paid) << c.qty << " x " << c.price;
    EXPECT_EQ(o.balance_amount, c.balance) << c.qty << " x " << c.price;
    // Negative zero compares equal to zero, so the comparison above would let it through; only the
    // sign bit shows it.
    EXPECT_FALSE(std::signbit(o.balance_amount));
  }
}

TEST_F(Orders, CataloguePriceUnlessOneIsGiven) {
  // An inactive service still supplies its name, category and price when an order refers to it by
  // id.
  const int suit = MustSaveService("Two-piece suit", 800, 48, /*active=*/false);
  TOrderIntake in = Custom(2, 0);
  in.service_id = suit;
  in.service_name = "ignored";
  in.category = "Laundry";
  TOrderRecord o = MustCreate(in);
  EXPECT_EQ(o.service_name, "Two-piece suit");
  EXPECT_EQ(o.category, "Dry Cleaning");
  EXPECT_EQ(o.unit_price, 800.0);
  EXPECT_EQ(o.total_amount, 1600.0);

  in.unit_price = 120;
  EXPECT_EQ(MustCreate(in).unit_price, 120.0);
  in.unit_price = -40;
  EXPECT_EQ(MustCreate(in).unit_price, 800.0);
  // The price counts as given only if something is left after rounding: 0.001 becomes 0.00, so the
  // catalogue price of 800 applies, as it does for a negative one.
  in.unit_price = 0.001;
  EXPECT_EQ(MustCreate(in).unit_price, 800.0);
}

// With no catalogue entry to copy from, the name and category come from the request, trimmed and
// mapped to a known category, while the id is stored unchanged.
TEST_F(Orders, UnknownServiceIdFallsBackToTheRequestAndKeepsTheId) {
  TOrderIntake in = Custom(1, 250, 0, "  Curtain cleaning ");
  in.service_id = 42;
  in.category = "steam iron";
  const TOrderRecord o = MustCreate(in);
  EXPECT_EQ(o.service_id, 42);
  EXPECT_EQ(o.service_name, "Curtain cleaning");
  EXPECT_EQ(o.category, "Pressing");
}

// Covers what creation does to the texts: outer blanks go, the payment reference is put in
// capitals, and an intake that names no bin or payment method gets the defaults.
TEST_F(Orders, DefaultsAndTrimmedTextsAreStored) {
  TOrderIntake in = Custom(2.346, 100);
  in.customer_name = "  Amina Otieno ";
  in.customer_phone = " 0712 345678 ";
  in.payment_ref = " qk12ab ";
  in.garment_notes = "  red stain on collar ";
  const TOrderRecord o = MustCreate(in);
  EXPECT_EQ(o.customer_name, "Amina Otieno");
  EXPECT_EQ(o.customer_phone, "0712 345678");
  EXPECT_EQ(o.hanger_bin, "Intake Bin");
  EXPECT_EQ(o.payment_method, "M-Pesa");
  EXPECT_EQ(o.mpesa_ref, "QK12AB");
  EXPECT_EQ(o.garment_notes, "red stain on collar");
  EXPECT_EQ(o.status, "Received");
  EXPECT_EQ(o.category, "Laundry");
  EXPECT_EQ(o.qty, 2.35);
  EXPECT_EQ(o.total_amount, 234.6);  // from the quantity before rounding
  EXPECT_EQ(o.created_at, "2026-03-14 13:00:00");
  EXPECT_EQ(o.updated_at, o.created_at);

  in.hanger_bin = " Rack A-3 ";
  in.payment_method = "Card on delivery";
  const TOrderRecord second = MustCreate(in);
  EXPECT_EQ(second.hanger_bin, "Rack A-3");
  // A longer description is reduced to the payment method it contains.
  EXPECT_EQ(second.payment_method, "Card");
}

// The first case breaks every rule at once and must report the customer, which fixes the order of
// the checks: customer, quantity, service, total. Each later case passes the checks before the one
// it names.
TEST_F(Orders, RefusalsComeInOrderAndWriteNothing) {
  struct Case {
    const char* customer;
    double qty;
    const char* service;
    double price;
    const char* message;
  };
  // A positive quantity can still be refused: 0.0005 counts as zero. 0.002 passes that check, but
  // 0.002 x 0.4 leaves a total of 0.00, so the total is what gets reported.
  const Case cases[] = {
      {"  ", 0, "", 0, "Customer name is required."},
      {"Amina", 0.0005, "", 0, "Quantity / weight must be greater than zero."},
      {"Amina", -2, "Wash", 100, "Quantity / weight must be greater than zero."},
      {"Amina", 1, "  ", 0, "Please choose a service or enter a custom service description."},
      {"Amina", 1, "Wash", 0, "Order total must be greater than zero."},
      {"Amina", 1, "Wash", -100, "Order total must be greater than zero."},
      {"Amina", 0.002, "Wash", 0.4, "Order total must be greater than zero."},
      // A total too large to hold is refused rather than stored as infinity.
      {"Amina", 1e308, "Wash", 10, "Order total must be greater than zero."},
      // The total fits, but the quantity itself is too large to store in two decimals.
      {"Amina", 1e307, "Wash", 0.01, "Order total must be greater than zero."},
  };
  for (const auto& c : cases) {
    TOrderIntake in = Custom(c.qty, c.price, 0, c.service);
    in.customer_name = c.customer;
    TOrderRecord order;
    std::string message;
    EXPECT_FALSE(db_.CreateOrder(in, order, message)) << c.message;
    EXPECT_EQ(message, c.message);
  }
  // Counted after all cases, so a row left behind by any one of them would show.
  EXPECT_EQ(Count("orders"), 0);
}

}  // namespace
}  // namespace zalefi::testing
