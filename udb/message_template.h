// The texts of the shop's automatic messages: the shop's template with the
// ticket's values in place of {customer}, {ticket}, {service}, {shop},
// {rack}, {balance} and {days}, as the ticket sheet fills its ready message.
// Pure functions.
#pragma once

#include <string>

#include "udb/records.h"

namespace zalefi::udb {

// The ready message when the shop has written none (the ticket sheet's too).
inline constexpr const char* kDefaultReadyTemplate =
    "Hello {customer}, your order {ticket} ({service}) is READY for pickup at {shop} ({rack}). "
    "Balance: {balance}.";
inline constexpr const char* kDefaultReminderTemplate =
    "Hello {customer}, a reminder that your order {ticket} ({service}) has been ready at {shop} "
    "for {days} days. Balance: {balance}.";
inline constexpr const char* kDefaultStorageTemplate =
    "Hello {customer}, your order {ticket} ({service}) has waited at {shop} for {days} days, "
    "past the free pickup period. A storage fee may now apply.";

struct TTemplateValues {
  std::string customer;
  std::string ticket;
  std::string service;
  std::string shop;
  std::string rack;
  std::string balance;  // formatted with the shop's currency
  std::string days;     // days the ticket has been ready; empty for the ready message
};

TTemplateValues TemplateValuesOf(const TOrderRecord& order, const TLaundrySettings& settings,
                                 int days_ready = -1);

// Every known placeholder replaced (one pass: a value holding "{ticket}"
// stays as it is); unknown ones are left as written. The template is taken
// trimmed, and one of blanks only gives the default in its place.
std::string FillMessageTemplate(const std::string& tpl, const std::string& default_tpl,
                                const TTemplateValues& values);

}  // namespace zalefi::udb
