/*
 * Stores customer messages as rows of one table and moves them from state to state with single SQL
 * statements. A row enters through QueueOutboxMessage, is taken by ClaimNextDueMessage, and has
 * its attempt closed by RecordMessageSent or RecordMessageFailure, which may put it back in the
 * queue. Retrying, cancelling and requeuing change the state outside that path. Several functions
 * learn what their write did from SQLite's changes(), which must be read before another write on
 * the same connection. Opt-outs live in a second table that neither queuing nor claiming consults
 * here, and EnsureMessageOutbox has to run before the rest.
 */
#include "udb/message_outbox.h"

#include <algorithm>

#include "phone/phone_number.h"
#include "udb/vocabulary.h"

namespace zalefi::udb {
namespace {

// Shared by the SELECTs that return whole messages. ReadMessageRow reads the same columns by name,
// so the two must be changed together.
constexpr const char* kColumns =
    "id, order_id, ticket_no, recipient, channel, provider, text, kind, state, attempts, "
    "next_attempt_at, last_error, provider_message_id, created_at, sent_at, created_by, "
    "idempotency_key";

TOutboxMessage ReadMessageRow(const TResultSet& rs) {
  TOutboxMessage m;
  m.id = rs.Int64("id");
  m.order_id = rs.Int("order_id");
  m.ticket_no = rs.Text("ticket_no");
  m.recipient = rs.Text("recipient");
  m.channel = rs.Text("channel");
  m.provider = rs.Text("provider");
  m.text = rs.Text("text");
  m.kind = rs.Text("kind");
  m.state = rs.Text("state");
  m.attempts = rs.Int("attempts");
  m.next_attempt_at = rs.Text("next_attempt_at");
  m.last_error = rs.Text("last_error");
  m.provider_message_id = rs.Text("provider_message_id");
  m.created_at = rs.Text("created_at");
  m.sent_at = rs.Text("sent_at");
  m.created_by = rs.Text("created_by");
  m.idempotency_key = rs.Text("idempotency_key");
  return m;
}

std::vector<TOutboxMessage> ReadAll(std::unique_ptr<TResultSet> rs) {
  std::vector<TOutboxMessage> messages;
  // Query leaves the result set on its first row, so the end is tested before reading; no rows
  // give an empty vector.
  for (; !rs->Eof(); rs->Next()) messages.push_back(ReadMessageRow(*rs));
  return messages;
}

// The number a phone channel dials, from a ticket's number as typed.
std::string DialledNumber(const std::string& typed) {
  // Text that yields no international number becomes an empty string, which RetryOutboxMessage
  // takes as having nowhere to send.
  const auto number = phone::InternationalNumber(typed);
  return number ? *number : std::string();
}

}  // namespace

// IF NOT EXISTS makes this repeatable, but it also means that editing a definition here does not
// alter a table that already exists. The UNIQUE key is what lets QueueOutboxMessage drop repeats,
// and the index on state, next_attempt_at and id follows the filter and order of
// ClaimNextDueMessage.
void EnsureMessageOutbox(TLaundryDB& db) {
  db.ExecDirect(R"SQL(
CREATE TABLE IF NOT EXISTS message_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL DEFAULT 0,
  ticket_no TEXT NOT NULL DEFAULT '',
  recipient TEXT NOT NULL DEFAULT '',
  channel TEXT NOT NULL,
  provider TEXT NOT NULL DEFAULT '',
  text TEXT NOT NULL,
  kind TEXT NOT NULL,
  state TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TEXT NOT NULL,
  last_error TEXT NOT NULL DEFAULT '',
  provider_message_id TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  sent_at TEXT NOT NULL DEFAULT '',
  created_by TEXT NOT NULL DEFAULT '',
  idempotency_key TEXT NOT NULL UNIQUE
);
CREATE INDEX IF NOT EXISTS idx_message_outbox_order ON message_outbox (order_id, id);
CREATE INDEX IF NOT EXISTS idx_message_outbox_due ON message_outbox (state, next_attempt_at, id);
CREATE TABLE IF NOT EXISTS message_opt_outs (
  phone_key TEXT PRIMARY KEY,
  opted_out_at TEXT NOT NULL,
  opted_out_by TEXT NOT NULL DEFAULT ''
);
)SQL");
}

