/*
 * Builds the vendor service's paths and sends each call through the manager's HttpJson, which
 * makes the request and returns the reply. A call joins a base address from the manager with a
 * path that starts with "/", then passes the caller's JSON on. Vault calls take VaultBaseUrl and
 * the others VendorBaseUrl; keep that split when adding an endpoint. No state is held here, and
 * the base is read again at each call.
 */
#include "uzalefi/core/vendor_api.h"

#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {
namespace {

std::string AppPath(const std::string& app_slug) { return "/api/suite/" + UrlEncode(app_slug); }

THttpReply PostJson(TZalefiManager& manager, const std::string& url, const TJson& body) {
  // HttpJson marks a reply with an empty body as not arrived, so callers see that as a failure
  // whatever its status.
  return manager.HttpJson("POST", url, JsonText(body));
}

}  // namespace

TJson VendorServiceState(const TZalefiManager& manager) {
  const bool vendor = manager.VendorServiceConfigured();
  const bool vault = manager.VaultConfigured();
  TJson state = TJson::object();
  state["configured"] = vendor;
  state["vaultConfigured"] = vault;
  // The message is empty only when both are set up; one missing service is enough to show it.
  state["message"] = vendor && vault ? std::string() : std::string(kNoVendorServiceMessage);
  return state;
}

std::string SupportTicketPath() { return "/api/suite/support-ticket"; }

std::string ErrorReportPath() { return "/api/suite/error-report"; }

std::string UpdateManifestPath(const std::string& app_slug, const std::string& os,
                               const std::string& current_version) {
  // Encoding keeps a value inside its own parameter: version "1.2&x" is sent as current=1.2%26x
  // and adds no second parameter.
  return AppPath(app_slug) + "/update-manifest?os=" + UrlEncode(os) +
         "&current=" + UrlEncode(current_version);
}

std::string VaultPath(const std::string& app_slug, const std::string& action,
                      const std::string& backup_id) {
  // The action goes in unencoded, so pass fixed words only, as the calls below do. With id "a/b",
  // a download path ends in /download/a%2Fb; an empty id adds no segment.
  std::string path = AppPath(app_slug) + "/cloud-backup/" + action;
  if (!backup_id.empty()) path += "/" + UrlEncode(backup_id);
  return path;
}

std::string SyncPushPath(const std::string& app_slug) {
  return AppPath(app_slug) + "/cloud-sync/push";
}

THttpReply VendorSupportTicket(TZalefiManager& manager, const TJson& ticket) {
  return PostJson(manager, manager.VendorBaseUrl() + SupportTicketPath(), ticket);
}

THttpReply VendorErrorReport(TZalefiManager& manager, const TJson& report) {
  return PostJson(manager, manager.VendorBaseUrl() + ErrorReportPath(), report);
}

THttpReply VendorUpdateManifest(TZalefiManager& manager) {
  return manager.HttpJson(
      "GET", manager.VendorBaseUrl() + UpdateManifestPath(manager.AppSlug, kOsTag, kProductVersion),
      "");
}

THttpReply VendorVaultUpload(TZalefiManager& manager, const TJson& body) {
  return PostJson(manager, manager.VaultBaseUrl() + VaultPath(manager.AppSlug, "upload"), body);
}

THttpReply VendorVaultStatus(TZalefiManager& manager, const TJson& body) {
  return PostJson(manager, manager.VaultBaseUrl() + VaultPath(manager.AppSlug, "status"), body);
}

THttpReply VendorVaultDownload(TZalefiManager& manager, const std::string& backup_id,
                               const TJson& body) {
  // The caller's body is const, so the flag goes into a copy, replacing any as_json already there.
  TJson request = body;
  request["as_json"] = true;
  return PostJson(manager, manager.VaultBaseUrl() + VaultPath(manager.AppSlug, "download", backup_id),
                  request);
}

THttpReply VendorVaultDelete(TZalefiManager& manager, const std::string& backup_id,
                             const TJson& body) {
  return PostJson(manager, manager.VaultBaseUrl() + VaultPath(manager.AppSlug, "delete", backup_id),
                  body);
}

THttpReply VendorSyncPush(TZalefiManager& manager, const TJson& body) {
  return PostJson(manager, manager.VendorBaseUrl() + SyncPushPath(manager.AppSlug), body);
}

}  // namespace zalefi::uzalefi
