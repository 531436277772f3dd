/*
 * Sums one day's ledger entries by method and by staff user, corrects the sums for refunds and
 * transfers, and stores drawer counts against the result. ReadCashupDay passes one TCashupDay
 * through the readers in turn; ReadTakings first counts every entry, and ReadCorrections then
 * takes some back out, so their order matters. CloseCashupDay builds the same day, matches the
 * count to it in BuildClosingLines, and writes the closing and its lines in one transaction.
 */
#include "udb/cashup.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "udb/order_corrections.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

// The payment methods in the order the counter shows them.
constexpr const char* kMethodOrder[] = {"M-Pesa", "Cash", "Card", "Bank"};
constexpr std::size_t kLongestNote = 1000;

// A method outside the list ranks 4, one past the last known index, which puts it behind the four
// known ones in MethodBefore.
int MethodRank(const std::string& method) {
  for (std::size_t i = 0; i < std::size(kMethodOrder); ++i) {
    if (method == kMethodOrder[i]) return static_cast<int>(i);
  }
  return static_cast<int>(std::size(kMethodOrder));
}

// Known methods first in counter order, then anything an old database holds, by name.
bool MethodBefore(const std::string& a, const std::string& b) {
  const int ra = MethodRank(a);
  const int rb = MethodRank(b);
  return ra != rb ? ra < rb : a < b;
}

// Gives the exclusive upper bound of a day's range: "2024-02-29" yields "2024-03-01". The bounds
// are compared as text, and a prefix sorts before the longer text, so "2024-03-01 00:00:00"
// already falls into the next day.
std::string NextDate(const std::string& date) {
  TLocalDateTime day;
  // ParseDateTime also accepts a date with a time, so the length is checked as well; a bound
  // carrying a time would shift the range.
  if (!ParseDateTime(date, day) || date.size() != 10) {
    throw std::invalid_argument("Not a calendar date: " + date);
  }
  return FormatDate(AddDays(day, 1));
}

// Adds without rounding, so cents are not rounded at each step; callers finish with RoundTotals
// once all amounts are in.
void AddTo(std::vector<TTakingsLine>& lines, const std::string& key, int count, double total) {
  auto it = std::find_if(lines.begin(), lines.end(),
                         [&](const TTakingsLine& line) { return line.key == key; });
  // Insertion can move the vector's storage, so the iterator is taken from insert rather than
  // reused.
  if (it == lines.end()) it = lines.insert(lines.end(), TTakingsLine{key, 0, 0});
  it->count += count;
  it->total += total;
}

void RoundTotals(std::vector<TTakingsLine>& lines) {
  for (TTakingsLine& line : lines) line.total = RoundMoney(line.total);
}

// One grouped pass over the day's entries, read from the covering index on
// (paid_at, method, staff_user, amount) without touching the table.
void ReadTakings(TLaundryDB& db, const std::string& from, const std::string& to,
                 TCashupDay& day) {
  auto rs = db.Query(
      "SELECT method, staff_user, COUNT(*) AS cnt, SUM(amount) AS total, MIN(paid_at) AS first_at, "
      "MAX(paid_at) AS last_at FROM payments WHERE paid_at >= :from AND paid_at < :to "
      "GROUP BY method, staff_user;",
      {{"from", from}, {"to", to}});
  double total = 0;
  for (; !rs->Eof(); rs->Next()) {
    const int count = rs->Int("cnt");
    const double sum = rs->Float("total");
    // Each row is one method and staff pair and feeds both lists. Cash rows of 2 payments for 300
    // by one user and 1 for 200 by another become a single Cash line of 3 for 500, and two staff
    // lines.
    AddTo(day.by_method, rs->Text("method"), count, sum);
    AddTo(day.by_staff, rs->Text("staff_user"), count, sum);
    day.payment_count += count;
    total += sum;
    const std::string first = rs->Text("first_at");
    const std::string last = rs->Text("last_at");
    // The timestamps have a fixed width, so text order is time order. The first time needs the
    // empty check because an empty text sorts before every timestamp; the last time needs none for
    // the same reason.
    if (day.first_payment_at.empty() || first < day.first_payment_at) day.first_payment_at = first;
    if (last > day.last_payment_at) day.last_payment_at = last;
  }
  day.total = RoundMoney(total);
  RoundTotals(day.by_method);
  RoundTotals(day.by_staff);
  std::sort(day.by_method.begin(), day.by_method.end(),
            [](const TTakingsLine& a, const TTakingsLine& b) { return MethodBefore(a.key, b.key); });
  std::sort(day.by_staff.begin(), day.by_staff.end(),
            [](const TTakingsLine& a, const TTakingsLine& b) { return a.key < b.key; });
}

