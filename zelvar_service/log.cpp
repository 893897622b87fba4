/*
 * Filters messages against one process-wide atomic level and sends those that pass straight to
 * standard error. The level is read afresh on each call, so a change needs no lock.
 */
#include "zelvar_service/log.h"

#include <unistd.h>

#include <atomic>
#include <ctime>
#include <string>

namespace zelvar {

namespace {

std::atomic<int> current_level{static_cast<int>(LogLevel::kInfo)};

// Indexed by the LogLevel value, so the order must match the enum.
constexpr std::string_view LEVEL_NAMES[] = {"error", "warn", "info", "debug"};

}  // namespace

std::optional<LogLevel> parse_log_level(std::string_view name) {
  for (int i = 0; i < 4; ++i) {
    if (LEVEL_NAMES[i] == name) return static_cast<LogLevel>(i);
  }
  return std::nullopt;
}

void set_log_level(LogLevel level) { current_level = static_cast<int>(level); }

// Lower values are more severe: at kWarn (1), kError (0) passes and kInfo (2) does not.
bool log_enabled(LogLevel level) { return static_cast<int>(level) <= current_level.load(); }

void log_line(LogLevel level, std::string_view message) {
  if (!log_enabled(level)) return;
  try {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::string line;
    line.reserve(message.size() + 48);
    line += stamp;
    line += ' ';
    line += LEVEL_NAMES[static_cast<int>(level)];
    line += ' ';
    for (char c : message) line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    size_t done = 0;
    // write() may accept only part of the line; the loop resumes after the bytes already taken.
    while (done < line.size()) {
      ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  } catch (...) {
    // A log line that cannot be built is dropped; logging never fails a request.
  }
}

}  // namespace zelvar
