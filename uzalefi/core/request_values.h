// How suite routes read their inputs: query values and JSON bodies.
#pragma once

#include <string>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

// The raw (not percent-decoded) value of the first name=value item whose name
// equals `name` ignoring case; "" when there is none.
std::string QueryValue(const std::string& raw_query, const std::string& name);

// The body as a JSON object; an empty, invalid or non-object body gives {}.
TJson BodyObject(const std::string& body);

// Members of a body object: text as sent ("" when missing or not a string;
// the handler trims as it needs); a flag is true only for the JSON value true.
std::string BodyText(const TJson& body, const char* name);
bool BodyFlag(const TJson& body, const char* name);

}  // namespace zalefi::uzalefi
