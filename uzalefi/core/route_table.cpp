/*
 * Finds the handler for a request by walking an ordered table and turns what goes wrong on the way
 * into an error answer. The walk has two stretches: rows before kFirstBodyRoute are tried with an
 * empty object, then the body is parsed and the remaining rows see the result. A request matched
 * early thus costs no parsing. Nothing is kept between requests; the table is constant and the
 * parsed body lives on the stack of the dispatching call, so handlers get references that end with
 * that call.
 */
#include "uzalefi/core/route_table.h"

#include <exception>

#include "app/suite_info.h"
#include "uzalefi/access/staff_routes.h"
#include "uzalefi/core/info.h"
#include "uzalefi/core/integrations.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/devices/hardware.h"
#include "uzalefi/devices/notifications.h"
#include "uzalefi/messaging/messaging.h"
#include "uzalefi/messaging/payments.h"
#include "uzalefi/records/customer_registry.h"
#include "uzalefi/records/support_tickets.h"
#include "uzalefi/safety/backup_protection.h"
#include "uzalefi/safety/backup_routes.h"
#include "uzalefi/safety/cloud_sync.h"
#include "uzalefi/updates/update_check.h"

namespace zalefi::uzalefi {
namespace {

constexpr const char* GET = "GET";
constexpr const char* POST = "POST";
constexpr const char* DELETE = "DELETE";

// In this order; the first row whose method and path match answers. Rows from
// kFirstBodyRoute on get the body parsed once as a JSON object.
constexpr TSuiteRoute kRoutes[] = {
    {{GET, nullptr}, "/api/zalefi/rbac/config", access::StaffConfigRoute},
    {{GET, nullptr}, "/api/zalefi/info", app::HandleInfo},
    {{GET, nullptr}, "/api/zalefi/customer-paystack/verify", HandlePaystackVerify},
    {{GET, nullptr}, "/api/zalefi/customer-paypal/verify", HandlePaypalVerify},
    {{GET, POST}, "/api/zalefi/hardware/scan", HandleHardwareScan},
    {{GET, nullptr}, "/api/zalefi/sync/ping", HandleSyncPing},
    {{GET, nullptr}, "/api/zalefi/sync/export", HandleSyncExport},
    {{GET, nullptr}, "/api/zalefi/backup/status", HandleBackupStatus},
    {{GET, nullptr}, "/api/zalefi/backup/download", HandleBackupDownload},
    {{GET, nullptr}, "/api/zalefi/business-profile", HandleBusinessProfileGet},
    {{GET, nullptr}, "/api/zalefi/customers", HandleCustomersGet},
    {{DELETE, nullptr}, "/api/zalefi/customers", HandleCustomersDelete},
    {{POST, nullptr}, "/api/zalefi/check-update", HandleCheckUpdate},
    {{POST, nullptr}, "/api/zalefi/restart-update", HandleRestartUpdate},
    // From here on the handlers get the body object.
    {{POST, nullptr}, "/api/zalefi/open-url", HandleOpenUrl},
    {{POST, nullptr}, "/api/zalefi/support-ticket", HandleSupportTicket},
    {{POST, nullptr}, "/api/zalefi/integrations", HandleIntegrationsSave},
    {{POST, nullptr}, "/api/zalefi/hardware/print", HandleHardwarePrint},
    {{POST, nullptr}, "/api/zalefi/sms/send", HandleSmsSend},
    {{POST, nullptr}, "/api/zalefi/customer-paystack/charge", HandlePaystackCharge},
    {{POST, nullptr}, "/api/zalefi/customer-paypal/create", HandlePaypalCreate},
    {{POST, nullptr}, "/api/zalefi/sync/import", HandleSyncImport},
    {{POST, nullptr}, "/api/zalefi/sync/cloud-now", HandleCloudSyncNow},
    {{POST, nullptr}, "/api/zalefi/notify", HandleNotify},
    {{POST, nullptr}, "/api/zalefi/backup/config", HandleBackupConfig},
    {{POST, nullptr}, "/api/zalefi/backup/first-use", HandleBackupFirstUse},
    {{POST, nullptr}, "/api/zalefi/backup/pick-folder", HandleBackupPickFolder},
    {{POST, nullptr}, "/api/zalefi/backup/run-now", HandleBackupRunNow},
    {{POST, nullptr}, "/api/zalefi/backup/restore", HandleBackupRestore},
    {{POST, nullptr}, "/api/zalefi/backup/cloud/status", HandleBackupCloudStatus},
    {{POST, nullptr}, "/api/zalefi/backup/cloud/restore", HandleBackupCloudRestore},
    {{POST, nullptr}, "/api/zalefi/backup/cloud/delete", HandleBackupCloudDelete},
    {{POST, nullptr}, "/api/zalefi/business-profile", HandleBusinessProfileSave},
    {{POST, nullptr}, "/api/zalefi/customers", HandleCustomersPost},
    {{POST, nullptr}, "/api/zalefi/messaging/send", HandleMessagingSend},
    {{POST, nullptr}, "/api/zalefi/provider-request", HandleProviderRequest},
    {{POST, nullptr}, "/api/zalefi/hardware/cash-drawer", HandleCashDrawer},
    {{POST, nullptr}, "/api/zalefi/error-report", HandleErrorReport},
    {{POST, nullptr}, "/api/zalefi/rbac/login", access::StaffLoginRoute},
    {{POST, nullptr}, "/api/zalefi/rbac/logout", access::StaffLogoutRoute},
    {{POST, nullptr}, "/api/zalefi/rbac/save", access::StaffSaveRoute},
    {{POST, nullptr}, "/api/zalefi/rbac/audit", access::StaffAuditRoute},
    {{GET, nullptr}, "/api/zalefi/backup/protection", HandleBackupProtection},
};

// The path must be equal as a whole, so a trailing slash or a longer path does not match. A known
// path with a method its row does not list also fails here, and the walk goes on, because another
// row may have the same path: GET, DELETE and POST of /api/zalefi/customers are three rows.
bool Matches(const TSuiteRoute& route, const std::string& method, const std::string& path) {
  if (path != route.path) return false;
  for (const char* allowed : route.methods) {
    // The null test has to come first: comparing a std::string with a null pointer is undefined,
    // and rows with one method have null in the second place.
    if (allowed != nullptr && method == allowed) return true;
  }
  return false;
}

}  // namespace

// The span points into a constant array with static lifetime, so callers may keep it.
std::span<const TSuiteRoute> SuiteRoutes() { return kRoutes; }

void AnswerNotAvailable(TZalefiManager& /*manager*/, const TSuiteRequest& /*request*/,
                        TSuiteAnswer& answer) {
  AnswerError(answer, 404, kNotAvailableMessage);
}

// Supplies the built-in table; the matching and the error handling are in the overload below.
void DispatchSuiteRoute(TZalefiManager& manager, const std::string& method,
                        const std::string& path, const std::string& query,
                        const std::string& body, TSuiteAnswer& answer,
                        const std::string& client_address) {
  DispatchSuiteRoute(SuiteRoutes(), manager, method, path, query, body, answer, client_address);
}

void DispatchSuiteRoute(std::span<const TSuiteRoute> routes, TZalefiManager& manager,
                        const std::string& method, const std::string& path,
                        const std::string& query, const std::string& body,
                        TSuiteAnswer& answer, const std::string& client_address) {
  // Both objects are declared outside the loop because the request holds a reference to one of
  // them while the handler runs.
  const TJson no_body = TJson::object();
  TJson body_object;
  const TJson* handed = &no_body;
  for (std::size_t row = 0; row < routes.size(); ++row) {
    // Reached at most once, and only when no earlier row matched. DELETE /api/zalefi/customers
    // stops at row 11 and leaves the body unparsed; POST /api/zalefi/open-url is row 14, so the
    // parsing happens just before its own match. The index counts from zero, so a row added or
    // removed above that one must change kFirstBodyRoute by one too, or a handler gets the wrong
    // object.
    if (row == kFirstBodyRoute) {
      body_object = BodyObject(body);
      handed = &body_object;
    }
    if (!Matches(routes[row], method, path)) continue;
    // This holds references only, so a handler that needs a value after it returns must copy it.
    const TSuiteRequest request{method, path, query, body, *handed, client_address};
    try {
      // The catch blocks surround the handler call alone; an exception from parsing the body would
      // leave this function.
      routes[row].handler(manager, request, answer);
    } catch (const std::exception& e) {
      AnswerError(answer, 500, e.what());
    } catch (...) {
      AnswerError(answer, 500, "Unexpected error.");
    }
    // The first match ends the walk even when its handler failed, so no second handler can write
    // into the same answer.
    return;
  }
  // An unknown path has passed every row, so with the built-in table its body was parsed before
  // this answer.
  AnswerError(answer, 404, kNotAvailableMessage);
}

}  // namespace zalefi::uzalefi
