/*
 * Turns a request body into a JSON object and picks single members out of it, with unusable input
 * ending as {}, "" or false rather than as an error.
 */
#include "uzalefi/core/request_values.h"

namespace zalefi::uzalefi {

TJson BodyObject(const std::string& body) {
  const http::TJsonBodyLimits limits{kMaxBodyValues, kMaxBodyDepth, kMaxObjectMembers};
  return http::ReadJsonObject<TJson>(body, limits).value_or(TJson::object());
}

nlohmann::json UnorderedBodyObject(const std::string& body) {
  return http::ReadJsonObject<nlohmann::json>(body).value_or(nlohmann::json::object());
}

std::string BodyText(const TJson& body, const char* name) {
  if (!body.is_object()) return std::string();
  const auto found = body.find(name);
  if (found == body.end() || !found->is_string()) return std::string();
  return found->get<std::string>();
}

bool BodyFlag(const TJson& body, const char* name) {
  if (!body.is_object()) return false;
  const auto found = body.find(name);
  // The type test must come before get<bool>, which throws on any other type; 1 and "true"
  // therefore give false.
  return found != body.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace zalefi::uzalefi
