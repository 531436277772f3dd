// Thin RAII layer over the SQLite C interface: a connection that closes itself,
// statements that finalise themselves, and named-parameter binding.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zalefi::udb {

// Raised for every failure reported by SQLite; the text is SQLite's own message.
class TDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A typed value bound to a named parameter (":name" in the statement text).
using TSqlValue = std::variant<std::string, double, std::int64_t>;
using TSqlParams = std::vector<std::pair<std::string, TSqlValue>>;

struct TConnectionCloser {
  void operator()(sqlite3* db) const noexcept;
};
struct TStatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const noexcept;
};
using TConnectionHandle = std::unique_ptr<sqlite3, TConnectionCloser>;
using TStatementHandle = std::unique_ptr<sqlite3_stmt, TStatementFinalizer>;

// A prepared statement. Columns are read by name from the current row.
class TStatement {
 public:
  TStatement(sqlite3* db, const std::string& sql);

  void Bind(const TSqlParams& params);
  // Advances to the next row; false when the statement is done.
  bool Step();
  void Reset();

  int ColumnIndex(const std::string& name) const;  // -1 when absent
  bool IsNull(int column) const;
  std::string Text(int column) const;
  double Float(int column) const;
  std::int64_t Int64(int column) const;

  sqlite3_stmt* Raw() const { return stmt_.get(); }

 private:
  [[noreturn]] void Fail(const std::string& what) const;

  sqlite3* db_;
  TStatementHandle stmt_;
  std::vector<std::string> column_names_;
};

// A forward-only result set, positioned on its first row when created.
// Reading a column that the statement does not have is an error.
class TResultSet {
 public:
  explicit TResultSet(std::unique_ptr<TStatement> statement);

  bool Eof() const { return eof_; }
  void Next();

  bool Has(const std::string& column) const;
  std::string Text(const std::string& column) const;
  double Float(const std::string& column) const;
  std::int64_t Int64(const std::string& column) const;
  int Int(const std::string& column) const;

 private:
  int Column(const std::string& column) const;

  std::unique_ptr<TStatement> statement_;
  bool eof_ = true;
};

// Opens (or creates) the database file.
TConnectionHandle OpenConnection(const std::string& path);
// Runs a script of statements without parameters.
void ExecScript(sqlite3* db, const std::string& sql);

}  // namespace zalefi::udb
