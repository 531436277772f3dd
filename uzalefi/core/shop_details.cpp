/*
 * Moves three shop details between the laundry settings and the JSON of the business profile. For
 * showing, ReadShopDetails and ProfileWithShopDetails lay the settings over the profile; for
 * saving, ApplyShopDetails changes the settings and ProfileWithoutShopDetails strips the profile.
 */
#include "uzalefi/core/shop_details.h"

#include "udb/laundry_db.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/core/zalefi_manager.h"

namespace zalefi::uzalefi {
namespace {

// The pointer leads into the object given, so it is valid only while that object lives unchanged.
const TJson* TextMember(const TJson& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? &*found : nullptr;
}

void Show(TJson& profile, const char* member, const std::string& value) {
  if (!value.empty()) profile[member] = value;
}

}  // namespace

std::optional<TShopDetails> ReadShopDetails(TZalefiManager& manager) {
  // Stays empty if the callback below does not run.
  std::optional<TShopDetails> details;
  manager.WithLaundryStore([&](udb::TLaundryDB& store) {
    const udb::TLaundrySettings settings = store.LoadSettings();
    details = TShopDetails{settings.shop_name, settings.tax_pin, settings.phone};
  });
  return details;
}

TJson ProfileWithShopDetails(TJson profile, const TShopDetails& details) {
  if (!profile.is_object()) profile = TJson::object();
  Show(profile, kProfileShopName, details.name);
  Show(profile, kProfileTaxPin, details.tax_pin);
  Show(profile, kProfilePhone, details.phone);
  return profile;
}

void ApplyShopDetails(udb::TLaundrySettings& settings, const TJson& request) {
  if (const TJson* name = TextMember(request, kProfileShopName)) {
    // The test for empty comes after trimming, so a name of blanks changes nothing.
    const std::string text = LimitText(Trim(name->get<std::string>()), kMaxStoredShortText);
    if (!text.empty()) settings.shop_name = text;
  }
  if (const TJson* pin = TextMember(request, kProfileTaxPin)) {
    // Unlike the name, this and the phone can be cleared by sending "".
    settings.tax_pin = LimitText(Trim(pin->get<std::string>()), kMaxStoredShortText);
  }
  if (const TJson* phone = TextMember(request, kProfilePhone)) {
    settings.phone = LimitText(Trim(phone->get<std::string>()), kMaxStoredShortText);
  }
}

TJson ProfileWithoutShopDetails(TJson profile) {
  if (!profile.is_object()) return TJson::object();
  // Erasing a member that is absent does nothing.
  for (const char* member : {kProfileShopName, kProfileTaxPin, kProfilePhone}) profile.erase(member);
  return profile;
}

}  // namespace zalefi::uzalefi
