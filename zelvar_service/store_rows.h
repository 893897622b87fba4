// How the store turns result rows into records and an entity's occurrences
// into their stored text. Rows are read by column name: each reader looks its
// columns up once per query and then converts row after row.
#ifndef ZELVAR_SERVICE_STORE_ROWS_H_
#define ZELVAR_SERVICE_STORE_ROWS_H_

#include <string>

#include "zelvar_service/records.h"
#include "zelvar_service/sqlite_statement.h"

namespace zelvar {

// The columns every read of a table selects.
#define ZELVAR_VAULT_COLUMNS "token, cleartext, type, created_at, last_used"
#define ZELVAR_DOCUMENT_COLUMNS \
  "id, filename, kind, language, size, char_count, text, created_at, status"
#define ZELVAR_ENTITY_COLUMNS \
  "id, type, surface, token, confidence, status, occurrences, source, created_at"

// A vault row, without its document links (they come from another table).
struct VaultRow {
  explicit VaultRow(const Query& q);
  VaultEntry read(const Query& q) const;
  int token, cleartext, type, created_at, last_used;
};

// A documents row, without its entities.
struct DocumentRow {
  explicit DocumentRow(const Query& q);
  Document read(const Query& q) const;
  int id, filename, kind, language, size, char_count, text, created_at, status;
};

// An entities row. An occurrences text that is no JSON array, which only an
// outside edit of the file can make, throws StoreError (SQLITE_CORRUPT): the
// entity cannot be read until the file is repaired.
struct EntityRow {
  explicit EntityRow(const Query& q);
  Entity read(const Query& q) const;
  int id, type, surface, token, confidence, status, occurrences, source, created_at;
};

// The stored text of `e`'s occurrences. Throws std::invalid_argument for
// what JSON cannot hold (NaN, infinity, invalid UTF-8).
std::string occurrences_text(const Entity& e);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_STORE_ROWS_H_
