// The five staff routes of the suite route table.
#pragma once

#include "uzalefi/core/suite_request.h"

namespace zalefi::uzalefi::access {

// GET "/api/zalefi/rbac/config": the public staff document for "_zlf_tok" (else "token").
void StaffConfigRoute(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
// POST "/api/zalefi/rbac/login", "/logout", "/save" and "/audit".
void StaffLoginRoute(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void StaffLogoutRoute(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void StaffSaveRoute(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);
void StaffAuditRoute(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);

}  // namespace zalefi::uzalefi::access
