#include "uzalefi/safety/sync_replay.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {
namespace {

constexpr const char* kCustomerSaveRoute = "/api/zalefi/customers";

std::string PathWithoutQuery(const std::string& path) {
  return path.substr(0, path.find('?'));
}

// Only printable ASCII without spaces can stand in a request line.
bool IsPlainTarget(const std::string& path) {
  for (const unsigned char c : path) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

// The HTTP client folds "." and ".." segments away before sending, so
// "/api/x/../zalefi/rbac/save" would leave as a staff-access write: a path
// with such a segment is judged unsafe rather than normalised here.
bool HasDotSegment(const std::string& path) {
  const std::string route = PathWithoutQuery(path);
  std::size_t begin = 0;
  while (begin <= route.size()) {
    const std::size_t end = std::min(route.find('/', begin), route.size());
    const std::string segment = route.substr(begin, end - begin);
    if (segment == "." || segment == "..") return true;
    begin = end + 1;
  }
  return false;
}

// The method goes into the request line as it stands: letters only, so no
// action can smuggle a second request or header through it.
bool IsPlainMethod(const std::string& method) {
  if (method.empty()) return false;
  for (const char c : method) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

long long NowSeconds(TZalefiManager& manager) {
  return std::chrono::duration_cast<std::chrono::seconds>(
             manager.World().clock->Now().time_since_epoch())
      .count();
}

std::string ActionId(const TJson& action) {
  const auto found = action.find("id");
  if (found == action.end() || !found->is_string()) return {};
  return Trim(found->get<std::string>());
}

// Drops ids older than the keep period; returns whether the id is still kept.
bool PruneAndFind(TJson& kept, const std::string& id, long long now) {
  TJson fresh = TJson::array();
  bool found = false;
  for (const TJson& entry : kept) {
    if (!entry.is_object() || !entry.contains("id") || !entry.contains("at")) continue;
    if (!entry["at"].is_number_integer() || !entry["id"].is_string()) continue;
    if (now - entry["at"].get<long long>() > kReplayedIdKeepSeconds) continue;
    if (entry["id"] == id) found = true;
    fresh.push_back(entry);
  }
  kept = std::move(fresh);
  return found;
}

// Records the id before the action is sent, so an exchange running at the
// same time skips it too. False when it was already there (or cannot be
// recorded, which would let a re-delivery through).
bool ClaimId(TZalefiManager& manager, const std::string& id) {
  const auto lock = manager.HoldStores();
  TJson kept = manager.LoadArrayStore(kSyncReplayedStore);
  if (PruneAndFind(kept, id, NowSeconds(manager))) return false;
  kept.push_back(TJson{{"id", id}, {"at", NowSeconds(manager)}});
  return manager.SaveStore(kSyncReplayedStore, kept);
}

// An action that got no answer was not applied; a later delivery may try again.
void ReleaseId(TZalefiManager& manager, const std::string& id) {
  const auto lock = manager.HoldStores();
  TJson kept = manager.LoadArrayStore(kSyncReplayedStore);
  TJson rest = TJson::array();
  for (const TJson& entry : kept) {
    if (!(entry.is_object() && entry.value("id", TJson()) == id)) rest.push_back(entry);
  }
  manager.SaveStore(kSyncReplayedStore, rest);
}

THttpReply SendAction(TZalefiManager& manager, const std::string& method,
                      const std::string& path, const std::string& body) {
  const std::string url = "http://127.0.0.1:" + std::to_string(manager.Port.load()) + path;
  return manager.HttpRequest(method, url, body, "application/json", "application/json");
}

// The key an id-less action is kept under: what it does, and how many
// identical id-less actions came before it in this delivery, so that two
// equal payments queued on purpose are both applied.
std::string FingerprintId(const std::string& method, const std::string& path,
                          const std::string& body, std::map<std::string, int>& seen) {
  const std::string digest = Sha256Hex(method + '\n' + path + '\n' + body);
  return "fp:" + digest + ":" + std::to_string(seen[digest]++);
}

// Settings, the price list and presets are changed at the shop's own screen:
// an action that came through the relay never reaches them, whoever's session
// it carries and whether staff access is on or off.
bool ReachesShopSetup(const std::string& path) {
  const std::string route = path.substr(0, path.find_first_of("?#"));
  return route == "/api/settings" || route == "/api/service" || route == "/api/preset";
}

}  // namespace

bool IsReplayableAction(const std::string& method, const std::string& path) {
  if (!IsPlainMethod(method)) return false;
  if (path.empty() || !path.starts_with("/api/") || !IsPlainTarget(path)) return false;
  if (HasDotSegment(path) || ReachesShopSetup(path)) return false;
  if (!StartsWithNoCase(path, "/api/zalefi/")) return true;
  return method == "POST" && PathWithoutQuery(path) == kCustomerSaveRoute;
}

std::string ActionBodyText(const TJson& action) {
  const auto body = action.find("body");
  if (body == action.end()) return "{}";
  if (body->is_object()) return JsonText(*body);
  if (body->is_string()) return body->get<std::string>();
  return "{}";
}

TReplayCounts ReplayActions(TZalefiManager& manager, const TJson& actions) {
  TReplayCounts counts;
  if (!actions.is_array()) return counts;
  std::map<std::string, int> seen_fingerprints;
  for (const TJson& action : actions) {
    if (!action.is_object()) continue;
    const TJson method_value = action.value("method", TJson("POST"));
    const TJson path_value = action.value("path", TJson(""));
    const std::string method =
        ToUpperAscii(Trim(method_value.is_string() ? method_value.get<std::string>() : "POST"));
    const std::string path = Trim(path_value.is_string() ? path_value.get<std::string>() : "");
    if (!IsReplayableAction(method, path)) continue;
    const std::string body = ActionBodyText(action);
    std::string id = ActionId(action);
    if (id.empty()) id = FingerprintId(method, path, body, seen_fingerprints);
    if (!ClaimId(manager, id)) continue;
    const THttpReply reply = SendAction(manager, method, path, body);
    if (reply.Succeeded()) {
      ++counts.applied;
      continue;
    }
    ReleaseId(manager, id);
    if (reply.arrived) ++counts.refused;
  }
  return counts;
}

}  // namespace zalefi::uzalefi
