// The shop's fixed vocabulary and its money rules. Pure functions: no I/O.
#pragma once

#include <string>

namespace zalefi::udb {

// A quantity, a unit price or an order total must exceed this to count as positive.
inline constexpr double kPositiveThreshold = 0.001;
// A balance above this is still owed; a payment must exceed it.
inline constexpr double kOwedThreshold = 0.004;
// No price, quantity or total beyond this is taken: it is no shop's figure,
// and beyond it cents are no longer exact in a double.
inline constexpr double kLargestAmount = 1e12;
// A turnaround of a year and a grace period of ten years are the most any
// setting or service may hold; larger values are clamped to them.
inline constexpr int kLongestTurnaroundHours = 8760;
inline constexpr int kLongestGraceDays = 3650;

double RoundMoney(double amount);
std::string FormatMoney(double amount, const std::string& currency);
std::string FormatQuantity(double quantity);

std::string NormalizeCategory(const std::string& text);
std::string NormalizeUnit(const std::string& text);
// Empty when the text names no workflow stage.
std::string NormalizeStatus(const std::string& text);
std::string NormalizePaymentMethod(const std::string& text);
std::string NormalizeGarmentType(const std::string& text);

// Text helpers shared by the store, the documents and the API.
std::string Trim(const std::string& text);
// Texts as the store keeps them: trimmed, and without control characters other
// than tab (a NUL or an escape sequence in a name would travel to every ticket,
// export and message); a note keeps its line breaks as well.
std::string CleanText(const std::string& text);
std::string CleanNote(const std::string& text);
std::string ToLowerAscii(std::string text);
std::string ToUpperAscii(std::string text);
// Digits grouped by thousands with "," and a fixed number of decimals after ".",
// whatever the process locale.
std::string FormatGrouped(double value, int decimals);

}  // namespace zalefi::udb
