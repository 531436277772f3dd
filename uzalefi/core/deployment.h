// The deployment file "deployment.json" in the application folder: where the
// vendor service and each outside provider live, the update signing key, and
// a few names. Read once at start; a missing file or member means the built-in
// value, a damaged file or a member of the wrong type logs one line on stderr
// and keeps the built-ins.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace zalefi::uzalefi {

inline constexpr const char* kDeploymentFileName = "deployment.json";

// Provider keys of "providerHosts", in the file's documented order.
inline constexpr const char* kProviderKeys[] = {
    "africastalking", "africastalkingSandbox", "twilio",   "vonage",   "clicksend",
    "resend",         "sendgrid",              "brevo",    "mailgun",  "postmark",
    "metaGraph",      "paystack",              "paypalLive", "paypalSandbox"};

struct TDeployment {
  // Origin of the vendor service, no trailing slash.
  std::string vendorBaseUrl;
  // Provider key -> origin ("scheme://host[:port]", no trailing slash); holds
  // every key of kProviderKeys.
  std::map<std::string, std::string> providerHosts;
  // PEM text of the public key that verifies updates; the built-in one comes
  // from the PEM file named at configure time.
  std::string updateSigningKey;
  std::string vendorSiteName;
  std::string vendorWebsite;
  // Serial device paths for the hardware scan; empty means the default list.
  std::vector<std::string> serialPorts;
  // Web origins ("scheme://host[:port]", lower-case, no trailing slash) whose
  // pages may call the API from the browser; none by default.
  std::vector<std::string> allowedOrigins;
  // Host names (lower-case) the server answers to besides IP literals,
  // "localhost" and the machine's own names; none by default.
  std::vector<std::string> allowedHosts;

  // The origin for a provider key; "" for an unknown key.
  std::string ProviderHost(const std::string& key) const;
};

// Whether a service base names a real host: false when it is empty or its
// host lies under the reserved ".invalid" domain (the built-in vendor base,
// standing for "no vendor service configured").
bool IsConfiguredServiceBase(const std::string& base_url);

// The built-in values (no file).
TDeployment BuiltInDeployment();

// Reads app_folder + "deployment.json" over the built-ins; problems are logged
// to `log` (one line each) and never refuse.
TDeployment LoadDeployment(const std::string& app_folder, std::ostream& log);
TDeployment LoadDeployment(const std::string& app_folder);
// The same for a deployment file at any path (an installed service keeps it
// with the administrator's configuration).
TDeployment LoadDeploymentFile(const std::string& path, std::ostream& log);

}  // namespace zalefi::uzalefi
