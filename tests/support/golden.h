// Expected outputs kept beside the tests, compared byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace zalefi::testing {

inline std::string ReadGolden(const std::string& name) {
  std::ifstream in(std::string(ZALEFI_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing golden file " << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace zalefi::testing
