/*
 * Checks how the manager takes its identity and settings from its constructor arguments, the
 * options, the deployment file and the environment, and how it opens web addresses. Most tests put
 * the inputs in place first, then build or fetch a manager and read its fields. The environment
 * variable is shared by the whole process, so the fixture clears it after each test. Opening an
 * address goes through a recording runner handed in with the options, which lets the test see the
 * exact program and arguments.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/fake_world.h"
#include "tests/support/suite_fixture.h"
#include "uzalefi/core/machine_identity.h"
#include "uzalefi/devices/hardware.h"
#include "uzalefi/updates/update_state.h"

namespace zalefi::uzalefi {
namespace {

class SuiteManager : public testing::TSuiteFixture {
 protected:
  ~SuiteManager() override { ::unsetenv("ZALEFI_API_BASE"); }
};

TEST_F(SuiteManager, FieldsAtConstruction) {
  // The spaces and capitals are deliberate: the slug is trimmed and lower-cased, while the display
  // name is only trimmed and keeps its inner space.
  TZalefiManager manager("  Zalefi-Laundry-POS ", "  Zalefi Wash  ", AppFolder(), 19026,
                         TSuiteOptions{});
  EXPECT_EQ(manager.AppSlug, "zalefi-laundry-pos");
  EXPECT_EQ(manager.AppName, "Zalefi Wash");
  EXPECT_EQ(manager.MachineId, MachineIdFromEnvironment(AppFolder()));
  // Four characters for "ZLM-" and twelve hex digits after it.
  EXPECT_EQ(manager.MachineId.size(), 16u);
  EXPECT_FALSE(manager.LanAddress.empty());
  EXPECT_EQ(UpdateStateOf(manager).Snapshot().status, "up_to_date");
  EXPECT_EQ(UpdateStateOf(manager).Snapshot().latest_version, "1.2.0");
  EXPECT_EQ(HardwareCacheOf(manager).Text(), "{\"printers\":[],\"modems\":[]}");
}

TEST_F(SuiteManager, DeploymentFileNamedByTheInstallationReplacesTheApplicationFolders) {
  // The two files carry different names, so the value that comes out tells which one was read.
  WriteAppFile("deployment.json", R"({"vendorSiteName":"Folder copy"})");
  const std::string elsewhere = (tmp_.path() / "etc-deployment.json").string();
  std::ofstream(elsewhere) << R"({"vendorSiteName":"Administrator's copy"})";
  TSuiteOptions options = app::LiveSuiteOptions();
  options.deployment_file = elsewhere;
  EXPECT_EQ(StartManager(options).Deployment.vendorSiteName, "Administrator's copy");

  TSuiteOptions missing = app::LiveSuiteOptions();
  missing.deployment_file = (tmp_.path() / "absent.json").string();
  EXPECT_EQ(StartManager(missing).Deployment.vendorSiteName, "Zalefi")
      << "a named file that is missing gives the built-ins, not the folder's file";
}

TEST_F(SuiteManager, VendorBaseComesFromTheEnvironmentThenTheDeploymentFile) {
  WriteAppFile("deployment.json", "{\"vendorBaseUrl\":\"http://127.0.0.1:7000\"}");
  EXPECT_EQ(manager().VendorBaseUrl(), "http://127.0.0.1:7000");
  const struct {
    const char* env;
    const char* expected;
  } cases[] = {
      {" http://127.0.0.1:7001/ ", "http://127.0.0.1:7001"},
      {"http://127.0.0.1:7002\\", "http://127.0.0.1:7002"},
      {"   ", "http://127.0.0.1:7000"},
  };
  for (const auto& c : cases) {
    ::setenv("ZALEFI_API_BASE", c.env, 1);
    EXPECT_EQ(manager().VendorBaseUrl(), c.expected) << "'" << c.env << "'";
    EXPECT_EQ(manager().VaultBaseUrl(), "http://127.0.0.1:7000") << "the vault ignores it";
  }
}

TEST_F(SuiteManager, OpenUrlStartsTheBrowserOnlyForSafeWebAddresses) {
  // The test keeps its own shared pointer so it can still read the recorded runs after the options
  // have been moved into the manager.
  auto runner = std::make_shared<testing::TRecordingRunner>();
  TSuiteOptions options = app::LiveSuiteOptions();
  options.world.runner = runner;
  StartManager(std::move(options));

  for (const char* url : {" https://pay.example/checkout?id=1&x=2 ", "HTTP://shop.lan:19026/"}) {
    EXPECT_TRUE(manager().OpenUrl(url)) << url;
  }
  // Besides other schemes and empty text, the list holds web addresses with quotes, "$(", a
  // backtick or a newline, which a shell or a command line could read as more than an address.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "",
                          "https://x/\"a", "https://x/$(id)", "https://x/'a", "https://x/`id`",
                          "https://x/\n--option"}) {
    EXPECT_FALSE(manager().OpenUrl(url)) << url;
  }
  const auto runs = runner->Runs();
  // Two runs for two accepted addresses shows that the refused ones never reached the runner. The
  // assertion stops the test here because runs[0] is indexed next.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[0].launched);
  EXPECT_EQ(runs[0].program, "xdg-open");
  // The address is passed as one argument with the outer spaces gone and its "&" untouched.
  EXPECT_EQ(runs[0].args, std::vector<std::string>{"https://pay.example/checkout?id=1&x=2"});
}

}  // namespace
}  // namespace zalefi::uzalefi
