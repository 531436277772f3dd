// The shop's name, tax PIN and phone are kept once, in the laundry settings
// (the Settings screen, tickets and slips read them there). The business
// profile shows and saves them under its own member names, and the printer
// test page prints the shop's name.
#pragma once

#include <optional>
#include <string>

#include "uzalefi/core/suite_answer.h"

namespace zalefi::udb {
struct TLaundrySettings;
}

namespace zalefi::uzalefi {

class TZalefiManager;

struct TShopDetails {
  std::string name;
  std::string tax_pin;
  std::string phone;
};

// The profile members that hold the shop details.
inline constexpr const char* kProfileShopName = "businessName";
inline constexpr const char* kProfileTaxPin = "kraPin";
inline constexpr const char* kProfilePhone = "phone";

// The details from the laundry settings; nullopt without a laundry store.
// Takes the laundry lock: call it without holding the manager's lock.
std::optional<TShopDetails> ReadShopDetails(TZalefiManager& manager);

// The profile with the shop details in place of its own copies. A detail the
// settings leave empty shows the profile's copy (kept from before the details
// moved to the settings), so nothing typed earlier disappears.
TJson ProfileWithShopDetails(TJson profile, const TShopDetails& details);

// The settings with the details a business-profile request names: a member
// given as text replaces the detail, trimmed and cut to the stored-text limit;
// an empty name leaves the name (a shop always has one). Other members change nothing.
void ApplyShopDetails(udb::TLaundrySettings& settings, const TJson& request);

// The profile as stored once the details live in the settings: without them.
TJson ProfileWithoutShopDetails(TJson profile);

}  // namespace zalefi::uzalefi
