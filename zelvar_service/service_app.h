// The HTTP application: the route table, validation of every input before a
// handler runs, the CORS layer, and the turning of handler results and
// errors into replies. Transport-neutral; install() connects it to a server.
#ifndef ZELVAR_SERVICE_SERVICE_APP_H_
#define ZELVAR_SERVICE_SERVICE_APP_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace zelvar {

class Store;

inline constexpr std::string_view SERVICE_TITLE = "Zelvar Service";
inline constexpr std::string_view SERVICE_VERSION = "0.1.3";

// Largest request body that is read (larger ones are answered 413), and the
// deepest nesting of arrays and objects that a JSON body may have.
inline constexpr size_t MAX_BODY_BYTES = size_t{64} << 20;
inline constexpr int MAX_JSON_DEPTH = 64;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // raw request target: path and query, still percent-encoded
  HeaderList headers;  // names in any case
  std::string body;

  // Value of the first header named `name` (compared case-insensitively).
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::string body;  // empty for 204
  HeaderList headers;  // Content-Type included when there is a body
};

// One row of the route table: method and path template, e.g. "/docs/{doc_id}".
struct RouteInfo {
  std::string method;
  std::string path;
};

// The 17 routes in table order.
const std::vector<RouteInfo>& route_table();

// The application. `store` must outlive it. handle() may be called from
// several threads at once; it never throws.
class ServiceApp {
 public:
  explicit ServiceApp(Store& store);
  ServiceApp(const ServiceApp&) = delete;
  ServiceApp& operator=(const ServiceApp&) = delete;

  // Answers one request: a CORS preflight is answered here and reaches no
  // handler; otherwise the route is chosen by path and method (404, 405),
  // path parameters, the query parameter `q` and the body are validated
  // (422, one fault object per problem; 413 for a body over
  // MAX_BODY_BYTES), and the handler runs. HttpError becomes its status with
  // {"detail": message}; any other exception becomes 500. Every reply to an
  // allowed Origin carries the CORS permission.
  HttpReply handle(const HttpRequest& request) const;

  // Registers this application as the whole request handling of `server`,
  // including the replies the server produces itself (oversized or malformed
  // requests). This app must outlive the server's use of it.
  void install(httplib::Server& server) const;

 private:
  Store& store_;
};

// The CORS headers for a reply to a request with these headers: "Vary:
// Origin" always, and the permission naming the origin when it is allowed.
HeaderList cors_reply_headers(const HttpRequest& request);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_SERVICE_APP_H_
