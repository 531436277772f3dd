// The customer-payment routes: a Paystack charge (M-Pesa prompt, else a
// hosted checkout link) and its verification, a PayPal order and its
// verification with capture. Nothing is recorded here; the front end applies
// a confirmed payment to the ticket.
#pragma once

#include "uzalefi/core/suite_request.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

// Larger amounts (in main units) cannot be expressed in minor units exactly.
inline constexpr double kLargestPaymentAmount = 1e12;

// POST "/api/zalefi/customer-paystack/charge".
void HandlePaystackCharge(TZalefiManager& manager, const TSuiteRequest& request,
                          TSuiteAnswer& answer);
// GET "/api/zalefi/customer-paystack/verify?reference=".
void HandlePaystackVerify(TZalefiManager& manager, const TSuiteRequest& request,
                          TSuiteAnswer& answer);
// POST "/api/zalefi/customer-paypal/create".
void HandlePaypalCreate(TZalefiManager& manager, const TSuiteRequest& request,
                        TSuiteAnswer& answer);
// GET "/api/zalefi/customer-paypal/verify?orderId=".
void HandlePaypalVerify(TZalefiManager& manager, const TSuiteRequest& request,
                        TSuiteAnswer& answer);

// A number member of a body; 0 when missing or of another JSON type.
double BodyNumber(const TJson& body, const char* name);

// The settings a payment route reads, taken under the stores' lock.
TJson PaymentSettings(TZalefiManager& manager);

}  // namespace zalefi::uzalefi
