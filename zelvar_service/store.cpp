#include "zelvar_service/store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "zelvar_service/stored_json.h"

namespace zelvar {
namespace {

// The file format. Every statement creates its object only when missing; an
// existing database is used unchanged, whatever its columns.
constexpr const char* SCHEMA[] = {
    R"(CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS vault (
    token TEXT PRIMARY KEY,
    cleartext TEXT NOT NULL,
    type TEXT NOT NULL,
    created_at TEXT NOT NULL,
    last_used TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS vault_documents (
    token TEXT NOT NULL,
    document_id TEXT NOT NULL,
    PRIMARY KEY (token, document_id),
    FOREIGN KEY (token) REFERENCES vault(token) ON DELETE CASCADE
))",
    R"(CREATE TABLE IF NOT EXISTS documents (
    id TEXT PRIMARY KEY,
    filename TEXT NOT NULL,
    kind TEXT NOT NULL,
    language TEXT NOT NULL,
    size INTEGER NOT NULL,
    char_count INTEGER NOT NULL,
    text TEXT NOT NULL,
    created_at TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'active'
))",
    R"(CREATE TABLE IF NOT EXISTS entities (
    id TEXT PRIMARY KEY,
    document_id TEXT NOT NULL,
    type TEXT NOT NULL,
    surface TEXT NOT NULL,
    token TEXT NOT NULL,
    confidence REAL NOT NULL,
    status TEXT NOT NULL,
    occurrences TEXT NOT NULL,
    source TEXT NOT NULL,
    created_at TEXT NOT NULL,
    FOREIGN KEY (document_id) REFERENCES documents(id) ON DELETE CASCADE
))",
    "CREATE INDEX IF NOT EXISTS idx_entities_doc ON entities(document_id)",
    "CREATE INDEX IF NOT EXISTS idx_entities_token ON entities(token)",
    R"(CREATE TABLE IF NOT EXISTS wordlists (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    type TEXT NOT NULL,
    surface TEXT NOT NULL,
    UNIQUE (type, surface)
))",
};

constexpr int BUSY_TIMEOUT_MS = 5000;
constexpr size_t SALT_BYTES = 32;
constexpr mode_t DIRECTORY_MODE = 0700;
constexpr mode_t FILE_MODE = 0600;

// The columns every read of a table selects; rows are then read by name.
#define VAULT_COLUMNS "token, cleartext, type, created_at, last_used"
#define DOCUMENT_COLUMNS "id, filename, kind, language, size, char_count, text, created_at, status"
#define ENTITY_COLUMNS \
  "id, type, surface, token, confidence, status, occurrences, source, created_at"

[[noreturn]] void fail(sqlite3* db, int rc) {
  throw StoreError(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc & 0xFF);
}

[[noreturn]] void fail_os(const std::string& what, int err) {
  throw StoreError(what + ": " + std::strerror(err), SQLITE_CANTOPEN);
}

void exec(sqlite3* db, const char* sql) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(db, rc);
}

