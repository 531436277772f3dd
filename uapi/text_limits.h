// Length limits of the text members of request bodies, counted in characters
// (UTF-8 code points). A body with a longer text is refused whole.
#pragma once

#include <cstddef>
#include <string_view>

#include "uapi/json_fields.h"

namespace zalefi::uapi {

inline constexpr std::size_t kMaxTextChars = 4000;
// Names, phone numbers, payment references, racks and due dates.
inline constexpr std::size_t kMaxShortTextChars = 200;
// A shop logo sent as a data URI.
inline constexpr std::size_t kMaxLogoChars = 4 * 1024 * 1024;

std::size_t Utf8Length(std::string_view text);
// The limit of the member with this key.
std::size_t MaxTextChars(std::string_view key);
// True when every text member of the body is within its limit.
bool TextMembersWithinLimits(const TJsonBody& body);

}  // namespace zalefi::uapi
