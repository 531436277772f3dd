// Voided tickets leave every figure (dashboard, breakdowns, balances, reports,
// cash-up) while their rows stay marked in the exports; refunds and transfers
// show in the cash-up on lines of their own; the corrections report sums the
// corrections by staff member.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/store_fixture.h"
#include "udb/cashup.h"
#include "udb/order_corrections.h"
#include "udb/payment_ledger.h"
#include "udb/state_queries.h"
#include "ureceipt/cashup_slip.h"
#include "ureceipt/cashup_slip_text.h"
#include "ureceipt/corrections_report.h"
#include "ureceipt/data_export.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::testing {
namespace {

using udb::TCashupDay;
using udb::TOrderRecord;
using F = ureceipt::TLaundryReceiptFormatter;

// The helpers write void, ledger and amendment rows straight to the store instead of going through
// the routes. They therefore have to keep a void and its money entries in step themselves, and
// they take their dates from the fixture's clock, which the tests move with SetNow.
class CorrectionFigures : public TStoreTest {
 protected:
  std::string Stamp() const { return udb::FormatDateTime(now_); }

  // The amount is stored with the sign it is given: the callers pass refunds and outgoing
  // transfers as negative and incoming transfers as positive. For a transfer, reference holds the
  // number of the ticket at the other end.
  void Ledger(const TOrderRecord& order, double amount, const std::string& method,
              const char* kind, const std::string& staff, const std::string& reference = "") {
    udb::TPaymentEntry entry;
    entry.order_id = order.id;
    entry.ticket_no = order.ticket_no;
    entry.amount = amount;
    entry.method = method;
    entry.reference = reference;
    entry.kind = kind;
    entry.paid_at = Stamp();
    entry.staff_user = staff;
    udb::AppendPayment(db_, entry);
  }

  // A void, with the refund of what was paid when refund_method is given.
  void Void(const TOrderRecord& order, const std::string& staff, const std::string& reason,
            const std::string& refund_method = "", int reissued_as = 0) {
    // One transaction spans the void row and its refund entry, so the two are committed together.
    udb::TWriteTransaction transaction(db_);
    udb::TOrderVoid record;
    record.order_id = order.id;
    record.ticket_no = order.ticket_no;
    record.reason = reason;
    record.voided_by = staff;
    record.voided_at = Stamp();
    // Stays 0 for a plain void; a re-issue passes the id of the new ticket.
    record.reissued_as = reissued_as;
    if (!refund_method.empty()) {
      // The void row keeps the refund as a positive amount, while the ledger entry below is its
      // negative. Both come from the record passed in, so that record must hold what was paid:
      // 400.05 paid gives 400.05 here and -400.05 in the ledger.
      record.refund_amount = order.paid_amount;
      record.refund_method = refund_method;
    }
    udb::AppendOrderVoid(db_, record);
    if (!refund_method.empty()) {
      Ledger(order, -order.paid_amount, refund_method, udb::kPaymentRefund, staff);
    }
    transaction.Commit();
  }

  // Voids `old` into a new ticket, carrying what was paid.
  TOrderRecord Reissue(const TOrderRecord& old, const std::string& staff, double total) {
    // The new ticket comes first because the void row needs its id. It is created with nothing
    // paid, and the returned record still says so, since it was read before the transfer is
    // written.
    const TOrderRecord fresh = MustCreate(Custom(1, total));
    Void(old, staff, "Rung up as a shirt", "", fresh.id);
    // Opened only after Void has committed its own transaction. The two entries share a method and
    // differ in sign, so 300 carried in cash adds -300 and +300 and leaves the Cash line where it
    // was.
    udb::TWriteTransaction transaction(db_);
    Ledger(old, -old.paid_amount, old.payment_method, udb::kPaymentTransferOut, staff,
           fresh.ticket_no);
    Ledger(fresh, old.paid_amount, old.payment_method, udb::kPaymentTransferIn, staff,
           old.ticket_no);
    transaction.Commit();
    return fresh;
  }

