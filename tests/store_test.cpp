/*
 * Tests the vault store from two sides: through its own methods, and through a raw SQLite
 * connection that reads, ages or damages the same file. Helpers provide a throwaway directory,
 * scoped environment variables and raw queries, and two fixtures join them to an open store, one
 * on a fresh file and one on a file with a planted salt. A typical test writes on one side and
 * compares on the other. Declaration order matters in the fixtures, since connections must close
 * before their directory goes and a planted salt must exist before the store opens.
 */
#include "zelvar_service/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>
#include <unordered_map>

#include "zelvar_service/token_format.h"

namespace zelvar {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs this writable, named string
    // and not a temporary. The directory it makes has mode 0700.
    std::string templ = (fs::temp_directory_path() / "zelvar-store-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets an environment variable for one scope and restores it after.
class ScopedEnv {
 public:
  // The name is kept as a pointer and read again in the destructor, so it must outlive the object;
  // the tests pass string literals. The old value is copied into a string before setenv runs,
  // because setenv may invalidate the pointer that getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty means the variable was not set before, and then the destructor unsets it. A variable
  // that was set to "" is held as an empty string and put back as such, which keeps the two states
  // apart.
  std::optional<std::string> old_;
};

// A second, raw connection to the same file, for looking behind the store.
class RawDb {
 public:
  explicit RawDb(const fs::path& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    // Lets a raw statement wait up to five seconds for a lock held by the store's connection
    // before it reports SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close(db_); }

  void exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
    // SQLite allocates the message, so it must be freed here; after a success the pointer is still
    // null and sqlite3_free does nothing.
    sqlite3_free(err);
  }
  // Every row of `sql`, its columns joined with "|" (NULL as "NULL").
  std::vector<std::string> rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    std::vector<std::string> out;
    // A failed prepare leaves stmt null, and the check then skips the loop, so the caller gets an
    // empty list beside the failed expectation.
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i) row += "|";
        // SQLite converts numbers to text here, so an INTEGER 2 is compared as "2". The pointer is
        // null for SQL NULL and is valid only until the next step, which is why its text is
        // appended to the row at once.
        const auto* t = sqlite3_column_text(stmt, i);
        row += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      out.push_back(row);
    }
    // Ends the read, so this connection keeps no old snapshot of the database, and lets the later
    // sqlite3_close succeed, which refuses while a statement is open.
    sqlite3_finalize(stmt);
    return out;
  }
  int64_t count(const std::string& table) {
    // An aggregate without GROUP BY gives one row even for an empty table, so at(0) fails only if
    // the query itself did.
    return std::stoll(rows("SELECT count(*) FROM " + table).at(0));
  }

 private:
  sqlite3* db_ = nullptr;
};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits: a
  // regular file with st_mode 0100600 gives 0600.
  return st.st_mode & 07777;
}

// Every row of every table, for comparing a database before and after.
std::vector<std::string> dump_all(const fs::path& path) {
  RawDb raw(path);
  std::vector<std::string> out;
  for (const char* table : {"meta", "vault", "vault_documents", "documents", "entities",
                            "wordlists", "sqlite_master"}) {
    // Sorting by the first two columns makes two dumps comparable whatever the physical row order.
    // Two are needed for vault_documents, where one token can have several rows. Including
    // sqlite_master means a changed schema shows up as a difference too.
    for (auto& row : raw.rows(std::string("SELECT * FROM ") + table + " ORDER BY 1, 2"))
      out.push_back(std::string(table) + ": " + row);
  }
  return out;
}

// The text must be 43 characters from the URL-safe base64 alphabet. It is used with regex_match,
// which has to cover the whole string, so padding or a trailing newline would fail.
const std::regex kSaltForm("[A-Za-z0-9_-]{43}");

// ------------------------------------------------------------ opening

TEST(StoreOpenTest, FreshDirectoryTreeGetsSchemaSaltAndPrivateModes) {
  // The directory starts out as 0700, so it is first widened to 0755; otherwise the later check
  // could not tell an untouched directory from one that the store had made private.
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0755);
  // Both "a" and "a/b" are missing, so the modes below cover an intermediate directory as well as
  // the direct parent of the file.
  fs::path db = tmp / "a/b/vault.db";
  Store store(db.string());

  EXPECT_TRUE(store.unlocked());
  EXPECT_EQ(store.db_path(), db.string());
  EXPECT_TRUE(std::regex_match(store.vault_salt(), kSaltForm)) << store.vault_salt();
  EXPECT_EQ(store.snapshot(),
            (std::map<std::string, int64_t>{{"doc_count", 0}, {"vault_count", 0}}));

  // New directories and files are private; the existing directory is untouched.
  EXPECT_EQ(mode_of(tmp.path()), 0755u);
  EXPECT_EQ(mode_of(tmp / "a"), 0700u);
  EXPECT_EQ(mode_of(tmp / "a/b"), 0700u);
  EXPECT_EQ(mode_of(db), 0600u);
  // The -wal and -shm files have to be checked while the store is open, because SQLite normally
  // removes both when the last connection closes.
  EXPECT_EQ(mode_of(db.string() + "-wal"), 0600u);
  EXPECT_EQ(mode_of(db.string() + "-shm"), 0600u);

  RawDb raw(db);
  // Names starting with sqlite_ are left out because SQLite makes them itself, such as the
  // automatic indexes of keys. Ordering by rowid lists the rest in the order of creation.
  EXPECT_THAT(raw.rows("SELECT type, name FROM sqlite_master "
                       "WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"),
              ElementsAre("table|meta", "table|vault", "table|vault_documents", "table|documents",
                          "table|entities", "index|idx_entities_doc", "index|idx_entities_token",
                          "table|wordlists"));
  EXPECT_THAT(raw.rows("SELECT key, value FROM meta"),
              ElementsAre("vault_salt|" + store.vault_salt()));
  // WAL mode is recorded in the database file, so this second connection reports it without having
  // set it.
  EXPECT_THAT(raw.rows("PRAGMA journal_mode"), ElementsAre("wal"));
}

// An empty file is a valid SQLite database without pages, so the store can open it and create its
// tables in it. Mode 0640 differs from the 0600 of new files, which would reveal a store that
// changes modes on opening.
TEST(StoreOpenTest, ExistingFileKeepsItsMode) {
  TempDir tmp;
  fs::path db = tmp / "vault.db";
  { std::ofstream(db.string()).flush(); }
  ::chmod(db.c_str(), 0640);
  Store store(db.string());
  EXPECT_EQ(mode_of(db), 0640u);
}

