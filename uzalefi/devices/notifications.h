// Notifications: every suite event (and the front end) is logged in the in-app
// alert list, "zalefi_notifications.json" (newest first, 25 kept), and shown
// on the desktop through notify-send unless the shop has switched desktop
// notifications off.
#pragma once

#include <string>
#include <vector>

#include "uzalefi/core/suite_request.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

inline constexpr const char* kDesktopNotifier = "notify-send";
inline constexpr int kDesktopNotificationLimitMs = 4500;
inline constexpr const char* kDefaultNotificationBody = "Desktop & mobile notification channel active.";

// The notify-send arguments. Each value travels as one argument after "--",
// so a title that begins with "-" is not read as an option and no shell ever
// parses the text.
std::vector<std::string> DesktopNotificationArgs(const std::string& app_name,
                                                 const std::string& title,
                                                 const std::string& body);

// Logs the notification and shows it on the desktop when notifications are on
// or force is set; true when the desktop showed it. An empty body (after
// trimming) is neither logged nor shown; an empty title becomes the app name.
// Callable with the manager's lock held (it is re-entrant); the desktop tool
// then runs under it, otherwise outside it.
bool Notify(TZalefiManager& manager, const std::string& title, const std::string& body, bool force,
            const std::string& kind);

// POST "/api/zalefi/notify".
void HandleNotify(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);

}  // namespace zalefi::uzalefi
