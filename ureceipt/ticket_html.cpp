// The garment ticket as HTML: a self-contained fragment for the front end and a
// printable page around it. Every value from the order or the settings passes
// through HtmlEscape; the logo, the one value that cannot be escaped (it is a
// data URI), is accepted only with its image prefix and without double quotes.
#include <string>

#include "udb/vocabulary.h"
#include "ureceipt/receipt_formatter.h"

namespace zalefi::ureceipt {
namespace {

using udb::FormatMoney;
using udb::FormatQuantity;
using udb::Trim;

using F = TLaundryReceiptFormatter;
using udb::kDefaultBrandColor;

// Both colours are fixed text, so the ticket puts them into its style attributes without escaping.
constexpr const char* kOwedColor = "#b91c1c";
constexpr const char* kSettledColor = "#047857";
constexpr int kNarrowPaperLimit = 58;
// The comparison in LogoBlock is case-sensitive and starts at the first character, so this has to
// stay in lower case with the slash at its end.
constexpr const char* kLogoPrefix = "data:image/";
// Amounts and ticket numbers are read as one piece: on a narrow roll they
// never split ("KES" on one line, "3,850.00" on the next).
constexpr const char* kWholeStyle = "white-space:nowrap";
// A row of two such values: the second moves under the first, to the right,
// when both do not fit.
constexpr const char* kPairRowStyle =
    "display:flex;flex-wrap:wrap;justify-content:space-between;column-gap:6px";

// A field of blanks counts as absent. This only answers the question: callers go on to use the
// field as it was stored, untrimmed.
bool IsSet(const std::string& field) { return !Trim(field).empty(); }

// Returns the trimmed setting, or the default when it is blank. The result is not escaped yet, so
// each place that writes it into a style escapes it there.
std::string BrandColor(const udb::TLaundrySettings& settings) {
  std::string color = Trim(settings.brand_color);
  return color.empty() ? kDefaultBrandColor : color;
}

// The comparison is strict: a balance equal to the threshold, or a negative one after an
// overpayment, takes the settled colour.
std::string BalanceColor(const udb::TOrderRecord& order) {
  return order.balance_amount > udb::kOwedThreshold ? kOwedColor : kSettledColor;
}

// The result is a maximum width in CSS pixels. A paper width of 58 gives 240 and 59 or 80 gives
// 320; zero or a negative width falls on the narrow side too.
int TicketWidth(int paper_width) { return paper_width <= kNarrowPaperLimit ? 240 : 320; }

// Gives plain text, for example "mpesa (ABC123)", or the method alone when the reference is blank.
// The caller escapes the whole label once, so nothing is escaped here.
std::string PayLabel(const udb::TOrderRecord& order) {
  if (!IsSet(order.mpesa_ref)) return order.payment_method;
  return order.payment_method + " (" + order.mpesa_ref + ")";
}

// Gives finished HTML, unlike PayLabel: the numbers are escaped here and the bullet between them
// is an entity, which a second escaping would turn into visible text. The bullet appears only when
// both numbers are set, and the result is empty when neither is.
std::string PaymentNumbers(const udb::TLaundrySettings& settings) {
  std::string numbers;
  if (IsSet(settings.till_no)) numbers = "Till: " + F::HtmlEscape(settings.till_no);
  if (IsSet(settings.paybill_no)) {
    if (!numbers.empty()) numbers += " &bull; ";
    numbers += "Paybill: " + F::HtmlEscape(settings.paybill_no);
  }
  return numbers;
}

std::string LogoBlock(const udb::TLaundrySettings& settings) {
  const std::string logo = Trim(settings.logo_data_uri);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix test
  // that does not scan the long data. A blank logo fails it as well and needs no check of its own.
  if (logo.rfind(kLogoPrefix, 0) != 0) return "";
  std::string src;
  src.reserve(logo.size());
  for (char c : logo) {
    // The src attribute is closed by a double quote, so one inside the value would end it early.
    // Such a character is dropped and the rest of the logo is still used.
    if (c != '"') src += c;
  }
  return "    <div style=\"margin:0 auto 6px\"><img src=\"" + src +
         "\" alt=\"Logo\" style=\"max-height:52px;max-width:160px;object-fit:contain;"
         "border-radius:8px\"></div>";
}

// Starts with its own separator because it is appended straight after the phone number on the same
// line. When the PIN is blank the separator goes with it, and the line ends at the phone.
std::string PinPiece(const udb::TLaundrySettings& settings) {
  if (!IsSet(settings.tax_pin)) return "";
  return " &bull; PIN: " + F::HtmlEscape(settings.tax_pin);
}

// Expects the brand colour unescaped, as BrandColor returns it, and escapes it here. Passing an
// escaped colour would escape it twice.
std::string NotesPiece(const udb::TOrderRecord& order, const std::string& brand) {
  if (!IsSet(order.garment_notes)) return "";
  return "<div style=\"margin-top:6px;padding:5px 7px;background:#f8fafc;border-left:3px solid " +
         F::HtmlEscape(brand) + ";font-size:11px\"><strong>Care / Notes:</strong> " +
         F::HtmlEscape(order.garment_notes) + "</div>";
}

// The items under the service line: each with its quantity, service and
// line total, its description and its extras below it. On a narrow roll an
// amount that does not fit moves under its text, whole.
std::string ItemsPiece(const std::vector<udb::TOrderItem>& items, const std::string& currency) {
  // Without this return an order with no items would still show the dotted top border of an empty
  // block.
  if (items.empty()) return "";
  const auto esc = [](const std::string& s) { return F::HtmlEscape(s); };
  // The currency is escaped together with the amount, after formatting, because its text comes
  // from the settings.
  const auto money = [&](double amount) { return esc(FormatMoney(amount, currency)); };
  std::string h = "<div class=\"lw-items\" style=\"margin-top:6px;border-top:1px dotted #94a3b8;"
                  "padding-top:4px;font-size:11px\">";
  for (const udb::TOrderItem& item : items) {
    h += "<div class=\"lw-item\" style=\"margin-bottom:3px\"><div style=\"";
    // Appended as a step of its own because the style is a plain C string: two of those cannot be
    // joined with +, which needs a std::string on one side.
    h += kPairRowStyle;
    // The automatic left margin keeps the amount at the right edge even when the row wraps and the
    // amount stands alone on the second line.
    h += "\"><span>" + esc(FormatQuantity(item.qty)) + " &times; " + esc(item.service_name) +
         "</span><strong style=\"margin-left:auto;" + kWholeStyle + "\">" +
         money(item.line_total) + "</strong></div>";
    if (IsSet(item.description)) {
      h += "<div style=\"font-size:10px;color:#475569\">" + esc(item.description) + "</div>";
    }
    // Extras use the same wrapping row as their item, in smaller type and with a left indent, so
    // an amount under an item reads as part of it. Their amounts are only shown, and nothing here
    // adds them to the line total.
    for (const udb::TItemExtra& extra : item.extras) {
      h += "<div style=\"";
      h += kPairRowStyle;
      h += ";font-size:10px;color:#475569;padding-left:10px\"><span>+ " + esc(extra.name) +
           "</span><span style=\"margin-left:auto;" + kWholeStyle + "\">" +
           money(extra.amount) + "</span></div>";
    }
    h += "</div>";
  }
  return h + "</div>";
}

// The numbers arrive already escaped, so they go in as they are. When there are none the whole
// block is left out, so no empty coloured line with a margin remains.
std::string PaymentLinePiece(const udb::TLaundrySettings& settings) {
  const std::string numbers = PaymentNumbers(settings);
  if (numbers.empty()) return "";
  return "<div style=\"text-align:center;font-size:10.5px;font-weight:700;color:#0369a1;"
         "margin-bottom:6px\">" +
         numbers + "</div>";
}

}  // namespace

// Works for element text and for attribute values in double quotes, the two places where this file
// puts values. It must run exactly once on each value: a second pass would turn the ampersand of
// every entity into another entity.
std::string F::HtmlEscape(const std::string& text) {
  // One pass gives the same result as replacing "&" first and then the others.
  std::string out;
  // The extra eighth leaves room for a few entities. Text with more of them still works, as the
  // string grows by itself.
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Draws two bars for each byte and prints the text beneath them. The text is escaped here, so
// callers pass it raw. Empty text gives no bars and an image 16 wide, which is just the two
// margins.
std::string F::BarcodeSvg(const std::string& text) {
  std::string bars;
  int x = 8;
  // Adds one bar at the current position and then moves x past the bar and its gap. Since x is
  // captured by reference, the order of the calls is the order of the bars from left to right.
  auto add_bar = [&](int width, int gap) {
    bars += "<rect x=\"" + std::to_string(x) + "\" y=\"4\" width=\"" + std::to_string(width) +
            "\" height=\"28\" fill=\"#0f172a\"/>";
    x += width + gap;
  };
  // Reading bytes as unsigned keeps the remainders from going negative for bytes above 127, which
  // could otherwise give a bar of zero or negative width. For "A", byte 65, the first bar is 65 %
  // 3 + 1 = 3 wide and the second is 16 % 2 + 1 = 1 wide.
  for (unsigned char b : text) {
    add_bar(b % 3 + 1, 2);
    add_bar((b / 4) % 2 + 1, 3);
  }
  // After the last gap x gets a right margin of 8, equal to the left one. For "A" alone x goes
  // from 8 to 13 to 17, so the image is 25 wide and the text is centred at 12.
  const int width = x + 8;
  const std::string w = std::to_string(width);
  return "<svg width=\"" + w + "\" height=\"44\" viewBox=\"0 0 " + w +
         " 44\" style=\"display:block;margin:0 auto;max-width:100%\" "
         "xmlns=\"http://www.w3.org/2000/svg\">" +
         bars + "<text x=\"" + std::to_string(width / 2) +
         "\" y=\"41\" text-anchor=\"middle\" font-family=\"monospace\" font-size=\"9\" "
         "font-weight=\"700\" fill=\"#0f172a\">" +
         HtmlEscape(text) + "</text></svg>";
}

// Builds the ticket from top to bottom in one string: shop header, ticket number, customer,
// service, money, barcode and claim stub. Plain fields are escaped at the point where they are
// added, while the helper pieces and the barcode come back as finished HTML and are added
// directly. Styles are inline, so the fragment keeps its look in a page without a stylesheet of
// its own.
std::string F::BuildTicketFragment(const udb::TOrderRecord& order,
                                   const udb::TLaundrySettings& settings, int paper_width,
                                   const std::vector<udb::TOrderItem>& items) {
  const auto esc = [](const std::string& s) { return HtmlEscape(s); };
  const auto money = [&](double amount) { return esc(FormatMoney(amount, settings.currency)); };
  const std::string brand = BrandColor(settings);
  const std::string balance_color = BalanceColor(order);

  std::string h;
  // Only a starting size that saves reallocations. A logo embedded as data can be far larger, and
  // the string then grows.
  h.reserve(6144);
  // Header: shop, branch, phone and PIN.
  h += "<div class=\"lw-ticket\" style=\"width:100%;max-width:";
  // This is an upper limit on a width of 100%, so the ticket still shrinks inside a narrower
  // container.
  h += std::to_string(TicketWidth(paper_width));
  h += "px;margin:0 auto;background:#ffffff;color:#0f172a;";
  // The side padding of 14px is tied to the claim stub below, whose tear line uses a margin of
  // -14px to cancel it. Change both together.
  h += "border:1px solid #cbd5e1;border-radius:10px;padding:14px 14px 16px;font-family:'JetBrains "
       "Mono',ui-monospace,Consolas,monospace;font-size:12px;line-height:1.42;box-sizing:border-box\">";
  h += "  <div style=\"text-align:center;border-bottom:2px solid ";
  h += esc(brand);
  h += ";padding-bottom:8px;margin-bottom:8px\">";
  h += LogoBlock(settings);
  h += "    <div style=\"font-size:14px;font-weight:900;letter-spacing:0.3px\">";
  // Upper case comes first and escaping second, so that the case change touches only the shop's
  // own text and not the entities that escaping adds.
  h += esc(udb::ToUpperAscii(settings.shop_name));
  h += "</div>";
  h += "    <div style=\"font-size:11px;color:#334155\">";
  h += esc(settings.branch_name);
  h += "</div>";
  h += "    <div style=\"font-size:10.5px;color:#475569\">Tel: ";
  h += esc(settings.phone);
  h += PinPiece(settings);
  h += "</div>";
  h += "  </div>";

  // Ticket number and rack.
  h += "  <div style=\"display:flex;justify-content:space-between;align-items:center;"
       "background:#e0f2fe;border:1px solid ";
  h += esc(brand);
  h += ";border-radius:6px;padding:6px 8px;margin-bottom:8px\">";
  h += "    <div><div style=\"font-size:9.5px;font-weight:800;color:#0369a1\">GARMENT TICKET</div>";
  h += "         <div style=\"font-size:15px;font-weight:900;color:#0f172a;";
  h += kWholeStyle;
  h += "\">";
  h += esc(order.ticket_no);
  h += "</div></div>";
  h += "    <div style=\"text-align:right\"><div style=\"font-size:9.5px;font-weight:800;"
       "color:#0369a1\">RACK / BIN</div>";
  h += "         <div style=\"font-size:13px;font-weight:900;color:#0f172a\">";
  h += esc(order.hanger_bin);
  h += "</div></div>";
  h += "  </div>";

  // Customer and dates.
  h += "  <div style=\"font-size:11.5px;margin-bottom:8px;border-bottom:1px dashed #94a3b8;"
       "padding-bottom:6px\">";
  h += "    <div><strong>Customer:</strong> ";
  h += esc(order.customer_name);
  h += "</div>";
  h += "    <div><strong>Phone:</strong> ";
  h += esc(order.customer_phone);
  h += "</div>";
  // Two dates that do not fit side by side go on two lines, each whole.
  h += "    <div style=\"";
  h += kPairRowStyle;
  h += "\"><span style=\"";
  h += kWholeStyle;
  h += "\"><strong>Drop:</strong> ";
  // Keeps the first ten bytes, the length of a date written YYYY-MM-DD, and drops any time after
  // it. A shorter or empty value is taken whole, since substr from position 0 cannot throw.
  h += esc(order.created_at.substr(0, 10));
  h += "</span>";
  h += "         <span style=\"margin-left:auto;";
  h += kWholeStyle;
  h += "\"><strong>Due:</strong> ";
  h += esc(order.due_date);
  h += "</span></div>";
  h += "    <div><strong>Stage:</strong> ";
  h += esc(udb::ToUpperAscii(order.status));
  h += "</div>";
  h += "  </div>";

  // Service line.
  h += "  <div style=\"margin-bottom:8px;border-bottom:1px dashed #94a3b8;padding-bottom:6px\">";
  h += "    <div style=\"font-weight:800\">";
  h += esc(order.service_name);
  h += "</div>";
  h += "    <div style=\"font-size:10.5px;color:#475569;margin-bottom:4px\">";
  h += esc(order.category);
  h += "</div>";
  h += "    <div style=\"display:flex;justify-content:space-between\"><span style=\"";
  h += kWholeStyle;
  h += "\">";
  h += esc(FormatQuantity(order.qty));
  h += " &times; ";
  h += money(order.unit_price);
  h += "    </span><strong style=\"";
  h += kWholeStyle;
  h += "\">";
  h += money(order.total_amount);
  h += "</strong></div>";
  // The items come below the order's own quantity, price and total, which are printed whether or
  // not there are items.
  h += ItemsPiece(items, settings.currency);
  h += NotesPiece(order, brand);
  h += "  </div>";

  // Money.
  h += "  <div style=\"font-size:12px;margin-bottom:8px\">";
  h += "    <div style=\"display:flex;justify-content:space-between\"><span>Total Billed:</span>"
       "<strong style=\"";
  h += kWholeStyle;
  h += "\">";
  h += money(order.total_amount);
  h += "</strong></div>";
  h += "    <div style=\"display:flex;justify-content:space-between\"><span>Paid (";
  // The label can carry parentheses of its own, so a payment with a reference reads "Paid (mpesa
  // (ABC123)):".
  h += esc(PayLabel(order));
  h += "):</span><strong style=\"";
  h += kWholeStyle;
  h += "\">";
  h += money(order.paid_amount);
  h += "</strong></div>";
  h += "    <div style=\"display:flex;justify-content:space-between;font-size:13.5px;"
       "font-weight:900;color:";
  // The colour is chosen once at the top and used again for the balance on the stub, so the two
  // parts of the ticket cannot disagree on whether money is owed.
  h += balance_color;
  h += ";border-top:1px solid #cbd5e1;margin-top:4px;padding-top:4px\">";
  h += "      <span>BALANCE DUE:</span><span style=\"";
  h += kWholeStyle;
  h += "\">";
  h += money(order.balance_amount);
  h += "</span></div>";
  h += "  </div>";
  h += PaymentLinePiece(settings);
  h += "  <div style=\"text-align:center;font-size:10px;color:#475569;margin-bottom:8px\">";
  h += esc(settings.receipt_footer);
  h += "</div>";
  h += "  <div style=\"margin-bottom:10px\">";
  h += BarcodeSvg(order.ticket_no);
  h += "</div>";

  // Claim stub.
  h += "  <div style=\"border-top:2px dashed #475569;margin:10px -14px;position:relative;"
       "text-align:center\">";
  // The label is lifted 9px onto the dashed line, and its white background hides the dashes behind
  // the words. It has to match the background of the ticket.
  h += "    <span style=\"position:relative;top:-9px;background:#ffffff;padding:0 6px;"
       "font-size:10px;font-weight:900;color:#334155\">&#9986; CLAIM STUB (CUSTOMER COPY) "
       "&#9986;</span>";
  h += "  </div>";
  h += "  <div style=\"background:#f8fafc;border:1px solid #cbd5e1;border-radius:6px;padding:8px;"
       "font-size:11.5px\">";
  h += "    <div style=\"display:flex;justify-content:space-between;font-weight:900;"
       "font-size:13px\"><span style=\"";
  h += kWholeStyle;
  h += "\">";
  // The stub repeats the number, rack, customer, service, due date and balance from the same order
  // fields, so that it can be read after being torn off.
  h += esc(order.ticket_no);
  h += "</span><span>";
  h += esc(order.hanger_bin);
  h += "</span></div>";
  h += "    <div><strong>";
  h += esc(order.customer_name);
  h += "</strong> (";
  h += esc(order.customer_phone);
  h += ")</div>";
  h += "    <div>";
  h += esc(FormatQuantity(order.qty));
  h += " &times; ";
  h += esc(order.service_name);
  h += "</div>";
  h += "    <div style=\"";
  h += kPairRowStyle;
  h += ";margin-top:4px\"><span style=\"";
  h += kWholeStyle;
  h += "\"><strong>Ready:</strong> ";
  h += esc(order.due_date);
  h += "</span>";
  h += "         <span style=\"margin-left:auto;font-weight:900;color:";
  h += balance_color;
  h += ";";
  h += kWholeStyle;
  h += "\">Bal: ";
  h += money(order.balance_amount);
  h += "</span></div>";
  h += "    <div style=\"font-size:9.5px;color:#64748b;text-align:center;margin-top:4px\">Present "
       "this stub upon garment collection at ";
  h += esc(settings.shop_name);
  h += "</div>";
  h += "  </div>";
  h += "</div>";
  return h;
}

// Wraps the fragment in a complete document with a toolbar for printing and closing. The ticket
// itself comes unchanged from BuildTicketFragment, so both outputs show the same one.
std::string F::BuildTicketPage(const udb::TOrderRecord& order,
                               const udb::TLaundrySettings& settings, int paper_width,
                               const std::vector<udb::TOrderItem>& items) {
  std::string h;
  h.reserve(8192);
  h += "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
       "content=\"width=device-width,initial-scale=1\"><title>Garment Ticket ";
  h += HtmlEscape(order.ticket_no);
  // These bytes are a long dash in UTF-8, which the charset in the head declares. The space after
  // the last escape also ends it: a hexadecimal digit in that place would be read as part of the
  // escape.
  h += " \xE2\x80\x94 ";
  h += HtmlEscape(settings.shop_name);
  h += "</title>";
  h += "<style>";
  h += "body{margin:0;padding:16px;background:#f1f5f9;font-family:system-ui,-apple-system,"
       "sans-serif;}";
  h += ".lw-toolbar{max-width:340px;margin:0 auto 12px;display:flex;gap:8px;"
       "justify-content:center;}";
  h += ".lw-btn{padding:8px 14px;border-radius:8px;border:1px solid #0284c7;background:#0284c7;"
       "color:#fff;font-weight:700;cursor:pointer;font-size:13px;}";
  h += ".lw-btn-sec{background:#fff;color:#0f172a;border-color:#94a3b8;}";
  // The ticket's border is set inline, which outranks a normal stylesheet rule, so removing it for
  // print needs !important. The toolbar is hidden so that its buttons do not reach the paper.
  h += "@media print{.lw-toolbar{display:none !important;}body{background:#fff;padding:0;}"
       ".lw-ticket{border:none !important;box-shadow:none !important;}}";
  h += "</style></head><body>";
  h += "<div class=\"lw-toolbar\">";
  h += "  <button class=\"lw-btn\" onclick=\"window.print()\">Print Thermal Ticket</button>";
  // Browsers generally let a script close only a window that a script opened, so this button may
  // do nothing in a tab the user opened directly.
  h += "  <button class=\"lw-btn lw-btn-sec\" onclick=\"window.close()\">Close</button>";
  h += "</div>";
  h += BuildTicketFragment(order, settings, paper_width, items);
  h += "</body></html>";
  return h;
}

}  // namespace zalefi::ureceipt
