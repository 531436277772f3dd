/*
 * Turns one day's takings into a printable HTML page or a CSV. Both builders take the front
 * closing and hand it to the helpers as a pointer, where null means the day has not been closed
 * and the counted figures are left out or blank. The helpers match the day's methods with the
 * closing's lines by name, and add the methods that were only counted. Text from the data is
 * escaped on its way out, through Esc for the page and CsvCell for the CSV.
 */
#include "ureceipt/cashup_slip.h"

#include <optional>
#include <vector>

#include "udb/vocabulary.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {
namespace {

using F = TLaundryReceiptFormatter;

std::string Esc(const std::string& text) { return F::HtmlEscape(text); }

// An empty user is a real group of takings, not an error, so it gets a label instead of a blank
// cell.
std::string StaffName(const std::string& user) {
  return user.empty() ? "No sign-in" : user;
}

// Relies on closings being ordered newest first. The pointer refers into day, so it is good only
// while day lives and its closings are unchanged.
const udb::TCashupClosing* LatestClosing(const udb::TCashupDay& day) {
  return day.closings.empty() ? nullptr : &day.closings.front();
}

// Empty both when there is no closing and when the closing has no line for the method. Callers
// that must tell the two apart test closing themselves. Names must match exactly, and the first
// match wins.
std::optional<udb::TClosingLine> CountedLine(const udb::TCashupClosing* closing,
                                             const std::string& method) {
  if (!closing) return std::nullopt;
  for (const udb::TClosingLine& line : closing->lines) {
    if (line.method == method) return line;
  }
  return std::nullopt;
}

// Methods counted at the latest closing that took no payment that day.
std::vector<udb::TClosingLine> CountedOnly(const udb::TCashupDay& day,
                                           const udb::TCashupClosing* closing) {
  // The tables are driven by the day's takings, so without these extra lines money counted under
  // any other method would have no row. They keep the order of the closing.
  std::vector<udb::TClosingLine> extra;
  if (!closing) return extra;
  for (const udb::TClosingLine& line : closing->lines) {
    bool expected = false;
    for (const udb::TTakingsLine& m : day.by_method) expected = expected || m.key == line.method;
    if (!expected) extra.push_back(line);
  }
  return extra;
}

// Joins one stylesheet from shared rules and a few that depend on the paper. Order matters: the
// media rules have the same specificity as the rules they override, so they must come after them.
std::string SlipStyle(TSlipPaper paper) {
  const bool roll = paper == TSlipPaper::kRoll80;
  std::string css = "body{margin:0;padding:16px;background:#f1f5f9;color:#0f172a;"
                    "font-family:system-ui,-apple-system,sans-serif;}";
  css += ".slip{background:#fff;margin:0 auto;padding:";
  css += roll ? "10px;max-width:72mm;font-size:12px;" : "24px 32px;max-width:180mm;font-size:14px;";
  css += "border:1px solid #cbd5e1;}";
  css += "h1{font-size:1.2em;margin:0;text-align:center}h2{font-size:1em;margin:12px 0 4px;"
         "border-bottom:1px dashed #64748b}p{margin:2px 0}.c{text-align:center}"
         "table{width:100%;border-collapse:collapse}td,th{padding:2px 3px;text-align:right}"
         // Counts and amounts (every column after the first) never split.
         "td+td,th+th,.m{white-space:nowrap}"
         "td:first-child,th:first-child{text-align:left}.short{font-weight:800}"
         "table.count{margin-top:6px}"
         ".sign{margin-top:28px;border-top:1px solid #0f172a;padding-top:2px}"
         ".bar{max-width:340px;margin:0 auto 12px;display:flex;gap:8px;justify-content:center}"
         ".bar button{padding:8px 14px;border-radius:8px;border:1px solid #0284c7;"
         "background:#0284c7;color:#fff;font-weight:700;cursor:pointer}";
  // A window as narrow as the roll itself (a phone) keeps the paper's width
  // for the slip rather than for the margins around it.
  css += "@media (max-width:360px){body{padding:4px}.slip{padding:6px}}";
  // The roll's 80 mm less 3 mm on either side leaves 74 mm, room for the 72 mm slip. A4's 210 mm
  // less twice 15 mm leaves 180 mm, the sheet's own width limit.
  css += "@page{size:";
  css += roll ? "80mm auto;margin:3mm}" : "A4;margin:15mm}";
  // Paper 80 mm wide is about 302 CSS pixels, so the narrow-window rule above can apply in print
  // too. Coming last, these rules still bring the padding to 0, and they hide the button.
  css += "@media print{.bar{display:none}body{background:#fff;padding:0}.slip{border:none;"
         "max-width:none;padding:0}}";
  return css;
}

// The A4 form: five columns once the day is closed, three before. The header, the row lambda and
// the total row each test closing, and must agree on the number of cells.
std::string MethodTable(const udb::TCashupDay& day, const udb::TCashupClosing* closing,
                        const std::string& currency) {
  // The currency text comes from the settings, so the formatted amount is escaped like any other
  // text.
  const auto money = [&](double v) { return Esc(udb::FormatMoney(v, currency)); };
  std::string h = "<table><tr><th>Method</th><th>No.</th><th>Expected</th>";
  if (closing) h += "<th>Counted</th><th>Diff.</th>";
  h += "</tr>";
  const auto row = [&](const std::string& method, int count, double expected) {
    h += "<tr><td>" + Esc(method) + "</td><td>" + std::to_string(count) + "</td><td>" +
         money(expected) + "</td>";
    if (closing) {
      const auto line = CountedLine(closing, method);
      // A method that took money but has no line in the closing counts as 0, with all of its
      // takings missing: 500 expected gives a difference of -500, shown in bold.
      const double counted = line ? line->counted : 0;
      const double diff = line ? line->difference : -expected;
      // The margin of 0.004 is under half a cent, so noise in a double is not marked as a
      // shortage.
      h += "<td>" + money(counted) + "</td><td" + (diff < -0.004 ? " class=\"short\"" : "") +
           ">" + money(diff) + "</td>";
    }
    h += "</tr>";
  };
  for (const udb::TTakingsLine& m : day.by_method) row(m.key, m.count, m.total);
  // Count and expected are 0 as these methods took nothing that day; row still finds their counted
  // amount and difference in the closing.
  for (const udb::TClosingLine& extra : CountedOnly(day, closing)) row(extra.method, 0, 0);
  h += "<tr><th>Total</th><th>" + std::to_string(day.payment_count) + "</th><th>" +
       money(day.total) + "</th>";
  // Both totals are read from the closing as stored, not added up from the rows above.
  if (closing) {
    h += "<th>" + money(closing->counted_total) + "</th><th>" + money(closing->difference) +
         "</th>";
  }
  return h + "</tr></table>";
}

// The 80 mm roll has no room for five columns of amounts kept whole: the
// takings (method, number, expected) and the count (method, counted,
// difference) go in two tables of three.
std::string RollMethodTables(const udb::TCashupDay& day, const udb::TCashupClosing* closing,
                             const std::string& currency) {
  const auto money = [&](double v) { return Esc(udb::FormatMoney(v, currency)); };
  std::string h = "<table><tr><th>Method</th><th>No.</th><th>Expected</th></tr>";
  for (const udb::TTakingsLine& m : day.by_method) {
    h += "<tr><td>" + Esc(m.key) + "</td><td>" + std::to_string(m.count) + "</td><td>" +
         money(m.total) + "</td></tr>";
  }
  h += "<tr><th>Total</th><th>" + std::to_string(day.payment_count) + "</th><th>" +
       money(day.total) + "</th></tr></table>";
  // Before closing there is nothing to set against the takings, so the first table stands alone.
  if (!closing) return h;

  h += "<table class=\"count\"><tr><th>Method</th><th>Counted</th><th>Diff.</th></tr>";
  // Uses the same fallback and the same margin as the rows of MethodTable. Change them together,
  // or the two papers will show different figures for one day.
  const auto row = [&](const std::string& method, double expected) {
    const auto line = CountedLine(closing, method);
    const double diff = line ? line->difference : -expected;
    h += "<tr><td>" + Esc(method) + "</td><td>" + money(line ? line->counted : 0) + "</td><td" +
         (diff < -0.004 ? " class=\"short\"" : "") + ">" + money(diff) + "</td></tr>";
  };
  for (const udb::TTakingsLine& m : day.by_method) row(m.key, m.total);
  // As on A4, the methods that were only counted follow those with takings, so both forms list
  // them in the same order.
  for (const udb::TClosingLine& extra : CountedOnly(day, closing)) row(extra.method, 0);
  h += "<tr><th>Total</th><th>" + money(closing->counted_total) + "</th><th>" +
       money(closing->difference) + "</th></tr></table>";
  return h;
}

// Has no heading or total row; with no takings it is an empty table under its heading.
std::string StaffTable(const udb::TCashupDay& day, const std::string& currency) {
  std::string h = "<table>";
  for (const udb::TTakingsLine& s : day.by_staff) {
    h += "<tr><td>" + Esc(StaffName(s.key)) + "</td><td>" + std::to_string(s.count) +
         "</td><td>" + Esc(udb::FormatMoney(s.total, currency)) + "</td></tr>";
  }
  return h + "</table>";
}

// Refunds (already taken off the takings) and transfers (no money moved),
// each on lines of their own; nothing at all on a day without them.
std::string CorrectionsBlock(const udb::TCashupDay& day, const std::string& currency) {
  const auto money = [&](double v) { return Esc(udb::FormatMoney(v, currency)); };
  std::string h;
  // Refunds and transfers are tested separately, so a day with just one kind shows no empty
  // heading for the other.
  if (!day.refunds.empty()) {
    h += "<h2>Refunds</h2><table>";
    for (const udb::TCashupCorrection& r : day.refunds) {
      h += "<tr><td>" + Esc(r.ticket_no) + "</td><td>" + Esc(r.method) + "</td><td>" +
           money(r.amount) + "</td></tr>";
    }
    h += "<tr><th>Refunds</th><th>" + std::to_string(day.refunds.size()) + "</th><th>" +
         money(day.refund_total) + "</th></tr></table>";
    h += "<p>Refunds are taken off the expected takings above.</p>";
  }
  if (!day.transfers.empty()) {
    h += "<h2>Transfers to re-issued tickets</h2><table>";
    for (const udb::TCashupCorrection& t : day.transfers) {
      h += "<tr><td>" + Esc(t.ticket_no) + " &rarr; " + Esc(t.other_ticket_no) + "</td><td>" +
           money(t.amount) + "</td></tr>";
    }
    // These rows have two columns, so the number of transfers goes into the label. The refunds
    // table has a third column and puts its number there.
    h += "<tr><th>Transfers (" + std::to_string(day.transfers.size()) + ")</th><th>" +
         money(day.transfer_total) + "</th></tr></table>";
    h += "<p>No money moved: transfers are in none of the takings.</p>";
  }
  return h;
}

// States the outcome in words from the closing's stored difference, using the margin of the
// tables: 0.003 still reads "Drawer agrees", while -150 reads "Short by" 150.
std::string ClosingBlock(const udb::TCashupClosing* closing, const std::string& currency) {
  if (!closing) return "<p>Not closed yet.</p>";
  std::string h = "<p>Closed " + Esc(closing->closed_at);
  if (!closing->closed_by.empty()) h += " by " + Esc(closing->closed_by);
  // The class only makes the text bold, so it is used for all three outcomes, not just for a
  // shortage.
  h += "</p><p class=\"short\">";
  if (closing->difference < -0.004) {
    // The sign is turned because "Short by" already says which way the difference goes.
    h += "Short by <span class=\"m\">" + Esc(udb::FormatMoney(-closing->difference, currency)) +
         "</span>";
  } else if (closing->difference > 0.004) {
    h += "Over by <span class=\"m\">" + Esc(udb::FormatMoney(closing->difference, currency)) +
         "</span>";
  } else {
    h += "Drawer agrees";
  }
  h += "</p>";
  if (!closing->note.empty()) h += "<p>Note: " + Esc(closing->note) + "</p>";
  return h;
}

}  // namespace

