/*
 * Holds one process-wide stop flag that only ever goes from false to true, and turns it into a 503
 * at checkpoints.
 */
#include "zelvar_service/work_stop.h"

#include <atomic>
#include <string>

#include "zelvar_service/http_error.h"

namespace zelvar {

namespace {

std::atomic<bool> stop_requested{false};

}  // namespace

// Relaxed order suffices because the flag publishes no other data.
void request_work_stop() { stop_requested.store(true, std::memory_order_relaxed); }

bool work_stop_requested() { return stop_requested.load(std::memory_order_relaxed); }

void throw_if_work_stopped() {
  if (work_stop_requested()) throw HttpError(503, std::string(WORK_STOPPED_MESSAGE));
}

}  // namespace zelvar
