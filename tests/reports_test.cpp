// The four reports over a real store: kinds, columns, row order, date limits,
// days waiting, grouping, totals, and the HTML and JSON renderings.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/order_rows.h"
#include "tests/support/temp_dir.h"
#include "tests/support/golden.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {
namespace {

using zalefi::testing::ReadGolden;

using F = TLaundryReceiptFormatter;
using testing::InsertOrderRow;
using testing::TOrderRow;
using Rows = std::vector<std::vector<std::string>>;

// Gives each test its own store in a temporary folder, with today fixed at 2024-05-31 so that days
// waiting do not depend on when the tests run.
class ReportsTest : public ::testing::Test {
 protected:
  ReportsTest()
      : db_(std::make_unique<udb::TLaundryDB>(dir_.file("laundry.sqlite3"),
                                              testing::FixedClock(2024, 5, 31))) {}

  // Fills in a ticket number when the test gives none, starting at LW-2024-101. Fields a test
  // leaves out keep the defaults of TOrderRow, and several expectations below rest on those, such
  // as a total and balance of 100 and a drop date of 2024-05-10.
  int Add(TOrderRow row) {
    if (row.ticket_no.empty()) row.ticket_no = "LW-2024-" + std::to_string(++next_ticket_);
    return InsertOrderRow(*db_, row);
  }

  // Reads one column down the table, so that a single comparison checks both which rows are
  // present and their order. at() throws if a row has fewer cells than expected.
  std::vector<std::string> Column(const TReportTable& report, std::size_t index) {
    std::vector<std::string> cells;
    for (const auto& row : report.rows) cells.push_back(row.at(index));
    return cells;
  }

  // Declared before db_ and so destroyed after it: the store is closed before its folder goes
  // away.
  testing::TTempDir dir_;
  std::unique_ptr<udb::TLaundryDB> db_;
  int next_ticket_ = 100;
};

// The rows are added oldest first, so insertion order would be wrong. The two T-SAME rows share a
// timestamp, and the one added later, with the higher id, must come first.
TEST_F(ReportsTest, RevenueLedgerNewestFirstThenHigherId) {
  Add({.ticket_no = "T-OLD", .created_at = "2024-05-01 08:00:00"});
  Add({.ticket_no = "T-SAME-1", .created_at = "2024-05-20 09:30:00"});
  Add({.ticket_no = "T-SAME-2", .created_at = "2024-05-20 09:30:00"});
  Add({.ticket_no = "T-NEW",
       .created_at = "2024-05-25 16:45:10",
       .customer_name = "Amina",
       .service_name = "Suit Dry Clean",
       .category = "Dry Cleaning",
       .qty = 2,
       .unit_price = 625,
       .total = 1250,
       .paid = 250,
       .balance = 1000,
       .payment_method = "Cash",
       .status = "Ready"});

  // Blanks around the kind and its letter case must not matter.
  const TReportTable r = F::BuildReport(*db_, " REVENUE ", "", "");
  EXPECT_EQ(r.kind, "revenue");
  EXPECT_EQ(r.title, "Revenue & Garment Ticket Ledger");
  EXPECT_EQ(r.currency, "KES");
  EXPECT_EQ(r.columns, (std::vector<std::string>{"Ticket #", "Drop Date", "Customer", "Service",
                                                 "Category", "Method", "Stage", "Total (KES)",
                                                 "Paid (KES)", "Balance (KES)"}));
  EXPECT_EQ(Column(r, 0), (std::vector<std::string>{"T-NEW", "T-SAME-2", "T-SAME-1", "T-OLD"}));
  // Cells are finished text: the drop date loses its time of day, and money carries the currency,
  // a thousands comma and two decimals.
  EXPECT_EQ(r.rows[0],
            (std::vector<std::string>{"T-NEW", "2024-05-25", "Amina", "Suit Dry Clean",
                                      "Dry Cleaning", "Cash", "Ready", "KES 1,250.00",
                                      "KES 250.00", "KES 1,000.00"}));
  EXPECT_EQ(r.count, 4);
  // The three short rows bring the default 100 each, so 1250 + 300 = 1550 billed and 1000 + 300 =
  // 1300 owed.
  EXPECT_EQ(r.total_billed, 1550);
  EXPECT_EQ(r.total_paid, 250);
  EXPECT_EQ(r.total_balance, 1300);
}

// Text that names no known kind falls back to revenue instead of failing. "REVENUE " is in the
// list too, as it must reach the same result by trimming. The reported kind is the resolved one,
// not the text passed in.
TEST_F(ReportsTest, UnknownKindGivesRevenue) {
  for (const char* kind : {"", "REVENUE ", "daily", "services; DROP TABLE orders"}) {
    const TReportTable r = F::BuildReport(*db_, kind, "", "");
    EXPECT_EQ(r.kind, "revenue") << kind;
    EXPECT_EQ(r.title, "Revenue & Garment Ticket Ledger") << kind;
  }
  EXPECT_EQ(F::NormalizeReportKind("  Pending_Balances"), "pending_balances");
  EXPECT_EQ(F::NormalizeReportKind("SERVICES"), "services");
  EXPECT_EQ(F::NormalizeReportKind("Uncollected"), "uncollected");
}

// A date is trimmed and then kept only if it has ten characters with dashes in the fifth and
// eighth places; anything else becomes empty, which means no limit. Only the shape is tested, so a
// letter in the last place passes. "2024-\xC3\xA9-01" is ten bytes but nine characters and is
// refused. One literal is split after \xA9 because the 05 that follows would otherwise be read as
// more hex digits of the escape.
TEST_F(ReportsTest, ValidDateFilter) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"2024-05-01", "2024-05-01"}, {"  2024-05-31 ", "2024-05-31"},
               {"2024-5-1", ""},             {"2024/05/01", ""},
               {"2024-05-01 10:00", ""},     {"", ""},
               {"'; DROP--", ""},
               // Ten characters, eleven bytes: the shape counts characters.
               {"2024-05-0\xC3\xA9", "2024-05-0\xC3\xA9"},
               {"2024-05-01\xC3\xA9", ""},
               {"2024\xC3\xA9" "05-01", ""},
               {"2024-\xC3\xA9-01", ""}};
  for (const auto& c : cases) EXPECT_EQ(F::ValidDateFilter(c.in), c.out) << c.in;
}

