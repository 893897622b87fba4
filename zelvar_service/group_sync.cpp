#include "zelvar_service/group_sync.h"

#include <sqlite3.h>

#include <algorithm>

#include "zelvar_service/sqlite_statement.h"

namespace zelvar {
namespace {

// Commits closer together than this count as a busy store.
constexpr std::chrono::milliseconds kBusyWindow(20);

}  // namespace

GroupSync::~GroupSync() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return !syncing_; });
}

uint64_t GroupSync::committed(sqlite3_file* wal) {
  std::lock_guard<std::mutex> lock(mu_);
  wal_ = wal;
  return ++committed_;
}

void GroupSync::wait(uint64_t n) {
  std::unique_lock<std::mutex> lock(mu_);
  while (durable_ < n) {
    if (syncing_) {
      cv_.wait(lock);
      continue;
    }
    syncing_ = true;
    const bool busy = Clock::now() - last_sync_end_ < kBusyWindow;
    if (busy && committed_ - durable_ == 1 && gather_.count() > 0) {
      // The lock is released while waiting, so other commits can be numbered.
      cv_.wait_for(lock, gather_, [] { return false; });
    }
    // Every commit numbered so far has its frames in the WAL file already,
    // so this one sync covers all of them.
    const uint64_t target = committed_;
    sqlite3_file* wal = wal_;
    lock.unlock();
    // Through the file object, so that the sync takes SQLite's own path to
    // the file (and a test's file layer sees it).
    int rc = wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL);
    lock.lock();
    syncing_ = false;
    last_sync_end_ = Clock::now();
    if (rc == SQLITE_OK) {
      durable_ = std::max(durable_, target);
      ++syncs_;
    }
    cv_.notify_all();
    if (rc != SQLITE_OK) throw StoreError("cannot sync the write-ahead log", rc & 0xFF);
  }
}

uint64_t GroupSync::syncs() const {
  std::lock_guard<std::mutex> lock(mu_);
  return syncs_;
}

}  // namespace zelvar
