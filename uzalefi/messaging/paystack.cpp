/*
 * Charges customers through Paystack and checks how a charge ended. A charge with a dialable phone
 * number first tries an M-Pesa prompt; if that is refused or not wanted, it asks for a hosted
 * checkout link. Either way the answer carries a reference made here, which the caller hands back
 * to the verify route. Verification reads the transaction's own status and, for a paid one with a
 * receipt code, stores that code in the laundry store. The settings and number readers defined
 * here also serve the PayPal routes.
 */
#include <mutex>

#include "phone/phone_number.h"
#include "uzalefi/core/integrations.h"
#include "uzalefi/core/outside_world.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/messaging/payment_requests.h"
#include "uzalefi/messaging/payments.h"
#include "udb/provider_receipts.h"

namespace zalefi::uzalefi {
namespace {

constexpr const char* kPendingAnswer = R"({"ok":true,"paid":false,"status":"pending"})";

void AnswerText(TSuiteAnswer& answer, std::string text, int status = 200) {
  answer.status = status;
  answer.content_type = kSuiteJsonContentType;
  answer.body = std::move(text);
}

// The reply's "status" is the JSON literal true.
bool ProviderSaysYes(const TJson& reply) {
  // The comparison is with a JSON boolean, so the text "true" or the number 1 does not pass.
  return reply.is_object() && reply.contains("status") && reply["status"] == true;
}

TJson ParsedReply(const THttpReply& reply) {
  // A failed call gives null and broken JSON gives a discarded value. Neither is an object, so
  // callers need only that one test.
  return reply.Succeeded() ? TJson::parse(reply.body, nullptr, false) : TJson();
}

THttpReply PaystackPost(TZalefiManager& manager, const std::string& path,
                        const std::string& secret, const std::string& body) {
  return manager.HttpRequest("POST", manager.ProviderHost("paystack") + path, body, kJsonType,
                             kJsonType, {BearerAuthorization(secret)});
}

void AnswerPromptSent(TSuiteAnswer& answer, const TPaystackCharge& charge) {
  // The reference and phone are the ones sent to Paystack, not values read from its reply.
  AnswerText(answer, R"({"ok":true,"reference":)" + JsonQuoted(charge.reference) +
                         R"(,"phone":)" + JsonQuoted(charge.phone) +
                         R"(,"amount":)" + TwoDecimals(charge.amount) +
                         R"(,"message":)" +
                         JsonQuoted("M-Pesa STK prompt sent to customer (" + charge.phone +
                                    "). Watching for confirmation..."
                                    ) + "}");
}

std::string CheckoutLink(const TJson& reply) {
  // An empty result stands for every kind of failure: a refused request, a missing data object or
  // a link that is not text.
  if (!ProviderSaysYes(reply) || !reply.contains("data") || !reply["data"].is_object()) return {};
  const TJson& data = reply["data"];
  const auto it = data.find("authorization_url");
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string TextIn(const TJson& object, const char* key, const std::string& fallback) {
  // The fallback also covers a key that is present but null or not text.
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

double BodyNumber(const TJson& body, const char* name) {
  // Numbers written as text are not converted: "150" gives 0, which the payment routes then refuse
  // as not greater than zero.
  const auto it = body.find(name);
  return it != body.end() && it->is_number() ? it->get<double>() : 0.0;
}

TJson PaymentSettings(TZalefiManager& manager) {
  // The lock is let go on return, so the slow provider calls that follow do not hold up other
  // users of the stores.
  const auto hold = manager.HoldStores();
  return LoadIntegrations(manager);
}

void HandlePaystackCharge(TZalefiManager& manager, const TSuiteRequest& request,
                          TSuiteAnswer& answer) {
  const TJson settings = PaymentSettings(manager);
  const std::string secret = Trim(IntegrationText(settings, "paystackSecretKey"));
  if (secret.empty()) {
    AnswerError(answer, 422,
                "Configure your Merchant Paystack Secret Key (sk_live_... or sk_test_...) in "
                "Paystack & Bulk SMS settings first.");
    return;
  }
  const TJson& body = request.body_object;
  TPaystackCharge charge;
  charge.currency = ToUpperAscii(Trim(IntegrationText(settings, "paystackCurrency", "KES")));
  charge.amount = BodyNumber(body, "amount");
  // A number that cannot be dialled skips the prompt for the hosted checkout.
  charge.phone = phone::InternationalNumber(BodyText(body, "phone")).value_or("");
  charge.email = Trim(BodyText(body, "email"));
  // A light check only: any text without an @, the empty one included, is replaced by the
  // placeholder address.
  if (charge.email.find('@') == std::string::npos) charge.email = kPaystackPlaceholderEmail;
  charge.description = Trim(BodyText(body, "description"));
  if (charge.description.empty()) charge.description = manager.AppName + " Customer Payment";
  charge.app_slug = manager.AppSlug;
  // Two random bytes choose the number at the end, which tells apart most charges made within the
  // same second.
  charge.reference = PaystackReference(manager.World().clock->Now(),
                                       ReferenceNumber(manager.NewRandomBytes(2)));
  // Both amount checks come before the first call to Paystack, so a refused amount never reaches
  // the provider. A missing amount has become 0 and stops here.
  if (!(charge.amount > 0)) {
    AnswerError(answer, 422, "Enter a payment amount greater than zero.");
    return;
  }
  // At the limit of 1e12 the minor units are 1e14, which a double still holds exactly and
  // std::int64_t has ample room for.
  if (charge.amount > kLargestPaymentAmount) {
    AnswerError(answer, 422, "Enter a payment amount the provider can take.");
    return;
  }

  // The prompt needs a phone number; hostedOnly lets the caller go straight to the checkout link.
  if (!BodyFlag(body, "hostedOnly") && !charge.phone.empty()) {
    const THttpReply prompt =
        PaystackPost(manager, "/charge", secret, PaystackMobileMoneyBody(charge));
    // Acceptance means the prompt went out, not that the customer has paid; that is learned from
    // the verify route. Any other reply falls through to the checkout below.
    if (ProviderSaysYes(ParsedReply(prompt))) {
      AnswerPromptSent(answer, charge);
      return;
    }
  }
  const THttpReply checkout =
      PaystackPost(manager, "/transaction/initialize", secret, PaystackCheckoutBody(charge));
  const std::string link = CheckoutLink(ParsedReply(checkout));
  if (link.empty()) {
    AnswerError(answer, 502,
                "Paystack rejected customer charge initiation. Check your Merchant Paystack "
                "Secret Key and currency.");
    return;
  }
  // The fallback_checkout flag tells the caller that the customer must open the link, as no prompt
  // is waiting on a phone.
  AnswerText(answer, R"({"ok":true,"fallback_checkout":true,"reference":)" +
                         JsonQuoted(charge.reference) + R"(,"authorization_url":)" +
                         JsonQuoted(link) +
                         R"(,"message":"Paystack checkout link ready. Watching live for customer payment confirmation..."})");
}

void HandlePaystackVerify(TZalefiManager& manager, const TSuiteRequest& request,
                          TSuiteAnswer& answer) {
  const std::string reference = Trim(QueryValue(request.query, "reference"));
  if (reference.empty()) {
    AnswerText(answer, R"({"ok":false,"paid":false,"error":"Missing reference."})", 422);
    return;
  }
  const std::string secret =
      Trim(IntegrationText(PaymentSettings(manager), "paystackSecretKey"));
  if (secret.empty()) {
    AnswerText(answer,
               R"({"ok":false,"paid":false,"error":"Merchant Paystack Secret Key not configured."})",
               422);
    return;
  }
  const THttpReply reply = manager.HttpRequest(
      "GET", manager.ProviderHost("paystack") + "/transaction/verify/" + UrlEncode(reference), "",
      "", kJsonType, {BearerAuthorization(secret)});
  const TJson parsed = ParsedReply(reply);
  // Without a data object nothing is known about the transaction, so it is reported as pending and
  // the caller can ask again.
  if (!parsed.is_object() || !parsed.contains("data") || !parsed["data"].is_object()) {
    AnswerText(answer, kPendingAnswer);
    return;
  }
  const TJson& data = parsed["data"];
  const std::string status = ToLowerAscii(TextIn(data, "status", "pending"));
  const auto amount_it = data.find("amount");
  const double minor = amount_it != data.end() && amount_it->is_number() ? amount_it->get<double>() : 0;
  // Decided by the status inside data, not the outer one, which speaks for the lookup itself: a
  // lookup can succeed for a payment that was never completed.
  const bool paid = status == "success";
  // The M-Pesa code the customer was sent, for a mobile-money payment; kept
  // with the merchant reference so the ticket's payments show both.
  const std::string receipt_code = paid ? Trim(TextIn(data, "receipt_number", "")) : "";
  // The provider has already answered by now, so the laundry lock covers just this one write.
  if (!receipt_code.empty()) {
    manager.WithLaundryStore([&](udb::TLaundryDB& store) {
      udb::NoteProviderReceipt(store, reference, receipt_code);
    });
  }
  // Paystack reports minor units, so 15050 goes out as 150.50. The receipt_code member is added
  // only when there is a code; callers must allow for its absence.
  AnswerText(answer, std::string(R"({"ok":true,"paid":)") + (paid ? "true" : "false") +
                         R"(,"status":)" + JsonQuoted(status) + R"(,"reference":)" +
                         JsonQuoted(reference) + R"(,"amount":)" + TwoDecimals(minor / 100.0) +
                         R"(,"gateway_response":)" +
                         JsonQuoted(TextIn(data, "gateway_response", "")) +
                         (receipt_code.empty() ? ""
                                               : R"(,"receipt_code":)" + JsonQuoted(receipt_code)) +
                         "}");
}

}  // namespace zalefi::uzalefi
