// Reading values from a raw query string ("a=1&b=x%20y").
#pragma once

#include <string>

namespace zalefi::uapi {

// Percent-decodes a text; with plus_as_blank, "+" stands for a blank (query
// strings). A "%" not followed by two hexadecimal digits is kept as it is.
std::string UrlDecode(const std::string& text, bool plus_as_blank);

// The decoded value of the first parameter with that name; empty when absent.
std::string ReadQueryValue(const std::string& raw_query, const std::string& name);

}  // namespace zalefi::uapi
