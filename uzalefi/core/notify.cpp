/*
 * Records a notification in a capped store, then shows it through a desktop notifier program. The
 * texts are trimmed and shortened first, so the stored entry and the shown message agree. The
 * stored setting and the caller's force decide only whether it is shown, not whether it is
 * recorded.
 */
#include "uzalefi/core/notify.h"

#include "uzalefi/core/integrations.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {
namespace {

bool DesktopNotificationsEnabled(TZalefiManager& manager) {
  const TJson settings = manager.LoadObjectStore(kIntegrationsStore, DefaultIntegrations);
  return IntegrationFlag(settings, "notificationsEnabled", true);
}

}  // namespace

std::vector<std::string> DesktopNotificationArgs(const std::string& app_name,
                                                 const std::string& title,
                                                 const std::string& body) {
  // The "--" ends the options, so a title such as "-5 items" is taken as text.
  return {"--app-name=" + app_name, "--", title, body};
}

bool Notify(TZalefiManager& manager, const std::string& title, const std::string& body, bool force,
            const std::string& kind) {
  // Kept in a store the info document reads on every visit: short texts.
  std::string shown_title = LimitText(Trim(title), kMaxStoredShortText);
  if (shown_title.empty()) shown_title = manager.AppName;
  const std::string shown_body = LimitText(Trim(body), kMaxStoredLongText);
  if (shown_body.empty()) return false;

  const bool enabled = DesktopNotificationsEnabled(manager);
  TJson entry = TJson::object();
  entry["createdAt"] = manager.NowText();
  entry["title"] = shown_title;
  entry["body"] = shown_body;
  entry["kind"] = LimitText(kind, kMaxStoredShortText);
  manager.PrependCapped(kNotificationsStore, entry, kNotificationsCap);

  // The entry is already stored here, so false can mean recorded but not shown; only an empty body
  // leaves no entry.
  if (!force && !enabled) return false;
  return manager
      .RunHidden(kDesktopNotifier, DesktopNotificationArgs(manager.AppName, shown_title, shown_body),
                 kDesktopNotificationLimitMs)
      .ok;
}

}  // namespace zalefi::uzalefi
