/*
 * Serves HTTP/1.x with one epoll loop, which owns the sockets and the connection state, and a pool
 * of worker threads that run the handler. Bytes flow from on_readable through advance, which
 * parses the head and collects the body, to dispatch, which queues a job under its client. A
 * worker takes the job, puts the reply into done_ and wakes the loop through an eventfd;
 * collect_done then starts the write. Loop and workers share the queues and done_ under mu_, while
 * connections and counters belong to the loop thread. listen() has to succeed before serve() runs,
 * and stop() starts a drain.
 */
#include "zelvar_service/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "zelvar_service/log.h"
#include "zelvar_service/peer_user.h"

namespace zelvar {

namespace {

using Clock = std::chrono::steady_clock;

// How often deadlines are checked; a deadline is kept to within this much.
constexpr std::chrono::milliseconds SWEEP_INTERVAL{100};
// Size of the stack buffer for one recv, and so the most a connection takes in per call.
constexpr size_t READ_CHUNK = 64 * 1024;
// A request to the kernel, which may cap it at its own limit.
constexpr int LISTEN_BACKLOG = 512;
// How long requests that were told to stop may take to do so.
constexpr std::chrono::seconds STOPPED_REQUEST_WAIT{5};
constexpr char BODIES_IN_FLIGHT_DETAIL[] =
    "too much request data in flight at once; retry when earlier requests are answered";

// The phrase is for human readers; clients go by the number, so a status missing here still makes
// a valid reply.
const char* reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 422:
      return "Unprocessable Content";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

// strchr also finds the terminating NUL of its list, so a NUL character needs the separate test to
// be turned down.
bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_tchar(c)) return false;
  }
  return true;
}

// Returns a view into the caller's bytes; a value of nothing but blanks becomes empty.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// True when the comma-separated header value holds `token` (any case).
bool has_list_token(std::string_view value, std::string_view token) {
  // For "a,b" the pieces start at 0 and 2, and pos then becomes 4, past the size of 3, which ends
  // the loop. With <= an empty last piece is looked at too.
  size_t pos = 0;
  while (pos <= value.size()) {
    size_t comma = value.find(',', pos);
    if (comma == std::string_view::npos) comma = value.size();
    if (ascii_iequals(trim_ows(value.substr(pos, comma - pos)), token)) return true;
    pos = comma + 1;
  }
  return false;
}

// The end of the head: the index just past the empty line, or npos. Lines
// may end in CRLF or a bare LF.
size_t find_head_end(std::string_view buffer, size_t from) {
  // In "GET / HTTP/1.1\r\n\r\n" the first LF is at 15, followed by CR and LF, so the result is 18.
  // An LF whose successors have not arrived yet gives no match, and the caller has to search it
  // again.
  for (size_t i = from; i < buffer.size(); ++i) {
    if (buffer[i] != '\n') continue;
    if (i + 1 < buffer.size() && buffer[i + 1] == '\n') return i + 2;
    if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

}  // namespace

// Returns 0 for an acceptable head, otherwise the status to refuse with, and then `detail` is set.
// After a refusal `request` may be partly filled, so its contents count only when the result is 0.
int parse_request_head(std::string_view head, const ServerLimits& limits, HttpRequest* request,
                       BodyFraming* framing, std::string* detail) {
  *framing = BodyFraming{};
  size_t line_end = head.find('\n');
  std::string_view line = head.substr(0, line_end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Exactly two spaces are accepted. When the first is missing, npos is carried over into sp2, so
  // one test covers a line with no space and a line with one.
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    *detail = "malformed request line";
    return 400;
  }
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!is_token(method) || target.empty()) {
    *detail = "malformed request line";
    return 400;
  }
  // Checked ahead of the characters, so an overlong target gets 414 whatever it contains.
  if (target.size() > limits.max_target_bytes) {
    *detail = "request target too long";
    return 414;
  }
  // Control characters and DEL are refused. The cast matters where char is signed: without it
  // bytes from 0x80 up would be negative and fail the test as well.
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
      *detail = "malformed request line";
      return 400;
    }
  }
  // A version that at least looks like HTTP gets 505, as "HTTP/2.0" does; anything else in its
  // place makes the whole line malformed and gets 400.
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    *detail =
        version.rfind("HTTP/", 0) == 0 ? "HTTP version not supported" : "malformed request line";
    return version.rfind("HTTP/", 0) == 0 ? 505 : 400;
  }
  request->method = std::string(method);
  request->target = std::string(target);
  request->headers.clear();
  // The default of the version: 1.1 keeps the connection open, 1.0 closes it. It has to be set
  // before the header loop, where a Connection header may override it.
  framing->keep_alive = version == "HTTP/1.1";

  // Both are views into `head` and are judged after the loop, because whether they are acceptable
  // depends on the two together, in whatever order they came.
  std::optional<std::string_view> content_length, transfer_encoding;
  size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 1;
  while (pos < head.size()) {
    size_t end = head.find('\n', pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view field = head.substr(pos, end - pos);
    pos = end + 1;
    if (!field.empty() && field.back() == '\r') field.remove_suffix(1);
    // The empty line that ends the head arrives here as an empty field.
    if (field.empty()) continue;
    size_t colon = field.find(':');
    // Folded lines and names with white space are refused: they are where
    // two parsers disagree about where a header ends.
    if (colon == std::string_view::npos || !is_token(field.substr(0, colon))) {
      *detail = "malformed header";
      return 400;
    }
    std::string_view name = field.substr(0, colon);
    std::string_view value = trim_ows(field.substr(colon + 1));
    // Fields are split at LF, so a CR in the middle of a value is still there at this point.
    // Refusing it keeps a stored value from carrying a line break.
    for (char c : value) {
      if (c == '\0' || c == '\r' || c == '\n') {
        *detail = "malformed header";
        return 400;
      }
    }
    if (ascii_iequals(name, "Content-Length")) {
      // Repeats are compared as text: "5" twice is accepted, "5" and "05" conflict.
      if (content_length && *content_length != value) {
        *detail = "conflicting Content-Length";
        return 400;
      }
      content_length = value;
    } else if (ascii_iequals(name, "Transfer-Encoding")) {
      // Unlike a length, this header is refused on any repeat, even with the same value.
      if (transfer_encoding) {
        *detail = "repeated Transfer-Encoding";
        return 400;
      }
      transfer_encoding = value;
    } else if (ascii_iequals(name, "Connection")) {
      if (has_list_token(value, "close")) framing->keep_alive = false;
      if (has_list_token(value, "keep-alive")) framing->keep_alive = true;
    } else if (ascii_iequals(name, "Expect")) {
      if (!ascii_iequals(value, "100-continue")) {
        *detail = "unsupported expectation";
        return 400;
      }
      framing->expect_continue = true;
    }
    request->headers.emplace_back(std::string(name), std::string(value));
  }
  // A length beside a transfer coding is the classic smuggling shape.
  if (transfer_encoding && content_length) {
    *detail = "both Content-Length and Transfer-Encoding";
    return 400;
  }
  if (transfer_encoding) {
    // The whole value must be "chunked"; a list such as "gzip, chunked" gets 501, as no other
    // coding is decoded here.
    if (!ascii_iequals(*transfer_encoding, "chunked")) {
      *detail = "unsupported transfer coding";
      return 501;
    }
    framing->chunked = true;
  } else if (content_length) {
    // A length too large for size_t is no syntax error: it is set to one more than the body limit,
    // so that advance answers 413. Signs and trailing characters fail the parse and give 400,
    // since from_chars takes no sign for an unsigned type and must reach the end of the value.
    size_t n = 0;
    std::string_view v = *content_length;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || ec == std::errc::result_out_of_range) {
      framing->content_length = limits.max_body_bytes + 1;
    } else if (ec != std::errc() || end != v.data() + v.size()) {
      *detail = "malformed Content-Length";
      return 400;
    } else {
      framing->content_length = n;
    }
    // An empty value took the first branch above together with the overflow; here it is told apart
    // and refused.
    if (v.empty()) {
      *detail = "malformed Content-Length";
      return 400;
    }
  }
  return 0;
}

