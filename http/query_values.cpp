/*
 * Finds one value in a query string by walking its items in order and stopping at the first match.
 * Items are cut apart while still encoded and decoded only afterwards, so an encoded "&" or "="
 * stays inside its name or value. The items are views into the caller's text; the public readers
 * hand back copies.
 */
#include "http/query_values.h"

#include <optional>

#include "http/text_helpers.h"

namespace zalefi::http {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct TQueryItem {
  std::string_view whole;
  std::string_view name;
  std::string_view value;  // empty when the item has no "="
};

// The first name=value item (split at "&", name before the first "=") that
// `wanted` accepts.
template <class Wanted>
std::optional<TQueryItem> FindItem(std::string_view raw_query, const Wanted& wanted) {
  std::size_t start = 0;
  // The bound is inclusive so that an empty query, or the end after a trailing "&", still yields
  // one empty item; after the last item start is size + 1 and the loop ends.
  while (start <= raw_query.size()) {
    std::size_t end = raw_query.find('&', start);
    if (end == std::string_view::npos) end = raw_query.size();
    const std::string_view whole = raw_query.substr(start, end - start);
    const std::size_t equals = whole.find('=');
    const TQueryItem item{
        whole, whole.substr(0, equals),
        equals == std::string_view::npos ? std::string_view() : whole.substr(equals + 1)};
    if (wanted(item)) return item;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string UrlDecode(std::string_view text, bool plus_as_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_as_blank) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      // Decoding is a single pass: "%2B" gives a "+" that is not turned into a blank, and "%2541"
      // gives "%41".
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string QueryValue(std::string_view raw_query, std::string_view name) {
  const auto item = FindItem(raw_query, [name](const TQueryItem& candidate) {
    // Skips empty items, as in "a=1&&b=2", which an empty name would otherwise match.
    return !candidate.whole.empty() && UrlDecode(candidate.name, true) == name;
  });
  return item ? UrlDecode(item->value, true) : std::string();
}

std::string RawQueryValue(std::string_view raw_query, std::string_view name) {
  const std::string wanted = ToLowerAscii(name);
  const auto item = FindItem(raw_query, [&wanted](const TQueryItem& candidate) {
    return ToLowerAscii(candidate.name) == wanted;
  });
  return item ? std::string(item->value) : std::string();
}

}  // namespace zalefi::http