TEST(StoreOpenTest, SchemaReadsBackExactly) {
  TempDir tmp;
  Store store((tmp / "vault.db").string());
  RawDb raw(tmp / "vault.db");
  // The name notnull is quoted because it is an SQL keyword. In the results pk is the column's
  // position in the primary key, so a composite key shows 1 and 2, and the default is the SQL
  // expression, which is why 'active' appears with its quotes.
  auto columns = [&](const std::string& table) {
    // name|type|notnull|default|pk
    return raw.rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" +
                    table + "') ORDER BY cid");
  };
  // A TEXT primary key reads back as notnull 0, because in SQLite PRIMARY KEY alone does not imply
  // NOT NULL for such a column.
  EXPECT_THAT(columns("meta"), ElementsAre("key|TEXT|0|NULL|1", "value|TEXT|1|NULL|0"));
  EXPECT_THAT(columns("vault"),
              ElementsAre("token|TEXT|0|NULL|1", "cleartext|TEXT|1|NULL|0", "type|TEXT|1|NULL|0",
                          "created_at|TEXT|1|NULL|0", "last_used|TEXT|1|NULL|0"));
  EXPECT_THAT(columns("vault_documents"),
              ElementsAre("token|TEXT|1|NULL|1", "document_id|TEXT|1|NULL|2"));
  EXPECT_THAT(
      columns("documents"),
      ElementsAre("id|TEXT|0|NULL|1", "filename|TEXT|1|NULL|0", "kind|TEXT|1|NULL|0",
                  "language|TEXT|1|NULL|0", "size|INTEGER|1|NULL|0", "char_count|INTEGER|1|NULL|0",
                  "text|TEXT|1|NULL|0", "created_at|TEXT|1|NULL|0", "status|TEXT|1|'active'|0"));
  EXPECT_THAT(columns("entities"), ElementsAre("id|TEXT|0|NULL|1", "document_id|TEXT|1|NULL|0",
                                               "type|TEXT|1|NULL|0", "surface|TEXT|1|NULL|0",
                                               "token|TEXT|1|NULL|0", "confidence|REAL|1|NULL|0",
                                               "status|TEXT|1|NULL|0", "occurrences|TEXT|1|NULL|0",
                                               "source|TEXT|1|NULL|0", "created_at|TEXT|1|NULL|0"));
  EXPECT_THAT(columns("wordlists"),
              ElementsAre("id|INTEGER|0|NULL|1", "type|TEXT|1|NULL|0", "surface|TEXT|1|NULL|0"));

  // Foreign keys: table|from|to|on_delete.
  auto fks = [&](const std::string& table) {
    return raw.rows("SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('" +
                    table + "')");
  };
  // Links refer to the vault but not to documents. That is why a link may name a document that was
  // never stored, and why links outlive a deleted document; later tests depend on both.
  EXPECT_THAT(fks("vault_documents"), ElementsAre("vault|token|token|CASCADE"));
  EXPECT_THAT(fks("entities"), ElementsAre("documents|document_id|id|CASCADE"));
  for (const char* t : {"meta", "vault", "documents", "wordlists"}) EXPECT_THAT(fks(t), IsEmpty());

  // Indexes: name|unique|origin, and their columns.
  auto indexes = [&](const std::string& table) {
    return raw.rows("SELECT name, \"unique\", origin FROM pragma_index_list('" + table +
                    "') ORDER BY name");
  };
  auto index_columns = [&](const std::string& index) {
    return raw.rows("SELECT name FROM pragma_index_info('" + index + "') ORDER BY seqno");
  };
  // The last field is the index's origin: c for CREATE INDEX, pk for a primary key, u for a UNIQUE
  // constraint. The id of wordlists is an INTEGER primary key, which is the rowid itself, so that
  // table shows an index for its UNIQUE constraint only.
  EXPECT_THAT(indexes("entities"), ElementsAre("idx_entities_doc|0|c", "idx_entities_token|0|c",
                                               "sqlite_autoindex_entities_1|1|pk"));
  EXPECT_THAT(index_columns("idx_entities_doc"), ElementsAre("document_id"));
  EXPECT_THAT(index_columns("idx_entities_token"), ElementsAre("token"));
  EXPECT_THAT(indexes("vault_documents"), ElementsAre("sqlite_autoindex_vault_documents_1|1|pk"));
  EXPECT_THAT(index_columns("sqlite_autoindex_vault_documents_1"),
              ElementsAre("token", "document_id"));
  EXPECT_THAT(indexes("wordlists"), ElementsAre("sqlite_autoindex_wordlists_1|1|u"));
  EXPECT_THAT(index_columns("sqlite_autoindex_wordlists_1"), ElementsAre("type", "surface"));
  EXPECT_THAT(raw.rows("SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_master "
                       "WHERE name = 'wordlists'"),
              ElementsAre("1"));
}

TEST(StoreOpenTest, RestartKeepsSaltAndChangesNoRow) {
  TempDir tmp;
  fs::path db = tmp / "vault.db";
  std::string salt;
  {
    Store store(db.string());
    salt = store.vault_salt();
    store.upsert_entry("«P-AAAA»", "Anna", "PERSON", "doc_00000001");
    store.add_wordlist_entry("PERSON", "Anna");
    Document doc;
    doc.id = "doc_00000001";
    doc.filename = "a.txt";
    doc.text = "Anna";
    store.add_document(doc);
  }
  // Taken after the first store has closed at the end of its scope and before the second opens.
  // The final comparison therefore covers whatever opening and closing might write, including
  // timestamps and the schema.
  auto before = dump_all(db);
  {
    Store store(db.string());
    EXPECT_EQ(store.vault_salt(), salt);
  }
  EXPECT_EQ(dump_all(db), before);
}

TEST(StoreOpenTest, MetaWithoutSaltRowGetsNewSaltAndKeepsEntries) {
  TempDir tmp;
  fs::path db = tmp / "vault.db";
  std::string old_salt;
  {
    Store store(db.string());
    old_salt = store.vault_salt();
    store.upsert_entry("«P-AAAA»", "Anna", "PERSON");
  }
  // The temporary connection closes at the end of this statement, so the salt row is gone and the
  // file released before the store opens.
  RawDb(db).exec("DELETE FROM meta");
  Store store(db.string());
  EXPECT_NE(store.vault_salt(), old_salt);
  EXPECT_TRUE(std::regex_match(store.vault_salt(), kSaltForm));
  ASSERT_TRUE(store.get_entry("«P-AAAA»"));
  EXPECT_EQ(store.get_entry("«P-AAAA»")->cleartext, "Anna");
}

TEST(StoreOpenTest, DefaultPathFollowsZelvarDbAndHome) {
  TempDir tmp;
  // Declared after the directory, so HOME is restored before the directory it points to is
  // removed.
  ScopedEnv home("HOME", tmp.path().c_str());
  {
    // An empty ZELVAR_DB counts as not set, and the path falls back to the one under HOME.
    ScopedEnv db("ZELVAR_DB", "");
    EXPECT_EQ(default_db_path(), (tmp / ".zelvar/vault.db").string());
    Store store;
    EXPECT_EQ(store.db_path(), (tmp / ".zelvar/vault.db").string());
    EXPECT_TRUE(fs::exists(tmp / ".zelvar/vault.db"));
    EXPECT_EQ(mode_of(tmp / ".zelvar"), 0700u);
  }
  {
    // Used unchanged: no expansion of ~ or variables.
    ScopedEnv db("ZELVAR_DB", "~/$HOME/x.db");
    // Only the path is computed and no store is opened, since opening it would create directories
    // literally named "~" and "$HOME" below the working directory.
    EXPECT_EQ(default_db_path(), "~/$HOME/x.db");
  }
  {
    std::string path = (tmp / "new/dir/v.db").string();
    ScopedEnv db("ZELVAR_DB", path.c_str());
    Store store;
    EXPECT_EQ(store.db_path(), path);
    EXPECT_TRUE(fs::exists(path));
  }
}

TEST(StoreOpenTest, UnusableLocationsFailWithStoreError) {
  TempDir tmp;
  { std::ofstream(tmp / "plain").put('x'); }
  { std::ofstream(tmp / "garbage.db") << std::string(4096, 'g'); }
  // Three different failures: the parent "plain" is a regular file, so no directory can be made in
  // it; garbage.db has 4096 bytes without an SQLite header; and the last path is itself a
  // directory.
  for (const fs::path& path : {tmp / "plain/sub/vault.db", tmp / "garbage.db", tmp.path()}) {
    EXPECT_THROW(Store(path.string()), StoreError) << path;
  }
}