// One use of a prepared statement: binds, steps, reads columns by name, and
// resets the statement when it goes out of scope, so a cached statement is
// ready again even when the use ended in an exception.
class Query {
 public:
  Query(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Query() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& bind(int i, const std::string& v) {
    check(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
  }
  Query& bind(int i, int64_t v) {
    check(sqlite3_bind_int64(stmt_, i, v));
    return *this;
  }
  Query& bind(int i, double v) {
    check(sqlite3_bind_double(stmt_, i, v));
    return *this;
  }

  // True while there is a row to read; throws StoreError on failure.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, rc);
  }
  // Runs a statement that returns no rows; the number of rows it changed.
  int64_t run() {
    while (step()) {
    }
    return sqlite3_changes64(db_);
  }

  // Index of the result column `name`; a missing column is an error.
  int column(const char* name) const {
    int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i)
      if (std::strcmp(sqlite3_column_name(stmt_, i), name) == 0) return i;
    throw StoreError(std::string("no such column in result: ") + name, SQLITE_ERROR);
  }
  std::string text(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string(p, sqlite3_column_bytes(stmt_, i)) : std::string();
  }
  // Valid until the next step or reset.
  std::string_view view(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string_view(p, sqlite3_column_bytes(stmt_, i)) : std::string_view();
  }
  int64_t integer(int i) const { return sqlite3_column_int64(stmt_, i); }
  double real(int i) const { return sqlite3_column_double(stmt_, i); }
  std::string text(const char* name) const { return text(column(name)); }
  int64_t integer(const char* name) const { return integer(column(name)); }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail(db_, rc);
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Column indexes of a vault row, looked up once per query.
struct VaultColumns {
  explicit VaultColumns(const Query& q)
      : token(q.column("token")),
        cleartext(q.column("cleartext")),
        type(q.column("type")),
        created_at(q.column("created_at")),
        last_used(q.column("last_used")) {}
  VaultEntry read(const Query& q) const {
    VaultEntry e;
    e.token = q.text(token);
    e.cleartext = q.text(cleartext);
    e.type = q.text(type);
    e.created_at = q.text(created_at);
    e.last_used = q.text(last_used);
    return e;
  }
  int token, cleartext, type, created_at, last_used;
};

struct DocumentColumns {
  explicit DocumentColumns(const Query& q)
      : id(q.column("id")),
        filename(q.column("filename")),
        kind(q.column("kind")),
        language(q.column("language")),
        size(q.column("size")),
        char_count(q.column("char_count")),
        text(q.column("text")),
        created_at(q.column("created_at")),
        status(q.column("status")) {}
  Document read(const Query& q) const {
    Document d;
    d.id = q.text(id);
    d.filename = q.text(filename);
    d.kind = q.text(kind);
    d.language = q.text(language);
    d.size = q.integer(size);
    d.char_count = q.integer(char_count);
    d.text = q.text(text);
    d.created_at = q.text(created_at);
    d.status = q.text(status);
    return d;
  }
  int id, filename, kind, language, size, char_count, text, created_at, status;
};

// The conversion of an entities row into an Entity.
struct EntityColumns {
  explicit EntityColumns(const Query& q)
      : id(q.column("id")),
        type(q.column("type")),
        surface(q.column("surface")),
        token(q.column("token")),
        confidence(q.column("confidence")),
        status(q.column("status")),
        occurrences(q.column("occurrences")),
        source(q.column("source")),
        created_at(q.column("created_at")) {}
  Entity read(const Query& q) const {
    Entity e;
    e.id = q.text(id);
    e.type = q.text(type);
    e.surface = q.text(surface);
    e.token = q.text(token);
    e.confidence = q.real(confidence);
    e.status = q.text(status);
    // A text that is no JSON array only comes from an outside edit; the
    // entity cannot be read until the file is repaired.
    nlohmann::ordered_json list;
    try {
      list = parse_stored_json(q.text(occurrences));
    } catch (const nlohmann::json::exception& ex) {
      throw StoreError("occurrences of entity " + e.id + " are not valid JSON: " + ex.what(),
                       SQLITE_CORRUPT);
    }
    if (!list.is_array())
      throw StoreError("occurrences of entity " + e.id + " are not a JSON array", SQLITE_CORRUPT);
    e.occurrences.assign(list.begin(), list.end());
    e.source = q.text(source);
    e.created_at = q.text(created_at);
    return e;
  }
  int id, type, surface, token, confidence, status, occurrences, source, created_at;
};

std::string occurrences_text(const Entity& e) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& o : e.occurrences) list.push_back(o);
  return dump_stored_json(list);
}

void fill_random(unsigned char* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::getrandom(buf + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail_os("cannot read random bytes", errno);
    }
    done += static_cast<size_t>(got);
  }
}

std::string base64url_unpadded(const unsigned char* data, size_t n) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 0x3F]);
  }
  if (n - i == 1) {
    uint32_t v = data[i] << 16;
    out.push_back(kAlphabet[(v >> 18) & 0x3F]);
    out.push_back(kAlphabet[(v >> 12) & 0x3F]);
  } else if (n - i == 2) {
    uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out.push_back(kAlphabet[(v >> 18) & 0x3F]);
    out.push_back(kAlphabet[(v >> 12) & 0x3F]);
    out.push_back(kAlphabet[(v >> 6) & 0x3F]);
  }
  return out;
}

