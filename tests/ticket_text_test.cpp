// The 42-column garment ticket: line builders and whole tickets against
// golden files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ticket_samples.h"
#include "tests/support/golden.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {
namespace {

using zalefi::testing::ReadGolden;

using F = TLaundryReceiptFormatter;

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

TEST(TicketText, WholeTicketWithEveryOptionalLine) {
  const std::string text = F::BuildTicketText(testing::FullOrder(), testing::FullShopSettings());
  EXPECT_EQ(text, ReadGolden("ticket_full.txt"));
}

TEST(TicketText, WholeTicketWithNoOptionalLine) {
  const std::string text = F::BuildTicketText(testing::BareOrder(), testing::BareShopSettings());
  EXPECT_EQ(text, ReadGolden("ticket_bare.txt"));

  // No phone, notes or reference lines; the empty footer leaves the light rule
  // directly before the empty line.
  EXPECT_EQ(text.find("Phone:"), std::string::npos);
  EXPECT_EQ(text.find("Notes:"), std::string::npos);
  EXPECT_NE(text.find(std::string(42, '-') + "\r\n\r\n- - - - - - CLAIM STUB"), std::string::npos);
}

TEST(TicketText, EveryLineFitsAndTheTextEndsWithTheHeavyRule) {
  for (const auto& text :
       {F::BuildTicketText(testing::FullOrder(), testing::FullShopSettings()),
        F::BuildTicketText(testing::BareOrder(), testing::BareShopSettings())}) {
    for (const std::string& line : SplitCrLf(text)) EXPECT_LE(line.size(), 42u) << line;
    ASSERT_GE(text.size(), 44u);
    EXPECT_EQ(text.substr(text.size() - 44), "\r\n" + std::string(42, '='));
  }
}

TEST(TicketText, CenterLine) {
  // 33 characters: (42 - 33) div 2 = 4 blanks, nothing on the right.
  EXPECT_EQ(F::CenterLine("GARMENT TICKET & DROP-OFF RECEIPT"),
            "    GARMENT TICKET & DROP-OFF RECEIPT");
  // 37 characters but 39 bytes because of the em dash: exactly 1 blank.
  EXPECT_EQ(F::CenterLine("CUSTOMER CLAIM STUB \xE2\x80\x94 KEEP FOR PICKUP"),
            " CUSTOMER CLAIM STUB \xE2\x80\x94 KEEP FOR PICKUP");
  EXPECT_EQ(F::CenterLine("\t  ab \r\n"), std::string(20, ' ') + "ab");
  EXPECT_EQ(F::CenterLine(std::string(50, 'x')), std::string(42, 'x'));
  EXPECT_EQ(F::CenterLine(""), std::string(21, ' '));
}

TEST(TicketText, TwoColumnLine) {
  struct Case {
    std::string label, value, expected;
  };
  const std::string name30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  const std::string value22 = "0123456789012345678901";
  const Case cases[] = {
      {"Ticket No:", "LW-2026-007", "Ticket No:" + std::string(21, ' ') + "LW-2026-007"},
      // A 30-character label against a 22-character value: cut to 19, one blank.
      {name30, value22, name30.substr(0, 19) + " " + value22},
      // A value over 22 is cut to its first 22 bytes and still ends in column 42.
      {"Customer:", "Christopher Columbus Mwangi-Otieno",
       "Customer:" + std::string(11, ' ') + "Christopher Columbus M"},
      // An empty value leaves the label padded to the full width.
      {"Rack / Bin:", "   ", "Rack / Bin:" + std::string(31, ' ')},
      {"  Phone:  ", "  0712  ", "Phone:" + std::string(32, ' ') + "0712"},
  };
  for (const Case& c : cases) {
    const std::string line = F::TwoColumnLine(c.label, c.value);
    EXPECT_EQ(line, c.expected);
    EXPECT_EQ(line.size(), 42u);
  }
}

TEST(TicketText, WrapLinesBreaksAtTheLastBlankOrCutsLongWords) {
  // 50 characters with the blank at position 30.
  const std::string first = std::string(29, 'S');
  const std::string second = std::string(20, 'T');
  std::vector<std::string> lines;
  F::WrapLines(lines, first + " " + second, true);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], F::CenterLine(first));
  EXPECT_EQ(lines[0], std::string(6, ' ') + first);
  EXPECT_EQ(lines[1], std::string(11, ' ') + second);

  // A 60-letter word: one 42-byte line and one of 18 bytes.
  lines.clear();
  F::WrapLines(lines, std::string(60, 'w'), false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(42, 'w'));
  EXPECT_EQ(lines[1], std::string(18, 'w'));

  // A blank before position 13 is not a break: the cut falls at 42.
  lines.clear();
  F::WrapLines(lines, "abc " + std::string(50, 'z'), false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "abc " + std::string(38, 'z'));

  // Blank text adds nothing.
  lines.clear();
  F::WrapLines(lines, "   ", true);
  EXPECT_TRUE(lines.empty());
}

