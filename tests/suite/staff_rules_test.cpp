// The gate's pure parts: which paths it looks at and where the token comes from.
#include <gtest/gtest.h>

#include "uzalefi/access/staff_rules.h"

namespace zalefi::uzalefi::access {
namespace {

TEST(StaffRules, GatedPaths) {
  for (const char* path : {"/api/order", "/api/settings", "/api/zalefi/backup/status",
                           "/api/zalefi/rbac/configx", "/api/export/csv"}) {
    EXPECT_TRUE(IsGatedPath(path)) << path;
  }
  for (const char* path : {"/api/state", "/api/zalefi/info", "/api/zalefi/rbac/login",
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

}  // namespace
}  // namespace zalefi::uzalefi::access