// The defaults are written into the caller's message, so they stay there even when the key turns
// out to be taken and false is returned.
bool QueueOutboxMessage(TLaundryDB& db, TOutboxMessage& m) {
  if (m.created_at.empty()) m.created_at = FormatDateTime(db.Now());
  // Must follow the line above, because it copies created_at, which may only just have been filled
  // in.
  if (m.next_attempt_at.empty()) m.next_attempt_at = m.created_at;
  if (m.state.empty()) m.state = kMessageQueued;
  // A fresh key of its own for a message that is never repeated by a rule.
  if (m.idempotency_key.empty()) {
    // SQLite turns 16 random bytes into 32 hex digits, so the key is 39 characters long with its
    // prefix.
    m.idempotency_key =
        "manual:" + db.Query("SELECT lower(hex(randomblob(16))) AS k;")->Text("k");
  }
  const TSqlParams params{{"oid", std::int64_t{m.order_id}},
                         {"tkt", m.ticket_no},
                         {"to", m.recipient},
                         {"ch", m.channel},
                         {"prov", m.provider},
                         {"text", m.text},
                         {"kind", m.kind},
                         {"state", m.state},
                         {"att", std::int64_t{m.attempts}},
                         {"next", m.next_attempt_at},
                         {"err", m.last_error},
                         {"created", m.created_at},
                         {"sent", m.sent_at},
                         {"by", m.created_by},
                         {"key", m.idempotency_key}};
  // OR IGNORE turns a key that is already taken into an insert of no rows instead of an error.
  db.ExecWrite(
      "INSERT OR IGNORE INTO message_outbox (order_id, ticket_no, recipient, channel, provider, "
      "text, kind, state, attempts, next_attempt_at, last_error, created_at, sent_at, "
      "created_by, idempotency_key) VALUES (:oid, :tkt, :to, :ch, :prov, :text, :kind, :state, "
      ":att, :next, :err, :created, :sent, :by, :key);",
      params);
  // An ignored insert reports 0 here. This has to be checked before LastInsertRowId, which would
  // otherwise still give the id of some earlier insert.
  auto changed = db.Query("SELECT changes() AS n;");
  if (changed->Int("n") == 0) return false;
  m.id = db.LastInsertRowId();
  return true;
}

bool ReadOutboxMessage(TLaundryDB& db, std::int64_t id, TOutboxMessage& message) {
  auto rs = db.Query(std::string("SELECT ") + kColumns + " FROM message_outbox WHERE id = :id;",
                     {{"id", id}});
  if (rs->Eof()) return false;
  message = ReadMessageRow(*rs);
  return true;
}

std::vector<TOutboxMessage> ListTicketMessages(TLaundryDB& db, int order_id) {
  return ReadAll(db.Query(std::string("SELECT ") + kColumns +
                              " FROM message_outbox WHERE order_id = :oid ORDER BY id DESC;",
                          {{"oid", std::int64_t{order_id}}}));
}

std::vector<TOutboxMessage> ListMessages(TLaundryDB& db, const TMessageFilter& filter) {
  // A limit of 0 or less becomes 1, and 500 becomes 200.
  const int limit = std::clamp(filter.limit, 1, kMessageListMax);
  // The always-true condition lets each filter below be appended with AND, whichever of them are
  // set. Values are bound, and a parameter is added only together with its placeholder.
  std::string sql = std::string("SELECT ") + kColumns + " FROM message_outbox WHERE 1 = 1";
  TSqlParams params{{"lim", std::int64_t{limit}}};
  if (!filter.state.empty()) {
    sql += " AND state = :state";
    params.emplace_back("state", filter.state);
  }
  // Pages by id rather than by offset, so messages queued between two calls do not shift the
  // pages. When the last row shown was 120, passing 120 continues from 119 downwards.
  if (filter.before_id > 0) {
    sql += " AND id < :before";
    params.emplace_back("before", filter.before_id);
  }
  sql += " ORDER BY id DESC LIMIT :lim;";
  return ReadAll(db.Query(sql, params));
}

std::int64_t CountFailedMessages(TLaundryDB& db) {
  return db
      .Query("SELECT COUNT(*) AS n FROM message_outbox WHERE state = :state;",
             {{"state", std::string(kMessageFailed)}})
      ->Int64("n");
}

