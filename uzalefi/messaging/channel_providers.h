// The SMS, e-mail and WhatsApp providers a shop can choose: for each provider
// word, the request it receives and the texts of its outcome. Pure functions.
#pragma once

#include <string>

#include "uzalefi/messaging/provider_request.h"

namespace zalefi::uzalefi {

// What one message carries, already trimmed and defaulted.
struct TOutgoingMessage {
  std::string recipient;
  std::string subject;
  std::string text;
  std::string app_name;  // default sender name
};

// The outcome texts of a provider: the success message and the failure
// message with "%d" standing for the HTTP status.
struct TProviderTexts {
  std::string success;
  std::string failure_format;
};

// Nothing (no request, empty refusal) for an unknown provider word.
TProviderBuild BuildSmsRequest(const std::string& provider, const TJson& config,
                               const TOutgoingMessage& message, const THostLookup& hosts);
TProviderTexts SmsProviderTexts(const std::string& provider);

// The caller has checked the key and sender address (a refusal common to all
// e-mail providers).
TProviderBuild BuildEmailRequest(const std::string& provider, const TJson& config,
                                 const TOutgoingMessage& message, const THostLookup& hosts);

// "direct_wa" sends nothing and is answered by the caller.
TProviderBuild BuildWhatsAppRequest(const std::string& provider, const TJson& config,
                                    const TOutgoingMessage& message, const THostLookup& hosts);

// The failure format with the status in place of "%d".
std::string FormatFailure(const std::string& failure_format, int status);

}  // namespace zalefi::uzalefi
