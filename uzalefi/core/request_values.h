// How suite routes read their inputs: query values and JSON bodies, through
// the shared readers of the HTTP layer.
#pragma once

#include <cstddef>
#include <string>

#include "http/json_body.h"
#include "http/query_values.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

// The raw (not percent-decoded) value of the first name=value item whose name
// equals `name` ignoring case; "" when there is none.
inline std::string QueryValue(const std::string& raw_query, const std::string& name) {
  return http::RawQueryValue(raw_query, name);
}

// Bodies beyond these are read as {}. Checking each new member against the
// earlier ones makes reading an ordered object quadratic in its member count,
// hence the far tighter limit on one object's members.
using http::kMaxBodyDepth;
using http::kMaxBodyValues;
constexpr std::size_t kMaxObjectMembers = 1000;

// The body as a JSON object; an empty, invalid or non-object body, or one
// beyond the limits above, gives {}.
TJson BodyObject(const std::string& body);

// The same for a body of which only a few members are read: member order is
// not kept, which makes a crowded object cheap to read, so one object may hold
// up to kMaxBodyValues members.
nlohmann::json UnorderedBodyObject(const std::string& body);

// Members of a body object: text as sent ("" when missing or not a string;
// the handler trims as it needs); a flag is true only for the JSON value true.
std::string BodyText(const TJson& body, const char* name);
bool BodyFlag(const TJson& body, const char* name);

}  // namespace zalefi::uzalefi
