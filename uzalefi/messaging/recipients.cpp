/*
 * Splits a typed recipient list at its commas and turns each item into the number to dial,
 * stopping with a refusal at the first one that cannot be read. Numbers read before that item stay
 * in the list, so refusal must be checked before numbers is used.
 */
#include "uzalefi/messaging/recipients.h"

#include "phone/phone_number.h"
#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {

std::string UndialableNumberMessage(const std::string& typed) {
  return "\"" + LimitText(typed, 40) +
         "\" is not a phone number that can receive messages. Write it as 0712 345 678, "
         "or with its country code as +254 712 345 678. Nothing was sent.";
}

TDialList ReadDialList(const std::string& recipients) {
  TDialList list;
  std::size_t start = 0;
  // The count sits in the loop header so that continue still reaches it: "0712345678,,0722999888"
  // gives three items but two numbers.
  for (bool more = true; more; ++list.items) {
    const std::size_t comma = recipients.find(',', start);
    more = comma != std::string::npos;
    const std::string item = Trim(recipients.substr(start, more ? comma - start : std::string::npos));
    start = comma + 1;
    if (item.empty()) continue;
    const auto number = phone::InternationalNumber(item);
    if (!number) {
      list.refusal = UndialableNumberMessage(item);
      return list;
    }
    list.numbers.push_back(*number);
  }
  if (list.numbers.empty()) list.refusal = kNoRecipientNumber;
  return list;
}

std::string JoinedNumbers(const std::vector<std::string>& numbers) {
  std::string joined;
  for (const std::string& number : numbers) {
    if (!joined.empty()) joined += ',';
    joined += number;
  }
  return joined;
}

}  // namespace zalefi::uzalefi