// Builds the status line and the headers up to the closing empty line. Content-Length comes from
// reply.body, so the body must still be in place when this is called, even if it will not be sent.
std::string reply_head(const HttpReply& reply, bool keep_alive) {
  std::string out;
  out.reserve(256);
  out += "HTTP/1.1 ";
  out += std::to_string(reply.status);
  out += ' ';
  out += reason_phrase(reply.status);
  out += "\r\n";
  for (const auto& [name, value] : reply.headers) {
    // Framing is decided here alone; a handler's own copies of these two headers could contradict
    // the lines added below.
    if (ascii_iequals(name, "Content-Length") || ascii_iequals(name, "Connection")) continue;
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  // HTTP allows no Content-Length in a 1xx or 204 reply.
  if (reply.status != 204 && reply.status >= 200) {
    out += "Content-Length: ";
    out += std::to_string(reply.body.size());
    out += "\r\n";
  }
  out += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  out += "\r\n";
  return out;
}

// The reply as one string, for a caller that sends it with a single call instead of keeping an
// Outgoing on the connection.
std::string serialize_reply(const HttpReply& reply, bool keep_alive, bool head_only) {
  std::string out = reply_head(reply, keep_alive);
  if (!head_only && reply.status != 204) out += reply.body;
  return out;
}

namespace {

// A reply on its way out. The body is sent from where the handler left it,
// not copied behind the head: a detection's reply can be megabytes.
struct Outgoing {
  std::string head;
  // Stays empty for 204 and for HEAD, although the head of a HEAD reply still gives the length of
  // the body.
  std::string body;
};

// The head must be built before the body is moved out, or its Content-Length would be 0.
Outgoing outgoing_of(HttpReply&& reply, bool keep_alive, bool head_only) {
  Outgoing out{reply_head(reply, keep_alive), {}};
  if (!head_only && reply.status != 204) out.body = std::move(reply.body);
  return out;
}

}  // namespace

// ---- The server ---------------------------------------------------------

class HttpServer::Impl {
 public:
  explicit Impl(ServerOptions options) : options_(std::move(options)) {}
  ~Impl();

  bool listen(std::string* error);
  // True after a complete drain; false when requests did not stop in time and their threads were
  // left running.
  bool serve();
  void stop();

 private:
  // A request takes a connection from kReading to kHandling to kWriting and back to kReading, or
  // to its close. kDiscarding comes between reading and a refusal while the client is still
  // sending its body. In kHandling no deadline applies.
  enum class State { kReading, kHandling, kWriting, kDiscarding };

  // Used by the loop thread only. Workers get the id and never a reference, so the loop can
  // destroy a connection without asking them.
  struct Conn {
    int fd = -1;
    // Counted up and not reused, unlike descriptor numbers, so a late event or result cannot reach
    // another connection that got the same fd.
    uint64_t id = 0;
    State state = State::kReading;
    // Its meaning follows the state: idle time, then time for the head, for the body, or for
    // writing the reply.
    Clock::time_point deadline;
    std::string in;      // bytes read and not yet consumed
    size_t scanned = 0;  // head-end search resumes here
    bool head_done = false;
    bool started = false;  // bytes of the current request have arrived
    HttpRequest request;
    BodyFraming framing;
    size_t head_bytes = 0;  // length of the head within `in`
    size_t chunk_pos = 0;   // next chunk-size line within `in`
    bool chunks_done = false;
    size_t discard_left = 0;  // body bytes still to drop before the refusal
    int discard_status = 413;
    std::string discard_detail;
    size_t body_reserved = 0;  // of body_bytes_held_, for the current request
    Outgoing out;
    size_t out_done = 0;  // bytes of out.head, then of out.body, sent
    // Set when the reply starts; finish_write then closes instead of reading the next request.
    bool close_after = false;
    bool in_epoll = false;
  };

  // Carries everything a worker needs without the connection. The body reservation travels along,
  // from Conn to Job to Done, until collect_done gives it back.
  struct Job {
    uint64_t conn_id;
    HttpRequest request;
    bool keep_alive;
    bool head_only;
    std::string client;
    size_t body_reserved;
  };

  struct Done {
    uint64_t conn_id;
    Outgoing reply;
    bool keep_alive;
    size_t body_reserved;
  };

  // One client's queued requests and how many of its requests run.
  struct ClientQueue {
    std::deque<Job> jobs;
    size_t running = 0;
  };

  void accept_all();
  void on_readable(Conn& c);
  void on_writable(Conn& c);
  // Consumes what `c.in` holds; may start a reply. Returns false when the
  // connection was closed.
  bool advance(Conn& c);
  // The body decoded so far is complete: true, or false when more bytes are
  // needed. Sets *status on a malformed chunked body.
  bool read_body(Conn& c, int* status);
  void dispatch(Conn& c);
  void refuse(Conn& c, int status, std::string_view detail);
  // Drops the rest of the body the client is still sending, then refuses.
  void discard_then_refuse(Conn& c, size_t left, int status, std::string detail);
  // Counts `bytes` more of body memory for `c`; false when that would pass
  // the limit of bodies in flight.
  bool reserve_body(Conn& c, size_t bytes);
  void release_body(size_t bytes);
  // The next job a worker may run, or nullopt; mu_ held.
  std::optional<Job> take_job_locked();
  void start_write(Conn& c, Outgoing reply, bool keep_alive);
  void finish_write(Conn& c);
  // Closes every connection whose request is not being answered right now.
  void close_all_but_handling();
  void close_conn(uint64_t id);
  void watch(Conn& c, uint32_t events);
  void unwatch(Conn& c);
  void sweep(Clock::time_point now);
  void collect_done();
  void worker();
  void begin_stop();

  ServerOptions options_;
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;  // eventfd: a worker finished, or stop was asked
  uid_t own_uid_ = 0;
  uint64_t next_id_ = 1;
  std::unordered_map<uint64_t, std::unique_ptr<Conn>> conns_;

  // Guards clients_, turns_, done_ and workers_exit_. The members below stop_asked_ are used by
  // the loop thread alone and need no lock.
  std::mutex mu_;
  std::condition_variable work_cv_;
  // Holds a client only while it has requests queued or running; the worker that finishes the last
  // one erases the entry.
  std::unordered_map<std::string, ClientQueue> clients_;
  // A client is in here exactly once while it has queued jobs, and not at all otherwise. dispatch
  // and take_job_locked keep this up together.
  std::deque<std::string> turns_;  // clients with queued jobs, next first
  // Written by serve() before the first worker starts and only read afterwards.
  size_t max_per_client_ = 1;
  std::deque<Done> done_;
  bool workers_exit_ = false;
  std::vector<std::thread> workers_;

  // Atomic because stop() sets it from outside while the loop and the workers read it; stopping_
  // is the loop's own note that the drain has begun.
  std::atomic<bool> stop_asked_{false};
  bool stopping_ = false;
  Clock::time_point drain_deadline_;
  bool drain_timed_out_ = false;
  // Lowered when collect_done takes the result, not when the handler returns, so zero also means
  // that no reply is left in done_.
  size_t in_flight_ = 0;        // jobs queued or running
  size_t body_bytes_held_ = 0;  // bodies being read, queued or answered
};

HttpServer::Impl::~Impl() {
  for (auto& [id, c] : conns_) ::close(c->fd);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

// Binds the first resolved address that works and ignores the rest. On failure, descriptors opened
// so far are left to the destructor.
bool HttpServer::Impl::listen(std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string port = std::to_string(options_.port);
  // A null host together with AI_PASSIVE resolves to the wildcard address, so an empty host
  // listens on all interfaces.
  const char* host = options_.host.empty() ? nullptr : options_.host.c_str();
  if (int rc = getaddrinfo(host, port.c_str(), &hints, &found); rc != 0) {
    *error = std::string("cannot resolve the listening address: ") + gai_strerror(rc);
    return false;
  }
  // Saved at each failure, because the close() that follows may change errno.
  int last_errno = 0;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
      last_errno = errno;
      continue;
    }
    // SO_REUSEADDR lets a restarted daemon bind past its old connections'
    // TIME_WAIT; SO_REUSEPORT is left off on purpose, so that a second
    // daemon cannot share a port and answer half of the requests.
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Accepted sockets inherit this: a reply written in two pieces must not
    // wait for the client's delayed acknowledgement.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, LISTEN_BACKLOG) == 0) {
      listen_fd_ = fd;
      break;
    }
    last_errno = errno;
    ::close(fd);
  }
  freeaddrinfo(found);
  if (listen_fd_ < 0) {
    *error = last_errno == EADDRINUSE ? "the port is already in use by another process"
                                      : std::string(std::strerror(last_errno));
    return false;
  }
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_fd_ < 0 || wake_fd_ < 0) {
    *error = std::string("cannot set up the event loop: ") + std::strerror(errno);
    return false;
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;  // the listener; connection ids start at 1
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev);
  ev.data.u64 = UINT64_MAX;  // the wake-up
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
  own_uid_ = geteuid();
  return true;
}

