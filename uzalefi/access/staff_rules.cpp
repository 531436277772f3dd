#include "uzalefi/access/staff_rules.h"

#include <algorithm>
#include <initializer_list>

#include "uzalefi/access/cashup_access.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi::access {
namespace {

bool IsOneOf(const std::string& text, std::initializer_list<const char*> choices) {
  return std::any_of(choices.begin(), choices.end(), [&](const char* c) { return text == c; });
}

bool ContainsAny(const std::string& text, std::initializer_list<const char*> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](const char* p) { return text.find(p) != std::string::npos; });
}

// The laundry exports hand out every ticket, customer and payment of a period,
// so they are guarded like the backup download and the sync export: a signed-in
// user with the export or settings permission.
bool IsExportPath(const std::string& path) {
  return IsOneOf(path, {"/api/zalefi/backup/download", "/api/export-reports",
                        "/api/zalefi/sync/export", "/api/export/csv", "/api/export/excel"});
}

bool NeedsSessionToRead(const std::string& path) {
  return path.starts_with("/api/zalefi/backup/") || path == "/api/zalefi/sync/export" ||
         IsExportPath(path);
}

bool IsSettingsWrite(const std::string& method, const std::string& path) {
  return IsOneOf(path, {"/api/settings", "/api/preset", "/api/zalefi/integrations",
                        "/api/zalefi/backup/config", "/api/zalefi/backup/first-use",
                        "/api/zalefi/backup/restore",
                        "/api/zalefi/backup/run-now"}) ||
         (path == "/api/zalefi/business-profile" && method != "GET");
}

// Suite POSTs that only look things up or ask the desktop to do something
// harmless pass for read-only staff too.
bool IsHarmlessSuitePost(const std::string& path) {
  return path.starts_with("/api/zalefi/") &&
         ContainsAny(path, {"-view", "preview", "status", "scan", "check-update", "verify",
                            "/api/zalefi/open-url", "/api/zalefi/notify"});
}

TGateDecision Refuse(int status, const char* body) { return TGateDecision{true, status, body}; }

TGateDecision Require(const TJson& doc, const TJson* user, const char* flag) {
  if (HasPermission(doc, user, flag)) return {};
  return Refuse(403, kRestrictedBody);
}

}  // namespace

bool IsGatedPath(const std::string& path) {
  return path.starts_with("/api/") &&
         !IsOneOf(path, {"/api/state", "/api/zalefi/info", "/api/zalefi/status",
                         "/api/zalefi/sync/ping", "/api/zalefi/error-report",
                         "/api/zalefi/rbac/config", "/api/zalefi/rbac/login",
                         "/api/zalefi/rbac/logout", "/api/zalefi/rbac/save",
                         "/api/zalefi/rbac/audit"});
}

std::string RequestToken(const std::string& query_token, const std::string& body) {
  std::string token = Trim(query_token);
  if (!token.empty()) return token;
  const nlohmann::json parsed = UnorderedBodyObject(body);
  const auto found = parsed.find("_zlfToken");
  if (found == parsed.end()) return "";
  if (found->is_string()) return Trim(found->get<std::string>());
  return found->is_number() || found->is_boolean() ? found->dump() : "";
}

TGateDecision DecideStaffAccess(const TJson& doc, const TJson* user, const std::string& method,
                                const std::string& path) {
  // The end-of-day cash-up has a rule of its own, reads included.
  if (const TCashupNeed need = CashupNeedOf(method, path); need != TCashupNeed::kNone) {
    TStaffRights rights{[&](const std::string& flag) { return HasPermission(doc, user, flag); },
                        user ? TextMember(*user, "roleId") : ""};
    const TCashupDecision d = CheckCashupAccess(need, user ? &rights : nullptr);
    return TGateDecision{d.refused, d.status, d.body};
  }
  if (!user) {
    if (method != "GET" || NeedsSessionToRead(path)) return Refuse(401, kSignInRequiredBody);
    return {};
  }
  if (method == "DELETE") return Require(doc, user, "canDelete");
  if (IsSettingsWrite(method, path)) return Require(doc, user, "canManageSettings");
  if (IsExportPath(path)) {
    if (HasPermission(doc, user, "canExport") || HasPermission(doc, user, "canManageSettings")) {
      return {};
    }
    return Refuse(403, kExportDeniedBody);
  }
  if (method == "POST" || method == "PUT") {
    if (IsHarmlessSuitePost(path)) return {};
    if (HasPermission(doc, user, "canCreate") || HasPermission(doc, user, "canEdit")) return {};
    return Refuse(403, kReadOnlyBody);
  }
  return {};
}

}  // namespace zalefi::uzalefi::access
