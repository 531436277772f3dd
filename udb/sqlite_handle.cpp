/*
 * Turns SQLite's C calls into owned handles and exceptions. A connection comes from
 * OpenConnection; a TStatement is prepared on it, given its parameters with Bind and then moved
 * into a TResultSet, which steps it and reads the current row by column name. Binding must be
 * finished before that move, because the result set takes its first step on creation. A statement
 * keeps a plain pointer to its connection for error texts, so the connection must outlive its use.
 */
#include "udb/sqlite_handle.h"

#include <sqlite3.h>

namespace zalefi::udb {

// With sqlite3_close_v2 a connection that still has unfinalised statements stays allocated until
// the last of them is finalised, whereas sqlite3_close would refuse to close it.
void TConnectionCloser::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

void TStatementFinalizer::operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }

TStatement::TStatement(sqlite3* db, const std::string& sql) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
  // The handle takes ownership before the check, so nothing leaks when Fail throws. SQLite reports
  // success with a null statement for text that is empty or only a comment, which is why raw is
  // tested too.
  stmt_.reset(raw);
  if (rc != SQLITE_OK || raw == nullptr) Fail("prepare");
  // Names are copied once here so that later lookups need not ask SQLite again. A statement that
  // returns no rows, such as an UPDATE, has a count of zero.
  const int count = sqlite3_column_count(raw);
  column_names_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(raw, i);
    column_names_.emplace_back(name ? name : "");
  }
}

void TStatement::Fail(const std::string& what) const {
  throw TDatabaseError(std::string(sqlite3_errmsg(db_)) + (what.empty() ? "" : " (" + what + ")"));
}

void TStatement::Bind(const TSqlParams& params) {
  for (const auto& [name, value] : params) {
    // Callers may write a name with or without its colon: "id" and ":id" both look up ":id".
    const std::string key = name.empty() || name[0] != ':' ? ":" + name : name;
    const int index = sqlite3_bind_parameter_index(stmt_.get(), key.c_str());
    // SQLite numbers parameters from 1 and returns 0 for a name the statement does not contain, so
    // a misspelt name stops here and is not silently left as NULL.
    if (index == 0) throw TDatabaseError("Unknown statement parameter " + key);
    int rc = SQLITE_OK;
    if (const auto* text = std::get_if<std::string>(&value)) {
      // SQLITE_TRANSIENT makes SQLite copy the text at once, so the parameter list may be
      // destroyed before the statement is stepped.
      rc = sqlite3_bind_text(stmt_.get(), index, text->data(), static_cast<int>(text->size()),
                             SQLITE_TRANSIENT);
    } else if (const auto* real = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(stmt_.get(), index, *real);
    } else {
      rc = sqlite3_bind_int64(stmt_.get(), index, std::get<std::int64_t>(value));
    }
    if (rc != SQLITE_OK) Fail("bind " + key);
  }
}

bool TStatement::Step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail("");
}

// sqlite3_reset keeps the old bindings, so they are cleared separately. Parameters not bound again
// before the next Step are NULL.
void TStatement::Reset() {
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
}

// Letter case is ignored for ASCII. When two columns share a name, as a join can produce, the
// first one wins.
int TStatement::ColumnIndex(const std::string& name) const {
  for (std::size_t i = 0; i < column_names_.size(); ++i) {
    if (sqlite3_stricmp(column_names_[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
  }
  return -1;
}

bool TStatement::IsNull(int column) const {
  return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

std::string TStatement::Text(int column) const {
  // The text must be fetched before its size: sqlite3_column_text may convert the value, and the
  // byte count then refers to the converted form. NULL comes back as an empty string, so IsNull is
  // needed to tell the two apart.
  const auto* text = sqlite3_column_text(stmt_.get(), column);
  const int size = sqlite3_column_bytes(stmt_.get(), column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
              : std::string();
}

double TStatement::Float(int column) const { return sqlite3_column_double(stmt_.get(), column); }

std::int64_t TStatement::Int64(int column) const {
  return sqlite3_column_int64(stmt_.get(), column);
}

TResultSet::TResultSet(std::unique_ptr<TStatement> statement) : statement_(std::move(statement)) {
  eof_ = !statement_->Step();
}

void TResultSet::Next() {
  // The guard matters because stepping a finished SQLite statement again would restart it from its
  // first row.
  if (!eof_) eof_ = !statement_->Step();
}

int TResultSet::Column(const std::string& column) const {
  const int index = statement_->ColumnIndex(column);
  if (index < 0) throw TDatabaseError("Field '" + column + "' not found");
  return index;
}

bool TResultSet::Has(const std::string& column) const {
  return statement_->ColumnIndex(column) >= 0;
}

std::string TResultSet::Text(const std::string& column) const {
  return statement_->Text(Column(column));
}

double TResultSet::Float(const std::string& column) const {
  return statement_->Float(Column(column));
}

std::int64_t TResultSet::Int64(const std::string& column) const {
  return statement_->Int64(Column(column));
}

int TResultSet::Int(const std::string& column) const {
  return static_cast<int>(statement_->Int64(Column(column)));
}

TConnectionHandle OpenConnection(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  // SQLite usually hands back a connection even when opening fails, and it must still be closed.
  // Wrapping it before the check does that when the throw leaves the function; raw is null only if
  // no connection could be allocated.
  TConnectionHandle db(raw);
  if (rc != SQLITE_OK) {
    throw TDatabaseError(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  }
  sqlite3_extended_result_codes(raw, 0);
  return db;
}

void ExecScript(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  // Execution stops at the first failing statement, and those before it stay in effect unless the
  // script opened a transaction of its own.
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // The message is copied before sqlite3_free releases SQLite's buffer.
    const std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    throw TDatabaseError(message);
  }
}

}  // namespace zalefi::udb
