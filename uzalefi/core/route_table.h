// The "/api/zalefi/" route table: every suite route in one ordered list.
// Each row names the one handler that answers it; a row whose service is not
// built yet points to AnswerNotAvailable.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// What a handler gets: the raw request and, for rows from kFirstBodyRoute on,
// the body parsed once by BodyObject (an empty object for the earlier rows).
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

struct TSuiteRoute {
  std::array<const char*, 2> methods;  // second is nullptr for one method
  const char* path;
  TSuiteHandler handler;
};

// Rows before this index are tried before the body is parsed.
inline constexpr std::size_t kFirstBodyRoute = 14;
inline constexpr const char* kSuiteApiPrefix = "/api/zalefi/";

std::span<const TSuiteRoute> SuiteRoutes();

// The shared answer of a route whose service does not exist yet, and of an
// unknown route: 404 {"ok":false,"error":"Requested action is not available."}.
void AnswerNotAvailable(TZalefiManager& manager, const TSuiteRequest& request,
                        TSuiteAnswer& answer);

// Runs the first row whose method and path match exactly (with case), or
// answers 404. A handler that raises an error answers 500 with the error
// envelope instead of ending the connection.
void DispatchSuiteRoute(TZalefiManager& manager, const std::string& method,
                        const std::string& path, const std::string& query,
                        const std::string& body, TSuiteAnswer& answer,
                        const std::string& client_address = {});
// The same over another table of the same shape (tests swap the handlers).
void DispatchSuiteRoute(std::span<const TSuiteRoute> routes, TZalefiManager& manager,
                        const std::string& method, const std::string& path,
                        const std::string& query, const std::string& body,
                        TSuiteAnswer& answer, const std::string& client_address = {});

}  // namespace zalefi::uzalefi
