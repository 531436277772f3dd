/*
 * Files support tickets with the vendor service and keeps a copy of each in the ticket store, with
 * a "synced" mark that says whether the vendor took it. A provider request is first rewritten as
 * an ordinary ticket and then goes down the same path. ResendUnsyncedTickets later picks up the
 * entries without the mark. Error reports share the identity members but are sent once and not
 * stored. Calls to the vendor are made outside the stores' lock, so a slow network does not hold
 * up other users of the stores.
 */
#include "uzalefi/records/support_tickets.h"

#include <mutex>
#include <optional>
#include <vector>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/info.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/vendor_api.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {
namespace {

constexpr const char* kErrorReportNotSent =
    "We could not reach our team just now; please try again when you are online.";

// Request text trimmed and cut to the stored-text limit (tickets are kept
// and sent on; a report's stack may be long, a name never is).
std::string TrimmedText(const TJson& request, const char* name) {
  return LimitText(Trim(BodyText(request, name)), kMaxStoredLongText);
}

std::string TextOr(const std::string& text, const std::string& fallback) {
  return text.empty() ? fallback : text;
}

// Common to tickets and error reports, so both tell the vendor which application, version and
// machine they come from.
TJson IdentityMembers(const TZalefiManager& manager) {
  TJson payload = TJson::object();
  payload["app_slug"] = manager.AppSlug;
  payload["app_name"] = manager.AppName;
  payload["app_version"] = kProductVersion;
  payload["os"] = kOsTag;
  payload["machine_id"] = manager.MachineId;
  return payload;
}

TJson VendorContactsOf(const TZalefiManager& manager) {
  return VendorContacts(manager.Deployment.vendorWebsite);
}

// "TCK-LOCAL-" + "hhnnss" of the local time text "yyyy-mm-dd hh:nn:ss".
std::string LocalTicketRef(const std::string& now) {
  // "2031-03-05 14:07:09" gives "TCK-LOCAL-140709". The positions are fixed, so the time text must
  // keep this layout; substr throws when the text ends before its start position.
  return "TCK-LOCAL-" + now.substr(11, 2) + now.substr(14, 2) + now.substr(17, 2);
}

// Checks the request, sends the ticket, then stores it whatever the vendor said. A failed send
// still answers "ok": true with "synced": false, because the ticket is kept for a later attempt.
void FileTicket(TZalefiManager& manager, const TJson& request, TSuiteAnswer& answer) {
  const std::string name = TrimmedText(request, "name");
  const std::string message = TrimmedText(request, "message");
  if (name.empty() || message.empty()) {
    AnswerJson(answer, TJson{{"ok", false}, {"error", kTicketNameOrMessageMissing}});
    return;
  }
  // One of the two is enough; the ticket is refused only when both are blank.
  if (TrimmedText(request, "email").empty() && TrimmedText(request, "phone").empty()) {
    AnswerJson(answer, TJson{{"ok", false}, {"error", kTicketContactMissing}});
    return;
  }
  const TJson payload = TicketPayload(manager, request);
  const std::string now = manager.NowText();

  const THttpReply reply = VendorSupportTicket(manager, payload);
  const bool synced = VendorAcceptedTicket(reply);
  // The local reference stands unless an accepted reply brings its own "ticket_ref" as text, so
  // the user gets a reference even when offline.
  std::string ticket_ref = LocalTicketRef(now);
  if (synced) {
    // Called with exceptions off: text that is not JSON gives a discarded value, which fails the
    // is_object test below.
    const TJson parsed = TJson::parse(reply.body, nullptr, false);
    if (parsed.is_object() && parsed.contains("ticket_ref") && parsed["ticket_ref"].is_string()) {
      ticket_ref = parsed["ticket_ref"].get<std::string>();
    }
  }

  // The entry is the sent payload plus bookkeeping members, so a later resend has everything the
  // first attempt had.
  TJson entry = payload;
  entry["ticketRef"] = ticket_ref;
  entry["synced"] = synced;
  // Cut to the minute: "2031-03-05 14:07:09" is kept as "2031-03-05 14:07".
  entry["createdAt"] = now.substr(0, 16);
  {
    // Taken only now, after the vendor call, and released before the answer is built. The load,
    // insert and save must stay together under it, or a ticket filed at the same moment could be
    // lost.
    const auto hold = manager.HoldStores();
    TJson tickets = manager.LoadArrayStore(kTicketsStore);
    tickets.insert(tickets.begin(), entry);
    std::string error;
    if (!manager.SaveStore(kTicketsStore, tickets, &error)) {
      AnswerError(answer, 500, "Could not keep the support ticket: " + error);
      return;
    }
  }
  TJson body = TJson::object();
  body["ok"] = true;
  body["synced"] = synced;
  body["ticketRef"] = ticket_ref;
  AnswerJson(answer, body);
}

// The stored tickets when the file exists and holds an array; a damaged file
// is left alone until a filing replaces it.
std::optional<TJson> StoredTickets(TZalefiManager& manager) {
  const std::optional<std::string> text = ReadFileBytes(manager.StorePath(kTicketsStore));
  if (!text) return std::nullopt;
  return ParseStoreArray(*text);
}

// An entry with no "synced" member, or with any value but true, counts as unsynced. The contains
// test must come first, since reading a missing key from a const JSON object is not allowed.
bool IsUnsynced(const TJson& entry) {
  return entry.is_object() && !(entry.contains("synced") && entry["synced"] == true);
}

}  // namespace

TJson TicketPayload(const TZalefiManager& manager, const TJson& request) {
  TJson payload = IdentityMembers(manager);
  payload["name"] = TrimmedText(request, "name");
  payload["email"] = TrimmedText(request, "email");
  payload["phone"] = TrimmedText(request, "phone");
  payload["subject"] =
      TextOr(TrimmedText(request, "subject"), manager.AppName + " In-App Support Request");
  payload["message"] = TrimmedText(request, "message");
  return payload;
}

