/*
 * Checks how the preferred port and the database path are read from optional text, with a fallback
 * when it is absent or blank.
 */
#include <gtest/gtest.h>

#include "host/app_config.h"

namespace zalefi::host {
namespace {

TEST(PreferredPort, ReadsTrimmedIntegersAndWrapsToSixteenBits) {
  struct Case {
    std::optional<std::string> value;
    std::uint16_t expected;
  };
  // A number that fits an int wraps modulo 65536: 70000 - 65536 = 4464, and -1 becomes 65535. The
  // larger 99999999999 falls back to 19026.
  const Case cases[] = {
      {std::nullopt, 19026}, {"", 19026},        {"   ", 19026}, {"abc", 19026},
      {" 8080 ", 8080},      {"70000", 4464},    {"-1", 65535},  {"12ab", 19026},
      {"99999999999", 19026}, {"+8081", 8081},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadPreferredPort(c.value), c.expected) << (c.value ? *c.value : "<unset>");
  }
}

TEST(DatabasePath, BlankMeansDataFolderOtherwiseUnchanged) {
  EXPECT_EQ(ReadDatabasePath(std::nullopt, "/app/"), "/app/data/laundry_pos.sqlite3");
  EXPECT_EQ(ReadDatabasePath("  ", "/app/"), "/app/data/laundry_pos.sqlite3");
  EXPECT_EQ(ReadDatabasePath(" shop.db ", "/app/"), "shop.db");
}

}  // namespace
}  // namespace zalefi::host
