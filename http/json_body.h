// The one reader of JSON request bodies: the body must be one object, and a
// body beyond the limits is refused as soon as the parser passes them, so an
// absurd body costs no more than reading up to that point.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zalefi::http {

// Refused body shapes: more members and elements in all, deeper nesting, or
// more members in one object.
inline constexpr std::size_t kMaxBodyValues = 10000;
inline constexpr int kMaxBodyDepth = 64;
struct TJsonBodyLimits {
  std::size_t max_values = kMaxBodyValues;
  int max_depth = kMaxBodyDepth;
  std::size_t max_object_members = kMaxBodyValues;
};

// The body as an object; nothing when it is blank, not JSON, not an object,
// or beyond the limits. Json is nlohmann::json (members sorted, cheap to
// read) or nlohmann::ordered_json (members in the sent order; checking each
// new member against the earlier ones makes it quadratic in their number, so
// give it a tight max_object_members).
template <class Json>
std::optional<Json> ReadJsonObject(std::string_view body, const TJsonBodyLimits& limits = {});

extern template std::optional<nlohmann::json> ReadJsonObject<nlohmann::json>(
    std::string_view, const TJsonBodyLimits&);
extern template std::optional<nlohmann::ordered_json> ReadJsonObject<nlohmann::ordered_json>(
    std::string_view, const TJsonBodyLimits&);

}  // namespace zalefi::http
