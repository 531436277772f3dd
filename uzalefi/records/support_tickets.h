// Support tickets, provider requests and error reports to the vendor service.
// Tickets are sent at once and kept in "zalefi_tickets.json" (newest first);
// those the vendor did not take are sent again by the refresh cycle. Error
// reports are sent once and not kept.
#pragma once

#include <string>

#include "uzalefi/core/outside_world.h"
#include "uzalefi/core/suite_request.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

inline constexpr const char* kTicketNameOrMessageMissing =
    "Please enter your name and describe how we can help.";
inline constexpr const char* kTicketContactMissing =
    "Please include your email or WhatsApp phone so we can reply.";
inline constexpr const char* kProviderNameMissing =
    "Enter the provider name you would like us to add.";

// What filing a ticket sends: identity members, then the five trimmed
// request members (an empty subject becomes the app name + " In-App Support Request").
TJson TicketPayload(const TZalefiManager& manager, const TJson& request);
// The error report payload, with its defaults.
TJson ErrorReportPayload(const TZalefiManager& manager, const TJson& request);
// The ticket request a provider request files; nothing when the provider name is empty.
bool ProviderRequestTicket(const TZalefiManager& manager, const TJson& request, TJson& ticket);

// Whether the vendor took a filed ticket: a reply that parses as JSON and,
// when it is an object, says "ok": true.
bool VendorAcceptedTicket(const THttpReply& reply);

// Sends every stored ticket not yet marked synced; marks the ones that got
// any non-empty reply. The marks are written to a fresh read of the store
// under the lock, so a ticket filed while the sends were running stays.
void ResendUnsyncedTickets(TZalefiManager& manager);

// POST "/api/zalefi/support-ticket", "/api/zalefi/provider-request",
// "/api/zalefi/error-report".
void HandleSupportTicket(TZalefiManager& manager, const TSuiteRequest& request,
                         TSuiteAnswer& answer);
void HandleProviderRequest(TZalefiManager& manager, const TSuiteRequest& request,
                           TSuiteAnswer& answer);
void HandleErrorReport(TZalefiManager& manager, const TSuiteRequest& request,
                       TSuiteAnswer& answer);

}  // namespace zalefi::uzalefi
