// The garment ticket as HTML: escaping, the bar pattern, the derived values
// and the whole page against a golden file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/ticket_samples.h"
#include "tests/support/golden.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {
namespace {

using zalefi::testing::ReadGolden;

using F = TLaundryReceiptFormatter;

// Counts matches that do not overlap, since each search resumes after the previous match: "aa"
// occurs once in "aaa". The needle must not be empty, because the search advances by its length
// and would otherwise never end.
std::size_t Occurrences(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

TEST(TicketHtml, WholePageMatchesGolden) {
  EXPECT_EQ(F::BuildTicketPage(testing::FullOrder(), testing::FullShopSettings(), 80),
            ReadGolden("ticket_full_page.html"));
}

// An ampersand produced by one replacement must not be escaped again: replacing "<" first and "&"
// afterwards would turn "<" into "&amp;lt;". The apostrophe stays as it is.
TEST(TicketHtml, HtmlEscapeReplacesTheFourCharactersOnce) {
  EXPECT_EQ(F::HtmlEscape("<a href=\"x\">Tom & Jerry's</a>"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry's&lt;/a&gt;");
  // Text that is already escaped is escaped a second time, so callers must pass raw text.
  EXPECT_EQ(F::HtmlEscape("&amp;"), "&amp;amp;");
  EXPECT_EQ(F::HtmlEscape(""), "");
}

TEST(TicketHtml, HostileCustomerNameIsEscapedInBothPlaces) {
  udb::TOrderRecord order = testing::FullOrder();
  order.customer_name = "<script>alert(\"x\")</script> & O'Neil";
  const std::string html = F::BuildTicketFragment(order, testing::FullShopSettings(), 80);
  const std::string escaped = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; O'Neil";
  // The count shows that the name appears escaped exactly twice; the two searches below pin down
  // where, once after the "Customer:" label and once in front of the phone in parentheses.
  EXPECT_EQ(Occurrences(html, escaped), 2u);
  // The tag is searched for without its closing bracket, so one carrying attributes would be
  // caught too.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("<div><strong>Customer:</strong> " + escaped + "</div>"), std::string::npos);
  EXPECT_NE(html.find("<div><strong>" + escaped + "</strong> ("), std::string::npos);
}

TEST(TicketHtml, PaperWidthBoundary) {
  // The switch lies between 58 and 59: a paper value of 58 or less gives the 240px ticket, and 59
  // or more the 320px one. The values 40 and 112 check that sizes further out stay on their side.
  const struct {
    int paper;
    const char* width;
  } cases[] = {{58, "max-width:240px"}, {40, "max-width:240px"}, {59, "max-width:320px"},
               {80, "max-width:320px"}, {112, "max-width:320px"}};
  for (const auto& c : cases) {
    const std::string html =
        F::BuildTicketFragment(testing::FullOrder(), testing::FullShopSettings(), c.paper);
    EXPECT_NE(html.find(c.width), std::string::npos) << c.paper;
  }
}

TEST(TicketHtml, BalanceColourBoundary) {
  // The colour turns at half a cent: 0.004 still counts as settled (#047857), while 0.005 counts
  // as owed (#b91c1c).
  const struct {
    double balance;
    const char* color;
    const char* other;
  } cases[] = {{0.004, "#047857", "#b91c1c"}, {0.005, "#b91c1c", "#047857"},
               {0, "#047857", "#b91c1c"}};
  for (const auto& c : cases) {
    udb::TOrderRecord order = testing::FullOrder();
    // Only the balance changes; total and paid stay at 1300 and 500. A formatter that worked out
    // 1300 - 500 = 800 for itself would show the owed colour in every case and fail here.
    order.balance_amount = c.balance;
    const std::string html = F::BuildTicketFragment(order, testing::FullShopSettings(), 80);
    // The balance colour is used in two places, and both must agree; the next check makes sure the
    // opposite colour is nowhere in the fragment.
    EXPECT_EQ(Occurrences(html, std::string("font-weight:900;color:") + c.color), 2u) << c.balance;
    EXPECT_EQ(html.find(c.other), std::string::npos) << c.balance;
  }
}

TEST(TicketHtml, LogoAcceptedOnlyAsImageDataWithoutQuotes) {
  udb::TLaundrySettings settings = testing::FullShopSettings();
  // Captures settings by reference and overwrites the logo on each call, so no call sees the logo
  // of an earlier one.
  const auto html_with_logo = [&](const std::string& logo) {
    settings.logo_data_uri = logo;
    return F::BuildTicketFragment(testing::FullOrder(), settings, 80);
  };
  // Blanks around the value are trimmed before it is accepted.
  EXPECT_NE(html_with_logo("  data:image/png;base64,iVBORw0KGgo=  ")
                .find("<img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"Logo\""),
            std::string::npos);
  // Quotes are removed so the value cannot leave its attribute.
  const std::string quoted = html_with_logo("data:image/png;base64,AA\" onerror=\"alert(1)");
  EXPECT_NE(quoted.find("<img src=\"data:image/png;base64,AA onerror=alert(1)\" alt=\"Logo\""),
            std::string::npos);
  // A web address, a script address and data of another type give no image at all. The upper-case
  // variant shows that the prefix is matched case-sensitively.
  for (const char* refused : {"https://example.com/logo.png", "DATA:IMAGE/png;base64,AA",
                              "data:text/html,<script>", "javascript:alert(1)", ""}) {
    EXPECT_EQ(html_with_logo(refused).find("<img"), std::string::npos) << refused;
  }
}

TEST(TicketHtml, OptionalPiecesAndPayLabel) {
  udb::TLaundrySettings settings = testing::BareShopSettings();
  const udb::TOrderRecord bare = testing::BareOrder();
  std::string html = F::BuildTicketFragment(bare, settings, 80);
  EXPECT_EQ(html.find("Till:"), std::string::npos);
  EXPECT_EQ(html.find("Paybill:"), std::string::npos);
  EXPECT_EQ(html.find("PIN:"), std::string::npos);
  EXPECT_EQ(html.find("Care / Notes"), std::string::npos);
  // With no payment reference the label holds the method alone, without a nested pair of
  // parentheses.
  EXPECT_NE(html.find("<span>Paid (Cash):</span>"), std::string::npos);
  // Empty branch, phone and footer lines are still written.
  EXPECT_NE(html.find("<div style=\"font-size:11px;color:#334155\"></div>"), std::string::npos);
  EXPECT_NE(html.find("color:#475569\">Tel: </div>"), std::string::npos);
  // The sample order has no phone, yet its parentheses are still written.
  EXPECT_NE(html.find("<div><strong>Otieno</strong> ()</div>"), std::string::npos);

  // Till and paybill are set one at a time. Each expected text runs from the opening tag's end to
  // "</div>", so a leftover separator beside a lone number would fail the test.
  settings.till_no = "123";
  EXPECT_NE(F::BuildTicketFragment(bare, settings, 80).find("margin-bottom:6px\">Till: 123</div>"),
            std::string::npos);
  settings.till_no = "";
  // The angle brackets also check that the number is escaped.
  settings.paybill_no = "<9>";
  EXPECT_NE(
      F::BuildTicketFragment(bare, settings, 80).find("margin-bottom:6px\">Paybill: &lt;9&gt;</div>"),
      std::string::npos);

  // With both numbers present they are joined by a bullet, and the payment reference follows the
  // method in its own parentheses.
  const std::string full =
      F::BuildTicketFragment(testing::FullOrder(), testing::FullShopSettings(), 80);
  EXPECT_NE(full.find("Till: 123456 &bull; Paybill: 654321</div>"), std::string::npos);
  EXPECT_NE(full.find("<span>Paid (M-Pesa (QK12AB34CD)):</span>"), std::string::npos);
}

TEST(TicketHtml, BarcodeSvg) {
  // "A" is code 65, and 65 mod 3 = 2 gives a first bar of 1 + 2 = 3 units, starting at x = 8. It
  // ends at 11, and after a gap of 2 the second bar starts at 13. The caption is centred at 25 div
  // 2 = 12.
  EXPECT_EQ(F::BarcodeSvg("A"),
            "<svg width=\"25\" height=\"44\" viewBox=\"0 0 25 44\" "
            "style=\"display:block;margin:0 auto;max-width:100%\" "
            "xmlns=\"http://www.w3.org/2000/svg\">"
            "<rect x=\"8\" y=\"4\" width=\"3\" height=\"28\" fill=\"#0f172a\"/>"
            "<rect x=\"13\" y=\"4\" width=\"1\" height=\"28\" fill=\"#0f172a\"/>"
            "<text x=\"12\" y=\"41\" text-anchor=\"middle\" font-family=\"monospace\" "
            "font-size=\"9\" font-weight=\"700\" fill=\"#0f172a\">A</text></svg>");
  // Empty text still gives a complete drawing, 16 wide and without bars; the single character
  // above added 9 to that width.
  EXPECT_EQ(F::BarcodeSvg(""),
            "<svg width=\"16\" height=\"44\" viewBox=\"0 0 16 44\" "
            "style=\"display:block;margin:0 auto;max-width:100%\" "
            "xmlns=\"http://www.w3.org/2000/svg\">"
            "<text x=\"8\" y=\"41\" text-anchor=\"middle\" font-family=\"monospace\" "
            "font-size=\"9\" font-weight=\"700\" fill=\"#0f172a\"></text></svg>");
  // Bytes above 127 are read unsigned; the caption is escaped.
  const std::string svg = F::BarcodeSvg("\xFF<");
  // Read as a signed char, 0xFF would be -1, and -1 % 3 is -1 in C++, which would make this bar 0
  // wide instead of 1.
  EXPECT_NE(svg.find("<rect x=\"8\" y=\"4\" width=\"1\""), std::string::npos);  // 255 mod 3 = 0
  EXPECT_NE(svg.find(">\xFF&lt;</text>"), std::string::npos);
}

TEST(TicketHtml, OneLineTicketIsUnchangedByTheItemsList) {
  // Shares its golden file with the whole-page test, so an intended change to the page markup has
  // to be made in that file for both.
  EXPECT_EQ(F::BuildTicketPage(testing::FullOrder(), testing::FullShopSettings(), 80, {}),
            ReadGolden("ticket_full_page.html"));
  for (const int width : {58, 80}) {
    const std::string fragment =
        F::BuildTicketFragment(testing::BareOrder(), testing::BareShopSettings(), width, {});
    // An explicit empty list must give the same bytes as leaving the argument out, on narrow and
    // wide paper alike.
    EXPECT_EQ(fragment,
              F::BuildTicketFragment(testing::BareOrder(), testing::BareShopSettings(), width));
    EXPECT_EQ(fragment.find("lw-item"), std::string::npos);
  }
}

TEST(TicketHtml, ManyItemTicketListsEachItemWithItsExtrasAtBothWidths) {
  const auto items = testing::ManyItems();
  for (const int width : {58, 80}) {
    const std::string html = F::BuildTicketFragment(
        testing::ManyItemOrder(), testing::FullShopSettings(), width, items);
    EXPECT_NE(html.find(width == 58 ? "max-width:240px" : "max-width:320px"), std::string::npos);
    // The closing quote in the needle limits the count to the item blocks themselves; a longer
    // class name that merely starts with "lw-item" is not counted.
    EXPECT_EQ(Occurrences(html, "<div class=\"lw-item\""), items.size());
    // Each item in line order, under the summary line, before the money block.
    std::size_t at = html.find("KES 2,626.75</strong></div>");
    // Whole quantities print without decimals, while 2.5 prints as "2.50". The amounts are line
    // totals including extras: the duvet is 2.5 x 210.50 = 526.25, plus 150.50 for the stain
    // treatment, which makes 676.75.
    for (const char* piece :
         {"1 &times; Suit Dry Clean</span>", "KES 1,000.00</strong>", "Navy two-piece, Hugo Boss",
          "<span>+ Rush</span>", "KES 200.00</span>", "5 &times; Shirt Laundry</span>",
          "KES 650.00</strong>", "<span>+ Starch</span>", "2 &times; Trouser Press</span>",
          "2.50 &times; Duvet Wash</span>", "KES 676.75</strong>",
          "Queen &lt;cover&gt; &amp; &quot;pillow&quot;", "<span>+ Stain treatment</span>",
          "KES 150.50</span>", "Total Billed:"}) {
      // Each search starts where the previous piece was found, which is what proves the order. On
      // the first pass this also checks that the summary line exists; later it ends the test after
      // a missing piece instead of reporting every piece behind it.
      ASSERT_NE(at, std::string::npos);
      at = html.find(piece, at);
      EXPECT_NE(at, std::string::npos) << width << ": " << piece;
    }
    EXPECT_EQ(html.find("<cover>"), std::string::npos);
  }
  // The page around it carries the items too.
  EXPECT_EQ(Occurrences(F::BuildTicketPage(testing::ManyItemOrder(), testing::FullShopSettings(),
                                           58, items),
                        "<div class=\"lw-item\""),
            items.size());
}

}  // namespace
}  // namespace zalefi::ureceipt
