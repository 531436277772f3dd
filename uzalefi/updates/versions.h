// Version texts as the vendor writes them ("1.2.0", "v1.10", "1.3").
#pragma once

#include <string>

namespace zalefi::uzalefi {

// 1 when a is newer than b, -1 when older, 0 when the same. Both trimmed,
// one leading "v" or "V" removed; the first three "."-separated parts compared
// as integers (0 when missing or not a number); later parts ignored.
int CompareVersions(const std::string& a, const std::string& b);

}  // namespace zalefi::uzalefi
