/*
 * Picks a character limit by member name and measures the text members of a request body against
 * it, stopping at the first that is too long. MaxTextChars tries the short-text keys, then the
 * logo keys, and gives other names the general limit. Members that are not strings are passed
 * over.
 */
#include "uapi/text_limits.h"

#include <string>

namespace zalefi::uapi {
namespace {

// Every spelling the routes read for a short text.
constexpr std::string_view kShortTextKeys[] = {
    "customerName", "customer_name", "customerPhone", "customer_phone", "serviceName",
    "service_name", "name",          "shop_name",     "branch_name",    "phone",
    "paybill_no",   "till_no",       "tax_pin",       "mpesaRef",       "mpesa_ref",
    "hangerBin",    "hanger_bin",    "dueDate",       "due_date",
};
constexpr std::string_view kLogoKeys[] = {"logo_data_uri", "logoDataURI"};

bool IsOneOf(std::string_view key, const auto& keys) {
  for (std::string_view k : keys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

std::size_t Utf8Length(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;  // not a continuation byte
  }
  return count;
}

std::size_t MaxTextChars(std::string_view key) {
  if (IsOneOf(key, kShortTextKeys)) return kMaxShortTextChars;
  if (IsOneOf(key, kLogoKeys)) return kMaxLogoChars;
  return kMaxTextChars;
}

bool TextMembersWithinLimits(const TJsonBody& body) {
  for (const auto& [key, value] : body.items()) {
    if (!value.is_string()) continue;
    const std::string& text = value.get_ref<const std::string&>();
    // No text has fewer characters than a quarter of its bytes.
    const std::size_t limit = MaxTextChars(key);
    // Byte length settles the clear cases without counting. With a limit of 200, 200 bytes pass
    // and 801 fail at once; 201 to 800 bytes are counted, so 150 three-byte characters (450 bytes)
    // pass.
    if (text.size() > limit && (text.size() > 4 * limit || Utf8Length(text) > limit)) {
      return false;
    }
  }
  return true;
}

}  // namespace zalefi::uapi
