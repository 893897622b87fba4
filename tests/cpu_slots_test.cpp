// CPU slots: never more holders than slots, and every waiter gets its turn.
#include "zelvar_service/cpu_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zelvar {
namespace {

// Twelve threads compete for one, two and then three slots, while shared atomic counters record
// the peak number inside and the number that finished.
TEST(CpuSlotsTest, AtMostTheSlotsRunAndAllFinish) {
  for (size_t n : {1, 2, 3}) {
    CpuSlots slots(n);
    std::atomic<int> holding{0}, most{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
      threads.emplace_back([&] {
        const CpuSlots::Hold hold(slots);
        const int now = ++holding;
        int seen = most.load();
        // A failed exchange reloads seen, so a higher peak from another thread is kept.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Lowered while the slot is still held, so the next holder is not counted alongside this
        // one.
        --holding;
        ++done;
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(done.load(), 12);
    EXPECT_LE(most.load(), static_cast<int>(n));
    EXPECT_GE(most.load(), 1);
  }
}

}  // namespace
}  // namespace zelvar