TEST(StoreOpenTest, IdsAndTimestampsHaveTheirForms) {
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    std::string d = Store::new_doc_id(), e = Store::new_entity_id();
    EXPECT_TRUE(std::regex_match(d, std::regex("doc_[0-9a-f]{8}"))) << d;
    EXPECT_TRUE(std::regex_match(e, std::regex("e_[0-9a-f]{8}"))) << e;
    ids.insert(d);
  }
  // A hundred draws form 4950 pairs, so even one repeat among 2^32 values has a chance of about 1
  // in 870,000. The margin keeps the test from failing on such a repeat, while a source with few
  // distinct values still fails.
  EXPECT_GT(ids.size(), 95u);  // 32 random bits each
  // The form has a fixed width of 20 characters with the largest unit first, so comparing two
  // timestamps as strings compares them as times. Later tests rely on this, and on the length when
  // they check that a timestamp was filled in.
  EXPECT_TRUE(std::regex_match(now_iso(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << now_iso();
}

// ------------------------------------------------------- vault entries

// A store on a fresh file, with a raw connection beside it.
class StoreTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, so the store has created the file
  // and its tables before the raw connection opens. Destruction runs backwards: raw connection,
  // store, then directory.
  StoreTest() : store_((tmp_ / "vault.db").string()), raw_(tmp_ / "vault.db") {}

  // Moves every vault entry's timestamps into the past, so that the next
  // write is certainly later without waiting for the clock.
  void age_vault() {
    // The last_used day is 1 + rowid % 9, which stays within one digit and so keeps the timestamp
    // form: rowid 1 gives 2020-01-02, rowid 8 gives 2020-01-09 and rowid 9 gives 2020-01-01.
    raw_.exec(
        "UPDATE vault SET created_at = '2020-01-01T00:00:00Z', "
        "last_used = '2020-01-0' || (1 + rowid % 9) || 'T00:00:00Z'");
  }

  // Keeps the order of the listing, so callers can check the order with ElementsAre or ignore it
  // with an unordered matcher.
  static std::vector<std::string> tokens(const std::vector<VaultEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.token);
    return out;
  }

  TempDir tmp_;
  Store store_;
  RawDb raw_;
};

// Leaves created_at empty, so add_document or add_entity has to fill it. Ids are primary keys, so
// they must differ between stored entities, while the default token may be shared by many.
Entity make_entity(const std::string& id, const std::string& token = "«P-AAAA»",
                   std::vector<nlohmann::ordered_json> occurrences = {}) {
  Entity e;
  e.id = id;
  e.type = "PERSON";
  e.surface = "Anna";
  e.token = token;
  e.confidence = 0.85;
  e.status = "review";
  e.occurrences = std::move(occurrences);
  e.source = "ner";
  return e;
}

Document make_doc(const std::string& id, std::vector<Entity> entities = {}) {
  Document d;
  d.id = id;
  d.filename = "brief.txt";
  d.kind = "letter";
  d.language = "de";
  d.text = "Sehr geehrte Frau Anna M\u00fcller";
  // Counts UTF-8 bytes, in which the ü of the text takes two.
  d.size = static_cast<int64_t>(d.text.size());
  d.char_count = 30;
  d.entities = std::move(entities);
  return d;
}

TEST_F(StoreTest, UpsertCreatesThenOnlyRefreshesAndLinks) {
  VaultEntry fresh = store_.upsert_entry("«P-AAAA»", "Anna", "PERSON");
  EXPECT_EQ(fresh.cleartext, "Anna");
  EXPECT_EQ(fresh.type, "PERSON");
  EXPECT_EQ(fresh.created_at, fresh.last_used);
  EXPECT_THAT(fresh.document_ids, IsEmpty());

  age_vault();
  // The entry exists, so the other cleartext and type passed here are ignored; the call only
  // refreshes last_used and adds the link. No document of that id is stored, and the link is
  // accepted all the same.
  VaultEntry again = store_.upsert_entry("«P-AAAA»", "Berta", "COMPANY", "doc_00000002");
  EXPECT_EQ(again.cleartext, "Anna");
  EXPECT_EQ(again.type, "PERSON");
  EXPECT_EQ(again.created_at, "2020-01-01T00:00:00Z");
  EXPECT_GT(again.last_used, again.created_at);
  EXPECT_THAT(again.document_ids, ElementsAre("doc_00000002"));

  // Same link twice, an empty id, and an id that names no document.
  store_.upsert_entry("«P-AAAA»", "Anna", "PERSON", "doc_00000002");
  store_.upsert_entry("«P-AAAA»", "Anna", "PERSON", "");
  VaultEntry last = store_.upsert_entry("«P-AAAA»", "Anna", "PERSON", "doc_00000001");
  // The ids come back sorted and not in the order of linking, as doc_00000001 was linked last. The
  // repeated link and the empty id added nothing, which leaves two rows.
  EXPECT_THAT(last.document_ids, ElementsAre("doc_00000001", "doc_00000002"));
  EXPECT_EQ(raw_.count("vault_documents"), 2);
  EXPECT_EQ(raw_.count("vault"), 1);
  EXPECT_EQ(store_.get_entry("«P-AAAA»")->document_ids, last.document_ids);
}

TEST_F(StoreTest, GetEntryComparesTokensExactly) {
  store_.upsert_entry("«P-AAAA»", "Anna", "PERSON");
  EXPECT_TRUE(store_.get_entry("«P-AAAA»"));
  EXPECT_FALSE(store_.get_entry("«p-AAAA»"));
  EXPECT_FALSE(store_.get_entry("«P-AAAA» "));
  EXPECT_FALSE(store_.get_entry(""));
}

