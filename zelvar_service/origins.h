// Who may talk to the daemon: the client-origin header check that handlers
// run first, and the browser origins that the CORS layer lets read replies.
#ifndef ZELVAR_SERVICE_ORIGINS_H_
#define ZELVAR_SERVICE_ORIGINS_H_

#include <optional>
#include <string>
#include <string_view>

namespace zelvar {

// The message of the 400 reply for a missing or invalid client-origin header.
inline constexpr std::string_view ORIGIN_HEADER_MESSAGE =
    "Missing or invalid X-Zelvar-Origin header";

// Returns the value when `x_zelvar_origin` is exactly "web" or "extension"
// (case-sensitive); otherwise (absent, empty, any other text) throws
// HttpError(400, ORIGIN_HEADER_MESSAGE). Thread-safe.
std::string require_origin(const std::optional<std::string>& x_zelvar_origin);

// True when a browser page of `origin` (the value of an Origin header) may
// read the daemon's replies: one of the exact origins, or a whole-string
// match of one of the four alternatives of the origin pattern. Thread-safe.
bool is_allowed_origin(std::string_view origin);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_ORIGINS_H_
