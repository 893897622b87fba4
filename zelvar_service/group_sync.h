// Group commit: makes committed WAL transactions durable with one sync of the
// WAL file shared by every commit made before the sync began.
//
// Commits are numbered in the order in which they were written to the WAL.
// A thread that needs commit n on stable storage calls wait(n): when a sync
// that began after commit n is finished, it returns at once; when a sync is
// in flight it waits for it and looks again; otherwise it syncs the WAL
// itself, covering every commit numbered so far, while later commits queue
// behind it for the next sync. A sync is therefore never skipped, and no
// more than one runs at a time.
//
// On a fast disk a sync is over before the next request commits, and every
// commit would get a sync of its own. So while commits come close together
// (the last sync ended less than a busy window ago), a thread that would
// sync for its own commit alone first waits a short gathering delay for
// other commits to join it. An idle store syncs at once.
#ifndef ZELVAR_SERVICE_GROUP_SYNC_H_
#define ZELVAR_SERVICE_GROUP_SYNC_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct sqlite3_file;

namespace zelvar {

class GroupSync {
 public:
  // `gather`: the longest wait for other commits before a sync.
  explicit GroupSync(std::chrono::microseconds gather = std::chrono::microseconds(2000))
      : gather_(gather) {}
  // Waits for a sync in flight, so that the file it uses stays open.
  ~GroupSync();
  GroupSync(const GroupSync&) = delete;
  GroupSync& operator=(const GroupSync&) = delete;

  // Records a commit whose frames have been written to `wal` (SQLite's WAL
  // file object of the connection), and returns its number. Called by the
  // committing thread while it still holds the lock that orders commits, so
  // numbers follow the WAL's order.
  uint64_t committed(sqlite3_file* wal);

  // Returns once commit `n` is on stable storage. Throws StoreError when the
  // sync fails; a later wait tries again with a sync of its own.
  void wait(uint64_t n);

  // Syncs performed so far (for tests and diagnostics).
  uint64_t syncs() const;

 private:
  using Clock = std::chrono::steady_clock;
  const std::chrono::microseconds gather_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  sqlite3_file* wal_ = nullptr;
  uint64_t committed_ = 0;  // number of the latest commit
  uint64_t durable_ = 0;    // every commit up to this one is synced
  uint64_t syncs_ = 0;
  bool syncing_ = false;
  Clock::time_point last_sync_end_;  // default: long ago
};

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_GROUP_SYNC_H_
