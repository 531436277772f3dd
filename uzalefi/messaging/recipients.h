// Recipients of an SMS or WhatsApp send as the providers dial them: every
// number in international (E.164) form, read with the shop's country
// (phone/phone_number.h), so "0712 555 010" and "722 999 888" go out as
// "+254712555010" and "+254722999888". A number that cannot be made valid
// refuses the whole send before anything goes out. Pure functions.
#pragma once

#include <string>
#include <vector>

namespace zalefi::uzalefi {

inline constexpr const char* kNoRecipientNumber =
    "Recipient phone number(s) and SMS message text are required.";

struct TDialList {
  std::vector<std::string> numbers;  // E.164, in the order given; blank items left out
  int items = 0;                     // items between the commas, blank ones included
  std::string refusal;               // the 422 message; empty when numbers can be sent
};

// Recipients separated by ","; the first item that is not a number refuses
// the list, and so does a list of blank items only.
TDialList ReadDialList(const std::string& recipients);

// The message that names a number which cannot be dialled.
std::string UndialableNumberMessage(const std::string& typed);

// The numbers joined with "," (the form bulk providers take a list in).
std::string JoinedNumbers(const std::vector<std::string>& numbers);

}  // namespace zalefi::uzalefi
