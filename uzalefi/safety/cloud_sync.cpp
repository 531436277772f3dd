/*
 * Exchanges the shop's state with a relay and applies the actions queued there by mobile users.
 * The state is fetched over HTTP from the program's own local API, pushed with the room code and
 * passkey, and the queued actions in the reply are replayed. If at least one was applied, the
 * state is fetched and pushed again so the relay sees the result. Export and import use the same
 * fetch and replay without the relay. The store lock is taken only around reading and writing the
 * settings, not across the HTTP calls.
 */
#include "uzalefi/safety/cloud_sync.h"

#include <exception>
#include <stdexcept>
#include <mutex>
#include <optional>

#include "uzalefi/core/integrations.h"
#include "uzalefi/core/local_read_key.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/vendor_api.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/safety/sync_replay.h"

namespace zalefi::uzalefi {
namespace {

constexpr std::size_t kMinCredentialLength = 4;

// The state document as the local API serves it. Only a 200 answer is the
// shop's state: an error page must never reach the relay as the shop's data.
std::optional<std::string> FetchLocalState(TZalefiManager& manager) {
  const std::string url = "http://127.0.0.1:" + std::to_string(manager.Port.load()) +
                          "/api/state?" + kLocalReadKeyName + "=" + LocalReadKey();
  const THttpReply reply = manager.HttpRequest("GET", url, "", "", "application/json");
  if (!reply.Succeeded() || reply.status != 200) return std::nullopt;
  return reply.body;
}

// Parses with exceptions turned off, so malformed text gives nothing instead of throwing.
std::optional<TJson> ParseJson(const std::string& text) {
  if (text.empty()) return std::nullopt;
  TJson value = TJson::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

struct TSyncCredentials {
  std::string room_code;
  std::string passkey;
};

// An empty argument falls back to the stored value. One made of blanks does not: it is trimmed to
// nothing and then fails the length check in CloudSyncNow. The room code is upper-cased, so " ab12
// " becomes "AB12", while the passkey keeps its letter case.
TSyncCredentials ChooseCredentials(TZalefiManager& manager, const std::string& room_code,
                                   const std::string& passkey) {
  const auto lock = manager.HoldStores();
  const TJson store = LoadIntegrations(manager);
  TSyncCredentials chosen;
  chosen.room_code = ToUpperAscii(
      Trim(room_code.empty() ? IntegrationText(store, "syncRoomCode") : room_code));
  chosen.passkey = Trim(passkey.empty() ? IntegrationText(store, "syncPasskey") : passkey);
  return chosen;
}

TJson PushRequest(TZalefiManager& manager, const TSyncCredentials& credentials, bool consume,
                  const std::string& state_text) {
  TJson push{{"room_code", credentials.room_code},
             {"passkey", credentials.passkey},
             {"machine_id", manager.MachineId},
             {"consume_queue", consume}};
  if (const auto state = ParseJson(state_text)) {
    push["state"] = *state;
  } else if (consume) {
    // State text that does not parse still goes out as a plain string in the first push; the
    // second push leaves the member out.
    push["state"] = state_text;
  }
  return push;
}

void StoreSyncSettings(TZalefiManager& manager, const TSyncCredentials& credentials,
                       const std::string& passkey_argument, const std::string& now) {
  const auto lock = manager.HoldStores();
  // Loaded afresh, because the replay ran since the credentials were chosen and saving an older
  // copy could undo changes made meanwhile.
  TJson store = LoadIntegrations(manager);
  store["syncRoomCode"] = credentials.room_code;
  // A passkey taken from the store is not written back; one given by the caller is kept only now,
  // after the relay has accepted it.
  if (!passkey_argument.empty()) store["syncPasskey"] = credentials.passkey;
  store["lastCloudSyncAt"] = now;
  std::string error;
  // The exception ends in CloudSyncNow, which turns it into the "incomplete" answer.
  if (!SaveIntegrations(manager, std::move(store), error)) throw std::runtime_error(error);
}

// Everything after the relay's first answer; any error raised here is the
// caller's "could not complete" answer.
TSuiteAnswer FinishExchange(TZalefiManager& manager, const TSyncCredentials& credentials,
                            const std::string& passkey_argument, const THttpReply& reply) {
  TSuiteAnswer answer;
  const auto relay = ParseJson(reply.body);
  if (!relay || !relay->is_object()) {
    AnswerError(answer, 502, kSyncIncompleteMessage);
    return answer;
  }
  // The relay's own refusal is passed on as it came. An error status is kept, so 403 stays 403,
  // but a 200 without "ok": true becomes 422 so that the caller does not take it for success.
  if (!reply.Succeeded() || relay->value("ok", TJson(false)) != TJson(true)) {
    AnswerJson(answer, *relay, reply.status >= 400 ? reply.status : 422);
    return answer;
  }
  TReplayCounts counts;
  const auto queued = relay->find("queued_actions");
  if (queued != relay->end() && queued->is_array() && !queued->empty()) {
    counts = ReplayActions(manager, *queued);
  }
  if (counts.applied >= 1) {
    if (const auto state = FetchLocalState(manager)) {
      // This push asks for no queue, and its result is ignored: the actions are already applied
      // here, and a later sync sends the state again.
      VendorSyncPush(manager, PushRequest(manager, credentials, false, *state));
    }
  }
  const std::string now = manager.NowText();
  StoreSyncSettings(manager, credentials, passkey_argument, now);
  const std::string count = std::to_string(counts.applied);
  // Dropping 11 characters leaves the time from a "yyyy-mm-dd hh:mm:ss" text; a shorter text would
  // throw. The room code may hold quotes, so it goes through JsonText, while the counts are plain
  // digits.
  answer.body = "{\"ok\":true,\"roomCode\":" + JsonText(TJson(credentials.room_code)) +
                ",\"appliedMobileActions\":" + count +
                ",\"refusedMobileActions\":" + std::to_string(counts.refused) +
                ",\"syncedAt\":\"" + now.substr(11) +
                "\",\"message\":\"Cloud Sync completed (" + count + " mobile action(s) merged).\"}";
  return answer;
}

}  // namespace

TJson ExportSyncState(TZalefiManager& manager) {
  TJson document{{"ok", true},
                 {"appSlug", manager.AppSlug},
                 {"appName", manager.AppName},
                 {"version", kProductVersion},
                 {"machineId", manager.MachineId},
                 {"exportedAt", manager.NowText()}};
  // Without a readable state the document still says ok and merely lacks the "state" member.
  if (const auto text = FetchLocalState(manager)) {
    if (const auto state = ParseJson(*text)) document["state"] = *state;
  }
  return document;
}

TJson ImportMobileActions(TZalefiManager& manager, const TJson& body) {
  const auto actions = body.find("actions");
  // A missing or mistyped list counts as no actions, giving 0 applied and 0 refused. The state is
  // fetched after the replay so that it includes the applied actions.
  const TReplayCounts counts = (actions != body.end() && actions->is_array())
                                   ? ReplayActions(manager, *actions)
                                   : TReplayCounts{};
  TJson answer{{"ok", true}, {"appliedCount", counts.applied}, {"refusedCount", counts.refused}};
  if (const auto text = FetchLocalState(manager)) {
    if (const auto state = ParseJson(*text)) answer["state"] = *state;
  }
  return answer;
}

TSuiteAnswer CloudSyncNow(TZalefiManager& manager, const std::string& room_code,
                          const std::string& passkey) {
  TSuiteAnswer answer;
  const TSyncCredentials credentials = ChooseCredentials(manager, room_code, passkey);
  // The checks run from cheapest to costliest, and nothing is sent until the credentials, the
  // service set-up and the local state are all in order.
  if (credentials.room_code.size() < kMinCredentialLength ||
      credentials.passkey.size() < kMinCredentialLength) {
    AnswerError(answer, 422, kSyncCodeMissingMessage);
    return answer;
  }
  if (!manager.VendorServiceConfigured()) {
    AnswerError(answer, 503, kNoSyncServiceMessage);
    return answer;
  }
  const auto state = FetchLocalState(manager);
  if (!state) {
    AnswerError(answer, 500, kSyncStateUnreadableMessage);
    return answer;
  }
  const THttpReply reply = VendorSyncPush(manager, PushRequest(manager, credentials, true, *state));
  if (!reply.arrived) {
    AnswerError(answer, 502, kSyncUnreachableMessage);
    return answer;
  }
  try {
    return FinishExchange(manager, credentials, passkey, reply);
  } catch (...) {
    // Actions may already have been replayed when an error lands here, so this answer does not
    // mean that nothing changed.
    AnswerError(answer, 502, kSyncIncompleteMessage);
    return answer;
  }
}

void CloudSyncStep(TZalefiManager& manager) {
  {
    const auto lock = manager.HoldStores();
    const TJson store = LoadIntegrations(manager);
    if (!IntegrationFlag(store, "cloudSyncEnabled", false)) return;
    if (Trim(IntegrationText(store, "syncRoomCode")).size() < kMinCredentialLength) return;
    if (Trim(IntegrationText(store, "syncPasskey")).size() < kMinCredentialLength) return;
  }
  // Called once the block above has released the lock. Empty arguments select the stored
  // credentials, and the result is dropped, so a failed sync waits for a later step.
  CloudSyncNow(manager, "", "");
}

void HandleSyncExport(TZalefiManager& manager, const TSuiteRequest& /*request*/,
                      TSuiteAnswer& answer) {
  AnswerJson(answer, ExportSyncState(manager));
}

void HandleSyncImport(TZalefiManager& manager, const TSuiteRequest& request,
                      TSuiteAnswer& answer) {
  AnswerJson(answer, ImportMobileActions(manager, request.body_object));
}

void HandleCloudSyncNow(TZalefiManager& manager, const TSuiteRequest& request,
                        TSuiteAnswer& answer) {
  const TJson& body = request.body_object;
  const std::string code = IntegrationText(body, "syncRoomCode");
  const std::string passkey = IntegrationText(body, "syncPasskey");
  const TSuiteAnswer result = CloudSyncNow(manager, code, passkey);
  // Only the status and body are copied; other members of the caller's answer stay as they were.
  answer.status = result.status;
  answer.body = result.body;
}

}  // namespace zalefi::uzalefi