void HttpServer::Impl::stop() {
  // The flag has to be set before the wake-up is written, so that the loop sees it when it wakes.
  // Before listen() there is no eventfd; the flag alone then makes serve() start draining on its
  // first pass.
  stop_asked_ = true;
  uint64_t one = 1;
  if (wake_fd_ >= 0) {
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }
}

bool HttpServer::Impl::serve() {
  size_t workers = options_.workers > 0 ? options_.workers : 1;
  // By default one client may use all workers but a quarter, at least one being held back: 8
  // workers give 6, 4 give 3, 2 give 1. A single worker would give 0, which is raised to 1.
  max_per_client_ = options_.max_workers_per_client > 0
                        ? options_.max_workers_per_client
                        : std::max<size_t>(1, workers - std::max<size_t>(1, workers / 4));
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { worker(); });

  std::vector<epoll_event> events(256);
  Clock::time_point next_sweep = Clock::now() + SWEEP_INTERVAL;
  while (true) {
    if (stop_asked_ && !stopping_) begin_stop();
    if (stopping_) {
      // Both are needed: connections may still be writing when no job is left, and a job's result
      // has to be collected before the workers can go.
      if (conns_.empty() && in_flight_ == 0) break;
      if (!drain_timed_out_ && Clock::now() >= drain_deadline_) {
        // Stays set, so the hook that asks the running requests to stop is called once.
        drain_timed_out_ = true;
        log_line(LogLevel::kWarn, "requests still running after the drain grace; stopping them");
        if (options_.on_drain_timeout) options_.on_drain_timeout();
      }
      // Past the grace only requests being answered may hold the stop up: a
      // client that has not taken its reply by then loses the rest of it.
      if (drain_timed_out_) close_all_but_handling();
      // Asked again because the line above may have closed the last connection; otherwise a
      // finished drain could be reported as a failed one just below.
      if (conns_.empty() && in_flight_ == 0) break;
      if (drain_timed_out_ && Clock::now() >= drain_deadline_ + STOPPED_REQUEST_WAIT) {
        log_line(LogLevel::kError, "requests did not stop; leaving without waiting for them");
        // A join would block on a handler that does not return, and destroying a joinable
        // std::thread ends the process. The detached threads go on using this object, so it must
        // outlive them.
        for (std::thread& t : workers_) t.detach();
        workers_.clear();
        return false;
      }
    }
    // The timeout bounds how long a deadline or a stop can go unnoticed on a quiet server. An
    // interrupted wait returns -1 and simply skips the event loop below.
    int n = epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()),
                       static_cast<int>(SWEEP_INTERVAL.count()));
    for (int i = 0; i < n; ++i) {
      uint64_t key = events[i].data.u64;
      if (key == 0) {
        accept_all();
        continue;
      }
      if (key == UINT64_MAX) {
        uint64_t count;
        // Reading resets the counter, and the next read fails with EAGAIN and ends the loop. It
        // must come before collect_done: a result added after that has taken the list writes a new
        // wake-up and is not missed.
        while (::read(wake_fd_, &count, sizeof count) > 0) {
        }
        collect_done();
        continue;
      }
      // Looked up by id, so an event for a connection that is gone finds nothing rather than a
      // dangling pointer.
      auto it = conns_.find(key);
      if (it == conns_.end()) continue;
      Conn& c = *it->second;
      if (c.state == State::kWriting) {
        // epoll reports errors and hang-ups unasked. Handing them to on_writable lets its failing
        // sendmsg close the connection.
        if (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) on_writable(c);
      } else if (c.state == State::kReading || c.state == State::kDiscarding) {
        on_readable(c);
      }
    }
    Clock::time_point now = Clock::now();
    if (now >= next_sweep) {
      sweep(now);
      next_sweep = now + SWEEP_INTERVAL;
    }
  }

  {
    // Set under the lock, so that a worker between testing its condition and falling asleep cannot
    // miss the notification.
    std::lock_guard<std::mutex> lock(mu_);
    workers_exit_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  return true;
}