// The rows sit on the first and last seconds of their days. Compared as plain text, "2024-05-31
// 23:59:59" sorts after "2024-05-31", so a limit applied that way would lose MAY31.
TEST_F(ReportsTest, DateLimitsAreInclusiveAndAMalformedDateIsIgnored) {
  Add({.ticket_no = "APR30", .created_at = "2024-04-30 23:59:59"});
  Add({.ticket_no = "MAY01", .created_at = "2024-05-01 00:00:00"});
  Add({.ticket_no = "MAY31", .created_at = "2024-05-31 23:59:59"});
  Add({.ticket_no = "JUN01", .created_at = "2024-06-01 00:00:00"});

  EXPECT_EQ(Column(F::BuildReport(*db_, "revenue", "2024-05-01", "2024-05-31"), 0),
            (std::vector<std::string>{"MAY31", "MAY01"}));
  // An open end has no hidden limit at today: JUN01 lies after the fixed clock's date and is still
  // listed.
  EXPECT_EQ(Column(F::BuildReport(*db_, "revenue", " 2024-05-31", ""), 0),
            (std::vector<std::string>{"JUN01", "MAY31"}));
  // The malformed from date is dropped; the to date still applies.
  EXPECT_EQ(Column(F::BuildReport(*db_, "revenue", "2024-5-1", "2024-05-01"), 0),
            (std::vector<std::string>{"MAY01", "APR30"}));
  // Both May rows have the default service and form one group, yet the count is 2 because it
  // counts orders.
  EXPECT_EQ(F::BuildReport(*db_, "services", "2024-05-01", "2024-05-31").count, 2);

  // The answer returns the limits that were applied, not those typed, so a dropped date comes back
  // empty and the period label agrees with the rows.
  const auto doc = nlohmann::json::parse(F::ReportJson(*db_, "revenue", "2024-5-1", "2024-05-01"));
  EXPECT_EQ(doc["from"], "");
  EXPECT_EQ(doc["to"], "2024-05-01");
  EXPECT_NE(doc["html"].get<std::string>().find("Period: Up to 2024-05-01</div>"),
            std::string::npos);
}

