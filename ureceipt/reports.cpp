// The four reports: run into a TReportTable, rendered as a printable HTML block
// and as the preview JSON document.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "udb/clock.h"
#include "udb/report_queries.h"
#include "udb/vocabulary.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {
namespace {

using udb::FormatMoney;
using udb::RoundMoney;
using udb::Trim;

using F = TLaundryReceiptFormatter;
using udb::kDefaultBrandColor;


// The three reports that list orders use this as their first heading, and KeptWhole compares
// against it, so one constant keeps heading and test in step.
constexpr const char* kTicketColumn = "Ticket #";

// Keeps the date of a "yyyy-mm-dd hh:mm:ss" stamp: "2025-03-07 14:20:00" gives "2025-03-07". A
// shorter or empty stamp comes back as it is, since substr stops at the end of the text.
std::string DropDate(const udb::TOrderRecord& order) { return order.created_at.substr(0, 10); }

// KeptWhole calls this with an empty title to get the suffix it looks for, " (KES)" for the
// currency KES. A money heading made any other way would lose its no-wrap cells.
std::string InCurrency(const std::string& title, const std::string& currency) {
  return title + " (" + currency + ")";
}

// Ticket numbers, dates and money (every column InCurrency names) read as one
// piece: their cells never wrap ("KES" on one line, "3,850.00" on the next).
bool KeptWhole(const std::string& column, const std::string& currency) {
  // "Drop Date" and "Due Date" match by their ending, and the match is case-sensitive. "Days
  // Waiting" and "Total Qty" do not match, so their cells may wrap.
  return column == kTicketColumn || column.ends_with("Date") ||
         column.ends_with(InCurrency("", currency));
}

// Adds one order's money to the running figures, rounding after every addition.
void Accumulate(TReportTable& report, int orders, double billed, double paid, double balance) {
  // The services report passes 0 here, because its ticket count comes from the visit itself and
  // not from its rows.
  report.count += orders;
  // ReportJson writes these totals as plain numbers, so the residue of binary fractions (0.1 + 0.2
  // gives 0.30000000000000004) must not build up over a long report.
  report.total_billed = RoundMoney(report.total_billed + billed);
  report.total_paid = RoundMoney(report.total_paid + paid);
  report.total_balance = RoundMoney(report.total_balance + balance);
}

void AccumulateOrder(TReportTable& report, const udb::TOrderRecord& o) {
  Accumulate(report, 1, o.total_amount, o.paid_amount, o.balance_amount);
}

// Whole calendar days between the drop-off date and today, without sign; 0 when
// the drop-off date cannot be read.
std::int64_t DaysWaiting(const udb::TOrderRecord& order, const udb::TLocalDateTime& today) {
  udb::TLocalDateTime dropped;
  // Only the date part is parsed, so the hour of the drop-off plays no part in the count.
  if (!udb::ParseDateTime(DropDate(order), dropped)) return 0;
  // The sign is dropped, so a ticket dated three days ahead of today counts as 3, just like one
  // three days old.
  return std::llabs(udb::DaysBetween(today, dropped));
}

// The grace period includes its last day: with 7 grace days, 7 gives "7d" and 8 gives "8d (OVER
// GRACE)".
std::string DaysWaitingCell(std::int64_t days, int grace_days) {
  return std::to_string(days) + (days > grace_days ? "d (OVER GRACE)" : "d");
}

void RunRevenue(udb::TLaundryDB& store, const udb::TDropDateRange& range, TReportTable& r) {
  // A reference into the report itself, so BuildReport has to set the currency before it calls
  // this or the other Run functions.
  const std::string& cur = r.currency;
  r.title = "Revenue & Garment Ticket Ledger";
  // Set before the visit starts, since a row sink may write the heading line when the first row
  // reaches it. Cells are matched to headings by position alone, so a column added here needs its
  // cell at the same place in AddRow below.
  r.columns = {kTicketColumn, "Drop Date", "Customer", "Service", "Category", "Method", "Stage",
               InCurrency("Total", cur), InCurrency("Paid", cur), InCurrency("Balance", cur)};
  udb::VisitLedgerOrders(store, range, [&](const udb::TOrderRecord& o) {
    r.AddRow({o.ticket_no, DropDate(o), o.customer_name, o.service_name, o.category,
                      o.payment_method, o.status, FormatMoney(o.total_amount, cur),
                      FormatMoney(o.paid_amount, cur), FormatMoney(o.balance_amount, cur)});
    // Comes after AddRow, so a row sink sees totals that do not yet include the row in hand. The
    // totals are complete only when the visit has ended.
    AccumulateOrder(r, o);
  });
}

void RunUncollected(udb::TLaundryDB& store, const udb::TDropDateRange& range, int grace_days,
                    TReportTable& r) {
  const std::string& cur = r.currency;
  r.title = "Uncollected Garments & Ready Queue Watch";
  r.columns = {kTicketColumn, "Drop Date", "Days Waiting", "Customer",
               "Phone",    "Service",   "Rack / Bin",   "Stage",
               "Due Date", InCurrency("Balance", cur)};
  // Read once, so that a report running past midnight still measures all its tickets against the
  // same day.
  const udb::TLocalDateTime today = store.Now();
  udb::VisitUncollectedOrders(store, range, [&](const udb::TOrderRecord& o) {
    r.AddRow({o.ticket_no, DropDate(o), DaysWaitingCell(DaysWaiting(o, today), grace_days),
                      o.customer_name, o.customer_phone, o.service_name, o.hanger_bin, o.status,
                      o.due_date, FormatMoney(o.balance_amount, cur)});
    AccumulateOrder(r, o);
  });
}

void RunPendingBalances(udb::TLaundryDB& store, const udb::TDropDateRange& range,
                        TReportTable& r) {
  const std::string& cur = r.currency;
  r.title = "Pending Customer Balances Report";
  r.columns = {kTicketColumn, "Drop Date", "Customer", "Phone", "Service", "Stage",
               InCurrency("Total", cur), InCurrency("Paid", cur), InCurrency("Balance Due", cur)};
  // Which orders count as owing is decided by the visit; nothing here looks at the balance before
  // adding the row.
  udb::VisitOwingOrders(store, range, [&](const udb::TOrderRecord& o) {
    r.AddRow({o.ticket_no, DropDate(o), o.customer_name, o.customer_phone,
                      o.service_name, o.status, FormatMoney(o.total_amount, cur),
                      FormatMoney(o.paid_amount, cur), FormatMoney(o.balance_amount, cur)});
    AccumulateOrder(r, o);
  });
}

void RunServices(udb::TLaundryDB& store, const udb::TDropDateRange& range, TReportTable& r) {
  const std::string& cur = r.currency;
  r.title = "Services & Category Revenue Mix";
  r.columns = {"Service",
               "Category",
               "Tickets",
               "Total Qty",
               InCurrency("Gross Billed", cur),
               InCurrency("Collected", cur),
               InCurrency("Pending Bal", cur)};
  // A ticket split over several groups is one ticket in the count.
  r.count += udb::VisitServiceMix(store, range, [&](const udb::TServiceMixRow& g) {
    // A ticket split over two groups shows in the "Tickets" cell of both, so that column can add
    // up to more than the report's count.
    r.AddRow({g.service_name, g.category, std::to_string(g.order_count),
                      udb::FormatQuantity(g.sum_qty), FormatMoney(g.sum_total, cur),
                      FormatMoney(g.sum_paid, cur), FormatMoney(g.sum_balance, cur)});
    // Adds money only. The count is added once, from the visit's return value, so a row sink still
    // sees 0 tickets while the rows are being made.
    Accumulate(r, 0, g.sum_total, g.sum_paid, g.sum_balance);
  });
}

// Expects dates already through ValidDateFilter, where empty means no limit on that side:
// "2025-03-01" with an empty end reads "From 2025-03-01".
std::string PeriodLabel(const std::string& from, const std::string& to) {
  if (!from.empty() && !to.empty()) return from + " to " + to;
  if (!from.empty()) return "From " + from;
  if (!to.empty()) return "Up to " + to;
  return "All Recorded Dates";
}

std::string HeaderCells(const std::vector<std::string>& columns) {
  std::string cells;
  for (const std::string& title : columns) cells += "<th>" + F::HtmlEscape(title) + "</th>";
  return cells;
}

std::string BodyRows(const TReportTable& report) {
  // A report built with a row sink keeps no rows and would also show this message, whatever its
  // count says. Render only reports built without a sink.
  if (report.rows.empty()) {
    // The message spans the whole table; a report without columns still gets a span of 1, as a
    // colspan of 0 is not valid HTML.
    const std::size_t span = report.columns.empty() ? 1 : report.columns.size();
    return "<tr><td colspan=\"" + std::to_string(span) +
           "\" style=\"text-align:center;color:#64748b;padding:18px\">No matching records for "
           "this filter period.</td></tr>";
  }
  // Worked out once per column, as the answer depends on the heading and not on the cell.
  std::vector<bool> whole;
  for (const std::string& column : report.columns) {
    whole.push_back(KeptWhole(column, report.currency));
  }
  std::string body;
  for (const auto& row : report.rows) {
    body += "<tr>";
    for (std::size_t i = 0; i < row.size(); ++i) {
      // The bounds test covers a row with more cells than there are headings: the extra cells are
      // written as ordinary ones.
      body += i < whole.size() && whole[i] ? "<td class=\"jr-n\">" : "<td>";
      body += F::HtmlEscape(row[i]) + "</td>";
    }
    body += "</tr>";
  }
  return body;
}

}  // namespace

