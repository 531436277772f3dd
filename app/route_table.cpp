/*
 * Holds the one table that says which handler serves a method and path, how its body is read, how
 * large that body may be and which lock kind it runs under. FindRoute scans the table for each
 * request, and the lock kind of the row it returns decides which runner is used. BodyLimitsOf
 * turns the same rows into the transport's size rules, so routing and limits cannot drift apart.
 * The small builder functions keep handler type, lock kind and body use in step, which the runners
 * rely on when they unpack the handler.
 */
#include "app/route_table.h"

#include "app/suite_info.h"
#include "uapi/laundry_routes.h"
#include "uapi/ledger_routes.h"
#include "uapi/message_routes.h"
#include "uapi/order_search_route.h"
#include "uapi/report_routes.h"
#include "uzalefi/access/staff_routes.h"
#include "uzalefi/core/info.h"
#include "uzalefi/core/integrations.h"
#include "uzalefi/devices/hardware.h"
#include "uzalefi/devices/notifications.h"
#include "uzalefi/messaging/messaging.h"
#include "uzalefi/messaging/outbox_delivery.h"
#include "uzalefi/messaging/payments.h"
#include "uzalefi/records/customer_registry.h"
#include "uzalefi/records/support_tickets.h"
#include "uzalefi/safety/backup_protection.h"
#include "uzalefi/safety/backup_routes.h"
#include "uzalefi/safety/cloud_sync.h"
#include "uzalefi/updates/update_check.h"

