// The payment ledger: written with every money movement on a ticket, in the
// same transaction, so that ledger and ticket always agree.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/order_rows.h"
#include "tests/support/store_fixture.h"
#include "udb/payment_ledger.h"
#include "udb/vocabulary.h"

namespace zalefi::testing {
namespace {

using udb::TOrderRecord;
using udb::TPaymentEntry;

class PaymentLedger : public TStoreTest {
 protected:
  // Reads the ticket back from the database, so a test sees what was stored and not just the
  // record that a call handed back.
  TOrderRecord Stored(int id) {
    TOrderRecord o;
    EXPECT_TRUE(db_.GetOrderById(id, o));
    return o;
  }

  // Entries come oldest first: the tests rely on the deposit being at index 0 and the newest entry
  // at the back.
  std::vector<TPaymentEntry> Ledger(int id) { return udb::ListOrderPayments(db_, id); }

  // The ticket's paid amount is the sum of its ledger, to the cent.
  void ExpectAgrees(int id) {
    double sum = 0;
    for (const TPaymentEntry& e : Ledger(id)) sum += e.amount;
    // Adding doubles can leave a tiny remainder, so the sum is rounded to cents before the exact
    // comparison.
    EXPECT_EQ(udb::RoundMoney(sum), Stored(id).paid_amount);
  }
};

// Follows one ticket of 1000 until it is paid: 300 deposit, then 200 and 100, which leaves 400 for
// the settlement on collection. Ledger and ticket are compared after each step, also after those
// that move no money.
TEST_F(PaymentLedger, LedgerAndTicketAgreeAfterEveryMoneyMovement) {
  struct TStep {
    const char* what;
    std::function<bool(int id, std::string& message)> run;
    // The newest ledger entry afterwards; an empty kind means no new entry.
    TPaymentEntry expected;
  };
  TOrderRecord o;
  std::string message;
  udb::TOrderIntake intake = Custom(1, 1000, 300);
  intake.payment_method = "cash";
  ASSERT_TRUE(db_.CreateOrder(intake, o, message));
  // The returned function runs long after pay has ended, so it must hold copies of the arguments.
  // The two pointers stay valid because the steps pass string literals.
  const auto pay = [this](double amount, const char* method, const char* ref) {
    return [=, this](int id, std::string& m) {
      TOrderRecord after;
      return db_.RecordPayment(id, amount, method, ref, after, m);
    };
  };
  const auto move = [this](const char* stage, bool settle, const char* method, const char* ref) {
    return [=, this](int id, std::string& m) {
      TOrderRecord after;
      return db_.UpdateOrderStatus(id, stage, "", settle, method, ref, after, m);
    };
  };
  // Of each expected entry only kind, amount, method and reference are compared; the zeros and
  // remaining empty texts are placeholders.
  const std::vector<TStep> steps = {
      {"part payment with a reference", pay(200, "m-pesa", " qx11aa22bb "),
       {0, 0, "", 200, "M-Pesa", "QX11AA22BB", "payment", "", ""}},
      {"part payment without one keeps the ticket's but records none", pay(100, "card", ""),
       {0, 0, "", 100, "Card", "", "payment", "", ""}},
      {"stage change without settling", move("Ready", false, "", ""), {}},
      {"settlement on collection", move("Collected", true, "bank", "eft9"),
       {0, 0, "", 400, "Bank", "EFT9", "settlement", "", ""}},
      {"settling again with nothing owed", move("Collected", true, "cash", ""), {}},
  };
  std::size_t entries = 1;  // the deposit
  ASSERT_EQ(Ledger(o.id).size(), entries);
  EXPECT_EQ(Ledger(o.id)[0].kind, "deposit");
  EXPECT_EQ(Ledger(o.id)[0].method, "Cash");
  EXPECT_EQ(Ledger(o.id)[0].amount, 300.0);
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(step.run(o.id, message)) << message;
    ExpectAgrees(o.id);
    const std::vector<TPaymentEntry> ledger = Ledger(o.id);
    // An unchanged count is the whole check for such a step; there is no new entry to look at.
    if (step.expected.kind.empty()) {
      EXPECT_EQ(ledger.size(), entries);
      continue;
    }
    // The expected count is raised inside the assertion, which evaluates its arguments once. Later
    // steps build on the new value.
    ASSERT_EQ(ledger.size(), ++entries);
    const TPaymentEntry& e = ledger.back();
    EXPECT_EQ(e.kind, step.expected.kind);
    EXPECT_EQ(e.amount, step.expected.amount);
    EXPECT_EQ(e.method, step.expected.method);
    EXPECT_EQ(e.reference, step.expected.reference);
    EXPECT_EQ(e.ticket_no, o.ticket_no);
    EXPECT_EQ(e.paid_at, "2026-03-14 13:00:00");
  }
  // The ticket still shows its last method and reference, as it always has.
  EXPECT_EQ(Stored(o.id).payment_method, "Bank");
  EXPECT_EQ(Stored(o.id).mpesa_ref, "EFT9");
  EXPECT_EQ(Stored(o.id).balance_amount, 0.0);
}

// An order without a deposit starts with an empty ledger. Of 800 offered on a ticket of 500 only
// the 500 owed is recorded, since an entry for the full sum would make ledger and ticket disagree.
TEST_F(PaymentLedger, OverpaymentIsCappedAndRefusalsAndNoDepositWriteNothing) {
  const TOrderRecord o = MustCreate(Custom(1, 500));
  EXPECT_TRUE(Ledger(o.id).empty());
  TOrderRecord after;
  std::string message;
  ASSERT_TRUE(db_.RecordPayment(o.id, 800, "Cash", "", after, message));
  ASSERT_EQ(Ledger(o.id).size(), 1u);
  EXPECT_EQ(Ledger(o.id)[0].amount, 500.0);
  EXPECT_FALSE(db_.RecordPayment(o.id, 10, "Cash", "", after, message));
  EXPECT_EQ(message, "This ticket is already fully paid.");
  EXPECT_FALSE(db_.RecordPayment(o.id + 1, 10, "Cash", "", after, message));
  // Counts the whole table, so an entry written under the unknown ticket id would show up too.
  EXPECT_EQ(Count("payments"), 1);
  ExpectAgrees(o.id);
}

TEST_F(PaymentLedger, FailedLedgerWriteLeavesNeitherTicketNorLedgerChanged) {
  const TOrderRecord o = MustCreate(Custom(1, 1000, 100));
  // The trigger makes every insert into the ledger fail, which interrupts each operation at the
  // point where its ticket change has to be undone.
  db_.ExecDirect(
      "CREATE TRIGGER refuse_payment BEFORE INSERT ON payments "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  TOrderRecord after;
  std::string message;
  EXPECT_THROW(db_.RecordPayment(o.id, 200, "Cash", "R1", after, message), udb::TDatabaseError);
  EXPECT_THROW(db_.UpdateOrderStatus(o.id, "Collected", "", true, "Cash", "", after, message),
               udb::TDatabaseError);
  // The deposit of 50 matters: without one no ledger entry is written, the trigger does not fire
  // and the order would be created.
  EXPECT_THROW(db_.CreateOrder(Custom(1, 300, 50), after, message), udb::TDatabaseError);

  const TOrderRecord now = Stored(o.id);
  EXPECT_EQ(now.paid_amount, 100.0);
  EXPECT_EQ(now.status, "Received");
  EXPECT_EQ(now.mpesa_ref, "");
  // Still the one order from the start: the refused creation has taken its ticket row back as
  // well.
  EXPECT_EQ(Count("orders"), 1);
  EXPECT_EQ(Count("payments"), 1);

  // The connection is usable afterwards: the next payment goes through whole.
  db_.ExecDirect("DROP TRIGGER refuse_payment;");
  ASSERT_TRUE(db_.RecordPayment(o.id, 200, "Cash", "R1", after, message)) << message;
  EXPECT_EQ(after.paid_amount, 300.0);
  ExpectAgrees(o.id);
}

// The three tickets are partly paid, unpaid and fully paid, with 60, 0 and 100. Only the first and
// the last have money to account for, hence two opening entries.
TEST_F(PaymentLedger, OldDatabaseGetsOneOpeningEntryPerPaidTicketOnce) {
  const std::string path = dir_.file("old.sqlite3");
  {
    udb::TLaundryDB old(path, [this] { return now_; });
    TOrderRow row;
    row.ticket_no = "LW-2025-001";
    row.paid = 60;
    row.balance = 40;
    row.payment_method = "Cash";
    InsertOrderRow(old, row);
    row.ticket_no = "LW-2025-002";
    row.paid = 0;
    row.balance = 100;
    InsertOrderRow(old, row);
    row.ticket_no = "LW-2025-003";
    row.paid = 100;
    row.balance = 0;
    row.payment_method = "M-Pesa";
    InsertOrderRow(old, row);
    // These two values are what the opening entry takes over: the reference as it stands and the
    // last update as the time of payment.
    old.ExecWrite("UPDATE orders SET mpesa_ref = 'QA77', updated_at = '2025-06-01 09:30:00' "
                  "WHERE ticket_no = 'LW-2025-003';",
                  {});
    // As the database was before the ledger existed.
    old.ExecDirect("DROP TABLE payments;");
  }
  // The first pass creates the entries. The second opens a database that already has them and must
  // find the same two, not four.
  for (int start = 0; start < 2; ++start) {
    udb::TLaundryDB reopened(path, [this] { return now_; });
    EXPECT_EQ(reopened.Query("SELECT COUNT(*) AS n FROM payments;")->Int64("n"), 2);
    // Rows in a new database are numbered from 1, so id 3 is the third ticket inserted, the fully
    // paid one.
    const std::vector<TPaymentEntry> ledger = udb::ListOrderPayments(reopened, 3);
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0].kind, "opening");
    EXPECT_EQ(ledger[0].amount, 100.0);
    EXPECT_EQ(ledger[0].method, "M-Pesa");
    EXPECT_EQ(ledger[0].reference, "QA77");
    EXPECT_EQ(ledger[0].paid_at, "2025-06-01 09:30:00");
    EXPECT_TRUE(udb::HasPaymentReference(reopened, "qa77"));
  }
}

