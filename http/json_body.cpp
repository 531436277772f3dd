/*
 * Parses the body with a callback that counts as the parser goes and throws to leave it at the
 * first breach; blank, malformed, non-object and over-limit bodies all give the same empty
 * optional.
 */
#include "http/json_body.h"

#include <vector>

#include "http/text_helpers.h"

namespace zalefi::http {

template <class Json>
std::optional<Json> ReadJsonObject(std::string_view body, const TJsonBodyLimits& limits) {
  if (Trim(body).empty()) return std::nullopt;
  struct TBeyondLimits {};
  std::size_t values = 0;
  std::vector<std::size_t> members;  // of each object being read, innermost last
  const auto within_limits = [&](int depth, typename Json::parse_event_t event, Json&) {
    using Event = typename Json::parse_event_t;
    const bool opens = event == Event::object_start || event == Event::array_start;
    // The outermost container opens at depth 0, so a max_depth of 2 admits {"a":[1]} but refuses
    // {"a":[[1]]}.
    if (opens && depth >= limits.max_depth) throw TBeyondLimits{};
    if (event == Event::object_start) members.push_back(0);
    // A repeated key counts each time it appears.
    if (event == Event::key && ++members.back() > limits.max_object_members) {
      throw TBeyondLimits{};
    }
    if (event == Event::object_end) members.pop_back();
    // Every member and element ends in exactly one value or container end;
    // the body itself is one more.
    const bool ends_value =
        event == Event::value || event == Event::object_end || event == Event::array_end;
    // With max_values 2, {"a":1,"b":2} ends three values, the last being the body itself, and
    // passes.
    if (ends_value && ++values > limits.max_values + 1) throw TBeyondLimits{};
    return true;
  };
  try {
    // Syntax errors yield a discarded value here, while TBeyondLimits still propagates out of the
    // callback.
    Json parsed = Json::parse(body, within_limits, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
  } catch (const TBeyondLimits&) {
    return std::nullopt;
  }
}

// The template body is visible only here, so another Json type needs its own instantiation.
template std::optional<nlohmann::json> ReadJsonObject<nlohmann::json>(std::string_view,
                                                                      const TJsonBodyLimits&);
template std::optional<nlohmann::ordered_json> ReadJsonObject<nlohmann::ordered_json>(
    std::string_view, const TJsonBodyLimits&);

}  // namespace zalefi::http
