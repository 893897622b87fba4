// Gives the memory that large requests leave behind back to the system.
//
// The daemon runs with one malloc arena. A detection of a large text
// allocates and frees blocks of many sizes; what is freed in the middle of
// the heap stays with the process, since only the heap's top can shrink, so
// resident memory creeps up under a steady load although nothing leaks.
// malloc_trim hands the free pages inside the heap back as well.
#ifndef ZELVAR_SERVICE_MEMORY_TRIM_H_
#define ZELVAR_SERVICE_MEMORY_TRIM_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zelvar {

// Trims the heap every `period` on a thread of its own, from construction
// until destruction.
class MemoryTrimmer {
 public:
  explicit MemoryTrimmer(std::chrono::milliseconds period);
  ~MemoryTrimmer();
  MemoryTrimmer(const MemoryTrimmer&) = delete;
  MemoryTrimmer& operator=(const MemoryTrimmer&) = delete;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_MEMORY_TRIM_H_
