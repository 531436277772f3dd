#include "uzalefi/core/request_values.h"

#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {

std::string QueryValue(const std::string& raw_query, const std::string& name) {
  const std::string wanted = ToLowerAscii(name);
  std::size_t start = 0;
  while (start <= raw_query.size()) {
    std::size_t end = raw_query.find('&', start);
    if (end == std::string::npos) end = raw_query.size();
    const std::string_view item(raw_query.data() + start, end - start);
    const std::size_t equals = item.find('=');
    const std::string_view item_name = item.substr(0, equals);
    if (ToLowerAscii(item_name) == wanted) {
      return equals == std::string_view::npos ? std::string()
                                              : std::string(item.substr(equals + 1));
    }
    start = end + 1;
  }
  return std::string();
}

TJson BodyObject(const std::string& body) {
  if (Trim(body).empty()) return TJson::object();
  TJson parsed = TJson::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return TJson::object();
  return parsed;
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
  return found != body.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace zalefi::uzalefi