namespace zalefi::app {
namespace {

using http::kArchiveBodyBytes;
using http::kDefaultBodyBytes;
using http::kLaundryWriteBodyBytes;
using namespace uzalefi;  // the suite's handlers

constexpr const char* GET = "GET";
constexpr const char* POST = "POST";
constexpr const char* DELETE = "DELETE";

// A row holds exactly two method slots; an unused one is nullptr, which MethodMatches and
// BodyLimitsOf both skip.
constexpr std::array<const char*, 2> kGet{GET, nullptr};
constexpr std::array<const char*, 2> kPost{POST, nullptr};
constexpr std::array<const char*, 2> kDelete{DELETE, nullptr};
constexpr std::array<const char*, 2> kGetOrPost{GET, POST};

constexpr bool kExact = false;
constexpr bool kPrefix = true;

// Only kJsonBody makes the runners parse anything. With the other two a laundry handler gets the
// request as it came, and a suite handler gets an empty object beside the raw text.
constexpr TBodyUse kNoBody = TBodyUse::kNone;
constexpr TBodyUse kRawBody = TBodyUse::kRaw;
constexpr TBodyUse kJsonBody = TBodyUse::kJsonObject;

// The lock kind also selects the runner, and so the handler type that is expected: kNoLock needs a
// TStaticRoute and kSuite a TSuiteHandler. Any other pairing makes std::get throw
// std::bad_variant_access when the route is called.
constexpr TRouteLock kNoLock = TRouteLock::kNone;
constexpr TRouteLock kLaundry = TRouteLock::kLaundryStore;
constexpr TRouteLock kSuite = TRouteLock::kSuite;

// This wrapper and the three below drop the path to fit the TStaticRoute signature; each serves
// one fixed file whatever path led to it. EntryPage, for example, answers both / and /index.html.
http::THttpResponse EntryPage(const http::TStaticFolder& folder, const std::string&) {
  return http::SendEntryPage(folder);
}
http::THttpResponse IconFont(const http::TStaticFolder& folder, const std::string&) {
  return http::SendIconFont(folder);
}
http::THttpResponse StyleSheet(const http::TStaticFolder& folder, const std::string&) {
  return http::SendStyleSheet(folder);
}
http::THttpResponse ShellScript(const http::TStaticFolder& folder, const std::string&) {
  return http::SendShellScript(folder);
}

// A static file: GET, no body, no lock.
constexpr TRoute File(const char* path, TStaticRoute handler, bool prefix = kExact) {
  // The path reaches the handler as well, which is how a prefix row such as /suite/ can tell one
  // asset from another.
  return {kGet, path, prefix, kNoBody, kDefaultBodyBytes, kNoLock, handler};
}
// A laundry write: a JSON object of up to the laundry write limit (a shop
// logo travels as a data URI inside the settings).
constexpr TRoute LaundryWrite(const char* path, TLaundryBodyRoute handler) {
  // kJsonBody is required with this handler type: the runner moves the parsed object into the step
  // and would otherwise find none. Parsing happens before the laundry lock is taken.
  return {kPost, path, kExact, kJsonBody, kLaundryWriteBodyBytes, kLaundry, handler};
}
// A laundry read, whose handler gets the whole request and so takes its parameters from the path
// or the query. It runs entirely under the laundry lock.
constexpr TRoute LaundryRead(const char* path, TLaundryRoute handler, bool prefix = kExact) {
  return {kGet, path, prefix, kNoBody, kDefaultBodyBytes, kLaundry, handler};
}
// A suite route that reads no body (its handler gets an empty body object).
constexpr TRoute SuiteCall(std::array<const char*, 2> methods, const char* path,
                           TSuiteHandler handler) {
  // The body limit still applies when the method is POST, although the body is not parsed.
  return {methods, path, kExact, kNoBody, kDefaultBodyBytes, kSuite, handler};
}
// A suite route given its body as a JSON object.
constexpr TRoute SuiteWrite(const char* path, TSuiteHandler handler,
                            std::uint64_t body_limit = kDefaultBodyBytes) {
  // A body limit given here also reaches the transport through BodyLimitsOf, so a route that needs
  // larger uploads is changed in its row alone.
  return {kPost, path, kExact, kJsonBody, body_limit, kSuite, handler};
}

// The first row that matches both path and method wins, so a prefix row must stand below any exact
// row it covers. One path may have several rows with different methods, as /api/cashup has for GET
// and POST, or one row with two methods, as the hardware scan has. Rows written out in full are
// those that no builder fits; their lock kind, body use and handler type must be matched by hand.
// A new suite path belongs under the suite's prefix, because unmatched requests there are answered
// 404 before the laundry rows are considered.
const TRoute kRoutes[] = {
    // The front end's files.
    File("/", EntryPage),
    File("/index.html", EntryPage),
    File("/fonts/fontawesome.ttf", IconFont),
    File("/fontawesome.ttf", IconFont),
    File("/suite/", http::SendScreenAsset, kPrefix),
    File("/vendor/", http::SendScreenAsset, kPrefix),
    File("/favicon.ico", http::SendShopIcon),
    File("/app-icon.png", http::SendShopIcon),
    File("/zalefi-mobile-first.css", StyleSheet),
    File("/zalefi-shell.js", ShellScript),

    // The laundry: tickets, the shop's setup, the ledger and the reports.
    {kGet, "/api/state", kExact, kNoBody, kDefaultBodyBytes, kLaundry, TStateDocumentRoute{}},
    LaundryWrite("/api/order", uapi::CreateOrderRoute),
    LaundryWrite("/api/order-status", uapi::OrderStatusRoute),
    LaundryWrite("/api/order-pay", uapi::OrderPayRoute),
    LaundryWrite("/api/measurement", uapi::MeasurementRoute),
    LaundryWrite("/api/service", uapi::ServiceRoute),
    LaundryWrite("/api/settings", uapi::SettingsRoute),
    LaundryWrite("/api/preset", uapi::PresetRoute),
    LaundryRead("/api/receipt/", uapi::ReceiptRoute, kPrefix),
    LaundryRead("/api/orders", uapi::OrderSearchRoute),
    LaundryRead("/api/payments", uapi::PaymentsRoute),
    LaundryRead("/api/cashup", uapi::CashupRoute),
    // Closing a day reads its own body, without the text limits of the writes.
    {kPost, "/api/cashup", kExact, kRawBody, kDefaultBodyBytes, kLaundry, uapi::CloseDayRoute},
    LaundryRead("/api/report-preview", uapi::ReportPreviewRoute),
    LaundryRead("/api/export/csv", uapi::CsvExportRoute),
    LaundryRead("/api/export/excel", uapi::SpreadsheetExportRoute),
    // The outbox: the message log, retry and cancel, the rules, opt-outs.
    LaundryRead("/api/messages", uapi::MessagesRoute),
    LaundryWrite("/api/messages/retry", uapi::MessageRetryRoute),
    LaundryWrite("/api/messages/cancel", uapi::MessageCancelRoute),
    LaundryRead("/api/messages/settings", uapi::MessageSettingsRoute),
    LaundryWrite("/api/messages/settings", uapi::MessageSettingsSaveRoute),
    LaundryWrite("/api/messages/opt-out", uapi::MessageOptOutRoute),

    // The shop-services suite.
    SuiteCall(kGet, "/api/zalefi/rbac/config", access::StaffConfigRoute),
    SuiteCall(kGet, "/api/zalefi/info", app::HandleInfo),
    SuiteCall(kGet, "/api/zalefi/customer-paystack/verify", HandlePaystackVerify),
    SuiteCall(kGet, "/api/zalefi/customer-paypal/verify", HandlePaypalVerify),
    SuiteCall(kGetOrPost, "/api/zalefi/hardware/scan", HandleHardwareScan),
    SuiteCall(kGet, "/api/zalefi/sync/ping", HandleSyncPing),
    SuiteCall(kGet, "/api/zalefi/sync/export", HandleSyncExport),
    SuiteCall(kGet, "/api/zalefi/backup/status", HandleBackupStatus),
    SuiteCall(kGet, "/api/zalefi/backup/download", HandleBackupDownload),
    SuiteCall(kGet, "/api/zalefi/backup/protection", HandleBackupProtection),
    SuiteCall(kGet, "/api/zalefi/business-profile", HandleBusinessProfileGet),
    SuiteCall(kGet, "/api/zalefi/customers", HandleCustomersGet),
    SuiteCall(kDelete, "/api/zalefi/customers", HandleCustomersDelete),
    SuiteCall(kPost, "/api/zalefi/check-update", HandleCheckUpdate),
    SuiteCall(kPost, "/api/zalefi/restart-update", HandleRestartUpdate),
    SuiteWrite("/api/zalefi/open-url", HandleOpenUrl),
    SuiteWrite("/api/zalefi/support-ticket", HandleSupportTicket),
    SuiteWrite("/api/zalefi/integrations", HandleIntegrationsSaveNotingChannels),
    SuiteWrite("/api/zalefi/hardware/print", HandleHardwarePrint),
    SuiteWrite("/api/zalefi/sms/send", HandleSmsSend),
    SuiteWrite("/api/zalefi/customer-paystack/charge", HandlePaystackCharge),
    SuiteWrite("/api/zalefi/customer-paypal/create", HandlePaypalCreate),
    SuiteWrite("/api/zalefi/sync/import", HandleSyncImport),
    SuiteWrite("/api/zalefi/sync/cloud-now", HandleCloudSyncNow),
    SuiteWrite("/api/zalefi/notify", HandleNotify),
    SuiteWrite("/api/zalefi/backup/config", HandleBackupConfig),
    SuiteWrite("/api/zalefi/backup/first-use", HandleBackupFirstUse),
    SuiteWrite("/api/zalefi/backup/pick-folder", HandleBackupPickFolder),
    SuiteWrite("/api/zalefi/backup/run-now", HandleBackupRunNow),
    // The upload-restore route takes a whole backup archive as its body.
    SuiteWrite("/api/zalefi/backup/restore", HandleBackupRestore, kArchiveBodyBytes),
    SuiteWrite("/api/zalefi/backup/cloud/status", HandleBackupCloudStatus),
    SuiteWrite("/api/zalefi/backup/cloud/restore", HandleBackupCloudRestore),
    SuiteWrite("/api/zalefi/backup/cloud/delete", HandleBackupCloudDelete),
    SuiteWrite("/api/zalefi/business-profile", HandleBusinessProfileSave),
    SuiteWrite("/api/zalefi/customers", HandleCustomersPost),
    SuiteWrite("/api/zalefi/messaging/send", HandleMessagingSend),
    SuiteWrite("/api/zalefi/provider-request", HandleProviderRequest),
    SuiteWrite("/api/zalefi/hardware/cash-drawer", HandleCashDrawer),
    SuiteWrite("/api/zalefi/error-report", HandleErrorReport),
    SuiteWrite("/api/zalefi/rbac/login", access::StaffLoginRoute),
    SuiteWrite("/api/zalefi/rbac/logout", access::StaffLogoutRoute),
    SuiteWrite("/api/zalefi/rbac/save", access::StaffSaveRoute),
    SuiteWrite("/api/zalefi/rbac/audit", access::StaffAuditRoute),
};

bool MethodMatches(const TRoute& route, const std::string& method) {
  for (const char* allowed : route.methods) {
    // The null test must come first, since a std::string may not be compared with a null pointer.
    // The comparison is case-sensitive, so get does not match GET.
    if (allowed != nullptr && method == allowed) return true;
  }
  return false;
}

bool PathMatches(const TRoute& route, const std::string& path) {
  // The prefix /api/receipt/ matches /api/receipt/17 but not /api/receipt. An exact row allows no
  // trailing slash: /api/orders/ does not match /api/orders.
  return route.path_is_prefix ? path.starts_with(route.path) : path == route.path;
}

}  // namespace

// The span views a static array, so rows found through it stay valid while the program runs.
std::span<const TRoute> Routes() { return kRoutes; }

const TRoute* FindRoute(std::span<const TRoute> routes, const std::string& method,
                        const std::string& path) {
  for (const TRoute& route : routes) {
    // A row whose path fits but whose method does not is passed over and the scan goes on: POST
    // /api/cashup skips the GET row and finds the later POST row. When no row fits, a wrong method
    // looks the same as an unknown path, so POST /api/orders ends in 404, not 405.
    if (PathMatches(route, path) && MethodMatches(route, method)) return &route;
  }
  return nullptr;
}

// Lists one rule per method and path, in table order, followed by the caller's own rules.
http::TBodyLimitTable BodyLimitsOf(std::span<const TRoute> routes,
                                   const http::TBodyLimitTable& extra) {
  http::TBodyLimitTable limits;
  for (const TRoute& route : routes) {
    const std::string path = std::string(route.path) + (route.path_is_prefix ? "*" : "");
    for (const char* method : route.methods) {
      // A row with two methods yields two rules with the same limit, as the hardware scan row does
      // for GET and POST.
      if (method != nullptr) limits.Add({method, path, route.body_limit});
    }
  }
  for (const http::TBodyLimitRule& rule : extra.Rules()) limits.Add(rule);
  return limits;
}

}  // namespace zalefi::app
