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

// Whether the gate looks at the path at all: every "/api/" path but the state
// document and the suite routes that must work before anyone signs in.
bool IsGatedPath(const std::string& path);

// The session token of a request: "_zlf_tok" from the query (its raw value),
// else the "_zlfToken" member of a JSON object body; trimmed.
std::string RequestToken(const std::string& query_token, const std::string& body);

// The decision for a gated path while staff access is on. method is already
// trimmed and upper-cased; user is the session's user or nullptr.
TGateDecision DecideStaffAccess(const TJson& doc, const TJson* user, const std::string& method,
                                const std::string& path);

}  // namespace zalefi::uzalefi::access
