/*
 * Finds one parameter in a raw query and decodes it. The query is split at "&" and "=" before
 * decoding, so an encoded "%26" stays inside its value instead of starting a new pair.
 */
#include "uapi/query_values.h"

namespace zalefi::uapi {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string UrlDecode(const std::string& text, bool plus_as_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_as_blank) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      // "%20" gives 2 * 16 + 0 = 32, a blank. Skipping both digits decodes each escape once, so
      // "%2520" becomes "%20".
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ReadQueryValue(const std::string& raw_query, const std::string& name) {
  std::size_t start = 0;
  while (start <= raw_query.size()) {
    std::size_t end = raw_query.find('&', start);
    if (end == std::string::npos) end = raw_query.size();
    const std::string pair = raw_query.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    const std::string key = UrlDecode(pair.substr(0, equals), true);
    if (!pair.empty() && key == name) {
      // A bare name without "=" yields an empty text, which callers cannot tell from an absent
      // parameter.
      return equals == std::string::npos ? std::string() : UrlDecode(pair.substr(equals + 1), true);
    }
    // After the last pair this is size + 1, which ends the loop.
    start = end + 1;
  }
  return {};
}

}  // namespace zalefi::uapi
