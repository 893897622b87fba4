// The daemon's HTTP/1.1 server: one event loop reads requests and writes
// replies without blocking, a pool of workers runs the handler. A connection
// holds a worker only while its complete request is being answered, so slow
// or silent clients cost a socket and a buffer, never a worker.
#ifndef ZELVAR_SERVICE_HTTP_SERVER_H_
#define ZELVAR_SERVICE_HTTP_SERVER_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "zelvar_service/http_message.h"

namespace zelvar {

// Deadlines and sizes of one connection. A client that misses a deadline is
// disconnected (with 408 when it had started a request).
struct ServerLimits {
  std::chrono::milliseconds keep_alive_idle{5000};  // between requests
  std::chrono::milliseconds head_deadline{10000};   // first byte to end of headers
  std::chrono::milliseconds body_deadline{30000};   // end of headers to end of body
  std::chrono::milliseconds write_deadline{30000};  // whole reply
  std::chrono::milliseconds drain_grace{10000};     // in-flight requests at stop
  size_t max_target_bytes = 8 * 1024;               // longer: 414
  size_t max_head_bytes = 32 * 1024;                // request line and headers: 431
  size_t max_body_bytes = size_t{64} << 20;         // larger: 413
  // All request bodies being read, queued or answered at once; a request
  // that would pass it is refused with 503. Detection holds a small multiple
  // of its text, so this bounds the memory that requests can make the
  // daemon take.
  size_t max_bodies_in_flight_bytes = size_t{256} << 20;
  size_t max_connections = 1000;  // more are closed at once
};

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8765;
  size_t workers = 16;
  // Accept only peers whose socket belongs to this process's user id.
  bool same_user_only = true;
  ServerLimits limits;
  // Answers a complete request; runs on a worker. Must not throw.
  std::function<HttpReply(const HttpRequest&)> handler;
  // Names the client a request comes from. Queued requests are taken from
  // the clients in turn, and one client's requests occupy at most
  // `max_workers_per_client` workers at once, so that one client's flood
  // cannot keep another waiting. May be empty: all requests are then one
  // client's.
  std::function<std::string(const HttpRequest&)> client_of;
  // 0: all workers but a quarter of them (but at least one), which stay
  // free for the other clients.
  size_t max_workers_per_client = 0;
  // Requests for which this returns true are answered on the event loop
  // itself, ahead of any queue: they must be cheap and never block (the
  // health check, preflights). May be empty.
  std::function<bool(const HttpRequest&)> answer_inline;
  // The reply to a request that the server refuses itself (malformed, too
  // large, too slow). `head` holds what was read of the request, perhaps
  // nothing. Must not throw.
  std::function<HttpReply(int status, std::string_view detail, const HttpRequest& head)>
      error_reply;
  // Called once when requests are still running after the drain grace, so
  // that they can be cut short; may be empty.
  std::function<void()> on_drain_timeout;
};

// How the body of a request is framed, read from its head.
struct BodyFraming {
  bool chunked = false;
  size_t content_length = 0;  // when not chunked
  bool expect_continue = false;
  bool keep_alive = true;
};

// Parses a request head (request line and header lines, without the empty
// line that ends it) into `request` and `framing`. Returns 0, or the status
// with which the request is refused (400, 413, 414, 501, 505) and sets
// `detail`. Thread-safe; exposed for tests.
int parse_request_head(std::string_view head, const ServerLimits& limits, HttpRequest* request,
                       BodyFraming* framing, std::string* detail);

// The status line and header fields of a reply, with the framing headers
// the server owns (Content-Length, Connection), up to the blank line.
std::string reply_head(const HttpReply& reply, bool keep_alive);

// The whole reply as sent: reply_head() and the body. `head_only` leaves
// the body out (HEAD).
std::string serialize_reply(const HttpReply& reply, bool keep_alive, bool head_only);

// Not copyable. listen() then serve() from one thread; stop() from any.
class HttpServer {
 public:
  explicit HttpServer(ServerOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens on the host and port, without SO_REUSEPORT, so that a
  // port another process listens on is refused. Returns false and sets
  // `error` to a readable reason on failure.
  bool listen(std::string* error);

  // Serves until stop(): then stops accepting, closes idle connections,
  // lets requests in flight finish and write their replies for up to the
  // drain grace (after which on_drain_timeout runs), waits for the
  // workers, and returns true. Returns false when requests had not stopped
  // a few seconds after on_drain_timeout; their workers are then left
  // running, and whatever they use must stay alive (the caller should end
  // the process). Call once, after listen() succeeded.
  bool serve();

  // Asks serve() to stop. Async-signal-unsafe; call from a normal thread.
  void stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_HTTP_SERVER_H_
