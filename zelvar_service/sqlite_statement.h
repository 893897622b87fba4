// The store's thin layer over SQLite: the error type every store failure
// carries, running plain SQL, and one use of a prepared statement that binds,
// steps and reads columns by name.
#ifndef ZELVAR_SERVICE_SQLITE_STATEMENT_H_
#define ZELVAR_SERVICE_SQLITE_STATEMENT_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace zelvar {

// A database error, with SQLite's message and its primary result code
// (SQLITE_CONSTRAINT, SQLITE_BUSY, ...). Failures to create the data
// directory or file carry SQLITE_CANTOPEN.
class StoreError : public std::runtime_error {
 public:
  StoreError(const std::string& what, int sqlite_code)
      : std::runtime_error(what), sqlite_code_(sqlite_code) {}
  int sqlite_code() const { return sqlite_code_; }

 private:
  int sqlite_code_;
};

// Throws the StoreError of result code `rc`, with the connection's message
// when there is a connection.
[[noreturn]] void fail(sqlite3* db, int rc);

// Runs SQL that returns no rows; throws StoreError on failure.
void exec(sqlite3* db, const char* sql);

// One use of a prepared statement: binds, steps, reads columns, and resets
// the statement when it goes out of scope, so that a cached statement is
// ready again even when the use ended in an exception. Every failure throws
// StoreError.
class Query {
 public:
  Query(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& bind(int i, std::string_view v);
  Query& bind(int i, int64_t v);
  Query& bind(int i, double v);

  // True while there is a row to read.
  bool step();
  // Runs a statement that returns no rows; the number of rows it changed.
  int64_t run();

  // Index of the result column `name`; a missing column is an error.
  int column(const char* name) const;
  std::string text(int i) const;
  // Valid until the next step or reset.
  std::string_view view(int i) const;
  int64_t integer(int i) const;
  double real(int i) const;
  bool is_null(int i) const;
  std::string text(const char* name) const { return text(column(name)); }
  int64_t integer(const char* name) const { return integer(column(name)); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// The prepared statements of one connection, prepared on first use and kept
// for the connection's life, keyed by their SQL text. Not thread-safe: the
// owner serialises its uses.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // A fresh use of the statement `sql` (a string literal: its text is the key).
  Query operator()(const char* sql);

 private:
  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_SQLITE_STATEMENT_H_
