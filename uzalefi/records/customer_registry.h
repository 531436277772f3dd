// The business profile ("zalefi_business.json": free-form text members named
// by the front end) and the customer registry ("zalefi_customers.json":
// regular customers for quick recall at the counter, most recently saved
// first). The rules are pure functions; the handlers hold the stores' lock
// from the read of a store to the answer.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "uzalefi/core/suite_request.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {

class TZalefiManager;

inline constexpr const char* kProfileSavedMessage = "Business details & Tax PIN saved.";
inline constexpr const char* kCustomerSavedMessage = "Customer saved for instant recall!";
inline constexpr const char* kCustomerNameMissing = "Enter customer name.";

// Every known member of the request (the business form's fields) becomes
// trimmed text in the profile, cut to the stored-text limit (a value that is
// not JSON text counts as empty); other known members keep their values and
// unknown members, sent now or kept from before, are dropped.
void ApplyProfileSave(TJson& profile, const TJson& request);

// "CUST-" + local time "yyyymmddhhnnsszzz" (to the millisecond).
std::string NewCustomerId(std::chrono::system_clock::time_point when);

// The stored form of a customer from a save request, with the id and save
// time given; text trimmed, "kraPin" and "nfcTag" upper-cased.
TJson BuildCustomer(const TJson& request, const std::string& id, const std::string& saved_at);

// The new customer first, then the stored ones except the one with its id and
// the one with its name (ignoring ASCII letter case) and its phone number
// however written (phone::SamePhone).
// Elements that are not objects are dropped.
TJson CustomersWithSaved(const TJson& stored, const TJson& customer);
// Each customer with "optedOut": whether its phone number's key is among the
// opted-out keys (sorted, as udb::OptedOutKeys gives them).
TJson CustomersWithOptOuts(TJson customers, const std::vector<std::string>& opted_out_keys);
// The stored customers whose id differs, in order; non-objects dropped.
TJson CustomersWithout(const TJson& stored, const std::string& id);

// GET and POST "/api/zalefi/business-profile"; GET, POST and DELETE
// "/api/zalefi/customers".
void HandleBusinessProfileGet(TZalefiManager& manager, const TSuiteRequest& request,
                              TSuiteAnswer& answer);
void HandleBusinessProfileSave(TZalefiManager& manager, const TSuiteRequest& request,
                               TSuiteAnswer& answer);
void HandleCustomersGet(TZalefiManager& manager, const TSuiteRequest& request,
                        TSuiteAnswer& answer);
void HandleCustomersPost(TZalefiManager& manager, const TSuiteRequest& request,
                         TSuiteAnswer& answer);
void HandleCustomersDelete(TZalefiManager& manager, const TSuiteRequest& request,
                           TSuiteAnswer& answer);

}  // namespace zalefi::uzalefi
