// The data export: plain numbers in their own columns, ISO dates, one row per
// ticket and per payment, as CSV and as an .xlsx workbook read back from its zip.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "app/route_runners.h"
#include "tests/support/order_rows.h"
#include "tests/support/temp_dir.h"
#include "uapi/laundry_routes.h"
#include "udb/payment_ledger.h"
#include "udb/provider_receipts.h"
#include "ureceipt/data_export.h"

namespace zalefi::ureceipt {
namespace {

using testing::InsertOrderRow;
using testing::TOrderRow;

// Every test starts from the same two tickets and two payments in a database of its own. The CSV
// helper collects the pieces the writer emits, and the workbook helper writes them to disk and
// reads single parts back, so both formats are checked against the same rows.
class DataExport : public ::testing::Test {
 protected:
  DataExport()
      : db_(std::make_unique<udb::TLaundryDB>(dir_.file("laundry.sqlite3"),
                                              testing::FixedClock(2024, 5, 31))) {
    // The comma in the name forces the CSV writer to quote that field.
    const int amina = InsertOrderRow(
        *db_, {.ticket_no = "LW-2024-001", .created_at = "2024-05-10 09:15:00",
               .customer_name = "Amina, Otieno", .qty = 1.5, .unit_price = 800, .total = 1200,
               .paid = 1200, .balance = 0, .status = "Collected"});
    // The name starts like a formula and holds double quotes. The CSV must put an apostrophe
    // before the equals sign and double the inner quotes, so that a spreadsheet shows it as text.
    // The total is 2 x 1234567.5 = 2469135.
    InsertOrderRow(*db_, {.ticket_no = "LW-2024-002", .created_at = "2024-05-12 16:40:05",
                          .customer_name = "=HYPERLINK(\"x\")", .service_name = "Suit",
                          .category = "Dry Cleaning", .qty = 2, .unit_price = 1234567.5,
                          .total = 2469135, .paid = 0, .balance = 2469135, .due_date = "2024-05-14"});
    // The two payments, 200 and 1000, add up to the 1200 the ticket shows as paid. They fall on
    // different days, which lets a test separate them by date.
    udb::AppendPayment(*db_, {0, amina, "LW-2024-001", 200, "Cash", "", "deposit",
                              "2024-05-10 09:15:00", "Wanjiru"});
    udb::AppendPayment(*db_, {0, amina, "LW-2024-001", 1000, "M-Pesa", "MERCH_1", "payment",
                              "2024-05-11 08:00:00", ""});
    // Reference and code are given in lower case, while the payment holds MERCH_1 and the export
    // prints SLK4H2J9QX. The lookup must therefore ignore case and the code must come out in
    // capitals.
    udb::NoteProviderReceipt(*db_, "merch_1", "slk4h2j9qx");
  }

  std::string Csv(const std::string& kind, const std::string& from = "",
                  const std::string& to = "") {
    std::string csv;
    WriteDataCsv(*db_, kind, from, to, [&](std::string_view piece) { csv += piece; });
    return csv;
  }