// The first 8 hex digits of a random version-4 UUID are 32 random bits (the
// version and variant bits come later), so 4 random bytes give the same ids.
std::string random_hex8() {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char bytes[4];
  fill_random(bytes, sizeof bytes);
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

std::string home_directory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd pw;
  passwd* found = nullptr;
  int err = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
  if (found == nullptr || pw.pw_dir == nullptr || *pw.pw_dir == '\0')
    fail_os("cannot find the home directory", err ? err : ENOENT);
  return pw.pw_dir;
}

// Creates every missing directory above `file`, each with mode 0700 (set
// explicitly, so a permissive umask cannot widen it); existing ones stay as
// they are.
void create_parent_directories(const std::filesystem::path& file) {
  std::filesystem::path parent = file.parent_path();
  std::filesystem::path prefix;
  for (const auto& part : parent) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), DIRECTORY_MODE) == 0) {
      if (::chmod(prefix.c_str(), DIRECTORY_MODE) != 0)
        fail_os("cannot set mode of " + prefix.string(), errno);
      continue;
    }
    int err = errno;
    struct stat st;
    if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    fail_os("cannot create directory " + prefix.string(), err == EEXIST ? ENOTDIR : err);
  }
}

// Creates a missing database file with mode 0600 before SQLite opens it;
// SQLite gives its -wal and -shm files the mode of the database file. An
// existing file (or anything else under that name) is left alone.
void create_database_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, FILE_MODE);
  if (fd < 0) {
    if (errno == EEXIST) return;
    fail_os("cannot create database file " + path, errno);
  }
  int rc = ::fchmod(fd, FILE_MODE);
  int err = errno;
  ::close(fd);
  if (rc != 0) fail_os("cannot set mode of " + path, err);
}

// Unicode default lower-casing with full mappings (one character may become
// several), independent of the process locale.
std::string unicode_lower(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8WithSub(nullptr, 0, &len16, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
    throw StoreError(std::string("cannot lower-case query: ") + u_errorName(status), SQLITE_ERROR);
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
  if (U_SUCCESS(status))
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len8, lowered.data(),
                static_cast<int32_t>(lowered.size()), &status);
  if (U_FAILURE(status))
    throw StoreError(std::string("cannot lower-case query: ") + u_errorName(status), SQLITE_ERROR);
  out.resize(static_cast<size_t>(len8));
  return out;
}

}  // namespace

nlohmann::ordered_json WordlistEntry::to_json() const {
  return nlohmann::ordered_json{{"id", id}, {"type", type}, {"surface", surface}};
}

std::string now_iso() {
  std::time_t t = std::time(nullptr);
  std::tm tm;
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string default_db_path() {
  const char* env = std::getenv("ZELVAR_DB");
  if (env && *env) return env;
  return (std::filesystem::path(home_directory()) / ".zelvar" / "vault.db").string();
}

std::string Store::new_doc_id() { return "doc_" + random_hex8(); }

std::string Store::new_entity_id() { return "e_" + random_hex8(); }

Store::Store(std::optional<std::string> db_path)
    : db_path_(db_path ? std::move(*db_path) : default_db_path()) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // ":memory:" and "" are SQLite's names for databases without a file.
  bool on_disk = db_path_ != ":memory:" && !db_path_.empty();
  if (on_disk) {
    create_parent_directories(db_path_);
    create_database_file(db_path_);
  }
  // FULLMUTEX lets any thread use the connection; the store's lock keeps
  // the operations from interleaving.
  int rc =
      sqlite3_open_v2(db_path_.c_str(), &conn_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  try {
    if (rc != SQLITE_OK) fail(conn_, rc);
    sqlite3_extended_result_codes(conn_, 1);
    sqlite3_busy_timeout(conn_, BUSY_TIMEOUT_MS);
    exec(conn_, "PRAGMA foreign_keys = ON");
    exec(conn_, "PRAGMA journal_mode = WAL");
    for (const char* statement : SCHEMA) exec(conn_, statement);
    vault_salt_ = load_or_create_salt();
  } catch (...) {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    statements_.clear();
    sqlite3_close_v2(conn_);
    conn_ = nullptr;
    throw;
  }
  unlocked_ = true;
}

Store::~Store() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close_v2(conn_);
}