// Takes a refund's or a transfer's entry back out of the grouped takings.
void TakeOut(std::vector<TTakingsLine>& lines, const std::string& key, double amount,
             bool keep_amount) {
  auto it = std::find_if(lines.begin(), lines.end(),
                         [&](const TTakingsLine& line) { return line.key == key; });
  // Without a line for this key there is nothing to take out, and the iterator must not be
  // dereferenced.
  if (it == lines.end()) return;
  it->count -= 1;
  // Takings of 1000 with a refund of -300 are already summed to 700: the refund keeps that total
  // and lowers only the count. For a transfer entry of -500 the amount is subtracted too, which
  // raises the total by 500 and cancels the entry.
  if (!keep_amount) it->total = RoundMoney(it->total - amount);
  // A line goes only when both its count and its total are spent. A method with nothing but a
  // refund of -300 ends at count 0 and stays, because the drawer did pay that money. The half-cent
  // margin absorbs floating-point residue.
  if (it->count <= 0 && std::fabs(it->total) < 0.005) lines.erase(it);
}

// The day's refunds and transfers. A refund is money paid out of the drawer:
// it stays in the takings of its method and staff user (lowering them), but
// is no payment. A transfer moved no money: both of its entries leave the
// takings. The partial index on these kinds finds them without reading the
// day's other payments.
void ReadCorrections(TLaundryDB& db, const std::string& from, const std::string& to,
                     TCashupDay& day) {
  auto rs = db.Query(std::string("SELECT ticket_no, amount, method, reference, kind, paid_at, "
                                 "staff_user FROM payments WHERE kind IN ('") +
                         kPaymentRefund + "', '" + kPaymentTransferOut + "', '" +
                         kPaymentTransferIn +
                         "') AND paid_at >= :from AND paid_at < :to ORDER BY paid_at, id;",
                     {{"from", from}, {"to", to}});
  for (; !rs->Eof(); rs->Next()) {
    const std::string kind = rs->Text("kind");
    const double amount = RoundMoney(rs->Float("amount"));
    const std::string method = rs->Text("method");
    const std::string staff = rs->Text("staff_user");
    const bool refund = kind == kPaymentRefund;
    TakeOut(day.by_method, method, amount, refund);
    TakeOut(day.by_staff, staff, amount, refund);
    // ReadTakings counted refunds and both transfer sides as payments, so each row here takes one
    // off. The day's total follows the same rule as TakeOut: it changes for transfers, not for
    // refunds.
    day.payment_count -= 1;
    if (!refund) day.total = RoundMoney(day.total - amount);
    TCashupCorrection entry{rs->Text("ticket_no"), "", method, amount, staff, rs->Text("paid_at")};
    if (refund) {
      AddTo(day.refunds_by_method, method, 1, amount);
      day.refund_total = RoundMoney(day.refund_total + amount);
      day.refunds.push_back(std::move(entry));
    } else if (kind == kPaymentTransferOut) {
      // The voided ticket's side names the re-issue; its pair adds nothing more.
      entry.other_ticket_no = rs->Text("reference");
      // The outgoing side is recorded as a negative sum, so -500 becomes 500 carried. The incoming
      // side has left the takings above and is not listed, which keeps a transfer from appearing
      // twice.
      entry.amount = RoundMoney(-amount);
      day.transfer_total = RoundMoney(day.transfer_total + entry.amount);
      day.transfers.push_back(std::move(entry));
    }
  }
  RoundTotals(day.refunds_by_method);
  std::sort(day.refunds_by_method.begin(), day.refunds_by_method.end(),
            [](const TTakingsLine& a, const TTakingsLine& b) { return MethodBefore(a.key, b.key); });
}