  // One member of the workbook's zip, as unzip prints it.
  std::string WorkbookPart(const std::string& part) {
    const std::string path = dir_.file("export.xlsx");
    {
      // The inner block closes the stream, and so flushes it, before unzip opens the file;
      // otherwise the archive could be read incomplete.
      std::ofstream out(path, std::ios::binary);
      WriteDataXlsx(*db_, "", "", [&](std::string_view piece) { out << piece; });
    }
    std::string text;
    // Needs the unzip tool on the machine that runs the tests. The path is quoted for the shell,
    // but the part name is not, so it must stay a plain member name.
    FILE* pipe = popen(("unzip -p '" + path + "' " + part).c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[4096];
    // Appends by count because the buffer is not null-terminated; the loop ends when a read
    // returns nothing.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    // A non-zero exit, as when the member isn't in the archive, fails the test with the part's
    // name.
    EXPECT_EQ(pclose(pipe), 0) << part;
    return text;
  }

  // Must stay declared before db_: the database path comes from this directory, and members are
  // destroyed in reverse order, so the database closes before its directory goes away.
  testing::TTempDir dir_;
  std::unique_ptr<udb::TLaundryDB> db_;
};

TEST_F(DataExport, TicketsCsvHasPlainNumbersAndIsoDatesNewestFirst) {
  // The kind is passed with spaces and in capitals to show that it is trimmed and matched without
  // regard to case.
  EXPECT_EQ(Csv(" DATA "),
            "Ticket,Dropped Off,Due,Customer,Phone,Service,Category,Quantity,Unit Price,Total,"
            "Paid,Balance,Currency,Status,Rack,Last Method,Last Reference,Notes,Last Change\r\n"
            "LW-2024-002,2024-05-12T16:40:05,2024-05-14,\"'=HYPERLINK(\"\"x\"\")\",0712 000 000,"
            "Suit,Dry Cleaning,2,1234567.50,2469135.00,0.00,2469135.00,KES,Received,Intake Bin,"
            "M-Pesa,,,2024-05-12T16:40:05\r\n"
            "LW-2024-001,2024-05-10T09:15:00,2024-05-11,\"Amina, Otieno\",0712 000 000,"
            "Wash & Fold,Laundry,1.5,800.00,1200.00,1200.00,0.00,KES,Collected,Intake Bin,"
            "M-Pesa,,,2024-05-10T09:15:00\r\n");
  // The drop-off range limits the rows; the header stays.
  EXPECT_EQ(Csv("data", "2024-05-11", "2024-05-31").find("LW-2024-001"), std::string::npos);
}

TEST_F(DataExport, PaymentsCsvCarriesTheReceiptCodeAndFollowsThePaymentDays) {
  EXPECT_EQ(Csv("data-payments"),
            "Payment,Ticket,Paid At,Amount,Currency,Method,Reference,M-Pesa Receipt,Kind,Staff\r\n"
            "1,LW-2024-001,2024-05-10T09:15:00,200.00,KES,Cash,,,deposit,Wanjiru\r\n"
            "2,LW-2024-001,2024-05-11T08:00:00,1000.00,KES,M-Pesa,MERCH_1,SLK4H2J9QX,payment,\r\n");
  // Both ends of the range are inclusive: the same day twice still finds the payment made at
  // 08:00. The ticket was dropped off the day before, so the payment's own day decides, not the
  // ticket's.
  const std::string one_day = Csv("data-payments", "2024-05-11", "2024-05-11");
  EXPECT_EQ(one_day.find(",deposit,"), std::string::npos);
  EXPECT_NE(one_day.find(",payment,"), std::string::npos);
}

TEST_F(DataExport, WorkbookHasBothSheetsWithMoneyAsNumberCells) {
  const std::string workbook = WorkbookPart("xl/workbook.xml");
  EXPECT_NE(workbook.find("<sheet name=\"Tickets\" sheetId=\"1\""), std::string::npos) << workbook;
  EXPECT_NE(workbook.find("<sheet name=\"Payments\" sheetId=\"2\""), std::string::npos);

  const std::string tickets = WorkbookPart("xl/worksheets/sheet1.xml");
  // Row 2 is the newest ticket: its text is a string, its total a number.
  EXPECT_NE(tickets.find("<c r=\"A2\" t=\"inlineStr\"><is><t>LW-2024-002</t></is></c>"),
            std::string::npos)
      << tickets;
  // Columns follow the CSV header, so H is Quantity and J is Total. Quantity carries no style,
  // while money cells carry style 2.
  EXPECT_NE(tickets.find("<c r=\"H2\"><v>2</v></c>"), std::string::npos) << "quantity";
  EXPECT_NE(tickets.find("<c r=\"J2\" s=\"2\"><v>2469135</v></c>"), std::string::npos)
      << "total, a number in the money format";
  // Row 1 is the header, which puts the older ticket on row 3.
  EXPECT_NE(tickets.find("<c r=\"J3\" s=\"2\"><v>1200</v></c>"), std::string::npos);
  EXPECT_NE(WorkbookPart("xl/styles.xml").find("formatCode=\"#,##0.00\""), std::string::npos);

  const std::string payments = WorkbookPart("xl/worksheets/sheet2.xml");
  EXPECT_NE(payments.find("<c r=\"D3\" s=\"2\"><v>1000</v></c>"), std::string::npos) << payments;
  EXPECT_NE(payments.find("<t>SLK4H2J9QX</t>"), std::string::npos);
}

TEST_F(DataExport, TheExportRoutesServeTheNewKindAndLeaveTheReportKindsAsTheyWere) {
  // Returns content type, disposition and full body. A response may carry its body as a string,
  // through a writer, or both, so the writer's pieces are appended to the string. An empty
  // optional from the router throws here and fails the test.
  const auto get = [&](const std::string& path, const std::string& query) {
    const uapi::THttpRequest request{"GET", path, query, ""};
    uapi::THttpResponse response = app::RunLaundryRoute(*db_, request).value();
    std::string body = response.body;
    if (response.body_writer) response.body_writer([&](std::string_view piece) { body += piece; });
    std::string disposition;
    for (const auto& [name, value] : response.headers) {
      if (name == "Content-Disposition") disposition = value;
    }
    return std::make_tuple(response.content_type, disposition, body);
  };
  const auto [csv_type, csv_name, csv] = get("/api/export/csv", "type=data-payments");
  EXPECT_EQ(csv_type, "text/csv; charset=utf-8");
  EXPECT_EQ(csv_name, "attachment; filename=\"zalefi_wash_data-payments.csv\"");
  // The route must stream exactly what the writer produces when called directly.
  EXPECT_EQ(csv, Csv("data-payments"));

  // The capital in "Data" must not reach the file name, which uses the lower-case kind.
  const auto [xlsx_type, xlsx_name, xlsx] = get("/api/export/excel", "type=Data&from=2024-05-01");
  EXPECT_EQ(xlsx_type, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(xlsx_name, "attachment; filename=\"zalefi_wash_data.xlsx\"");
  // These four bytes open a zip archive's first local file header, so the body is a real workbook
  // and not text under an .xlsx name.
  EXPECT_EQ(xlsx.substr(0, 4), std::string("PK\x03\x04", 4));

  // The same route still answers a report kind with an .xls file whose money is formatted text,
  // where the data kind gives number cells.
  const auto [report_type, report_name, report] = get("/api/export/excel", "type=revenue");
  EXPECT_EQ(report_name, "attachment; filename=\"zalefi_wash_revenue.xls\"");
  EXPECT_NE(report.find("KES 1,200.00"), std::string::npos) << "the report keeps its money text";
}

}  // namespace
}  // namespace zalefi::ureceipt
