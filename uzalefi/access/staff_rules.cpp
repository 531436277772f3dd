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

bool IsSettingsWrite(const std::string& method, const std::string& path) {
  return IsOneOf(path, {"/api/settings", "/api/zalefi/integrations", "/api/zalefi/backup/config",
                        "/api/zalefi/backup/first-use",
                        "/api/zalefi/backup/restore", "/api/zalefi/backup/cloud/restore",
                        "/api/zalefi/backup/run-now", "/api/zalefi/backup/pick-folder",
                        "/api/zalefi/restart-update"}) ||
         (path == "/api/messages/settings" && method != "GET") ||
         (path == "/api/zalefi/business-profile" && method != "GET");
}

// Suite POSTs that only look things up pass for read-only staff too. Opening
// a browser or a desktop notification on the shop's computer is not a lookup.
bool IsLookupSuitePost(const std::string& path) {
  return path.starts_with("/api/zalefi/") &&
         ContainsAny(path, {"-view", "preview", "status", "scan", "check-update", "verify"});
}

// The customer save route also deletes, when its body says so; the body is
// read exactly as the route reads it.
bool IsCustomerDeletion(const std::string& method, const std::string& path,
                        const std::string& body) {
  if (method != "POST" || path != "/api/zalefi/customers") return false;
  return ToLowerAscii(Trim(BodyText(BodyObject(body), "action"))) == "delete";
}

// Handing over a ticket with money owing lets that money go, which is the
// manager's call. Any value but false counts, so the gate never reads a
// confirmation more narrowly than the route does.
bool IsBalanceRelease(const std::string& method, const std::string& path,
                      const std::string& body) {
  if (method != "POST" || path != "/api/order-status") return false;
  const TJson parsed = BodyObject(body);
  const auto found = parsed.find("confirm_balance_owed");
  return found != parsed.end() && !found->is_null() && *found != false && *found != 0 &&
         *found != "";
}

TGateDecision Refuse(int status, const char* body) { return TGateDecision{true, status, body}; }

bool Has(const TJson& doc, const TJson* user, const char* flag) {
  return HasPermission(doc, user, flag);
}

TGateDecision AllowedWhen(bool allowed, const char* refusal_body) {
  return allowed ? TGateDecision{} : Refuse(403, refusal_body);
}

}  // namespace

bool IsGatedPath(const std::string& path) {
  return path.starts_with("/api/") &&
         !IsOneOf(path, {"/api/zalefi/status", "/api/zalefi/sync/ping", "/api/zalefi/error-report",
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

TStaffNeed StaffNeedOf(const std::string& method, const std::string& path,
                       const std::string& body) {
  if (method == "DELETE" || IsCustomerDeletion(method, path, body)) return TStaffNeed::kDelete;
  if (path == "/api/zalefi/backup/cloud/delete") return TStaffNeed::kDelete;
  if (IsSettingsWrite(method, path) || IsBalanceRelease(method, path, body)) {
    return TStaffNeed::kSettings;
  }
  if (path == "/api/preset") return TStaffNeed::kSettingsAndPrices;
  if (path == "/api/service" && method != "GET") return TStaffNeed::kPrices;
  if (IsExportPath(path)) return TStaffNeed::kExport;
  // Verifying a PayPal order captures its money: a write, whatever the method.
  if (path == "/api/zalefi/customer-paypal/verify") return TStaffNeed::kCreateOrEdit;
  if (method == "POST" || method == "PUT") {
    return IsLookupSuitePost(path) ? TStaffNeed::kSession : TStaffNeed::kCreateOrEdit;
  }
  return TStaffNeed::kSession;
}

TGateDecision DecideStaffAccess(const TJson& doc, const TJson* user, const std::string& method,
                                const std::string& path, const std::string& body) {
  // The end-of-day cash-up has a rule of its own, reads included.
  if (const TCashupNeed need = CashupNeedOf(method, path); need != TCashupNeed::kNone) {
    TStaffRights rights{[&](const std::string& flag) { return HasPermission(doc, user, flag); },
                        user ? TextMember(*user, "roleId") : ""};
    const TCashupDecision d = CheckCashupAccess(need, user ? &rights : nullptr);
    return TGateDecision{d.refused, d.status, d.body};
  }
  if (!user) return Refuse(401, kSignInRequiredBody);
  switch (StaffNeedOf(method, path, body)) {
    case TStaffNeed::kSession:
      return {};
    case TStaffNeed::kCreateOrEdit:
      return AllowedWhen(Has(doc, user, "canCreate") || Has(doc, user, "canEdit"), kReadOnlyBody);
    case TStaffNeed::kDelete:
      return AllowedWhen(Has(doc, user, "canDelete"), kRestrictedBody);
    case TStaffNeed::kSettings:
      return AllowedWhen(Has(doc, user, "canManageSettings"), kRestrictedBody);
    case TStaffNeed::kPrices:
      return AllowedWhen(Has(doc, user, "canManagePrices"), kRestrictedBody);
    case TStaffNeed::kSettingsAndPrices:
      return AllowedWhen(Has(doc, user, "canManageSettings") && Has(doc, user, "canManagePrices"),
                         kRestrictedBody);
    case TStaffNeed::kExport:
      return AllowedWhen(Has(doc, user, "canExport") || Has(doc, user, "canManageSettings"),
                         kExportDeniedBody);
  }
  return Refuse(403, kRestrictedBody);
}

}  // namespace zalefi::uzalefi::access
