// What the staff-access gate decides for one API request, as a pure function
// of the staff document, the signed-in user and the request, plus the texts
// of every refusal.
#pragma once

#include <string>

#include "uzalefi/access/staff_config.h"

namespace zalefi::uzalefi::access {

inline constexpr const char* kSignInRequiredBody =
    "{\"ok\":false,\"rbacRequired\":true,\"error\":\"Please sign in with your staff account to "
    "perform this action.\"}";
inline constexpr const char* kExportDeniedBody =
    "{\"ok\":false,\"rbacDenied\":true,\"error\":\"Your account does not have permission to "
    "export or download data.\"}";
inline constexpr const char* kReadOnlyBody =
    "{\"ok\":false,\"rbacDenied\":true,\"error\":\"Your account has read-only access and cannot "
    "create or modify records.\"}";
inline constexpr const char* kRestrictedBody =
    "{\"ok\":false,\"rbacDenied\":true,\"error\":\"This action is restricted by your "
    "administrator.\"}";

struct TGateDecision {
  bool refused = false;
  int status = 200;
  std::string body;
};

// Whether the gate looks at the path at all: every "/api/" path but the suite
// routes that must work before anyone signs in (sign-in and its sheet, the
// phones' reachability probe, error reports).
bool IsGatedPath(const std::string& path);

// The session token of a request: "_zlf_tok" from the query (its raw value),
// else the "_zlfToken" member of a JSON object body; trimmed.
std::string RequestToken(const std::string& query_token, const std::string& body);

// What a gated request needs of its signed-in user.
enum class TStaffNeed {
  kSession,           // any signed-in user: reads and harmless lookups
  kCreateOrEdit,      // records: tickets, payments, customers, desktop actions
  kDelete,            // deleting records or remote backups
  kSettings,          // shop and suite settings, restores, restarts
  kPrices,            // the service list and its prices
  kSettingsAndPrices, // presets replace settings and go with the price list
  kExport,            // exports and downloads of the shop's data
  kVoidTickets,       // voiding and re-issuing garment tickets
};

// The need of one request (method trimmed and upper-cased; the raw body is
// read only where its members change what the route does).
TStaffNeed StaffNeedOf(const std::string& method, const std::string& path,
                       const std::string& body);

// The decision for a gated path while staff access is on. method is already
// trimmed and upper-cased; user is the session's user or nullptr. Without a
// user every gated request is refused: reads show customers, takings and the
// audit log too.
TGateDecision DecideStaffAccess(const TJson& doc, const TJson* user, const std::string& method,
                                const std::string& path, const std::string& body);

}  // namespace zalefi::uzalefi::access