TEST_F(ReportsTest, UncollectedOldestFirstWithDaysWaitingAgainstGrace) {
  // Today is 2024-05-31; the default grace is 14 days.
  Add({.ticket_no = "TODAY", .created_at = "2024-05-31 08:00:00", .status = "Received"});
  // May 16 to May 31 is 15 days, more than the grace of 14, so this row is marked. D14 has waited
  // exactly 14 days and is not: the mark needs more days than the grace, not as many.
  Add({.ticket_no = "D15",
       .created_at = "2024-05-16 18:00:00",
       .customer_phone = "0722 111 222",
       .hanger_bin = "Rack B-3",
       .status = "Ready",
       .due_date = "2024-05-17"});
  Add({.ticket_no = "D14", .created_at = "2024-05-17 07:00:00", .status = "Washing"});
  // The oldest readable date here, so it would come first if collected orders were not left out.
  Add({.ticket_no = "GONE", .created_at = "2024-05-01 07:00:00", .status = "Collected"});
  // An unreadable date must not break the report or hide the garment: it counts as 0 days and
  // comes last, which is also where its text sorts after dates that start with a digit.
  Add({.ticket_no = "BADDATE", .created_at = "garbage", .status = "Ready"});

  const TReportTable r = F::BuildReport(*db_, "uncollected", "", "");
  EXPECT_EQ(r.title, "Uncollected Garments & Ready Queue Watch");
  EXPECT_EQ(r.columns,
            (std::vector<std::string>{"Ticket #", "Drop Date", "Days Waiting", "Customer", "Phone",
                                      "Service", "Rack / Bin", "Stage", "Due Date",
                                      "Balance (KES)"}));
  EXPECT_EQ(Column(r, 0), (std::vector<std::string>{"D15", "D14", "TODAY", "BADDATE"}));
  EXPECT_EQ(Column(r, 2), (std::vector<std::string>{"15d (OVER GRACE)", "14d", "0d", "0d"}));
  EXPECT_EQ(r.rows[0],
            (std::vector<std::string>{"D15", "2024-05-16", "15d (OVER GRACE)", "Customer",
                                      "0722 111 222", "Wash & Fold", "Rack B-3", "Ready",
                                      "2024-05-17", "KES 100.00"}));
  EXPECT_EQ(r.count, 4);

  // A longer grace moves the boundary.
  db_->ExecWrite("UPDATE settings SET pickup_grace_days = 15 WHERE id = 1;", {});
  // 15 days is not more than a grace of 15, so the mark disappears. The same store object gives
  // the new result, so the grace has to be read again for each report.
  EXPECT_EQ(F::BuildReport(*db_, "uncollected", "", "").rows[0][2], "15d");
}

// Being collected does not clear a debt, so B900 stays in the list and leads it. The two balances
// of 300 are ordered by higher id, which puts B300-B, added later, before B300-A.
TEST_F(ReportsTest, PendingBalancesLargestFirstAboveOwedThreshold) {
  // These two rows pin the threshold from both sides: a balance of 0.004 is left out as a rounding
  // remainder, while 0.005 already counts as owed.
  Add({.ticket_no = "B0004", .total = 100, .paid = 99.996, .balance = 0.004});
  Add({.ticket_no = "B0005", .total = 100, .paid = 99.995, .balance = 0.005});
  Add({.ticket_no = "B300-A", .total = 500, .paid = 200, .balance = 300});
  Add({.ticket_no = "B300-B", .total = 300, .paid = 0, .balance = 300});
  Add({.ticket_no = "B900", .total = 900, .paid = 0, .balance = 900, .status = "Collected"});

  const TReportTable r = F::BuildReport(*db_, "pending_balances", "", "");
  EXPECT_EQ(r.title, "Pending Customer Balances Report");
  EXPECT_EQ(r.columns, (std::vector<std::string>{"Ticket #", "Drop Date", "Customer", "Phone",
                                                 "Service", "Stage", "Total (KES)", "Paid (KES)",
                                                 "Balance Due (KES)"}));
  EXPECT_EQ(Column(r, 0), (std::vector<std::string>{"B900", "B300-B", "B300-A", "B0005"}));
  // The row sets only amounts, so its date, customer, phone, service and stage are the defaults of
  // TOrderRow. A change to those defaults breaks this check.
  EXPECT_EQ(r.rows[2], (std::vector<std::string>{"B300-A", "2024-05-10", "Customer",
                                                 "0712 000 000", "Wash & Fold", "Received",
                                                 "KES 500.00", "KES 200.00", "KES 300.00"}));
  EXPECT_EQ(r.count, 4);
}

