// What a suite route answers, the constants every suite service shares, and
// the small builders for JSON answers.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "http/text_helpers.h"
#include "zalefi_version.h"

namespace zalefi::uzalefi {

using http::JsonText;
using http::TJson;

using zalefi::kProductVersion;
inline constexpr const char* kOsTag = "linux64";
inline constexpr const char* kUserAgent = kProductUserAgent;
inline constexpr const char* kSuiteJsonContentType = "application/json; charset=utf-8";
inline constexpr const char* kNotAvailableMessage = "Requested action is not available.";

// What the suite answers for a request it takes.
struct TSuiteAnswer {
  bool taken = false;
  std::string content_type = kSuiteJsonContentType;
  std::string body;
  int status = 200;
  // The program stops in order, as on SIGTERM, once this answer has been sent
  // (the restart route; the shutdown installs the waiting update).
  bool stop_program = false;
};

// Sets the status and a JSON body (content type JSON).
void AnswerJson(TSuiteAnswer& answer, const TJson& value, int status = 200);

// {"ok":false,"error":message} with the given status.
void AnswerError(TSuiteAnswer& answer, int status, const std::string& message);

}  // namespace zalefi::uzalefi