TJson ErrorReportPayload(const TZalefiManager& manager, const TJson& request) {
  TJson payload = IdentityMembers(manager);
  payload["section"] = TextOr(TrimmedText(request, "section"), "workspace");
  payload["error_message"] =
      TextOr(TrimmedText(request, "error_message"), "Unexpected display issue");
  payload["error_stack"] = TrimmedText(request, "error_stack");
  payload["url"] = TrimmedText(request, "url");
  payload["user_agent"] = TrimmedText(request, "user_agent");
  return payload;
}

// Returns false and leaves ticket untouched when the provider name is blank. The members written
// here carry the names FileTicket reads, so the result can pass through its checks like a user's
// own ticket.
bool ProviderRequestTicket(const TZalefiManager& manager, const TJson& request, TJson& ticket) {
  const std::string channel = TextOr(TrimmedText(request, "channel"), "SMS");
  const std::string provider = TrimmedText(request, "providerName");
  const std::string country = TrimmedText(request, "country");
  const std::string contact = TrimmedText(request, "contact");
  const std::string notes = TrimmedText(request, "notes");
  if (provider.empty()) return false;

  // Channel "SMS", provider "Acme" and country "Kenya" give "[PROVIDER REQUEST] SMS: Acme
  // (Kenya)"; without a country the brackets are left out.
  std::string subject = "[PROVIDER REQUEST] " + channel + ": " + provider;
  if (!country.empty()) subject += " (" + country + ")";
  ticket = TJson::object();
  ticket["name"] = TextOr(TrimmedText(request, "businessName"), manager.AppName + " User");
  // A contact with "@" is used as the email address; otherwise the vendor's support address fills
  // in. That keeps the email filled when the contact is blank, so FileTicket does not refuse the
  // ticket for lack of a contact.
  ticket["email"] = contact.find('@') != std::string::npos
                        ? contact
                        : VendorContactsOf(manager)["supportEmail"].get<std::string>();
  ticket["phone"] = contact;
  ticket["subject"] = subject;
  ticket["message"] = "Channel: " + channel + " | Provider: " + provider + " | Region: " + country +
                      " | Contact: " + contact + " | Notes: " + notes;
  return true;
}

bool VendorAcceptedTicket(const THttpReply& reply) {
  if (!reply.Succeeded() || reply.body.empty()) return false;
  const TJson parsed = TJson::parse(reply.body, nullptr, false);
  if (parsed.is_discarded()) return false;
  // JSON that is not an object, such as a list or a number, has no "ok" member to check and counts
  // as accepted.
  if (!parsed.is_object()) return true;
  return parsed.contains("ok") && parsed["ok"] == true;
}

// Runs in three steps: copy the unsynced entries under the lock, send them without it, then lock
// again and mark those delivered. Nothing is written when no send succeeded.
void ResendUnsyncedTickets(TZalefiManager& manager) {
  std::vector<TJson> pending;
  {
    const auto hold = manager.HoldStores();
    const std::optional<TJson> tickets = StoredTickets(manager);
    if (!tickets) return;
    for (const TJson& entry : *tickets) {
      if (IsUnsynced(entry)) pending.push_back(entry);
    }
  }
  std::vector<TJson> delivered;
  for (const TJson& entry : pending) {
    if (VendorSupportTicket(manager, entry).Succeeded()) delivered.push_back(entry);
  }
  if (delivered.empty()) return;

  // Tickets filed while the sends ran are in the fresh read; each delivered
  // entry marks the first unsynced entry that is still exactly what was sent.
  const auto hold = manager.HoldStores();
  std::optional<TJson> tickets = StoredTickets(manager);
  if (!tickets) return;
  bool changed = false;
  for (const TJson& sent : delivered) {
    for (TJson& entry : *tickets) {
      // Marking an entry makes it differ from what was sent. If two identical tickets were both
      // delivered, the first pass marks one and the second pass moves on to the other.
      if (entry == sent && IsUnsynced(entry)) {
        entry["synced"] = true;
        changed = true;
        break;
      }
    }
  }
  if (changed) manager.SaveStore(kTicketsStore, *tickets);
}

void HandleSupportTicket(TZalefiManager& manager, const TSuiteRequest& request,
                         TSuiteAnswer& answer) {
  FileTicket(manager, request.body_object, answer);
}

void HandleProviderRequest(TZalefiManager& manager, const TSuiteRequest& request,
                           TSuiteAnswer& answer) {
  TJson ticket;
  if (!ProviderRequestTicket(manager, request.body_object, ticket)) {
    AnswerError(answer, 422, kProviderNameMissing);
    return;
  }
  FileTicket(manager, ticket, answer);
}

// The answer is "ok": true even when the report could not be sent; "sent" carries the real
// outcome, and the message tells a failed send from a vendor service that is not configured.
void HandleErrorReport(TZalefiManager& manager, const TSuiteRequest& request,
                       TSuiteAnswer& answer) {
  const THttpReply reply = VendorErrorReport(manager, ErrorReportPayload(manager, request.body_object));
  TJson body = TJson::object();
  body["ok"] = true;
  const bool sent = reply.Succeeded();
  body["sent"] = sent;
  if (sent) {
    body["message"] = "Our team at " +
                      VendorContactsOf(manager)["supportEmail"].get<std::string>() +
                      " has been notified.";
  } else {
    body["message"] = manager.VendorServiceConfigured() ? std::string(kErrorReportNotSent)
                                                        : std::string(kNoSupportServiceMessage);
  }
  AnswerJson(answer, body);
}

}  // namespace zalefi::uzalefi
