// A suite manager in a fresh application folder, with its secret key kept in
// the test's own folder (XDG_CONFIG_HOME), for tests of suite services.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "app/route_runners.h"
#include "app/suite_wiring.h"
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
  uzalefi::TZalefiManager& StartManager(uzalefi::TSuiteOptions options = app::LiveSuiteOptions()) {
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

  // A request to the manager as the server would hand it on.
  uzalefi::TSuiteAnswer Get(const std::string& path) {
    return app::AnswerSuiteRequest(manager(), "GET", path, "", "");
  }
  uzalefi::TSuiteAnswer Post(const std::string& path, const std::string& body) {
    return app::AnswerSuiteRequest(manager(), "POST", path, "", body);
  }
  uzalefi::TJson GetJson(const std::string& path) {
    const uzalefi::TSuiteAnswer answer = Get(path);
    EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
    return uzalefi::TJson::parse(answer.body);
  }
  std::string ReadAppFile(const std::string& relative_path) const {
    std::ifstream in(tmp_.path() / "app" / relative_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // A suite store file in the data folder, as text.
  void WriteStore(const std::string& name, const std::string& text) const {
    WriteAppFile("data/" + name, text);
  }
  std::string ReadStore(const std::string& name) const { return ReadAppFile("data/" + name); }

  TTempDir tmp_;
  std::ostringstream log_;
  std::unique_ptr<uzalefi::TZalefiManager> manager_;
};

}  // namespace zalefi::testing