// The query is lowered with full Unicode rules, the stored text only for A to Z, and the query
// then works as a LIKE pattern in which % and _ stay wildcards. It is tried against token,
// cleartext and type. An upper-case umlaut in stored text thus cannot be found by its own
// spelling, because the query's umlaut is lowered and the stored one is not.
TEST_F(StoreTest, SearchLowersTheQueryAndFoldsOnlyAsciiOnTheStoredSide) {
  store_.upsert_entry("«P-AAAA»", "Anna M\u00fcller", "PERSON");
  store_.upsert_entry("«A-BBBB»", "K\u00f6ln, Domplatz 1", "ADDRESS");
  store_.upsert_entry("«A-CCCC»", "K\u00d6LN", "ADDRESS");
  store_.upsert_entry("«F-DDDD»", "abc GmbH", "COMPANY");
  store_.upsert_entry("«PH-EEEE»", "0221 123", "PHONE");
  store_.upsert_entry("«A-GGGG»", "i\u0307zmir", "ADDRESS");  // i with combining dot above
  const std::vector<std::string> all = {"«P-AAAA»", "«A-BBBB»",  "«A-CCCC»",
                                        "«F-DDDD»", "«PH-EEEE»", "«A-GGGG»"};
  // No query, an empty one and a lone % each list everything. "iz" finds nothing because the
  // stored word has the combining dot between i and z, and "h-" shows that the token is searched
  // too, since only «ph-eeee» contains it.
  struct {
    std::optional<std::string> query;
    std::vector<std::string> expected;
  } cases[] = {
      {std::nullopt, all},
      {"", all},
      {"%", all},
      {"ANNA", {"«P-AAAA»"}},
      {"person", {"«P-AAAA»"}},  // the type, lowered
      {"k\u00f6ln", {"«A-BBBB»"}},
      {"K\u00d6LN", {"«A-BBBB»"}},  // stored KÖLN lowers to kÖln: no match
      {"M\u00dcLLER", {"«P-AAAA»"}},
      {"a_c", {"«A-CCCC»", "«F-DDDD»"}},  // "_" is any one character: abc, «a-cccc»
      {"h-", {"«PH-EEEE»"}},
      {"\u0130z", {"«A-GGGG»"}},  // İ lowers to i + U+0307 (full mapping)
      {"iz", {}},
      {"domplatz%1", {"«A-BBBB»"}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    // The order is not compared here, since the entries are written so quickly that their
    // last_used values can be equal.
    EXPECT_THAT(tokens(store_.list_entries(c.query)),
                ::testing::UnorderedElementsAreArray(c.expected))
        << (c.query ? *c.query : "(none)");
  }
}

TEST_F(StoreTest, ListingIsMostRecentlyUsedFirst) {
  for (const char* token : {"«P-AAAA»", "«P-BBBB»", "«P-CCCC»"})
    store_.upsert_entry(token, "x", "PERSON");
  // Timestamps count whole seconds, so the three upserts may share one. Setting distinct past
  // dates fixes the expected order B, A, C and makes the following upsert of C the newest.
  raw_.exec("UPDATE vault SET last_used = '2020-01-02T00:00:00Z' WHERE token = '«P-AAAA»'");
  raw_.exec("UPDATE vault SET last_used = '2020-01-03T00:00:00Z' WHERE token = '«P-BBBB»'");
  raw_.exec("UPDATE vault SET last_used = '2020-01-01T00:00:00Z' WHERE token = '«P-CCCC»'");
  EXPECT_THAT(tokens(store_.list_entries()), ElementsAre("«P-BBBB»", "«P-AAAA»", "«P-CCCC»"));
  store_.upsert_entry("«P-CCCC»", "x", "PERSON");
  EXPECT_THAT(tokens(store_.list_entries("x")), ElementsAre("«P-CCCC»", "«P-BBBB»", "«P-AAAA»"));
  store_.update_entry("«P-AAAA»", "y");
  EXPECT_EQ(store_.list_entries().front().token, "«P-AAAA»");
}

// Large listings read the links in one pass; they must equal single look-ups.
TEST_F(StoreTest, LargeListingCarriesTheSameLinksAsLookups) {
  // Written in one transaction beside the store, links in scrambled order,
  // tokens that sort differently as bytes and as numbers, some without links.
  std::string sql = "BEGIN;";
  for (int i = 0; i < 200; ++i) {
    // 37 and 200 have no common factor, so the 200 values are all different and no primary key
    // clashes: i = 0, 1, 2 gives 0, 37, 74.
    std::string token = "'«P-" + std::to_string((i * 37) % 200) + "»'";
    sql += "INSERT INTO vault VALUES (" + token + ", 'name " + std::to_string(i) +
           "', 'PERSON', '2020-01-01T00:00:00Z', '2020-01-0" + std::to_string(1 + i % 9) +
           "T00:00:00Z');";
    // Every fourth entry gets no link and the others get one to three. The offsets 13, 26 and 39
    // differ modulo 50, so a token never gets the same document twice. For i = 3 the links are
    // written as doc_10, doc_47, doc_34, which is not their sorted order.
    for (int k = i % 4; k > 0; --k)
      sql += "INSERT INTO vault_documents VALUES (" + token + ", 'doc_" +
             std::to_string((i * 7 + k * 13) % 50) + "');";
  }
  raw_.exec(sql + "COMMIT;");
  // All entries, and a search that matches 111 of them (1, 10-19, 100-199).
  for (const auto& query : {std::optional<std::string>(), std::optional<std::string>("NAME 1")}) {
    auto listed = store_.list_entries(query);
    EXPECT_EQ(listed.size(), query ? 111u : 200u);
    // get_entry reads one token at a time and serves as the reference. A link given to a
    // neighbouring entry, or an entry without links that takes over those of the one before, would
    // show as a difference here.
    for (const auto& e : listed) {
      auto single = store_.get_entry(e.token);
      ASSERT_TRUE(single);
      EXPECT_EQ(e.document_ids, single->document_ids) << e.token;
      EXPECT_EQ(e.cleartext, single->cleartext);
      EXPECT_EQ(e.last_used, single->last_used);
    }
  }
}

TEST_F(StoreTest, DeleteEntryTakesItsLinksButNoEntity) {
  store_.upsert_entry("«P-AAAA»", "Anna", "PERSON", "doc_00000001");
  store_.upsert_entry("«P-BBBB»", "Berta", "PERSON", "doc_00000001");
  Document doc = make_doc("doc_00000001", {make_entity("e_00000001", "«P-AAAA»")});
  store_.add_document(doc);

  EXPECT_FALSE(store_.delete_entry("«P-ZZZZ»"));
  EXPECT_TRUE(store_.delete_entry("«P-AAAA»"));
  EXPECT_FALSE(store_.delete_entry("«P-AAAA»"));
  EXPECT_FALSE(store_.get_entry("«P-AAAA»"));
  EXPECT_THAT(raw_.rows("SELECT token FROM vault_documents"), ElementsAre("«P-BBBB»"));
  // entities.token has no foreign key to the vault, so the entity stays and goes on naming a token
  // that no longer has an entry.
  EXPECT_TRUE(store_.get_entity("e_00000001"));

  // A new upsert of the token starts afresh, with only its own link.
  EXPECT_THAT(store_.upsert_entry("«P-AAAA»", "Anna", "PERSON", "doc_00000009").document_ids,
              ElementsAre("doc_00000009"));
}

TEST_F(StoreTest, UpdateEntryChangesOnlyCleartextAndLastUsed) {
  // Unlike upsert_entry, an update creates nothing: an unknown token gives an empty result and the
  // table stays empty.
  EXPECT_FALSE(store_.update_entry("«P-ZZZZ»", "x"));
  EXPECT_EQ(raw_.count("vault"), 0);

  store_.upsert_entry("«P-AAAA»", "Anna", "PERSON", "doc_00000001");
  Document doc = make_doc("doc_00000001", {make_entity("e_00000001", "«P-AAAA»")});
  store_.add_document(doc);
  age_vault();
  auto edited = store_.update_entry("«P-AAAA»", "Anne");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->token, "«P-AAAA»");
  EXPECT_EQ(edited->cleartext, "Anne");
  EXPECT_EQ(edited->type, "PERSON");
  EXPECT_EQ(edited->created_at, "2020-01-01T00:00:00Z");
  EXPECT_GT(edited->last_used, edited->created_at);
  EXPECT_THAT(edited->document_ids, ElementsAre("doc_00000001"));

  // The same cleartext again still counts as an update.
  EXPECT_TRUE(store_.update_entry("«P-AAAA»", "Anne"));
  // The entity keeps the surface found in its document; an edit touches the vault row alone. The
  // upsert after it returns the edited text, because upserting an existing entry does not write
  // the cleartext it is given.
  EXPECT_EQ(store_.get_entity("e_00000001")->surface, "Anna");
  EXPECT_EQ(store_.upsert_entry("«P-AAAA»", "Anna", "PERSON").cleartext, "Anne");
}

// -------------------------------------------- documents and entities

