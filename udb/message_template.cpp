/*
 * Collects a ticket's details as ready-made texts and puts them into a message template, scanning
 * it once from left to right. The caller supplies the default text, so the same code serves each
 * kind of message.
 */
#include "udb/message_template.h"

#include <array>
#include <utility>

#include "udb/vocabulary.h"

namespace zalefi::udb {

TTemplateValues TemplateValuesOf(const TOrderRecord& order, const TLaundrySettings& settings,
                                 int days_ready) {
  // Filled by position and all strings, so the order must follow the fields of TTemplateValues; a
  // swap would compile and print the wrong detail.
  return TTemplateValues{order.customer_name,
                         order.ticket_no,
                         order.service_name,
                         settings.shop_name,
                         order.hanger_bin,
                         FormatMoney(order.balance_amount, settings.currency),
                         days_ready >= 0 ? std::to_string(days_ready) : std::string()};
}

std::string FillMessageTemplate(const std::string& tpl, const std::string& default_tpl,
                                const TTemplateValues& values) {
  const std::string trimmed = Trim(tpl);
  const std::string& source = trimmed.empty() ? default_tpl : trimmed;
  const std::array<std::pair<const char*, const std::string*>, 7> names{{
      {"{customer}", &values.customer},
      {"{ticket}", &values.ticket},
      {"{service}", &values.service},
      {"{shop}", &values.shop},
      {"{rack}", &values.rack},
      {"{balance}", &values.balance},
      {"{days}", &values.days},
  }};
  std::string out;
  out.reserve(source.size() + 64);
  std::size_t i = 0;
  while (i < source.size()) {
    bool replaced = false;
    if (source[i] == '{') {
      for (const auto& [name, value] : names) {
        const std::string_view placeholder(name);
        // Near the end compare takes only what is left, so a cut-off "{tick" simply does not
        // match.
        if (source.compare(i, placeholder.size(), placeholder) == 0) {
          out += *value;
          i += placeholder.size();
          replaced = true;
          break;
        }
      }
    }
    // Moves on by one character only, so "{{ticket}" still gives a brace followed by the ticket
    // number.
    if (!replaced) out += source[i++];
  }
  return out;
}

}  // namespace zalefi::udb