void HttpServer::Impl::begin_stop() {
  stopping_ = true;
  drain_deadline_ = Clock::now() + options_.limits.drain_grace;
  // The listener goes first, so that no new connection comes in while the existing ones are wound
  // up.
  if (listen_fd_ >= 0) {
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  // Connections between requests or still sending one are closed; those
  // whose request is being answered keep their reply and then close.
  std::vector<uint64_t> idle;
  // Ids are gathered first because close_conn erases from conns_, which would invalidate the
  // iterator of this loop.
  for (auto& [id, c] : conns_) {
    if (c->state == State::kReading || c->state == State::kDiscarding) idle.push_back(id);
  }
  for (uint64_t id : idle) close_conn(id);
}

// Runs on every pass once the drain grace is over. A reply that finishes later therefore gets one
// immediate attempt at sending, and what the socket did not take is dropped on the next pass.
void HttpServer::Impl::close_all_but_handling() {
  std::vector<uint64_t> done;
  for (auto& [id, c] : conns_) {
    if (c->state != State::kHandling) done.push_back(id);
  }
  for (uint64_t id : done) close_conn(id);
}

// Accepts until the backlog is empty, since one event may stand for several connections.
void HttpServer::Impl::accept_all() {
  while (true) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // The first is an interrupted call, the second a client that left before it was accepted;
      // neither says anything about the next one in the backlog.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        log_line(LogLevel::kWarn, "out of file descriptors; a connection waits in the backlog");
      }
      return;
    }
    // Accepted and closed rather than left waiting: a connection in the backlog would keep the
    // listener readable and the loop spinning.
    if (conns_.size() >= options_.limits.max_connections) {
      ::close(fd);
      log_line(LogLevel::kWarn, "connection limit reached; a connection was closed");
      continue;
    }
    // Decided before a Conn exists and before a byte is read. A peer whose user cannot be
    // determined is refused like another user's.
    if (options_.same_user_only) {
      std::optional<uid_t> uid = peer_uid(fd);
      if (!uid || *uid != own_uid_) {
        ::close(fd);
        log_line(LogLevel::kWarn,
                 uid ? "refused a connection of user id " + std::to_string(*uid) + " (another user)"
                     : std::string("refused a connection whose user is unknown"));
        continue;
      }
    }
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto conn = std::make_unique<Conn>();
    conn->fd = fd;
    conn->id = next_id_++;
    // Until the first byte arrives the connection counts as idle; on_readable then switches to the
    // head deadline.
    conn->deadline = Clock::now() + options_.limits.keep_alive_idle;
    Conn& c = *conn;
    conns_.emplace(c.id, std::move(conn));
    watch(c, EPOLLIN);
  }
}

