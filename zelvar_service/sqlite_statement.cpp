/*
 * Prepares each distinct SQL text once per connection and lends the statement out as a short-lived
 * Query that binds, steps and reads it. Failed binds, steps and prepares all leave through fail().
 * Two Query objects for the same text share one statement, so the first must be gone before the
 * second is used.
 */
#include "zelvar_service/sqlite_statement.h"

#include <sqlite3.h>

#include <cstring>

namespace zelvar {

void fail(sqlite3* db, int rc) {
  // The mask keeps the primary code: SQLITE_CONSTRAINT_UNIQUE (2067) becomes SQLITE_CONSTRAINT
  // (19).
  throw StoreError(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc & 0xFF);
}

void exec(sqlite3* db, const char* sql) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(db, rc);
}

Query::~Query() {
  // Reset returns a failed step's error again; step() has already thrown it, so the result is
  // dropped.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Query& Query::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary may be bound and die before
  // step().
  int rc = sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

Query& Query::bind(int i, int64_t v) {
  int rc = sqlite3_bind_int64(stmt_, i, v);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

Query& Query::bind(int i, double v) {
  int rc = sqlite3_bind_double(stmt_, i, v);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

bool Query::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, rc);
}

int64_t Query::run() {
  while (step()) {
  }
  // Meaningful only after INSERT, UPDATE or DELETE; other statements leave the previous count
  // standing.
  return sqlite3_changes64(db_);
}

int Query::column(const char* name) const {
  int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) {
    if (std::strcmp(sqlite3_column_name(stmt_, i), name) == 0) return i;
  }
  throw StoreError(std::string("no such column in result: ") + name, SQLITE_ERROR);
}

std::string Query::text(int i) const { return std::string(view(i)); }

std::string_view Query::view(int i) const {
  // Fetch the text before its byte count, since the fetch may convert the value. NULL reads as
  // empty; is_null() tells them apart.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)))
           : std::string_view();
}

int64_t Query::integer(int i) const { return sqlite3_column_int64(stmt_, i); }

double Query::real(int i) const { return sqlite3_column_double(stmt_, i); }

bool Query::is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

StatementCache::~StatementCache() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
}

Query StatementCache::operator()(const char* sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc);
    it = statements_.emplace(sql, stmt).first;
  }
  return Query(db_, it->second);
}

}  // namespace zelvar
