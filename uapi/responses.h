// The answers every laundry route builds: JSON, downloads and files, with the
// shared headers (CORS, caching, Connection close), plus the JSON error
// envelope. Free of the HTTP library so routes and tests can use them directly.
#pragma once

#include <string>

#include "uapi/http_message.h"

namespace zalefi::uapi {

inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";

// Escapes double quote, backslash and control characters for a JSON string;
// "/" and non-ASCII bytes pass unchanged.
std::string JsonEscape(const std::string& text);

// {"ok":false,"error":"<message>"} with the message JSON-escaped.
std::string ErrorEnvelope(const std::string& message);

// JSON text with the JSON content type, no-cache and CORS.
THttpResponse SendJson(int status, const std::string& json_text);

// SendJson of the error envelope.
THttpResponse SendError(int status, const std::string& message);

// A text document for download; with a file name, Content-Disposition names it.
THttpResponse SendDownload(int status, const std::string& content_type, const std::string& body,
                           const std::string& file_name = std::string());

// The bytes of a file, cached for a day when it is a font; 404 "Not found"
// when the file is missing. Read errors are raised.
THttpResponse SendFile(const std::string& file_path, const std::string& content_type);

// The wire form of a text body: every CR, LF or CR LF becomes CR LF and a CR LF
// ends the last line; an empty text stays empty.
std::string TextAsCrLfLines(const std::string& text);

}  // namespace zalefi::uapi