// Replaces the whole interest set, so asking for EPOLLOUT ends EPOLLIN and the other way round.
// The events are level-triggered: bytes left in the socket are reported again, which is what
// allows on_readable to stop early.
void HttpServer::Impl::watch(Conn& c, uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = c.id;
  epoll_ctl(epoll_fd_, c.in_epoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev);
  c.in_epoll = true;
}

// Needed while a request is handled: pipelined bytes or a hang-up would otherwise be reported on
// every pass with nobody reading them.
void HttpServer::Impl::unwatch(Conn& c) {
  if (!c.in_epoll) return;
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
  c.in_epoll = false;
}

// Destroys the Conn, so a caller holding a reference must return without using it. Only a
// reservation still with the connection is given back here; one that moved into a job comes back
// through collect_done.
void HttpServer::Impl::close_conn(uint64_t id) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  unwatch(*it->second);
  ::close(it->second->fd);
  release_body(it->second->body_reserved);
  conns_.erase(it);
}

void HttpServer::Impl::on_readable(Conn& c) {
  char buf[READ_CHUNK];
  while (true) {
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      if (c.state == State::kDiscarding) {
        // The client may send more than the body it announced; only the body's own bytes are
        // counted.
        size_t drop = std::min(c.discard_left, static_cast<size_t>(n));
        c.discard_left -= drop;
        if (c.discard_left == 0) {
          refuse(c, c.discard_status, c.discard_detail);
          return;
        }
        continue;
      }
      c.in.append(buf, static_cast<size_t>(n));
      // Only the first byte of a request sets this deadline, so a client cannot extend it by
      // sending a little at a time.
      if (!c.started) {
        c.started = true;
        c.deadline = Clock::now() + options_.limits.head_deadline;
      }
      // Read on only while the request is incomplete and small; the rest
      // waits in the socket.
      if (c.head_done || c.in.size() > options_.limits.max_head_bytes) break;
      continue;
    }
    if (n == 0) {
      close_conn(c.id);
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    close_conn(c.id);
    return;
  }
  // A discarding connection that ran out of input has nothing to parse and just waits for more.
  if (c.state == State::kReading) advance(c);
}

