// A suite manager in a fresh application folder, with its secret key kept in
// the test's own folder (XDG_CONFIG_HOME), for tests of suite services.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::testing {

class TSuiteFixture : public ::testing::Test {
 protected:
  TSuiteFixture() {
    ::setenv("XDG_CONFIG_HOME", tmp_.file("config").c_str(), 1);
    std::filesystem::create_directories(tmp_.path() / "app");
  }
  ~TSuiteFixture() override {
    manager_.reset();
    ::unsetenv("XDG_CONFIG_HOME");
  }

  // Builds the manager (again) with these options (default: the live system);
  // deployment problems go to log_.
  uzalefi::TZalefiManager& StartManager(uzalefi::TSuiteOptions options = {}) {
    manager_.reset();
    if (options.log == nullptr) options.log = &log_;
    manager_ = std::make_unique<uzalefi::TZalefiManager>("zalefi-laundry-pos", "Zalefi Wash",
                                                         AppFolder(), 19026, std::move(options));
    return *manager_;
  }
  uzalefi::TZalefiManager& manager() {
    if (!manager_) StartManager();
    return *manager_;
  }
  // The application folder with its trailing "/".
  std::string AppFolder() const { return (tmp_.path() / "app").string() + "/"; }
  void WriteAppFile(const std::string& relative_path, const std::string& bytes) const {
    const std::filesystem::path path = tmp_.path() / "app" / relative_path;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  TTempDir tmp_;
  std::ostringstream log_;
  std::unique_ptr<uzalefi::TZalefiManager> manager_;
};

}  // namespace zalefi::testing