TEST_F(StoreTest, AddDocumentStoresEverythingAndFillsOnlyEmptyTimestamps) {
  Entity given = make_entity("e_00000002", "«P-AAAA»");
  given.created_at = "2021-05-05T05:05:05Z";
  Document doc = make_doc("doc_00000001", {make_entity("e_00000001", "«P-AAAA»"), given});
  // The document is passed by reference and the same object is returned, so the timestamps filled
  // in during the call are visible in doc itself and need no second read.
  Document& result = store_.add_document(doc);
  EXPECT_EQ(&result, &doc);
  EXPECT_EQ(doc.created_at.size(), 20u);
  EXPECT_EQ(doc.entities[0].created_at.size(), 20u);
  EXPECT_EQ(doc.entities[1].created_at, "2021-05-05T05:05:05Z");

  Document kept = make_doc("doc_00000002");
  kept.created_at = "2022-02-02T02:02:02Z";
  kept.status = "archived";
  store_.add_document(kept);
  EXPECT_EQ(kept.created_at, "2022-02-02T02:02:02Z");

  auto back = store_.get_document("doc_00000001");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, doc.text);
  EXPECT_EQ(back->size, doc.size);
  EXPECT_EQ(back->char_count, 30);
  EXPECT_EQ(back->created_at, doc.created_at);
  EXPECT_EQ(back->status, "active");
  ASSERT_EQ(back->entities.size(), 2u);
  EXPECT_EQ(back->entities[0].created_at, doc.entities[0].created_at);
  EXPECT_EQ(back->entities[1].created_at, "2021-05-05T05:05:05Z");
  // Exact comparison works because a REAL column holds the same 8-byte double, so 0.85 comes back
  // bit for bit.
  EXPECT_EQ(back->entities[1].confidence, 0.85);
  EXPECT_EQ(back->entities[1].source, "ner");
  EXPECT_EQ(store_.get_document("doc_00000002")->status, "archived");
  EXPECT_THAT(raw_.rows("SELECT document_id FROM entities"),
              UnorderedElementsAre("doc_00000001", "doc_00000001"));
  // Documents and entities write no vault rows.
  EXPECT_EQ(raw_.count("vault") + raw_.count("vault_documents"), 0);
}

TEST_F(StoreTest, FailedAddDocumentLeavesNothingAndReleasesTheLock) {
  Document first = make_doc("doc_00000001", {make_entity("e_00000001")});
  store_.add_document(first);
  auto before = dump_all(tmp_ / "vault.db");

  // JSON has no form for NaN, and the library's own dump would write null in its place. The store
  // has to refuse it instead of storing a changed value.
  nlohmann::ordered_json nan_occurrence = {{"start", std::nan("")}};
  // In the cases with two entities the first one is acceptable and the second fails, so the error
  // arises after the call has begun its work. The unchanged dump then shows that the earlier part
  // was undone as well.
  struct {
    const char* name;
    Document doc;
  } cases[] = {
      {"entity id stored already",
       make_doc("doc_00000002", {make_entity("e_00000002"), make_entity("e_00000001")})},
      {"document id stored already", make_doc("doc_00000001")},
      {"two entities with one id",
       make_doc("doc_00000003", {make_entity("e_00000003"), make_entity("e_00000003")})},
      {"occurrence that JSON cannot hold",
       make_doc("doc_00000004",
                {make_entity("e_00000004"), make_entity("e_00000005", "«P-B»", {nan_occurrence})})},
  };
  for (auto& c : cases) {
    // Accepts any exception type, because the cases fail for different reasons, three in SQLite
    // and one in turning an occurrence into JSON. The type and code for a constraint are checked
    // separately below.
    EXPECT_ANY_THROW(store_.add_document(c.doc)) << c.name;
    EXPECT_EQ(dump_all(tmp_ / "vault.db"), before) << c.name;
    // Another thread gets the lock, and no transaction is left open.
    std::thread([&] { EXPECT_EQ(store_.snapshot()["doc_count"], 1); }).join();
  }
  try {
    Document again = make_doc("doc_00000001");
    store_.add_document(again);
    FAIL() << "a stored document id was accepted";
  } catch (const StoreError& e) {
    // This is the primary result code and not an extended one such as
    // SQLITE_CONSTRAINT_PRIMARYKEY. SQLite words a primary key clash as a failed UNIQUE
    // constraint, hence the text looked for next.
    EXPECT_EQ(e.sqlite_code(), SQLITE_CONSTRAINT);
    EXPECT_THAT(e.what(), ::testing::HasSubstr("UNIQUE"));
  }
  Document later = make_doc("doc_00000009", {make_entity("e_00000009")});
  store_.add_document(later);
  EXPECT_EQ(store_.snapshot()["doc_count"], 2);
}

TEST_F(StoreTest, OccurrencesKeepTheirFormOrderAndText) {
  using Json = nlohmann::ordered_json;
  Json client = Json::parse(R"({"end": 5, "start": 0, "label": "Stra\u00dfe \ud83d\ude00"})");
  Document doc = make_doc(
      "doc_00000001", {make_entity("e_00000001", "«P-AAAA»",
                                   {Json::parse(R"({"start": 0, "end": 5})"),
                                    Json::parse(R"({"start": 12, "end": 17})")}),
                       make_entity("e_00000002", "«P-AAAA»", {client}), make_entity("e_00000003")});
  store_.add_document(doc);
  // The stored text has a space after each comma and colon and escapes non-ASCII characters, while
  // dump() as called below does neither. So this check pins the bytes in the column, and the loop
  // further down compares parsed values by dumping both sides alike.
  EXPECT_THAT(
      raw_.rows("SELECT occurrences FROM entities ORDER BY id"),
      ElementsAre(R"([{"start": 0, "end": 5}, {"start": 12, "end": 17}])",
                  R"([{"end": 5, "start": 0, "label": "Stra\u00dfe \ud83d\ude00"}])", "[]"));
  auto back = store_.get_document("doc_00000001");
  ASSERT_TRUE(back);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(back->entities[i].occurrences.size(), doc.entities[i].occurrences.size());
    for (size_t k = 0; k < doc.entities[i].occurrences.size(); ++k) {
      EXPECT_EQ(back->entities[i].occurrences[k].dump(), doc.entities[i].occurrences[k].dump());
    }
  }
}

TEST_F(StoreTest, GetDocumentOrdersEntitiesById) {
  EXPECT_FALSE(store_.get_document("doc_00000001"));
  // Given out of order on purpose. The ids come back in byte order, where digits precede
  // upper-case letters: 0, 9, A.
  Document doc = make_doc("doc_00000001", {make_entity("e_9f000000"), make_entity("e_0a1b2c3d"),
                                           make_entity("e_Ab000000")});
  store_.add_document(doc);
  std::vector<std::string> ids;
  auto back = store_.get_document("doc_00000001");
  ASSERT_TRUE(back);
  for (const auto& e : back->entities) ids.push_back(e.id);
  EXPECT_THAT(ids, ElementsAre("e_0a1b2c3d", "e_9f000000", "e_Ab000000"));
  EXPECT_FALSE(store_.get_document("DOC_00000001"));
}

TEST_F(StoreTest, ListDocumentsNewestFirstWithEntityCounts) {
  EXPECT_THAT(store_.list_documents(), IsEmpty());
  Document older = make_doc("doc_00000001", {make_entity("e_00000001"), make_entity("e_00000002")});
  // Explicit times make the order independent of the clock. The older document is also added
  // first, so a listing in order of insertion would fail.
  older.created_at = "2024-01-01T00:00:00Z";
  Document newer = make_doc("doc_00000002");
  newer.created_at = "2024-01-02T00:00:00Z";
  store_.add_document(older);
  store_.add_document(newer);

  auto counts = [&] {
    std::vector<std::string> out;
    for (const auto& [doc, n] : store_.list_documents()) {
      // The listing leaves the entities out and reports their number beside each document, so a
      // caller who needs them has to use get_document.
      EXPECT_THAT(doc.entities, IsEmpty());
      EXPECT_EQ(doc.text, older.text);
      out.push_back(doc.id + ":" + std::to_string(n));
    }
    return out;
  };
  EXPECT_THAT(counts(), ElementsAre("doc_00000002:0", "doc_00000001:2"));
  Entity added = make_entity("e_00000003");
  ASSERT_TRUE(store_.add_entity("doc_00000002", added));
  EXPECT_TRUE(store_.delete_entity("e_00000001"));
  EXPECT_THAT(counts(), ElementsAre("doc_00000002:1", "doc_00000001:1"));
}

