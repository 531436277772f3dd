// CSV and spreadsheet exports: cell quoting, line ends, the fixed wrapping and
// the download names.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/order_rows.h"
#include "tests/support/temp_dir.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {
namespace {

using F = TLaundryReceiptFormatter;
using testing::InsertOrderRow;
using testing::TOrderRow;

// Each case compares the whole cell, so it pins the order of the steps. Every CR or LF becomes one
// space, which is why "\r\n" leaves two. Text a spreadsheet would run gets a leading apostrophe,
// and only then is a cell holding a comma or a quote wrapped, so the apostrophe of the HYPERLINK
// case sits inside the quotes. A semicolon alone asks for no quoting. A leading plus does not
// decide the matter: "+254 700 000000" stays as it is while "+cmd..." is guarded.
TEST(CsvCell, QuotingRules) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Plain text", "Plain text"},
      {"Kamau, John", "\"Kamau, John\""},
      {"The \"Boss\" Kamau", "\"The \"\"Boss\"\" Kamau\""},
      {"Line one\r\nline two", "Line one  line two"},
      {"a\nb,c", "\"a b,c\""},
      {"Rack A; shelf 2", "Rack A; shelf 2"},
      {"KES 1,250.00", "\"KES 1,250.00\""},
      {"KES 250.00", "KES 250.00"},
      {"", ""},
      // Phone numbers and signed figures are data, not formulas.
      {"+254 700 000000", "+254 700 000000"},
      {"-", "-"},
      // Text that a spreadsheet would run as a formula is kept as text.
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
  };
  for (const auto& c : cases) EXPECT_EQ(F::CsvCell(c.in), c.out) << c.in;
}

// The requested kind only selects a name, after trimming and without regard to case. Text that
// matches no kind, the empty string included, falls back to the revenue name, so the quote and
// line break in the third case never reach the result.
TEST(DownloadNames, AlwaysOneOfEightFixedNames) {
  EXPECT_EQ(F::CsvDownloadName("SERVICES"), "zalefi_wash_services.csv");
  EXPECT_EQ(F::CsvDownloadName("weekly"), "zalefi_wash_revenue.csv");
  EXPECT_EQ(F::CsvDownloadName("x\"\r\nContent-Type: text/html"), "zalefi_wash_revenue.csv");
  EXPECT_EQ(F::SpreadsheetDownloadName(" pending_balances "), "zalefi_wash_pending_balances.xls");
  EXPECT_EQ(F::SpreadsheetDownloadName("uncollected"), "zalefi_wash_uncollected.xls");
  EXPECT_EQ(F::SpreadsheetDownloadName(""), "zalefi_wash_revenue.xls");
}

class ExportsTest : public ::testing::Test {
 protected:
  // The database is created inside dir_, and the clock stands at 31 May 2024, so nothing here
  // depends on the day the tests run.
  ExportsTest()
      : db_(std::make_unique<udb::TLaundryDB>(dir_.file("laundry.sqlite3"),
                                              testing::FixedClock(2024, 5, 31))) {}

  // Must stay declared before db_: members are built in this order, and the constructor asks dir_
  // for the database path. Destruction runs in reverse, so the store goes before its directory.
  testing::TTempDir dir_;
  std::unique_ptr<udb::TLaundryDB> db_;
};

// With no orders the export is still a valid CSV: the column names, closed by CR LF.
TEST_F(ExportsTest, EmptyReportCsvIsTheHeaderLine) {
  EXPECT_EQ(F::ExportCsv(*db_, "pending_balances", "", ""),
            "Ticket #,Drop Date,Customer,Phone,Service,Stage,Total (KES),Paid (KES),"
            "Balance Due (KES)\r\n");
}