// The group is the pair of name and category: Suit appears under two categories and must give two
// rows, not one.
TEST_F(ReportsTest, ServicesGroupedByNameAndCategory) {
  Add({.service_name = "Suit", .category = "Dry Cleaning", .qty = 1, .total = 800, .paid = 800,
       .balance = 0});
  Add({.service_name = "Suit", .category = "Dry Cleaning", .qty = 2, .total = 1600, .paid = 600,
       .balance = 1000});
  Add({.service_name = "Suit", .category = "Tailoring", .qty = 1.5, .total = 2000, .paid = 0,
       .balance = 2000});
  Add({.service_name = "Duvet", .category = "Laundry", .qty = 3, .total = 300, .paid = 300,
       .balance = 0});

  const TReportTable r = F::BuildReport(*db_, "services", "", "");
  EXPECT_EQ(r.title, "Services & Category Revenue Mix");
  EXPECT_EQ(r.columns, (std::vector<std::string>{"Service", "Category", "Tickets", "Total Qty",
                                                 "Gross Billed (KES)", "Collected (KES)",
                                                 "Pending Bal (KES)"}));
  // Groups come with the largest gross first: 2400, 2000, 300. The first adds two orders: quantity
  // 1 + 2 = 3, billed 800 + 1600 = 2400, collected 800 + 600 = 1400. A whole quantity is shown
  // without decimals and a fractional one with two, so 1.5 becomes 1.50.
  EXPECT_EQ(r.rows, (Rows{{"Suit", "Dry Cleaning", "2", "3", "KES 2,400.00", "KES 1,400.00",
                           "KES 1,000.00"},
                          {"Suit", "Tailoring", "1", "1.50", "KES 2,000.00", "KES 0.00",
                           "KES 2,000.00"},
                          {"Duvet", "Laundry", "1", "3", "KES 300.00", "KES 300.00",
                           "KES 0.00"}}));
  // The count is orders, not groups.
  EXPECT_EQ(r.count, 4);
  // The totals cover the groups together: 2400 + 2000 + 300 = 4700 billed, 1400 + 0 + 300 = 1700
  // paid, and 1000 + 2000 + 0 = 3000 owed.
  EXPECT_EQ(r.total_billed, 4700);
  EXPECT_EQ(r.total_paid, 1700);
  EXPECT_EQ(r.total_balance, 3000);
}

TEST_F(ReportsTest, TotalsAreRoundedAfterEveryAddition) {
  for (double amount : {0.1, 0.2, 0.3}) {
    Add({.total = amount, .paid = 0, .balance = amount});
  }
  const TReportTable r = F::BuildReport(*db_, "revenue", "", "");
  // Summed without rounding this would be 0.6000000000000001.
  EXPECT_EQ(r.total_billed, 0.6);
  // EXPECT_EQ compares doubles exactly, so the total has to be the very value of the literal 0.6
  // and not merely close to it.
  EXPECT_EQ(r.total_balance, 0.6);
}

TEST_F(ReportsTest, LowerCaseCurrencyInTitlesButUpperCaseInMoney) {
  db_->ExecWrite("UPDATE settings SET currency = 'kes' WHERE id = 1;", {});
  Add({.total = 1250, .paid = 0, .balance = 1250});
  // The currency setting is used as stored for the report and its headings; only the formatting of
  // amounts turns it to upper case.
  const TReportTable r = F::BuildReport(*db_, "revenue", "", "");
  EXPECT_EQ(r.currency, "kes");
  EXPECT_EQ(r.columns[7], "Total (kes)");
  EXPECT_EQ(r.rows[0][7], "KES 1,250.00");
}

TEST_F(ReportsTest, ReportJsonMembersInOrder) {
  Add({.ticket_no = "J1", .customer_name = "Tom & \"Jerry\"", .total = 1250, .paid = 250,
       .balance = 1000});
  const std::string text = F::ReportJson(*db_, "Revenue", "2024-05-01", "2024-05-31");
  // ordered_json keeps members as they stand in the text. Plain nlohmann::json sorts them by key,
  // and the order check below would then say nothing about the output.
  const auto doc = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& item : doc.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "type", "title", "currency", "from", "to",
                                            "summary", "columns", "rows", "html"}));
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["type"], "revenue");
  // The summary carries plain numbers, with the count as an integer and the amounts as doubles,
  // unlike the money cells in the rows, which are formatted text.
  EXPECT_EQ(doc["summary"].dump(),
            R"({"count":1,"total_billed":1250.0,"total_paid":250.0,"total_balance":1000.0})");
  // The same name appears in two forms: raw in the rows, where only JSON's own escaping applies,
  // and HTML-escaped in the rendered page. Escaping it earlier would show entities to whoever
  // reads the rows.
  EXPECT_EQ(doc["rows"][0][2], "Tom & \"Jerry\"");
  const std::string html = doc["html"];
  EXPECT_NE(html.find("Period: 2024-05-01 to 2024-05-31</div>"), std::string::npos);
  EXPECT_NE(html.find("<td>Tom &amp; &quot;Jerry&quot;</td>"), std::string::npos);
  // Line feeds inside JSON strings are written as escapes, so a raw one could only come from
  // indented output.
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

