// The one reader of raw query strings ("a=1&b=x%20y").
#pragma once

#include <string>
#include <string_view>

namespace zalefi::http {

// Percent-decodes a text; with plus_as_blank, "+" stands for a blank (query
// strings). A "%" not followed by two hexadecimal digits is kept as it is.
std::string UrlDecode(std::string_view text, bool plus_as_blank);

// The decoded value of the first item whose decoded name is `name`; empty
// when there is none.
std::string QueryValue(std::string_view raw_query, std::string_view name);

// The raw (not decoded) value of the first item whose raw name equals `name`
// ignoring ASCII case; empty when there is none. For values the route
// decodes itself or compares as sent (tokens, keys).
std::string RawQueryValue(std::string_view raw_query, std::string_view name);

}  // namespace zalefi::http
