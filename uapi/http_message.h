// A request as the server hands it to the dispatcher, and the answer the
// dispatcher gives back. Kept free of the HTTP library's types.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zalefi::uapi {

struct THttpRequest {
  std::string method;
  std::string path;   // without the query string
  std::string query;  // raw, without "?", not percent-decoded
  std::string body;
};

struct THttpResponse {
  int status = 200;
  std::string content_type;  // empty: no Content-Type header is set
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Text bodies go out with every line break as CR LF and a CR LF after the
  // last line; byte bodies (files, images) go out unchanged.
  bool body_is_text = true;
  // The process ends (exit code 0, no orderly shutdown) once this answer has
  // been written and the client has closed or the drain has given up.
  bool end_process_after = false;
};

}  // namespace zalefi::uapi
