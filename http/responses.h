// The answers every laundry route builds: JSON, downloads and files, with the
// shared headers (caching, Connection close), plus the JSON error
// envelope. Free of the HTTP library so routes and tests can use them directly.
#pragma once

#include <string>
#include <string_view>

#include "http/http_message.h"

namespace zalefi::http {

inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";
// The answer to a request no route serves.
inline constexpr const char* kNotAvailableMessage = "Requested action is not available.";

// Escapes double quote, backslash and control characters for a JSON string;
// "/" and non-ASCII bytes pass unchanged.
std::string JsonEscape(const std::string& text);

// {"ok":false,"error":"<message>"} with the message JSON-escaped.
std::string ErrorEnvelope(const std::string& message);

// JSON text with the JSON content type and no-cache.
THttpResponse SendJson(int status, const std::string& json_text);

// SendJson of the error envelope.
THttpResponse SendError(int status, const std::string& message);

// A text document for download; with a file name, Content-Disposition names it.
THttpResponse SendDownload(int status, const std::string& content_type, const std::string& body,
                           const std::string& file_name = std::string());

// SendDownload of a text written while it is sent (see THttpResponse::body_writer).
THttpResponse SendStream(int status, const std::string& content_type, TBodyWriter writer,
                         const std::string& file_name = std::string());

// The bytes of a file, cached for a day when it is a font; 404 "Not found"
// when the file is missing. Read errors are raised.
THttpResponse SendFile(const std::string& file_path, const std::string& content_type);

// The wire form of a text body: every CR, LF or CR LF becomes CR LF and a CR LF
// ends the last line; an empty text stays empty.
std::string TextAsCrLfLines(const std::string& text);

// The same conversion for a text that arrives in pieces (a CR at the end of
// one piece and an LF at the start of the next are one line break).
class TCrLfLines {
 public:
  void Feed(std::string_view text, std::string& out);
  void Finish(std::string& out);

 private:
  bool after_cr_ = false;
  bool line_open_ = false;
};

}  // namespace zalefi::http
