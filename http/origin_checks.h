// The checks every request passes before any route or the staff gate sees
// it: that it was addressed to this machine by a name it answers to (against
// DNS rebinding), and that no web page of another origin sent it (against a
// page in the cashier's browser reading or changing the shop's data). Pure
// logic over the request's headers; the caller answers and logs refusals.
#pragma once

#include <string>
#include <vector>

#include "http/http_message.h"

namespace zalefi::http {

struct TOriginPolicy {
  // The machine's own host names, lower-case ("shop-pc", "shop-pc.local").
  std::vector<std::string> machine_names;
  // Further host names from the deployment file, lower-case.
  std::vector<std::string> allowed_hosts;
  // Origins of other web pages allowed to call the API, lower-case, no
  // trailing slash ("http://till-2.lan:8080").
  std::vector<std::string> allowed_origins;
};

struct TOriginCheck {
  // 0 when the request may go on; 421 or 403 when it is refused.
  int status = 0;
  // Why it was refused, for the log; printable ASCII only.
  std::string reason;
  // The request's Origin when the deployment file lists it: answers to it
  // carry CORS headers naming it.
  std::string cors_origin;
};

// In this order: a Host the server does not answer to gets 421; a request
// whose Origin (or, without one, Referer) names another origin than the one
// it was sent to, and is not listed, gets 403, unless it is a GET or HEAD of
// a static file (no "/api/" path). Requests that carry neither header (phone
// apps, scripts) pass, unless the browser marks them as sent from another
// site (Sec-Fetch-Site).
TOriginCheck CheckRequestOrigin(const THttpRequest& request, const TOriginPolicy& policy);

// The host of a Host header value, lower-case, without port, brackets or a
// trailing "."; empty when the value is empty or malformed.
std::string HostOfHostHeader(const std::string& value);

// The "scheme://host[:port]" of an absolute URL, lower-case, without the
// scheme's default port; empty when the text is not one.
std::string OriginOfUrl(const std::string& url);

// The host names the machine answers to: its name, the first label of a
// dotted name, and each with ".local" (multicast DNS). Reads the system's
// host name.
std::vector<std::string> MachineHostNames();

}  // namespace zalefi::http
