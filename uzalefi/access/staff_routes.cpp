/*
 * Connects the five staff requests to TStaffAccess. Each handler passes RunLocked a lambda that
 * picks the inputs out of the request and calls one TStaffAccess method. The TStaffAnswer it
 * returns supplies the status and body, and successes and refusals alike go out as JSON. The
 * lambdas capture locals by reference, so they must finish before the handler returns.
 */
#include "uzalefi/access/staff_routes.h"

#include "uzalefi/access/staff_state.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi::access {
namespace {

// Each staff route is one read-modify-write of the document and the
// sessions, so it runs whole under the staff lock.
template <typename TRoute>
void RunLocked(TZalefiManager& manager, TSuiteAnswer& answer, TRoute route) {
  const TStaffAnswer result = StaffStateOf(manager).Run(manager, route);
  answer.status = result.status;
  answer.content_type = kSuiteJsonContentType;
  answer.body = result.body;
}

}  // namespace

void StaffConfigRoute(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer) {
  std::string token = Trim(QueryValue(request.query, "_zlf_tok"));
  // A blank "_zlf_tok" counts as missing because it is trimmed before the test. If "token" is
  // blank too, Config still runs, with an empty token.
  if (token.empty()) token = Trim(QueryValue(request.query, "token"));
  RunLocked(manager, answer, [&](TStaffAccess& access) { return access.Config(token); });
}

void StaffLoginRoute(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer) {
  RunLocked(manager, answer, [&](TStaffAccess& access) {
    // The address goes along because sessions and wrong-PIN counts are both kept with the client
    // address.
    return access.Login(request.body_object, request.client_address);
  });
}

void StaffLogoutRoute(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer) {
  RunLocked(manager, answer, [&](TStaffAccess& access) { return access.Logout(request.body_object); });
}

void StaffSaveRoute(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer) {
  RunLocked(manager, answer, [&](TStaffAccess& access) {
    return access.Save(request.body_object, request.client_address);
  });
}

void StaffAuditRoute(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer) {
  RunLocked(manager, answer, [&](TStaffAccess& access) { return access.Audit(request.body_object); });
}

}  // namespace zalefi::uzalefi::access
