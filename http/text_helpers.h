// Text helpers every layer above the transport shares: trimming, ASCII case
// and the compact JSON writer. Pure functions, no I/O.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zalefi::http {

// Answers are written from ordered objects, so members go out in the order
// the code puts them in.
using TJson = nlohmann::ordered_json;

// Without leading and trailing white space (blank, tab, CR, LF, VT, FF).
std::string Trim(std::string_view text);
// ASCII letters lowered; other bytes unchanged.
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Compact JSON text; text that is not valid UTF-8 (read back from a store)
// is replaced rather than failing the whole answer.
std::string JsonText(const TJson& value);

}  // namespace zalefi::http
