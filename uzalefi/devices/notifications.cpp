#include "uzalefi/devices/notifications.h"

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

}  // namespace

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