// 0xC3 opens a two-byte character whose second byte is absent. nlohmann::json throws by default
// when it writes such text, so the bad byte has to be replaced, here by U+FFFD, whose UTF-8 bytes
// are EF BF BD.
TEST_F(ReportsTest, DamagedTextDoesNotBreakTheJson) {
  // A name cut inside a multi-byte character still gives a report.
  Add({.customer_name = "Ren\xC3"});
  const auto doc = nlohmann::json::parse(F::ReportJson(*db_, "revenue", "", ""));
  EXPECT_EQ(doc["rows"][0][2], "Ren\xEF\xBF\xBD");
}

// The placeholder belongs to the HTML alone: the JSON rows stay empty, so a reader that counts
// them gets 0. Its colspan of 10 matches the ten columns of the uncollected report.
TEST_F(ReportsTest, EmptyReportHasOnePlaceholderRow) {
  const auto doc = nlohmann::json::parse(F::ReportJson(*db_, "uncollected", "", ""));
  EXPECT_EQ(doc["summary"]["count"], 0);
  EXPECT_EQ(doc["summary"]["total_billed"], 0.0);
  EXPECT_TRUE(doc["rows"].empty());
  EXPECT_NE(doc["html"].get<std::string>().find(
                "<tbody><tr><td colspan=\"10\" style=\"text-align:center;color:#64748b;"
                "padding:18px\">No matching records for this filter period.</td></tr></tbody>"),
            std::string::npos);
  EXPECT_NE(doc["html"].get<std::string>().find("Period: All Recorded Dates</div>"),
            std::string::npos);
}

// Settings and table are filled in by hand and no store is opened, so a failure here points to the
// rendering and not to the queries.
TEST(ReportPaperHtml, MatchesGoldenAndLabelsThePeriod) {
  udb::TLaundrySettings settings;
  settings.shop_name = "Zalefi Wash: Laundry & Tailor";
  settings.branch_name = "Main Branch";
  settings.phone = "0700 000 000";
  // Blank but not empty, so the golden text also fixes what a colour made only of spaces turns
  // into.
  settings.brand_color = "  ";
  TReportTable report;
  report.kind = "pending_balances";
  report.title = "Pending Customer Balances Report";
  report.currency = "KES";
  report.columns = {"Ticket #", "Customer", "Balance Due (KES)"};
  // Markup in a customer name, so the golden text fixes how a cell containing tags is written.
  report.rows = {{"LW-2024-001", "<b>Amina</b>", "KES 1,000.00"},
                 {"LW-2024-002", "Otieno", "KES 250.50"}};
  // The figures agree with one another: the balances 1,000.00 and 250.50 make 1250.5, and with
  // 1249.5 paid that gives 2500.
  report.count = 2;
  report.total_billed = 2500;
  report.total_paid = 1249.5;
  report.total_balance = 1250.5;
  EXPECT_EQ(F::ReportPaperHtml(settings, report, "2024-05-01", ""),
            ReadGolden("report_paper.html"));

  // The four ways of having or lacking each limit, each with its own wording.
  const struct {
    const char* from;
    const char* to;
    const char* label;
  } periods[] = {{"2024-05-01", "2024-05-31", "2024-05-01 to 2024-05-31"},
                 {"2024-05-01", "", "From 2024-05-01"},
                 {"", "2024-05-31", "Up to 2024-05-31"},
                 {"", "", "All Recorded Dates"}};
  for (const auto& p : periods) {
    EXPECT_NE(F::ReportPaperHtml(settings, report, p.from, p.to)
                  .find(std::string("Period: ") + p.label + "</div>"),
              std::string::npos)
        << p.label;
  }

  // With no columns the placeholder cell must still span one, since a colspan taken straight from
  // the column count would be 0.
  report.columns.clear();
  report.rows.clear();
  EXPECT_NE(F::ReportPaperHtml(settings, report, "", "").find("<td colspan=\"1\""),
            std::string::npos);
}

}  // namespace
}  // namespace zalefi::ureceipt