  // One call writes one changed field. The before and after values are placeholders, as the report
  // is tested on how many amendments there are and not on their content.
  void Amend(const TOrderRecord& order, const std::string& field, const std::string& staff) {
    db_.ExecWrite(
        "INSERT INTO order_amendments (order_id, ticket_no, field, before_value, after_value, "
        "changed_by, changed_at, reason) VALUES (:o, :t, :f, 'a', 'b', :by, :at, 'Typo');",
        {{"o", std::int64_t{order.id}},
         {"t", order.ticket_no},
         {"f", field},
         {"by", staff},
         {"at", Stamp()}});
  }

  // A refused move fails the test and prints the store's message.
  TOrderRecord MustMove(const TOrderRecord& order, const std::string& stage) {
    TOrderRecord out;
    std::string message;
    EXPECT_TRUE(db_.UpdateOrderStatus(order.id, stage, "", false, "", "", out, message))
        << message;
    return out;
  }

  static nlohmann::json Summary(const std::string& json) {
    return nlohmann::json::parse(json)["summary"];
  }
};

TEST_F(CorrectionFigures, VoidedTicketLeavesEveryFigureToTheCent) {
  // The amounts have odd cents so that a rounding slip shows. All three tickets bill 1000.10 +
  // 250.50 + 333.34 = 1583.94, and 400.05 + 333.34 = 733.39 of it is paid.
  udb::TOrderIntake dry = Custom(1, 1000.10, 400.05);  // Received, owes 600.05
  dry.category = "Dry cleaning";                       // the only ticket of its category
  dry.payment_method = "Cash";
  const TOrderRecord voided = MustCreate(dry);
  MustMove(MustCreate(Custom(3, 83.5, 0, "Shirts")), "Ready");  // 250.50, owes all
  MustCreate(Custom(1, 333.34, 333.34));                        // M-Pesa

  // These lambdas query the store each time they are called, so the same table row can be read on
  // both sides of the void.
  const auto dashboard = [&] { return db_.GetDashboard(); };
  const auto report = [&](const char* kind, const char* member) {
    return Summary(F::ReportJson(db_, kind, "", ""))[member].get<double>();
  };
  const auto categories = [&] { return udb::CategoryTotals(db_.ReadOrderRollup()); };
  // An empty method asks for the day's total. A method without a line reads as 0, so the Cash
  // check after the refund holds whether the day keeps a zero line or drops it.
  const auto cashup = [&](const std::string& method) {
    const TCashupDay day = udb::ReadCashupDay(db_, "2026-03-14");
    if (method.empty()) return day.total;
    for (const auto& line : day.by_method) {
      if (line.key == method) return line.total;
    }
    return 0.0;
  };
  // Each row pairs a reader with the value expected before the void and after it. Most drop by the
  // voided ticket's 1000.10, 400.05 or 600.05. The average is 1583.94 / 3 = 527.98 and then 583.84
  // / 2 = 291.92. Category revenue reads the first entry: Dry cleaning before, and afterwards the
  // category shared by the other two tickets.
  const struct {
    const char* figure;
    std::function<double()> read;
    double before;
    double after;
  } figures[] = {
      {"dashboard revenue", [&] { return dashboard().revenue_total; }, 1583.94, 583.84},
      {"dashboard revenue today", [&] { return dashboard().revenue_today; }, 1583.94, 583.84},
      {"dashboard paid", [&] { return dashboard().paid_total; }, 733.39, 333.34},
      {"dashboard unpaid balance", [&] { return dashboard().unpaid_balance; }, 850.55, 250.5},
      {"dashboard tickets", [&] { return double(dashboard().total_orders); }, 3, 2},
      {"dashboard in progress", [&] { return double(dashboard().in_progress_count); }, 2, 1},
      {"dashboard average ticket", [&] { return dashboard().avg_ticket; }, 527.98, 291.92},
      {"stage Received",
       [&] { return udb::StageTotals(db_.ReadOrderRollup(), "Received").total_amount; }, 1333.44,
       333.34},
      // The voided ticket's category goes with it.
      {"categories", [&] { return double(categories().size()); }, 2, 1},
      {"category revenue", [&] { return categories().front().revenue; }, 1000.10, 583.84},
      {"day's revenue", [&] { return udb::DayTotals(db_, db_.Now()).total_amount; }, 1583.94,
       583.84},
      {"day's money taken", [&] { return udb::DayTotals(db_, db_.Now()).paid_amount; }, 733.39,
       333.34},
      {"revenue report billed", [&] { return report("revenue", "total_billed"); }, 1583.94, 583.84},
      {"revenue report tickets", [&] { return report("revenue", "count"); }, 3, 2},
      {"uncollected tickets", [&] { return report("uncollected", "count"); }, 3, 2},
      {"pending balances", [&] { return report("pending_balances", "total_balance"); }, 850.55,
       250.5},
      {"services billed", [&] { return report("services", "total_billed"); }, 1583.94, 583.84},
      // The deposit was real money that day; only its refund takes it back out.
      {"cash-up expected", [&] { return cashup(""); }, 733.39, 333.34},
      {"cash-up expected cash", [&] { return cashup("Cash"); }, 400.05, 0},
  };
  // Every figure has to be read before the void is written, as the earlier state cannot be read
  // back afterwards.
  std::vector<double> before;
  for (const auto& f : figures) before.push_back(f.read());
  // Refunds the whole deposit in cash, so the day's expected money falls from 733.39 to 333.34 and
  // its cash from 400.05 to 0.
  Void(voided, "Achieng", "Taken twice", "Cash");
  for (std::size_t i = 0; i < std::size(figures); ++i) {
    EXPECT_DOUBLE_EQ(before[i], figures[i].before) << figures[i].figure << " before the void";
    EXPECT_DOUBLE_EQ(figures[i].read(), figures[i].after) << figures[i].figure << " after it";
  }
}

// The refunded deposit was taken the day before, which separates the day money came in from the
// day it went out again.
TEST_F(CorrectionFigures, CashupTakesRefundsOffTheirMethodAndShowsTransfersApart) {
  SetNow(2026, 3, 13, 16);
  // Every ticket here is paid in cash, so the refund, the payments and the transfer all meet on a
  // single method line.
  const auto cash = [](double total, double paid) {
    udb::TOrderIntake in = Custom(1, total, paid);
    in.payment_method = "Cash";
    return in;
  };
  const TOrderRecord yesterday = MustCreate(cash(900, 500));  // taken yesterday
  SetNow(2026, 3, 14, 9);
  const TOrderRecord carried = MustCreate(cash(700, 300));
  MustCreate(cash(120, 120));
  // The corrections are stamped later on the 14th than the two tickets taken that morning.
  SetNow(2026, 3, 14, 15, 30);
  Void(yesterday, "Achieng", "Customer changed their mind", "Cash");
  const TOrderRecord fresh = Reissue(carried, "Baraka", 650);

  const TCashupDay day = udb::ReadCashupDay(db_, "2026-03-14");
  // Payments today: 300 and 120 in cash; the 500 refund leaves the drawer.
  EXPECT_EQ(day.payment_count, 2);
  // 300 + 120 - 500 = -80: a day's total may go below zero when it refunds an earlier day's
  // deposit.
  EXPECT_DOUBLE_EQ(day.total, -80.0);
  ASSERT_EQ(day.by_method.size(), 1u);
  EXPECT_EQ(day.by_method[0].key, "Cash");
  // The count covers the two payments; the refund changes only the line's total.
  EXPECT_EQ(day.by_method[0].count, 2);
  EXPECT_DOUBLE_EQ(day.by_method[0].total, -80.0);
  ASSERT_EQ(day.refunds.size(), 1u);
  EXPECT_EQ(day.refunds[0].ticket_no, yesterday.ticket_no);
  EXPECT_EQ(day.refunds[0].staff_user, "Achieng");
  EXPECT_DOUBLE_EQ(day.refund_total, -500.0);
  ASSERT_EQ(day.refunds_by_method.size(), 1u);
  EXPECT_DOUBLE_EQ(day.refunds_by_method[0].total, -500.0);
  // The ledger holds two rows for the transfer, but the day lists it once, from the old ticket to
  // the new one and as a positive 300.
  ASSERT_EQ(day.transfers.size(), 1u);
  EXPECT_EQ(day.transfers[0].ticket_no, carried.ticket_no);
  EXPECT_EQ(day.transfers[0].other_ticket_no, fresh.ticket_no);
  EXPECT_DOUBLE_EQ(day.transfer_total, 300.0);
  // The refund is Achieng's; Baraka's transfer moved nothing.
  ASSERT_EQ(day.by_staff.size(), 2u);
  // The empty key gathers the payments on tickets taken with no staff name, 300 + 120 = 420.
  EXPECT_EQ(day.by_staff[0].key, "");
  EXPECT_DOUBLE_EQ(day.by_staff[0].total, 420.0);
  EXPECT_EQ(day.by_staff[1].key, "Achieng");
  // A refund alone is enough to give a staff member a line, with a count of 0 and a negative
  // total.
  EXPECT_EQ(day.by_staff[1].count, 0);
  EXPECT_DOUBLE_EQ(day.by_staff[1].total, -500.0);
  // Yesterday's takings keep the deposit.
  EXPECT_DOUBLE_EQ(udb::ReadCashupDay(db_, "2026-03-13").total, 500.0);

  // The closing expects the drawer net of the refund.
  udb::TCashupClosing closing;
  std::string message;
  // The drawer is counted at 0 while -80 is expected, so the difference is 0 - (-80) = 80.
  ASSERT_TRUE(udb::CloseCashupDay(db_, {"2026-03-14", {{"Cash", 0}}, ""}, closing, message));
  EXPECT_DOUBLE_EQ(closing.expected_total, -80.0);
  EXPECT_DOUBLE_EQ(closing.difference, 80.0);

  udb::TLaundrySettings settings = db_.LoadSettings();
  const std::string text = ureceipt::BuildCashupSlipText(day, settings, "2026-03-14 18:00:00");
  EXPECT_NE(text.find("REFUNDS"), std::string::npos);
  // The slip text and the CSV both print a transfer as the old ticket number, an arrow and the new
  // one.
  EXPECT_NE(text.find(carried.ticket_no + " > " + fresh.ticket_no), std::string::npos) << text;
  const std::string csv = ureceipt::BuildCashupCsv(day, settings);
  // The refund line reads kind, ticket with method, count and signed amount.
  EXPECT_NE(csv.find("Refund," + yesterday.ticket_no + " Cash,1,-500.00"), std::string::npos)
      << csv;
  EXPECT_NE(csv.find("Transfer," + carried.ticket_no + " > " + fresh.ticket_no + ",1,300.00"),
            std::string::npos)
      << csv;
  const std::string page = ureceipt::BuildCashupSlipPage(day, settings, ureceipt::TSlipPaper::kA4,
                                                         "2026-03-14 18:00");
  EXPECT_NE(page.find("<h2>Refunds</h2>"), std::string::npos);
  EXPECT_NE(page.find("<h2>Transfers to re-issued tickets</h2>"), std::string::npos);
}

// The corrections are made at different hours or days, so the order of the event list further down
// follows from the clock.
TEST_F(CorrectionFigures, CorrectionsReportSumsByStaffMember) {
  SetNow(2026, 3, 10, 9);
  // All the tickets are taken on the 10th, before the reported range, which shows that the report
  // goes by the date of the correction and not of the ticket.
  const TOrderRecord paid_a = MustCreate(Custom(1, 800, 800));
  const TOrderRecord paid_b = MustCreate(Custom(1, 450.25, 200));
  const TOrderRecord unpaid = MustCreate(Custom(1, 300));
  const TOrderRecord carried = MustCreate(Custom(1, 1200, 1000));
  const TOrderRecord earlier = MustCreate(Custom(1, 99, 99));
  Void(earlier, "Achieng", "Before the period", "Cash");  // outside the range below
  SetNow(2026, 3, 12, 10);
  Void(paid_a, "Achieng", "Customer returned it", "Cash");
  SetNow(2026, 3, 12, 11);
  Void(paid_b, "Achieng", "Wrong customer", "M-Pesa");
  // Both rows carry the same ticket, staff member, time and reason, which makes them a single
  // amendment in the figures and in the event list.
  Amend(unpaid, "customer_phone", "Baraka");
  Amend(unpaid, "due_date", "Baraka");  // one amendment of two fields
  SetNow(2026, 3, 13, 12);
  // Nothing was paid here, so this void adds to Baraka's voids but not to voids_of_paid.
  Void(unpaid, "Baraka", "Taken twice");
  // With an empty staff name, the re-issue lands on the row that belongs to nobody.
  const TOrderRecord fresh = Reissue(carried, "", 1100);

  // Both end dates belong to the range: the corrections made at noon on the 13th are counted.
  ureceipt::TCorrectionsReport report =
      ureceipt::BuildCorrectionsReport(db_, "2026-03-11", "2026-03-13");
  ASSERT_EQ(report.by_staff.size(), 3u);
  // The rows come in name order with the empty name first. These are references into
  // report.by_staff, so the report must not be changed while they are in use.
  const ureceipt::TStaffCorrections& nobody = report.by_staff[0];
  const ureceipt::TStaffCorrections& achieng = report.by_staff[1];
  const ureceipt::TStaffCorrections& baraka = report.by_staff[2];
  EXPECT_EQ(achieng.staff_user, "Achieng");
  EXPECT_EQ(achieng.voids, 2);
  EXPECT_EQ(achieng.voids_of_paid, 2);
  // Voided value adds the ticket totals, 800 + 450.25 = 1250.25, while refunded value adds the
  // money given back, 800 + 200 = 1000.
  EXPECT_DOUBLE_EQ(achieng.voided_value, 1250.25);
  EXPECT_EQ(achieng.refunds, 2);
  EXPECT_DOUBLE_EQ(achieng.refunded_value, 1000.0);
  EXPECT_EQ(baraka.voids, 1);
  EXPECT_EQ(baraka.voids_of_paid, 0);
  EXPECT_DOUBLE_EQ(baraka.voided_value, 300.0);
  EXPECT_EQ(baraka.amendments, 1);
  EXPECT_EQ(baraka.refunds, 0);
  // The re-issue is also a void of a ticket with money on it, so it raises voids_of_paid even
  // though nothing was refunded.
  EXPECT_EQ(nobody.reissues, 1);
  EXPECT_EQ(nobody.voids_of_paid, 1);
  EXPECT_DOUBLE_EQ(nobody.carried_value, 1000.0);
  // Achieng's 2, Baraka's 1 and the re-issue's 1 make 4 voids, worth 1250.25 + 300 + 1200 =
  // 2750.25.
  EXPECT_EQ(report.totals.voids, 4);
  EXPECT_EQ(report.totals.voids_of_paid, 3);
  EXPECT_DOUBLE_EQ(report.totals.voided_value, 2750.25);

  // The list, oldest first; the void before the money it released.
  std::vector<std::string> kinds;
  // Kind and ticket number together identify an event. A void that belongs to a re-issue is listed
  // as "reissue", so that ticket has no "void" entry.
  for (const auto& e : report.events) kinds.push_back(e.kind + " " + e.ticket_no);
  EXPECT_EQ(kinds, (std::vector<std::string>{
                       "void " + paid_a.ticket_no, "refund " + paid_a.ticket_no,
                       "void " + paid_b.ticket_no, "refund " + paid_b.ticket_no,
                       "amendment " + unpaid.ticket_no, "void " + unpaid.ticket_no,
                       "reissue " + carried.ticket_no, "transfer " + carried.ticket_no}));
  // Event 3 is the refund on paid_b: its detail is the method, and its reason is the one given for
  // the void.
  EXPECT_EQ(report.events[3].detail, "M-Pesa");
  EXPECT_EQ(report.events[3].reason, "Wrong customer");
  EXPECT_EQ(report.events[6].detail, fresh.ticket_no);

  // The report type is asked for with a capital letter and comes back in lower case.
  const nlohmann::json doc =
      nlohmann::json::parse(F::ReportJson(db_, "Corrections", "2026-03-11", "2026-03-13"));
  EXPECT_EQ(doc["type"], "corrections");
  EXPECT_EQ(doc["summary"]["voids_of_paid"], 3);
  // Counts the listed events, refunds and transfer included, and not the corrected tickets.
  EXPECT_EQ(doc["summary"]["count"], 8);
  EXPECT_EQ(doc["by_staff"][1]["refunded_value"], 1000.0);
  EXPECT_EQ(doc["rows"].size(), 8u);

  const std::string csv = F::ExportCsv(db_, "corrections", "2026-03-11", "2026-03-13");
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "Staff,Voids,Voids of Paid Tickets,Voided Value (KES),Re-issues,Refunds,"
            "Refunded (KES),Carried (KES),Amendments");
  // In the order of the header: 2 voids, 2 of paid tickets, 1250.25 voided, no re-issue, 2 refunds
  // worth 1000.00, nothing carried and no amendment.
  EXPECT_NE(csv.find("\r\nAchieng,2,2,1250.25,0,2,1000.00,0.00,0\r\n"), std::string::npos) << csv;
  // The totals row closes the staff table; a blank line then separates it from the list of events,
  // which has a header of its own.
  EXPECT_NE(csv.find("\r\nTotal,4,3,2750.25,1,2,1000.00,1000.00,1\r\n\r\nWhen,Ticket #,"),
            std::string::npos)
      << csv;
  EXPECT_EQ(F::CsvDownloadName("corrections"), "zalefi_wash_corrections.csv");
}

