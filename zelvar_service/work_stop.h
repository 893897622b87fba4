// The daemon-wide request to stop long work: set once when the daemon
// shuts down and requests are still running after the drain grace, read at
// the checkpoints of long work such as detection.
#ifndef ZELVAR_SERVICE_WORK_STOP_H_
#define ZELVAR_SERVICE_WORK_STOP_H_

#include <string_view>

namespace zelvar {

// The detail of the 503 reply to a request that was stopped.
inline constexpr std::string_view WORK_STOPPED_MESSAGE = "the daemon is shutting down";

// Asks all running and future work to stop. Thread-safe; cannot be undone.
void request_work_stop();

// True once request_work_stop() was called. Thread-safe and cheap.
bool work_stop_requested();

// Throws HttpError(503, WORK_STOPPED_MESSAGE) once a stop was requested.
void throw_if_work_stopped();

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_WORK_STOP_H_