// Blanks around the word are ignored, and an empty request gives the roll.
TSlipPaper SlipPaperFrom(const std::string& requested) {
  return udb::ToLowerAscii(udb::Trim(requested)) == "a4" ? TSlipPaper::kA4 : TSlipPaper::kRoll80;
}

// Builds the page from top to bottom in one string. The closing is looked up once and passed on,
// so the method table and the closing block speak of the same count.
std::string BuildCashupSlipPage(const udb::TCashupDay& day, const udb::TLaundrySettings& settings,
                                TSlipPaper paper, const std::string& printed_at) {
  const udb::TCashupClosing* closing = LatestClosing(day);
  const std::string& currency = settings.currency;
  std::string h;
  h.reserve(4096);
  // The dash in the title is written as UTF-8 bytes, matching the charset declared just before.
  // The space after it also ends the last hex escape.
  h += "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
       "content=\"width=device-width,initial-scale=1\"><title>Cash-up " +
       Esc(day.date) + " \xE2\x80\x94 " + Esc(settings.shop_name) + "</title><style>" +
       SlipStyle(paper) + "</style></head><body>";
  h += "<div class=\"bar\"><button onclick=\"window.print()\">Print cash-up slip</button></div>";
  h += "<div class=\"slip\" data-paper=\"";
  h += paper == TSlipPaper::kA4 ? "a4" : "80";
  h += "\"><h1>" + Esc(settings.shop_name) + "</h1>";
  if (!settings.branch_name.empty()) h += "<p class=\"c\">" + Esc(settings.branch_name) + "</p>";
  h += "<p class=\"c\"><strong>END OF DAY CASH-UP</strong></p>";
  h += "<p class=\"c\">" + Esc(day.date) + "</p>";
  h += "<h2>Takings by method</h2>";
  h += paper == TSlipPaper::kA4 ? MethodTable(day, closing, currency)
                                : RollMethodTables(day, closing, currency);
  h += "<h2>Takings by staff</h2>" + StaffTable(day, currency);
  h += CorrectionsBlock(day, currency);
  h += "<h2>The day</h2>";
  h += "<p>Payments: " + std::to_string(day.payment_count) + "</p>";
  // substr(11) drops a ten-character date and the separator, leaving the time. It throws on a text
  // shorter than 11 characters, hence the test for a day without payments; the last time must be
  // set whenever the first is.
  if (!day.first_payment_at.empty()) {
    h += "<p>First " + Esc(day.first_payment_at.substr(11)) + ", last " +
         Esc(day.last_payment_at.substr(11)) + "</p>";
  }
  h += "<p>Tickets collected: " + std::to_string(day.collected_tickets.size()) + "</p>";
  h += "<h2>Closing</h2>" + ClosingBlock(closing, currency);
  h += "<p class=\"sign\">Counted by</p><p class=\"sign\">Checked by</p>";
  h += "<p class=\"c\">Printed " + Esc(printed_at) + "</p></div></body></html>";
  return h;
}

