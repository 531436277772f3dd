/*
 * Turns the correction events of a date range into a per-staff tally and an event list, then
 * renders both as JSON with an embedded HTML block, as CSV, or as an HTML spreadsheet.
 * BuildCorrectionsReport reads the events into memory and has SumCorrectionsByStaff tally them;
 * the three renderings start from its result. FillCorrectionsTable skips the tally and streams
 * rows straight into the caller's table. StaffCells and EventCells produce the row text for these
 * outputs, and the money function passed to them decides between amounts for reading and bare
 * numbers.
 */
#include "ureceipt/corrections_report.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "udb/vocabulary.h"
#include "ureceipt/data_export.h"

namespace zalefi::ureceipt {
namespace {

using F = TLaundryReceiptFormatter;
using udb::FormatMoney;
using udb::RoundMoney;

constexpr const char* kTitle = "Corrections & Voids Report";
constexpr const char* kNoSignIn = "(no sign-in)";

// Used for display text. The JSON fields named staff_user carry the stored value instead, so there
// an event without a user stays an empty string.
std::string StaffName(const std::string& user) { return user.empty() ? kNoSignIn : user; }

// A kind that matches none of the four tests is labelled as an amendment, the same fallback Count
// uses, so label and tally agree.
std::string KindLabel(const std::string& kind) {
  if (kind == udb::kCorrectionVoid) return "Void";
  if (kind == udb::kCorrectionReissue) return "Void & re-issue";
  if (kind == udb::kCorrectionRefund) return "Refund";
  if (kind == udb::kCorrectionTransfer) return "Transfer";
  return "Amendment";
}

// A re-issue counts as a void as well, since its old ticket was voided.
bool IsVoid(const udb::TCorrectionEvent& e) {
  return e.kind == udb::kCorrectionVoid || e.kind == udb::kCorrectionReissue;
}

// Adds one event to one tally. A re-issue of a 500.00 ticket with 200.00 paid raises voids,
// voids_of_paid and reissues by one each and voided_value by 500.00. A transfer adds to
// carried_value and to no counter, so the counters need not add up to the number of events.
void Count(TStaffCorrections& s, const udb::TCorrectionEvent& e) {
  if (IsVoid(e)) {
    ++s.voids;
    // The threshold lies under half a cent: a rounding residue such as 0.001 does not make a
    // ticket paid, while 0.01 does.
    if (e.paid > 0.004) ++s.voids_of_paid;
    // Rounding after each addition keeps binary fractions from drifting over a long list.
    s.voided_value = RoundMoney(s.voided_value + e.amount);
    if (e.kind == udb::kCorrectionReissue) ++s.reissues;
  } else if (e.kind == udb::kCorrectionRefund) {
    ++s.refunds;
    s.refunded_value = RoundMoney(s.refunded_value + e.amount);
  } else if (e.kind == udb::kCorrectionTransfer) {
    s.carried_value = RoundMoney(s.carried_value + e.amount);
  } else {
    ++s.amendments;
  }
}

// Headings for StaffCells, matched by position: a column added or moved here needs the same change
// there.
std::vector<std::string> StaffColumns(const std::string& currency) {
  return {"Staff",
          "Voids",
          "Voids of Paid Tickets",
          "Voided Value (" + currency + ")",
          "Re-issues",
          "Refunds",
          "Refunded (" + currency + ")",
          "Carried (" + currency + ")",
          "Amendments"};
}

// Headings for EventCells, again matched by position.
std::vector<std::string> ListColumns(const std::string& currency) {
  return {"When", "Ticket #", "Kind", "By", "Reason", "Detail", "Amount (" + currency + ")"};
}

using TMoneyText = std::string (*)(double, const std::string&);

// Ignores the currency, which the column headings already name; the parameter is there so that
// Plain and FormatMoney fit the same TMoneyText pointer.
std::string Plain(double amount, const std::string&) { return PlainMoney(amount); }

// The name is passed apart from the tally because the totals row has no user of its own and is
// shown as "Total".
std::vector<std::string> StaffCells(const TStaffCorrections& s, const std::string& name,
                                    const std::string& currency, TMoneyText money) {
  return {name,
          std::to_string(s.voids),
          std::to_string(s.voids_of_paid),
          money(s.voided_value, currency),
          std::to_string(s.reissues),
          std::to_string(s.refunds),
          money(s.refunded_value, currency),
          money(s.carried_value, currency),
          std::to_string(s.amendments)};
}

// Builds one list row in ListColumns order. An amendment gets an empty amount cell rather than a
// zero, which would read as a sum of money.
std::vector<std::string> EventCells(const udb::TCorrectionEvent& e, const std::string& currency,
                                    TMoneyText money) {
  // Sixteen characters keep the time to the minute: "2026-03-14 13:05:00" becomes "2026-03-14
  // 13:05". A shorter value is taken whole, as substr from position 0 does not throw.
  return {e.at.substr(0, 16),   e.ticket_no, KindLabel(e.kind), StaffName(e.staff_user),
          e.reason,             e.detail,
          e.kind == udb::kCorrectionAmendment ? "" : money(e.amount, currency)};
}

// Values stay numbers here, without currency or grouping, and ordered_json keeps the keys in the
// order written.
nlohmann::ordered_json StaffJson(const TStaffCorrections& s) {
  return {{"staff_user", s.staff_user},     {"voids", s.voids},
          {"voids_of_paid", s.voids_of_paid}, {"voided_value", s.voided_value},
          {"reissues", s.reissues},         {"refunds", s.refunds},
          {"refunded_value", s.refunded_value}, {"carried_value", s.carried_value},
          {"amendments", s.amendments}};
}

// Headings and cells are escaped, but empty_text goes in as it is, so it must be a literal that is
// valid HTML. With no rows, one cell spanning the full width shows that text.
std::string TableHtml(const std::vector<std::string>& columns,
                      const std::vector<std::vector<std::string>>& rows, const char* empty_text) {
  std::string h = "<table style=\"width:100%;border-collapse:collapse;font-size:12px;"
                  "margin-bottom:14px\"><thead><tr style=\"background:#f1f5f9;text-align:left\">";
  for (const std::string& c : columns) h += "<th>" + F::HtmlEscape(c) + "</th>";
  h += "</tr></thead><tbody>";
  if (rows.empty()) {
    h += "<tr><td colspan=\"" + std::to_string(columns.size()) +
         "\" style=\"text-align:center;color:#64748b;padding:18px\">" + empty_text + "</td></tr>";
  }
  for (const auto& row : rows) {
    h += "<tr>";
    for (const std::string& cell : row) h += "<td>" + F::HtmlEscape(cell) + "</td>";
    h += "</tr>";
  }
  return h + "</tbody></table>";
}

// Only the value is escaped; label and color must be literals from the code.
std::string Figure(const char* label, const std::string& value, const char* color) {
  return std::string("<div><div style=\"font-size:10.5px;color:#0369a1;font-weight:800\">") +
         label + "</div><div style=\"font-size:16px;font-weight:900;white-space:nowrap;color:" +
         color + "\">" + F::HtmlEscape(value) + "</div></div>";
}

// Returns a single div with its own style rules instead of a whole page, so it can be placed
// inside another document.
std::string PaperHtml(const udb::TLaundrySettings& settings, const TCorrectionsReport& report,
                      const std::string& period) {
  const std::string& cur = report.currency;
  const TStaffCorrections& t = report.totals;
  std::vector<std::vector<std::string>> staff_rows;
  for (const TStaffCorrections& s : report.by_staff) {
    staff_rows.push_back(StaffCells(s, StaffName(s.staff_user), cur, FormatMoney));
  }
  std::vector<std::vector<std::string>> event_rows;
  for (const udb::TCorrectionEvent& e : report.events) {
    event_rows.push_back(EventCells(e, cur, FormatMoney));
  }
  std::string h =
      "<div class=\"jr-paper\" style=\"background:#ffffff;color:#0f172a;max-width:960px;"
      "margin:0 auto;padding:24px 28px;border:1px solid #cbd5e1;border-radius:10px;"
      "font-family:Inter,system-ui,sans-serif;font-size:12.5px\">";
  h += "<h2 style=\"margin:0;font-size:19px;font-weight:900\">" + F::HtmlEscape(settings.shop_name) +
       "</h2><div style=\"font-size:14px;font-weight:900;margin-top:4px\">" +
       F::HtmlEscape(report.title) + "</div><div style=\"font-size:11.5px;color:#475569;"
       "margin-bottom:12px\">Period: " + F::HtmlEscape(period) + "</div>";
  h += "<div style=\"display:grid;grid-template-columns:repeat(auto-fit,minmax(9.5rem,1fr));"
       "gap:10px;background:#f0f9ff;border:1px solid #bae6fd;border-radius:8px;padding:10px 14px;"
       "margin-bottom:14px\">";
  h += Figure("VOIDS", std::to_string(t.voids), "#0f172a");
  h += Figure("VOIDS OF PAID TICKETS", std::to_string(t.voids_of_paid), "#b91c1c");
  h += Figure("VOIDED VALUE", FormatMoney(t.voided_value, cur), "#0f172a");
  h += Figure("REFUNDED", FormatMoney(t.refunded_value, cur), "#b91c1c");
  h += Figure("CARRIED", FormatMoney(t.carried_value, cur), "#047857");
  h += Figure("AMENDMENTS", std::to_string(t.amendments), "#0f172a");
  h += "</div>";
  h += "<h3 style=\"font-size:13px;margin:0 0 6px\">By staff member</h3>";
  h += TableHtml(StaffColumns(cur), staff_rows, "No corrections in this period.");
  h += "<h3 style=\"font-size:13px;margin:0 0 6px\">Corrections</h3>";
  h += TableHtml(ListColumns(cur), event_rows, "No corrections in this period.");
  // The rules are bound to the jr-paper class to leave the surrounding page alone. A wide table
  // scrolls on screen; in print the overflow is made visible, since paper cannot scroll.
  h += "<style>.jr-paper th{padding:8px 9px;border-bottom:2px solid #cbd5e1;font-size:11px;"
       "text-transform:uppercase;color:#334155}.jr-paper td{padding:7px 9px;border-bottom:1px "
       "solid #e2e8f0}.jr-paper{overflow-x:auto}@media print{.jr-paper{overflow:visible}}"
       "</style></div>";
  return h;
}

// An empty date means no limit on that side, so an empty from with "2026-03-31" gives "Up to
// 2026-03-31".
std::string PeriodLabel(const std::string& from, const std::string& to) {
  if (!from.empty() && !to.empty()) return from + " to " + to;
  if (!from.empty()) return "From " + from;
  if (!to.empty()) return "Up to " + to;
  return "All Recorded Dates";
}

}  // namespace

// Rebuilds totals and by_staff from the events alone, so calling it again does not count anything
// twice.
void SumCorrectionsByStaff(TCorrectionsReport& report) {
  std::map<std::string, TStaffCorrections> by_staff;
  report.totals = {};
  for (const udb::TCorrectionEvent& e : report.events) {
    // The first event of a user creates a zeroed tally. The map sorts by user name, which puts
    // events without a user first.
    TStaffCorrections& s = by_staff[e.staff_user];
    s.staff_user = e.staff_user;
    Count(s, e);
    Count(report.totals, e);
  }
  report.by_staff.clear();
  // The sums can be moved out because the map is dropped right after.
  for (auto& [name, sums] : by_staff) report.by_staff.push_back(std::move(sums));
}

TCorrectionsReport BuildCorrectionsReport(udb::TLaundryDB& store, const std::string& from,
                                          const std::string& to) {
  TCorrectionsReport report;
  report.title = kTitle;
  report.currency = store.LoadSettings().currency;
  udb::VisitCorrections(store, {from, to},
                        [&](const udb::TCorrectionEvent& e) { report.events.push_back(e); });
  SumCorrectionsByStaff(report);
  return report;
}

// The currency in table must be set before the call: the headings and the amounts both read it,
// and it is not loaded here.
void FillCorrectionsTable(udb::TLaundryDB& store, const std::string& from, const std::string& to,
                          TReportTable& table) {
  table.title = kTitle;
  table.columns = ListColumns(table.currency);
  udb::VisitCorrections(store, {from, to}, [&](const udb::TCorrectionEvent& e) {
    table.AddRow(EventCells(e, table.currency, FormatMoney));
    ++table.count;
  });
}

std::string CorrectionsReportJson(udb::TLaundryDB& store, const std::string& from,
                                  const std::string& to) {
  const udb::TLaundrySettings settings = store.LoadSettings();
  const TCorrectionsReport report = BuildCorrectionsReport(store, from, to);
  nlohmann::ordered_json doc;
  doc["ok"] = true;
  doc["type"] = kCorrectionsReportKind;
  doc["title"] = report.title;
  doc["currency"] = report.currency;
  doc["from"] = from;
  doc["to"] = to;
  // The totals share StaffJson with the staff rows, so the user field, meaningless for a sum, is
  // taken out again. The count added below covers each listed event, transfers included.
  nlohmann::ordered_json summary = StaffJson(report.totals);
  summary.erase("staff_user");
  summary["count"] = report.events.size();
  doc["summary"] = std::move(summary);
  // Assigning an array first makes an empty period give [] here and for the lists below; an
  // untouched value would be written as null.
  doc["by_staff"] = nlohmann::ordered_json::array();
  for (const TStaffCorrections& s : report.by_staff) doc["by_staff"].push_back(StaffJson(s));
  doc["columns"] = ListColumns(report.currency);
  doc["rows"] = nlohmann::ordered_json::array();
  doc["corrections"] = nlohmann::ordered_json::array();
  for (const udb::TCorrectionEvent& e : report.events) {
    // The two lists run in parallel: rows holds display text matching columns, corrections holds
    // the stored values with the raw kind and a numeric amount.
    doc["rows"].push_back(EventCells(e, report.currency, FormatMoney));
    doc["corrections"].push_back({{"at", e.at},
                                  {"ticket_no", e.ticket_no},
                                  {"kind", e.kind},
                                  {"staff_user", e.staff_user},
                                  {"reason", e.reason},
                                  {"detail", e.detail},
                                  {"amount", e.amount}});
  }
  doc["html"] = PaperHtml(settings, report, PeriodLabel(from, to));
  // Compact output with UTF-8 left unescaped. The replace handler puts U+FFFD in place of invalid
  // bytes in typed text; the default handler would throw and lose the whole report.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Collects the whole text first and calls the sink once, so a failure while reading the events
// sends nothing.
void WriteCorrectionsCsv(udb::TLaundryDB& store, const std::string& from, const std::string& to,
                         const TTextSink& sink) {
  const TCorrectionsReport report = BuildCorrectionsReport(store, from, to);
  const std::string& cur = report.currency;
  std::string csv = F::CsvLine(StaffColumns(cur));
  for (const TStaffCorrections& s : report.by_staff) {
    csv += F::CsvLine(StaffCells(s, StaffName(s.staff_user), cur, Plain));
  }
  // Written even without events, as a row of zeros.
  csv += F::CsvLine(StaffCells(report.totals, "Total", cur, Plain));
  csv += "\r\n";
  csv += F::CsvLine(ListColumns(cur));
  for (const udb::TCorrectionEvent& e : report.events) csv += F::CsvLine(EventCells(e, cur, Plain));
  sink(csv);
}

// The output is an HTML page with two tables, which spreadsheet programs can open as a sheet.
// Amounts go through Plain, so the cells hold bare numbers without a currency.
void WriteCorrectionsSpreadsheet(udb::TLaundryDB& store, const std::string& from,
                                 const std::string& to, const TTextSink& sink) {
  const udb::TLaundrySettings settings = store.LoadSettings();
  const TCorrectionsReport report = BuildCorrectionsReport(store, from, to);
  std::string h =
      "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
      "xmlns=\"http://www.w3.org/TR/REC-html40\"><head><meta charset=\"utf-8\"><title>" +
      F::HtmlEscape(report.title) + "</title></head><body><h2>" + F::HtmlEscape(settings.shop_name) +
      " \xE2\x80\x94 " + F::HtmlEscape(report.title) + "</h2>";
  // Appends to h, so both calls have to come before the closing body tag is added.
  const auto table = [&](const std::vector<std::string>& columns,
                         const std::vector<std::vector<std::string>>& rows) {
    h += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\"><thead><tr>";
    for (const std::string& c : columns) h += "<th>" + F::HtmlEscape(c) + "</th>";
    h += "</tr></thead><tbody>";
    for (const auto& row : rows) {
      h += "<tr>";
      for (const std::string& cell : row) h += "<td>" + F::HtmlEscape(cell) + "</td>";
      h += "</tr>";
    }
    h += "</tbody></table><br>";
  };
  std::vector<std::vector<std::string>> staff_rows;
  for (const TStaffCorrections& s : report.by_staff) {
    staff_rows.push_back(StaffCells(s, StaffName(s.staff_user), report.currency, Plain));
  }
  // Pushed after the staff rows so that the total stands last.
  staff_rows.push_back(StaffCells(report.totals, "Total", report.currency, Plain));
  std::vector<std::vector<std::string>> event_rows;
  for (const udb::TCorrectionEvent& e : report.events) {
    event_rows.push_back(EventCells(e, report.currency, Plain));
  }
  table(StaffColumns(report.currency), staff_rows);
  table(ListColumns(report.currency), event_rows);
  h += "</body></html>";
  sink(h);
}

}  // namespace zalefi::ureceipt
