// The vault store: the one SQLite database file with the vault, the document
// links, the analysed documents with their entities, the word lists and the
// installation's salt. Store is the only code that touches the file.
#ifndef ZELVAR_SERVICE_STORE_H_
#define ZELVAR_SERVICE_STORE_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace zelvar {

// A vault entry: a token and the cleartext it stands for, with the ids of the
// documents it was used in.
struct VaultEntry {
  std::string token;
  std::string cleartext;
  std::string type;
  std::vector<std::string> document_ids;
  std::string created_at;  // empty until stored
  std::string last_used;
};

// One entity of a document. `occurrences` holds JSON objects, stored and read
// back unchanged (member order included).
struct Entity {
  std::string id;
  std::string type;
  std::string surface;
  std::string token;
  double confidence = 0;
  std::string status;  // "confirmed", "review" or "rejected"
  std::vector<nlohmann::ordered_json> occurrences;
  std::string source;  // "regex", "ner" or "manual"
  std::string created_at;  // empty until stored
};

// An analysed document with its entities.
struct Document {
  std::string id;
  std::string filename;
  std::string kind;
  std::string language;
  int64_t size = 0;        // UTF-8 bytes of text
  int64_t char_count = 0;  // code points of text
  std::string text;
  std::vector<Entity> entities;
  std::string created_at;  // empty until stored
  std::string status = "active";
};

// A word-list term.
struct WordlistEntry {
  int64_t id = 0;
  std::string type;
  std::string surface;

  // {"id": ..., "type": ..., "surface": ...} in that member order.
  nlohmann::ordered_json to_json() const;
};

// Current UTC time as "%Y-%m-%dT%H:%M:%SZ".
std::string now_iso();

// $ZELVAR_DB when set and not empty (unchanged), else ~/.zelvar/vault.db.
std::string default_db_path();

// The store. One instance per process, shared by all threads: every
// operation takes the store's re-entrant lock for its whole duration, so
// operations never overlap. "Not found" is an empty optional or false;
// database errors throw StoreError and leave the lock released.
// Not copyable or movable.
class Store {
 public:
  // Opens (creating when missing) the database at `db_path`, or at
  // default_db_path() when none is given: creates the parent directories
  // (new ones with mode 0700, a new file with 0600), switches on foreign
  // keys and WAL, runs the schema and loads or creates the salt.
  // Throws StoreError on any failure.
  explicit Store(std::optional<std::string> db_path = std::nullopt);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& vault_salt() const { return vault_salt_; }
  bool unlocked() const { return unlocked_; }
  const std::string& db_path() const { return db_path_; }

  static std::string new_doc_id();     // "doc_" + 8 lowercase hex digits
  static std::string new_entity_id();  // "e_" + 8 lowercase hex digits

  // {"vault_count": rows of vault, "doc_count": rows of documents}.
  std::map<std::string, int64_t> snapshot();

  // Vault entries.
  VaultEntry upsert_entry(const std::string& token, const std::string& cleartext,
                          const std::string& entity_type,
                          const std::optional<std::string>& document_id = std::nullopt);
  std::optional<VaultEntry> get_entry(const std::string& token);
  std::vector<VaultEntry> list_entries(const std::optional<std::string>& query = std::nullopt);
  bool delete_entry(const std::string& token);
  std::optional<VaultEntry> update_entry(const std::string& token, const std::string& cleartext);

  // Documents and entities. add_document fills empty created_at fields of
  // `doc` and its entities in the caller's record, in one transaction that
  // is rolled back completely on failure. Occurrences that JSON cannot hold
  // (NaN, infinity, invalid UTF-8) throw std::invalid_argument and store
  // nothing; an occurrences text spoilt outside the store makes every read of
  // its entity throw StoreError (SQLITE_CORRUPT).
  Document& add_document(Document& doc);
  std::optional<Document> get_document(const std::string& doc_id);
  std::vector<std::pair<Document, int64_t>> list_documents();
  bool delete_document(const std::string& doc_id);
  std::optional<Entity> get_entity(const std::string& entity_id);
  std::optional<Entity> update_entity_status(const std::string& entity_id,
                                             const std::string& status);
  bool delete_entity(const std::string& entity_id);
  // Stores `entity` under `doc_id`; nullopt (nothing written) when the
  // document does not exist. Fills an empty created_at in the caller's record.
  std::optional<Entity> add_entity(const std::string& doc_id, Entity& entity);

  // Word lists.
  std::vector<WordlistEntry> list_wordlist(const std::optional<std::string>& type = std::nullopt);
  std::optional<WordlistEntry> add_wordlist_entry(const std::string& type,
                                                  const std::string& surface);
  bool delete_wordlist_entry(int64_t id);

 private:
  std::recursive_mutex lock_;
  std::string db_path_;
  sqlite3* conn_ = nullptr;
  std::string vault_salt_;
  bool unlocked_ = false;

  // Statements prepared once and reused, keyed by their SQL text; used and
  // reset only under lock_.
  std::unordered_map<std::string, sqlite3_stmt*> statements_;

  std::string load_or_create_salt();
  sqlite3_stmt* statement(const char* sql);
  std::vector<std::string> document_ids_of(const std::string& token);
  VaultEntry load_entry(const std::string& token);
};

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

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_STORE_H_