TEST_F(CorrectionFigures, ExportsKeepTheVoidedRowMarkedAndOutOfTheTotals) {
  // The voided ticket has 100 of its 500 paid, so its total, paid amount and balance can be told
  // apart in the exports.
  const TOrderRecord voided = MustCreate(Custom(1, 500, 100));
  MustCreate(Custom(1, 250));
  Void(voided, "Achieng", "Taken twice", "Cash");

  const std::string revenue = F::ExportCsv(db_, "revenue", "", "");
  EXPECT_NE(revenue.find(voided.ticket_no + ",2026-03-14,Amina Otieno,Wash & fold,"),
            std::string::npos);
  // The status column reads Void in place of the ticket's stage.
  EXPECT_NE(revenue.find(",Void,KES 500.00,"), std::string::npos) << revenue;
  const std::string sheet = F::ExportSpreadsheet(db_, "revenue", "", "");
  // Only the 250 ticket is summed, although the sheet still prints the voided row.
  EXPECT_NE(sheet.find("Tickets: 1 | Billed: KES 250.00"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(">Void<"), std::string::npos);
  // This list is of money still owed, so the voided ticket is left out altogether, even with 400
  // unpaid on its row.
  EXPECT_EQ(F::ExportCsv(db_, "pending_balances", "", "").find(voided.ticket_no),
            std::string::npos);

  std::string data;
  // The writer hands its text over in pieces. They are joined before searching, because a match
  // could run across two of them.
  ureceipt::WriteDataCsv(db_, "data", "", "", [&](std::string_view piece) { data += piece; });
  // The row keeps its own money, 500 billed, 100 paid and 400 open, and only the status shows that
  // it no longer counts.
  EXPECT_NE(data.find(",500.00,100.00,400.00,KES,Void,"), std::string::npos) << data;
  std::string payments;
  ureceipt::WriteDataCsv(db_, "data-payments", "", "",
                         [&](std::string_view piece) { payments += piece; });
  // The refund is a payment row of its own, with a negative amount, its kind and the staff member
  // who made it.
  EXPECT_NE(payments.find(",-100.00,KES,Cash,,,refund,Achieng"), std::string::npos) << payments;
}

}  // namespace
}  // namespace zalefi::testing
