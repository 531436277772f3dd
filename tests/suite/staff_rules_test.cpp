// The gate's pure parts: which paths it looks at and where the token comes from.
#include <gtest/gtest.h>

#include <string>

#include "uzalefi/access/staff_rules.h"
#include "uzalefi/core/request_values.h"

namespace zalefi::uzalefi::access {
namespace {

TEST(StaffRules, GatedPaths) {
  for (const char* path : {"/api/order", "/api/settings", "/api/zalefi/backup/status",
                           "/api/zalefi/rbac/configx", "/api/export/csv", "/api/state",
                           "/api/zalefi/info"}) {
    EXPECT_TRUE(IsGatedPath(path)) << path;
  }
  for (const char* path : {"/api/zalefi/rbac/config", "/api/zalefi/rbac/login",
                           "/api/zalefi/rbac/save", "/favicon.ico", "/API/settings", ""}) {
    EXPECT_FALSE(IsGatedPath(path)) << path;
  }
}

TEST(StaffRules, TokenFromQueryElseFromBodyObject) {
  EXPECT_EQ(RequestToken(" Q ", "{\"_zlfToken\":\"B\"}"), "Q");
  EXPECT_EQ(RequestToken("", " {\"_zlfToken\":\" B \"} "), "B");
  EXPECT_EQ(RequestToken("", "[\"_zlfToken\"]"), "");
  EXPECT_EQ(RequestToken("", "{not json"), "");
  EXPECT_EQ(RequestToken("", ""), "");
}

std::string Members(std::size_t count, const std::string& first = "") {
  std::string text = "{" + first;
  for (std::size_t i = 0; i < count; ++i) {
    text += (i || !first.empty() ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  }
  return text + "}";
}

// Reading an ordered object is quadratic in its members: crowded or deeply
// nested bodies are read as empty instead of stalling the request.
TEST(StaffRules, BodiesBeyondTheLimitsAreReadAsEmpty) {
  const std::string token = "\"_zlfToken\":\"B\"";
  EXPECT_EQ(RequestToken("", Members(kMaxObjectMembers * 5, token)), "B");
  EXPECT_EQ(RequestToken("", Members(kMaxBodyValues, token)), "");

  EXPECT_EQ(BodyObject(Members(kMaxObjectMembers)).size(), kMaxObjectMembers);
  EXPECT_TRUE(BodyObject(Members(kMaxObjectMembers + 1)).empty());
  // Nine objects of 999 members, each ending in one more value, and the list
  // and the body ending in one each: 9 002 values, 999 short of the limit.
  std::string nested = "{\"a\":[";
  for (int i = 0; i < 9; ++i) nested += (i ? "," : "") + Members(kMaxObjectMembers - 1);
  std::string scalars;
  for (int i = 0; i < 999; ++i) scalars += ",0";
  EXPECT_FALSE(BodyObject(nested + scalars + "]}").empty());
  EXPECT_TRUE(BodyObject(nested + scalars + ",0]}").empty());

  const std::string deep = std::string(kMaxBodyDepth, '[') + std::string(kMaxBodyDepth, ']');
  EXPECT_EQ(RequestToken("", "{" + token + ",\"d\":" + deep + "}"), "");
  const std::string fits = std::string(kMaxBodyDepth - 1, '[') + std::string(kMaxBodyDepth - 1, ']');
  EXPECT_EQ(RequestToken("", "{" + token + ",\"d\":" + fits + "}"), "B");
}

}  // namespace
}  // namespace zalefi::uzalefi::access
