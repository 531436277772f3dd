// The program's one route table: every route, static file, laundry and suite,
// in rows that each say what the route needs. No row's position decides
// anything: a request matches at most one row (the table's test checks it).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "http/body_limits.h"
#include "http/http_message.h"
#include "http/static_files.h"
#include "uapi/json_fields.h"
#include "udb/laundry_db.h"
#include "uzalefi/core/suite_request.h"

namespace zalefi::app {

// What the route reads of the body.
enum class TBodyUse {
  kNone,        // nothing (a suite handler gets an empty body object)
  kRaw,         // the body as sent, read by the handler itself
  kJsonObject,  // one JSON object, read by the request path before the handler runs
};

// What the handler runs under.
enum class TRouteLock {
  kNone,          // nothing shared: files below the application folder
  kLaundryStore,  // the laundry lock, held from before the handler until the answer is sent
  kSuite,         // the suite's own locks, which its parts take themselves
};

// A static file: the application folder and the request's path.
using TStaticRoute = http::THttpResponse (*)(const http::TStaticFolder& folder,
                                             const std::string& path);
// A laundry route given its JSON body object, read before the lock.
using TLaundryBodyRoute = http::THttpResponse (*)(udb::TLaundryDB& store,
                                                  const uapi::TJsonBody& body);
// A laundry route that reads the request (path, query, raw body) itself.
using TLaundryRoute = http::THttpResponse (*)(udb::TLaundryDB& store,
                                              const http::THttpRequest& request);
// The state document: answered from the server's cache, which takes the
// laundry lock itself when the document must be rebuilt.
struct TStateDocumentRoute {};

using THandler = std::variant<TStaticRoute, TLaundryBodyRoute, TLaundryRoute, TStateDocumentRoute,
                              uzalefi::TSuiteHandler>;

struct TRoute {
  std::array<const char*, 2> methods;  // second is nullptr for one method
  const char* path;
  bool path_is_prefix;  // the path ends with "/" and names a folder of items
  TBodyUse body;
  std::uint64_t body_limit;  // bytes; a larger body is refused before it is read
  TRouteLock lock;
  THandler handler;
};

std::span<const TRoute> Routes();

// The row whose method (exact, with case) and path match; nullptr when none does.
const TRoute* FindRoute(std::span<const TRoute> routes, const std::string& method,
                        const std::string& path);
inline const TRoute* FindRoute(const std::string& method, const std::string& path) {
  return FindRoute(Routes(), method, path);
}

// The rows' body limits, for the server to refuse an oversized body from the
// request line alone; rules already in `extra` (tests, tools) come after the
// rows' and so win over them.
http::TBodyLimitTable BodyLimitsOf(std::span<const TRoute> routes,
                                   const http::TBodyLimitTable& extra = {});

}  // namespace zalefi::app
