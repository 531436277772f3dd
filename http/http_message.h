// A request as the server hands it to the dispatcher, and the answer the
// dispatcher gives back. Kept free of the HTTP library's types.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zalefi::http {

using THeaderList = std::vector<std::pair<std::string, std::string>>;

struct THttpRequest {
  std::string method;
  std::string path;   // without the query string
  std::string query;  // raw, without "?", not percent-decoded
  std::string body;
  THeaderList headers = {};  // as received, names in the sender's letter case
  std::string client_address = {};  // the peer's IP address, e.g. "192.168.1.20"; may be empty
};

// The value of the first header with that name (letter case ignored); empty
// when there is none.
std::string HeaderValue(const THeaderList& headers, const std::string& name);

// Receives the pieces of a streamed body in order. Raises TBodyAborted when
// the client has gone, which ends the writer.
using TBodySink = std::function<void(std::string_view)>;
using TBodyWriter = std::function<void(const TBodySink&)>;

class TBodyAborted : public std::runtime_error {
 public:
  TBodyAborted() : std::runtime_error("The client stopped reading the answer.") {}
};

struct THttpResponse {
  int status = 200;
  std::string content_type;  // empty: no Content-Type header is set
  THeaderList headers;
  std::string body;
  // Text bodies go out with every line break as CR LF and a CR LF after the
  // last line; byte bodies (files, images) go out unchanged.
  bool body_is_text = true;
  // Runs once this answer has been written and the client has closed or the
  // drain has given up (the restart route asks the program to stop here).
  std::function<void()> after_sent = {};
  // When set, these bytes are the body, sent unchanged and shared with
  // whoever keeps them (a cached document), instead of `body`.
  std::shared_ptr<const std::string> shared_body = {};
  // When set, the body is produced piece by piece while it is sent (chunked
  // transfer coding) instead of being held whole in `body`.
  TBodyWriter body_writer = {};
  // Kept alive until the answer has been sent: whatever the writer needs
  // (the laundry lock, for a writer that reads the store).
  std::shared_ptr<void> hold = {};
};

}  // namespace zalefi::http
