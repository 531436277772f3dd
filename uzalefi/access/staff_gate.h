// The staff-access gate every request passes before the suite routes and the
// laundry API.
#pragma once

#include <string>

namespace zalefi::uzalefi {

class TZalefiManager;

// The suite's own loopback reads of the state document (cloud sync) pass the
// gate with this key in the query value kLocalReadKeyName: 32 random bytes as
// hex, made once per process and never sent anywhere but to this process.
inline constexpr const char* kLocalReadKeyName = "_zlf_local";
const std::string& LocalReadKey();

struct TStaffGateResult {
  bool refused = false;
  std::string body;  // JSON text of the refusal
  int status = 200;
};

// Method, path, raw query and raw body as the server received them.
TStaffGateResult CheckStaffAccess(TZalefiManager& manager, const std::string& method,
                                  const std::string& path, const std::string& query,
                                  const std::string& body);

// The signed-in staff user's name for the laundry routes to record (payments,
// closings); empty when staff access is off or nobody is signed in. Takes the
// manager's lock, so it is called before the laundry lock, never under it.
std::string SignedInStaffName(TZalefiManager& manager, const std::string& query,
                              const std::string& body);

}  // namespace zalefi::uzalefi
