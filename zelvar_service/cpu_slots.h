// Lets CPU-bound work run on as many threads at once as there are
// processors, in the order in which it asked. More would not finish sooner:
// they would share the processors with each other and with the short
// requests (/reid, vault reads) that must answer at once while detections
// run, and the processors would switch between them.
#ifndef ZELVAR_SERVICE_CPU_SLOTS_H_
#define ZELVAR_SERVICE_CPU_SLOTS_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zelvar {

// Thread-safe. Not copyable.
class CpuSlots {
 public:
  explicit CpuSlots(size_t slots);
  CpuSlots(const CpuSlots&) = delete;
  CpuSlots& operator=(const CpuSlots&) = delete;

  // Holds one slot for its lifetime; waits, first come first served, until
  // one is free.
  class Hold {
   public:
    explicit Hold(CpuSlots& slots);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    CpuSlots& slots_;
  };

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t free_;
  uint64_t next_ticket_ = 0;  // handed to the next thread that asks
  uint64_t serving_ = 0;      // tickets below this one have a slot or had one
};

// The slots that detections share: one per processor.
CpuSlots& detection_slots();

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_CPU_SLOTS_H_
