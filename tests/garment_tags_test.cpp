// Garment tags: the barcode drawn by libzint read back bar by bar, the short
// customer name, and the labels as a printable page and as receipt-printer
// text with the printer's own barcode command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/code128_reader.h"
#include "tests/support/ticket_samples.h"
#include "ureceipt/barcode_svg.h"
#include "ureceipt/garment_tags.h"

namespace zalefi::ureceipt {
namespace {

using testing::DecodeCode128B;
using testing::ManyItemOrder;
using testing::ManyItems;
using testing::ParseSvg;

// Each <svg>...</svg> of a document, in order.
std::vector<std::string> SvgsOf(const std::string& html) {
  std::vector<std::string> svgs;
  for (std::size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at)) {
    const std::size_t end = html.find("</svg>", at);
    if (end == std::string::npos) break;
    svgs.push_back(html.substr(at, end + 6 - at));
    at = end;
  }
  return svgs;
}

std::size_t Occurrences(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

TEST(BarcodeSvg, IsWellFormedAndReadsBackAsItsText) {
  for (const std::string text :
       {"LW-2026-014-3", "lw-2026-001-12", "LW-2026-1234-100", "A", "{x} & <y> \"z\""}) {
    const testing::TParsedSvg svg = ParseSvg(Code128Svg(text));
    ASSERT_TRUE(svg.well_formed) << text;
    EXPECT_EQ(svg.root, "svg");
    EXPECT_EQ(DecodeCode128B(svg.bars), text);
  }
}

TEST(BarcodeSvg, TextCodeSetBCannotHoldGivesNoDrawing) {
  for (const std::string& text : {std::string(), std::string("Caf\xC3\xA9"), std::string("a\tb"),
                                 std::string("a\x7F"), std::string(400, 'x')}) {
    EXPECT_EQ(Code128Svg(text), "") << text;
  }
}

TEST(GarmentTags, CustomerShortName) {
  struct Case {
    std::string full, expected;
  };
  const Case cases[] = {
      {"Wanjiku Njeri Kamau", "Wanjiku K."},
      {"  Otieno  ", "Otieno"},
      {"Amina\tOtieno", "Amina O."},
      {"", ""},
      {"Ng\xC3\xA4ng\xC3\xA4 \xC3\x96tieno", "Ng\xC3\xA4ng\xC3\xA4 \xC3\x96."},  // a two-byte initial
      {"Bartholomew-Featherstonehaugh Smith", "Bartholomew-Feathers"},  // cut to 20 bytes
      // A cut that would fall inside "é" (bytes 20 and 21) stops before it.
      {"Abcdefghijklmnopqrs\xC3\xA9 Z", "Abcdefghijklmnopqrs"},
  };
  for (const Case& c : cases) EXPECT_EQ(CustomerShortName(c.full), c.expected) << c.full;
}

TEST(GarmentTags, PageHasOneLabelPerItemEachWithItsReadableBarcode) {
  const auto items = ManyItems();
  for (const int paper : {58, 80}) {
    const std::string page = BuildGarmentTagsPage(ManyItemOrder(), items, paper);
    EXPECT_EQ(Occurrences(page, "<section class=\"lw-tag\""), items.size());
    const std::vector<std::string> svgs = SvgsOf(page);
    ASSERT_EQ(svgs.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const testing::TParsedSvg svg = ParseSvg(svgs[i]);
      EXPECT_TRUE(svg.well_formed);
      EXPECT_EQ(DecodeCode128B(svg.bars), items[i].tag_code);
      EXPECT_NE(page.find("<div class=\"lw-tag-code\">" + items[i].tag_code + "</div>"),
                std::string::npos);
    }
    // Every label but the last ends its page; the roll's width sets the label's.
    EXPECT_NE(page.find(".lw-tag{box-sizing:border-box;width:" +
                        std::string(paper == 58 ? "48mm" : "72mm")),
              std::string::npos);
    EXPECT_NE(page.find("@page{size:" + std::to_string(paper) + "mm auto"), std::string::npos);
    EXPECT_NE(page.find("break-after:page"), std::string::npos);
    EXPECT_NE(page.find(".lw-tag:last-of-type{break-after:auto"), std::string::npos);
  }
}

TEST(GarmentTags, PageCarriesTheLabelFieldsEscaped) {
  udb::TOrderRecord order = ManyItemOrder();
  order.ticket_no = "LW-<b>";
  order.due_date = "2026-03-12";
  auto items = ManyItems();
  items[0].service_name = "Suit & <i>Tie</i>";
  const std::string page = BuildGarmentTagsPage(order, items, 80);
  EXPECT_NE(page.find("<span>LW-&lt;b&gt;</span><span>1 of 4</span>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"lw-tag-customer\">Wanjiku K.</div>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"lw-tag-item\">Suit &amp; &lt;i&gt;Tie&lt;/i&gt;</div>"),
            std::string::npos);
  EXPECT_NE(page.find("Queen &lt;cover&gt; &amp; &quot;pillow&quot;"), std::string::npos);
  EXPECT_EQ(page.find("<cover>"), std::string::npos);
  EXPECT_EQ(page.find("<i>"), std::string::npos);
  EXPECT_EQ(Occurrences(page, "Due: 2026-03-12"), items.size());
  // A line without a description has no empty description block.
  EXPECT_EQ(Occurrences(page, "lw-tag-desc\">"), items.size() - 1);
}

TEST(GarmentTags, TextUsesThePrinterBarcodeCommandForEachTag) {
  const auto items = ManyItems();
  const std::string text = BuildGarmentTagsText(ManyItemOrder(), items, 80);
  EXPECT_EQ(text.rfind("\x1B@", 0), 0u);  // the printer starts from its defaults
  for (const auto& item : items) {
    // GS k 73, the length, then "{B" (code set B) and the code.
    const std::string data = "{B" + item.tag_code;
    const std::string command =
        std::string("\x1Dk\x49") + static_cast<char>(data.size()) + data;
    EXPECT_NE(text.find(command), std::string::npos) << item.tag_code;
  }
  EXPECT_EQ(Occurrences(text, "\x1DH\x02"), items.size());  // its letters below it
  EXPECT_EQ(Occurrences(text, "\x1DV\x01"), items.size());  // a partial cut after each label
  EXPECT_NE(text.find("LW-2026-014  3 of 4\r\n"), std::string::npos);
  EXPECT_NE(text.find("Wanjiku K.\r\n"), std::string::npos);
  EXPECT_NE(text.find("Navy two-piece, Hugo Boss\r\n"), std::string::npos);
  EXPECT_EQ(Occurrences(text, "Due: 2026-03-12\r\n"), items.size());
}

TEST(GarmentTags, TextBarcodeFitsTheRoll) {
  // "LW-2026-014-1": 13 characters, 178 modules. Three dots a module fit the
  // 576 dots of an 80 mm roll; the 384 of a 58 mm roll take two.
  const auto items = ManyItems();
  const std::string wide = BuildGarmentTagsText(ManyItemOrder(), items, 80);
  const std::string narrow = BuildGarmentTagsText(ManyItemOrder(), items, 58);
  EXPECT_NE(wide.find("\x1Dw\x03"), std::string::npos);
  EXPECT_NE(narrow.find("\x1Dw\x02"), std::string::npos);
  EXPECT_EQ(narrow.find("\x1Dw\x03"), std::string::npos);
  // A long description wraps to at most two lines of the roll's 32 columns.
  auto long_items = items;
  long_items[0].description =
      "Charcoal wool three-piece suit with silk lining and horn buttons, tailored fit";
  const std::string text = BuildGarmentTagsText(ManyItemOrder(), long_items, 58);
  EXPECT_NE(text.find("Charcoal wool three-piece suit\r\nwith silk lining and horn\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("tailored"), std::string::npos);
}

TEST(GarmentTags, TextKeepsStoredTextFromSendingPrinterCommands) {
  udb::TOrderRecord order = ManyItemOrder();
  order.customer_name = "Eve\x1D" "V\x01 Mallory";
  auto items = ManyItems();
  items.resize(1);
  items[0].description = "Red\x1B@ dress";
  const std::string text = BuildGarmentTagsText(order, items, 80);
  EXPECT_EQ(Occurrences(text, "\x1DV"), 1u);
  EXPECT_EQ(Occurrences(text, "\x1B@"), 1u);
  EXPECT_NE(text.find("EveV M.\r\n"), std::string::npos);
  EXPECT_NE(text.find("Red@ dress\r\n"), std::string::npos);
}

TEST(GarmentTags, TagCodeTheBarcodeCannotHoldIsPrintedInLetters) {
  auto items = ManyItems();
  items.resize(1);
  items[0].tag_code = "T\xC3\x9C-1";
  const std::string text = BuildGarmentTagsText(ManyItemOrder(), items, 80);
  EXPECT_EQ(text.find("\x1Dk"), std::string::npos);
  EXPECT_NE(text.find("\x1B" "E\x01T\xC3\x9C-1\r\n"), std::string::npos);
  const std::string page = BuildGarmentTagsPage(ManyItemOrder(), items, 80);
  EXPECT_EQ(page.find("<svg"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"lw-tag-code\">T\xC3\x9C-1</div>"), std::string::npos);
}

}  // namespace
}  // namespace zalefi::ureceipt
