/*
 * Builds the references, amounts and JSON bodies that the Paystack and PayPal routes send. The
 * functions keep no state and make no calls, so the clock reading and random bytes come in as
 * arguments. Paystack amounts go out as whole minor units, PayPal amounts as decimal text.
 */
#include "uzalefi/messaging/payment_requests.h"

#include <cmath>
#include <cstdio>

#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {

std::string PaystackReference(std::chrono::system_clock::time_point when, int number) {
  std::string stamp = LocalFileStampText(when);  // yyyymmdd_hhnnss
  // Dropping the stamp's underscore leaves fourteen digits in a row between the prefix and the
  // number.
  std::erase(stamp, '_');
  return "MERCH_" + stamp + "_" + std::to_string(number);
}

int ReferenceNumber(const std::string& random_bytes) {
  unsigned value = 0;
  for (const char c : random_bytes) value = (value << 8) | static_cast<unsigned char>(c);
  // The remainder is 0 to 898, hence 100 to 998: bytes 01 02 make 258 and give 358, while FF FF
  // make 65535, leave 807 and give 907.
  return 100 + static_cast<int>(value % 899);
}

std::int64_t MinorUnits(double amount) {
  // nearbyint follows the default rounding mode, round-half-to-even.
  return static_cast<std::int64_t>(std::nearbyint(amount * 100.0));
}

std::string TwoDecimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

std::string JsonQuoted(const std::string& text) { return JsonText(TJson(text)); }

namespace {

TJson CheckoutFields(const TPaystackCharge& charge) {
  TJson body = TJson::object();
  body["email"] = charge.email;
  // 150.5 becomes the integer 15050.
  body["amount"] = MinorUnits(charge.amount);
  body["currency"] = charge.currency;
  body["reference"] = charge.reference;
  return body;
}

}  // namespace

std::string PaystackMobileMoneyBody(const TPaystackCharge& charge) {
  TJson body = CheckoutFields(charge);
  body["mobile_money"] = TJson{{"phone", charge.phone}, {"provider", "mpesa"}};
  body["metadata"] = TJson{{"description", charge.description}, {"app_slug", charge.app_slug}};
  return JsonBody(body);
}

std::string PaystackCheckoutBody(const TPaystackCharge& charge) {
  // Phone, description and app_slug stay out of the hosted checkout request.
  return JsonBody(CheckoutFields(charge));
}

std::string PaypalOrderBody(const std::string& description, double amount_usd) {
  TJson amount = TJson::object();
  amount["currency_code"] = "USD";
  amount["value"] = TwoDecimals(amount_usd);
  TJson unit = TJson::object();
  unit["description"] = description;
  unit["amount"] = amount;
  TJson context = TJson::object();
  context["shipping_preference"] = "NO_SHIPPING";
  context["user_action"] = "PAY_NOW";
  TJson body = TJson::object();
  // With this intent the buyer's approval alone does not move the money; HandlePaypalVerify makes
  // the capture call.
  body["intent"] = "CAPTURE";
  body["purchase_units"] = TJson::array({unit});
  body["application_context"] = context;
  return JsonBody(body);
}

}  // namespace zalefi::uzalefi