std::string F::ValidDateFilter(const std::string& text) {
  const std::string value = Trim(text);
  // The shape counts characters, not bytes: a UTF-8 continuation byte
  // (10xxxxxx) does not start a character of its own.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  // The end of the text is added as one more start, so ten characters make eleven entries and
  // is_dash can look at the entry after its own.
  starts.push_back(value.size());
  const auto is_dash = [&](std::size_t index) {
    // The next character must begin on the very next byte, which rules out a dash followed by
    // stray continuation bytes.
    return value[starts[index]] == '-' && starts[index + 1] == starts[index] + 1;
  };
  // The size is tested first because is_dash reads entries 4, 5, 7 and 8. "2025-03-07" has eleven
  // entries and passes; "2025-3-7" has nine and gives an empty text. Only length and dashes are
  // tested, not digits or calendar ranges.
  if (starts.size() != 11 || !is_dash(4) || !is_dash(7)) return "";
  return value;
}

std::string F::NormalizeReportKind(const std::string& requested) {
  const std::string kind = udb::ToLowerAscii(Trim(requested));
  // These names must match the branches in BuildReport: a new kind has to be added in both places,
  // or it ends up as the revenue ledger.
  if (kind == "uncollected" || kind == "pending_balances" || kind == "services") return kind;
  return "revenue";
}

