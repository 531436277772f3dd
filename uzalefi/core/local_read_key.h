// The key of the suite's own loopback reads of the state document (cloud
// sync): the staff gate lets a read carrying it pass, and cloud sync sends it.
#pragma once

#include <string>

namespace zalefi::uzalefi {

// The query value the key travels in: 32 random bytes as hex, made once per
// process and never sent anywhere but to this process.
inline constexpr const char* kLocalReadKeyName = "_zlf_local";
const std::string& LocalReadKey();

}  // namespace zalefi::uzalefi
