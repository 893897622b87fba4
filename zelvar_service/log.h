// The daemon's log: one line per event on standard error, filtered by level.
// Lines carry no request content: callers pass only methods, route
// templates, statuses, durations, paths of the daemon's own files and
// exception messages that hold no input.
#ifndef ZELVAR_SERVICE_LOG_H_
#define ZELVAR_SERVICE_LOG_H_

#include <optional>
#include <string_view>

namespace zelvar {

enum class LogLevel { kError = 0, kWarn = 1, kInfo = 2, kDebug = 3 };

// The level named "error", "warn", "info" or "debug"; nullopt for any other
// text.
std::optional<LogLevel> parse_log_level(std::string_view name);

// Lines above `level` are dropped from now on. The default is kInfo.
// Thread-safe.
void set_log_level(LogLevel level);

// True when a line at `level` would be written. Thread-safe.
bool log_enabled(LogLevel level);

// Writes "<UTC time> <level> <message>" as one line with a single write, so
// that lines of several threads never interleave. A line break inside
// `message` is written as a space, which keeps one event on one line.
// Thread-safe; never throws.
void log_line(LogLevel level, std::string_view message);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_LOG_H_
