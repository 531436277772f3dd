// A suite manager on a fresh application folder, for tests of the suite's
// routes. The per-user secret key goes to a "keys" folder beside the
// application folder (never the real home), and Restart() (or StartManager())
// builds a new manager on the same folders, as a restart of the program would.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/temp_dir.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::testing {

class TSuiteFixture : public ::testing::Test {
 protected:
  TSuiteFixture() : app_(tmp_.path() / "app"), keys_(tmp_.path() / "keys") {
    std::filesystem::create_directories(app_);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    had_config_home_ = old != nullptr;
    if (old) old_config_home_ = old;
    ::setenv("XDG_CONFIG_HOME", keys_.c_str(), 1);
  }
  ~TSuiteFixture() override {
    manager_.reset();
    if (had_config_home_) {
      ::setenv("XDG_CONFIG_HOME", old_config_home_.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  // Builds the manager (again) with these options (default: the live system);
  // deployment problems go to log_ unless the options name another stream.
  uzalefi::TZalefiManager& StartManager(uzalefi::TSuiteOptions options = {}) {
    manager_.reset();
    if (options.log == nullptr) options.log = &log_;
    manager_ = std::make_unique<uzalefi::TZalefiManager>(
        "zalefi-laundry-pos", "Zalefi Wash: Laundry & Tailor", AppFolder(), 19026,
        std::move(options));
    return *manager_;
  }
  void Restart(uzalefi::TSuiteOptions options = {}) { StartManager(std::move(options)); }
  uzalefi::TZalefiManager& manager() {
    if (!manager_) StartManager();
    return *manager_;
  }

  // The application folder with its trailing "/".
  std::string AppFolder() const { return app_.string() + "/"; }
  void WriteAppFile(const std::string& relative_path, const std::string& bytes) const {
    const std::filesystem::path path = app_ / relative_path;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  uzalefi::TSuiteAnswer Get(const std::string& path) {
    return manager().HandleSuiteRequest("GET", path, "", "");
  }
  uzalefi::TSuiteAnswer Post(const std::string& path, const std::string& body) {
    return manager().HandleSuiteRequest("POST", path, "", body);
  }
  uzalefi::TJson GetJson(const std::string& path) {
    const uzalefi::TSuiteAnswer answer = Get(path);
    EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
    return uzalefi::TJson::parse(answer.body);
  }

  std::filesystem::path DataFile(const std::string& name) const { return app_ / "data" / name; }
  void WriteDataFile(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(app_ / "data");
    std::ofstream(DataFile(name), std::ios::binary) << text;
  }
  std::string ReadDataFile(const std::string& name) const {
    std::ifstream in(DataFile(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  TTempDir tmp_;
  std::filesystem::path app_;
  std::filesystem::path keys_;
  std::ostringstream log_;
  std::unique_ptr<uzalefi::TZalefiManager> manager_;

 private:
  bool had_config_home_ = false;
  std::string old_config_home_;
};

}  // namespace zalefi::testing