TReportTable F::BuildReport(udb::TLaundryDB& store, const std::string& kind,
                            const std::string& from, const std::string& to,
                            TReportRowSink row_sink) {
  const udb::TLaundrySettings settings = store.LoadSettings();
  TReportTable report;
  // The sink and the currency go in before any Run function starts, because rows are handed out
  // and money is formatted during the visit.
  report.row_sink = std::move(row_sink);
  report.currency = settings.currency;
  report.kind = NormalizeReportKind(kind);
  // A date that fails the shape test becomes empty, so the report then runs without a limit on
  // that side instead of failing.
  const udb::TDropDateRange range{ValidDateFilter(from), ValidDateFilter(to)};

  if (report.kind == "uncollected") {
    RunUncollected(store, range, settings.pickup_grace_days, report);
  } else if (report.kind == "pending_balances") {
    RunPendingBalances(store, range, report);
  } else if (report.kind == "services") {
    RunServices(store, range, report);
  } else {
    RunRevenue(store, range, report);
  }
  return report;
}

std::string F::ReportPaperHtml(const udb::TLaundrySettings& settings, const TReportTable& report,
                               const std::string& from, const std::string& to) {
  std::string brand = Trim(settings.brand_color);
  if (brand.empty()) brand = kDefaultBrandColor;
  const auto esc = [](const std::string& s) { return HtmlEscape(s); };
  // The currency is stored text, so the formatted amount is escaped like any other value.
  const auto money = [&](double amount) { return esc(FormatMoney(amount, report.currency)); };

  std::string h;
  // A starting guess of 256 bytes per row, about 29 KB for 100 rows; a longer page simply makes
  // the string grow.
  h.reserve(4096 + report.rows.size() * 256);
  h += "<div class=\"jr-paper\" style=\"background:#ffffff;color:#0f172a;max-width:960px;"
       "margin:0 auto;padding:24px 28px;border:1px solid #cbd5e1;border-radius:10px;"
       "font-family:Inter,system-ui,sans-serif;font-size:12.5px\">  <div style=\"display:flex;"
       "justify-content:space-between;align-items:flex-start;border-bottom:3px solid ";
  h += esc(brand);
  h += ";padding-bottom:12px;margin-bottom:14px\">";
  h += "    <div><h2 style=\"margin:0;font-size:19px;font-weight:900\">";
  h += esc(settings.shop_name);
  h += "</h2>";
  h += "         <div style=\"color:#475569;font-size:12px\">";
  h += esc(settings.branch_name);
  h += " &bull; Tel: ";
  h += esc(settings.phone);
  h += "</div></div>";
  h += "    <div style=\"text-align:right\"><span style=\"display:inline-block;background:";
  h += esc(brand);
  h += ";color:#fff;padding:4px 10px;border-radius:999px;font-weight:800;font-size:11px\">"
       "ZALEFI WASH REPORT</span>";
  h += "         <div style=\"font-size:14px;font-weight:900;margin-top:4px\">";
  h += esc(report.title);
  h += "</div>";
  h += "         <div style=\"font-size:11.5px;color:#475569\">Period: ";
  h += esc(PeriodLabel(from, to));
  h += "</div></div>";
  h += "  </div>";
  // Four figures in a row where they fit whole, fewer on a narrow window.
  h += "  <div style=\"display:grid;grid-template-columns:repeat(auto-fit,minmax(9.5rem,1fr));gap:10px;"
       "background:#f0f9ff;border:1px solid #bae6fd;border-radius:8px;padding:10px 14px;"
       "margin-bottom:14px\">";
  h += "    <div><div style=\"font-size:10.5px;color:#0369a1;font-weight:800\">TICKETS</div>"
       "<div style=\"font-size:16px;font-weight:900\">";
  h += std::to_string(report.count);
  h += "</div></div>";
  h += "    <div><div style=\"font-size:10.5px;color:#0369a1;font-weight:800\">GROSS BILLED</div>"
       "<div style=\"font-size:16px;font-weight:900;white-space:nowrap\">";
  h += money(report.total_billed);
  h += "</div></div>";
  h += "    <div><div style=\"font-size:10.5px;color:#0369a1;font-weight:800\">COLLECTED</div>"
       "<div style=\"font-size:16px;font-weight:900;color:#047857;white-space:nowrap\">";
  h += money(report.total_paid);
  h += "</div></div>";
  h += "    <div><div style=\"font-size:10.5px;color:#0369a1;font-weight:800\">PENDING BALANCE"
       "</div><div style=\"font-size:16px;font-weight:900;color:#b91c1c;white-space:nowrap\">";
  h += money(report.total_balance);
  h += "</div></div>";
  h += "  </div>";
  h += "  <table style=\"width:100%;border-collapse:collapse;font-size:12px\">";
  h += "    <thead><tr style=\"background:#f1f5f9;text-align:left\">";
  h += HeaderCells(report.columns);
  h += "</tr></thead>";
  h += "    <tbody>";
  h += BodyRows(report);
  h += "</tbody>";
  h += "  </table>";
  // The class jr-n is the one BodyRows gives to cells that must stay on one line. A table too wide
  // for the window scrolls on screen; in print the overflow is made visible, as paper cannot
  // scroll.
  h += "  <style>.jr-paper th{padding:8px 9px;border-bottom:2px solid #cbd5e1;font-size:11px;"
       "text-transform:uppercase;color:#334155}.jr-paper td{padding:7px 9px;border-bottom:1px "
       "solid #e2e8f0}.jr-paper td.jr-n{white-space:nowrap}.jr-paper{overflow-x:auto}"
       "@media print{.jr-paper{overflow:visible}}</style>";
  h += "</div>";
  return h;
}