sqlite3_stmt* Store::statement(const char* sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(conn_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) fail(conn_, rc);
  statements_.emplace(sql, stmt);
  return stmt;
}

std::string Store::load_or_create_salt() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  {
    Query q(conn_, statement("SELECT value FROM meta WHERE key = 'vault_salt'"));
    if (q.step()) return q.text("value");
  }
  unsigned char bytes[SALT_BYTES];
  fill_random(bytes, sizeof bytes);
  std::string salt = base64url_unpadded(bytes, sizeof bytes);
  Query(conn_, statement("INSERT INTO meta (key, value) VALUES ('vault_salt', ?)"))
      .bind(1, salt)
      .run();
  return salt;
}

std::map<std::string, int64_t> Store::snapshot() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::map<std::string, int64_t> counts;
  {
    Query q(conn_, statement("SELECT count(*) AS n FROM vault"));
    q.step();
    counts["vault_count"] = q.integer("n");
  }
  {
    Query q(conn_, statement("SELECT count(*) AS n FROM documents"));
    q.step();
    counts["doc_count"] = q.integer("n");
  }
  return counts;
}

// ---------------------------------------------------------------- vault

std::vector<std::string> Store::document_ids_of(const std::string& token) {
  // Ordered like the primary key index that serves the look-up, so a single
  // entry and a listed entry show their links in the same order.
  Query q(
      conn_,
      statement("SELECT document_id FROM vault_documents WHERE token = ? ORDER BY document_id"));
  q.bind(1, token);
  std::vector<std::string> ids;
  int col = -1;
  while (q.step()) {
    if (col < 0) col = q.column("document_id");
    ids.push_back(q.text(col));
  }
  return ids;
}

VaultEntry Store::load_entry(const std::string& token) {
  auto entry = get_entry(token);
  if (!entry) throw StoreError("vault entry vanished: " + token, SQLITE_ERROR);
  return std::move(*entry);
}

VaultEntry Store::upsert_entry(const std::string& token, const std::string& cleartext,
                               const std::string& entity_type,
                               const std::optional<std::string>& document_id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string now = now_iso();
  bool exists;
  {
    Query q(conn_, statement("SELECT 1 FROM vault WHERE token = ?"));
    exists = q.bind(1, token).step();
  }
  if (exists) {
    Query(conn_, statement("UPDATE vault SET last_used = ? WHERE token = ?"))
        .bind(1, now)
        .bind(2, token)
        .run();
  } else {
    Query(conn_, statement("INSERT INTO vault (token, cleartext, type, created_at, last_used) "
                           "VALUES (?, ?, ?, ?, ?)"))
        .bind(1, token)
        .bind(2, cleartext)
        .bind(3, entity_type)
        .bind(4, now)
        .bind(5, now)
        .run();
  }
  if (document_id && !document_id->empty()) {
    Query(conn_,
          statement("INSERT OR IGNORE INTO vault_documents (token, document_id) VALUES (?, ?)"))
        .bind(1, token)
        .bind(2, *document_id)
        .run();
  }
  return load_entry(token);
}

std::optional<VaultEntry> Store::get_entry(const std::string& token) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::optional<VaultEntry> entry;
  {
    Query q(conn_, statement("SELECT " VAULT_COLUMNS " FROM vault WHERE token = ?"));
    if (!q.bind(1, token).step()) return std::nullopt;
    entry = VaultColumns(q).read(q);
  }
  entry->document_ids = document_ids_of(entry->token);
  return entry;
}

