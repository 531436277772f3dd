/*
 * Pins the exact text and numbers that the money, quantity and vocabulary helpers give for chosen
 * inputs. The tests share no state and call the helpers directly. Larger groups of inputs sit in
 * tables walked by one loop, which appends the failing input to the message so that a broken row
 * can be told from its neighbours.
 */
#include <gtest/gtest.h>

#include <string>

#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

TEST(RoundMoney, KeepsCentsOfLargeAmountsAndRoundsHalfToEven) {
  // Exact comparison works because the result must be the double nearest to the two-decimal value.
  // 0.125 and 0.375 are exact in binary, so they are true ties: 12.5 cents goes to the even 12,
  // 37.5 cents to the even 38.
  EXPECT_EQ(RoundMoney(1234567.891), 1234567.89);
  EXPECT_EQ(RoundMoney(0.125), 0.12);
  EXPECT_EQ(RoundMoney(0.375), 0.38);
  EXPECT_EQ(RoundMoney(-0.125), -0.12);
  EXPECT_EQ(RoundMoney(349.999), 350.0);
}

TEST(FormatMoney, CodeSignAndGrouping) {
  struct Case {
    double amount;
    const char* currency;
    const char* expected;
  };
  // The amount is rounded before its sign is chosen: -0.004 becomes zero and loses the minus,
  // while -0.01 keeps it. A blank currency code falls back to KES.
  const Case cases[] = {
      {1250, "kes ", "KES 1,250.00"},
      {-1250, "", "-KES 1,250.00"},
      {-0.003, "USD", "USD 0.00"},
      {-0.004, "USD", "USD 0.00"},
      {-0.01, "", "-KES 0.01"},
      {0, "", "KES 0.00"},
      {0, "  ", "KES 0.00"},
      {1234567.891, " usd", "USD 1,234,567.89"},
      {999.999, "KES", "KES 1,000.00"},
      {100, "KES", "KES 100.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatMoney(c.amount, c.currency), c.expected) << c.amount << " " << c.currency;
  }
}

TEST(FormatQuantity, WholeNumbersWithoutDecimals) {
  EXPECT_EQ(FormatQuantity(3), "3");
  EXPECT_EQ(FormatQuantity(2.5), "2.50");
  EXPECT_EQ(FormatQuantity(1500), "1,500");
  // Whether decimals appear depends on the rounded value: 2.0004 rounds to 2.00 and prints as "2".
  EXPECT_EQ(FormatQuantity(2.0004), "2");
  EXPECT_EQ(FormatQuantity(2.9996), "3");
  EXPECT_EQ(FormatQuantity(1234.5), "1,234.50");
}

TEST(Normalizers, FoldFreeTextIntoTheVocabulary) {
  using TNormalizer = std::string (*)(const std::string&);
  struct Case {
    TNormalizer fn;
    const char* name;
    const char* input;
    const char* expected;
  };
  // Several rows hold two keywords and so fix which one wins: "Dry press" is cleaning, not
  // pressing, and "Cash and card" is cash. Units must match as a whole after trimming, so "kgs"
  // becomes Piece. An unknown status gives an empty string, whereas the other normalizers give a
  // default.
  const Case cases[] = {
      {NormalizeCategory, "category", "Laundry", "Laundry"},
      {NormalizeCategory, "category", "Express Dry Clean", "Dry Cleaning"},
      {NormalizeCategory, "category", "Steam ironing", "Pressing"},
      {NormalizeCategory, "category", "Hemming", "Alteration"},
      {NormalizeCategory, "category", "Bespoke suit", "Tailoring"},
      {NormalizeCategory, "category", "Zip repair", "Alteration"},
      {NormalizeCategory, "category", "Duvet", "Laundry"},
      {NormalizeCategory, "category", "Dry press", "Dry Cleaning"},
      {NormalizeCategory, "category", "", "Laundry"},
      {NormalizeUnit, "unit", " KG ", "Kg"},
      {NormalizeUnit, "unit", "kgs", "Piece"},
      {NormalizeUnit, "unit", "Pairs", "Piece"},
      {NormalizeUnit, "unit", "pair", "Pair"},
      {NormalizeUnit, "unit", "SUIT", "Suit"},
      {NormalizeUnit, "unit", "", "Piece"},
      {NormalizeStatus, "status", "READY", "Ready"},
      {NormalizeStatus, "status", " collected ", "Collected"},
      {NormalizeStatus, "status", "tailoring", "Tailoring"},
      {NormalizeStatus, "status", "in progress", ""},
      {NormalizeStatus, "status", "Done", ""},
      {NormalizeStatus, "status", "", ""},
      {NormalizePaymentMethod, "method", "Credit card", "Card"},
      {NormalizePaymentMethod, "method", "EFT transfer", "Bank"},
      {NormalizePaymentMethod, "method", "mpesa", "M-Pesa"},
      {NormalizePaymentMethod, "method", "", "M-Pesa"},
      {NormalizePaymentMethod, "method", "Cash and card", "Cash"},
      {NormalizeGarmentType, "garment", "Three-piece suit", "Suit"},
      {NormalizeGarmentType, "garment", "kitenge dress", "Dress"},
      {NormalizeGarmentType, "garment", "KITENGE", "Kitenge"},
      {NormalizeGarmentType, "garment", "Uniform", "Uniform"},
      {NormalizeGarmentType, "garment", "blouse", "Suit"},
      {NormalizeGarmentType, "garment", "", "Suit"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.fn(c.input), c.expected) << c.name << " of '" << c.input << "'";
  }
}

TEST(CleanText, RemovesControlCharactersButTabAndKeepsLineBreaksOfNotes) {
  const std::string c1 = "\xC2\x9B";  // U+009B, a one-character escape sequence
  using namespace std::string_literals;
  // The s suffix keeps the text after the embedded NUL, which a plain C string would cut off.
  // Dropping ESC leaves its "[31m" behind as ordinary text.
  EXPECT_EQ(CleanText("  A\0li\x1B[31m\x7F"s + c1 + "\tK\r\n "), "Ali[31m\tK");
  EXPECT_EQ(CleanNote("line 1\r\nline\a 2\n\0"s), "line 1\r\nline 2");
  // Other characters of the same lead byte stay: U+00A9 and U+00E9.
  EXPECT_EQ(CleanText("\xC2\xA9 Caf\xC3\xA9"), "\xC2\xA9 Caf\xC3\xA9");
  EXPECT_EQ(CleanText("\x01\x02"), "");
}

TEST(Trim, RemovesBlanksAtBothEndsOnly) {
  EXPECT_EQ(Trim("  15.5\"\t\n"), "15.5\"");
  EXPECT_EQ(Trim(" a b "), "a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("Nyéri "), "Nyéri");
}

}  // namespace
}  // namespace zalefi::udb
