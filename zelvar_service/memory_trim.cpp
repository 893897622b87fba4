/*
 * A background thread alternates timed waits with heap trims until the destructor wakes and joins
 * it.
 */
#include "zelvar_service/memory_trim.h"

#include <malloc.h>

namespace zelvar {

MemoryTrimmer::MemoryTrimmer(std::chrono::milliseconds period) {
  thread_ = std::thread([this, period] {
    std::unique_lock<std::mutex> lock(mu_);
    while (!cv_.wait_for(lock, period, [this] { return stopping_; })) {
      // Released while trimming, so that the destructor can set the flag meanwhile.
      lock.unlock();
      malloc_trim(0);
      lock.lock();
    }
  });
}

MemoryTrimmer::~MemoryTrimmer() {
  {
    std::lock_guard<std::mutex> guard(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

}  // namespace zelvar
