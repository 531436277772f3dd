/*
 * Translates between an SMS and MSpace's HTTP exchange, with no input or output of its own.
 * BuildMspaceRequest lays the account, recipients and text out as a URL path, XML or JSON; once
 * the caller has sent that, ReadMspaceReply sorts the result into failed, counted or merely
 * dispatched, and fills the client's answer and the log fields together so they agree. The
 * functions share no state.
 */
#include "uzalefi/messaging/mspace.h"

#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {
namespace {

// The recipients travel in a path segment of the GET form. Digits, "+" and
// the separating "," pass as typed; anything else is percent-encoded so that
// a "/", "?" or blank cannot change the address.
std::string RecipientsInPath(const std::string& recipients) {
  std::string out;
  for (const char c : recipients) {
    if (c == '+' || c == ',') {
      out.push_back(c);
    } else {
      // Percent-encoding works byte by byte, so multi-byte UTF-8 comes out right one char at a
      // time; "+25,/" becomes "+25,%2F".
      out += UrlEncode(std::string(1, c));
    }
  }
  return out;
}

bool IsAcceptedEntry(const TJson& entry) {
  if (!entry.is_object()) return false;
  const auto it = entry.find("status");
  return it != entry.end() && it->is_number() && it->get<double>() == 111.0;
}

}  // namespace

TProviderRequest BuildMspaceRequest(const TMspaceAccount& account, const std::string& recipients,
                                    const std::string& message) {
  // This form has no body or extra header, so the key travels in the path; the two POST forms
  // carry it in the "apikey" header.
  if (account.method == "GET") {
    TProviderRequest request;
    request.method = "GET";
    request.url = account.endpoint + "/apikey=" + UrlEncode(account.api_key) +
                  "/username=" + UrlEncode(account.username) +
                  "/senderId=" + UrlEncode(account.sender_id) +
                  "/recipient=" + RecipientsInPath(recipients) + "/message=" + UrlEncode(message);
    request.accept = kJsonType;
    return request;
  }
  const std::vector<std::string> headers = {"apikey: " + account.api_key};
  if (account.method == "POST_XML") {
    // Filled by position, so it depends on the member order of TProviderRequest. Escaping turns
    // "&" in a message into "&amp;", without which the document would not parse.
    return TProviderRequest{"POST", account.endpoint, kXmlType, kXmlType, headers,
                            "<sms><username>" + XmlEscape(account.username) + "</username>" +
                                "<senderId>" + XmlEscape(account.sender_id) + "</senderId>" +
                                "<recipient>" + XmlEscape(recipients) + "</recipient>" +
                                "<message>" + XmlEscape(message) + "</message>" + "</sms>"};
  }
  TJson body = TJson::object();
  body["username"] = account.username;
  body["senderId"] = account.sender_id;
  body["recipient"] = recipients;
  body["message"] = message;
  return TProviderRequest{"POST", account.endpoint, kJsonType, kJsonType, headers, JsonBody(body)};
}

TMspaceOutcome ReadMspaceReply(bool reached, int status, const std::string& body) {
  TMspaceOutcome outcome;
  // Redirects fail too: a 302 is answered as 502 with "httpStatus" 302. The log count keeps its
  // default of 1.
  if (!reached || status < 200 || status > 299) {
    outcome.status = 502;
    outcome.answer = TJson::object();
    outcome.answer["ok"] = false;
    outcome.answer["httpStatus"] = status;
    outcome.answer["error"] = "Could not send via MSpace (error " + std::to_string(status) +
                              "). Check your Username, Secret Key, and Sender ID.";
    outcome.log_status = "Failed (HTTP " + std::to_string(status) + ")";
    outcome.log_summary = "Check endpoint URL, lowercase apikey header, username & senderId.";
    return outcome;
  }
  // Parsing without exceptions: text that is not JSON gives a discarded value, fails is_object()
  // and drops to the plain outcome below.
  const TJson reply = TJson::parse(body, nullptr, false);
  // The order matters: reply is const, and operator[] on a const object with an absent key is
  // undefined, so contains() has to come first.
  if (reply.is_object() && reply.contains("message") && reply["message"].is_array()) {
    const TJson& entries = reply.at("message");
    const int total = static_cast<int>(entries.size());
    int sent = 0;
    for (const TJson& entry : entries) sent += IsAcceptedEntry(entry) ? 1 : 0;
    const std::string counts = std::to_string(sent) + "/" + std::to_string(total);
    outcome.answer = TJson::object();
    // Two accepted entries out of three give ok and "2/3". None accepted, or an empty array, gives
    // ok false and "Rejected", still with HTTP status 200.
    outcome.answer["ok"] = sent >= 1;
    outcome.answer["channel"] = "mspace";
    outcome.answer["sentCount"] = sent;
    outcome.answer["totalCount"] = total;
    outcome.answer["mspaceResponse"] = reply;
    outcome.answer["message"] =
        "MSpace Bulk SMS v2 dispatched: " + counts + " recipient(s) confirmed (status 111).";
    outcome.log_status = sent >= 1 ? "Sent (111)" : "Rejected";
    outcome.log_summary = counts + " message(s) accepted by MSpace v2";
    outcome.log_count = total;
    return outcome;
  }
  // A 2xx reply without a "message" array ends here and counts as ok, with no sent or total counts
  // and a log count of 1.
  outcome.answer = TJson::object();
  outcome.answer["ok"] = true;
  outcome.answer["channel"] = "mspace";
  outcome.answer["message"] = "Message sent via MSpace.";
  // Whatever page the far side sent is not handed on to the screen; a short
  // note of what came back is enough to tell a wrong endpoint.
  outcome.answer["raw"] = "HTTP " + std::to_string(status) + " reply of " +
                          std::to_string(body.size()) + " bytes, not a delivery report";
  outcome.log_status = "Dispatched";
  outcome.log_summary = "MSpace response received";
  return outcome;
}

std::string FirstCharacters(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx; any other byte begins a character.
    const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    // seen rises only at a character's first byte. For "aéb" and count 2 the starts are at bytes
    // 0, 1 and 3; at 3 seen is 2, so bytes 0 to 2, "aé", are returned. Count 0 gives an empty
    // string, and shorter text comes back whole.
    if (starts_character && seen++ == count) return text.substr(0, i);
  }
  return text;
}

}  // namespace zalefi::uzalefi
