/*
 * Turns credentials, settings and JSON values into the text a request needs, then passes the
 * finished request to the manager's HTTP client field by field.
 */
#include "uzalefi/messaging/provider_request.h"

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/outside_world.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {

std::string BasicAuthorization(const std::string& user, const std::string& secret) {
  std::string encoded = Base64Encode(user + ":" + secret);
  // Base64 encoders may wrap long output. A line break left in it would end the header line early,
  // so both CR and LF are removed.
  std::erase_if(encoded, [](char c) { return c == '\r' || c == '\n'; });
  return "Authorization: Basic " + encoded;
}

std::string BearerAuthorization(const std::string& token) {
  return "Authorization: Bearer " + token;
}

std::string ProviderConfigText(const TJson& config, const char* key) {
  if (!config.is_object()) return std::string();
  const auto it = config.find(key);
  if (it == config.end() || !it->is_string()) return std::string();
  return Trim(it->get<std::string>());
}

std::string JsonBody(const TJson& value) { return JsonText(value); }

THttpReply SendProviderRequest(TZalefiManager& manager, const TProviderRequest& request) {
  return manager.HttpRequest(request.method, request.url, request.body, request.content_type,
                             request.accept, request.headers);
}

bool ProviderAccepted(const THttpReply& reply) { return reply.Succeeded(); }

}  // namespace zalefi::uzalefi
