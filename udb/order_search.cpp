#include "udb/order_search.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <queue>
#include <utility>

#include "phone/phone_number.h"
#include "udb/order_items.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

// Blanks a name or rack may carry: space, tab, CR, LF and the no-break space.
std::string WithoutBlanks(const std::string& sql_value) {
  std::string e = sql_value;
  for (const char* blank : {"' '", "char(9)", "char(10)", "char(13)", "char(160)", "'|'"}) {
    e = "replace(" + e + ", " + blank + ", '')";
  }
  return e;
}

// The key expressions, over the columns of `row` ("NEW." in a trigger). They
// use SQLite's own functions only, so any connection that writes orders
// (restore, a maintenance shell) keeps the keys right through the triggers.
std::string SearchTextSql(const std::string& row) {
  return WithoutBlanks("lower(" + row + "customer_name)") + " || '|' || lower(" + row +
         "ticket_no) || '|' || " + WithoutBlanks("lower(" + row + "hanger_bin)") +
         " || '|' || lower(" + row + "mpesa_ref)";
}

// The phone as written without its separators. Its digits end with the
// number's phone key (phone/phone_number.h only takes a code or a trunk "0"
// from the front), so a typed key found in a stored key's number is found here
// too, while the triggers stay in plain SQL.
std::string SearchPhoneSql(const std::string& row) {
  std::string e = row + "customer_phone";
  for (const char* separator : {"' '", "'-'", "'+'", "'('", "')'", "'.'", "'/'", "char(9)"}) {
    e = "replace(" + e + ", " + separator + ", '')";
  }
  return e;
}

std::string KeyAssignments(const std::string& row) {
  return "search_text = " + SearchTextSql(row) + ", search_phone = " + SearchPhoneSql(row);
}

bool HasSearchColumns(TLaundryDB& store) {
  auto rs = store.Query(
      "SELECT COUNT(*) AS cnt FROM pragma_table_info('orders') "
      "WHERE name IN ('search_text', 'search_phone');");
  return rs->Int("cnt") == 2;
}

std::string UpgradeScript(bool add_columns) {
  std::string sql = "BEGIN;";
  if (add_columns) {
    sql +=
        "ALTER TABLE orders ADD COLUMN search_text TEXT NOT NULL DEFAULT '';"
        "ALTER TABLE orders ADD COLUMN search_phone TEXT NOT NULL DEFAULT '';"
        "UPDATE orders SET " + KeyAssignments("") + ";";
  }
  sql +=
      "CREATE TRIGGER IF NOT EXISTS trg_orders_search_insert AFTER INSERT ON orders BEGIN "
      "UPDATE orders SET " + KeyAssignments("NEW.") + " WHERE id = NEW.id; END;"
      "CREATE TRIGGER IF NOT EXISTS trg_orders_search_update AFTER UPDATE OF customer_name, "
      "customer_phone, ticket_no, hanger_bin, mpesa_ref ON orders BEGIN "
      "UPDATE orders SET " + KeyAssignments("NEW.") + " WHERE id = NEW.id; END;"
      // The keys with the stage and time, so a search reads one narrow index.
      "CREATE INDEX IF NOT EXISTS idx_orders_search "
      "ON orders (search_text, search_phone, status, created_at);"
      // One stage, newest first, without visiting the other stages.
      "CREATE INDEX IF NOT EXISTS idx_orders_stage_created ON orders (status, created_at);"
      "COMMIT;";
  return sql;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

bool AllLetters(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
  });
}

// ---- the listing order: created_at, then id, both descending ----------------

struct TListKey {
  std::string created_at;
  int id = 0;
};

bool Newer(const TListKey& a, const TListKey& b) {
  return a.created_at != b.created_at ? a.created_at > b.created_at : a.id > b.id;
}

struct TCursor {
  bool active = false;
  TListKey key;
};

bool BeforeCursor(const TCursor& cursor, const TListKey& key) {
  return !cursor.active || Newer(cursor.key, key);
}

bool ReadCursor(TLaundryDB& store, int before_id, TCursor& cursor) {
  if (before_id <= 0) return true;
  auto rs = store.Query("SELECT created_at FROM orders WHERE id = :id;",
                        {{"id", std::int64_t{before_id}}});
  if (rs->Eof()) return false;
  cursor = {true, {rs->Text("created_at"), before_id}};
  return true;
}