std::vector<VaultEntry> Store::list_entries(const std::optional<std::string>& query) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<VaultEntry> entries;
  {
    bool search = query && !query->empty();
    // No ESCAPE clause: "%" and "_" in a query are wildcards. SQLite's
    // lower() and LIKE fold only A to Z, so the stored side stays
    // case-sensitive outside ASCII.
    Query q(conn_,
            statement(search ? "SELECT " VAULT_COLUMNS " FROM vault "
                               "WHERE lower(cleartext) LIKE ?1 OR lower(token) LIKE ?1 "
                               "OR lower(type) LIKE ?1 ORDER BY last_used DESC"
                             : "SELECT " VAULT_COLUMNS " FROM vault ORDER BY last_used DESC"));
    if (search) q.bind(1, "%" + unicode_lower(*query) + "%");
    std::optional<VaultColumns> cols;
    while (q.step()) {
      if (!cols) cols.emplace(q);
      entries.push_back(cols->read(q));
    }
  }
  // Few entries: one look-up each. Many: one pass over all links in token
  // order, merged with the entries sorted by token (both byte order), which
  // is much cheaper than a look-up per entry and gives the same lists.
  constexpr size_t kPerEntryLookups = 64;
  if (entries.size() <= kPerEntryLookups) {
    for (auto& e : entries) e.document_ids = document_ids_of(e.token);
    return entries;
  }
  std::vector<VaultEntry*> by_token;
  by_token.reserve(entries.size());
  for (auto& e : entries) by_token.push_back(&e);
  std::sort(by_token.begin(), by_token.end(),
            [](const VaultEntry* a, const VaultEntry* b) { return a->token < b->token; });
  Query q(conn_,
          statement("SELECT token, document_id FROM vault_documents ORDER BY token, document_id"));
  int token_col = -1, doc_col = -1;
  auto next = by_token.begin();
  while (q.step() && next != by_token.end()) {
    if (token_col < 0) {
      token_col = q.column("token");
      doc_col = q.column("document_id");
    }
    std::string_view row_token = q.view(token_col);
    while (next != by_token.end() && std::string_view((*next)->token) < row_token) ++next;
    if (next != by_token.end() && (*next)->token == row_token)
      (*next)->document_ids.push_back(q.text(doc_col));
  }
  return entries;
}

bool Store::delete_entry(const std::string& token) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Query(conn_, statement("DELETE FROM vault WHERE token = ?")).bind(1, token).run() > 0;
}

std::optional<VaultEntry> Store::update_entry(const std::string& token,
                                              const std::string& cleartext) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int64_t changed = Query(conn_, statement("UPDATE vault SET cleartext = ?, last_used = ? "
                                           "WHERE token = ?"))
                        .bind(1, cleartext)
                        .bind(2, now_iso())
                        .bind(3, token)
                        .run();
  if (changed == 0) return std::nullopt;
  return load_entry(token);
}

// ------------------------------------------------- documents and entities

namespace {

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

Document& Store::add_document(Document& doc) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (doc.created_at.empty()) doc.created_at = now_iso();
  exec(conn_, "BEGIN");
  try {
    Query(conn_, statement("INSERT INTO documents (id, filename, kind, language, size, char_count, "
                           "text, created_at, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"))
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
      insert_entity(Query(conn_, statement(INSERT_ENTITY)), doc.id, e);
    }
    exec(conn_, "COMMIT");
  } catch (...) {
    // A failed COMMIT (busy) leaves the transaction open too.
    if (!sqlite3_get_autocommit(conn_)) sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return doc;
}

std::optional<Document> Store::get_document(const std::string& doc_id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::optional<Document> doc;
  {
    Query q(conn_, statement("SELECT " DOCUMENT_COLUMNS " FROM documents WHERE id = ?"));
    if (!q.bind(1, doc_id).step()) return std::nullopt;
    doc = DocumentColumns(q).read(q);
  }
  Query q(conn_,
          statement("SELECT " ENTITY_COLUMNS " FROM entities WHERE document_id = ? ORDER BY id"));
  q.bind(1, doc_id);
  std::optional<EntityColumns> cols;
  while (q.step()) {
    if (!cols) cols.emplace(q);
    doc->entities.push_back(cols->read(q));
  }
  return doc;
}

