// Tickets taken item by item in the figures: money split to the cent, the
// services report counting each item in its own group, and the item export.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/route_runners.h"
#include "tests/support/item_rows.h"
#include "tests/support/order_rows.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ticket_samples.h"
#include "uapi/laundry_routes.h"
#include "udb/money_split.h"
#include "udb/vocabulary.h"
#include "ureceipt/data_export.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {
namespace {

using F = TLaundryReceiptFormatter;
using Rows = std::vector<std::vector<std::string>>;
using testing::InsertItemRows;
using testing::InsertOrderRow;

TEST(SplitCents, SharesFollowTheWeightsAndAlwaysAddUp) {
  struct Case {
    std::int64_t amount;
    std::vector<std::int64_t> weights, expected;
  };
  const Case cases[] = {
      {100001, {100000, 65000, 30000, 67675}, {38070, 24746, 11421, 25764}},
      {100, {1, 1, 1}, {34, 33, 33}},          // the leftover cent to the first of a tie
      {2, {1, 1, 1}, {1, 1, 0}},
      {1000, {333, 333, 334}, {333, 333, 334}},  // exact shares stay exact
      {-100, {1, 1, 1}, {-34, -33, -33}},        // a negative amount, mirrored
      {500, {0, 0}, {500, 0}},                   // no weight: all to the first part
      {500, {0, 700}, {0, 500}},
      {0, {5, 7}, {0, 0}},
      {7, {}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::int64_t> shares = udb::SplitCents(c.amount, c.weights);
    EXPECT_EQ(shares, c.expected) << c.amount;
  }
  // The largest amounts the store takes, over awkward weights.
  const std::int64_t largest = udb::ToCents(udb::kLargestAmount);
  const std::vector<std::int64_t> shares = udb::SplitCents(largest - 1, {largest, 3, largest / 7});
  EXPECT_EQ(shares[0] + shares[1] + shares[2], largest - 1);
}

class GarmentFigures : public ::testing::Test {
 protected:
  GarmentFigures()
      : db_(std::make_unique<udb::TLaundryDB>(dir_.file("laundry.sqlite3"),
                                              testing::FixedClock(2024, 5, 31))) {
    // A one-line ticket of a service that items below share.
    InsertOrderRow(*db_, {.ticket_no = "LW-2024-001", .created_at = "2024-05-10 09:00:00",
                          .service_name = "Shirt Laundry", .category = "Laundry", .qty = 3,
                          .unit_price = 120, .total = 360, .paid = 360, .balance = 0});
    // Four garments; the odd cent paid must land somewhere, and only once.
    const int bag = InsertOrderRow(
        *db_, {.ticket_no = "LW-2024-002", .created_at = "2024-05-12 16:40:05",
               .customer_name = "Wanjiku, Kamau", .service_name = "Suit Dry Clean + 3 more",
               .category = "Laundry", .qty = 1, .unit_price = 2626.75, .total = 2626.75,
               .paid = 1000.01, .balance = 1626.74, .status = "Washing",
               .due_date = "2024-05-14"});
    InsertItemRows(*db_, bag, "LW-2024-002", testing::ManyItems());
    // Two lines of one service: one ticket in that group.
    const int shirts = InsertOrderRow(
        *db_, {.ticket_no = "LW-2024-003", .created_at = "2024-05-11 08:00:00",
               .customer_name = "Otieno", .service_name = "Shirt Laundry + 1 more",
               .category = "Laundry", .qty = 1, .unit_price = 360, .total = 360, .paid = 0,
               .balance = 360});
    auto lines = testing::ManyItems();
    lines.resize(2);
    lines[0] = lines[1];
    lines[0].line_no = 1;
    lines[0].qty = 2;
    lines[0].extras.clear();
    lines[0].line_total = 240;
    lines[1].qty = 1;
    lines[1].extras.clear();
    lines[1].line_total = 120;
    lines[1].description = "";
    InsertItemRows(*db_, shirts, "LW-2024-003", lines);
  }

  std::string Csv(const std::string& kind, const std::string& from = "",
                  const std::string& to = "") {
    std::string csv;
    WriteDataCsv(*db_, kind, from, to, [&](std::string_view piece) { csv += piece; });
    return csv;
  }

  testing::TTempDir dir_;
  std::unique_ptr<udb::TLaundryDB> db_;
};

TEST_F(GarmentFigures, ServicesReportSplitsATicketOverItsItemsToTheCent) {
  const TReportTable r = F::BuildReport(*db_, "services", "", "");
  // Each item's line total in its own group; the ticket's paid and owed money
  // split over its lines (paid 380.70 + owed 619.30 = the suit's 1,000.00).
  EXPECT_EQ(r.rows,
            (Rows{{"Shirt Laundry", "Laundry", "3", "11", "KES 1,370.00", "KES 607.46",
                   "KES 762.54"},
                  {"Suit Dry Clean", "Dry Cleaning", "1", "1", "KES 1,000.00", "KES 380.70",
                   "KES 619.30"},
                  {"Duvet Wash", "Laundry", "1", "2.50", "KES 676.75", "KES 257.64",
                   "KES 419.11"},
                  {"Trouser Press", "Ironing", "1", "2", "KES 300.00", "KES 114.21",
                   "KES 185.79"}}));
  // The figures are the tickets' own: three tickets, their totals to the cent.
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.total_billed, 3346.75);
  EXPECT_EQ(r.total_paid, 1360.01);
  EXPECT_EQ(r.total_balance, 1986.74);

  // A date range that leaves the bag out leaves all its items out.
  const TReportTable before = F::BuildReport(*db_, "services", "", "2024-05-11");
  EXPECT_EQ(before.rows, (Rows{{"Shirt Laundry", "Laundry", "2", "6", "KES 720.00", "KES 360.00",
                                "KES 360.00"}}));
  EXPECT_EQ(before.count, 2);
}

TEST_F(GarmentFigures, TicketReportsKeepOneRowPerTicket) {
  const TReportTable r = F::BuildReport(*db_, "revenue", "", "");
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0][0], "LW-2024-002");
  EXPECT_EQ(r.rows[0][3], "Suit Dry Clean + 3 more");
  EXPECT_EQ(r.total_billed, 3346.75);
}

