// Notifications: the notify route under the desktop switch and force, what
// notify-send receives (a fake one on PATH), and the capped alert list.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/fake_program.h"
#include "tests/support/suite_fixture.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/devices/notifications.h"

namespace zalefi::uzalefi {
namespace {

using Notifications = zalefi::testing::TSuiteFixture;
using zalefi::testing::TFakeProgram;

constexpr const char* kRoute = "/api/zalefi/notify";
constexpr const char* kDelivered =
    R"({"ok":true,"osDelivered":true,"message":"Notification logged and dispatched to OS notification center."})";
constexpr const char* kLoggedOnly =
    R"({"ok":true,"osDelivered":false,"message":"Notification logged in app alert center."})";

TEST_F(Notifications, RouteAnswersByTheDesktopSwitchForceAndTheToolsResult) {
  struct Case {
    const char* name;
    bool enabled;
    const char* body;
    int tool_exit;
    const char* answer;
    bool tool_runs;
  };
  const Case cases[] = {
      {"enabled", true, R"({"title":"T","body":"B"})", 0, kDelivered, true},
      {"enabled, tool fails", true, R"({"title":"T","body":"B"})", 1, kLoggedOnly, true},
      {"disabled", false, R"({"title":"T","body":"B"})", 0, kLoggedOnly, false},
      {"disabled, forced", false, R"({"title":"T","body":"B","force":true})", 0, kDelivered, true},
      {"disabled, force as text", false, R"({"title":"T","body":"B","force":"true"})", 0, kLoggedOnly, false},
  };
  int logged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TFakeProgram tool(tmp_.path() / c.name, kDesktopNotifier, c.tool_exit);
    Post("/api/zalefi/integrations", c.enabled ? R"({"notificationsEnabled":true})"
                                               : R"({"notificationsEnabled":false})");
    const TSuiteAnswer answer = Post(kRoute, c.body);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, c.answer);
    EXPECT_EQ(tool.WasRun(), c.tool_runs);
    EXPECT_EQ(manager().LoadArrayStore(kNotificationsStore).size(), static_cast<std::size_t>(++logged))
        << "the entry is logged whether or not the desktop shows it";
  }
}

TEST_F(Notifications, TitleWithApostropheAndLeadingDashReachesNotifySendUnchanged) {
  const TFakeProgram tool(tmp_.path(), kDesktopNotifier);
  const TSuiteAnswer answer =
      Post(kRoute, R"({"title":"  -Mama's \"Best\" Wash; $(rm -rf /)  ","body":" It's ready `now` ","kind":"backup"})");
  EXPECT_EQ(answer.body, kDelivered);
  EXPECT_EQ(tool.Args(), (std::vector<std::string>{"--app-name=Zalefi Wash", "--",
                                                   "-Mama's \"Best\" Wash; $(rm -rf /)",
                                                   "It's ready `now`"}));
  const TJson entry = manager().LoadArrayStore(kNotificationsStore).at(0);
  EXPECT_EQ(entry["title"], "-Mama's \"Best\" Wash; $(rm -rf /)");
  EXPECT_EQ(entry["kind"], "backup");
}

TEST_F(Notifications, DefaultsFillMissingOrEmptyMembersInEntryOrder) {
  const TFakeProgram tool(tmp_.path(), kDesktopNotifier, 1);
  Post(kRoute, R"({"title":"   ","body":"","kind":7})");
  const TJson entry = manager().LoadArrayStore(kNotificationsStore).at(0);
  std::string order;
  for (const auto& item : entry.items()) order += item.key() + ",";
  EXPECT_EQ(order, "createdAt,title,body,kind,");
  EXPECT_EQ(entry["title"], "Zalefi Wash");
  EXPECT_EQ(entry["body"], kDefaultNotificationBody);
  EXPECT_EQ(entry["kind"], "info");
  EXPECT_EQ(entry["createdAt"].get<std::string>().size(), 19u);
}

TEST_F(Notifications, NotifyWithTheLockHeldAndEmptyBodyLogsNothing) {
  const TFakeProgram tool(tmp_.path(), kDesktopNotifier);
  {
    const auto hold = manager().HoldStores();
    EXPECT_TRUE(Notify(manager(), "", "Backup saved", false, "backup")) << "re-entrant lock";
    EXPECT_FALSE(Notify(manager(), "Title", "   ", true, "info"));
  }
  const TJson list = manager().LoadArrayStore(kNotificationsStore);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["title"], "Zalefi Wash");
}

TEST_F(Notifications, TheTwentySixthNotificationDropsTheOldest) {
  Post("/api/zalefi/integrations", R"({"notificationsEnabled":false})");
  for (int i = 1; i <= 26; ++i) {
    EXPECT_FALSE(Notify(manager(), "n" + std::to_string(i), "body", false, "info"));
  }
  const TJson list = manager().LoadArrayStore(kNotificationsStore);
  ASSERT_EQ(list.size(), 25u);
  EXPECT_EQ(list.front()["title"], "n26");
  EXPECT_EQ(list.back()["title"], "n2");
}

}  // namespace
}  // namespace zalefi::uzalefi
