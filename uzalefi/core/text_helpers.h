// Text helpers shared by the suite services. Pure functions, no I/O.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "http/text_helpers.h"

namespace zalefi::uzalefi {

// Trimming and ASCII case, as every layer above the transport does them.
using http::StartsWithNoCase;
using http::ToLowerAscii;
using http::ToUpperAscii;
using http::Trim;

// "" stays ""; up to 8 characters give "********"; longer values keep their
// first 5 and last 4 characters around "...". The text is trimmed first.
std::string MaskSecret(std::string_view text);

// Every byte outside A-Z a-z 0-9 - . _ ~ becomes %XX (upper-case hex).
std::string UrlEncode(std::string_view text);

// & < > " ' become &amp; &lt; &gt; &quot; &apos;.
std::string XmlEscape(std::string_view text);

// The characters 0-9 in order; everything else dropped.
std::string DigitsOnly(std::string_view text);

// A phone number in "+<country><number>" form: the digits read as
// phone::InternationalNumber reads them (Kenyan 0..., 7..., 1..., 254...
// become +254...), other digits kept behind a "+"; empty when the text holds
// no digit. Senders use phone::InternationalNumber, which refuses instead.
std::string NormalizePhone(std::string_view text);

// Free texts the suite stores for a client are kept to these lengths, in
// characters, so that no store (read on every request for some) can be
// blown up by one request: names, contacts, ids and titles...
inline constexpr std::size_t kMaxStoredShortText = 200;
// ...and messages, notes and audit events.
inline constexpr std::size_t kMaxStoredLongText = 4000;

// The first max_chars characters (UTF-8 code points) of the text; a
// character is never cut in two.
std::string LimitText(std::string_view text, std::size_t max_chars);

// Local time as "yyyy-mm-dd hh:nn:ss".
std::string LocalDateTimeText(std::chrono::system_clock::time_point when);
// Local time as "yyyymmdd_hhnnss", the form file names carry.
std::string LocalFileStampText(std::chrono::system_clock::time_point when);

}  // namespace zalefi::uzalefi
