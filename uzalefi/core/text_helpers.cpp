/*
 * Turns text and times into the forms the suite stores, shows or sends: shortened, masked,
 * escaped, reduced to digits or stamped with local time. Each function builds a new string from
 * its arguments and remembers nothing, so calls need no order. The escaping and digit helpers go
 * byte by byte, and both time formatters share one conversion to local time.
 */
#include "uzalefi/core/text_helpers.h"

#include <ctime>

#include "phone/phone_number.h"

namespace zalefi::uzalefi {
namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

std::tm LocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // localtime_r fills this function's own struct, so threads formatting times together do not
  // share localtime's static buffer.
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace

std::string LimitText(std::string_view text, std::size_t max_chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character. With a
    // limit of 2, "aéb" is cut at index 3, where the third character starts.
    const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_character && seen++ == max_chars) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

std::string MaskSecret(std::string_view text) {
  const std::string value = Trim(text);
  if (value.empty()) return value;
  if (value.size() <= 8) return "********";
  return value.substr(0, 5) + "..." + value.substr(value.size() - 4);
}

std::string UrlEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, since a negative char shifted right would index before kHex. Byte 0xC3 becomes
    // %C3.
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string DigitsOnly(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

std::string NormalizePhone(std::string_view text) {
  const std::string digits = DigitsOnly(text);
  if (digits.empty()) return std::string();
  // When InternationalNumber gives nothing, the digits are kept, so 12345 would become +12345.
  return phone::InternationalNumber(digits).value_or("+" + digits);
}

std::string LocalDateTimeText(std::chrono::system_clock::time_point when) {
  const std::tm t = LocalTime(when);
  char buffer[64];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &t));
}

std::string LocalFileStampText(std::chrono::system_clock::time_point when) {
  const std::tm t = LocalTime(when);
  char buffer[64];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, "%Y%m%d_%H%M%S", &t));
}

}  // namespace zalefi::uzalefi
