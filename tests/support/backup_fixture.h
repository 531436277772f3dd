// The suite fixture for backup tests: a clock the test sets, no background
// work, and optionally a deployment file pointing the vault at a loopback fake.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/fake_world.h"
#include "tests/support/suite_fixture.h"

namespace zalefi::testing {

class TSettableClock : public uzalefi::IClock {
 public:
  std::chrono::system_clock::time_point Now() override { return now; }
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

class TBackupFixture : public TSuiteFixture {
 protected:
  std::string DataFile(const std::string& name) const { return AppFolder() + "data/" + name; }

  // The manager, made at the first call (with the vault at vendor_base_url
  // when one is given).
  uzalefi::TZalefiManager& Manager(const std::string& vendor_base_url = "") {
    if (manager_) return *manager_;
    if (!vendor_base_url.empty()) {
      WriteAppFile("deployment.json", "{\"vendorBaseUrl\":\"" + vendor_base_url + "\"}");
    }
    uzalefi::TSuiteOptions options = app::LiveSuiteOptions();
    options.world.clock = clock_;
    // Desktop notifications are recorded, not shown; tests of the folder
    // picker run a fake tool for real.
    if (!real_runner_) options.world.runner = runner_;
    options.steps = uzalefi::TRefreshSteps{};
    return StartManager(std::move(options));
  }

  std::shared_ptr<TSettableClock> clock_ = std::make_shared<TSettableClock>();
  std::shared_ptr<TRecordingRunner> runner_ = std::make_shared<TRecordingRunner>();
  bool real_runner_ = false;
};

}  // namespace zalefi::testing