void LoadOrders(TLaundryDB& store, const std::vector<int>& ids, TOrderPage& page) {
  for (int id : ids) {
    TOrderRecord order;
    if (store.GetOrderById(id, order)) page.orders.push_back(std::move(order));
  }
}

// ---- no text: every ticket, or every ticket at one stage ----------------------

void ListAll(TLaundryDB& store, const TOrderSearch& search, const TCursor& cursor,
             TOrderPage& page) {
  const std::string stage_filter = search.stage.empty() ? "1" : "status = :st";
  TSqlParams count_params;
  if (!search.stage.empty()) count_params.emplace_back("st", search.stage);
  page.total = store.Query("SELECT COUNT(*) AS cnt FROM orders WHERE " + stage_filter + ";",
                           count_params)
                   ->Int("cnt");

  TSqlParams params = count_params;
  std::string sql = "SELECT * FROM orders WHERE " + stage_filter;
  if (cursor.active) {
    // The first test bounds the index range; the second drops the cursor's
    // own time from the cursor onwards.
    sql += " AND created_at <= :bca AND NOT (created_at = :bca AND id >= :bid)";
    params.emplace_back("bca", cursor.key.created_at);
    params.emplace_back("bid", std::int64_t{cursor.key.id});
  }
  sql += " ORDER BY created_at DESC, id DESC LIMIT :lim;";
  params.emplace_back("lim", std::int64_t{search.limit});
  auto rs = store.Query(sql, params);
  for (; !rs->Eof(); rs->Next()) page.orders.push_back(TLaundryDB::ReadOrderRow(*rs));
}

// ---- a ticket number typed in full: one look-up through the unique index ------

bool FindExactTicket(TLaundryDB& store, const std::string& typed, TOrderRecord& order) {
  const std::string ticket = Trim(typed);
  for (const std::string& candidate : {ticket, ToUpperAscii(ticket)}) {
    auto rs = store.Query("SELECT * FROM orders WHERE ticket_no = :tkt;", {{"tkt", candidate}});
    if (!rs->Eof()) {
      order = TLaundryDB::ReadOrderRow(*rs);
      return true;
    }
  }
  return false;
}

void AnswerOne(const TOrderRecord& order, const TOrderSearch& search, const TCursor& cursor,
               TOrderPage& page) {
  if (!search.stage.empty() && order.status != search.stage) return;
  page.total = 1;
  if (BeforeCursor(cursor, {order.created_at, order.id})) page.orders.push_back(order);
}

// ---- any other text: one pass over the search index ---------------------------

void MatchKeys(TLaundryDB& store, const TOrderSearch& search, const TCursor& cursor,
               TOrderPage& page) {
  const std::string text = SearchTextTerm(search.text);
  const std::string phone = SearchPhoneTerm(search.text);
  const std::string ticket = SearchTextTerm(TicketNumberWithZeros(search.text));
  TSqlParams params{{"txt", text}};
  std::string sql =
      "SELECT id, created_at FROM orders INDEXED BY idx_orders_search "
      "WHERE (instr(search_text, :txt) > 0";
  if (!ticket.empty()) {
    sql += " OR instr(search_text, :tkt) > 0";
    params.emplace_back("tkt", ticket);
  }
  if (!phone.empty()) {
    sql += " OR instr(search_phone, :ph) > 0";
    params.emplace_back("ph", phone);
  }
  sql += ")";
  if (!search.stage.empty()) {
    sql += " AND status = :st";
    params.emplace_back("st", search.stage);
  }
  // Every match is counted; only the newest `limit` below the cursor are kept,
  // so memory stays bounded however many tickets match.
  const auto older_on_top = [](const TListKey& a, const TListKey& b) { return Newer(a, b); };
  std::priority_queue<TListKey, std::vector<TListKey>, decltype(older_on_top)> kept(older_on_top);
  const auto limit = static_cast<std::size_t>(search.limit);
  auto rs = store.Query(sql + ";", params);
  for (; !rs->Eof(); rs->Next()) {
    ++page.total;
    TListKey key{rs->Text("created_at"), rs->Int("id")};
    if (!BeforeCursor(cursor, key)) continue;
    if (kept.size() < limit) {
      kept.push(std::move(key));
    } else if (Newer(key, kept.top())) {
      kept.pop();
      kept.push(std::move(key));
    }
  }
  std::vector<int> ids(kept.size());
  for (std::size_t i = ids.size(); i-- > 0; kept.pop()) ids[i] = kept.top().id;
  LoadOrders(store, ids, page);
}

}  // namespace

