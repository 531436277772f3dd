#include "uzalefi/core/request_values.h"

#include <vector>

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

namespace {

template <class Json>
Json BoundedBodyObject(const std::string& body, std::size_t max_object_members) {
  if (Trim(body).empty()) return Json::object();
  // The parser stops as soon as a limit is passed, so an absurd body costs no
  // more than reading up to that point.
  struct TBeyondLimits {};
  std::size_t values = 0;
  std::vector<std::size_t> members;  // of each object being read, innermost last
  const auto within_limits = [&](int depth, typename Json::parse_event_t event, Json&) {
    using Event = typename Json::parse_event_t;
    const bool opens = event == Event::object_start || event == Event::array_start;
    if (opens && depth >= kMaxBodyDepth) throw TBeyondLimits{};
    if (event == Event::object_start) members.push_back(0);
    if (event == Event::key && ++members.back() > max_object_members) throw TBeyondLimits{};
    if (event == Event::object_end) members.pop_back();
    const bool ends_value =
        event == Event::value || event == Event::object_end || event == Event::array_end;
    if (ends_value && ++values > kMaxBodyValues + 1) throw TBeyondLimits{};
    return true;
  };
  try {
    Json parsed = Json::parse(body, within_limits, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return Json::object();
    return parsed;
  } catch (const TBeyondLimits&) {
    return Json::object();
  }
}

}  // namespace

TJson BodyObject(const std::string& body) { return BoundedBodyObject<TJson>(body, kMaxObjectMembers); }

nlohmann::json UnorderedBodyObject(const std::string& body) {
  return BoundedBodyObject<nlohmann::json>(body, kMaxBodyValues);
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
