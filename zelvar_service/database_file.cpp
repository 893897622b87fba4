#include "zelvar_service/database_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "zelvar_service/sqlite_statement.h"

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
constexpr int WAL_CHECKPOINT_PAGES = 4000;
constexpr int PAGE_CACHE_KIB = 32 * 1024;
constexpr size_t SALT_BYTES = 32;
constexpr mode_t DIRECTORY_MODE = 0700;
constexpr mode_t FILE_MODE = 0600;

[[noreturn]] void fail_os(const std::string& what, int err) {
  throw StoreError(what + ": " + std::strerror(err), SQLITE_CANTOPEN);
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

std::string home_directory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd pw;
  passwd* found = nullptr;
  int err = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
  if (found == nullptr || pw.pw_dir == nullptr || *pw.pw_dir == '\0') {
    fail_os("cannot find the home directory", err ? err : ENOENT);
  }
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
      if (::chmod(prefix.c_str(), DIRECTORY_MODE) != 0) {
        fail_os("cannot set mode of " + prefix.string(), errno);
      }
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

// The journal mode that SQLite reports after being asked for WAL.
std::string switch_to_wal(sqlite3* conn) {
  StatementCache once(conn);
  Query q = once("PRAGMA journal_mode = WAL");
  return q.step() ? q.text(0) : std::string();
}

}  // namespace

std::string default_db_path() {
  const char* env = std::getenv("ZELVAR_DB");
  if (env && *env) return env;
  return (std::filesystem::path(home_directory()) / ".zelvar" / "vault.db").string();
}

void secure_random_bytes(unsigned char* buf, size_t n) {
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

OpenedDatabase open_database(const std::string& path) {
  // ":memory:" and "" are SQLite's names for databases without a file.
  const bool on_disk = path != ":memory:" && !path.empty();
  if (on_disk) {
    create_parent_directories(path);
    create_database_file(path);
  }
  OpenedDatabase db;
  // FULLMUTEX lets any thread use the connection; the store's lock keeps
  // its transactions from interleaving.
  int rc =
      sqlite3_open_v2(path.c_str(), &db.conn,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  try {
    if (rc != SQLITE_OK) fail(db.conn, rc);
    sqlite3_extended_result_codes(db.conn, 1);
    sqlite3_busy_timeout(db.conn, BUSY_TIMEOUT_MS);
    exec(db.conn, "PRAGMA foreign_keys = ON");
    db.wal = on_disk && switch_to_wal(db.conn) == "wal";
    // In WAL mode NORMAL leaves out only the sync at the end of each commit,
    // which the store issues itself, shared by concurrent commits. Every
    // other mode keeps SQLite's own full syncing.
    exec(db.conn, db.wal ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = FULL");
    // A checkpoint costs three syncs (the WAL, the database file, the new WAL
    // header). A detection rewrites a few hundred pages scattered over the
    // random-keyed indexes, so SQLite's default of 1,000 pages would
    // checkpoint every few requests; 4,000 pages (16 MB of WAL) keeps those
    // syncs a small share of the per-request ones.
    if (db.wal) sqlite3_wal_autocheckpoint(db.conn, WAL_CHECKPOINT_PAGES);
    // A batch of detections dirties a few thousand pages. Beyond SQLite's
    // default cache of 2 MB they would spill into the WAL before the commit
    // (written twice) and be read back from it by the next batch.
    exec(db.conn, ("PRAGMA cache_size = -" + std::to_string(PAGE_CACHE_KIB)).c_str());
    for (const char* statement : SCHEMA) exec(db.conn, statement);
  } catch (...) {
    sqlite3_close_v2(db.conn);
    throw;
  }
  return db;
}

sqlite3* open_reader(const std::string& path) {
  sqlite3* conn = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  try {
    if (rc != SQLITE_OK) fail(conn, rc);
    sqlite3_extended_result_codes(conn, 1);
    sqlite3_busy_timeout(conn, BUSY_TIMEOUT_MS);
    exec(conn, "PRAGMA query_only = ON");
  } catch (...) {
    sqlite3_close_v2(conn);
    throw;
  }
  return conn;
}

std::string load_or_create_salt(sqlite3* conn) {
  StatementCache statements(conn);
  {
    Query q = statements("SELECT value FROM meta WHERE key = 'vault_salt'");
    if (q.step()) return q.text("value");
  }
  unsigned char bytes[SALT_BYTES];
  secure_random_bytes(bytes, sizeof bytes);
  std::string salt = base64url_unpadded(bytes, sizeof bytes);
  statements("INSERT INTO meta (key, value) VALUES ('vault_salt', ?)").bind(1, salt).run();
  return salt;
}

}  // namespace zelvar
