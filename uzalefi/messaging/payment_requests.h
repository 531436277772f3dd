// Customer payments through Paystack (M-Pesa prompt, hosted checkout) and
// PayPal: references, amounts, request bodies and the answers' texts. Pure
// functions; the routes are in paystack.cpp and paypal.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "uzalefi/messaging/provider_request.h"

namespace zalefi::uzalefi {

// Used when the customer gave no e-mail address (Paystack requires one).
inline constexpr const char* kPaystackPlaceholderEmail = "walk-in-customer@example.com";

// "MERCH_" + local "yyyymmddhhnnss" + "_" + a number from 100 to 998.
std::string PaystackReference(std::chrono::system_clock::time_point when, int number);
// 100..998 from two random bytes.
int ReferenceNumber(const std::string& random_bytes);

// The amount in minor units: times 100, halves rounded to even.
std::int64_t MinorUnits(double amount);

// Two decimals with a point ("150.50").
std::string TwoDecimals(double value);

// A text as a JSON string literal, quotes included.
std::string JsonQuoted(const std::string& text);

struct TPaystackCharge {
  std::string email;
  double amount = 0;
  std::string currency;
  std::string reference;
  std::string phone;
  std::string description;
  std::string app_slug;
};

std::string PaystackMobileMoneyBody(const TPaystackCharge& charge);
std::string PaystackCheckoutBody(const TPaystackCharge& charge);

// PayPal's order for an amount in US dollars.
std::string PaypalOrderBody(const std::string& description, double amount_usd);

}  // namespace zalefi::uzalefi