TEST(TicketText, WrapsAMebibyteOfTextAsItsShortBeginning) {
  std::string text;
  for (int word = 0; text.size() < 1024 * 1024; ++word) text += "word" + std::to_string(word) + " ";
  std::vector<std::string> whole;
  F::WrapLines(whole, text, false);
  std::vector<std::string> beginning;
  F::WrapLines(beginning, text.substr(0, 4000), false);
  ASSERT_GT(whole.size(), 20000u);
  // Only the last line of the beginning may end early, where it was cut off.
  beginning.pop_back();
  EXPECT_TRUE(std::equal(beginning.begin(), beginning.end(), whole.begin()));
  for (const std::string& line : whole) ASSERT_LE(line.size(), F::kLineWidth);
}

TEST(TicketText, CutsInsideMultiByteCharactersStayInBounds) {
  // 41 ASCII bytes and a two-byte character: the cut at 42 splits it.
  const std::string text = std::string(41, 'a') + "\xC3\xA9" + std::string(10, 'b');
  std::vector<std::string> lines;
  F::WrapLines(lines, text, false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(41, 'a') + "\xC3");
  EXPECT_EQ(lines[1], "\xA9" + std::string(10, 'b'));

  const std::string value = std::string(21, 'v') + "\xE2\x80\x94";
  EXPECT_EQ(F::TwoColumnLine("Customer:", value).substr(20), std::string(21, 'v') + "\xE2");
  EXPECT_EQ(F::CenterLine(std::string(40, 'c') + "\xE2\x80\x94").size(), 42u);
}

TEST(TicketText, PaymentNumbersLine) {
  udb::TLaundrySettings settings = testing::BareShopSettings();
  const auto payment_line = [&] {
    for (const std::string& line :
         SplitCrLf(F::BuildTicketText(testing::BareOrder(), settings))) {
      if (line.find("Till:") != std::string::npos) return line;
    }
    return std::string("(none)");
  };
  EXPECT_EQ(payment_line(), "(none)");

  settings.till_no = "123456";
  EXPECT_EQ(payment_line(), F::CenterLine("Till: 123456 | Paybill:"));
  EXPECT_EQ(payment_line(), "         Till: 123456 | Paybill:");

  settings.till_no = "";
  settings.paybill_no = "654321";
  EXPECT_EQ(payment_line(), F::CenterLine("Till:  | Paybill: 654321"));
}

TEST(TicketText, PaymentValueCarriesTheReference) {
  const std::string with_ref = F::BuildTicketText(testing::FullOrder(), testing::FullShopSettings());
  EXPECT_NE(with_ref.find(F::TwoColumnLine("Payment:", "M-Pesa / QK12AB34CD")), std::string::npos);
  const std::string bare = F::BuildTicketText(testing::BareOrder(), testing::BareShopSettings());
  EXPECT_NE(bare.find(F::TwoColumnLine("Payment:", "Cash") + "\r\n"), std::string::npos);
}

TEST(TicketText, OneLineTicketIsUnchangedByTheItemsList) {
  // A ticket without items passes an empty list: the same bytes as ever.
  EXPECT_EQ(F::BuildTicketText(testing::FullOrder(), testing::FullShopSettings(), {}),
            ReadGolden("ticket_full.txt"));
  EXPECT_EQ(F::BuildTicketText(testing::BareOrder(), testing::BareShopSettings(), {}),
            ReadGolden("ticket_bare.txt"));
}

TEST(TicketText, ManyItemTicketListsItsItemsUnderTheServiceLines) {
  const std::string text = F::BuildTicketText(testing::ManyItemOrder(),
                                              testing::FullShopSettings(), testing::ManyItems());
  EXPECT_EQ(text, ReadGolden("ticket_items.txt"));
  for (const std::string& line : SplitCrLf(text)) EXPECT_LE(line.size(), 42u) << line;
}

}  // namespace
}  // namespace zalefi::ureceipt