TEST_F(StoreTest, DeleteDocumentTakesItsEntitiesButNoVaultLink) {
  store_.upsert_entry("«P-AAAA»", "Anna", "PERSON", "doc_00000001");
  Document doc = make_doc("doc_00000001", {make_entity("e_00000001"), make_entity("e_00000002")});
  Document other = make_doc("doc_00000002", {make_entity("e_00000003")});
  store_.add_document(doc);
  store_.add_document(other);

  EXPECT_FALSE(store_.delete_document("doc_00000009"));
  EXPECT_TRUE(store_.delete_document("doc_00000001"));
  EXPECT_FALSE(store_.delete_document("doc_00000001"));
  EXPECT_FALSE(store_.get_entity("e_00000001"));
  EXPECT_THAT(raw_.rows("SELECT id FROM entities"), ElementsAre("e_00000003"));
  // The link still names the deleted document, since vault_documents has no foreign key to
  // documents.
  EXPECT_THAT(store_.get_entry("«P-AAAA»")->document_ids, ElementsAre("doc_00000001"));
}

TEST_F(StoreTest, EntityStatusDeleteAndAdd) {
  store_.upsert_entry("«P-AAAA»", "Anna", "PERSON", "doc_00000001");
  Document doc = make_doc("doc_00000001", {make_entity("e_00000001")});
  store_.add_document(doc);

  EXPECT_FALSE(store_.update_entity_status("e_99999999", "confirmed"));
  // Setting the status it already has still counts as found and returns the entity. The status is
  // stored as given, without a fixed list of values, as "anything" shows next.
  auto same = store_.update_entity_status("e_00000001", "review");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, "review");
  EXPECT_EQ(same->created_at, doc.entities[0].created_at);
  EXPECT_EQ(store_.update_entity_status("e_00000001", "anything")->status, "anything");

  EXPECT_TRUE(store_.delete_entity("e_00000001"));
  EXPECT_FALSE(store_.delete_entity("e_00000001"));
  EXPECT_TRUE(store_.get_entry("«P-AAAA»"));

  Entity orphan = make_entity("e_00000002");
  // An unknown document gives an empty result and not an exception, and the caller's entity is
  // left without a timestamp. A repeated entity id, tried at the end of this test, throws instead.
  EXPECT_FALSE(store_.add_entity("doc_00000009", orphan));
  EXPECT_TRUE(orphan.created_at.empty());
  EXPECT_EQ(raw_.count("entities"), 0);

  // The outermost braces are the vector, the next ones a single JSON object with two keys. "Sehr
  // geehrte Frau " has 18 characters, so 18 to 22 covers Anna with the end exclusive.
  Entity added = make_entity("e_00000002", "«P-AAAA»", {{{"start", 18}, {"end", 22}}});
  auto stored = store_.add_entity("doc_00000001", added);
  ASSERT_TRUE(stored);
  EXPECT_EQ(added.created_at.size(), 20u);
  EXPECT_EQ(stored->created_at, added.created_at);
  EXPECT_EQ(store_.get_entity("e_00000002")->occurrences.at(0).dump(), R"({"start":18,"end":22})");

  Entity clash = make_entity("e_00000002");
  EXPECT_THROW(store_.add_entity("doc_00000001", clash), StoreError);
  EXPECT_EQ(raw_.count("entities"), 1);
}

TEST_F(StoreTest, CorruptOccurrencesFailEveryReadOfTheEntity) {
  Document doc = make_doc("doc_00000001", {make_entity("e_00000001")});
  store_.add_document(doc);
  // Cuts the JSON off inside the first object, which SQLite accepts as ordinary text and which
  // fails only when the store parses it.
  raw_.exec("UPDATE entities SET occurrences = '[{\"start\": 0' WHERE id = 'e_00000001'");
  EXPECT_THROW(store_.get_entity("e_00000001"), StoreError);
  EXPECT_THROW(store_.get_document("doc_00000001"), StoreError);
  // The re-read fails inside the update's transaction, which takes the
  // change back with it.
  EXPECT_THROW(store_.update_entity_status("e_00000001", "confirmed"), StoreError);
  EXPECT_THAT(raw_.rows("SELECT status FROM entities"), ElementsAre("review"));
  // Listing only counts the entities and does not parse their occurrences, so it still works for
  // the damaged document.
  EXPECT_EQ(store_.list_documents().at(0).second, 1);
}

// ---------------------------------------------------------- word lists

TEST_F(StoreTest, WordlistOrderUniquenessAndIds) {
  struct {
    const char* type;
    const char* surface;
  } terms[] = {{"PERSON", "anna"}, {"PERSON", "\u00c4rger"}, {"COMPANY", "Acme"},
               {"PERSON", "Zora"}, {"PERSON", "Anna"},       {"ACCOUNT", "12345"}};
  std::vector<int64_t> ids;
  for (const auto& t : terms) {
    auto added = store_.add_wordlist_entry(t.type, t.surface);
    ASSERT_TRUE(added) << t.surface;
    EXPECT_EQ(added->type, t.type);
    EXPECT_EQ(added->surface, t.surface);
    ids.push_back(added->id);
  }
  EXPECT_THAT(ids, ElementsAre(1, 2, 3, 4, 5, 6));

  auto listed = [&](const std::optional<std::string>& type) {
    std::vector<std::string> out;
    for (const auto& e : store_.list_wordlist(type)) out.push_back(e.type + "/" + e.surface);
    return out;
  };
  // Sorted by type and then by surface, both as bytes: upper-case letters come before lower-case
  // ones, and the two-byte Ä comes after all ASCII. The ids, in contrast, follow the order of
  // adding.
  const std::vector<std::string> all = {"ACCOUNT/12345", "COMPANY/Acme", "PERSON/Anna",
                                        "PERSON/Zora",   "PERSON/anna",  "PERSON/\u00c4rger"};
  EXPECT_EQ(listed(std::nullopt), all);
  EXPECT_EQ(listed(""), all);
  EXPECT_THAT(listed("PERSON"),
              ElementsAre("PERSON/Anna", "PERSON/Zora", "PERSON/anna", "PERSON/\u00c4rger"));
  EXPECT_THAT(listed("person"), IsEmpty());

  // A repeated pair of type and surface gives an empty result and not an exception. It also uses
  // up no id: the next two additions get 7 and 8, as the deletion of 8 and the following id 9
  // confirm.
  EXPECT_FALSE(store_.add_wordlist_entry("PERSON", "Anna"));
  EXPECT_TRUE(store_.add_wordlist_entry("COMPANY", "Anna"));  // other type
  EXPECT_TRUE(store_.add_wordlist_entry("PERSON", "Anna "));  // other whitespace

  EXPECT_EQ(store_.list_wordlist().size(), 8u);
  EXPECT_FALSE(store_.delete_wordlist_entry(99));
  EXPECT_TRUE(store_.delete_wordlist_entry(8));
  EXPECT_FALSE(store_.delete_wordlist_entry(8));
  // Id 8 was the highest and has just been deleted. Without AUTOINCREMENT SQLite would hand out 8
  // again, and an id still held by a client could then mean another entry.
  EXPECT_EQ(store_.add_wordlist_entry("PERSON", "Neu")->id, 9);
  EXPECT_EQ(store_.list_wordlist("ACCOUNT").at(0).to_json().dump(),
            R"({"id":6,"type":"ACCOUNT","surface":"12345"})");
}