// Has three outcomes: true when the body is complete, false with *status still 0 when more bytes
// are needed, and false with a status when the request must be refused. Bytes after the body stay
// in `in` for the next request.
bool HttpServer::Impl::read_body(Conn& c, int* status) {
  const size_t max = options_.limits.max_body_bytes;
  if (!c.framing.chunked) {
    size_t length = c.framing.content_length;
    if (c.in.size() - c.head_bytes < length) return false;
    if (c.in.size() == c.head_bytes + length) {
      // The usual case: nothing follows the body, which then moves instead
      // of being copied.
      c.in.erase(0, c.head_bytes);
      c.request.body = std::move(c.in);
      // A moved-from string has no specified content, and whatever it held would be taken for a
      // pipelined request.
      c.in.clear();
    } else {
      // More bytes follow the body, so it is copied out and only head and body are removed.
      c.request.body.assign(c.in, c.head_bytes, length);
      c.in.erase(0, c.head_bytes + length);
    }
    return true;
  }
  // Chunks are decoded as they arrive, so a large body is scanned once.
  while (!c.chunks_done) {
    // For "5\r\nhello\r\n0\r\n\r\n" right after a head of h bytes, the size line starts at h, the
    // data at h+3, and chunk_pos moves to h+10. The last chunk is read there, and h+15 bytes are
    // erased at the end.
    size_t eol = c.in.find('\n', c.chunk_pos);
    if (eol == std::string::npos) {
      // Limits a size line that does not end, which could otherwise grow with everything the
      // client sends.
      if (c.in.size() - c.chunk_pos > 1024) {
        *status = 400;
        return false;
      }
      return false;
    }
    std::string_view line(c.in.data() + c.chunk_pos, eol - c.chunk_pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Chunk extensions are ignored: "1a;x=y" is a chunk of 26 bytes.
    size_t semi = line.find(';');
    std::string_view digits = trim_ows(line.substr(0, semi));
    size_t size = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
      *status = ec == std::errc::result_out_of_range ? 413 : 400;
      return false;
    }
    if (size == 0) {
      // Trailer lines up to an empty line; their content is ignored.
      size_t pos = eol + 1;
      // chunk_pos stays at the last size line until the empty line has arrived, so after an
      // incomplete trailer the next call comes back here and scans it from its start.
      while (true) {
        size_t next = c.in.find('\n', pos);
        if (next == std::string::npos) return false;
        std::string_view trailer(c.in.data() + pos, next - pos);
        pos = next + 1;
        if (trailer.empty() || trailer == "\r") break;
      }
      c.chunks_done = true;
      c.in.erase(0, pos);
      return true;
    }
    // The single chunk is tested first, so a huge size is refused before it enters the sum. The
    // sum holds the whole body to the same limit as one with a Content-Length.
    if (size > max || c.request.body.size() + size > max) {
      *status = 413;
      return false;
    }
    if (!reserve_body(c, size)) {
      *status = 503;
      return false;
    }
    size_t data = eol + 1;
    // Beyond the data at least one more byte is needed, to tell whether the chunk ends in CRLF or
    // a bare LF; in the first case the LF has to be there as well.
    if (c.in.size() < data + size + 1) return false;
    size_t after = data + size;
    size_t crlf = c.in[after] == '\r' ? 2 : 1;
    if (c.in.size() < after + crlf) return false;
    if ((crlf == 2 && c.in[after + 1] != '\n') || (crlf == 1 && c.in[after] != '\n')) {
      *status = 400;
      return false;
    }
    c.request.body.append(c.in, data, size);
    c.chunk_pos = after + crlf;
  }
  return true;
}

// Takes the request as far as the buffered bytes allow and is called again when more arrive.
// Whatever it returns, the caller must not use `c` afterwards: a refusal and an inline answer can
// both end in close_conn.
bool HttpServer::Impl::advance(Conn& c) {
  const ServerLimits& limits = options_.limits;
  if (!c.head_done) {
    // Empty lines before a request line are allowed by HTTP; drop them.
    size_t blank = 0;
    while (blank < c.in.size() && (c.in[blank] == '\r' || c.in[blank] == '\n')) ++blank;
    if (blank > 0) {
      c.in.erase(0, blank);
      // The erase has shifted the bytes, so the old position no longer fits.
      c.scanned = 0;
    }
    // The end of a head can be split between two reads. Its longest form, LF CR LF, has three
    // bytes, so going back three finds it without searching the whole buffer again.
    size_t end = find_head_end(c.in, c.scanned > 3 ? c.scanned - 3 : 0);
    if (end == std::string::npos) {
      c.scanned = c.in.size();
      if (c.in.size() > limits.max_head_bytes) {
        // Tells which part is too long: with no line break yet, or a first line longer than the
        // target limit, the request line is to blame.
        size_t line_end = c.in.find('\n');
        bool long_target = line_end == std::string::npos || line_end > limits.max_target_bytes;
        refuse(c, long_target ? 414 : 431,
               long_target ? "request target too long" : "request header fields too large");
        return false;
      }
      // Nothing but blank lines came, so no request has begun; sweep will then close the
      // connection without a 408.
      if (c.in.empty()) c.started = false;
      return true;
    }
    if (end > limits.max_head_bytes) {
      bool long_target = c.in.find('\n') > limits.max_target_bytes;
      refuse(c, long_target ? 414 : 431,
             long_target ? "request target too long" : "request header fields too large");
      return false;
    }
    std::string head = c.in.substr(0, end);
    std::string detail;
    int status = parse_request_head(head, limits, &c.request, &c.framing, &detail);
    if (status != 0) {
      refuse(c, status, detail);
      return false;
    }
    c.head_done = true;
    // The head stays in the buffer until the body is complete, so the offsets of the body count
    // from the start of `in`.
    c.head_bytes = end;
    c.chunk_pos = end;
    // Set once for the whole body; later reads do not extend it.
    c.deadline = Clock::now() + limits.body_deadline;
    // A client that sent Expect is waiting for permission before it sends the body, so it can be
    // refused at once. Any other is probably sending already, and its body has to be read off
    // first.
    if (!c.framing.chunked && c.framing.content_length > limits.max_body_bytes) {
      if (c.framing.expect_continue) {
        refuse(c, 413, "request body too large");
        return false;
      }
      discard_then_refuse(c, c.framing.content_length, 413, "request body too large");
      return false;
    }
    // The announced length is reserved in full before the body is read. A chunked body has no
    // length yet, so read_body does its accounting.
    if (!c.framing.chunked && !reserve_body(c, c.framing.content_length)) {
      if (c.framing.expect_continue) {
        refuse(c, 503, BODIES_IN_FLIGHT_DETAIL);
        return false;
      }
      discard_then_refuse(c, c.framing.content_length, 503, BODIES_IN_FLIGHT_DETAIL);
      return false;
    }
    bool has_body = c.framing.chunked || c.framing.content_length > 0;
    if (has_body && c.framing.expect_continue) {
      static const char CONTINUE[] = "HTTP/1.1 100 Continue\r\n\r\n";
      // Best effort: the socket's buffer is empty at this point.
      [[maybe_unused]] ssize_t n = ::send(c.fd, CONTINUE, sizeof CONTINUE - 1, MSG_NOSIGNAL);
    }
  }
  // With head_done set, later calls start here and the head is not parsed again.
  int status = 0;
  if (!read_body(c, &status)) {
    if (status != 0) {
      refuse(c, status,
             status == 413   ? "request body too large"
             : status == 503 ? BODIES_IN_FLIGHT_DETAIL
                             : "malformed chunked body");
      return false;
    }
    return true;
  }
  dispatch(c);
  return true;
}

