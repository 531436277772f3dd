// The integrations store: the shop's own settings for outside services and
// devices (payment and messaging credentials, modem, printer, cloud sync,
// desktop notifications), one JSON object in "zalefi_integrations.json".
//
// The rules (defaults, how a save changes the store, the masked view) are pure
// functions over unprotected values; LoadIntegrations and SaveIntegrations are
// the only way in and out of the file, so secrets are opened on the way in and
// protected on the way out and never sit in the file in clear.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "uzalefi/core/suite_request.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// MSpace's send-text endpoint; "ZALEFI_MSPACE_URL" or the stored endpoint
// replace it.
inline constexpr const char* kDefaultMspaceEndpoint = "https://api.mspace.co.ke/smsapi/v2/sendtext";
inline constexpr const char* kIntegrationsSavedMessage =
    "Saved Paystack, MSpace Bulk SMS & Hardware preferences.";

// The store as readers see it when the file is missing or damaged: exactly the
// members created with defaults.
TJson DefaultIntegrations();

// Reading rules shared by every reader: a text member counts only when it is
// JSON text, a flag only when it is a JSON boolean, a configuration only when
// it is a JSON object; anything else gives the fallback.
std::string IntegrationText(const TJson& store, const std::string& key,
                            const std::string& fallback = std::string());
bool IntegrationFlag(const TJson& store, const std::string& key, bool fallback);
TJson IntegrationObject(const TJson& store,
                                         const std::string& key);

// Applies a save request's recognised members to the store (unprotected
// values), in the order of the rules, so a clear flag wins over a new secret
// sent with it. Unknown members are ignored.
void ApplyIntegrationsSave(TJson& store, const TJson& request);

// The settings view shown to the front end: secrets only as "configured" flags
// and masks, the sync passkey not even masked; the secret members of the
// provider configurations ("apiKey", "apiSecret", "authToken", "accessToken")
// masked too.
TJson IntegrationsView(const TJson& store);

// The MSpace endpoint a send uses: the override (the environment's
// "ZALEFI_MSPACE_URL"), else the stored endpoint, else the built-in one; one
// trailing "/" or "\" removed.
std::string EffectiveMspaceEndpoint(const TJson& store,
                                    const std::string& override_url);

// Runs the transformation over every secret of the store: the four secret
// members and the secret members of the three provider configurations.
// Non-text and empty values are left alone. False when the transformation
// gave nothing for a value (that value is then left as it was).
using TSecretTransform = std::function<std::optional<std::string>(const std::string&)>;
bool TransformIntegrationSecrets(TJson& store, const TSecretTransform& transform);

// A fresh read of the store with its secrets opened (a value that cannot be
// opened reads as empty). Callers that change it hold the stores' lock
// until SaveIntegrations.
TJson LoadIntegrations(TZalefiManager& manager);
// Protects every secret and saves the whole object. False, with the old file
// kept and the reason in error, when a secret cannot be protected (it is
// never written in clear instead) or the write fails.
bool SaveIntegrations(TZalefiManager& manager, TJson store, std::string& error);

// POST "/api/zalefi/integrations".
void HandleIntegrationsSave(TZalefiManager& manager, const TSuiteRequest& request,
                            TSuiteAnswer& answer);

}  // namespace zalefi::uzalefi
