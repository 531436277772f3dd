/*
 * Builds the deployment settings by laying an optional JSON file over values compiled into the
 * program. LoadDeploymentFile starts from BuiltInDeployment and lets TDeploymentReader replace one
 * member at a time, so a missing or mistyped member keeps its built-in value. Problems inside a
 * file that was read go to the log and don't stop the loading. Origins, host names and the vendor
 * address are then brought to one spelling. IsConfiguredServiceBase separately tells a real
 * service address from a placeholder one.
 */
#include "uzalefi/core/deployment.h"

#include <cctype>
#include <iostream>

#include <nlohmann/json.hpp>

#include "uzalefi/core/bytes.h"
#include "zalefi_built_in_signing_key.h"

#ifndef ZALEFI_VENDOR_BASE_URL
// Used unless the build defines another address. Its host ends in the reserved ".invalid", so
// IsConfiguredServiceBase answers false for it.
#define ZALEFI_VENDOR_BASE_URL "https://vendor.zalefi.invalid"
#endif

namespace zalefi::uzalefi {
namespace {

using TJsonIn = nlohmann::json;

// Each provider's documented API origin.
const std::map<std::string, std::string>& BuiltInProviderHosts() {
  // These keys are also the full set that deployment.json may override, since the reader ignores a
  // key not found here.
  static const std::map<std::string, std::string> hosts = {
      {"africastalking", "https://api.africastalking.com"},
      {"africastalkingSandbox", "https://api.sandbox.africastalking.com"},
      {"twilio", "https://api.twilio.com"},
      {"vonage", "https://rest.nexmo.com"},
      {"clicksend", "https://rest.clicksend.com"},
      {"resend", "https://api.resend.com"},
      {"sendgrid", "https://api.sendgrid.com"},
      {"brevo", "https://api.brevo.com"},
      {"mailgun", "https://api.mailgun.net"},
      {"postmark", "https://api.postmarkapp.com"},
      {"metaGraph", "https://graph.facebook.com"},
      {"paystack", "https://api.paystack.co"},
      {"paypalLive", "https://api-m.paypal.com"},
      {"paypalSandbox", "https://api-m.sandbox.paypal.com"},
  };
  return hosts;
}

// Removes every trailing slash, not just one, so spellings with and without them become equal.
// Text made only of slashes becomes empty.
std::string WithoutTrailingSlash(std::string origin) {
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

// Changes only A to Z, whatever the locale, and leaves the bytes of non-ASCII characters as they
// are.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Origins and host names are compared in one spelling: lower-case, without
// the trailing "/" of an origin or the trailing "." of a fully qualified name.
void NormaliseOrigins(std::vector<std::string>& origins) {
  for (std::string& origin : origins) origin = WithoutTrailingSlash(LowerAscii(origin));
}

// "Shop-PC." becomes "shop-pc". Entries are changed in place, so the list keeps its order and any
// duplicates.
void NormaliseHostNames(std::vector<std::string>& hosts) {
  for (std::string& host : hosts) {
    host = LowerAscii(host);
    while (!host.empty() && host.back() == '.') host.pop_back();
  }
}

// Copies single members of a parsed document into settings that already hold their defaults. It
// keeps references to the document and the log, so both must outlive it.
class TDeploymentReader {
 public:
  TDeploymentReader(const TJsonIn& doc, std::ostream& log) : doc_(doc), log_(log) {}

  // A text member replaces the target; any other type is reported and ignored.
  void Text(const char* name, std::string& target) {
    // This test must come first: operator[] on a constant JSON object requires that the key
    // exists.
    if (!doc_.contains(name)) return;
    const TJsonIn& value = doc_[name];
    if (value.is_string()) {
      target = value.get<std::string>();
    } else {
      WrongType(name, "text");
    }
  }

  void ProviderHosts(std::map<std::string, std::string>& hosts) {
    if (!doc_.contains("providerHosts")) return;
    const TJsonIn& value = doc_["providerHosts"];
    if (!value.is_object()) return WrongType("providerHosts", "an object");
    // Entries are merged one by one, so a bad entry is skipped while the others still apply.
    // Providers that the file doesn't name keep their built-in origin.
    for (const auto& [key, origin] : value.items()) {
      if (!hosts.contains(key)) {
        log_ << "deployment.json: providerHosts." << key << " is not a known provider; ignored\n";
      } else if (!origin.is_string()) {
        WrongType(("providerHosts." + key).c_str(), "text");
      } else {
        hosts[key] = WithoutTrailingSlash(origin.get<std::string>());
      }
    }
  }

  // An array of text replaces the target whole; anything else is reported
  // and ignored.
  void TextList(const char* name, std::vector<std::string>& target) {
    if (!doc_.contains(name)) return;
    const TJsonIn& value = doc_[name];
    if (!value.is_array()) return WrongType(name, "an array of text");
    // Items are gathered apart from the target, so a wrong one late in the array can't leave it
    // half replaced: ["a", 3] changes nothing. An empty array is valid and clears the list.
    std::vector<std::string> read;
    for (const TJsonIn& item : value) {
      if (!item.is_string()) return WrongType(name, "an array of text");
      read.push_back(item.get<std::string>());
    }
    target = std::move(read);
  }

 private:
  // The message holds true because callers leave the target untouched when they report a wrong
  // type.
  void WrongType(const char* name, const char* wanted) {
    log_ << "deployment.json: " << name << " must be " << wanted << "; the built-in value is used\n";
  }

  const TJsonIn& doc_;
  std::ostream& log_;
};

}  // namespace

bool IsConfiguredServiceBase(const std::string& base_url) {
  const std::size_t scheme_end = base_url.find("://");
  if (scheme_end == std::string::npos) return false;
  std::string authority = base_url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
    authority = authority.substr(at + 1);
  }
  std::string host = authority;
  // A bracketed IPv6 address contains colons itself, so it is not cut at the first one.
  if (!host.starts_with('[')) host = host.substr(0, host.find(':'));
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return false;
  // The dot in the suffix matters: a host such as "notinvalid" still counts as configured.
  return host != "invalid" && !host.ends_with(".invalid");
}

std::string TDeployment::ProviderHost(const std::string& key) const {
  // An unknown key gives an empty string, so callers must be ready for one.
  const auto found = providerHosts.find(key);
  return found == providerHosts.end() ? std::string() : found->second;
}

TDeployment BuiltInDeployment() {
  TDeployment deployment;
  // The address can come from the build settings, so it is trimmed just like one read from the
  // file.
  deployment.vendorBaseUrl = WithoutTrailingSlash(ZALEFI_VENDOR_BASE_URL);
  deployment.providerHosts = BuiltInProviderHosts();
  deployment.vendorSiteName = "Zalefi";
  deployment.vendorWebsite = "https://zalefi.invalid";
  deployment.updateSigningKey = kBuiltInUpdateSigningKey;
  return deployment;
}

TDeployment LoadDeployment(const std::string& app_folder) {
  return LoadDeployment(app_folder, std::cerr);
}

TDeployment LoadDeployment(const std::string& app_folder, std::ostream& log) {
  // The two parts are joined as they stand, so the path separator must already be in one of them.
  return LoadDeploymentFile(app_folder + kDeploymentFileName, log);
}

TDeployment LoadDeploymentFile(const std::string& path, std::ostream& log) {
  TDeployment deployment = BuiltInDeployment();
  const std::optional<std::string> text = ReadFileBytes(path);
  // A missing or unreadable file is no error here: the built-in values are returned without a log
  // line.
  if (!text) return deployment;
  // With exceptions off, a syntax error yields a discarded value. That is not an object either, so
  // the one check below covers both broken JSON and a document of another kind.
  const TJsonIn doc = TJsonIn::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) {
    log << "deployment.json is not a valid JSON object; the built-in values are used\n";
    return deployment;
  }
  TDeploymentReader reader(doc, log);
  reader.Text("vendorBaseUrl", deployment.vendorBaseUrl);
  // Text stores the member as written, so the trimming has to follow it; on the built-in value it
  // changes nothing.
  deployment.vendorBaseUrl = WithoutTrailingSlash(deployment.vendorBaseUrl);
  reader.ProviderHosts(deployment.providerHosts);
  reader.Text("updateSigningKey", deployment.updateSigningKey);
  reader.Text("vendorSiteName", deployment.vendorSiteName);
  reader.Text("vendorWebsite", deployment.vendorWebsite);
  reader.TextList("serialPorts", deployment.serialPorts);
  reader.TextList("allowedOrigins", deployment.allowedOrigins);
  // Normalising must come after the reading, because TextList replaces the whole list with the
  // file's own spellings.
  NormaliseOrigins(deployment.allowedOrigins);
  reader.TextList("allowedHosts", deployment.allowedHosts);
  NormaliseHostNames(deployment.allowedHosts);
  return deployment;
}

}  // namespace zalefi::uzalefi
