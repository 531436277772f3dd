// The two send routes: one message by SMS, e-mail or WhatsApp through the
// provider the shop chose, and (bulk) SMS through MSpace or the GSM modem,
// with the SMS log of those sends.
#pragma once

#include <string>

#include "uzalefi/core/suite_request.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// POST "/api/zalefi/messaging/send".
void SendMessage(TZalefiManager& manager, const TJson& body, TSuiteAnswer& answer);
// POST "/api/zalefi/sms/send".
void SendSms(TZalefiManager& manager, const TJson& body, TSuiteAnswer& answer);
// MSpace with the body's credentials over the stored ones.
void SendMSpaceSms(TZalefiManager& manager, const TJson& body, const TJson& settings,
                   const std::string& recipients, const std::string& message,
                   TSuiteAnswer& answer);
// Adds an entry at the front of the SMS log (50 kept).
void AppendSmsLog(TZalefiManager& manager, const std::string& channel, const std::string& status,
                  const std::string& summary, int recipient_count);

void HandleMessagingSend(TZalefiManager& manager, const TSuiteRequest& request,
                         TSuiteAnswer& answer);
void HandleSmsSend(TZalefiManager& manager, const TSuiteRequest& request, TSuiteAnswer& answer);

}  // namespace zalefi::uzalefi
