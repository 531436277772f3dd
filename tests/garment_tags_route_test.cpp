// GET /api/tags/<ticket>: the labels of a ticket's garments over HTTP, and
// the refusals for a ticket that is not there or has no garments.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/http_client.h"
#include "tests/support/item_rows.h"
#include "tests/support/test_server.h"
#include "tests/support/ticket_samples.h"
#include "uapi/json_fields.h"
#include "udb/order_items.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::uapi {
namespace {

using testing::THttpResult;
using testing::TTestServer;

class GarmentTagsRouteTest : public ::testing::Test {
 protected:
  // The order of these steps matters. The clock is set first because the year in the ticket
  // numbers must be 2026, and the two orders are created in turn because the tests rely on the
  // numbers 001 and 002. The garments then go straight into the store, turning the second order
  // into a ticket with items.
  GarmentTagsRouteTest() {
    server_.store().SetClock([] { return udb::TLocalDateTime{2026, 3, 9, 10, 30, 0}; });
    one_line_id_ = NewOrder("Otieno");    // LW-2026-001, one service line
    bag_id_ = NewOrder("Wanjiku Kamau");  // LW-2026-002, given four garments
    testing::InsertItemRows(server_.store(), bag_id_, "LW-2026-002", testing::ManyItems());
  }

  int NewOrder(const std::string& customer) {
    const THttpResult r = server_.Post(
        "/api/order",
        TJson{{"customer_name", customer}, {"service_name", "Wash & Fold"}, {"unit_price", 300}}
            .dump());
    // A non-fatal check, since the ASSERT macros return without a value and cannot be used in a
    // function that returns an int.
    EXPECT_EQ(r.status, 200) << r.body;
    return TJson::parse(r.body)["id"];
  }

  // Compares the whole JSON body, so an extra field fails too. Parsing is told not to throw: a
  // reply that is not JSON becomes a discarded value, which fails the comparison and lets the test
  // go on.
  static void ExpectError(const THttpResult& r, int status, const std::string& message) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(TJson::parse(r.body, nullptr, false), (TJson{{"ok", false}, {"error", message}}));
  }

  // The closing quote in the search text keeps longer class names such as lw-tag-code from being
  // counted as labels.
  static std::size_t Labels(const std::string& page) {
    std::size_t n = 0;
    for (std::size_t at = page.find("<section class=\"lw-tag\""); at != std::string::npos;
         at = page.find("<section class=\"lw-tag\"", at + 1)) {
      ++n;
    }
    return n;
  }

  TTestServer server_;
  int one_line_id_ = 0;
  int bag_id_ = 0;
};

TEST_F(GarmentTagsRouteTest, PageByIdOrTicketNumberAtEitherWidth) {
  // Without a paper parameter the labels take the 72 mm width of the 80 mm roll.
  THttpResult r = server_.Get("/api/tags/" + std::to_string(bag_id_));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(Labels(r.body), 4u);
  EXPECT_NE(r.body.find("data-tag=\"LW-2026-002-4\""), std::string::npos);
  EXPECT_NE(r.body.find("width:72mm"), std::string::npos);

  // The ticket number is decoded, trimmed and matched without regard to case, and a format the
  // route does not know gives the HTML page.
  r = server_.Get("/api/tags/%20lw-2026-002%20?paper=58&format=pdf");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(Labels(r.body), 4u);
  EXPECT_NE(r.body.find("width:48mm"), std::string::npos);
}

TEST_F(GarmentTagsRouteTest, TextFormIsReceiptPrinterTextWithTheBarcodeCommand) {
  const THttpResult r =
      server_.Get("/api/tags/" + std::to_string(bag_id_) + "?format=%20TEXT&paper=58");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
  // The data is "{B" plus the 13 characters of the third tag, 15 bytes in all, so the length byte
  // sent before it is 0x0F.
  const std::string data = "{BLW-2026-002-3";
  EXPECT_NE(r.body.find(std::string("\x1Dk\x49") + static_cast<char>(data.size()) + data),
            std::string::npos);
  // The text travels to the print route inside JSON: it must be valid UTF-8
  // there, which a document of ASCII commands and UTF-8 text is.
  EXPECT_NO_THROW((void)TJson(r.body).dump());
}

// The two refusals differ: 404 when no ticket matches, including zero, negative and empty
// references, and 409 when the ticket exists but holds no items. Both come back as JSON even when
// text was asked for.
TEST_F(GarmentTagsRouteTest, UnknownTicketIs404AndOneLineTicketIs409) {
  for (const char* missing : {"/api/tags/0", "/api/tags/99", "/api/tags/", "/api/tags/-3",
                              "/api/tags/LW-2026-999", "/api/tags/99?format=text"}) {
    ExpectError(server_.Get(missing), 404, "Garment ticket not found.");
  }
  for (const char* format : {"", "?format=text"}) {
    ExpectError(server_.Get("/api/tags/" + std::to_string(one_line_id_) + format), 409,
                "This ticket has no garment tags.");
  }
}

// The expected documents are built by calling the formatter on the same stored order, settings and
// items, so this checks what the route passes on, not the layout itself.
TEST_F(GarmentTagsRouteTest, ReceiptListsTheItemsOfATicketThatHasThem) {
  udb::TOrderRecord bag;
  // Fatal on failure, because the comparisons below would otherwise use a record that was not
  // loaded.
  ASSERT_TRUE(server_.store().GetOrderById(bag_id_, bag));
  const udb::TLaundrySettings settings = server_.store().LoadSettings();
  const auto items = udb::ListOrderItems(server_.store(), bag_id_);
  using F = ureceipt::TLaundryReceiptFormatter;
  // The server ends a document's body with CR LF.
  EXPECT_EQ(server_.Get("/api/receipt/" + std::to_string(bag_id_) + "?format=escpos").body,
            F::BuildTicketText(bag, settings, items) + "\r\n");
  // No CR LF is added to the expectation here, as the JSON parser skips white space after the
  // object.
  const TJson j = TJson::parse(
      server_.Get("/api/receipt/" + std::to_string(bag_id_) + "?format=json&width=58").body);
  EXPECT_EQ(j["fragment"], F::BuildTicketFragment(bag, settings, 58, items));
  EXPECT_NE(j["escpos"].get<std::string>().find("5 x Shirt Laundry, White cotton"),
            std::string::npos);

  // The one-line ticket's documents are those of a ticket without items.
  udb::TOrderRecord one_line;
  ASSERT_TRUE(server_.store().GetOrderById(one_line_id_, one_line));
  // With no query the route gives the HTML page at width 80, and the formatter is called without
  // an items argument to match.
  EXPECT_EQ(server_.Get("/api/receipt/" + std::to_string(one_line_id_)).body,
            F::BuildTicketPage(one_line, settings, 80) + "\r\n");
}

}  // namespace
}  // namespace zalefi::uapi