// Amounts are formatted before they are quoted: "KES 1,250.00" needs quotes for its thousands
// comma, "KES 250.00" does not. The drop date loses its time of day.
TEST_F(ExportsTest, CsvRowsEndWithCrLfAndQuoteWhereNeeded) {
  InsertOrderRow(*db_, {.ticket_no = "LW-2024-001",
                        .created_at = "2024-05-02 10:00:00",
                        .customer_name = "Kamau, \"JK\"\nJunior",
                        .service_name = "Wash; Fold",
                        .total = 1250,
                        .paid = 250,
                        .balance = 1000});
  // Only the number and the time are given; the customer, service, method and the 100.00 owed in
  // the second expected row are the defaults of TOrderRow.
  InsertOrderRow(*db_, {.ticket_no = "LW-2024-002", .created_at = "2024-05-01 09:00:00"});
  EXPECT_EQ(F::ExportCsv(*db_, "Revenue", "", ""),
            "Ticket #,Drop Date,Customer,Service,Category,Method,Stage,Total (KES),Paid (KES),"
            "Balance (KES)\r\n"
            "LW-2024-001,2024-05-02,\"Kamau, \"\"JK\"\" Junior\",Wash; Fold,Laundry,M-Pesa,"
            "Received,\"KES 1,250.00\",KES 250.00,\"KES 1,000.00\"\r\n"
            "LW-2024-002,2024-05-01,Customer,Wash & Fold,Laundry,M-Pesa,Received,KES 100.00,"
            "KES 0.00,KES 100.00\r\n");
  // Dates of the wrong shape are ignored; good ones limit the rows.
  EXPECT_EQ(F::ExportCsv(*db_, "revenue", "2024-5-2", "2024-05-01"),
            F::ExportCsv(*db_, "revenue", "", "2024-05-01"));
  // The lower bound is inclusive: the ticket dropped on 2 May at 10:00 stays and the one from 1
  // May goes.
  const std::string limited = F::ExportCsv(*db_, "revenue", "2024-05-02", "");
  EXPECT_EQ(limited.find("LW-2024-002"), std::string::npos);
  EXPECT_NE(limited.find("LW-2024-001"), std::string::npos);
}

// Comparing the whole document pins the markup, the summary line and the table together, so a
// change to any of them must be made here too.
TEST_F(ExportsTest, SpreadsheetDocument) {
  InsertOrderRow(*db_, {.ticket_no = "LW-2024-001",
                        .customer_name = "<Amina> & Co",
                        .total = 1250,
                        .paid = 250,
                        .balance = 1000});
  // A stored brand colour must not alter the export: the header cells expected below keep #0284c7
  // although the setting is now red.
  db_->ExecWrite("UPDATE settings SET brand_color = '#ff0000' WHERE id = 1;", {});
  const std::string th =
      "<th style=\"background:#0284c7;color:#ffffff;font-weight:bold;padding:6px;"
      "border:1px solid #cbd5e1\">";
  const std::string td = "<td style=\"padding:5px;border:1px solid #cbd5e1\">";
  // One ticket makes one service group, so the figures in the single row equal those of the
  // summary line. The bytes E2 80 94 are a UTF-8 dash, readable because the head declares that
  // charset.
  EXPECT_EQ(
      F::ExportSpreadsheet(*db_, "services", "", ""),
      "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
      "xmlns=\"http://www.w3.org/TR/REC-html40\"><head><meta charset=\"utf-8\">"
      "<title>Services &amp; Category Revenue Mix</title></head><body>"
      "<h2>Zalefi Wash: Laundry &amp; Tailor \xE2\x80\x94 Services &amp; Category Revenue Mix</h2>"
      "<p>Branch: Main Branch | Tickets: 1 | Billed: KES 1,250.00 | Paid: KES 250.00 | "
      "Balance: KES 1,000.00</p>"
      "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\"><thead><tr>" +
          th + "Service</th>" + th + "Category</th>" + th + "Tickets</th>" + th +
          "Total Qty</th>" + th + "Gross Billed (KES)</th>" + th + "Collected (KES)</th>" + th +
          "Pending Bal (KES)</th></tr></thead><tbody><tr>" + td + "Wash &amp; Fold</td>" + td +
          "Laundry</td>" + td + "1</td>" + td + "1</td>" + td + "KES 1,250.00</td>" + td +
          "KES 250.00</td>" + td + "KES 1,000.00</td></tr></tbody></table></body></html>");

  // The services report has no customer column, so escaping of the customer name is checked in the
  // revenue report.
  const std::string revenue = F::ExportSpreadsheet(*db_, "revenue", "", "");
  EXPECT_NE(revenue.find(td + "&lt;Amina&gt; &amp; Co</td>"), std::string::npos);
}

// Without orders the summary line is still written, with zero figures, and the table keeps an
// empty body.
TEST_F(ExportsTest, EmptySpreadsheetHasHeaderRowOnly) {
  const std::string html = F::ExportSpreadsheet(*db_, "uncollected", "", "");
  EXPECT_NE(html.find("</tr></thead><tbody></tbody></table>"), std::string::npos);
  EXPECT_NE(html.find("| Tickets: 0 | Billed: KES 0.00 |"), std::string::npos);
}

}  // namespace
}  // namespace zalefi::ureceipt