TEST_F(GarmentFigures, ItemExportHasOneRowPerItemWithItsTicket) {
  EXPECT_EQ(
      Csv(" Data-Items "),
      "Ticket,Tag,Line,Dropped Off,Due,Customer,Phone,Service,Category,Quantity,Unit Price,"
      "Extras,Extras Total,Line Total,Currency,Description,Condition,Item Status,Ticket Status\r\n"
      "LW-2024-002,LW-2024-002-1,1,2024-05-12T16:40:05,2024-05-14,\"Wanjiku, Kamau\","
      "0712 000 000,Suit Dry Clean,Dry Cleaning,1,800.00,Rush 200.00,200.00,1000.00,KES,"
      "\"Navy two-piece, Hugo Boss\",,Received,Washing\r\n"
      "LW-2024-002,LW-2024-002-2,2,2024-05-12T16:40:05,2024-05-14,\"Wanjiku, Kamau\","
      "0712 000 000,Shirt Laundry,Laundry,5,120.00,Starch 50.00,50.00,650.00,KES,White cotton,,"
      "Received,Washing\r\n"
      "LW-2024-002,LW-2024-002-3,3,2024-05-12T16:40:05,2024-05-14,\"Wanjiku, Kamau\","
      "0712 000 000,Trouser Press,Ironing,2,150.00,,0.00,300.00,KES,,,Received,Washing\r\n"
      "LW-2024-002,LW-2024-002-4,4,2024-05-12T16:40:05,2024-05-14,\"Wanjiku, Kamau\","
      "0712 000 000,Duvet Wash,Laundry,2.5,210.50,Stain treatment 150.50,150.50,676.75,KES,"
      "\"Queen <cover> & \"\"pillow\"\"\",,Received,Washing\r\n"
      "LW-2024-003,LW-2024-003-1,1,2024-05-11T08:00:00,2024-05-11,Otieno,0712 000 000,"
      "Shirt Laundry,Laundry,2,120.00,,0.00,240.00,KES,White cotton,,Received,Received\r\n"
      "LW-2024-003,LW-2024-003-2,2,2024-05-11T08:00:00,2024-05-11,Otieno,0712 000 000,"
      "Shirt Laundry,Laundry,1,120.00,,0.00,120.00,KES,,,Received,Received\r\n");
  // The drop-off range limits the tickets whose items are listed.
  const std::string one_day = Csv("data-items", "2024-05-11", "2024-05-11");
  EXPECT_EQ(one_day.find("LW-2024-002"), std::string::npos);
  EXPECT_NE(one_day.find("LW-2024-003-2"), std::string::npos);
}

TEST_F(GarmentFigures, ExportRoutesServeTheItemKind) {
  const auto get = [&](const std::string& path, const std::string& query) {
    const uapi::THttpRequest request{"GET", path, query, ""};
    uapi::THttpResponse response = app::RunLaundryRoute(*db_, request).value();
    std::string body = response.body;
    if (response.body_writer) response.body_writer([&](std::string_view piece) { body += piece; });
    std::string disposition;
    for (const auto& [name, value] : response.headers) {
      if (name == "Content-Disposition") disposition = value;
    }
    return std::make_pair(disposition, body);
  };
  const auto [csv_name, csv] = get("/api/export/csv", "type=data-items&from=2024-05-12");
  EXPECT_EQ(csv_name, "attachment; filename=\"zalefi_wash_data-items.csv\"");
  EXPECT_EQ(csv, Csv("data-items", "2024-05-12"));

  const auto [xlsx_name, xlsx] = get("/api/export/excel", "type=data-items");
  EXPECT_EQ(xlsx_name, "attachment; filename=\"zalefi_wash_data.xlsx\"");
  EXPECT_EQ(xlsx.substr(0, 4), std::string("PK\x03\x04", 4));
}

}  // namespace
}  // namespace zalefi::ureceipt
