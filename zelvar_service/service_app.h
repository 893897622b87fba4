// The HTTP application: the request frame around the route table. It checks
// the Host header, answers CORS preflights, routes, validates every input
// before a handler runs, checks the client-origin header, and turns handler
// results and errors into replies, with one log line per request.
// Transport-neutral: the server hands it complete requests.
#ifndef ZELVAR_SERVICE_SERVICE_APP_H_
#define ZELVAR_SERVICE_SERVICE_APP_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvar_service/http_message.h"
#include "zelvar_service/origins.h"

namespace zelvar {

class Store;

inline constexpr std::string_view SERVICE_TITLE = "Zelvar Service";
inline constexpr std::string_view SERVICE_VERSION = "0.1.3";

// Largest request body that is read (larger ones are answered 413), and the
// deepest nesting of arrays and objects that a JSON body may have.
inline constexpr size_t MAX_BODY_BYTES = size_t{64} << 20;
inline constexpr int MAX_JSON_DEPTH = 64;

// The detail of the 400 reply to a request whose Host header names no host
// of this daemon.
inline constexpr std::string_view HOST_HEADER_MESSAGE = "Host header names no loopback host";

struct AppConfig {
  // The address the daemon listens on (ZELVAR_HOST); a Host header naming it
  // is accepted besides the loopback names.
  std::string listen_host = "127.0.0.1";
  // Which browser origins may read replies (ZELVAR_EXTENSION_IDS).
  OriginPolicy origins;
};

// One row of the route table: method and path template, e.g. "/docs/{doc_id}".
struct RouteInfo {
  std::string method;
  std::string path;
};

// The routes in table order, as read from the one route table.
const std::vector<RouteInfo>& route_table();

// The application. `store` must outlive it. Every method may be called from
// several threads at once and never throws.
class ServiceApp {
 public:
  explicit ServiceApp(Store& store, AppConfig config = {});
  ServiceApp(const ServiceApp&) = delete;
  ServiceApp& operator=(const ServiceApp&) = delete;

  // Answers one request. A Host header that names no loopback host (nor the
  // listening address) is refused with 400 before anything else; a CORS
  // preflight is answered here and reaches no handler; otherwise the route
  // is chosen by path and method (404, 405), path parameters, the query
  // parameter and the body are validated (422, one fault object per
  // problem; 413 for a body over MAX_BODY_BYTES), the client-origin header
  // is checked where the route requires it (400), and the handler runs.
  // HttpError becomes its status with {"detail": message}; any other
  // exception becomes 500 and is logged with its cause. Every reply to an
  // allowed Origin carries the CORS permission.
  HttpReply handle(const HttpRequest& request) const;

  // The reply to a request that the server refused by itself (`status` such
  // as 400, 408, 413), with {"detail": detail} and the CORS headers; `head`
  // holds what was read of the request. Logged like any request.
  HttpReply error_reply(int status, std::string_view detail, const HttpRequest& head) const;

  // True for requests whose answer is immediate and never blocks (the
  // health check, the API description, preflights): a server may answer
  // them ahead of queued work.
  bool answers_inline(const HttpRequest& request) const;

 private:
  Store& store_;
  AppConfig config_;
};

// The CORS headers for a reply to a request with these headers: "Vary:
// Origin" always, and the permission naming the origin when `policy`
// allows it.
HeaderList cors_reply_headers(const HttpRequest& request, const OriginPolicy& policy = {});

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_SERVICE_APP_H_
