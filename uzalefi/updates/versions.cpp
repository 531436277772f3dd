/*
 * Orders two version texts by turning each into three integers and comparing these from left to
 * right, where the first difference decides.
 */
#include "uzalefi/updates/versions.h"

#include <array>
#include <charconv>

#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {
namespace {

std::array<long long, 3> VersionParts(const std::string& text) {
  std::string version = Trim(text);
  if (!version.empty() && (version.front() == 'v' || version.front() == 'V')) version.erase(0, 1);
  std::array<long long, 3> parts{0, 0, 0};
  std::size_t start = 0;
  // A trailing dot leaves start equal to size(), which substr still accepts and which yields an
  // empty part; a larger start would make it throw.
  for (std::size_t index = 0; index < parts.size() && start <= version.size(); ++index) {
    std::size_t end = version.find('.', start);
    if (end == std::string::npos) end = version.size();
    const std::string part = version.substr(start, end - start);
    long long value = 0;
    const auto [rest, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Only a whole number counts; "2a" or "" is 0.
    parts[index] = (error == std::errc() && rest == part.data() + part.size()) ? value : 0;
    // With no dot left, end was size(), so start passes it and the loop stops: "v1.3" gives 1, 3,
    // 0.
    start = end + 1;
  }
  return parts;
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b) {
  const auto left = VersionParts(a);
  const auto right = VersionParts(b);
  // Comparing numbers, not text, makes "1.10" newer than "1.9".
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (left[i] != right[i]) return left[i] > right[i] ? 1 : -1;
  }
  return 0;
}

}  // namespace zalefi::uzalefi