void ReadCollected(TLaundryDB& db, const std::string& from, const std::string& to,
                   TCashupDay& day) {
  auto rs = db.Query(
      "SELECT ticket_no FROM orders WHERE status = 'Collected' AND updated_at >= :from "
      "AND updated_at < :to AND " + NotVoidedCondition("orders.id") +
          " ORDER BY updated_at, id;",
      {{"from", from}, {"to", to}});
  for (; !rs->Eof(); rs->Next()) day.collected_tickets.push_back(rs->Text("ticket_no"));
}

TCashupClosing ReadClosingRow(const TResultSet& row) {
  TCashupClosing c;
  c.id = row.Int64("id");
  c.business_date = row.Text("business_date");
  c.closed_at = row.Text("closed_at");
  c.closed_by = row.Text("closed_by");
  c.expected_total = RoundMoney(row.Float("expected_total"));
  c.counted_total = RoundMoney(row.Float("counted_total"));
  c.difference = RoundMoney(row.Float("difference"));
  c.note = row.Text("note");
  return c;
}

void ReadClosings(TLaundryDB& db, const std::string& date, TCashupDay& day) {
  {
    // The inner block ends this result set's scope before the query for the counts starts.
    auto rs = db.Query(
        "SELECT * FROM cashup_closings WHERE business_date = :d ORDER BY id DESC;", {{"d", date}});
    for (; !rs->Eof(); rs->Next()) day.closings.push_back(ReadClosingRow(*rs));
  }
  if (day.closings.empty()) return;
  // The newest closing comes first because of the descending id. This is a reference, so the lines
  // read below land in the day itself; the empty check above is what makes front() valid.
  TCashupClosing& latest = day.closings.front();
  // The rowid order returns the lines as CloseCashupDay inserted them, which is the counter order
  // set by BuildClosingLines.
  auto rs = db.Query("SELECT * FROM cashup_counts WHERE closing_id = :id ORDER BY rowid;",
                     {{"id", latest.id}});
  for (; !rs->Eof(); rs->Next()) {
    latest.lines.push_back({rs->Text("method"), RoundMoney(rs->Float("expected")),
                            RoundMoney(rs->Float("counted")),
                            RoundMoney(rs->Float("difference"))});
  }
}

// The canonical method a counted entry names, letter case aside; empty when it names none.
std::string CountedMethod(const std::string& given) {
  // Both sides are lowered before comparing, so " m-pesa " gives "M-Pesa". Returning the listed
  // spelling lets the result match the ledger's method names and exposes duplicates.
  const std::string wanted = ToLowerAscii(Trim(given));
  for (const char* method : kMethodOrder) {
    if (ToLowerAscii(method) == wanted) return method;
  }
  return {};
}

// Checks the counted amounts and merges them with the ledger's expectation.
bool BuildClosingLines(const TCashupCount& count, const TCashupDay& day,
                       std::vector<TClosingLine>& lines, std::string& message) {
  std::map<std::string, double> counted;
  for (const auto& [given, amount] : count.counted) {
    const std::string method = CountedMethod(given);
    if (method.empty()) {
      message = "Unknown payment method \"" + Trim(given) + "\". Use M-Pesa, Cash, Card or Bank.";
      return false;
    }
    // The negated comparison also catches NaN, for which amount >= 0 is false; isfinite then stops
    // positive infinity.
    if (!(amount >= 0) || !std::isfinite(amount)) {
      message = "Counted amounts must be zero or more.";
      return false;
    }
    // The map is keyed by the canonical name, so "cash" and "Cash " collide here and the second is
    // refused instead of overwriting or adding to the first.
    if (!counted.emplace(method, RoundMoney(amount)).second) {
      message = method + " is counted twice.";
      return false;
    }
  }
  // Every method in the takings gets a line, counted or not. Expected Cash 700 counted as 680
  // gives -20; expected M-Pesa 300 left uncounted gives 0 counted and -300.
  for (const TTakingsLine& expected : day.by_method) {
    const auto it = counted.find(expected.key);
    const double amount = it == counted.end() ? 0.0 : it->second;
    lines.push_back({expected.key, expected.total, amount, RoundMoney(amount - expected.total)});
    // Used entries are removed so that what remains in the map is money counted for methods
    // without takings.
    if (it != counted.end()) counted.erase(it);
  }
  // A Card count of 50 with no Card takings becomes expected 0, counted 50, difference 50. These
  // lines are appended last, so the sort below is needed to restore counter order.
  for (const auto& [method, amount] : counted) lines.push_back({method, 0, amount, amount});
  std::stable_sort(lines.begin(), lines.end(), [](const TClosingLine& a, const TClosingLine& b) {
    return MethodBefore(a.method, b.method);
  });
  return true;
}

}  // namespace

