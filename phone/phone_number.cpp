/*
 * Reduces a written number to its digits, then either strips them to a key for comparison or
 * builds a number to dial. InternationalNumber rejects stray characters first, then picks
 * FromInternational for a leading "+" or "00" and FromLocal otherwise. Both pass numbers of the
 * given country to HomeNumber, which checks the national length and puts the code in front. The
 * key path checks nothing, so it also takes parts of numbers.
 */
#include "phone/phone_number.h"

namespace zalefi::phone {
namespace {

constexpr std::string_view kSeparators = " \t-./()+";
constexpr std::size_t kMinInternationalDigits = 7;
constexpr std::size_t kMaxInternationalDigits = 15;  // the E.164 limit

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Only a leading "+" marks a number as international; one further on is a typo
// that must not change which country is dialled.
bool HasPlusInside(std::string_view text) {
  return text.find('+', text.starts_with('+') ? 1 : 0) != std::string_view::npos;
}

// Digits after the country code, checked against the national length.
std::optional<std::string> HomeNumber(std::string_view national, const TPhoneCountry& country) {
  // For Kenya, 2540712345678 arrives here as 0712345678, ten digits, and goes on as 712345678.
  if (national.size() == country.national_digits + 1 && national.front() == '0') {
    national.remove_prefix(1);
  }
  if (national.size() != country.national_digits || national.front() == '0') return std::nullopt;
  return "+" + std::string(country.calling_code) + std::string(national);
}

std::optional<std::string> FromInternational(std::string_view digits,
                                             const TPhoneCountry& country) {
  if (digits.starts_with(country.calling_code)) {
    return HomeNumber(digits.substr(country.calling_code.size()), country);
  }
  // The length is tested first, so a bare "00", which leaves no digits, never reaches front().
  if (digits.size() < kMinInternationalDigits || digits.size() > kMaxInternationalDigits ||
      digits.front() == '0') {
    return std::nullopt;
  }
  return "+" + std::string(digits);
}

std::optional<std::string> FromLocal(std::string_view digits, const TPhoneCountry& country) {
  const std::size_t national = country.national_digits;
  if (digits.size() == national + 1 && digits.front() == '0') {
    return HomeNumber(digits.substr(1), country);
  }
  if (digits.size() == country.calling_code.size() + national &&
      digits.starts_with(country.calling_code)) {
    return HomeNumber(digits.substr(country.calling_code.size()), country);
  }
  // Without the "0" or the code, only the leading digit marks a home number: for Kenya 712345678
  // passes and 212345678 is refused.
  if (digits.size() == national &&
      country.short_form_leads.find(digits.front()) != std::string_view::npos) {
    return HomeNumber(digits, country);
  }
  return std::nullopt;
}

}  // namespace

std::string PhoneDigits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (IsDigit(c)) digits += c;
  }
  return digits;
}

bool LooksLikePhone(std::string_view text) {
  for (const char c : text) {
    if (!IsDigit(c) && kSeparators.find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::string PhoneKey(std::string_view text, const TPhoneCountry& country) {
  std::string digits = PhoneDigits(text);
  // The code goes before the zero: "+254 0712 345 678" and "0712 345 678" both end as 712345678.
  // In the other order the zero behind the code would stay. Text without digits gives an empty
  // key.
  if (digits.starts_with(country.calling_code)) digits.erase(0, country.calling_code.size());
  if (digits.starts_with('0')) digits.erase(0, 1);
  return digits;
}

bool SamePhone(std::string_view a, std::string_view b, const TPhoneCountry& country) {
  return PhoneKey(a, country) == PhoneKey(b, country);
}

std::optional<std::string> InternationalNumber(std::string_view text,
                                               const TPhoneCountry& country) {
  // Trimmed first, so that a blank ahead of a "+" does not hide it and a line end, which is not
  // among the separators, does not get the number refused.
  const std::string_view number = Trimmed(text);
  if (number.empty() || !LooksLikePhone(number) || HasPlusInside(number)) return std::nullopt;
  const std::string digits = PhoneDigits(number);
  // Separators alone, such as "()", pass LooksLikePhone and are refused here.
  if (digits.empty()) return std::nullopt;
  if (number.starts_with('+')) return FromInternational(digits, country);
  if (digits.starts_with("00")) return FromInternational(std::string_view(digits).substr(2), country);
  return FromLocal(digits, country);
}

}  // namespace zalefi::phone
