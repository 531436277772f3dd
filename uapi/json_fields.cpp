/*
 * Turns loosely typed JSON members into text, numbers and flags for the route handlers. The
 * single-key readers first look the member up through one helper that treats missing and null
 * alike, then convert by the JSON type found. The readers for several keys chain the single-key
 * ones, passing each result on as the next default. Number parsing is strict about the whole text,
 * and failed number conversions mostly end in the caller's default; only text reading throws.
 */
#include "uapi/json_fields.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "udb/vocabulary.h"

namespace zalefi::uapi {
namespace {

// The member, or nothing when it is missing or null (both mean "use the default").
const TJsonBody* Member(const TJsonBody& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  // Points into the caller's object, so it is valid only while that object lives and is not
  // changed.
  return &*it;
}

std::string NumberText(const TJsonBody& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
  const double number = value.get<double>();
  // A whole number reads as plain digits ("3", not "3.0"); the JSON writer
  // already gives the shortest exact form of every other number.
  if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
    // The bound of 1e15 keeps the cast well inside long long and in the range where a double holds
    // whole numbers exactly. 2.5 fails the whole-number test and is written as "2.5".
    return std::to_string(static_cast<long long>(number));
  }
  return value.dump();
}

std::string WithoutPlusSign(const std::string& text) {
  // from_chars does not accept a leading plus, so "+5" becomes "5". "+-5" is left alone so that it
  // is refused and not read as -5.
  return text.size() > 1 && text[0] == '+' && text[1] != '-' ? text.substr(1) : text;
}

}  // namespace

bool ParseDecimalInt(const std::string& text, int& value) {
  const std::string digits = WithoutPlusSign(text);
  if (digits.empty()) return false;
  int parsed = 0;
  const char* end = digits.data() + digits.size();
  const auto result = std::from_chars(digits.data(), end, parsed, 10);
  // The whole text must be used up, so "12a" fails, as does a number too large for int. On failure
  // value keeps what it held before, which callers use for defaults.
  if (result.ec != std::errc() || result.ptr != end) return false;
  value = parsed;
  return true;
}

bool ParseDecimalFloat(const std::string& text, double& value) {
  const std::string digits = WithoutPlusSign(text);
  if (digits.empty()) return false;
  double parsed = 0;
  const char* end = digits.data() + digits.size();
  // from_chars ignores the process locale: "." is always the decimal separator.
  const auto result = std::from_chars(digits.data(), end, parsed, std::chars_format::general);
  // from_chars also accepts words such as "inf" and "nan", hence the extra finite test.
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

std::optional<TJsonBody> ParseJsonObject(const std::string& body) {
  return http::ReadJsonObject<TJsonBody>(body);
}

std::string JsonStr(const TJsonBody& object, const std::string& key, const std::string& fallback) {
  const TJsonBody* value = Member(object, key);
  if (value == nullptr) return fallback;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number()) return NumberText(*value);
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  throw TFieldError("The field " + key + " must be text, not " +
                    (value->is_array() ? "a list." : "an object."));
}

double JsonFloat(const TJsonBody& object, const std::string& key, double fallback) {
  const TJsonBody* value = Member(object, key);
  if (value == nullptr) return fallback;
  if (value->is_number()) return value->get<double>();
  if (!value->is_string()) return fallback;
  std::string text = udb::Trim(value->get<std::string>());
  // Every comma is removed, wherever it stands: "1,250.50" becomes 1250.5.
  std::erase(text, ',');  // thousands separators
  double parsed = 0;
  return ParseDecimalFloat(text, parsed) ? parsed : fallback;
}

int JsonInt(const TJsonBody& object, const std::string& key, int fallback) {
  const TJsonBody* value = Member(object, key);
  if (value == nullptr) return fallback;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_number_integer() || value->is_number_unsigned()) {
    // is_number_integer is true for unsigned values as well, so these are taken out first; read as
    // int64, a very large one would turn negative before the range check.
    if (value->is_number_unsigned()) {
      const auto u = value->get<std::uint64_t>();
      return u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? static_cast<int>(u)
                                                                              : fallback;
    }
    const auto i = value->get<std::int64_t>();
    return i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max()
               ? static_cast<int>(i)
               : fallback;
  }
  if (value->is_number_float()) {
    // nearbyint in the default rounding mode sends half-way cases to the even neighbour.
    const double rounded = std::nearbyint(value->get<double>());
    // The range has to be checked before the cast, because converting an out-of-range double to
    // int is undefined. On rounding, 2.5 gives 2 and 3.5 gives 4.
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<int>::min() ||
        rounded > std::numeric_limits<int>::max()) {
      return fallback;
    }
    return static_cast<int>(rounded);
  }
  if (!value->is_string()) return fallback;
  int parsed = 0;
  // Text must be a plain whole number; "2.0" yields the default, although the JSON number 2.0
  // yields 2.
  return ParseDecimalInt(udb::Trim(value->get<std::string>()), parsed) ? parsed : fallback;
}

bool JsonBool(const TJsonBody& object, const std::string& key, bool fallback) {
  const TJsonBody* value = Member(object, key);
  if (value == nullptr) return fallback;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  if (!value->is_string()) return fallback;
  const std::string word = udb::ToLowerAscii(udb::Trim(value->get<std::string>()));
  // Any other text, such as "off" or an empty string, means false and not the default.
  return word == "1" || word == "true" || word == "yes" || word == "on";
}

std::string JsonStr(const TJsonBody& object, std::initializer_list<const char*> keys,
                    const std::string& fallback) {
  std::string result = fallback;
  // A key that is missing or null hands the earlier result through unchanged.
  for (const char* key : keys) result = JsonStr(object, key, result);
  return result;
}

double JsonFloat(const TJsonBody& object, std::initializer_list<const char*> keys,
                 double fallback) {
  double result = fallback;
  for (const char* key : keys) result = JsonFloat(object, key, result);
  return result;
}

int JsonInt(const TJsonBody& object, std::initializer_list<const char*> keys, int fallback) {
  int result = fallback;
  for (const char* key : keys) result = JsonInt(object, key, result);
  return result;
}

}  // namespace zalefi::uapi
