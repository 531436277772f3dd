#include "uzalefi/access/staff_gate.h"

namespace zalefi::uzalefi {

TStaffGateResult CheckStaffAccess(TZalefiManager& /*manager*/, const std::string& /*method*/,
                                  const std::string& /*path*/, const std::string& /*query*/,
                                  const std::string& /*body*/) {
  // Staff accounts do not exist yet, so nothing is refused.
  return {};
}

}  // namespace zalefi::uzalefi