std::vector<std::pair<Document, int64_t>> Store::list_documents() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The correlated count is answered from idx_entities_doc alone.
  Query q(conn_, statement("SELECT " DOCUMENT_COLUMNS ", (SELECT count(*) FROM entities "
                           "WHERE entities.document_id = documents.id) AS entity_count "
                           "FROM documents ORDER BY created_at DESC"));
  std::vector<std::pair<Document, int64_t>> docs;
  std::optional<DocumentColumns> cols;
  int count_col = -1;
  while (q.step()) {
    if (!cols) {
      cols.emplace(q);
      count_col = q.column("entity_count");
    }
    docs.emplace_back(cols->read(q), q.integer(count_col));
  }
  return docs;
}

bool Store::delete_document(const std::string& doc_id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The cascade removes the entities; sqlite3_changes does not count them.
  return Query(conn_, statement("DELETE FROM documents WHERE id = ?")).bind(1, doc_id).run() > 0;
}

std::optional<Entity> Store::get_entity(const std::string& entity_id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Query q(conn_, statement("SELECT " ENTITY_COLUMNS " FROM entities WHERE id = ?"));
  if (!q.bind(1, entity_id).step()) return std::nullopt;
  return EntityColumns(q).read(q);
}

std::optional<Entity> Store::update_entity_status(const std::string& entity_id,
                                                  const std::string& status) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int64_t changed = Query(conn_, statement("UPDATE entities SET status = ? WHERE id = ?"))
                        .bind(1, status)
                        .bind(2, entity_id)
                        .run();
  if (changed == 0) return std::nullopt;
  return get_entity(entity_id);
}

bool Store::delete_entity(const std::string& entity_id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Query(conn_, statement("DELETE FROM entities WHERE id = ?")).bind(1, entity_id).run() > 0;
}

std::optional<Entity> Store::add_entity(const std::string& doc_id, Entity& entity) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  {
    Query q(conn_, statement("SELECT 1 FROM documents WHERE id = ?"));
    if (!q.bind(1, doc_id).step()) return std::nullopt;
  }
  if (entity.created_at.empty()) entity.created_at = now_iso();
  insert_entity(Query(conn_, statement(INSERT_ENTITY)), doc_id, entity);
  return entity;
}

// ------------------------------------------------------------ word lists

std::vector<WordlistEntry> Store::list_wordlist(const std::optional<std::string>& type) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  bool by_type = type && !type->empty();
  Query q(conn_, statement(by_type ? "SELECT id, type, surface FROM wordlists WHERE type = ? "
                                     "ORDER BY surface"
                                   : "SELECT id, type, surface FROM wordlists "
                                     "ORDER BY type, surface"));
  if (by_type) q.bind(1, *type);
  std::vector<WordlistEntry> entries;
  int id_col = -1, type_col = -1, surface_col = -1;
  while (q.step()) {
    if (id_col < 0) {
      id_col = q.column("id");
      type_col = q.column("type");
      surface_col = q.column("surface");
    }
    entries.push_back({q.integer(id_col), q.text(type_col), q.text(surface_col)});
  }
  return entries;
}

std::optional<WordlistEntry> Store::add_wordlist_entry(const std::string& type,
                                                       const std::string& surface) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    Query(conn_, statement("INSERT INTO wordlists (type, surface) VALUES (?, ?)"))
        .bind(1, type)
        .bind(2, surface)
        .run();
  } catch (const StoreError& e) {
    if (e.sqlite_code() == SQLITE_CONSTRAINT) return std::nullopt;
    throw;
  }
  return WordlistEntry{sqlite3_last_insert_rowid(conn_), type, surface};
}

bool Store::delete_wordlist_entry(int64_t id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return Query(conn_, statement("DELETE FROM wordlists WHERE id = ?")).bind(1, id).run() > 0;
}

}  // namespace zelvar
