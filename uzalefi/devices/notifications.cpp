#include "uzalefi/devices/notifications.h"

#include <mutex>

#include "uzalefi/core/integrations.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {
namespace {

// A text member of the request, trimmed; missing, empty or not text gives the
// default, so the route never answers "logged" for an entry it dropped.
std::string TextOr(const TJson& body, const char* key, const std::string& fallback) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return fallback;
  std::string text = Trim(it->get<std::string>());
  return text.empty() ? fallback : text;
}

bool DesktopNotificationsEnabled(TZalefiManager& manager) {
  std::lock_guard<std::recursive_mutex> hold(manager.Lock);
  const TJson settings = manager.LoadObjectStore(kIntegrationsStore, DefaultIntegrations);
  return IntegrationFlag(settings, "notificationsEnabled", true);
}

}  // namespace

std::vector<std::string> DesktopNotificationArgs(const std::string& app_name,
                                                 const std::string& title,
                                                 const std::string& body) {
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

  if (!force && !enabled) return false;
  return manager
      .RunHidden(kDesktopNotifier, DesktopNotificationArgs(manager.AppName, shown_title, shown_body),
                 kDesktopNotificationLimitMs)
      .ok;
}

void HandleNotify(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer) {
  const TJson& body = request.body_object;
  const auto force_it = body.find("force");
  const bool force = force_it != body.end() && force_it->is_boolean() && force_it->get<bool>();
  const bool delivered =
      Notify(manager, TextOr(body, "title", manager.AppName),
             TextOr(body, "body", kDefaultNotificationBody), force, TextOr(body, "kind", "info"));
  TJson reply = TJson::object();
  reply["ok"] = true;
  reply["osDelivered"] = delivered;
  reply["message"] = std::string("Notification logged") +
                     (delivered ? " and dispatched to OS notification center" : " in app alert center") +
                     ".";
  AnswerJson(answer, reply);
}

}  // namespace zalefi::uzalefi