std::string SearchTextTerm(const std::string& typed) {
  std::string term;
  for (const char c : ToLowerAscii(Trim(typed))) {
    if (!std::isspace(static_cast<unsigned char>(c)) && c != '|') term += c;
  }
  // The no-break space (UTF-8 C2 A0) is a blank too.
  for (std::size_t at; (at = term.find("\xC2\xA0")) != std::string::npos;) term.erase(at, 2);
  return term;
}

std::string TicketNumberWithZeros(const std::string& typed) {
  const std::string text = Trim(typed);
  const std::size_t sequence_dash = text.rfind('-');
  if (sequence_dash == std::string::npos) return "";
  const std::string head = text.substr(0, sequence_dash);
  const std::string sequence = text.substr(sequence_dash + 1);
  const std::size_t year_dash = head.rfind('-');
  const bool has_prefix = year_dash != std::string::npos;
  const std::string year = has_prefix ? head.substr(year_dash + 1) : head;
  const std::string prefix = has_prefix ? head.substr(0, year_dash) : "";
  if (!AllDigits(sequence) || year.size() != 4 || !AllDigits(year) ||
      (has_prefix && !AllLetters(prefix))) {
    return "";
  }
  // Zeros are taken off first, so that "LW-2026-0004" meets "LW-2026-004" too.
  std::string number = sequence.substr(std::min(sequence.find_first_not_of('0'), sequence.size() - 1));
  if (number.size() < kTicketSequenceDigits) {
    number.insert(0, kTicketSequenceDigits - number.size(), '0');
  }
  const std::string written = head + "-" + number;
  return written == text ? "" : written;
}

std::string SearchPhoneTerm(const std::string& typed) {
  if (!phone::LooksLikePhone(typed)) return "";  // letters and the like: a name
  std::string key = phone::PhoneKey(typed);
  return key.size() < phone::kMinPhoneKeyDigits ? std::string() : key;
}

void EnsureOrderSearchKeys(TLaundryDB& store) {
  try {
    store.ExecDirect(UpgradeScript(!HasSearchColumns(store)));
  } catch (const TDatabaseError&) {
    // An orders table without a column the keys are made of: it stays as it
    // is, and only the search cannot serve it.
    try {
      store.ExecDirect("ROLLBACK;");
    } catch (const TDatabaseError&) {
    }
  }
}

bool SearchOrders(TLaundryDB& store, const TOrderSearch& search, TOrderPage& page) {
  page = {};
  TCursor cursor;
  if (!ReadCursor(store, search.before_id, cursor)) return false;
  if (Trim(search.text).empty()) {
    ListAll(store, search, cursor, page);
    return true;
  }
  // A whole ticket number, as printed or typed without its zeros, names one
  // ticket: it alone is the answer, as a scan of the ticket's barcode expects.
  TOrderRecord exact;
  const std::string with_zeros = TicketNumberWithZeros(search.text);
  if (FindExactTicket(store, search.text, exact) ||
      (!with_zeros.empty() && FindExactTicket(store, with_zeros, exact))) {
    AnswerOne(exact, search, cursor, page);
    return true;
  }
  // A garment's tag code names its ticket, found through the tag index.
  if (const auto item = FindItemByTag(store, search.text);
      item && store.GetOrderById(item->order_id, exact)) {
    AnswerOne(exact, search, cursor, page);
    return true;
  }
  try {
    MatchKeys(store, search, cursor, page);
  } catch (const TDatabaseError&) {
    // A database swapped under the running program (a restore of an older
    // file) lacks the keys until they are added again.
    EnsureOrderSearchKeys(store);
    page = {};
    MatchKeys(store, search, cursor, page);
  }
  return true;
}

}  // namespace zalefi::udb