// ------------------------------------------------- threads and processes

TEST_F(StoreTest, ConcurrentUpsertsOfTheSameNewTokensMakeOneEntryEach) {
  // All threads write the same 100 tokens, but each links its own document id: 100 entries and 800
  // links. Every tenth round also stores a document with one entity, ten per thread, so 80 of
  // each.
  constexpr int kThreads = 8, kTokens = 100;
  std::atomic<int> errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTokens; ++i) {
        // An exception that leaves a thread's function ends the whole program, so it is caught and
        // counted here and checked after the join.
        try {
          store_.upsert_entry("«P-" + std::to_string(i) + "»", "name", "PERSON",
                              "doc_" + std::to_string(t));
          if (i % 10 == 0) {
            Document doc = make_doc(Store::new_doc_id(), {make_entity(Store::new_entity_id())});
            store_.add_document(doc);
            store_.list_entries("name");
          }
        } catch (const std::exception&) {
          ++errors;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(raw_.count("vault"), kTokens);
  EXPECT_EQ(raw_.count("vault_documents"), kThreads * kTokens);
  EXPECT_EQ(raw_.count("documents"), kThreads * kTokens / 10);
  EXPECT_EQ(raw_.count("entities"), kThreads * kTokens / 10);
}

// Another process holding the write lock makes a write wait, then fail with
// SQLite's busy error; add_document then leaves no transaction behind.
TEST_F(StoreTest, BusyDatabaseFailsAfterWaitingAndRollsBack) {
  // BEGIN IMMEDIATE takes the write lock at once without needing a write, so this connection can
  // stand in for another process.
  raw_.exec("BEGIN IMMEDIATE");
  Document doc = make_doc("doc_00000001", {make_entity("e_00000001")});
  try {
    store_.add_document(doc);
    FAIL() << "write succeeded while another connection held the lock";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.sqlite_code(), SQLITE_BUSY);
  }
  raw_.exec("COMMIT");
  Document again = make_doc("doc_00000001", {make_entity("e_00000001")});
  // This succeeds only if the failed call rolled back, since SQLite refuses to begin a transaction
  // inside an open one, and the same ids would clash had any of its rows stayed.
  store_.add_document(again);
  EXPECT_EQ(raw_.count("entities"), 1);
}

// ------------------------------------------------------- transactions

TEST_F(StoreTest, TransactionStoresAllOrNothing) {
  Document doc = make_doc("doc_00000001", {make_entity("e_00000001")});
  // Follows the order a real write needs: entry first, then the document, then the link to it. The
  // exception comes when all three are done, and it must reach the caller with its own type.
  EXPECT_THROW(store_.write([&](Store::Transaction& tx) {
    tx.upsert_entry("«P-AAAA»", "Anna", "PERSON");
    tx.add_document(doc);
    tx.upsert_entry("«P-AAAA»", "Anna", "PERSON", doc.id);
    throw std::runtime_error("fails after every write");
  }),
               std::runtime_error);
  // Counts cannot be negative, so a sum of zero proves all four tables empty.
  EXPECT_EQ(raw_.count("vault") + raw_.count("vault_documents") + raw_.count("documents") +
                raw_.count("entities"),
            0);
  // The store is usable again, and a transaction that ends keeps all of it.
  store_.write([&](Store::Transaction& tx) {
    tx.upsert_entry("«P-AAAA»", "Anna", "PERSON");
    tx.add_document(doc);
    tx.upsert_entry("«P-AAAA»", "Anna", "PERSON", doc.id);
  });
  EXPECT_THAT(store_.get_entry("«P-AAAA»")->document_ids, ElementsAre("doc_00000001"));
  EXPECT_EQ(raw_.count("entities"), 1);
}

// Writes that queue up while another commits go into one transaction
// together; one of them failing takes back its own writes only, and its
// caller alone sees its error.
TEST_F(StoreTest, QueuedWritesCommitTogetherAndFailAlone) {
  // The first flag reports that the leader is inside its transaction, the second lets it finish.
  // Holding it there makes sure that the other writes arrive while one is in progress, without
  // depending on timing.
  std::atomic<bool> leader_running{false}, release{false};
  std::thread leader([&] {
    store_.write([&](Store::Transaction& tx) {
      leader_running = true;
      while (!release) std::this_thread::yield();
      Document doc = make_doc("doc_00000000");
      tx.add_document(doc);
    });
  });
  while (!leader_running) std::this_thread::yield();

  constexpr int kQueued = 6;
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed. An element left empty means that its write raised nothing.
  std::vector<std::string> errors(kQueued);
  std::vector<std::thread> queued;
  for (int i = 1; i <= kQueued; ++i) {
    queued.emplace_back([&, i] {
      try {
        store_.write([&](Store::Transaction& tx) {
          tx.put_entry("«P-000" + std::to_string(i) + "»", "Name " + std::to_string(i), "PERSON");
          Document doc = make_doc("doc_0000000" + std::to_string(i));
          tx.add_document(doc);
          // Odd numbers fail after both of their writes, so 1, 3 and 5 have something to take back
          // while 2, 4 and 6 must survive in between.
          if (i % 2) throw std::runtime_error("write " + std::to_string(i) + " fails");
        });
      } catch (const std::exception& e) {
        errors[i - 1] = e.what();
      }
    });
  }
  // Every queued write waits behind the leader before it may go on.
  while (store_.queued_writes() < kQueued + 1) std::this_thread::yield();
  // The loop above has waited until queued_writes reached 7, the six plus the leader, which counts
  // itself while it runs. Releasing it earlier could let some writes arrive too late to be queued
  // behind it.
  release = true;
  leader.join();
  for (auto& th : queued) th.join();

  for (int i = 1; i <= kQueued; ++i) {
    const bool fails = i % 2;
    SCOPED_TRACE(i);
    EXPECT_EQ(errors[i - 1], fails ? "write " + std::to_string(i) + " fails" : "");
    EXPECT_EQ(store_.get_entry("«P-000" + std::to_string(i) + "»").has_value(), !fails);
    EXPECT_EQ(store_.get_document("doc_0000000" + std::to_string(i)).has_value(), !fails);
  }
  EXPECT_TRUE(store_.get_document("doc_00000000").has_value());
  EXPECT_EQ(store_.queued_writes(), 0u);
}

