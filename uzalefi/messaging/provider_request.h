// One outgoing provider request as plain data, built by pure functions from
// the shop's settings and the message, and sent by one transport. Keeping the
// building free of I/O lets every provider's exact bytes be checked without a
// network.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;
struct THttpReply;

inline constexpr const char* kJsonType = "application/json";
inline constexpr const char* kFormType = "application/x-www-form-urlencoded";
inline constexpr const char* kXmlType = "application/xml";

struct TProviderRequest {
  std::string method = "POST";
  std::string url;
  std::string content_type;
  std::string accept;
  std::vector<std::string> headers;  // extra "Name: value" lines, in order
  std::string body;

  bool operator==(const TProviderRequest&) const = default;
};

// A request, or the refusal (a 422 message) when a setting it needs is missing.
struct TProviderBuild {
  std::optional<TProviderRequest> request;
  std::string refusal;
};

// Provider key of the deployment file -> origin ("scheme://host[:port]").
using THostLookup = std::function<std::string(const std::string& key)>;

// "Authorization: Basic " + Base64(user ":" secret), without CR or LF.
std::string BasicAuthorization(const std::string& user, const std::string& secret);
std::string BearerAuthorization(const std::string& token);

// A trimmed text member of a provider configuration ("" when missing or not text).
std::string ProviderConfigText(const TJson& config, const char* key);

// Compact JSON text of a value (the escaping is the JSON library's).
std::string JsonBody(const TJson& value);

// Sends the request through the manager's HTTP client.
THttpReply SendProviderRequest(TZalefiManager& manager, const TProviderRequest& request);
// A provider accepted the request: a response arrived with a status 200-399.
bool ProviderAccepted(const THttpReply& reply);

}  // namespace zalefi::uzalefi
