/*
 * Looks up a route's body limit by scanning the rules from newest to oldest and falling back to
 * the default.
 */
#include "http/body_limits.h"

#include <utility>

namespace zalefi::http {
namespace {

bool PathMatches(const std::string& pattern, std::string_view path) {
  if (!pattern.empty() && pattern.back() == '*') {
    return path.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1));
  }
  return path == pattern;
}

}  // namespace

void TBodyLimitTable::Add(TBodyLimitRule rule) { rules_.push_back(std::move(rule)); }

std::uint64_t TBodyLimitTable::For(std::string_view method, std::string_view target) const {
  // Without a "?", find gives npos and the whole target is kept.
  const std::string_view path = target.substr(0, target.find('?'));
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
    if ((rule->method.empty() || rule->method == method) && PathMatches(rule->path, path)) {
      return rule->bytes;
    }
  }
  return kDefaultBodyBytes;
}

}  // namespace zalefi::http
