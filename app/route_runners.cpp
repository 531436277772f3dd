/*
 * Turns a matched route row into an answer. A laundry row runs in two phases: PrepareLaundryStep
 * reads the body and picks the call by the handler's type, then the returned step does the store
 * work. A suite row runs in one go and fills a TSuiteAnswer, which SuiteAnswerResponse later makes
 * into an HTTP response. Nothing here takes the laundry lock itself, so whoever invokes a step
 * must already hold it.
 */
#include "app/route_runners.h"

#include <exception>
#include <utility>

#include "http/responses.h"
#include "http/text_helpers.h"
#include "uapi/laundry_routes.h"
#include "uzalefi/access/staff_gate.h"
#include "uzalefi/core/request_values.h"

namespace zalefi::app {
namespace {

// Calls the handler of a laundry row that has its body, or reads nothing.
struct TLaundryCall {
  const http::THttpRequest& request;
  // A reference to a non-const optional, so that the const call operators can still move the
  // parsed object out of it.
  std::optional<uapi::TJsonBody>& body;

  // The step owns the parsed object, because the optional it came from is gone once
  // PrepareLaundryStep returns. The optional must be filled, so a row with this handler type has
  // to be declared with kJsonObject, as LaundryWrite does.
  TLaundryStep operator()(TLaundryBodyRoute handler) const {
    return [handler, object = std::move(*body)](udb::TLaundryDB& store) {
      return handler(store, object);
    };
  }
  TLaundryStep operator()(TLaundryRoute handler) const {
    // Binds to the request itself and not to this visitor, a temporary that dies before the step
    // runs.
    return
        [handler, &request = request](udb::TLaundryDB& store) { return handler(store, request); };
  }
  // Reached through RunLaundryRoute; a request to the running server goes to the state cache in
  // AnswerRoute instead.
  TLaundryStep operator()(TStateDocumentRoute) const {
    return [&request = request](udb::TLaundryDB& store) {
      return uapi::StateDocumentRoute(store, request);
    };
  }
  // An empty step throws std::bad_function_call when invoked. Callers avoid that by checking the
  // row's lock kind before they prepare a step.
  TLaundryStep operator()(TStaticRoute) const { return nullptr; }
  TLaundryStep operator()(uzalefi::TSuiteHandler) const { return nullptr; }
};

}  // namespace

TLaundryStep PrepareLaundryStep(const TRoute& route, const http::THttpRequest& request) {
  std::optional<uapi::TJsonBody> body;
  if (route.body == TBodyUse::kJsonObject) {
    body = uapi::ReadLaundryBody(request.body);
    // The refusal is itself a step that ignores the store, so callers handle a bad body and a good
    // one alike.
    if (!body) return [](udb::TLaundryDB&) { return uapi::UnreadableBody(); };
  }
  return std::visit(TLaundryCall{request, body}, route.handler);
}

std::optional<http::THttpResponse> RunLaundryRoute(udb::TLaundryDB& store,
                                                   const http::THttpRequest& request) {
  const TRoute* route = FindRoute(request.method, request.path);
  // A static or suite row counts as no match here, just like an unknown path.
  if (route == nullptr || route->lock != TRouteLock::kLaundryStore) return std::nullopt;
  return PrepareLaundryStep(*route, request)(store);
}

uzalefi::TSuiteAnswer RunSuiteRoute(const TRoute& route, uzalefi::TZalefiManager& manager,
                                    const http::THttpRequest& request) {
  uzalefi::TSuiteAnswer answer;
  answer.taken = true;
  // A row that does not read JSON still passes an object, so its handler can look up keys without
  // a null check; the unparsed text is in the request too.
  const uzalefi::TJson body_object = route.body == TBodyUse::kJsonObject
                                         ? uzalefi::BodyObject(request.body)
                                         : uzalefi::TJson::object();
  const uzalefi::TSuiteRequest suite_request{request.method, request.path, request.query,
                                             request.body,   body_object,  request.client_address};
  // The answer is marked taken before the handler runs, so a handler that throws still counts as
  // having served the request.
  try {
    std::get<uzalefi::TSuiteHandler>(route.handler)(manager, suite_request, answer);
  } catch (const std::exception& e) {
    uzalefi::AnswerError(answer, 500, e.what());
  } catch (...) {
    uzalefi::AnswerError(answer, 500, "Unexpected error.");
  }
  return answer;
}

std::optional<uzalefi::TSuiteAnswer> StaffGateRefusal(uzalefi::TZalefiManager& manager,
                                                      const http::THttpRequest& request) {
  const uzalefi::TStaffGateResult gate =
      uzalefi::CheckStaffAccess(manager, request.method, request.path, request.query, request.body);
  if (!gate.refused) return std::nullopt;
  uzalefi::TSuiteAnswer answer;
  answer.taken = true;
  answer.status = gate.status;
  answer.body = gate.body;
  return answer;
}

http::THttpResponse SuiteAnswerResponse(uzalefi::TSuiteAnswer answer) {
  http::THttpResponse response;
  response.status = answer.status;
  response.content_type = answer.content_type;
  response.headers = {
      {"Connection", "close"},
      {"Cache-Control", "no-cache"},
  };
  // The type is tested on the answer, ignoring case: image/png goes out as bytes, application/json
  // as text.
  response.body_is_text =
      !(http::StartsWithNoCase(answer.content_type, "image/") ||
        http::StartsWithNoCase(answer.content_type, "application/octet-stream"));
  response.body = std::move(answer.body);
  return response;
}

uzalefi::TSuiteAnswer AnswerSuiteRequest(uzalefi::TZalefiManager& manager,
                                         const std::string& method, const std::string& path,
                                         const std::string& query, const std::string& body,
                                         const std::string& client_address) {
  const http::THttpRequest request{method, path, query, body, {}, client_address};
  try {
    // The gate comes before the lookup, so it can refuse even a path that no row serves.
    if (auto refusal = StaffGateRefusal(manager, request)) return std::move(*refusal);
  } catch (const std::exception& e) {
    uzalefi::TSuiteAnswer answer;
    answer.taken = true;
    uzalefi::AnswerError(answer, 500, e.what());
    return answer;
  }
  const TRoute* route = FindRoute(method, path);
  if (route != nullptr && route->lock == TRouteLock::kSuite) {
    return RunSuiteRoute(*route, manager, request);
  }
  uzalefi::TSuiteAnswer answer;
  // A suite path called with the wrong method also ends here with 404, since FindRoute needs both
  // to match. Other paths return the untouched answer.
  if (path.starts_with(uzalefi::kSuiteApiPrefix)) {
    answer.taken = true;
    uzalefi::AnswerError(answer, 404, uzalefi::kNotAvailableMessage);
  }
  return answer;
}

}  // namespace zalefi::app
