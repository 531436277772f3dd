/*
 * Lays out the cash-up as plain text for one day, built as a list of lines and joined at the end.
 * The formatter's helpers fit labels and amounts to its line width, so each figure gets a line of
 * its own. Takings and corrections come from the day, while the last part prints the front
 * closing's own stored lines and totals, or says that the day is not closed.
 */
#include "ureceipt/cashup_slip_text.h"

#include <string>
#include <vector>

#include "udb/vocabulary.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {
namespace {

using F = TLaundryReceiptFormatter;

// The parentheses matter: with braces the string would be made of two characters instead of a rule
// of kLineWidth signs.
const std::string kHeavyRule(F::kLineWidth, '=');
const std::string kLightRule(F::kLineWidth, '-');

// Also used for the person who closed the day, so that line is printed even when no name was
// stored.
std::string StaffName(const std::string& name) { return name.empty() ? "(no sign-in)" : name; }

}  // namespace

std::string BuildCashupSlipText(const udb::TCashupDay& day, const udb::TLaundrySettings& settings,
                                const std::string& printed_at) {
  const auto money = [&](double amount) { return udb::FormatMoney(amount, settings.currency); };
  std::vector<std::string> lines;
  lines.push_back(kHeavyRule);
  // The helper is given the list itself, since a long name can take more than one line.
  F::WrapLines(lines, udb::ToUpperAscii(settings.shop_name), true);
  if (!udb::Trim(settings.branch_name).empty()) F::WrapLines(lines, settings.branch_name, true);
  lines.push_back(F::CenterLine("END OF DAY CASH-UP"));
  lines.push_back(kLightRule);
  lines.push_back(F::TwoColumnLine("Day:", day.date));
  lines.push_back(F::TwoColumnLine("Payments:", std::to_string(day.payment_count)));
  lines.push_back(F::TwoColumnLine("Taken:", money(day.total)));
  lines.push_back(kLightRule);
  lines.push_back("BY METHOD");
  for (const udb::TTakingsLine& line : day.by_method) {
    // With two columns to a line, the number of payments goes into the label beside the method.
    lines.push_back(F::TwoColumnLine(line.key + " (" + std::to_string(line.count) + ")", money(line.total)));
  }
  lines.push_back("BY STAFF");
  for (const udb::TTakingsLine& line : day.by_staff) {
    lines.push_back(
        F::TwoColumnLine(StaffName(line.key) + " (" + std::to_string(line.count) + ")", money(line.total)));
  }
  if (!day.refunds.empty()) {
    lines.push_back("REFUNDS (taken off the takings above)");
    for (const udb::TCashupCorrection& r : day.refunds) {
      lines.push_back(F::TwoColumnLine(r.ticket_no + " " + r.method, money(r.amount)));
    }
    lines.push_back(F::TwoColumnLine("Refunds (" + std::to_string(day.refunds.size()) + ")",
                                     money(day.refund_total)));
  }
  if (!day.transfers.empty()) {
    lines.push_back("TRANSFERS (no money moved)");
    for (const udb::TCashupCorrection& t : day.transfers) {
      lines.push_back(F::TwoColumnLine(t.ticket_no + " > " + t.other_ticket_no, money(t.amount)));
    }
    lines.push_back(F::TwoColumnLine("Transfers (" + std::to_string(day.transfers.size()) + ")",
                                     money(day.transfer_total)));
  }
  lines.push_back(F::TwoColumnLine("Tickets collected:", std::to_string(day.collected_tickets.size())));
  lines.push_back(kLightRule);
  if (day.closings.empty()) {
    lines.push_back(F::CenterLine("DAY NOT CLOSED YET"));
  } else {
    // The front closing is taken as the latest, as on the HTML slip, so closings must be ordered
    // newest first.
    const udb::TCashupClosing& closing = day.closings.front();
    lines.push_back("COUNTED AT CLOSING");
    // Prints just the methods in the closing. One with takings but no line here gets no counted
    // figure, where the HTML slip shows 0 and the whole amount as missing.
    for (const udb::TClosingLine& line : closing.lines) {
      lines.push_back(F::TwoColumnLine(line.method + " expected", money(line.expected)));
      lines.push_back(F::TwoColumnLine(line.method + " counted", money(line.counted)));
      lines.push_back(F::TwoColumnLine(line.method + " difference", money(line.difference)));
    }
    // This is the expected total kept with the closing, a separate figure from the day's "Taken:"
    // above.
    lines.push_back(F::TwoColumnLine("Expected:", money(closing.expected_total)));
    lines.push_back(F::TwoColumnLine("Counted:", money(closing.counted_total)));
    lines.push_back(F::TwoColumnLine("Difference:", money(closing.difference)));
    lines.push_back(F::TwoColumnLine("Closed by:", StaffName(closing.closed_by)));
    // Sixteen characters keep "yyyy-mm-dd hh:mm" and drop the seconds. Starting at 0, substr
    // accepts a shorter or empty text as it is.
    lines.push_back(F::TwoColumnLine("Closed at:", closing.closed_at.substr(0, 16)));
    if (!udb::Trim(closing.note).empty()) F::WrapLines(lines, "Note: " + closing.note, false);
  }
  lines.push_back(kLightRule);
  lines.push_back(F::TwoColumnLine("Printed:", printed_at.substr(0, 16)));
  lines.push_back(kHeavyRule);
  std::string text;
  // Every line ends in CR LF, the last rule included.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace zalefi::ureceipt
