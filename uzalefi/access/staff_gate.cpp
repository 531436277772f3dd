#include "uzalefi/access/staff_gate.h"

#include "uzalefi/access/staff_state.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {

TStaffGateResult CheckStaffAccess(TZalefiManager& manager, const std::string& method,
                                  const std::string& path, const std::string& query,
                                  const std::string& body) {
  // Paths the gate never looks at pass without reading the store.
  if (!access::IsGatedPath(path) || ToUpperAscii(Trim(method)) == "OPTIONS") return {};
  // The suite's own read of the state document (cloud sync) carries the key
  // only this process knows; it reads, and only the state document.
  if (method == "GET" && path == "/api/state" && !LocalReadKey().empty() &&
      DigestEquals(QueryValue(query, kLocalReadKeyName), LocalReadKey())) {
    return {};
  }
  const access::TGateDecision decision =
      access::StaffStateOf(manager).Run(manager, [&](access::TStaffAccess& staff) {
        return staff.Check(method, path, QueryValue(query, "_zlf_tok"), body);
      });
  return TStaffGateResult{decision.refused, decision.body, decision.status};
}

std::string SignedInStaffName(TZalefiManager& manager, const std::string& query,
                              const std::string& body) {
  return access::StaffStateOf(manager).Run(manager, [&](access::TStaffAccess& staff) {
    return staff.SignedInName(QueryValue(query, "_zlf_tok"), body);
  });
}

void RecordStaffAuditEvents(TZalefiManager& manager, const std::string& staff_user,
                            const std::vector<std::string>& events) {
  if (events.empty()) return;
  access::StaffStateOf(manager).Run(manager, [&](access::TStaffAccess& staff) {
    return staff.RecordEvents(staff_user, events);
  });
}

}  // namespace zalefi::uzalefi
