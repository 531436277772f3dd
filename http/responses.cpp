/*
 * Builds complete response values for the caller to send. SendError wraps its message in the
 * envelope and goes through SendJson; SendStream takes SendDownload's headers and adds a writer in
 * place of a body. SendFile reads the whole file into memory and throws when an existing file
 * cannot be opened or read. TCrLfLines carries line-break state between Feed calls, so one text
 * needs one object, its pieces fed in order and a Finish at the end.
 */
#include "http/responses.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace zalefi::http {

namespace {

void AddCommonHeaders(THttpResponse& response, const std::string& cache_control) {
  response.headers.emplace_back("Connection", "close");
  response.headers.emplace_back("Cache-Control", cache_control);
}

// A file name that cannot end the quoted string or the header line.
std::string QuotableFileName(std::string name) {
  for (char& c : name) {
    // The cast keeps bytes from 0x80 up, such as those of UTF-8 letters: as a signed char they
    // would be negative and count as control characters.
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  return name;
}

}  // namespace

std::string JsonEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string ErrorEnvelope(const std::string& message) {
  return "{\"ok\":false,\"error\":\"" + JsonEscape(message) + "\"}";
}

THttpResponse SendJson(int status, const std::string& json_text) {
  THttpResponse response;
  response.status = status;
  response.content_type = kJsonContentType;
  AddCommonHeaders(response, "no-cache");
  response.body = json_text;
  return response;
}

THttpResponse SendError(int status, const std::string& message) {
  return SendJson(status, ErrorEnvelope(message));
}

THttpResponse SendDownload(int status, const std::string& content_type, const std::string& body,
                           const std::string& file_name) {
  THttpResponse response;
  response.status = status;
  response.content_type = content_type;
  AddCommonHeaders(response, "no-cache");
  if (!file_name.empty()) {
    response.headers.emplace_back("Content-Disposition",
                                  "attachment; filename=\"" + QuotableFileName(file_name) + "\"");
  }
  response.body = body;
  return response;
}

THttpResponse SendStream(int status, const std::string& content_type, TBodyWriter writer,
                         const std::string& file_name) {
  THttpResponse response = SendDownload(status, content_type, std::string(), file_name);
  response.body_writer = std::move(writer);
  return response;
}

THttpResponse SendFile(const std::string& file_path, const std::string& content_type) {
  std::error_code ec;
  // With the error_code overload a missing path, a folder or a failed lookup gives false and so a
  // 404, not an exception.
  if (!std::filesystem::is_regular_file(file_path, ec)) {
    THttpResponse missing;
    missing.status = 404;
    missing.content_type = "text/html";
    missing.body = "Not found";
    return missing;
  }
  std::ifstream in(file_path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open " + file_path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("Cannot read " + file_path);

  THttpResponse response;
  response.status = 200;
  response.content_type = content_type;
  AddCommonHeaders(response,
                   content_type.starts_with("font/") ? "public, max-age=86400" : "no-cache");
  response.body = std::move(bytes);
  response.body_is_text = false;
  return response;
}

std::string TextAsCrLfLines(const std::string& text) {
  std::string out;
  // Leaves room for one added byte in 32 and the final CR LF; a wrong guess costs only a
  // reallocation.
  out.reserve(text.size() + text.size() / 32 + 2);
  TCrLfLines lines;
  lines.Feed(text, out);
  lines.Finish(out);
  return out;
}

void TCrLfLines::Feed(std::string_view text, std::string& out) {
  for (const char c : text) {
    // Fed "a\r" and then "\nb", the CR writes the whole break and sets after_cr_, so the LF
    // opening the second piece is dropped; "\n\n" and "\r\r" stay two breaks.
    const bool second_of_pair = after_cr_ && c == '\n';
    after_cr_ = c == '\r';
    if (second_of_pair) continue;
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      line_open_ = false;
    } else {
      out += c;
      line_open_ = true;
    }
  }
}

void TCrLfLines::Finish(std::string& out) {
  // Only a line with text in it is closed, so "a\n" gains no second break. Clearing both flags
  // lets the object start another text.
  if (line_open_) out += "\r\n";
  line_open_ = false;
  after_cr_ = false;
}

std::string HeaderValue(const THeaderList& headers, const std::string& name) {
  for (const auto& [key, value] : headers) {
    // The sizes are compared first because std::equal takes its length from key alone and would
    // read past the end of a shorter name. The first matching header wins.
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return {};
}

}  // namespace zalefi::http
