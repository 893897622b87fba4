// Durability of the store's shared WAL syncs, proved with a simulated power
// cut: detections run on several threads through a file layer that tracks
// which bytes were synced; at some instant the durable state of the files is
// copied, as a disk would hold it after the power failed, and reopened.
#include "zelvar_service/group_sync.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "power_cut_vfs.h"
#include "zelvar_service/detect_workflow.h"
#include "zelvar_service/store.h"

namespace zelvar {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "zelvar-power-cut-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> column(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
  std::vector<std::string> out;
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* t = sqlite3_column_text(stmt, 0);
    out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
  }
  sqlite3_finalize(stmt);
  return out;
}

// A detection that was answered: its document id and its entities' tokens.
struct Acknowledged {
  std::string doc_id;
  std::set<std::string> tokens;
};

TEST(GroupSyncTest, AnsweredDetectionsSurviveAPowerCutWholeAndNoneIsHalfStored) {
  testing::PowerCutVfs& vfs = testing::PowerCutVfs::install();
  TempDir live, after_cut;
  auto store = std::make_unique<Store>((live.path() / "vault.db").string());

  constexpr int kThreads = 8;
  std::mutex mu;
  std::vector<Acknowledged> answered;
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        DetectRequest req;
        // New entities in every request, and one shared by all of them.
        for (int k = 0; k < 6; ++k) {
          req.text += "Kontakt: mandant" + std::to_string(t) + "x" + std::to_string(i) + "x" +
                      std::to_string(k) + "@kanzlei-beispiel.de. ";
        }
        req.text += "Zentrale: info@kanzlei-beispiel.de.";
        try {
          nlohmann::ordered_json reply = post_detect(*store, req);
          Acknowledged a{reply["id"].get<std::string>(), {}};
          for (const auto& e : reply["entities"]) a.tokens.insert(e["token"].get<std::string>());
          std::lock_guard<std::mutex> guard(mu);
          answered.push_back(std::move(a));
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  // Let enough detections finish that the WAL has been checkpointed and
  // restarted at least once, then cut the power in the middle of the load.
  for (int waited = 0; waited < 600; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> guard(mu);
    if (answered.size() >= 400) break;
  }
  std::vector<Acknowledged> before_cut;
  {
    std::lock_guard<std::mutex> guard(mu);
    before_cut = answered;
  }
  vfs.copy_durable(live.path(), after_cut.path());
  stop = true;
  for (auto& th : threads) th.join();
  store.reset();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_GE(before_cut.size(), 50u);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((after_cut.path() / "vault.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(column(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(column(db, "PRAGMA foreign_key_check"), std::vector<std::string>{});

  // Every answered detection is there whole: its document, its entities and
  // the vault entries of their tokens, linked to it.
  for (const Acknowledged& a : before_cut) {
    EXPECT_EQ(column(db, "SELECT count(*) FROM documents WHERE id = '" + a.doc_id + "'"),
              std::vector<std::string>{"1"})
        << a.doc_id;
    EXPECT_EQ(column(db, "SELECT count(*) FROM entities WHERE document_id = '" + a.doc_id + "'"),
              std::vector<std::string>{std::to_string(a.tokens.size())})
        << a.doc_id;
    std::vector<std::string> linked =
        column(db, "SELECT token FROM vault_documents WHERE document_id = '" + a.doc_id + "'");
    EXPECT_EQ(std::set<std::string>(linked.begin(), linked.end()), a.tokens) << a.doc_id;
  }
  // And no detection is there in part: every vault entry is linked to a
  // stored document, and every stored entity's entry links its document.
  EXPECT_EQ(column(db,
                   "SELECT count(*) FROM vault WHERE token NOT IN "
                   "(SELECT token FROM vault_documents WHERE document_id IN "
                   "(SELECT id FROM documents))"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(column(db,
                   "SELECT count(*) FROM entities e WHERE NOT EXISTS (SELECT 1 FROM "
                   "vault_documents l WHERE l.token = e.token AND l.document_id = e.document_id)"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(column(db,
                   "SELECT count(*) FROM documents d WHERE NOT EXISTS "
                   "(SELECT 1 FROM entities e WHERE e.document_id = d.id)"),
            std::vector<std::string>{"0"});
  sqlite3_close(db);
}

// A WAL file whose sync takes a while and is counted; nothing else is used.
struct SlowFile {
  static int sync(sqlite3_file*, int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ++syncs;
    return fail ? SQLITE_IOERR_FSYNC : SQLITE_OK;
  }
  static inline std::atomic<int> syncs{0};
  static inline std::atomic<bool> fail{false};
  static inline const sqlite3_io_methods kMethods = [] {
    sqlite3_io_methods m{};
    m.iVersion = 1;
    m.xSync = &SlowFile::sync;
    return m;
  }();
  sqlite3_file base{&kMethods};
};

// Commits that wait at the same time share syncs, every wait returns only
// after a sync that began after its commit, and a failed sync is reported to
// the waiter that ran it while the next waiter syncs again.
TEST(GroupSyncTest, WaitersShareSyncsThatBeginAfterTheirCommits) {
  SlowFile file;
  GroupSync sync(std::chrono::microseconds(0));
  constexpr int kThreads = 8, kCommits = 20;
  std::vector<std::thread> threads;
  std::atomic<int> early{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCommits; ++i) {
        const int syncs_before = SlowFile::syncs;
        uint64_t n = sync.committed(&file.base);
        sync.wait(n);
        if (SlowFile::syncs <= syncs_before) ++early;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(early.load(), 0);
  EXPECT_EQ(sync.syncs(), static_cast<uint64_t>(SlowFile::syncs.load()));
  // Eight threads that do nothing but commit always find a sync in flight.
  EXPECT_LT(SlowFile::syncs.load(), kThreads * kCommits);

  SlowFile::fail = true;
  uint64_t n = sync.committed(&file.base);
  EXPECT_THROW(sync.wait(n), StoreError);
  SlowFile::fail = false;
  sync.wait(n);  // syncs again, now successfully
}

}  // namespace
}  // namespace zelvar
