/*
 * Keeps the provider settings as one JSON object whose secrets are protected in the saved store
 * and plain in memory. LoadIntegrations undoes the protection, ApplyIntegrationsSave merges a
 * request into the plain store, and SaveIntegrations protects the secrets again before writing;
 * HandleIntegrationsSave runs them in that order while it holds the stores. IntegrationsView turns
 * a plain store into what the front end may see, with masks for secrets, and the save path
 * recognises those masks when they come back.
 */
#include "uzalefi/core/integrations.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <tuple>

#include "uzalefi/core/secrets.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {
namespace {

using json = TJson;

// The top-level members that TransformIntegrationSecrets protects. A new secret must be added
// here, or it would be written as plain text.
constexpr std::array<const char*, 4> kSecretMembers = {"paystackSecretKey", "paypalClientSecret",
                                                       "mspaceApiKey", "syncPasskey"};
constexpr std::array<const char*, 3> kProviderConfigs = {"smsProviderConfig", "emailProviderConfig",
                                                         "waProviderConfig"};
// Looked up inside each provider configuration for protecting, masking and restoring alike, so one
// new entry covers all three.
constexpr std::array<const char*, 4> kConfigSecretMembers = {"apiKey", "apiSecret", "authToken",
                                                             "accessToken"};

// The request value as text: JSON text trimmed (and cut to the stored-text
// limit: the store is read on every send and in the info document),
// anything else empty.
std::string RequestText(const json& request, const char* key) {
  const auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return std::string();
  return LimitText(Trim(it->get<std::string>()), kMaxStoredLongText);
}

// A provider configuration keeps at most this many members, each text cut
// to the stored-text limit; nested arrays and objects (which no provider
// reads) are dropped, other values kept as sent.
constexpr std::size_t kMaxConfigMembers = 32;

json BoundedConfig(const json& value) {
  json bounded = json::object();
  for (const auto& member : value.items()) {
    // Counts the members kept so far, so dropped ones take no place.
    if (bounded.size() >= kMaxConfigMembers) break;
    if (member.value().is_structured() || member.key().size() > kMaxStoredShortText) continue;
    bounded[member.key()] = member.value().is_string()
                                ? json(LimitText(member.value().get<std::string>(), kMaxStoredLongText))
                                : member.value();
  }
  return bounded;
}

// Only a JSON true counts; the text "true" or the number 1 does not set a flag.
bool RequestTrue(const json& request, const char* key) {
  const auto it = request.find(key);
  return it != request.end() && it->is_boolean() && it->get<bool>();
}

// One rule of the save table: runs only when the request names the key.
template <typename Rule>
void WhenPresent(const json& request, const char* key, Rule rule) {
  // A null counts as present: SaveTrimmed then stores empty text, while SaveSecret keeps the old
  // value. The check also guards request[key], which needs an existing key on a const object.
  if (request.contains(key)) rule(request[key]);
}

void SaveTrimmed(json& store, const json& request, const char* key) {
  WhenPresent(request, key, [&](const json&) { store[key] = RequestText(request, key); });
}

// A text member that falls back to its default when the value is not text.
void SaveWord(json& store, const json& request, const char* key, const char* fallback,
              std::string (*fold)(std::string_view)) {
  // Empty text is still text, so it is stored empty and does not bring the fallback. For
  // paystackCurrency, " usd " becomes "USD" and the number 5 becomes "KES".
  WhenPresent(request, key, [&](const json& value) {
    store[key] = value.is_string()
                     ? fold(LimitText(Trim(value.get<std::string>()), kMaxStoredShortText))
                     : fallback;
  });
}

// An empty secret keeps the stored one, so a form that does not show secrets
// can be saved without wiping them.
void SaveSecret(json& store, const json& request, const char* key) {
  WhenPresent(request, key, [&](const json&) {
    std::string secret = RequestText(request, key);
    if (!secret.empty()) store[key] = std::move(secret);
  });
}

// Called after SaveSecret for the same key, so the flag wins over a secret sent in the same
// request.
void ClearWhenAsked(json& store, const json& request, const char* flag, const char* key) {
  if (RequestTrue(request, flag)) store[key] = "";
}

// The view shows configuration secrets as masks; a mask sent back unchanged
// means "keep what is stored" rather than "store the mask".
json WithMaskedSecretsRestored(json incoming, const json& stored) {
  if (!stored.is_object()) return incoming;
  for (const char* member : kConfigSecretMembers) {
    const std::string old_value = IntegrationText(stored, member);
    if (old_value.empty()) continue;
    // The stored value is masked again for the comparison, so it must be the plain secret here. A
    // member the request leaves out is not carried over, because the new configuration replaces
    // the old one whole.
    const auto it = incoming.find(member);
    if (it != incoming.end() && it->is_string() && *it == MaskSecret(old_value)) *it = old_value;
  }
  return incoming;
}

// A configuration member that says where its secrets are sent.
constexpr std::array<const char*, 1> kConfigAddressMembers = {"instanceUrl"};

// An address that is missing and one that is not text read alike, and outer spaces do not count.
// Any other difference, even a trailing slash, makes it a new address.
bool SameAddress(const json& incoming, const json& stored) {
  for (const char* member : kConfigAddressMembers) {
    if (Trim(IntegrationText(incoming, member)) != Trim(IntegrationText(stored, member))) {
      return false;
    }
  }
  return true;
}

// A stored secret stays only while it goes to the same provider at the same
// address: a new provider or instance address needs the secret entered again,
// so a changed address can never collect the secret stored for the old one.
void SaveConfig(json& store, const json& request, const char* key, bool same_provider) {
  WhenPresent(request, key, [&](const json& value) {
    if (!value.is_object()) return;
    // Copied, because the old secrets are still needed while store[key] is being replaced.
    const json stored = store.contains(key) ? store[key] : json();
    const bool same_destination = same_provider && stored.is_object() && SameAddress(value, stored);
    const json bounded = BoundedConfig(value);
    store[key] = same_destination ? WithMaskedSecretsRestored(bounded, stored) : bounded;
  });
}

std::string WithoutOneTrailingSlash(std::string url) {
  if (!url.empty() && (url.back() == '/' || url.back() == '\\')) url.pop_back();
  return url;
}

void AddSecretState(json& view, const json& store, const char* secret, const char* configured,
                    const char* mask) {
  const std::string value = IntegrationText(store, secret);
  // A secret of nothing but spaces is reported as not configured.
  view[configured] = !Trim(value).empty();
  view[mask] = MaskSecret(value);
}

json MaskedConfig(const json& store, const char* key) {
  // IntegrationObject returns a copy, so the masks written below do not reach the store.
  json config = IntegrationObject(store, key);
  for (const char* member : kConfigSecretMembers) {
    const auto it = config.find(member);
    if (it != config.end() && it->is_string()) *it = MaskSecret(it->get<std::string>());
  }
  return config;
}

}  // namespace