bool HasQueuedMessages(TLaundryDB& db) {
  // LIMIT 1 is enough, as only the presence of a row matters.
  return !db.Query("SELECT 1 AS x FROM message_outbox WHERE state = :queued LIMIT 1;",
                   {{"queued", std::string(kMessageQueued)}})
              ->Eof();
}

std::optional<TOutboxMessage> ClaimNextDueMessage(TLaundryDB& db, const std::string& now,
                                                  bool automatic_allowed) {
  // Looked for without a write transaction: an empty queue, the usual case,
  // then costs the store no write and the counter's documents stay cached.
  TSqlParams params{{"queued", std::string(kMessageQueued)}, {"now", now}};
  if (!automatic_allowed) params.emplace_back("manual", std::string(kMessageManual));
  // Times are compared as text, which matches time order because the format has fixed width and
  // runs from year to second: 09:05:00 sorts before 10:00:00. The id settles ties in favour of the
  // message queued first.
  auto rs = db.Query(std::string("SELECT ") + kColumns +
                         " FROM message_outbox WHERE state = :queued AND next_attempt_at <= :now" +
                         (automatic_allowed ? "" : " AND kind = :manual") +
                         " ORDER BY next_attempt_at, id LIMIT 1;",
                     params);
  if (rs->Eof()) return std::nullopt;
  TOutboxMessage message = ReadMessageRow(*rs);
  // The row has been copied out, so the SELECT is closed before the write transaction begins.
  rs.reset();
  message.state = kMessageSending;
  // Counted when the message is taken, not when the outcome is known, so an attempt cut short
  // still counts. A row with 2 attempts is stored with 3, and keeps 3 if it is requeued after an
  // interruption.
  message.attempts += 1;
  TWriteTransaction transaction(db);
  // The state is tested again in the UPDATE, so a row that left the queue after the SELECT is not
  // taken; changes() then gives 0 and the caller gets nothing.
  db.ExecWrite(
      "UPDATE message_outbox SET state = :state, attempts = :att WHERE id = :id AND state = :queued;",
      {{"state", message.state},
       {"att", std::int64_t{message.attempts}},
       {"id", message.id},
       {"queued", std::string(kMessageQueued)}});
  const bool taken = db.Query("SELECT changes() AS n;")->Int("n") == 1;
  // Committed even when no row was taken: leaving without Commit would roll back, or make an outer
  // transaction fail if this one had joined it.
  transaction.Commit();
  if (!taken) return std::nullopt;
  return message;
}

void RecordMessageSent(TLaundryDB& db, std::int64_t id, const std::string& provider,
                       const std::string& provider_message_id, const std::string& sent_at) {
  // Clears last_error too, so a message that got through on a later attempt no longer shows the
  // earlier failure.
  db.ExecWrite(
      "UPDATE message_outbox SET state = :state, provider = :prov, provider_message_id = :pid, "
      "sent_at = :at, last_error = '' WHERE id = :id;",
      {{"state", std::string(kMessageSent)},
       {"prov", provider},
       {"pid", provider_message_id},
       {"at", sent_at},
       {"id", id}});
}

void RecordMessageFailure(TLaundryDB& db, std::int64_t id, const std::string& provider,
                          const std::string& error, const std::string& next_attempt_at) {
  // The caller decides whether to give up by leaving the time empty; the attempt count is not
  // looked at here.
  const bool gives_up = next_attempt_at.empty();
  TSqlParams params{{"state", std::string(gives_up ? kMessageFailed : kMessageQueued)},
                    {"prov", provider},
                    {"err", error},
                    {"id", id}};
  std::string sql =
      "UPDATE message_outbox SET state = :state, provider = :prov, last_error = :err";
  // A message given up keeps its old next_attempt_at, which does no harm because claiming looks at
  // queued rows only.
  if (!gives_up) {
    sql += ", next_attempt_at = :next";
    params.emplace_back("next", next_attempt_at);
  }
  db.ExecWrite(sql + " WHERE id = :id;", params);
}

int RequeueInterruptedMessages(TLaundryDB& db) {
  // Takes every row in the sending state, whoever claimed it, so it belongs before sending starts;
  // run during a send, it would put that message back in the queue. Attempts and due time are
  // kept.
  db.ExecWrite("UPDATE message_outbox SET state = :queued WHERE state = :sending;",
               {{"queued", std::string(kMessageQueued)},
                {"sending", std::string(kMessageSending)}});
  return db.Query("SELECT changes() AS n;")->Int("n");
}

