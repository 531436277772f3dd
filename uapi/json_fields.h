// Reading request bodies: the body must be one JSON object, and each member is
// read leniently (numbers sent as text, flags sent as words) with a default for
// a missing or null member.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "http/json_body.h"
#include "http/text_helpers.h"

namespace zalefi::uapi {

using http::JsonText;
using http::kMaxBodyDepth;
using http::kMaxBodyValues;
using http::TJson;
// Request bodies are read into a plain (sorted) object: ordered_json checks each
// new member against every earlier one, which is quadratic in the member count.
using TJsonBody = nlohmann::json;

// Raised when a member holds a value no reader can turn into text (an array or
// an object); the route answers it as an unexpected error.
class TFieldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The body as an object; nothing when it is blank, not JSON, not an object, or
// beyond the member or depth limit (the shared body reader's).
std::optional<TJsonBody> ParseJsonObject(const std::string& body);

std::string JsonStr(const TJsonBody& object, const std::string& key, const std::string& fallback);
double JsonFloat(const TJsonBody& object, const std::string& key, double fallback);
int JsonInt(const TJsonBody& object, const std::string& key, int fallback);
bool JsonBool(const TJsonBody& object, const std::string& key, bool fallback);

// Alternative keys: each key is read with the previous key's result as its
// default, so the last key present wins.
std::string JsonStr(const TJsonBody& object, std::initializer_list<const char*> keys,
                    const std::string& fallback);
double JsonFloat(const TJsonBody& object, std::initializer_list<const char*> keys, double fallback);
int JsonInt(const TJsonBody& object, std::initializer_list<const char*> keys, int fallback);

// Text helpers shared by the readers and the query-string reader.
bool ParseDecimalInt(const std::string& text, int& value);
bool ParseDecimalFloat(const std::string& text, double& value);

}  // namespace zalefi::uapi
