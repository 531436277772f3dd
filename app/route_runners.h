// How a row of the route table runs, by the kind of its handler: a laundry
// route's body is read before the laundry lock and its work done under it; a
// suite route gets its request and body object and answers a TSuiteAnswer.
// The request path that puts them in order is TLaundryApiThread::HandleRequest.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/route_table.h"
#include "http/http_message.h"
#include "udb/laundry_db.h"
#include "uzalefi/core/suite_answer.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::app {

// What is left of a laundry request once its body is read: the work on the
// store, done under the laundry lock.
using TLaundryStep = std::function<http::THttpResponse(udb::TLaundryDB&)>;

// Reads the body of a laundry row (a body that is not a readable object, or
// holds a text beyond its limit, is answered 400 without the store) and
// returns the step. The step refers to the request, which must outlive it.
TLaundryStep PrepareLaundryStep(const TRoute& route, const http::THttpRequest& request);

// Both phases at once, for a caller that holds the laundry lock (tests, the
// fuzz targets): the answer of the laundry row that serves the request (the
// state document built afresh); nothing when no laundry row does.
std::optional<http::THttpResponse> RunLaundryRoute(udb::TLaundryDB& store,
                                                   const http::THttpRequest& request);

// Runs a suite row: its handler gets the body object when the row reads one.
// A handler that raises an error answers 500 with the error envelope.
uzalefi::TSuiteAnswer RunSuiteRoute(const TRoute& route, uzalefi::TZalefiManager& manager,
                                    const http::THttpRequest& request);

// The staff gate's refusal of the request, as the suite answers it; nothing
// when the request may go on.
std::optional<uzalefi::TSuiteAnswer> StaffGateRefusal(uzalefi::TZalefiManager& manager,
                                                      const http::THttpRequest& request);

// The HTTP answer for a suite answer: its status and content type with
// no-cache and Connection close; image and octet-stream bodies go out as
// bytes, every other body as text.
http::THttpResponse SuiteAnswerResponse(uzalefi::TSuiteAnswer answer);

// The suite's part of the request path without a server, for tests and tools:
// the staff gate, then the suite row (404 for a suite path no row serves).
// Not taken for a request that is not the suite's and that the gate lets by.
uzalefi::TSuiteAnswer AnswerSuiteRequest(uzalefi::TZalefiManager& manager,
                                         const std::string& method, const std::string& path,
                                         const std::string& query, const std::string& body,
                                         const std::string& client_address = {});

}  // namespace zalefi::app