// The three providers and their configurations have no entry here; their fallbacks stand where
// they are read and saved. The defaults given here are repeated as fallbacks in
// ApplyIntegrationsSave and IntegrationsView, so change them together.
json DefaultIntegrations() {
  return json{
      {"paystackPublicKey", ""},  {"paystackSecretKey", ""},
      {"paystackCurrency", "KES"}, {"paypalClientId", ""},
      {"paypalClientSecret", ""}, {"paypalMode", "live"},
      {"mspaceEndpoint", kDefaultMspaceEndpoint},
      {"mspaceApiKey", ""},       {"mspaceUsername", ""},
      {"mspaceSenderId", ""},     {"mspaceMethod", "POST_JSON"},
      {"defaultSmsChannel", "mspace"},
      {"defaultPrinter", ""},     {"modemPort", ""},
      {"modemImei", ""},          {"modemModel", ""},
      {"simNetwork", ""},         {"syncRoomCode", ""},
      {"syncPasskey", ""},        {"cloudSyncEnabled", false},
      {"lastCloudSyncAt", ""},    {"notificationsEnabled", true},
  };
}

// The fallback replaces a missing member or one of the wrong type, but not a stored empty text: a
// paypalMode of "" is returned as "", not as "live".
std::string IntegrationText(const json& store, const std::string& key, const std::string& fallback) {
  const auto it = store.find(key);
  if (it == store.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

bool IntegrationFlag(const json& store, const std::string& key, bool fallback) {
  const auto it = store.find(key);
  if (it == store.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

json IntegrationObject(const json& store, const std::string& key) {
  const auto it = store.find(key);
  if (it == store.end() || !it->is_object()) return json::object();
  return *it;
}

void ApplyIntegrationsSave(json& store, const json& request) {
  // A store that is not an object starts again from the defaults, even if the request then turns
  // out to be unusable.
  if (!store.is_object()) store = DefaultIntegrations();
  if (!request.is_object()) return;
  SaveTrimmed(store, request, "paystackPublicKey");
  SaveSecret(store, request, "paystackSecretKey");
  ClearWhenAsked(store, request, "clearPaystackSecret", "paystackSecretKey");
  SaveWord(store, request, "paystackCurrency", "KES", ToUpperAscii);
  SaveTrimmed(store, request, "paypalClientId");
  SaveSecret(store, request, "paypalClientSecret");
  ClearWhenAsked(store, request, "clearPaypalSecret", "paypalClientSecret");
  SaveWord(store, request, "paypalMode", "live", ToLowerAscii);
  WhenPresent(request, "mspaceEndpoint", [&](const json&) {
    const std::string endpoint = RequestText(request, "mspaceEndpoint");
    // An empty endpoint stands for the built-in one and is compared as such, so emptying a custom
    // endpoint also drops its key.
    const std::string chosen = endpoint.empty() ? kDefaultMspaceEndpoint : endpoint;
    // The stored key was given for the old endpoint: a new one needs it again.
    if (WithoutOneTrailingSlash(chosen) !=
        WithoutOneTrailingSlash(Trim(IntegrationText(store, "mspaceEndpoint")))) {
      // Has to happen before SaveSecret below, so that a key sent together with the new endpoint
      // is kept.
      store["mspaceApiKey"] = "";
    }
    store["mspaceEndpoint"] = chosen;
  });
  SaveSecret(store, request, "mspaceApiKey");
  ClearWhenAsked(store, request, "clearMspaceApiKey", "mspaceApiKey");
  SaveTrimmed(store, request, "mspaceUsername");
  SaveTrimmed(store, request, "mspaceSenderId");
  SaveWord(store, request, "mspaceMethod", "POST_JSON", ToUpperAscii);
  for (const auto& [provider, fallback, config] :
       {std::tuple{"smsProvider", "mspace", "smsProviderConfig"},
        std::tuple{"emailProvider", "resend", "emailProviderConfig"},
        std::tuple{"waProvider", "direct_wa", "waProviderConfig"}}) {
    // Read before SaveWord overwrites it, to tell SaveConfig whether the provider changed. With no
    // emailProvider stored, a request for "Resend" compares "resend" with "resend" and masks are
    // restored; a request for "sendgrid" differs and they are not.
    const std::string before = IntegrationText(store, provider, fallback);
    SaveWord(store, request, provider, fallback, ToLowerAscii);
    SaveConfig(store, request, config, before == IntegrationText(store, provider, fallback));
  }
  SaveWord(store, request, "defaultSmsChannel", "mspace", ToLowerAscii);
  SaveTrimmed(store, request, "defaultPrinter");
  SaveTrimmed(store, request, "modemPort");
  WhenPresent(request, "modemImei", [&](const json&) {
    store["modemImei"] = DigitsOnly(RequestText(request, "modemImei"));
  });
  SaveTrimmed(store, request, "modemModel");
  SaveTrimmed(store, request, "simNetwork");
  WhenPresent(request, "syncRoomCode", [&](const json&) {
    store["syncRoomCode"] = ToUpperAscii(RequestText(request, "syncRoomCode"));
  });
  SaveSecret(store, request, "syncPasskey");
  // Both switches take their default when the value is not a boolean: cloud sync goes off,
  // notifications go on. A null therefore turns notifications on.
  WhenPresent(request, "cloudSyncEnabled", [&](const json& value) {
    store["cloudSyncEnabled"] = value.is_boolean() && value.get<bool>();
  });
  WhenPresent(request, "notificationsEnabled", [&](const json& value) {
    store["notificationsEnabled"] = value.is_boolean() ? value.get<bool>() : true;
  });
}

// Members are picked by name, so a new store member stays out of the view until it is added here,
// and a secret cannot slip in by being copied along.
json IntegrationsView(const json& store) {
  json view = json::object();
  view["paystackPublicKey"] = IntegrationText(store, "paystackPublicKey");
  AddSecretState(view, store, "paystackSecretKey", "paystackSecretConfigured", "paystackSecretMask");
  view["paystackCurrency"] = IntegrationText(store, "paystackCurrency", "KES");
  view["paypalClientId"] = IntegrationText(store, "paypalClientId");
  AddSecretState(view, store, "paypalClientSecret", "paypalSecretConfigured", "paypalSecretMask");
  view["paypalMode"] = IntegrationText(store, "paypalMode", "live");
  view["mspaceEndpoint"] = IntegrationText(store, "mspaceEndpoint", kDefaultMspaceEndpoint);
  AddSecretState(view, store, "mspaceApiKey", "mspaceApiKeyConfigured", "mspaceApiKeyMask");
  view["mspaceUsername"] = IntegrationText(store, "mspaceUsername");
  view["mspaceSenderId"] = IntegrationText(store, "mspaceSenderId");
  view["mspaceMethod"] = IntegrationText(store, "mspaceMethod", "POST_JSON");
  view["smsProvider"] = IntegrationText(store, "smsProvider", "mspace");
  view["smsProviderConfig"] = MaskedConfig(store, "smsProviderConfig");
  view["emailProvider"] = IntegrationText(store, "emailProvider", "resend");
  view["emailProviderConfig"] = MaskedConfig(store, "emailProviderConfig");
  view["waProvider"] = IntegrationText(store, "waProvider", "direct_wa");
  view["waProviderConfig"] = MaskedConfig(store, "waProviderConfig");
  view["defaultSmsChannel"] = IntegrationText(store, "defaultSmsChannel", "mspace");
  for (const char* key : {"defaultPrinter", "modemPort", "modemImei", "modemModel", "simNetwork",
                          "syncRoomCode"}) {
    view[key] = IntegrationText(store, key);
  }
  // The passkey gets no mask, only whether one is set.
  view["syncPasskeyConfigured"] = !Trim(IntegrationText(store, "syncPasskey")).empty();
  view["cloudSyncEnabled"] = IntegrationFlag(store, "cloudSyncEnabled", false);
  view["lastCloudSyncAt"] = IntegrationText(store, "lastCloudSyncAt");
  view["notificationsEnabled"] = IntegrationFlag(store, "notificationsEnabled", true);
  return view;
}

// The override wins over the stored endpoint, and that over the built-in one; a blank text counts
// as not given. Only the first two lose a trailing slash, the built-in is returned as it stands.
std::string EffectiveMspaceEndpoint(const json& store, const std::string& override_url) {
  const std::string from_environment = Trim(override_url);
  if (!from_environment.empty()) return WithoutOneTrailingSlash(from_environment);
  const std::string stored = Trim(IntegrationText(store, "mspaceEndpoint"));
  if (!stored.empty()) return WithoutOneTrailingSlash(stored);
  return kDefaultMspaceEndpoint;
}

// Works in place and goes on after a failure, so a false result means the store may hold changed
// and unchanged secrets side by side.
bool TransformIntegrationSecrets(json& store, const TSecretTransform& transform) {
  bool all_done = true;
  auto transform_member = [&](json& holder, const char* member) {
    const auto it = holder.find(member);
    // An unset secret stays empty and does not count as a failure.
    if (it == holder.end() || !it->is_string() || it->get<std::string>().empty()) return;
    if (std::optional<std::string> changed = transform(it->get<std::string>())) {
      *it = std::move(*changed);
    } else {
      all_done = false;
    }
  };
  if (!store.is_object()) return true;
  for (const char* member : kSecretMembers) transform_member(store, member);
  for (const char* config : kProviderConfigs) {
    const auto it = store.find(config);
    if (it == store.end() || !it->is_object()) continue;
    for (const char* member : kConfigSecretMembers) transform_member(*it, member);
  }
  return all_done;
}

// The returned store holds plain secrets, so write it back through SaveIntegrations and not
// directly with SaveStore.
json LoadIntegrations(TZalefiManager& manager) {
  json store = manager.LoadObjectStore(kIntegrationsStore, DefaultIntegrations);
  TransformIntegrationSecrets(store, [](const std::string& stored) -> std::optional<std::string> {
    return UnprotectSecret(stored);
  });
  return store;
}

// The store is taken by value because its secrets are protected in place; a caller that passes a
// copy keeps its plain one.
bool SaveIntegrations(TZalefiManager& manager, json store, std::string& error) {
  const bool protected_all = TransformIntegrationSecrets(
      store, [](const std::string& plain) { return ProtectSecret(plain); });
  // Stops before anything is written, since a secret that could not be protected is still plain in
  // the store.
  if (!protected_all) {
    error = "The secrets could not be protected on this workstation, so nothing was saved.";
    return false;
  }
  std::string reason;
  if (!manager.SaveStore(kIntegrationsStore, store, &reason)) {
    error = "Could not save the integrations settings: " + reason;
    return false;
  }
  return true;
}

void HandleIntegrationsSave(TZalefiManager& manager, const TSuiteRequest& request,
                            TSuiteAnswer& answer) {
  // Held from loading to saving, so that another save through this handler cannot come in between
  // and have its changes overwritten.
  const auto hold = manager.HoldStores();
  json store = LoadIntegrations(manager);
  ApplyIntegrationsSave(store, request.body_object);
  std::string error;
  if (!SaveIntegrations(manager, std::move(store), error)) {
    AnswerError(answer, 500, error);
    return;
  }
  AnswerJson(answer, json{{"ok", true}, {"message", kIntegrationsSavedMessage}});
}

}  // namespace zalefi::uzalefi
