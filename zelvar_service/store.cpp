#include "zelvar_service/store.h"

#include <sqlite3.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "zelvar_service/store_rows.h"
#include "zelvar_service/token_format.h"

namespace zelvar {
namespace {

// The cleartext each vault entry was made for, kept once an edit has made its
// stored cleartext differ (and so no longer give its token). Created by the
// first write transaction, so that a vault file from before it opens
// unchanged; the cascade removes a row with its entry.
constexpr const char* CREATE_MADE_FOR =
    "CREATE TABLE IF NOT EXISTS vault_made_for ("
    "token TEXT PRIMARY KEY REFERENCES vault(token) ON DELETE CASCADE, "
    "cleartext TEXT NOT NULL)";

// A drawn id that is taken is drawn again; this many clashes in a row mean
// that the id source is not random.
constexpr int kIdAttempts = 1000;

std::string hex8(uint32_t v) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) out[i] = kHex[v & 0xF];
  return out;
}

// The first 8 hex digits of a random version-4 UUID are 32 random bits (the
// version and variant bits come later), so 4 random bytes give the same ids.
uint32_t random_u32() {
  unsigned char bytes[4];
  secure_random_bytes(bytes, sizeof bytes);
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

// Unicode default lower-casing with full mappings (one character may become
// several), independent of the process locale.
std::string unicode_lower(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8WithSub(nullptr, 0, &len16, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    throw StoreError(std::string("cannot lower-case query: ") + u_errorName(status), SQLITE_ERROR);
  }
  std::u16string src(static_cast<size_t>(len16), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(src.data(), len16, nullptr, text.data(), static_cast<int32_t>(text.size()),
                       0xFFFD, nullptr, &status);
  std::u16string lowered(src.size() * 3 + 1, u'\0');
  if (U_SUCCESS(status)) {
    int32_t n = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), src.data(),
                             len16, "", &status);
    lowered.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  }
  std::string out(lowered.size() * 3 + 1, '\0');
  int32_t len8 = 0;
  if (U_SUCCESS(status)) {
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len8, lowered.data(),
                static_cast<int32_t>(lowered.size()), &status);
  }
  if (U_FAILURE(status)) {
    throw StoreError(std::string("cannot lower-case query: ") + u_errorName(status), SQLITE_ERROR);
  }
  out.resize(static_cast<size_t>(len8));
  return out;
}

constexpr const char* INSERT_ENTITY =
    "INSERT INTO entities (id, document_id, type, surface, token, confidence, status, "
    "occurrences, source, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

void insert_entity(Query&& q, const std::string& doc_id, const Entity& e) {
  q.bind(1, e.id)
      .bind(2, doc_id)
      .bind(3, e.type)
      .bind(4, e.surface)
      .bind(5, e.token)
      .bind(6, e.confidence)
      .bind(7, e.status)
      .bind(8, occurrences_text(e))
      .bind(9, e.source)
      .bind(10, e.created_at)
      .run();
}

}  // namespace

