#include "zelvar_service/cpu_slots.h"

#include <algorithm>
#include <thread>

namespace zelvar {

CpuSlots::CpuSlots(size_t slots) : free_(std::max<size_t>(1, slots)) {}

CpuSlots::Hold::Hold(CpuSlots& slots) : slots_(slots) {
  std::unique_lock<std::mutex> lock(slots_.mu_);
  const uint64_t ticket = slots_.next_ticket_++;
  slots_.cv_.wait(lock, [&] { return ticket == slots_.serving_ && slots_.free_ > 0; });
  --slots_.free_;
  ++slots_.serving_;
  // The next ticket may take a slot that is still free.
  slots_.cv_.notify_all();
}

CpuSlots::Hold::~Hold() {
  {
    std::lock_guard<std::mutex> guard(slots_.mu_);
    ++slots_.free_;
  }
  slots_.cv_.notify_all();
}

CpuSlots& detection_slots() {
  static CpuSlots* slots = new CpuSlots(std::thread::hardware_concurrency());  // used until exit
  return *slots;
}

}  // namespace zelvar
