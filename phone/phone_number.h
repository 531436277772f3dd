// Phone numbers as a shop writes them ("0712 345 678", "+254 712-345-678",
// "712345678") and the two forms the program needs of them: a key under which
// every way of writing one number meets, for finding a customer, and the
// international E.164 form ("+254712345678") that SMS, WhatsApp and payment
// providers dial. Pure functions, no I/O; the store and the suite both use
// them, so one number finds one customer everywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zalefi::phone {

// How a country's numbers are written at home: its calling code, the digits
// of a national number after the trunk "0", and the first digits a number may
// start with when a shop leaves out that "0" (mobile numbers).
struct TPhoneCountry {
  std::string_view calling_code;
  std::size_t national_digits;
  std::string_view short_form_leads;
};

inline constexpr TPhoneCountry kKenya{"254", 9, "71"};
// The country whose local forms the shop's numbers are written in. The
// program keeps no country setting: every shop it serves dials in Kenya.
inline constexpr TPhoneCountry kShopCountry = kKenya;

// The characters of 0-9 in order; everything else dropped.
std::string PhoneDigits(std::string_view text);

// True when the text holds only digits and the separators people write
// numbers with (blank, tab, "-", ".", "/", "(", ")", "+"): a search text
// that reads as (part of) a number rather than a name.
bool LooksLikePhone(std::string_view text);

// The digits with the country's calling code and then one trunk "0" taken
// from the front: a whole number written any way gives its national digits,
// and a part of one ("0722 34") the digits it must contain. Matching is by
// containment: stored.find(typed) for keys of at least kMinPhoneKeyDigits.
std::string PhoneKey(std::string_view text, const TPhoneCountry& country = kShopCountry);
inline constexpr std::size_t kMinPhoneKeyDigits = 3;

// True when both texts hold the same whole number (equal keys).
bool SamePhone(std::string_view a, std::string_view b,
               const TPhoneCountry& country = kShopCountry);

// The number in E.164 form, "+" and at most 15 digits, or nothing when the
// text cannot be made a number that can be dialled:
//  - "+..." or "00..." is international already: 7 to 15 digits, no leading
//    0; a number of the shop's country must have exactly its national length
//    (a trunk "0" written after the code, "+254 (0)7...", is dropped);
//  - "0" + national number, the calling code + national number, or a short
//    form (national number starting with one of short_form_leads) are the
//    shop's country;
//  - letters or any other digit count are refused.
std::optional<std::string> InternationalNumber(std::string_view text,
                                               const TPhoneCountry& country = kShopCountry);

}  // namespace zalefi::phone