bool IsCalendarDate(const std::string& text) {
  TLocalDateTime day;
  return text.size() == 10 && ParseDateTime(text, day);
}

// Throws std::invalid_argument through NextDate when the date is not a plain calendar day;
// CloseCashupDay checks the date beforehand and reports a message instead.
TCashupDay ReadCashupDay(TLaundryDB& db, const std::string& date) {
  TCashupDay day;
  day.date = date;
  const std::string next = NextDate(date);
  ReadTakings(db, date, next, day);
  ReadCorrections(db, date, next, day);
  ReadCollected(db, date, next, day);
  ReadClosings(db, date, day);
  return day;
}

bool CloseCashupDay(TLaundryDB& db, const TCashupCount& count, TCashupClosing& closing,
                    std::string& message) {
  const std::string date = Trim(count.date);
  if (!IsCalendarDate(date)) {
    message = "Please give the day as yyyy-mm-dd.";
    return false;
  }
  const TLocalDateTime now = db.Now();
  // Both texts are yyyy-mm-dd, so comparing them as text compares the days. Today itself is
  // allowed.
  if (date > FormatDate(now)) {
    message = "A day cannot be closed before it has begun.";
    return false;
  }
  const std::string note = Trim(count.note);
  if (note.size() > kLongestNote) {
    message = "The note is too long (1000 characters at most).";
    return false;
  }
  const TCashupDay day = ReadCashupDay(db, date);
  // The closing is assembled in a local and moved to the caller's object only after the commit, so
  // a false return leaves that object untouched.
  TCashupClosing c;
  if (!BuildClosingLines(count, day, c.lines, message)) return false;

  c.business_date = date;
  c.closed_at = FormatDateTime(now);
  c.closed_by = db.ActingStaff();
  c.note = note;
  double counted_total = 0;
  for (const TClosingLine& line : c.lines) counted_total += line.counted;
  // The expected total is the ledger's day total, refunds already taken off. With 1000 expected
  // and 680 Cash plus 50 Card counted, the counted total is 730 and the difference -270.
  c.expected_total = day.total;
  c.counted_total = RoundMoney(counted_total);
  c.difference = RoundMoney(c.counted_total - c.expected_total);

  TWriteTransaction transaction(db);
  db.ExecWrite(
      "INSERT INTO cashup_closings (business_date, closed_at, closed_by, expected_total, "
      "counted_total, difference, note) VALUES (:d, :at, :by, :exp, :cnt, :diff, :note);",
      {{"d", c.business_date},
       {"at", c.closed_at},
       {"by", c.closed_by},
       {"exp", c.expected_total},
       {"cnt", c.counted_total},
       {"diff", c.difference},
       {"note", c.note}});
  // The id must be read before the loop, because each insert into cashup_counts may change the
  // last row id, and every line needs the closing's id.
  c.id = db.LastInsertRowId();
  for (const TClosingLine& line : c.lines) {
    db.ExecWrite(
        "INSERT INTO cashup_counts (closing_id, method, expected, counted, difference) "
        "VALUES (:id, :pm, :exp, :cnt, :diff);",
        {{"id", c.id},
         {"pm", line.method},
         {"exp", line.expected},
         {"cnt", line.counted},
         {"diff", line.difference}});
  }
  transaction.Commit();
  closing = std::move(c);
  return true;
}

}  // namespace zalefi::udb