std::string now_iso() {
  std::time_t t = std::time(nullptr);
  std::tm tm;
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string Store::new_doc_id() { return "doc_" + hex8(random_u32()); }

std::string Store::new_entity_id() { return "e_" + hex8(random_u32()); }

struct Store::Reader {
  explicit Reader(sqlite3* c) : conn(c), statements(c) {}
  // close_v2 waits for the cached statements, finalised after this body.
  ~Reader() { sqlite3_close_v2(conn); }

  template <class F>
  auto run(F& f) {
    // One transaction, so that a read of several rows (a document and its
    // entities) sees one commit.
    exec(conn, "BEGIN");
    try {
      auto result = f(statements);
      exec(conn, "COMMIT");
      return result;
    } catch (...) {
      sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  std::mutex mu;  // one use at a time
  sqlite3* conn;
  StatementCache statements;
};

template <class F>
auto Store::read(F&& f) {
  if (readers_.empty()) {
    std::lock_guard<std::mutex> guard(mu_);
    return f(statements_);
  }
  for (const auto& reader : readers_) {
    std::unique_lock<std::mutex> lock(reader->mu, std::try_to_lock);
    if (lock.owns_lock()) return reader->run(f);
  }
  // All busy: wait for one, spreading the waiting threads over them.
  Reader& reader =
      *readers_[std::hash<std::thread::id>{}(std::this_thread::get_id()) % readers_.size()];
  std::lock_guard<std::mutex> lock(reader.mu);
  return reader.run(f);
}

Store::Store(std::optional<std::string> db_path, IdSource id_source)
    : db_path_(db_path ? std::move(*db_path) : default_db_path()),
      db_(open_database(db_path_)),
      conn_(db_.conn),
      statements_(conn_),
      id_source_(id_source ? std::move(id_source) : IdSource(random_u32)) {
  std::lock_guard<std::mutex> guard(mu_);
  try {
    const int64_t changes_before = sqlite3_total_changes64(conn_);
    vault_salt_ = load_or_create_salt(conn_);
    // The schema and a new salt are made durable before the store is used.
    if (uint64_t commit = note_commit_locked(changes_before)) sync_.wait(commit);
    if (db_.wal) {
      for (size_t i = 0; i < kReaders; ++i) {
        readers_.push_back(std::make_unique<Reader>(open_reader(db_path_)));
      }
    }
  } catch (...) {
    readers_.clear();
    sqlite3_close_v2(conn_);
    conn_ = nullptr;
    throw;
  }
  unlocked_ = true;
}

Store::~Store() {
  readers_.clear();
  if (conn_) sqlite3_close_v2(conn_);
}

uint64_t Store::note_commit_locked(int64_t changes_before) {
  if (!db_.wal || sqlite3_total_changes64(conn_) == changes_before) return 0;
  sqlite3_file* wal = nullptr;
  int rc = sqlite3_file_control(conn_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal);
  if (rc != SQLITE_OK || wal == nullptr || wal->pMethods == nullptr) {
    throw StoreError("the write-ahead log is not open", SQLITE_IOERR);
  }
  return sync_.committed(wal);
}

// A write() call waiting in the queue. The leader of a batch fills in the
// outcome and sets `done` under queue_mu_.
struct Store::QueuedWrite {
  const std::function<void(Transaction&)>* work;
  std::exception_ptr error;  // set: nothing of this write was stored
  uint64_t commit = 0;       // the commit to wait for; 0: nothing to sync
  bool done = false;
};

void Store::write(const std::function<void(Transaction&)>& work) {
  QueuedWrite self{&work, nullptr};
  std::unique_lock<std::mutex> queue_lock(queue_mu_);
  queue_.push_back(&self);
  queue_cv_.wait(queue_lock, [&] { return self.done || queue_.front() == &self; });
  if (!self.done) {
    // First in the queue: commit it together with every write queued behind.
    const size_t n = std::min(queue_.size(), kMaxBatch);
    std::vector<QueuedWrite*> batch(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(n));
    queue_lock.unlock();
    {
      std::lock_guard<std::mutex> guard(mu_);
      commit_batch_locked(batch);
    }
    queue_lock.lock();
    for (QueuedWrite* w : batch) {
      queue_.pop_front();
      w->done = true;
    }
    queue_cv_.notify_all();
  }
  queue_lock.unlock();
  if (self.error) std::rethrow_exception(self.error);
  // The sync comes after the queue is handed on, so that the next batch is
  // written while this one waits for the disk.
  if (self.commit) sync_.wait(self.commit);
}

size_t Store::queued_writes() {
  std::lock_guard<std::mutex> guard(queue_mu_);
  return queue_.size();
}

void Store::commit_batch_locked(const std::vector<QueuedWrite*>& batch) {
  const int64_t changes_before = sqlite3_total_changes64(conn_);
  // Alone, a write needs no savepoint: its failure rolls back the whole
  // transaction anyway.
  const bool alone = batch.size() == 1;
  try {
    exec(conn_, "BEGIN IMMEDIATE");
    if (!made_for_ready_) exec(conn_, CREATE_MADE_FOR);
    for (QueuedWrite* w : batch) {
      if (!alone) exec(conn_, "SAVEPOINT queued_write");
      try {
        Transaction tx(*this);
        (*w->work)(tx);
      } catch (...) {
        w->error = std::current_exception();
        // Some errors (a full disk, an I/O error) make SQLite roll back the
        // whole transaction; then the batch fails with it.
        if (alone || sqlite3_get_autocommit(conn_)) throw;
        exec(conn_, "ROLLBACK TO queued_write");
      }
      if (!alone) exec(conn_, "RELEASE queued_write");
    }
    exec(conn_, "COMMIT");
  } catch (...) {
    // A failed COMMIT (busy) leaves the transaction open too.
    if (!sqlite3_get_autocommit(conn_)) {
      sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // A write that failed keeps its own error. The others learn only that
    // their transaction was lost: another request's error detail is not
    // theirs to see.
    const std::exception_ptr error = std::current_exception();
    int code = SQLITE_ABORT;
    try {
      throw;
    } catch (const StoreError& e) {
      code = e.sqlite_code();
    } catch (...) {
    }
    for (QueuedWrite* w : batch) {
      if (w->error) continue;
      w->error = batch.size() == 1
                     ? error
                     : std::make_exception_ptr(StoreError("the write transaction failed", code));
    }
    return;
  }
  made_for_ready_ = true;
  const uint64_t commit = note_commit_locked(changes_before);
  for (QueuedWrite* w : batch) {
    if (!w->error) w->commit = commit;
  }
}

std::map<std::string, int64_t> Store::snapshot() {
  return read([&](StatementCache& st) -> std::map<std::string, int64_t> {
    std::map<std::string, int64_t> counts;
    {
      Query q = st("SELECT count(*) AS n FROM vault");
      q.step();
      counts["vault_count"] = q.integer("n");
    }
    {
      Query q = st("SELECT count(*) AS n FROM documents");
      q.step();
      counts["doc_count"] = q.integer("n");
    }
    return counts;
  });
}

// ---------------------------------------------------------------- tokens

bool Store::Transaction::token_derives_from(const std::string& token,
                                            const std::string& cleartext) const {
  // A token is guillemet, prefix, hyphen, four symbols, guillemet.
  if (token.size() < 10) return false;
  std::string_view code = std::string_view(token).substr(token.size() - 2 - 4, 4);
  for (const std::string& c : token_codes(cleartext, store_.vault_salt_)) {
    if (c == code) return true;
  }
  return false;
}

std::string Store::Transaction::assign_token(const std::string& cleartext,
                                             const std::string& entity_type) {
  const std::vector<std::string> candidates =
      token_candidates(cleartext, entity_type, store_.vault_salt_);
  {
    // Most cleartexts that come again hold their first candidate: one
    // look-up then settles it, as the full pass below would.
    Query q = store_.statements_(
        "SELECT v.cleartext AS cleartext, m.cleartext AS made_for "
        "FROM vault v LEFT JOIN vault_made_for m ON m.token = v.token WHERE v.token = ?");
    if (q.bind(1, candidates[0]).step()) {
      const int made_for = q.column("made_for");
      if (q.view(q.is_null(made_for) ? q.column("cleartext") : made_for) == cleartext) {
        return candidates[0];
      }
    }
  }
  static_assert(TOKEN_CODE_WINDOWS == 12, "the look-up below binds twelve candidates");
  Query q = store_.statements_(
      "SELECT v.token AS token, v.cleartext AS cleartext, m.cleartext AS made_for "
      "FROM vault v LEFT JOIN vault_made_for m ON m.token = v.token "
      "WHERE v.token IN (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  for (int k = 0; k < TOKEN_CODE_WINDOWS; ++k) q.bind(k + 1, candidates[k]);
  struct Holder {
    std::string cleartext;
    std::optional<std::string> made_for;
  };
  std::unordered_map<std::string, Holder> held;
  while (q.step()) {
    Holder h{q.text("cleartext"), std::nullopt};
    int made_for = q.column("made_for");
    if (!q.is_null(made_for)) h.made_for = q.text(made_for);
    held.emplace(q.text("token"), std::move(h));
  }
  int first_free = -1;
  for (int k = 0; k < TOKEN_CODE_WINDOWS; ++k) {
    auto it = held.find(candidates[k]);
    if (it == held.end()) {
      if (first_free < 0) first_free = k;
      continue;
    }
    const Holder& h = it->second;
    if (h.made_for) {
      if (*h.made_for == cleartext) return candidates[k];
      continue;
    }
    if (h.cleartext == cleartext) return candidates[k];
    // Another cleartext that yields this token holds it. One that does not
    // was edited before edits were recorded: it is the first candidate's
    // own entry, as before alternative tokens.
    if (!token_derives_from(candidates[k], h.cleartext) && k == 0) return candidates[k];
  }
  if (first_free < 0) {
    throw StoreError("every token of this cleartext stands for another one", SQLITE_FULL);
  }
  return candidates[first_free];
}

// ------------------------------------------------------------------- ids

std::string Store::Transaction::new_id(const char* prefix, const char* exists_sql) {
  for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
    std::string id = prefix + hex8(store_.id_source_());
    if (drawn_ids_.count(id)) continue;
    if (store_.statements_(exists_sql).bind(1, id).step()) continue;
    drawn_ids_.insert(id);
    return id;
  }
  throw StoreError("no unused id after many draws", SQLITE_FULL);
}

std::string Store::Transaction::new_doc_id() {
  return new_id("doc_", "SELECT 1 FROM documents WHERE id = ?");
}

std::string Store::Transaction::new_entity_id() {
  return new_id("e_", "SELECT 1 FROM entities WHERE id = ?");
}

// ---------------------------------------------------------------- vault

namespace {

std::vector<std::string> read_document_ids(StatementCache& st, const std::string& token) {
  // Ordered like the primary key index that serves the look-up, so a single
  // entry and a listed entry show their links in the same order.
  Query q = st("SELECT document_id FROM vault_documents WHERE token = ? ORDER BY document_id");
  q.bind(1, token);
  std::vector<std::string> ids;
  while (q.step()) ids.push_back(q.text(0));
  return ids;
}

std::optional<VaultEntry> read_entry(StatementCache& st, const std::string& token) {
  std::optional<VaultEntry> entry;
  {
    Query q = st("SELECT " ZELVAR_VAULT_COLUMNS " FROM vault WHERE token = ?");
    if (!q.bind(1, token).step()) return std::nullopt;
    entry = VaultRow(q).read(q);
  }
  entry->document_ids = read_document_ids(st, entry->token);
  return entry;
}

}  // namespace

void Store::Transaction::put_entry(const std::string& token, const std::string& cleartext,
                                   const std::string& entity_type,
                                   const std::optional<std::string>& document_id) {
  // One statement: a second process on the same file cannot slip its own
  // insert in between a look-up and an insert.
  store_
      .statements_(
          "INSERT INTO vault (token, cleartext, type, created_at, last_used) "
          "VALUES (?1, ?2, ?3, ?4, ?4) "
          "ON CONFLICT (token) DO UPDATE SET last_used = excluded.last_used")
      .bind(1, token)
      .bind(2, cleartext)
      .bind(3, entity_type)
      .bind(4, now_iso())
      .run();
  if (document_id && !document_id->empty()) link_entry(token, *document_id);
}

void Store::Transaction::link_entry(const std::string& token, const std::string& document_id) {
  store_.statements_("INSERT OR IGNORE INTO vault_documents (token, document_id) VALUES (?, ?)")
      .bind(1, token)
      .bind(2, document_id)
      .run();
}

VaultEntry Store::Transaction::upsert_entry(const std::string& token, const std::string& cleartext,
                                            const std::string& entity_type,
                                            const std::optional<std::string>& document_id) {
  put_entry(token, cleartext, entity_type, document_id);
  std::optional<VaultEntry> entry = read_entry(store_.statements_, token);
  if (!entry) throw StoreError("vault upsert left no row", SQLITE_ERROR);
  return std::move(*entry);
}

std::optional<VaultEntry> Store::Transaction::update_entry(const std::string& token,
                                                           const std::string& cleartext) {
  std::optional<VaultEntry> before = read_entry(store_.statements_, token);
  if (!before) return std::nullopt;
  // The first edit records what the entry was made for, so that its
  // cleartext keeps finding it. An entry whose stored cleartext does not
  // give its token was edited before this record existed; what it was made
  // for is unknown.
  if (token_derives_from(token, before->cleartext)) {
    store_.statements_("INSERT OR IGNORE INTO vault_made_for (token, cleartext) VALUES (?, ?)")
        .bind(1, token)
        .bind(2, before->cleartext)
        .run();
  }
  store_.statements_("UPDATE vault SET cleartext = ?, last_used = ? WHERE token = ?")
      .bind(1, cleartext)
      .bind(2, now_iso())
      .bind(3, token)
      .run();
  return read_entry(store_.statements_, token);
}

bool Store::Transaction::delete_entry(const std::string& token) {
  return store_.statements_("DELETE FROM vault WHERE token = ?").bind(1, token).run() > 0;
}

std::optional<VaultEntry> Store::get_entry(const std::string& token) {
  return read([&](StatementCache& st) { return read_entry(st, token); });
}

std::vector<std::optional<VaultEntry>> Store::get_entries(const std::vector<std::string>& tokens) {
  return read([&](StatementCache& st) {
    std::vector<std::optional<VaultEntry>> entries;
    entries.reserve(tokens.size());
    for (const std::string& token : tokens) entries.push_back(read_entry(st, token));
    return entries;
  });
}

std::vector<VaultEntry> Store::list_entries(const std::optional<std::string>& query) {
  return read([&](StatementCache& st) -> std::vector<VaultEntry> {
    std::vector<VaultEntry> entries;
    {
      bool search = query && !query->empty();
      // No ESCAPE clause: "%" and "_" in a query are wildcards. SQLite's
      // lower() and LIKE fold only A to Z, so the stored side stays
      // case-sensitive outside ASCII.
      Query q = st(search ? "SELECT " ZELVAR_VAULT_COLUMNS
                            " FROM vault "
                            "WHERE lower(cleartext) LIKE ?1 OR lower(token) LIKE ?1 "
                            "OR lower(type) LIKE ?1 ORDER BY last_used DESC"
                          : "SELECT " ZELVAR_VAULT_COLUMNS " FROM vault ORDER BY last_used DESC");
      if (search) q.bind(1, "%" + unicode_lower(*query) + "%");
      std::optional<VaultRow> row;
      while (q.step()) {
        if (!row) row.emplace(q);
        entries.push_back(row->read(q));
      }
    }
    // Few entries: one look-up each. Many: one pass over all links in token
    // order, merged with the entries sorted by token (both byte order), which
    // is much cheaper than a look-up per entry and gives the same lists.
    constexpr size_t kPerEntryLookups = 64;
    if (entries.size() <= kPerEntryLookups) {
      for (auto& e : entries) e.document_ids = read_document_ids(st, e.token);
      return entries;
    }
    std::vector<VaultEntry*> by_token;
    by_token.reserve(entries.size());
    for (auto& e : entries) by_token.push_back(&e);
    std::sort(by_token.begin(), by_token.end(),
              [](const VaultEntry* a, const VaultEntry* b) { return a->token < b->token; });
    Query q = st("SELECT token, document_id FROM vault_documents ORDER BY token, document_id");
    auto next = by_token.begin();
    while (next != by_token.end() && q.step()) {
      std::string_view row_token = q.view(0);
      while (next != by_token.end() && std::string_view((*next)->token) < row_token) ++next;
      if (next != by_token.end() && (*next)->token == row_token) {
        (*next)->document_ids.push_back(q.text(1));
      }
    }
    return entries;
  });
}

// ------------------------------------------------- documents and entities

Document& Store::Transaction::add_document(Document& doc) {
  if (doc.created_at.empty()) doc.created_at = now_iso();
  store_
      .statements_(
          "INSERT INTO documents (id, filename, kind, language, size, char_count, "
          "text, created_at, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, doc.id)
      .bind(2, doc.filename)
      .bind(3, doc.kind)
      .bind(4, doc.language)
      .bind(5, doc.size)
      .bind(6, doc.char_count)
      .bind(7, doc.text)
      .bind(8, doc.created_at)
      .bind(9, doc.status)
      .run();
  for (Entity& e : doc.entities) {
    if (e.created_at.empty()) e.created_at = now_iso();
    insert_entity(store_.statements_(INSERT_ENTITY), doc.id, e);
  }
  return doc;
}

namespace {

std::optional<Document> read_document(StatementCache& st, const std::string& doc_id) {
  std::optional<Document> doc;
  {
    Query q = st("SELECT " ZELVAR_DOCUMENT_COLUMNS " FROM documents WHERE id = ?");
    if (!q.bind(1, doc_id).step()) return std::nullopt;
    doc = DocumentRow(q).read(q);
  }
  Query q = st("SELECT " ZELVAR_ENTITY_COLUMNS " FROM entities WHERE document_id = ? ORDER BY id");
  q.bind(1, doc_id);
  std::optional<EntityRow> row;
  while (q.step()) {
    if (!row) row.emplace(q);
    doc->entities.push_back(row->read(q));
  }
  return doc;
}

}  // namespace

std::optional<Document> Store::Transaction::get_document(const std::string& doc_id) {
  return read_document(store_.statements_, doc_id);
}

bool Store::Transaction::delete_document(const std::string& doc_id) {
  // The cascade removes the entities; the count of changes does not include them.
  return store_.statements_("DELETE FROM documents WHERE id = ?").bind(1, doc_id).run() > 0;
}

namespace {

std::optional<Entity> read_entity(StatementCache& st, const std::string& entity_id) {
  Query q = st("SELECT " ZELVAR_ENTITY_COLUMNS " FROM entities WHERE id = ?");
  if (!q.bind(1, entity_id).step()) return std::nullopt;
  return EntityRow(q).read(q);
}

}  // namespace

std::optional<Entity> Store::Transaction::update_entity_status(const std::string& entity_id,
                                                               const std::string& status) {
  int64_t changed = store_.statements_("UPDATE entities SET status = ? WHERE id = ?")
                        .bind(1, status)
                        .bind(2, entity_id)
                        .run();
  if (changed == 0) return std::nullopt;
  return read_entity(store_.statements_, entity_id);
}

bool Store::Transaction::delete_entity(const std::string& entity_id) {
  return store_.statements_("DELETE FROM entities WHERE id = ?").bind(1, entity_id).run() > 0;
}

std::optional<Entity> Store::Transaction::add_entity(const std::string& doc_id, Entity& entity) {
  if (!store_.statements_("SELECT 1 FROM documents WHERE id = ?").bind(1, doc_id).step()) {
    return std::nullopt;
  }
  if (entity.created_at.empty()) entity.created_at = now_iso();
  insert_entity(store_.statements_(INSERT_ENTITY), doc_id, entity);
  return entity;
}

std::optional<Document> Store::get_document(const std::string& doc_id) {
  return read([&](StatementCache& st) { return read_document(st, doc_id); });
}

std::vector<std::pair<Document, int64_t>> Store::list_documents() {
  return read([&](StatementCache& st) -> std::vector<std::pair<Document, int64_t>> {
    // The correlated count is answered from idx_entities_doc alone.
    Query q = st("SELECT " ZELVAR_DOCUMENT_COLUMNS
                 ", (SELECT count(*) FROM entities "
                 "WHERE entities.document_id = documents.id) AS entity_count "
                 "FROM documents ORDER BY created_at DESC");
    std::vector<std::pair<Document, int64_t>> docs;
    std::optional<DocumentRow> row;
    int count_col = -1;
    while (q.step()) {
      if (!row) {
        row.emplace(q);
        count_col = q.column("entity_count");
      }
      docs.emplace_back(row->read(q), q.integer(count_col));
    }
    return docs;
  });
}

std::optional<Entity> Store::get_entity(const std::string& entity_id) {
  return read([&](StatementCache& st) { return read_entity(st, entity_id); });
}

// ------------------------------------------------------------ word lists

std::vector<WordlistEntry> Store::list_wordlist(const std::optional<std::string>& type) {
  return read([&](StatementCache& st) -> std::vector<WordlistEntry> {
    bool by_type = type && !type->empty();
    Query q = st(by_type ? "SELECT id, type, surface FROM wordlists WHERE type = ? "
                           "ORDER BY surface"
                         : "SELECT id, type, surface FROM wordlists "
                           "ORDER BY type, surface");
    if (by_type) q.bind(1, *type);
    std::vector<WordlistEntry> entries;
    while (q.step()) entries.push_back({q.integer(0), q.text(1), q.text(2)});
    return entries;
  });
}

std::optional<WordlistEntry> Store::Transaction::add_wordlist_entry(const std::string& type,
                                                                    const std::string& surface) {
  // A failed insert undoes only itself; the transaction goes on. (An upsert
  // that does nothing would still use up an AUTOINCREMENT id.)
  try {
    store_.statements_("INSERT INTO wordlists (type, surface) VALUES (?, ?)")
        .bind(1, type)
        .bind(2, surface)
        .run();
  } catch (const StoreError& e) {
    if (e.sqlite_code() == SQLITE_CONSTRAINT) return std::nullopt;
    throw;
  }
  return WordlistEntry{sqlite3_last_insert_rowid(store_.conn_), type, surface};
}

bool Store::Transaction::delete_wordlist_entry(int64_t id) {
  return store_.statements_("DELETE FROM wordlists WHERE id = ?").bind(1, id).run() > 0;
}

// ---------------------------------------------------------- single writes

VaultEntry Store::upsert_entry(const std::string& token, const std::string& cleartext,
                               const std::string& entity_type,
                               const std::optional<std::string>& document_id) {
  VaultEntry out;
  write(
      [&](Transaction& tx) { out = tx.upsert_entry(token, cleartext, entity_type, document_id); });
  return out;
}

std::optional<VaultEntry> Store::update_entry(const std::string& token,
                                              const std::string& cleartext) {
  std::optional<VaultEntry> out;
  write([&](Transaction& tx) { out = tx.update_entry(token, cleartext); });
  return out;
}

bool Store::delete_entry(const std::string& token) {
  bool out = false;
  write([&](Transaction& tx) { out = tx.delete_entry(token); });
  return out;
}

Document& Store::add_document(Document& doc) {
  write([&](Transaction& tx) { tx.add_document(doc); });
  return doc;
}

bool Store::delete_document(const std::string& doc_id) {
  bool out = false;
  write([&](Transaction& tx) { out = tx.delete_document(doc_id); });
  return out;
}

std::optional<Entity> Store::update_entity_status(const std::string& entity_id,
                                                  const std::string& status) {
  std::optional<Entity> out;
  write([&](Transaction& tx) { out = tx.update_entity_status(entity_id, status); });
  return out;
}

bool Store::delete_entity(const std::string& entity_id) {
  bool out = false;
  write([&](Transaction& tx) { out = tx.delete_entity(entity_id); });
  return out;
}

std::optional<Entity> Store::add_entity(const std::string& doc_id, Entity& entity) {
  std::optional<Entity> out;
  write([&](Transaction& tx) { out = tx.add_entity(doc_id, entity); });
  return out;
}

std::optional<WordlistEntry> Store::add_wordlist_entry(const std::string& type,
                                                       const std::string& surface) {
  std::optional<WordlistEntry> out;
  write([&](Transaction& tx) { out = tx.add_wordlist_entry(type, surface); });
  return out;
}

bool Store::delete_wordlist_entry(int64_t id) {
  bool out = false;
  write([&](Transaction& tx) { out = tx.delete_wordlist_entry(id); });
  return out;
}

}  // namespace zelvar
