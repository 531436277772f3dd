/*
 * Keeps the business profile and the customer list in the manager's JSON stores. Pure functions
 * work out the new store value, and the handlers load, transform, save and answer around them.
 * Name, tax PIN and phone can also live in the laundry settings; when those are available they are
 * overlaid on the profile for the answer and left out of its file. Handlers that need both the
 * laundry store and the suite stores enter the laundry store first, and this order has to stay the
 * same everywhere to avoid a deadlock.
 */
#include "uzalefi/records/customer_registry.h"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <mutex>
#include <utility>

#include "phone/phone_number.h"
#include "uzalefi/core/request_values.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"
#include "uzalefi/core/shop_details.h"
#include "udb/laundry_db.h"
#include "udb/message_outbox.h"

namespace zalefi::uzalefi {
namespace {

// Request text trimmed and cut to the stored-text limit.
std::string TrimmedText(const TJson& request, const char* name,
                        std::size_t limit = kMaxStoredShortText) {
  return LimitText(Trim(BodyText(request, name)), limit);
}

// The members the business form edits; anything else a client sends is
// not kept.
constexpr const char* kProfileMembers[] = {"businessName", "kraPin", "vatNumber",
                                           "phone",        "email",  "address"};

bool IsProfileMember(const std::string& name) {
  for (const char* member : kProfileMembers) {
    if (name == member) return true;
  }
  return false;
}

// A missing member and one that is not text both read as "", so hand-edited or damaged entries can
// be compared without an exception.
std::string MemberText(const TJson& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Equal ids settle it at once, so a customer who is renamed or gets a new phone under the same id
// still replaces the old entry. With different ids both name and phone must match: "Jane" and
// "JANE" on one number are the same customer, while "Jane" and "Peter" sharing a number stay two.
bool SameCustomer(const TJson& stored, const TJson& customer) {
  const std::string id = MemberText(stored, "id");
  if (id == MemberText(customer, "id")) return true;
  const std::string name = MemberText(stored, "name");
  const std::string new_name = MemberText(customer, "name");
  // "0722 345 678" and "+254722345678" are one customer's one number.
  return name.size() == new_name.size() && ToLowerAscii(name) == ToLowerAscii(new_name) &&
         phone::SamePhone(MemberText(stored, "phone"), MemberText(customer, "phone"));
}

// Saves the store; a failed write answers 500 and leaves the old file.
bool SaveOrAnswer(TZalefiManager& manager, const char* store, const TJson& value,
                  TSuiteAnswer& answer) {
  // On false the answer already holds the error, so the caller must return without writing another
  // one.
  std::string error;
  if (manager.SaveStore(store, value, &error)) return true;
  AnswerError(answer, 500, "Could not save the record: " + error);
  return false;
}

void AnswerCustomers(TSuiteAnswer& answer, const TJson& customers) {
  TJson body = TJson::object();
  body["ok"] = true;
  body["customers"] = customers;
  AnswerJson(answer, body);
}

// Serves both the DELETE method and a POST whose action is "delete". The id in the query wins, and
// the body is read only when the query gives none. An id that matches nothing still saves and
// answers with the unchanged list.
void DeleteCustomer(TZalefiManager& manager, const TSuiteRequest& request,
                    TSuiteAnswer& answer) {
  std::string id = Trim(http::UrlDecode(QueryValue(request.query, "id"), true));
  if (id.empty()) id = TrimmedText(request.body_object, "id");
  // Held from the load to the answer, so that no other save can slip in between and be overwritten
  // by this older copy.
  const auto hold = manager.HoldStores();
  const TJson customers = CustomersWithout(manager.LoadArrayStore(kCustomersStore), id);
  if (!SaveOrAnswer(manager, kCustomersStore, customers, answer)) return;
  AnswerCustomers(answer, customers);
}

}  // namespace

// Works in two passes: the stored members are filtered first, then the request is laid over them.
// A stored {"phone": "0712", "color": "red"} with a request {"phone": " 0722 "} becomes {"phone":
// "0722"}.
void ApplyProfileSave(TJson& profile, const TJson& request) {
  // Members an older version took from any client are dropped at the save.
  TJson known = TJson::object();
  if (profile.is_object()) {
    for (const auto& member : profile.items()) {
      if (IsProfileMember(member.key()) && member.value().is_string()) {
        known[member.key()] = LimitText(member.value().get<std::string>(), kMaxStoredShortText);
      }
    }
  }
  // Assigned before the request is checked, so the stored profile is filtered even when the
  // request is not an object.
  profile = std::move(known);
  if (!request.is_object()) return;
  for (const auto& member : request.items()) {
    if (!IsProfileMember(member.key())) continue;
    profile[member.key()] =
        member.value().is_string()
            ? LimitText(Trim(member.value().get<std::string>()), kMaxStoredShortText)
            : std::string();
  }
}

// 5 March 2031 at 14:07:09.042 local time gives "CUST-20310305140709042". The time is the only
// source of uniqueness, so two calls within one millisecond return the same id.
std::string NewCustomerId(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  // The remainder takes the sign of the count, so a time before the epoch can give -250 here;
  // adding 1000 below turns it into 750 and keeps the field at three digits.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          when.time_since_epoch()).count() % 1000;
  std::tm t{};
  localtime_r(&seconds, &t);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "CUST-%04d%02d%02d%02d%02d%02d%03d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                static_cast<int>(millis < 0 ? millis + 1000 : millis));
  return buffer;
}

// The result is built from scratch, so members of the request that are not named here are not
// stored, and a field left out of an edit is saved as empty text instead of keeping its old value.
TJson BuildCustomer(const TJson& request, const std::string& id, const std::string& saved_at) {
  TJson customer = TJson::object();
  customer["id"] = LimitText(id, kMaxStoredShortText);
  customer["name"] = TrimmedText(request, "name");
  customer["phone"] = TrimmedText(request, "phone");
  customer["email"] = TrimmedText(request, "email");
  customer["kraPin"] = ToUpperAscii(TrimmedText(request, "kraPin"));
  customer["address"] = TrimmedText(request, "address", kMaxStoredLongText);
  customer["nfcTag"] = ToUpperAscii(TrimmedText(request, "nfcTag"));
  customer["notes"] = TrimmedText(request, "notes", kMaxStoredLongText);
  customer["updatedAt"] = saved_at;
  return customer;
}

// Every stored entry that matches is dropped, not just the first, so one save can merge an id
// match and a separate name and phone match into the new entry. Saving an existing customer also
// moves it to the front.
TJson CustomersWithSaved(const TJson& stored, const TJson& customer) {
  TJson customers = TJson::array({customer});
  if (!stored.is_array()) return customers;
  for (const TJson& entry : stored) {
    if (entry.is_object() && !SameCustomer(entry, customer)) customers.push_back(entry);
  }
  return customers;
}

// Takes the list by value and marks that copy. The flag is worked out for the answer, since
// opt-outs live in the laundry store and can change without a customer being saved.
TJson CustomersWithOptOuts(TJson customers, const std::vector<std::string>& opted_out_keys) {
  if (!customers.is_array()) return TJson::array();
  for (TJson& entry : customers) {
    if (!entry.is_object()) continue;
    // The opted-out list holds keys, not numbers as typed, so the phone goes through the same key
    // form before the search. An empty key never counts as opted out, and the binary search needs
    // the list sorted.
    const std::string key = phone::PhoneKey(MemberText(entry, "phone"));
    entry["optedOut"] = !key.empty() && std::binary_search(opted_out_keys.begin(),
                                                           opted_out_keys.end(), key);
  }
  return customers;
}

TJson CustomersWithout(const TJson& stored, const std::string& id) {
  TJson customers = TJson::array();
  if (!stored.is_array()) return customers;
  for (const TJson& entry : stored) {
    if (entry.is_object() && MemberText(entry, "id") != id) customers.push_back(entry);
  }
  return customers;
}

void HandleBusinessProfileGet(TZalefiManager& manager, const TSuiteRequest& /*request*/,
                              TSuiteAnswer& answer) {
  // The laundry lock (inside ReadShopDetails) comes before the suite lock.
  const std::optional<TShopDetails> details = ReadShopDetails(manager);
  const auto hold = manager.HoldStores();
  TJson profile = manager.LoadObjectStore(kBusinessStore);
  // The settings' values go over those in the file, so an edit made in the laundry settings shows
  // here too.
  if (details) profile = ProfileWithShopDetails(std::move(profile), *details);
  TJson body = TJson::object();
  body["ok"] = true;
  body["profile"] = profile;
  AnswerJson(answer, body);
}

namespace {

// Saves the profile file; with the shop details given, they live in the
// settings and the file keeps only the other members.
void SaveProfileFile(TZalefiManager& manager, const TJson& request,
                     const std::optional<TShopDetails>& details, TSuiteAnswer& answer) {
  const auto hold = manager.HoldStores();
  TJson profile = manager.LoadObjectStore(kBusinessStore);
  ApplyProfileSave(profile, request);
  // Stripped only after the request is applied, because the request can bring these members back
  // in.
  if (details) profile = ProfileWithoutShopDetails(std::move(profile));
  if (!SaveOrAnswer(manager, kBusinessStore, profile, answer)) return;
  TJson body = TJson::object();
  body["ok"] = true;
  // The file's copy has just lost the shop details, so they are put back for the answer and the
  // form still gets a full profile.
  body["profile"] = details ? ProfileWithShopDetails(profile, *details) : profile;
  body["message"] = kProfileSavedMessage;
  AnswerJson(answer, body);
}

}  // namespace

// The settings are saved before the profile file. If they are refused, the 422 goes out and the
// file is not touched.
void HandleBusinessProfileSave(TZalefiManager& manager, const TSuiteRequest& request,
                               TSuiteAnswer& answer) {
  const TJson& body = request.body_object;
  const bool with_store = manager.WithLaundryStore([&](udb::TLaundryDB& store) {
    udb::TLaundrySettings settings = store.LoadSettings();
    ApplyShopDetails(settings, body);
    std::string message;
    // The return below leaves only the lambda. The test after it looks at whether the store was
    // available, not at whether this save worked.
    if (!store.SaveSettings(settings, message)) {
      AnswerError(answer, 422, message);
      return;
    }
    // Built from the settings as they stand after the change, so the answer shows the values that
    // were saved and not the raw request text. The call stays inside the lambda to keep the lock
    // order.
    SaveProfileFile(manager, body, TShopDetails{settings.shop_name, settings.tax_pin, settings.phone},
                    answer);
  });
  // With no laundry store to hold the shop details, the file keeps all profile members itself.
  if (!with_store) SaveProfileFile(manager, body, std::nullopt, answer);
}

void HandleCustomersGet(TZalefiManager& manager, const TSuiteRequest& /*request*/,
                        TSuiteAnswer& answer) {
  // The laundry lock (opt-outs live in the store) comes before the suite lock.
  std::vector<std::string> opted_out;
  const bool with_store = manager.WithLaundryStore(
      [&](udb::TLaundryDB& store) { opted_out = udb::OptedOutKeys(store); });
  const auto hold = manager.HoldStores();
  TJson customers = manager.LoadArrayStore(kCustomersStore);
  // Without the laundry store the opt-outs are unknown, so "optedOut" is not set here instead of
  // being reported as false.
  if (with_store) customers = CustomersWithOptOuts(std::move(customers), opted_out);
  AnswerCustomers(answer, customers);
}

// One route both saves and deletes, chosen by the "action" text in any letter case. The delete
// test comes before the name check because a delete request needs no name.
void HandleCustomersPost(TZalefiManager& manager, const TSuiteRequest& request,
                         TSuiteAnswer& answer) {
  const TJson& body = request.body_object;
  if (ToLowerAscii(TrimmedText(body, "action")) == "delete") {
    DeleteCustomer(manager, request, answer);
    return;
  }
  if (TrimmedText(body, "name").empty()) {
    AnswerError(answer, 422, kCustomerNameMissing);
    return;
  }
  // An id sent by the client means an edit of that entry; a blank one means a new customer.
  std::string id = TrimmedText(body, "id");
  if (id.empty()) id = NewCustomerId(manager.World().clock->Now());
  const TJson customer = BuildCustomer(body, id, manager.NowText());

  const auto hold = manager.HoldStores();
  // The reply carries the saved customer and the whole new list, so the client can redraw without
  // a second request.
  const TJson customers = CustomersWithSaved(manager.LoadArrayStore(kCustomersStore), customer);
  if (!SaveOrAnswer(manager, kCustomersStore, customers, answer)) return;
  TJson reply = TJson::object();
  reply["ok"] = true;
  reply["customer"] = customer;
  reply["customers"] = customers;
  reply["message"] = kCustomerSavedMessage;
  AnswerJson(answer, reply);
}

void HandleCustomersDelete(TZalefiManager& manager, const TSuiteRequest& request,
                           TSuiteAnswer& answer) {
  DeleteCustomer(manager, request, answer);
}

}  // namespace zalefi::uzalefi
