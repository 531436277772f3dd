/*
 * Cleans free text, maps it to the fixed words that are stored, and rounds and formats amounts.
 * The normalisers first fold their input with Trim and ToLowerAscii, then match whole words or
 * fragments in a fixed order where the first hit wins. Apart from NormalizeStatus, they answer
 * unknown or empty text with a default word. Nothing here touches the database or keeps changing
 * state, so the functions can be called in any order.
 */
#include "udb/vocabulary.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace zalefi::udb {
namespace {

bool Contains(const std::string& haystack, const char* needle) {
  return haystack.find(needle) != std::string::npos;
}

bool ContainsAny(const std::string& haystack, std::initializer_list<const char*> needles) {
  for (const char* n : needles) {
    if (Contains(haystack, n)) return true;
  }
  return false;
}

std::string Folded(const std::string& text) { return ToLowerAscii(Trim(text)); }

// The cast matters where char is signed: bytes of non-ASCII UTF-8 letters would be negative there
// and count as blank. Every control character up to the space counts as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string WithoutControls(const std::string& text, bool keep_line_breaks) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
    const bool c1_control =
        c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    // The mask matches only second bytes 80 to 9F, so C2 A0, the no-break space, is kept. Both
    // bytes are skipped together, since dropping one would leave broken UTF-8.
    if (c1_control) {
      ++i;
      continue;
    }
    const bool control = c < 0x20 || c == 0x7F;
    // Tabs are kept in both modes; line feeds and carriage returns survive only when the caller
    // asks for them.
    const bool kept_control = c == '\t' || (keep_line_breaks && (c == '\n' || c == '\r'));
    if (control && !kept_control) continue;
    kept += static_cast<char>(c);
  }
  return kept;
}

}  // namespace

std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Controls go first so that blanks behind them become the edge and get trimmed. Trimming first
// would stop at a leading C1 control and leave the space after it.
std::string CleanText(const std::string& text) { return Trim(WithoutControls(text, false)); }

std::string CleanNote(const std::string& text) { return Trim(WithoutControls(text, true)); }

// Works byte by byte on A to Z alone, so the result does not depend on the locale and UTF-8
// letters beyond ASCII pass unchanged.
std::string ToLowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string ToUpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Exact halves show the rule: 0.125 is 12.5 cents and gives 0.12, while 0.375 is 37.5 cents and
// gives 0.38.
double RoundMoney(double amount) {
  // nearbyint follows the default rounding mode: half-way cases go to the even neighbour.
  return std::nearbyint(amount * 100.0) / 100.0;
}

std::string FormatGrouped(double value, int decimals) {
  // The largest finite double has 309 digits before the point, so the buffer has ample room for
  // the two decimals used here.
  char buf[512];
  const auto result =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, decimals);
  std::string digits(buf, result.ptr);
  const std::size_t point = digits.find('.');
  const std::string whole = digits.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : digits.substr(point);

  std::string grouped;
  grouped.reserve(whole.size() + whole.size() / 3 + fraction.size() + 1);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three. For 1234567 that
    // is before the 2 and before the 5, giving 1,234,567; the test on i keeps 123456 from starting
    // with a comma.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  grouped += fraction;

  // The sign is decided from the rounded digits, so -0.004 with two decimals prints as 0.00
  // without a minus.
  const bool negative = value < 0 && digits.find_first_not_of("0.") != std::string::npos;
  return negative ? "-" + grouped : grouped;
}

std::string FormatMoney(double amount, const std::string& currency) {
  std::string code = ToUpperAscii(Trim(currency));
  if (code.empty()) code = "KES";
  // The amount is formatted without its sign so that the minus can stand before the currency code,
  // as in -KES 1,250.50. A negative amount no larger than kOwedThreshold gets no minus.
  const std::string text = code + " " + FormatGrouped(std::fabs(amount), 2);
  return amount < -kOwedThreshold ? "-" + text : text;
}

std::string FormatQuantity(double quantity) {
  // A quantity within kPositiveThreshold of a whole number prints without decimals, which hides
  // small floating-point leftovers from sums; others show two.
  const bool whole = std::fabs(quantity - std::round(quantity)) < kPositiveThreshold;
  return FormatGrouped(quantity, whole ? 0 : 2);
}

std::string NormalizeCategory(const std::string& text) {
  const std::string t = Folded(text);
  // This exact test must come first, because "laundry" itself contains "dry" and would otherwise
  // become Dry Cleaning. The later order matters too: "dry clean and press" gives Dry Cleaning.
  if (t == "laundry") return "Laundry";
  if (Contains(t, "dry")) return "Dry Cleaning";
  if (ContainsAny(t, {"press", "iron"})) return "Pressing";
  if (ContainsAny(t, {"tailor", "bespoke"})) return "Tailoring";
  if (ContainsAny(t, {"alter", "hem", "repair"})) return "Alteration";
  return "Laundry";
}

// Units are matched as whole words, not fragments, and anything else, empty text included, becomes
// Piece.
std::string NormalizeUnit(const std::string& text) {
  const std::string t = Folded(text);
  if (t == "kg") return "Kg";
  if (t == "pair") return "Pair";
  if (t == "suit") return "Suit";
  return "Piece";
}

// An unknown stage gives an empty string and not a default, so callers must check for it before
// storing the result.
std::string NormalizeStatus(const std::string& text) {
  static const std::pair<const char*, const char*> kStages[] = {
      {"received", "Received"}, {"washing", "Washing"}, {"ironing", "Ironing"},
      {"tailoring", "Tailoring"}, {"ready", "Ready"},   {"collected", "Collected"}};
  const std::string t = Folded(text);
  for (const auto& [folded, canonical] : kStages) {
    if (t == folded) return canonical;
  }
  return "";
}

std::string NormalizePaymentMethod(const std::string& text) {
  const std::string t = Folded(text);
  // The order settles mixed text: "cash or card" gives Cash.
  if (Contains(t, "cash")) return "Cash";
  if (Contains(t, "card")) return "Card";
  if (ContainsAny(t, {"bank", "eft"})) return "Bank";
  return "M-Pesa";
}

std::string NormalizeGarmentType(const std::string& text) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"suit", "Suit"},       {"dress", "Dress"},     {"trouser", "Trouser"},
      {"shirt", "Shirt"},     {"kitenge", "Kitenge"}, {"uniform", "Uniform"}};
  const std::string t = Folded(text);
  // Table order decides when several names occur: "shirt dress" gives Dress, because that entry
  // stands before Shirt.
  for (const auto& [needle, canonical] : kTypes) {
    if (Contains(t, needle)) return canonical;
  }
  return "Suit";
}

}  // namespace zalefi::udb
