// Who may talk to the daemon: the client-origin header check that handlers
// run first, and the browser origins that the CORS layer lets read replies.
#ifndef ZELVAR_SERVICE_ORIGINS_H_
#define ZELVAR_SERVICE_ORIGINS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvar {

// The message of the 400 reply for a missing or invalid client-origin header.
inline constexpr std::string_view ORIGIN_HEADER_MESSAGE =
    "Missing or invalid X-Zelvar-Origin header";

// Returns the value when `x_zelvar_origin` is exactly "web" or "extension"
// (case-sensitive); otherwise (absent, empty, any other text) throws
// HttpError(400, ORIGIN_HEADER_MESSAGE). Thread-safe.
std::string require_origin(const std::optional<std::string>& x_zelvar_origin);

// Which browser origins may read replies beyond the fixed ones.
struct OriginPolicy {
  // When set (ZELVAR_EXTENSION_IDS), only the extensions with these ids are
  // allowed, under either extension scheme; unset, every extension is.
  std::optional<std::vector<std::string>> extension_ids;
};

// True when a browser page of `origin` (the value of an Origin header) may
// read the daemon's replies: one of the exact origins, or a whole-string
// match of one of the four alternatives of the origin pattern, the
// extension alternatives narrowed by `policy`. Thread-safe.
bool is_allowed_origin(std::string_view origin, const OriginPolicy& policy = {});

// The extension ids of a ZELVAR_EXTENSION_IDS value: comma-separated, each
// trimmed of spaces, empty items dropped.
std::vector<std::string> parse_extension_ids(std::string_view text);

// True when the Host header value `host` names this daemon: "127.0.0.1",
// "localhost" or "[::1]" (names without regard to case), or `listen_host`
// (the configured listening address, bracketed when it is an IPv6
// address), each with or without a port. Thread-safe.
bool is_allowed_host(std::string_view host, std::string_view listen_host);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_ORIGINS_H_
