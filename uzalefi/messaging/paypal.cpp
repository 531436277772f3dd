/*
 * Creates PayPal orders for customers and checks whether they have been paid. Each request reads
 * the merchant's account from the settings and fetches a fresh access token before it touches an
 * order; nothing is kept between requests. Creating returns the order id and the approval link the
 * customer must open. Verifying takes that id back, looks the order up and, once the customer has
 * approved it, captures the payment, so the verify call is what completes the sale.
 */
#include <optional>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/integrations.h"
#include "uzalefi/core/outside_world.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/messaging/payment_requests.h"
#include "uzalefi/messaging/payments.h"

namespace zalefi::uzalefi {
namespace {

// Used when verification could not reach a result: the caller sees an unpaid order, not an error.
constexpr const char* kPendingAnswer = R"({"ok":true,"paid":false,"status":"pending"})";

struct TPaypalAccount {
  std::string client_id;
  std::string secret;
  std::string base;  // live or sandbox REST host
};

TPaypalAccount PaypalAccount(TZalefiManager& manager) {
  const TJson settings = PaymentSettings(manager);
  const std::string mode = ToLowerAscii(Trim(IntegrationText(settings, "paypalMode", "live")));
  // Only the exact word "sandbox", after trimming and lower-casing, selects the sandbox; anything
  // else goes to the live host. The credentials must belong to the host picked here.
  return {Trim(IntegrationText(settings, "paypalClientId")),
          Trim(IntegrationText(settings, "paypalClientSecret")),
          manager.ProviderHost(mode == "sandbox" ? "paypalSandbox" : "paypalLive")};
}

// The access token, or the error text in `error`.
std::optional<std::string> AccessToken(TZalefiManager& manager, const TPaypalAccount& account,
                                       std::string& error) {
  // OAuth client credentials: the id and secret travel joined by a colon and Base64-encoded in a
  // Basic header, and the form body holds just the grant type.
  const THttpReply reply = manager.HttpRequest(
      "POST", account.base + "/v1/oauth2/token", "grant_type=client_credentials", kFormType,
      kJsonType, {"Authorization: Basic " + Base64Encode(account.client_id + ":" + account.secret)});
  // No reply at all is told apart from a refusal, so the cashier can tell a connection problem
  // from wrong credentials.
  if (!reply.arrived) {
    error = "Could not connect to PayPal OAuth2 server.";
    return std::nullopt;
  }
  const TJson parsed = TJson::parse(reply.body, nullptr, false);
  // A successful status alone is not enough. Without a non-empty string token the reply is treated
  // as a refusal.
  if (reply.Succeeded() && parsed.is_object() && parsed.contains("access_token") && parsed["access_token"].is_string() &&
      !parsed["access_token"].get<std::string>().empty()) {
    return parsed["access_token"].get<std::string>();
  }
  error = "PayPal rejected Merchant Client ID / Secret.";
  return std::nullopt;
}

std::string TextIn(const TJson& object, const char* key) {
  // Replies are parsed without exceptions, so the value may not be an object; it then reads as
  // having no text.
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string ApprovalLink(const TJson& order) {
  if (!order.is_object() || !order.contains("links") || !order["links"].is_array()) return {};
  // PayPal lists several links per order; the one with rel "approve" is the page for the customer.
  // If none is found, or it has no href, the result is empty and the create route answers 502.
  for (const TJson& link : order["links"]) {
    if (link.is_object() && TextIn(link, "rel") == "approve") return TextIn(link, "href");
  }
  return {};
}

void AnswerText(TSuiteAnswer& answer, std::string text, int status = 200) {
  answer.status = status;
  answer.content_type = kSuiteJsonContentType;
  answer.body = std::move(text);
}

// The order's status in upper case, else the fallback.
std::string OrderStatus(const THttpReply& reply, const std::string& fallback) {
  // The fallback covers a failed call, a body that is not a JSON object and a missing status, so
  // each caller chooses what an unreadable reply means.
  if (!reply.Succeeded()) return fallback;
  const TJson parsed = TJson::parse(reply.body, nullptr, false);
  if (!parsed.is_object()) return fallback;
  const std::string status = TextIn(parsed, "status");
  return status.empty() ? fallback : ToUpperAscii(status);
}

}  // namespace

void HandlePaypalCreate(TZalefiManager& manager, const TSuiteRequest& request,
                        TSuiteAnswer& answer) {
  const TJson& body = request.body_object;
  const double amount = BodyNumber(body, "amountUsd");
  std::string description = Trim(BodyText(body, "description"));
  if (description.empty()) description = manager.AppName + " Customer Payment";
  // BodyNumber gives 0 for a missing or non-numeric amount, so those are refused here as well.
  // Written as a negated test, it would also catch NaN.
  if (!(amount > 0)) {
    AnswerError(answer, 422, "Enter a valid USD amount greater than 0.");
    return;
  }
  if (amount > kLargestPaymentAmount) {
    AnswerError(answer, 422, "Enter a payment amount the provider can take.");
    return;
  }
  const TPaypalAccount account = PaypalAccount(manager);
  if (account.client_id.empty() || account.secret.empty()) {
    AnswerError(answer, 422, "Save your Merchant PayPal Client ID and Secret Key above first.");
    return;
  }
  std::string error;
  const std::optional<std::string> token = AccessToken(manager, account, error);
  if (!token) {
    AnswerError(answer, 502, error);
    return;
  }
  const THttpReply reply =
      manager.HttpRequest("POST", account.base + "/v2/checkout/orders",
                          PaypalOrderBody(description, amount), kJsonType, kJsonType,
                          {BearerAuthorization(*token)});
  if (!reply.Succeeded()) {
    AnswerError(answer, 502, "Could not create PayPal order.");
    return;
  }
  const TJson order = TJson::parse(reply.body, nullptr, false);
  const std::string id = TextIn(order, "id");
  const std::string link = ApprovalLink(order);
  // Both are required: the customer pays through the link, and the id is what the verify route
  // needs later.
  if (id.empty() || link.empty()) {
    AnswerError(answer, 502,
                "PayPal did not return an approval link. Verify your Merchant PayPal credentials.");
    return;
  }
  // Runs only after the order is known to be usable, so a failed creation never opens a page.
  if (BodyFlag(body, "openBrowser")) manager.OpenUrl(link);
  // The JSON is put together by hand, so texts from PayPal go through JsonQuoted for their quotes
  // and escapes, while the amount is spliced in as a bare number.
  AnswerText(answer, R"({"ok":true,"orderId":)" + JsonQuoted(id) + R"(,"approve_url":)" +
                         JsonQuoted(link) + R"(,"amountUsd":)" + TwoDecimals(amount) +
                         R"(,"message":"PayPal checkout opened ($)" + TwoDecimals(amount) +
                         R"( USD). Watching live for confirmation..."})");
}

void HandlePaypalVerify(TZalefiManager& manager, const TSuiteRequest& request,
                        TSuiteAnswer& answer) {
  const std::string order_id = Trim(QueryValue(request.query, "orderId"));
  if (order_id.empty()) {
    AnswerText(answer, R"({"ok":false,"paid":false,"error":"Missing orderId."})", 422);
    return;
  }
  const TPaypalAccount account = PaypalAccount(manager);
  if (account.client_id.empty() || account.secret.empty()) {
    AnswerText(answer,
               R"({"ok":false,"paid":false,"error":"Merchant PayPal credentials not configured."})");
    return;
  }
  std::string error;
  const std::optional<std::string> token = AccessToken(manager, account, error);
  // A token failure here is reported as pending, unlike in the create route, where it becomes a
  // 502 with the reason.
  if (!token) {
    AnswerText(answer, kPendingAnswer);
    return;
  }
  // The id comes from the query string, so it is encoded before it becomes part of the path.
  const std::string order_url = account.base + "/v2/checkout/orders/" + UrlEncode(order_id);
  const THttpReply lookup =
      manager.HttpRequest("GET", order_url, "", "", kJsonType, {BearerAuthorization(*token)});
  if (!lookup.Succeeded()) {
    AnswerText(answer, kPendingAnswer);
    return;
  }
  std::string status = OrderStatus(lookup, "PENDING");
  // Only an approved order is captured. One that is already COMPLETED skips this and is reported
  // as paid straight away.
  if (status == "APPROVED") {
    const THttpReply capture = manager.HttpRequest("POST", order_url + "/capture", "{}", kJsonType,
                                                   kJsonType, {BearerAuthorization(*token)});
    // The current status is the fallback, so a failed capture leaves APPROVED and the answer says
    // unpaid. A later verify call that still finds the order approved tries the capture again.
    status = OrderStatus(capture, status);
  }
  AnswerText(answer, std::string(R"({"ok":true,"paid":)") +
                         (status == "COMPLETED" ? "true" : "false") + R"(,"status":)" +
                         JsonQuoted(ToLowerAscii(status)) + R"(,"reference":)" +
                         JsonQuoted(order_id) + "}");
}

}  // namespace zalefi::uzalefi
