// A suite manager in a fresh application folder for one test: its own secret
// key folder, a clock the test sets, no background work, and optionally a
// deployment file pointing the vendor service at a loopback fake.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::testing {

class TSettableClock : public uzalefi::IClock {
 public:
  std::chrono::system_clock::time_point Now() override { return now; }
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

class TSuiteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    std::filesystem::create_directories(dir_.file("app"));
  }
  void TearDown() override { manager_.reset(); }

  // The application folder, with its trailing separator.
  std::string AppFolder() const { return dir_.file("app") + "/"; }
  std::string DataFile(const std::string& name) const { return AppFolder() + "data/" + name; }

  void WriteAppFile(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path path = AppFolder() + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  uzalefi::TZalefiManager& Manager(const std::string& vendor_base_url = "") {
    if (!manager_) {
      if (!vendor_base_url.empty()) {
        WriteAppFile("deployment.json", "{\"vendorBaseUrl\":\"" + vendor_base_url + "\"}");
      }
      uzalefi::TSuiteOptions options;
      options.world.clock = clock_;
      options.steps = uzalefi::TRefreshSteps{};
      manager_ = std::make_unique<uzalefi::TZalefiManager>("zalefi-laundry-pos", "Zalefi Wash",
                                                           AppFolder(), 19026, std::move(options));
    }
    return *manager_;
  }

  TTempDir dir_;
  std::shared_ptr<TSettableClock> clock_ = std::make_shared<TSettableClock>();
  std::unique_ptr<uzalefi::TZalefiManager> manager_;
};

}  // namespace zalefi::testing
