// What a suite route handler is given and how it is called. The route table
// that names each route's handler lives in the program's composition root.
#pragma once

#include <string>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// What a handler gets: the raw request and, for routes that read a JSON
// body, the body parsed once by BodyObject (an empty object for the others).
struct TSuiteRequest {
  const std::string& method;
  const std::string& path;
  const std::string& query;
  const std::string& body;
  const TJson& body_object;
  const std::string& client_address;  // the peer's IP address; empty when unknown
};

// Writes the answer body and, where the route says so, its status; the status
// stays 200 and the content type JSON otherwise.
using TSuiteHandler = void (*)(TZalefiManager& manager, const TSuiteRequest& request,
                               TSuiteAnswer& answer);

// Every suite route's path starts with this.
inline constexpr const char* kSuiteApiPrefix = "/api/zalefi/";

}  // namespace zalefi::uzalefi
