/*
 * Builds the contact and identity answers as JSON from the manager's fields and the website passed
 * in, and hands a requested web address to the manager to open. The identity answer takes its
 * phone address from the same helper that others can call, so the two cannot differ.
 */
#include "uzalefi/core/info.h"

#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {
namespace {

constexpr const char* kVendorCompany = "Zalefi Code Solutions";
constexpr const char* kVendorHeadquarters = "Nairobi, Kenya";
constexpr const char* kVendorPhone = "+254 700 000 000";
// A wa.me link takes the number without plus sign or spaces, so this must change together with
// kVendorPhone.
constexpr const char* kVendorWhatsAppDigits = "254700000000";

// The host of an origin such as "https://zalefi.example:8443/x": "zalefi.example".
std::string HostOf(const std::string& website) {
  // For the example above, "://" is found at 5, so the search starts at 8, past the scheme's own
  // colon, and stops at the port colon at 22.
  const std::size_t scheme = website.find("://");
  const std::size_t begin = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t end = website.find_first_of(":/?#", begin);
  return website.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace

std::string LanPhoneUrl(const TZalefiManager& manager) {
  return "http://" + manager.LanAddress + ":" + std::to_string(manager.Port.load()) + "/";
}

TJson VendorContacts(const std::string& website) {
  const std::string host = HostOf(website);
  TJson about = TJson::object();
  about["company"] = kVendorCompany;
  about["headquarters"] = kVendorHeadquarters;
  about["website"] = website;
  // The website is used as given, so it must come without a trailing slash.
  about["aboutUrl"] = website + "/about";
  about["email"] = "hello@" + host;
  about["supportEmail"] = "support@" + host;
  about["enterpriseEmail"] = "enterprise@" + host;
  about["phone"] = kVendorPhone;
  about["whatsapp"] = kVendorPhone;
  about["whatsappUrl"] = std::string("https://wa.me/") + kVendorWhatsAppDigits;
  return about;
}

std::string NetworkIdentity(const TZalefiManager& manager) {
  TJson identity = TJson::object();
  identity["ok"] = true;
  identity["appSlug"] = manager.AppSlug;
  identity["appName"] = manager.AppName;
  identity["version"] = kProductVersion;
  identity["machineId"] = manager.MachineId;
  identity["port"] = manager.Port.load();
  identity["lanPhoneURL"] = LanPhoneUrl(manager);
  return JsonText(identity);
}

void HandleSyncPing(TZalefiManager& manager, const TSuiteRequest& /*request*/,
                    TSuiteAnswer& answer) {
  answer.body = NetworkIdentity(manager);
}

void HandleOpenUrl(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer) {
  const TJson& body = request.body_object;
  const auto it = body.find("url");
  // A missing or non-text "url" becomes empty text and still goes to OpenUrl, whose false result
  // gives the 422 answer.
  const std::string url = it != body.end() && it->is_string() ? it->get<std::string>() : "";
  if (manager.OpenUrl(url)) {
    AnswerJson(answer, TJson{{"ok", true}, {"opened", true}});
    return;
  }
  AnswerJson(answer,
             TJson{{"ok", false}, {"opened", false}, {"error", "Invalid or unsupported browser URL."}},
             422);
}

}  // namespace zalefi::uzalefi