TEST_F(PaymentLedger, ReferenceLookupIgnoresCaseAndBlanks) {
  const TOrderRecord o = MustCreate(Custom(1, 1000));
  TOrderRecord after;
  std::string message;
  ASSERT_TRUE(db_.RecordPayment(o.id, 100, "M-Pesa", "qx11aa22bb", after, message));
  // This entry stores an empty reference. The lookup of blanks below must not match it, or any
  // payment without a reference would count as found.
  ASSERT_TRUE(db_.RecordPayment(o.id, 100, "Cash", "", after, message));
  EXPECT_TRUE(udb::HasPaymentReference(db_, " Qx11AA22bb "));
  EXPECT_FALSE(udb::HasPaymentReference(db_, "QX11AA22BC"));
  EXPECT_FALSE(udb::HasPaymentReference(db_, "  "));
}

// The name is set on the store for as long as the TActingStaff object lives. Deposit and payment
// inside the block carry it; the payment after the block is recorded without a name, so one
// request's user does not pass to the next.
TEST_F(PaymentLedger, EntriesCarryTheActingStaffUserOfTheirRequestOnly) {
  TOrderRecord o;
  {
    udb::TActingStaff acting(db_, "Wanjiru");
    o = MustCreate(Custom(1, 1000, 100));
    TOrderRecord after;
    std::string message;
    ASSERT_TRUE(db_.RecordPayment(o.id, 100, "Cash", "", after, message));
  }
  TOrderRecord after;
  std::string message;
  ASSERT_TRUE(db_.RecordPayment(o.id, 100, "Cash", "", after, message));
  const std::vector<TPaymentEntry> ledger = Ledger(o.id);
  ASSERT_EQ(ledger.size(), 3u);
  EXPECT_EQ(ledger[0].staff_user, "Wanjiru");
  EXPECT_EQ(ledger[1].staff_user, "Wanjiru");
  EXPECT_EQ(ledger[2].staff_user, "");
}

}  // namespace
}  // namespace zalefi::testing
