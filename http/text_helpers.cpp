/*
 * Small helpers that take their text as views and return new strings, leaving the input untouched.
 * Case changes cover the ASCII letters only and ignore the locale, so UTF-8 bytes pass through.
 */
#include "http/text_helpers.h"

namespace zalefi::http {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         ToLowerAscii(text.substr(0, prefix.size())) == ToLowerAscii(prefix);
}

std::string JsonText(const TJson& value) {
  // The -1 writes no line breaks or indents and false leaves non-ASCII text unescaped; the default
  // error handler would throw on invalid UTF-8, where replace writes U+FFFD.
  return value.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

}  // namespace zalefi::http