// Hands over the complete request and resets the connection for the next one. Until the reply is
// written the connection is neither read nor watched, so pipelined requests are answered one by
// one and in order.
void HttpServer::Impl::dispatch(Conn& c) {
  bool keep_alive = c.framing.keep_alive && !stopping_;
  bool head_only = c.request.method == "HEAD";
  HttpRequest request = std::move(c.request);
  c.request = HttpRequest{};
  c.head_done = false;
  // What remains in the buffer belongs to the next request.
  c.started = !c.in.empty();
  c.scanned = 0;
  c.chunks_done = false;
  c.state = State::kHandling;
  unwatch(c);
  size_t reserved = c.body_reserved;
  c.body_reserved = 0;
  // The handler then runs on the loop thread and holds up every other connection, so this is for
  // requests that are answered quickly.
  if (options_.answer_inline && options_.answer_inline(request)) {
    HttpReply reply = options_.handler(request);
    release_body(reserved);
    start_write(c, outgoing_of(std::move(reply), keep_alive, head_only), keep_alive);
    return;
  }
  // Without client_of all requests share one queue, and the limit per client then applies to all
  // of them together.
  std::string client = options_.client_of ? options_.client_of(request) : std::string();
  {
    std::lock_guard<std::mutex> lock(mu_);
    ClientQueue& q = clients_[client];
    // Only a client whose queue was empty is missing from turns_; adding it at each request would
    // give busy clients extra turns.
    if (q.jobs.empty()) turns_.push_back(client);
    q.jobs.push_back(Job{c.id, std::move(request), keep_alive, head_only, client, reserved});
    ++in_flight_;
  }
  work_cv_.notify_one();
}

std::optional<HttpServer::Impl::Job> HttpServer::Impl::take_job_locked() {
  // The first client in turn that has a worker to spare gives its oldest
  // request and goes to the back of the turns.
  for (auto it = turns_.begin(); it != turns_.end(); ++it) {
    ClientQueue& q = clients_[*it];
    // A client at its limit keeps its place in the turns, and those behind it get their chance.
    if (q.running >= max_per_client_) continue;
    Job job = std::move(q.jobs.front());
    q.jobs.pop_front();
    ++q.running;
    std::string client = std::move(*it);
    turns_.erase(it);
    // With A holding three jobs and B one, the order is A, B, A, A: after each job a client goes
    // behind the others, however many it has queued.
    if (!q.jobs.empty()) turns_.push_back(std::move(client));
    return job;
  }
  // Jobs may still be queued here, all of them of clients at their limit; the worker that finishes
  // one of those notifies again.
  return std::nullopt;
}

bool HttpServer::Impl::reserve_body(Conn& c, size_t bytes) {
  // Written as a subtraction because held plus bytes could overflow; the held amount does not
  // exceed the limit, so the difference cannot wrap. With a limit of 100 and 70 held, 30 is
  // accepted and 31 refused.
  if (bytes > options_.limits.max_bodies_in_flight_bytes - body_bytes_held_) return false;
  body_bytes_held_ += bytes;
  c.body_reserved += bytes;
  return true;
}

void HttpServer::Impl::release_body(size_t bytes) { body_bytes_held_ -= bytes; }

void HttpServer::Impl::discard_then_refuse(Conn& c, size_t length, int status, std::string detail) {
  // Read and drop the body so that the client, still writing, gets to read
  // the refusal instead of a reset connection.
  size_t buffered = c.in.size() - c.head_bytes;
  // Part of the body may have come with the head: of 1000 bytes with 300 buffered, 700 are left.
  // Buffered bytes beyond the body must not make the difference wrap, hence the minimum.
  c.discard_left = length - std::min(buffered, length);
  c.discard_status = status;
  c.discard_detail = std::move(detail);
  c.in.clear();
  c.state = State::kDiscarding;
  if (c.discard_left == 0) refuse(c, c.discard_status, c.discard_detail);
}

// Answers with an error and closes: after a refusal it is not certain where the next request would
// begin, so the buffer is dropped too. `c` may be gone on return.
void HttpServer::Impl::refuse(Conn& c, int status, std::string_view detail) {
  release_body(c.body_reserved);
  c.body_reserved = 0;
  HttpRequest head;
  // error_reply sees the request only if its head was parsed completely; otherwise it gets an
  // empty one.
  if (c.head_done || c.state == State::kDiscarding) head = c.request;
  HttpReply reply = options_.error_reply(status, detail, head);
  c.in.clear();
  c.state = State::kHandling;
  start_write(c, outgoing_of(std::move(reply), false, false), false);
}

// Tries to send at once instead of waiting for an event, so a reply that fits the socket buffer
// needs no further pass of the loop. `c` may have been closed on return.
void HttpServer::Impl::start_write(Conn& c, Outgoing reply, bool keep_alive) {
  c.out = std::move(reply);
  c.out_done = 0;
  c.close_after = !keep_alive || stopping_;
  c.state = State::kWriting;
  // One deadline for the whole reply; partial progress does not renew it.
  c.deadline = Clock::now() + options_.limits.write_deadline;
  on_writable(c);
}