bool RetryOutboxMessage(TLaundryDB& db, std::int64_t id, const std::string& now,
                        std::string& refusal) {
  TOutboxMessage message;
  if (!ReadOutboxMessage(db, id, message)) {
    refusal = "Message not found.";
    return false;
  }
  // A queued message is already waiting, one being sent has its outcome pending, and a sent one
  // would reach the customer twice.
  if (message.state != kMessageFailed && message.state != kMessageCancelled) {
    refusal = "Only a failed or cancelled message can be sent again.";
    return false;
  }
  std::string recipient = message.recipient;
  // E-mail is left out because the ticket's phone number cannot stand in for an address.
  if (recipient.empty() && message.channel != kChannelEmail) {
    TOrderRecord order;
    // The number may have been added to the ticket since.
    if (message.order_id > 0 && db.GetOrderById(message.order_id, order)) {
      recipient = DialledNumber(order.customer_phone);
    }
    // Also reached when the message names no ticket or the ticket cannot be found, since the
    // recipient is then still empty.
    if (recipient.empty()) {
      refusal = "This ticket has no phone number that can receive messages.";
      return false;
    }
  }
  // The same row is reused with its kind and idempotency key, so an automatic message still waits
  // while automatic sending is not allowed.
  db.ExecWrite(
      "UPDATE message_outbox SET state = :queued, attempts = 0, next_attempt_at = :now, "
      "recipient = :to, last_error = '' WHERE id = :id;",
      {{"queued", std::string(kMessageQueued)}, {"now", now}, {"to", recipient}, {"id", id}});
  return true;
}

bool CancelOutboxMessage(TLaundryDB& db, std::int64_t id, std::string& refusal) {
  TOutboxMessage message;
  if (!ReadOutboxMessage(db, id, message)) {
    refusal = "Message not found.";
    return false;
  }
  // A message being sent may already be with the provider, so it cannot be called back. A
  // cancelled row stays in the table and goes on holding its idempotency key, so the same
  // automatic message is not queued anew.
  if (message.state != kMessageQueued && message.state != kMessageFailed) {
    refusal = "Only a queued or failed message can be cancelled.";
    return false;
  }
  db.ExecWrite("UPDATE message_outbox SET state = :state WHERE id = :id;",
               {{"state", std::string(kMessageCancelled)}, {"id", id}});
  return true;
}

bool IsOptedOut(TLaundryDB& db, const std::string& phone) {
  const std::string key = phone::PhoneKey(phone);
  // Text without a phone key cannot match an entry, so it counts as not opted out.
  if (key.empty()) return false;
  return !db.Query("SELECT 1 AS x FROM message_opt_outs WHERE phone_key = :key;",
                   {{"key", key}})
              ->Eof();
}

bool SetOptedOut(TLaundryDB& db, const std::string& phone, bool opted_out,
                 const std::string& by) {
  const std::string key = phone::PhoneKey(phone);
  // Refuses keys that are too short before either write. True means that the number was accepted,
  // not that a row changed: removing an entry that does not exist also returns true.
  if (key.size() < phone::kMinPhoneKeyDigits) return false;
  if (opted_out) {
    // Opting out again keeps the first entry, with its original time and user.
    db.ExecWrite(
        "INSERT OR IGNORE INTO message_opt_outs (phone_key, opted_out_at, opted_out_by) "
        "VALUES (:key, :at, :by);",
        {{"key", key}, {"at", FormatDateTime(db.Now())}, {"by", by}});
  } else {
    db.ExecWrite("DELETE FROM message_opt_outs WHERE phone_key = :key;", {{"key", key}});
  }
  return true;
}

std::vector<std::string> OptedOutKeys(TLaundryDB& db) {
  std::vector<std::string> keys;
  // phone_key is the primary key, so the sorted list holds no duplicates.
  for (auto rs = db.Query("SELECT phone_key FROM message_opt_outs ORDER BY phone_key;");
       !rs->Eof(); rs->Next()) {
    keys.push_back(rs->Text("phone_key"));
  }
  return keys;
}

}  // namespace zalefi::udb
