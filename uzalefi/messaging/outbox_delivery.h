// How an outbox message reaches its customer: through the same provider code
// as the cashier's send routes (so a provider's answer means the same thing
// everywhere: only a 2xx reply without a refusal is a success), and how the
// cashier's own sends are put on record in the outbox.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "udb/message_outbox.h"
#include "uzalefi/core/suite_answer.h"
#include "uzalefi/core/suite_request.h"

namespace zalefi::uzalefi {

class TZalefiManager;

// The channels the integrations have a sending provider set up for, in the
// order sms, whatsapp, email. WhatsApp opened on the counter's own device
// ("direct_wa") sends nothing by itself and does not count.
std::vector<std::string> ConfiguredMessageChannels(const TJson& integrations);

// Tells the laundry store which channels have a provider (the ready rule's
// "auto" mode reads it inside the stage move). Takes the stores' lock and
// then the laundry lock, one after the other; call it holding neither.
void NoteConfiguredChannels(TZalefiManager& manager);

// POST "/api/zalefi/integrations": the integrations' own save, then the
// store is told the channels that now have a provider.
void HandleIntegrationsSaveNotingChannels(TZalefiManager& manager, const TSuiteRequest& request,
                                          TSuiteAnswer& answer);

struct TDeliveryOutcome {
  bool sent = false;
  std::string provider;
  std::string provider_message_id;
  std::string error;  // the provider's or the program's reason, when not sent
};

// The outcome a send route's answer stands for.
TDeliveryOutcome OutcomeOfAnswer(const TSuiteAnswer& answer, const std::string& provider);

// Sends one message through the shop's provider for its channel. Holds no
// lock while the provider is called.
TDeliveryOutcome DeliverOutboxMessage(TZalefiManager& manager, const udb::TOutboxMessage& message);

// A cashier's send, put on record: written to the outbox as a manual message
// being sent, sent by `send` (the route's own code, which writes the answer
// exactly as before), and its outcome recorded. Without a recipient or text,
// or without a laundry store, it only sends.
struct TManualSend {
  std::string channel;
  std::string recipient;
  std::string text;
  int order_id = 0;  // 0 when the request names no ticket
};
void SendOnRecord(TZalefiManager& manager, const TSuiteRequest& request, const TManualSend& what,
                  const std::function<void(TSuiteAnswer&)>& send, TSuiteAnswer& answer);

// The ticket a send request names in "order_id" (a number or its text); 0 when none.
int NamedOrderId(const TJson& body);

}  // namespace zalefi::uzalefi
