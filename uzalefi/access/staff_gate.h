// The staff-access gate every request passes before the suite routes and the
// laundry API.
#pragma once

#include <string>
#include <vector>

#include "uzalefi/core/local_read_key.h"
#include "uzalefi/core/suite_hooks.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// The suite's own loopback reads of the state document (cloud sync) pass the
// gate with LocalReadKey() in the query value kLocalReadKeyName.
using TStaffGateResult = TGateVerdict;

// Method, path, raw query and raw body as the server received them.
TStaffGateResult CheckStaffAccess(TZalefiManager& manager, const std::string& method,
                                  const std::string& path, const std::string& query,
                                  const std::string& body);

// The signed-in staff user's name for the laundry routes to record (payments,
// closings); empty when staff access is off or nobody is signed in. Takes the
// staff lock, so it is called before the laundry lock, never under it.
std::string SignedInStaffName(TZalefiManager& manager, const std::string& query,
                              const std::string& body);

// Puts the laundry's audit events (corrections) in the staff audit log under
// the staff user's name. Takes the staff lock: called after the laundry lock
// is released.
void RecordStaffAuditEvents(TZalefiManager& manager, const std::string& staff_user,
                            const std::vector<std::string>& events);

}  // namespace zalefi::uzalefi