// Every row is given six cells, padded with empty ones, so the columns line up under the heading
// row. A new kind of row must do the same.
std::string BuildCashupCsv(const udb::TCashupDay& day, const udb::TLaundrySettings& settings) {
  const udb::TCashupClosing* closing = LatestClosing(day);
  std::string csv;
  const auto line = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) csv += ',';
      csv += F::CsvCell(cells[i]);
    }
    csv += "\r\n";
  };
  // Plain numbers (no thousands separators) so spreadsheets read them as numbers.
  const auto amount = [](double v) {
    // FormatGrouped gives "1,234.50", which becomes "1234.50". Its decimal mark is "." in any
    // locale, so removing commas cannot touch the cents.
    std::string text = udb::FormatGrouped(v, 2);
    std::erase(text, ',');
    return text;
  };
  line({"Cash-up", day.date, settings.shop_name, settings.currency, "", ""});
  line({"Section", "Item", "Count", "Expected", "Counted", "Difference"});
  for (const udb::TTakingsLine& m : day.by_method) {
    // Blank and zero mean different things here. Before closing both cells are blank; after it, a
    // method without a line gets 0.00 and minus its total, as on the page.
    const auto counted = CountedLine(closing, m.key);
    line({"Method", m.key, std::to_string(m.count), amount(m.total),
          closing ? amount(counted ? counted->counted : 0) : "",
          closing ? amount(counted ? counted->difference : -m.total) : ""});
  }
  // Needs no test of closing: without one, CountedOnly returns no lines.
  for (const udb::TClosingLine& extra : CountedOnly(day, closing)) {
    line({"Method", extra.method, "0", amount(0), amount(extra.counted), amount(extra.difference)});
  }
  for (const udb::TTakingsLine& s : day.by_staff) {
    line({"Staff", StaffName(s.key), std::to_string(s.count), amount(s.total), "", ""});
  }
  // Refunds are already off this total and transfers are in no takings, so the rows that follow
  // must not be added to it, although their amounts stand in the same column.
  line({"Total", "", std::to_string(day.payment_count), amount(day.total),
        closing ? amount(closing->counted_total) : "",
        closing ? amount(closing->difference) : ""});
  for (const udb::TCashupCorrection& r : day.refunds) {
    line({"Refund", r.ticket_no + " " + r.method, "1", amount(r.amount), "", ""});
  }
  for (const udb::TCashupCorrection& t : day.transfers) {
    line({"Transfer", t.ticket_no + " > " + t.other_ticket_no, "1", amount(t.amount), "", ""});
  }
  line({"Collected", std::to_string(day.collected_tickets.size()) + " tickets", "", "", "", ""});
  // An open day simply has no such rows; the heading rows and the takings are the same either way.
  if (closing) {
    line({"Closed", closing->closed_at, closing->closed_by, "", "", ""});
    if (!closing->note.empty()) line({"Note", closing->note, "", "", "", ""});
  }
  return csv;
}

std::string CashupCsvName(const std::string& date) { return "zalefi_wash_cashup_" + date + ".csv"; }

}  // namespace zalefi::ureceipt