std::string F::ReportJson(udb::TLaundryDB& store, const std::string& kind,
                          const std::string& from, const std::string& to) {
  // Needed for the shop's heading in the HTML; BuildReport loads the settings itself for the
  // currency and the grace days.
  const udb::TLaundrySettings settings = store.LoadSettings();
  const TReportTable report = BuildReport(store, kind, from, to);
  // BuildReport gets the raw texts and filters them itself. The same filter here makes the
  // document name the limits that were applied, so "2025-3-7" is reported as empty.
  const std::string valid_from = ValidDateFilter(from);
  const std::string valid_to = ValidDateFilter(to);

  // The ordered type writes the keys in the order they are set below; the plain json type would
  // sort them by name.
  nlohmann::ordered_json doc;
  doc["ok"] = true;
  doc["type"] = report.kind;
  doc["title"] = report.title;
  doc["currency"] = report.currency;
  doc["from"] = valid_from;
  doc["to"] = valid_to;
  doc["summary"] = nlohmann::ordered_json{{"count", report.count},
                                          {"total_billed", report.total_billed},
                                          {"total_paid", report.total_paid},
                                          {"total_balance", report.total_balance}};
  doc["columns"] = report.columns;
  // Filled because BuildReport was called without a sink. These cells are display text, while the
  // summary above carries its amounts as numbers.
  doc["rows"] = report.rows;
  doc["html"] = ReportPaperHtml(settings, report, valid_from, valid_to);
  // Stored text is UTF-8, but a damaged byte must not turn a report into an error.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace zalefi::ureceipt