void HttpServer::Impl::on_writable(Conn& c) {
  const size_t total = c.out.head.size() + c.out.body.size();
  while (c.out_done < total) {
    // Head and body leave in one call, so a small reply is one segment.
    iovec parts[2];
    int count = 0;
    if (c.out_done < c.out.head.size()) {
      parts[count++] = {c.out.head.data() + c.out_done, c.out.head.size() - c.out_done};
    }
    // With a head of 200 bytes and 500 sent, 300 of the body are done and the next piece starts
    // there.
    const size_t body_done = c.out_done > c.out.head.size() ? c.out_done - c.out.head.size() : 0;
    if (body_done < c.out.body.size()) {
      parts[count++] = {c.out.body.data() + body_done, c.out.body.size() - body_done};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<size_t>(count);
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE could end the
    // process.
    ssize_t n = ::sendmsg(c.fd, &message, MSG_NOSIGNAL);
    if (n > 0) {
      c.out_done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The socket is full. out_done keeps the position, and the next EPOLLOUT event continues
      // from it.
      watch(c, EPOLLOUT);
      return;
    }
    close_conn(c.id);
    return;
  }
  finish_write(c);
}

void HttpServer::Impl::finish_write(Conn& c) {
  if (c.close_after || stopping_) {
    close_conn(c.id);
    return;
  }
  // Frees the reply, so an idle connection does not hold on to its memory.
  c.out = Outgoing{};
  c.state = State::kReading;
  c.deadline = Clock::now() +
               (c.in.empty() ? options_.limits.keep_alive_idle : options_.limits.head_deadline);
  watch(c, EPOLLIN);
  // A pipelined request may wait in the buffer already.
  if (!c.in.empty()) advance(c);
}

void HttpServer::Impl::sweep(Clock::time_point now) {
  std::vector<uint64_t> expired;
  for (auto& [id, c] : conns_) {
    // Requests being handled are left out: how long a handler takes is not the client's doing.
    if (c->state != State::kHandling && now >= c->deadline) expired.push_back(id);
  }
  for (uint64_t id : expired) {
    // Searched again, as closing or reading one connection may have changed the map since the ids
    // were gathered.
    auto it = conns_.find(id);
    if (it == conns_.end()) continue;
    if (it->second->state == State::kReading) {
      // Bytes that arrived while the loop was busy elsewhere count: read
      // them before judging the client slow.
      on_readable(*it->second);
      it = conns_.find(id);
      if (it == conns_.end() || it->second->state != State::kReading ||
          now < it->second->deadline) {
        continue;
      }
    }
    Conn& c = *it->second;
    // An idle connection is closed without a word, since no request is open. One in the middle of
    // writing gets nothing either, as the text would land inside its unfinished reply.
    if (c.state == State::kReading && c.started && !stopping_) {
      // Tell a slow client why; the reply is small enough for the socket
      // buffer, so the write does not wait.
      HttpReply reply = options_.error_reply(408, "request timeout", HttpRequest{});
      std::string bytes = serialize_reply(reply, false, false);
      [[maybe_unused]] ssize_t n = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    close_conn(id);
  }
}

void HttpServer::Impl::collect_done() {
  std::deque<Done> done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Swapped out so that the sending below runs without mu_ and the workers can go on.
    done.swap(done_);
  }
  for (Done& d : done) {
    // The count and the reservation are settled before the lookup, so they are right even if the
    // connection is gone.
    --in_flight_;
    release_body(d.body_reserved);
    auto it = conns_.find(d.conn_id);
    if (it == conns_.end()) continue;
    start_write(*it->second, std::move(d.reply), d.keep_alive);
  }
}

void HttpServer::Impl::worker() {
  while (true) {
    std::optional<Job> job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      // A job is looked for before the exit flag counts, so a worker leaves only when there is
      // nothing it may take.
      work_cv_.wait(lock, [&] { return (job = take_job_locked()) || workers_exit_; });
      if (!job) return;
    }
    // Called without the lock and by several workers at once, so the handler must be thread-safe.
    // Nothing here catches an exception, so one that left it would end the process.
    HttpReply reply = options_.handler(job->request);
    // Frees the request's memory before the reply is queued.
    job->request = HttpRequest{};
    // A reply finished after stop() closes its connection; say so.
    bool keep_alive = job->keep_alive && !stop_asked_;
    Done done{job->conn_id, outgoing_of(std::move(reply), keep_alive, job->head_only), keep_alive,
              job->body_reserved};
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_.push_back(std::move(done));
      // The entry must exist, because it is erased only when none of the client's requests runs.
      // Erasing it here keeps clients_ from growing with every client ever seen.
      auto it = clients_.find(job->client);
      if (--it->second.running == 0 && it->second.jobs.empty()) clients_.erase(it);
    }
    // A client that had used up its workers may have queued requests.
    work_cv_.notify_one();
    // Written after the result is in done_, so the loop finds it when it wakes.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }
}

HttpServer::HttpServer(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defaulted here because unique_ptr needs the complete Impl to destroy it.
HttpServer::~HttpServer() = default;
bool HttpServer::listen(std::string* error) { return impl_->listen(error); }
bool HttpServer::serve() { return impl_->serve(); }
void HttpServer::stop() { impl_->stop(); }

}  // namespace zelvar
