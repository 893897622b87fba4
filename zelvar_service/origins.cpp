#include "zelvar_service/origins.h"

#include <array>

#include "zelvar_service/http_error.h"

namespace zelvar {

namespace {

// Host names of the hosted web app, its preview deployments and the
// product's own web app. They are deployment configuration, kept in this one
// place; the values use the reserved ".example" domain until a deployment
// fixes its real hosts.
constexpr std::string_view HOSTED_APP_HOST = "app.zelvar.example";
constexpr std::string_view PREVIEW_HOST_PREFIX = "zelvar-web-";  // lowercase, ends in '-'
constexpr std::string_view PREVIEW_HOSTING_DOMAIN = "pages.example";
constexpr std::string_view PRODUCT_HOST = "zelvar.example";

// The local development web app under both loopback spellings.
constexpr std::array<std::string_view, 2> LOCAL_ORIGINS = {
    "http://localhost:3000",
    "http://127.0.0.1:3000",
};

constexpr std::string_view HTTPS = "https://";

bool has_prefix_and_more(std::string_view s, std::string_view prefix) {
  return s.size() > prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// "https://" + host, exactly.
bool is_https_host(std::string_view origin, std::string_view host) {
  return origin.size() == HTTPS.size() + host.size() &&
         origin.substr(0, HTTPS.size()) == HTTPS && origin.substr(HTTPS.size()) == host;
}

// "https://" PREFIX [a-z0-9-]+ "." DOMAIN, with no port and no path.
bool is_preview_origin(std::string_view origin) {
  if (origin.substr(0, HTTPS.size()) != HTTPS) return false;
  std::string_view host = origin.substr(HTTPS.size());
  if (host.substr(0, PREVIEW_HOST_PREFIX.size()) != PREVIEW_HOST_PREFIX) return false;
  host.remove_prefix(PREVIEW_HOST_PREFIX.size());
  const size_t tail = PREVIEW_HOSTING_DOMAIN.size() + 1;
  if (host.size() <= tail) return false;
  std::string_view label = host.substr(0, host.size() - tail);
  std::string_view rest = host.substr(host.size() - tail);
  if (rest[0] != '.' || rest.substr(1) != PREVIEW_HOSTING_DOMAIN) return false;
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string require_origin(const std::optional<std::string>& x_zelvar_origin) {
  if (x_zelvar_origin && (*x_zelvar_origin == "web" || *x_zelvar_origin == "extension")) {
    return *x_zelvar_origin;
  }
  throw HttpError(400, std::string(ORIGIN_HEADER_MESSAGE));
}

bool is_allowed_origin(std::string_view origin) {
  for (std::string_view exact : LOCAL_ORIGINS) {
    if (origin == exact) return true;
  }
  if (is_https_host(origin, HOSTED_APP_HOST)) return true;
  return has_prefix_and_more(origin, "chrome-extension://") ||
         has_prefix_and_more(origin, "moz-extension://") || is_preview_origin(origin) ||
         is_https_host(origin, PRODUCT_HOST);
}

}  // namespace zelvar
