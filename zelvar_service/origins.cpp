#include "zelvar_service/origins.h"

#include <array>

#include "zelvar_service/http_error.h"
#include "zelvar_service/http_message.h"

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

constexpr std::array<std::string_view, 2> EXTENSION_SCHEMES = {
    "chrome-extension://",
    "moz-extension://",
};

// The names under which a client on this machine reaches the daemon.
constexpr std::array<std::string_view, 3> LOOPBACK_HOSTS = {"127.0.0.1", "localhost", "[::1]"};

bool has_prefix_and_more(std::string_view s, std::string_view prefix) {
  return s.size() > prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// "https://" + host, exactly.
bool is_https_host(std::string_view origin, std::string_view host) {
  return origin.size() == HTTPS.size() + host.size() && origin.substr(0, HTTPS.size()) == HTTPS &&
         origin.substr(HTTPS.size()) == host;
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

bool is_allowed_origin(std::string_view origin, const OriginPolicy& policy) {
  for (std::string_view exact : LOCAL_ORIGINS) {
    if (origin == exact) return true;
  }
  if (is_https_host(origin, HOSTED_APP_HOST)) return true;
  if (is_preview_origin(origin) || is_https_host(origin, PRODUCT_HOST)) return true;
  for (std::string_view scheme : EXTENSION_SCHEMES) {
    if (!has_prefix_and_more(origin, scheme)) continue;
    if (!policy.extension_ids) return true;
    std::string_view id = origin.substr(scheme.size());
    for (const std::string& allowed : *policy.extension_ids) {
      if (id == allowed) return true;
    }
  }
  return false;
}

std::vector<std::string> parse_extension_ids(std::string_view text) {
  std::vector<std::string> ids;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view id = text.substr(pos, comma - pos);
    while (!id.empty() && (id.front() == ' ' || id.front() == '\t')) id.remove_prefix(1);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.remove_suffix(1);
    if (!id.empty()) ids.emplace_back(id);
    pos = comma + 1;
  }
  return ids;
}

bool is_allowed_host(std::string_view host, std::string_view listen_host) {
  // Split off the port: after the closing bracket of an IPv6 literal, else
  // after the last colon.
  std::string_view name = host, port;
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
    port = host.substr(close + 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon);
  }
  if (!port.empty()) {
    if (port.size() < 2 || port.size() > 6 || port.front() != ':') return false;
    for (char c : port.substr(1)) {
      if (c < '0' || c > '9') return false;
    }
  }
  if (name.empty()) return false;
  for (std::string_view loopback : LOOPBACK_HOSTS) {
    if (ascii_iequals(name, loopback)) return true;
  }
  if (listen_host.empty()) return false;
  if (listen_host.find(':') != std::string_view::npos) {
    return name.size() == listen_host.size() + 2 && name.front() == '[' && name.back() == ']' &&
           ascii_iequals(name.substr(1, listen_host.size()), listen_host);
  }
  return ascii_iequals(name, listen_host);
}

}  // namespace zelvar
