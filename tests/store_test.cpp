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
  std::optional<std::string> old_;
};

// A second, raw connection to the same file, for looking behind the store.
class RawDb {
 public:
  explicit RawDb(const fs::path& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close(db_); }

  void exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
    sqlite3_free(err);
  }
  // Every row of `sql`, its columns joined with "|" (NULL as "NULL").
  std::vector<std::string> rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    std::vector<std::string> out;
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i) row += "|";
        const auto* t = sqlite3_column_text(stmt, i);
        row += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
  }
  int64_t count(const std::string& table) {
    return std::stoll(rows("SELECT count(*) FROM " + table).at(0));
  }

 private:
  sqlite3* db_ = nullptr;
};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Every row of every table, for comparing a database before and after.
std::vector<std::string> dump_all(const fs::path& path) {
  RawDb raw(path);
  std::vector<std::string> out;
  for (const char* table :
       {"meta", "vault", "vault_documents", "documents", "entities", "wordlists", "sqlite_master"}) {
    for (auto& row : raw.rows(std::string("SELECT * FROM ") + table + " ORDER BY 1, 2"))
      out.push_back(std::string(table) + ": " + row);
  }
  return out;
}

const std::regex kSaltForm("[A-Za-z0-9_-]{43}");

// ------------------------------------------------------------ opening

TEST(StoreOpenTest, FreshDirectoryTreeGetsSchemaSaltAndPrivateModes) {
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0755);
  fs::path db = tmp / "a/b/vault.db";
  Store store(db.string());

  EXPECT_TRUE(store.unlocked());
  EXPECT_EQ(store.db_path(), db.string());
  EXPECT_TRUE(std::regex_match(store.vault_salt(), kSaltForm)) << store.vault_salt();
  EXPECT_EQ(store.snapshot(), (std::map<std::string, int64_t>{{"doc_count", 0}, {"vault_count", 0}}));

  // New directories and files are private; the existing directory is untouched.
  EXPECT_EQ(mode_of(tmp.path()), 0755u);
  EXPECT_EQ(mode_of(tmp / "a"), 0700u);
  EXPECT_EQ(mode_of(tmp / "a/b"), 0700u);
  EXPECT_EQ(mode_of(db), 0600u);
  EXPECT_EQ(mode_of(db.string() + "-wal"), 0600u);
  EXPECT_EQ(mode_of(db.string() + "-shm"), 0600u);

  RawDb raw(db);
  EXPECT_THAT(raw.rows("SELECT type, name FROM sqlite_master "
                       "WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"),
              ElementsAre("table|meta", "table|vault", "table|vault_documents", "table|documents",
                          "table|entities", "index|idx_entities_doc", "index|idx_entities_token",
                          "table|wordlists"));
  EXPECT_THAT(raw.rows("SELECT key, value FROM meta"),
              ElementsAre("vault_salt|" + store.vault_salt()));
  EXPECT_THAT(raw.rows("PRAGMA journal_mode"), ElementsAre("wal"));
}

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
  auto columns = [&](const std::string& table) {
    // name|type|notnull|default|pk
    return raw.rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" +
                    table + "') ORDER BY cid");
  };
  EXPECT_THAT(columns("meta"), ElementsAre("key|TEXT|0|NULL|1", "value|TEXT|1|NULL|0"));
  EXPECT_THAT(columns("vault"),
              ElementsAre("token|TEXT|0|NULL|1", "cleartext|TEXT|1|NULL|0", "type|TEXT|1|NULL|0",
                          "created_at|TEXT|1|NULL|0", "last_used|TEXT|1|NULL|0"));
  EXPECT_THAT(columns("vault_documents"),
              ElementsAre("token|TEXT|1|NULL|1", "document_id|TEXT|1|NULL|2"));
  EXPECT_THAT(columns("documents"),
              ElementsAre("id|TEXT|0|NULL|1", "filename|TEXT|1|NULL|0", "kind|TEXT|1|NULL|0",
                          "language|TEXT|1|NULL|0", "size|INTEGER|1|NULL|0",
                          "char_count|INTEGER|1|NULL|0", "text|TEXT|1|NULL|0",
                          "created_at|TEXT|1|NULL|0", "status|TEXT|1|'active'|0"));
  EXPECT_THAT(columns("entities"),
              ElementsAre("id|TEXT|0|NULL|1", "document_id|TEXT|1|NULL|0", "type|TEXT|1|NULL|0",
                          "surface|TEXT|1|NULL|0", "token|TEXT|1|NULL|0",
                          "confidence|REAL|1|NULL|0", "status|TEXT|1|NULL|0",
                          "occurrences|TEXT|1|NULL|0", "source|TEXT|1|NULL|0",
                          "created_at|TEXT|1|NULL|0"));
  EXPECT_THAT(columns("wordlists"),
              ElementsAre("id|INTEGER|0|NULL|1", "type|TEXT|1|NULL|0", "surface|TEXT|1|NULL|0"));

  // Foreign keys: table|from|to|on_delete.
  auto fks = [&](const std::string& table) {
    return raw.rows("SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('" +
                    table + "')");
  };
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
  EXPECT_THAT(indexes("entities"),
              ElementsAre("idx_entities_doc|0|c", "idx_entities_token|0|c",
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
  RawDb(db).exec("DELETE FROM meta");
  Store store(db.string());
  EXPECT_NE(store.vault_salt(), old_salt);
  EXPECT_TRUE(std::regex_match(store.vault_salt(), kSaltForm));
  ASSERT_TRUE(store.get_entry("«P-AAAA»"));
  EXPECT_EQ(store.get_entry("«P-AAAA»")->cleartext, "Anna");
}

TEST(StoreOpenTest, DefaultPathFollowsZelvarDbAndHome) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path().c_str());
  {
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
  EXPECT_GT(ids.size(), 95u);  // 32 random bits each
  EXPECT_TRUE(std::regex_match(now_iso(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << now_iso();
}

}  // namespace
}  // namespace zelvar
