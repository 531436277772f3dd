// The notify route: the front end's own events join the suite's (Notify, in
// core) in the in-app alert list and on the desktop.
#pragma once

#include <string>

#include "uzalefi/core/notify.h"
#include "uzalefi/core/suite_request.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

inline constexpr const char* kDefaultNotificationBody = "Desktop & mobile notification channel active.";

// POST "/api/zalefi/notify".
void HandleNotify(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);

}  // namespace zalefi::uzalefi
