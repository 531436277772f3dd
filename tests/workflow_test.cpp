/*
 * Runs stage changes and payments against the fixture's store and checks the record that comes
 * back. A test creates a ticket, usually one owing 500, then moves it through UpdateOrderStatus or
 * pays on it through RecordPayment. Refusal tests also read the ticket again, because a returned
 * message alone does not prove that nothing was written. Several tests set the clock after
 * creating the ticket, so that updated_at shows whether a write took place.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/store_fixture.h"
#include "udb/vocabulary.h"

namespace zalefi::testing {
namespace {

using udb::TOrderIntake;
using udb::TOrderRecord;

// Compared word for word with the refusal, so a change to the stages or to the wording has to be
// made here too.
constexpr const char* kInvalidStage =
    "Invalid workflow status. Choose Received, Washing, Ironing, Tailoring, Ready, or Collected.";

class Workflow : public TStoreTest {
 protected:
  // An order of 800 with 300 paid by cash, reference AB1, on rack R1.
  TOrderRecord OrderOwing500() {
    TOrderIntake in = Custom(1, 800, 300);
    // The method and reference go in as lower case, and tests that leave them alone expect Cash
    // and AB1 back, which covers their normalising as well.
    in.payment_method = "cash";
    in.payment_ref = "ab1";
    in.hanger_bin = "R1";
    return MustCreate(in);
  }

  TOrderRecord Stored(int id) {
    TOrderRecord o;
    EXPECT_TRUE(db_.GetOrderById(id, o));
    return o;
  }

  // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After a
  // refusal the test therefore runs on with whatever the record holds, and the message is printed.
  TOrderRecord MustMove(int id, const std::string& stage, const std::string& bin = "",
                        bool settle = false, const std::string& method = "",
                        const std::string& ref = "") {
    TOrderRecord o;
    std::string message;
    EXPECT_TRUE(db_.UpdateOrderStatus(id, stage, bin, settle, method, ref, o, message))
        << message;
    return o;
  }

  // An empty method is not neutral here: RecordPayment records it as M-Pesa, whereas an empty
  // reference keeps the earlier one.
  TOrderRecord MustPay(int id, double amount, const std::string& method = "",
                       const std::string& ref = "") {
    TOrderRecord o;
    std::string message;
    EXPECT_TRUE(db_.RecordPayment(id, amount, method, ref, o, message)) << message;
    return o;
  }

  // Paid and balance must add up to the total. The sum is rounded first because adding two cent
  // amounts as doubles can miss the exact total by a tiny fraction.
  static void ExpectBalanced(const TOrderRecord& o) {
    EXPECT_EQ(udb::RoundMoney(o.paid_amount + o.balance_amount), o.total_amount) << o.ticket_no;
    EXPECT_GE(o.balance_amount, 0.0);
  }
};

TEST_F(Workflow, StageIsNormalisedRackKeptOrReplacedAndAnyStageReachable) {
  const TOrderRecord o = OrderOwing500();
  SetNow(2026, 3, 15, 8, 15);
  TOrderRecord moved = MustMove(o.id, " ready ");
  EXPECT_EQ(moved.status, "Ready");
  EXPECT_EQ(moved.hanger_bin, "R1");
  EXPECT_EQ(moved.updated_at, "2026-03-15 08:15:00");
  EXPECT_EQ(moved.created_at, o.created_at);

  // Blanks around the rack name are dropped while the one inside it stays.
  moved = MustMove(o.id, "Collected", "  Shelf C-05 ");
  EXPECT_EQ(moved.hanger_bin, "Shelf C-05");
  EXPECT_EQ(moved.balance_amount, 500.0);  // no check that the ticket is paid

  // Moving back from Collected is allowed, and with no rack given the last one is kept.
  moved = MustMove(o.id, "received");
  EXPECT_EQ(moved.status, "Received");
  EXPECT_EQ(moved.hanger_bin, "Shelf C-05");
}

TEST_F(Workflow, StageChangeRefusalsComeInOrderAndChangeNothing) {
  const TOrderRecord o = OrderOwing500();
  SetNow(2026, 3, 16, 10);
  TOrderRecord out;
  std::string message;
  // The stage is invalid as well, so this message proves that the ticket is looked up first.
  EXPECT_FALSE(db_.UpdateOrderStatus(o.id + 1, "done", "", true, "", "", out, message));
  EXPECT_EQ(message, "Ticket not found.");
  EXPECT_FALSE(db_.UpdateOrderStatus(0, "Ready", "", false, "", "", out, message));
  EXPECT_EQ(message, "Ticket not found.");
  // The ticket exists, so only the stage is at fault. The rack and settlement sent along must not
  // be applied on their own.
  EXPECT_FALSE(db_.UpdateOrderStatus(o.id, "done", "Rack 9", true, "card", "x", out, message));
  EXPECT_EQ(message, kInvalidStage);

  const TOrderRecord after = Stored(o.id);
  EXPECT_EQ(after.status, "Received");
  EXPECT_EQ(after.hanger_bin, "R1");
  EXPECT_EQ(after.paid_amount, 300.0);
  EXPECT_EQ(after.updated_at, o.updated_at);
}

TEST_F(Workflow, SettlementPaysTheBalanceAndReplacesOnlyGivenPaymentDetails) {
  const TOrderRecord with_details = OrderOwing500();
  TOrderRecord o = MustMove(with_details.id, "Collected", "", true, " bank ", " eq55 ");
  EXPECT_EQ(o.paid_amount, 800.0);
  EXPECT_EQ(o.balance_amount, 0.0);
  EXPECT_EQ(o.payment_method, "Bank");
  EXPECT_EQ(o.mpesa_ref, "EQ55");

  const TOrderRecord without_details = OrderOwing500();
  // A method of blanks counts as not given, so Cash and AB1 survive while the 500 is still paid.
  o = MustMove(without_details.id, "Collected", "", true, "  ", "");
  EXPECT_EQ(o.paid_amount, 800.0);
  EXPECT_EQ(o.payment_method, "Cash");
  EXPECT_EQ(o.mpesa_ref, "AB1");

  // Nothing owed any more: the details given describe no payment and are ignored.
  o = MustMove(with_details.id, "Ready", "", true, "card", "zz9");
  EXPECT_EQ(o.payment_method, "Bank");
  EXPECT_EQ(o.mpesa_ref, "EQ55");
  ExpectBalanced(o);
}

TEST_F(Workflow, WithoutTheSettleFlagPaymentDetailsAreIgnored) {
  const TOrderRecord o = OrderOwing500();
  const TOrderRecord moved = MustMove(o.id, "Ready", "", false, "card", "zz9");
  EXPECT_EQ(moved.paid_amount, 300.0);
  EXPECT_EQ(moved.balance_amount, 500.0);
  EXPECT_EQ(moved.payment_method, "Cash");
  EXPECT_EQ(moved.mpesa_ref, "AB1");
}

TEST_F(Workflow, PaymentRefusalsComeInOrder) {
  const TOrderRecord owing = OrderOwing500();
  const TOrderRecord paid = MustCreate(Custom(1, 100, 100));
  struct Case {
    int id;
    double amount;
    const char* message;
  };
  // Rows that break two rules fix the order of the checks: an unknown ticket wins over a zero
  // amount, and a zero amount wins over a fully paid ticket. The 0.004 rounds to 0.00 and is
  // refused as zero, while 0.01 passes that check and reaches the last one.
  const Case cases[] = {
      {paid.id + 100, 0, "Ticket not found."},
      {owing.id, 0.004, "Payment amount must be greater than zero."},
      {owing.id, -20, "Payment amount must be greater than zero."},
      {paid.id, 0, "Payment amount must be greater than zero."},
      {paid.id, 0.01, "This ticket is already fully paid."},
  };
  for (const auto& c : cases) {
    TOrderRecord out;
    std::string message;
    EXPECT_FALSE(db_.RecordPayment(c.id, c.amount, "cash", "r", out, message)) << c.message;
    EXPECT_EQ(message, c.message);
  }
  EXPECT_EQ(Stored(owing.id).paid_amount, 300.0);
  EXPECT_EQ(Stored(owing.id).updated_at, owing.updated_at);
}

TEST_F(Workflow, PaymentsAccumulateAndOverpaymentIsCapped) {
  const TOrderRecord o = OrderOwing500();
  TOrderRecord after = MustPay(o.id, 100, "Cash", " qa1 ");
  EXPECT_EQ(after.paid_amount, 400.0);
  EXPECT_EQ(after.balance_amount, 400.0);
  EXPECT_EQ(after.mpesa_ref, "QA1");

  SetNow(2026, 3, 17, 16, 45);
  after = MustPay(o.id, 50, "card", "");
  EXPECT_EQ(after.paid_amount, 450.0);
  EXPECT_EQ(after.mpesa_ref, "QA1");
  EXPECT_EQ(after.payment_method, "Card");
  EXPECT_EQ(after.updated_at, "2026-03-17 16:45:00");

  // Only 350 is still owed after 450 of 800, so 350 of the 1000 is booked and the balance stops at
  // zero.
  after = MustPay(o.id, 1000, "", "");
  EXPECT_EQ(after.paid_amount, 800.0);
  EXPECT_EQ(after.balance_amount, 0.0);
  EXPECT_EQ(after.payment_method, "M-Pesa");
  ExpectBalanced(after);
}

TEST_F(Workflow, CentsAddUpExactlyOverManyPartPayments) {
  const TOrderRecord o = MustCreate(Custom(1, 100));
  TOrderRecord after;
  // Three payments of 33.33 make 99.99. In doubles 100 - 99.99 is not exactly 0.01, so the
  // equality below holds only when the balance is rounded to cents.
  for (int i = 0; i < 3; ++i) after = MustPay(o.id, 33.33);
  EXPECT_EQ(after.paid_amount, 99.99);
  EXPECT_EQ(after.balance_amount, 0.01);
  ExpectBalanced(after);
  // A single cent still counts as owed and can be paid.
  after = MustPay(o.id, 0.01);
  EXPECT_EQ(after.paid_amount, 100.0);
  EXPECT_EQ(after.balance_amount, 0.0);
  ExpectBalanced(after);
}

}  // namespace
}  // namespace zalefi::testing
