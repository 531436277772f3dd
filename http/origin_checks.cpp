#include "http/origin_checks.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>

namespace zalefi::http {
namespace {

constexpr std::size_t kLoggedTextLimit = 200;

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string TrimSpaces(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool IsIpLiteral(const std::string& host) {
  std::array<unsigned char, 16> address{};
  return inet_pton(AF_INET, host.c_str(), address.data()) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address.data()) == 1;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// A name a browser could have been led to by DNS (rebinding) is served only
// when it is one of the machine's own or the deployment file lists it; an IP
// literal involves no DNS at all.
bool IsServedHost(const std::string& host, const TOriginPolicy& policy) {
  if (host.empty()) return false;
  return IsIpLiteral(host) || host == "localhost" || Contains(policy.machine_names, host) ||
         Contains(policy.allowed_hosts, host);
}

// Requests for the program's own files read nothing private and change
// nothing; a link or an image from any page may fetch them.
bool IsStaticRead(const THttpRequest& request) {
  return (request.method == "GET" || request.method == "HEAD") &&
         !request.path.starts_with("/api/");
}

// Header text as it may appear in a log line.
std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text.substr(0, kLoggedTextLimit)) {
    out += c >= 0x20 && c < 0x7f ? c : '?';
  }
  return out;
}

// A fetch from another site's page that withheld its Origin and Referer still
// names its relation to us in this header (modern browsers send it always).
bool SentFromAnotherSite(const THeaderList& headers) {
  const std::string site = LowerAscii(TrimSpaces(HeaderValue(headers, "Sec-Fetch-Site")));
  return site == "cross-site" || site == "same-site";
}

TOriginCheck Refuse(int status, std::string reason) {
  return TOriginCheck{status, std::move(reason), {}};
}

}  // namespace

std::string HostOfHostHeader(const std::string& value) {
  const std::string text = LowerAscii(TrimSpaces(value));
  std::string host;
  std::string rest;
  if (text.starts_with("[")) {
    const auto close = text.find(']');
    if (close == std::string::npos) return "";
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!IsIpLiteral(host) || host.find(':') == std::string::npos) return "";
  } else {
    const auto colon = text.find(':');
    host = text.substr(0, colon);
    if (colon != std::string::npos) rest = text.substr(colon);
    if (!std::all_of(host.begin(), host.end(), IsNameCharacter)) return "";
    while (!host.empty() && host.back() == '.') host.pop_back();
  }
  if (!rest.empty() && !(rest[0] == ':' && AllDigits(rest.substr(1)))) return "";
  return host;
}

std::string OriginOfUrl(const std::string& url) {
  const std::string text = LowerAscii(TrimSpaces(url));
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return "";
  const std::string scheme = text.substr(0, scheme_end);
  if (!std::all_of(scheme.begin(), scheme.end(),
                   [](char c) { return (c >= 'a' && c <= 'z') || c == '+' || c == '-' || c == '.'; })) {
    return "";
  }
  const auto authority_start = scheme_end + 3;
  const auto authority_end = text.find_first_of("/?#", authority_start);
  std::string authority = text.substr(authority_start, authority_end - authority_start);
  if (authority.empty() || authority.find('@') != std::string::npos) return "";
  const std::string default_port = scheme == "http" ? ":80" : scheme == "https" ? ":443" : "";
  if (!default_port.empty() && authority.ends_with(default_port)) {
    authority.resize(authority.size() - default_port.size());
  }
  return scheme + "://" + authority;
}

std::vector<std::string> MachineHostNames() {
  std::array<char, HOST_NAME_MAX + 1> buffer{};
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
  std::string name = LowerAscii(buffer.data());
  while (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) return {};
  std::vector<std::string> names{name};
  const std::string short_name = name.substr(0, name.find('.'));
  if (short_name != name) names.push_back(short_name);
  names.push_back(short_name + ".local");
  return names;
}

TOriginCheck CheckRequestOrigin(const THttpRequest& request, const TOriginPolicy& policy) {
  // 1. The Host header. A browser always sends it; a rebinding page's request
  //    names the attacker's domain there, which no listing here ever holds.
  const std::string host_header = TrimSpaces(HeaderValue(request.headers, "Host"));
  if (!host_header.empty() && !IsServedHost(HostOfHostHeader(host_header), policy)) {
    return Refuse(421, "Host " + Printable(host_header) + " is not served here");
  }

  // 2. Who sent it. The program's own files may be linked from anywhere.
  if (IsStaticRead(request)) return {};
  const std::string origin_header = TrimSpaces(HeaderValue(request.headers, "Origin"));
  const std::string referer = TrimSpaces(HeaderValue(request.headers, "Referer"));
  if (origin_header.empty() && referer.empty()) {
    // Phone apps, scripts and the sync replay send neither: the staff gate
    // decides for them as for everyone.
    if (SentFromAnotherSite(request.headers)) {
      return Refuse(403, "a page of another site sent it without Origin or Referer");
    }
    return {};
  }
  // "null" (a sandboxed or privacy-masked page) parses to nothing and counts
  // as another origin.
  const std::string sender = OriginOfUrl(origin_header.empty() ? referer : origin_header);
  const std::string own = host_header.empty() ? "" : OriginOfUrl("http://" + host_header);
  if (!sender.empty() && sender == own) return {};
  if (!sender.empty() && Contains(policy.allowed_origins, sender)) {
    return TOriginCheck{0, "", origin_header.empty() ? "" : sender};
  }
  const std::string named = origin_header.empty() ? "Referer " + Printable(referer)
                                                  : "Origin " + Printable(origin_header);
  return Refuse(403, named + " is another origin than the program's own");
}

}  // namespace zalefi::http