// Ids drawn again when taken, by the database or earlier in the transaction.
TEST(StoreIdTest, TakenIdsAreDrawnAgain) {
  TempDir tmp;
  // How the draws are used: 5 for the first entity; 5, 5, 6 for the second, as 5 is taken; 5 for
  // the document, whose ids are separate; then 5, 6, 7 in the next transaction. All eight are
  // consumed, and at() would throw on a ninth.
  std::vector<uint32_t> draws = {5, 5, 5, 6, 5, 5, 6, 7};
  size_t next = 0;
  Store store((tmp / "vault.db").string(), [&] { return draws.at(next++); });
  std::vector<std::string> ids;
  store.write([&](Store::Transaction& tx) {
    // Braces evaluate their elements from left to right, so the first entity draws first. Neither
    // entity is stored yet when the second id is drawn, so ids handed out earlier in the
    // transaction must count as taken too.
    Document doc = make_doc("", {make_entity(tx.new_entity_id()), make_entity(tx.new_entity_id())});
    doc.id = tx.new_doc_id();
    tx.add_document(doc);
    ids = {doc.entities[0].id, doc.entities[1].id, doc.id};
  });
  EXPECT_THAT(ids, ElementsAre("e_00000005", "e_00000006", "doc_00000005"));
  store.write([&](Store::Transaction& tx) {
    EXPECT_EQ(tx.new_entity_id(), "e_00000007");  // 5 and 6 are stored
  });

  // A source that never gives a free id fails the transaction, which then
  // stores nothing.
  draws.assign(2000, 5);
  // The source captured draws and next by reference, so the open store now draws only fives, and
  // doc_00000005 is taken. The store must give up within 2000 tries, or at() would throw
  // out_of_range and not the StoreError expected here.
  next = 0;
  try {
    store.write([&](Store::Transaction& tx) {
      tx.upsert_entry("«P-AAAA»", "Anna", "PERSON");
      tx.new_doc_id();
    });
    FAIL() << "no free id was found, yet the transaction went through";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.sqlite_code(), SQLITE_FULL);
  }
  EXPECT_FALSE(store.get_entry("«P-AAAA»"));
}

// ------------------------------------------------- alternative tokens

constexpr const char* kSalt = "c2FsdC1mb3ItdGVzdHMtb25seS0wMTIzNDU2Nzg5YWJj";

// Two cleartexts `stem` + number whose first token codes coincide under
// `salt`: about 1,300 tries find one by the birthday bound of 20 bits.
std::pair<std::string, std::string> colliding_pair(const std::string& salt,
                                                   const std::string& stem) {
  std::unordered_map<std::string, std::string> seen;
  for (int i = 0;; ++i) {
    std::string c = stem + std::to_string(i);
    // When the code is already there, emplace changes nothing and returns the earlier element,
    // whose cleartext forms the pair with the present one. The codes are computed without a type,
    // so a pair collides whichever one type both are given. Equal salt and stem give the same pair
    // on each run.
    auto [it, fresh] = seen.emplace(token_codes(c, salt)[0], c);
    if (!fresh) return {it->second, c};
  }
}

// A store on a file whose salt is known, so that collisions can be made.
class TokenTest : public ::testing::Test {
 protected:
  // The order is the reverse of the other fixture: seeded writes the salt through a connection of
  // its own that closes on return, then raw_ opens the file, and store_ comes last. Were store_
  // declared before raw_, it would find no salt and make a random one.
  TokenTest() : raw_(seeded(tmp_ / "vault.db")), store_((tmp_ / "vault.db").string()) {}

  static fs::path seeded(const fs::path& db) {
    RawDb raw(db);
    raw.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    raw.exec(std::string("INSERT INTO meta VALUES ('vault_salt', '") + kSalt + "')");
    return db;
  }

  std::string assign(const std::string& cleartext, const std::string& type = "PERSON") {
    std::string token;
    // Choosing the token and storing its entry share one transaction, so no other write can claim
    // the token in between. If the entry exists already, the upsert only refreshes it and keeps
    // its text.
    store_.write([&](Store::Transaction& tx) {
      token = tx.assign_token(cleartext, type);
      tx.upsert_entry(token, cleartext, type);
    });
    return token;
  }

  TempDir tmp_;
  RawDb raw_;
  Store store_;
};

TEST_F(TokenTest, CollidingCleartextsGetTokensOfTheirOwnForGood) {
  // This and the next assertions check the setup: the store took over the planted salt, and the
  // two cleartexts really share their first candidate. Without that, the rest would pass or fail
  // for the wrong reason.
  ASSERT_EQ(store_.vault_salt(), kSalt);
  auto [a, b] = colliding_pair(kSalt, "Mandant ");
  const auto ta = token_candidates(a, "PERSON", kSalt), tb = token_candidates(b, "PERSON", kSalt);
  ASSERT_EQ(ta[0], tb[0]);
  ASSERT_EQ(ta[0], build_token(a, "PERSON", kSalt));

  // The order of assignment decides: a comes first and takes the shared token, so b finds it
  // occupied by another cleartext and moves on to its second candidate.
  EXPECT_EQ(assign(a), ta[0]);
  EXPECT_EQ(assign(b), tb[1]);  // the next window of b's own digest
  EXPECT_EQ(store_.get_entry(ta[0])->cleartext, a);
  EXPECT_EQ(store_.get_entry(tb[1])->cleartext, b);
  // The same answers from then on, also under a type of the same prefix.
  EXPECT_EQ(assign(a), ta[0]);
  EXPECT_EQ(assign(b), tb[1]);
  EXPECT_EQ(assign(b, "COMPANY"), token_candidates(b, "COMPANY", kSalt)[0]);

  // An edited entry goes on being found by the cleartext it was made for.
  store_.update_entry(ta[0], "Mandant (umbenannt)");
  EXPECT_EQ(assign(a), ta[0]);
  EXPECT_EQ(assign(b), tb[1]);
  EXPECT_EQ(store_.get_entry(ta[0])->cleartext, "Mandant (umbenannt)");
  store_.update_entry(ta[0], "noch einmal");
  EXPECT_EQ(assign(a), ta[0]);

  // With the first candidate freed, b keeps the token it has.
  ASSERT_TRUE(store_.delete_entry(ta[0]));
  // The shared token is free again, yet b must not move there, or one cleartext would have two
  // tokens and texts already written with the old one would disagree with new ones. Then a gets
  // its first candidate back with a new entry holding its original text.
  EXPECT_EQ(assign(b), tb[1]);
  EXPECT_EQ(assign(a), ta[0]);
  EXPECT_EQ(store_.get_entry(ta[0])->cleartext, a);
}

// Entries that the daemon stored before alternative tokens: a collision that
// was merged stays merged, a new colliding cleartext gets a token of its own,
// and an entry edited back then stays its first candidate's entry.
TEST_F(TokenTest, EntriesFromBeforeAlternativeTokensKeepTheirMeaning) {
  auto [a, b] = colliding_pair(kSalt, "Kanzlei ");
  auto [c, d] = colliding_pair(kSalt, "Gericht ");
  const std::string t = build_token(a, "COMPANY", kSalt);
  const std::string u = build_token(c, "COMPANY", kSalt);
  // Written by raw SQL to have rows that did not pass through assign_token. The first holds a
  // under the token it shares with b; the second sits at c's first candidate but holds an edited
  // text.
  raw_.exec("INSERT INTO vault VALUES ('" + t + "', '" + a +
            "', 'COMPANY', '2020-01-01T00:00:00Z', '2020-01-01T00:00:00Z')");
  raw_.exec("INSERT INTO vault VALUES ('" + u +
            "', 'von Hand geändert', 'COMPANY', '2020-01-01T00:00:00Z', "
            "'2020-01-01T00:00:00Z')");

  EXPECT_EQ(assign(a, "COMPANY"), t);
  EXPECT_EQ(assign(b, "COMPANY"), token_candidates(b, "COMPANY", kSalt)[1]);
  // The stored text differs from c, yet c gets this token and not its next candidate: the row is
  // taken as an edited entry of c. The upsert inside assign then leaves the edited text in place.
  EXPECT_EQ(assign(c, "COMPANY"), u);
  EXPECT_EQ(store_.get_entry(u)->cleartext, "von Hand geändert");
}

}  // namespace
}  // namespace zelvar
