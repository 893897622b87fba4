// The HTTP server: request heads, reply framing, and a real server on a
// loopback port with short deadlines and a handler of the test's own.
#include "zelvar_service/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zelvar {
namespace {

using namespace std::chrono_literals;

TEST(HttpServerTest, ParsesRequestHeads) {
  struct Case {
    std::string head;
    int status;
    bool keep_alive;
    bool chunked;
    size_t length;
  };
  const Case cases[] = {
      {"GET /health HTTP/1.1\r\nHost: x\r\n", 0, true, false, 0},
      {"GET /health HTTP/1.0\r\nHost: x\r\n", 0, false, false, 0},
      {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n", 0, true, false, 0},
      {"GET / HTTP/1.1\r\nConnection: close\r\n", 0, false, false, 0},
      {"POST / HTTP/1.1\nContent-Length: 12\n", 0, true, false, 12},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 0, true, true, 0},
      // Two lengths that agree are one length; two that differ are refused.
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n", 0, true, false, 3},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n", 400, true, false, 0},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n", 400, true, false,
       0},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n", 400, true, false, 0},
      {"POST / HTTP/1.1\r\nContent-Length: 1x\r\n", 400, true, false, 0},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n", 501, true, false, 0},
      {"GET / HTTP/2.0\r\n", 505, true, false, 0},
      {"GET /\r\n", 400, true, false, 0},
      {"GET  / HTTP/1.1\r\n", 400, true, false, 0},
      {"G(T / HTTP/1.1\r\n", 400, true, false, 0},
      {"GET / HTTP/1.1\r\nBad Name: x\r\n", 400, true, false, 0},
      {"GET / HTTP/1.1\r\n folded: x\r\n", 400, true, false, 0},
      {"GET / HTTP/1.1\r\nNo-Colon\r\n", 400, true, false, 0},
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n", 414, true, false, 0},
  };
  ServerLimits limits;
  for (const Case& c : cases) {
    HttpRequest request;
    BodyFraming framing;
    std::string detail;
    int status = parse_request_head(c.head, limits, &request, &framing, &detail);
    EXPECT_EQ(status, c.status) << c.head.substr(0, 60);
    if (status != 0) {
      EXPECT_FALSE(detail.empty());
      continue;
    }
    EXPECT_EQ(framing.keep_alive, c.keep_alive) << c.head;
    EXPECT_EQ(framing.chunked, c.chunked) << c.head;
    EXPECT_EQ(framing.content_length, c.length) << c.head;
  }
  HttpRequest request;
  BodyFraming framing;
  std::string detail;
  ASSERT_EQ(parse_request_head("PATCH /a%20b?q=1 HTTP/1.1\r\nX-Zelvar-Origin:  web \r\n", limits,
                               &request, &framing, &detail),
            0);
  EXPECT_EQ(request.method, "PATCH");
  EXPECT_EQ(request.target, "/a%20b?q=1");
  EXPECT_EQ(request.header("x-zelvar-origin"), "web");
  // A length beyond any integer is a body too large, not a malformed one.
  ASSERT_EQ(parse_request_head("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n",
                               limits, &request, &framing, &detail),
            0);
  EXPECT_GT(framing.content_length, limits.max_body_bytes);
}

TEST(HttpServerTest, SerializesReplies) {
  HttpReply ok{200, "{}", {{"Content-Type", "application/json"}, {"Content-Length", "99"}}};
  EXPECT_EQ(serialize_reply(ok, true, false),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
            "Connection: keep-alive\r\n\r\n{}");
  EXPECT_EQ(serialize_reply(HttpReply{204, "", {}}, false, false),
            "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(serialize_reply(ok, true, true),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
            "Connection: keep-alive\r\n\r\n");
}

// A server on a free loopback port whose handler echoes the request and, for
// the target "/slow", waits until released.
class LiveServer {
 public:
  explicit LiveServer(ServerLimits limits = {}) {
    ServerOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.workers = 2;
    options.limits = limits;
    options.client_of = [](const HttpRequest& r) { return r.header("Client").value_or(""); };
    options.handler = [this](const HttpRequest& r) {
      if (r.target == "/slow") {
        ++slow_started;
        while (!release) std::this_thread::sleep_for(5ms);
      }
      return HttpReply{200, r.method + " " + r.target + " " + r.body, {}};
    };
    options.answer_inline = [](const HttpRequest& r) { return r.target == "/inline"; };
    options.error_reply = [](int status, std::string_view detail, const HttpRequest&) {
      return HttpReply{status, std::string(detail), {}};
    };
    options.on_drain_timeout = [this] { release = true; };
    // Port 0 asks for any free port; it is read back from a first connection
    // attempt below.
    port_ = pick_port();
    options.port = port_;
    server_ = std::make_unique<HttpServer>(options);
    std::string error;
    listening_ = server_->listen(&error);
    EXPECT_TRUE(listening_) << error;
    if (listening_) thread_ = std::thread([this] { drained = server_->serve(); });
  }
  ~LiveServer() {
    release = true;
    stop();
  }
  void stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }
  int port() const { return port_; }

  std::atomic<bool> release{false};
  std::atomic<int> slow_started{0};
  std::atomic<bool> drained{false};

 private:
  static int pick_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
  }

  int port_ = 0;
  bool listening_ = false;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
};

int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void send_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads until `want` replies (counted by their status lines) have arrived
// whole, the peer closes, or 10 s pass.
std::string read_replies(int fd, int want = 1) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  auto complete = [&] {
    int seen = 0;
    size_t pos = 0;
    while ((pos = got.find("HTTP/1.1 ", pos)) != std::string::npos) {
      size_t head_end = got.find("\r\n\r\n", pos);
      if (head_end == std::string::npos) return false;
      size_t cl = got.find("Content-Length: ", pos);
      size_t length = 0;
      if (cl != std::string::npos && cl < head_end) length = std::stoul(got.substr(cl + 16));
      if (got.size() < head_end + 4 + length) return false;
      ++seen;
      pos = head_end + 4 + length;
    }
    return seen >= want;
  };
  while (!complete() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST(HttpServerTest, KeepAlivePipeliningChunksAndContinue) {
  LiveServer server;
  int fd = connect_to(server.port());
  ASSERT_GE(fd, 0);
  // Two requests in one write are answered in order on the same connection.
  send_all(fd,
           "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nxyz"
           "POST /b HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
           "2\r\nab\r\n3;ext=1\r\ncde\r\n0\r\nTrailer: t\r\n\r\n");
  std::string two = read_replies(fd, 2);
  EXPECT_NE(two.find("POST /a xyz"), std::string::npos) << two;
  EXPECT_NE(two.find("POST /b abcde"), std::string::npos) << two;
  EXPECT_LT(two.find("POST /a xyz"), two.find("POST /b abcde"));

  send_all(fd, "POST /c HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
  std::string interim = read_replies(fd, 1);
  EXPECT_EQ(interim.rfind("HTTP/1.1 100 Continue\r\n\r\n", 0), 0u) << interim;
  send_all(fd, "ok");
  EXPECT_NE(read_replies(fd, 1).find("POST /c ok"), std::string::npos);
  close(fd);
}

TEST(HttpServerTest, RefusesWhatItCannotRead) {
  ServerLimits limits;
  limits.max_body_bytes = 1000;
  LiveServer server(limits);
  struct Case {
    std::string request;
    std::string status_line;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nA B: c\r\n\r\n", "HTTP/1.1 400 "},
      // The declared body is read and dropped, so the client sees the reply.
      {"POST / HTTP/1.1\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'x'), "HTTP/1.1 413 "},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n7D0\r\n" + std::string(2000, 'x'),
       "HTTP/1.1 413 "},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 400 "},
      {"GET / HTTP/1.1\r\n" + std::string(40000, 'h') + "\r\n\r\n", "HTTP/1.1 431 "},
      {"GET /" + std::string(40000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414 "},
  };
  for (const Case& c : cases) {
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    send_all(fd, c.request);
    std::string reply = read_replies(fd, 1);
    EXPECT_EQ(reply.rfind(c.status_line, 0), 0u) << c.request.substr(0, 50) << " -> " << reply;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    close(fd);
  }
}

TEST(HttpServerTest, SlowAndSilentClientsHoldNoWorker) {
  ServerLimits limits;
  limits.keep_alive_idle = 300ms;
  limits.head_deadline = 300ms;
  LiveServer server(limits);
  // More silent and half-sent connections than workers: none of them holds
  // a worker, so a complete request is still answered.
  std::vector<int> idle;
  for (int i = 0; i < 50; ++i) {
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    if (i % 2) send_all(fd, "GET /health HTTP/1.1\r\nHo");
    idle.push_back(fd);
  }
  int fd = connect_to(server.port());
  send_all(fd, "GET /x HTTP/1.1\r\n\r\n");
  EXPECT_NE(read_replies(fd, 1).find("GET /x"), std::string::npos);
  close(fd);
  // Past their deadlines the server lets go of them: the half-sent ones hear
  // why, the silent ones are simply closed.
  for (size_t i = 0; i < idle.size(); ++i) {
    std::string reply = read_replies(idle[i], 1);
    if (i % 2) {
      EXPECT_EQ(reply.rfind("HTTP/1.1 408 ", 0), 0u) << i << " [" << reply << "]";
    } else {
      EXPECT_EQ(reply, "");
    }
    close(idle[i]);
  }
}

TEST(HttpServerTest, InlineRequestsPassBusyWorkers) {
  LiveServer server;
  std::vector<int> busy;
  for (int i = 0; i < 3; ++i) {  // more than the two workers, from three clients
    int fd = connect_to(server.port());
    send_all(fd, "GET /slow HTTP/1.1\r\nClient: " + std::to_string(i) + "\r\n\r\n");
    busy.push_back(fd);
  }
  while (server.slow_started < 2) std::this_thread::sleep_for(5ms);
  int fd = connect_to(server.port());
  send_all(fd, "GET /inline HTTP/1.1\r\n\r\n");
  EXPECT_NE(read_replies(fd, 1).find("GET /inline"), std::string::npos);
  close(fd);
  server.release = true;
  for (int b : busy) {
    EXPECT_NE(read_replies(b, 1).find("GET /slow"), std::string::npos);
    close(b);
  }
}

// One client's flood of slow requests, on more connections than there are
// workers, leaves a worker to another client: its request is answered while
// the flood still blocks, and the flood is answered in full afterwards.
TEST(HttpServerTest, OneClientCannotTakeEveryWorker) {
  LiveServer server;
  std::vector<int> flood;
  for (int i = 0; i < 4; ++i) {
    int fd = connect_to(server.port());
    send_all(fd, "GET /slow HTTP/1.1\r\nClient: a\r\n\r\n");
    flood.push_back(fd);
  }
  while (server.slow_started < 1) std::this_thread::sleep_for(5ms);
  int other = connect_to(server.port());
  send_all(other, "GET /quick HTTP/1.1\r\nClient: b\r\n\r\n");
  EXPECT_NE(read_replies(other, 1).find("GET /quick"), std::string::npos);
  // With two workers, a client runs one request at a time.
  EXPECT_EQ(server.slow_started, 1);
  close(other);
  server.release = true;
  for (int fd : flood) {
    EXPECT_NE(read_replies(fd, 1).find("GET /slow"), std::string::npos);
    close(fd);
  }
}

// Bodies in flight are bounded together: a body that would pass the bound
// while another is held is refused with 503, and accepted once it is gone.
TEST(HttpServerTest, BoundsTheBodiesInFlight) {
  ServerLimits limits;
  limits.max_bodies_in_flight_bytes = 1000;
  LiveServer server(limits);
  int holder = connect_to(server.port());
  send_all(holder, "POST /slow HTTP/1.1\r\nContent-Length: 600\r\n\r\n" + std::string(600, 'x'));
  while (server.slow_started < 1) std::this_thread::sleep_for(5ms);
  const std::string big =
      "POST /big HTTP/1.1\r\nContent-Length: 500\r\n\r\n" + std::string(500, 'y');
  int refused = connect_to(server.port());
  send_all(refused, big);
  EXPECT_EQ(read_replies(refused, 1).rfind("HTTP/1.1 503 ", 0), 0u);
  close(refused);
  int chunked = connect_to(server.port());
  send_all(chunked, "POST /big HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1f4\r\n" +
                        std::string(500, 'y') + "\r\n0\r\n\r\n");
  EXPECT_EQ(read_replies(chunked, 1).rfind("HTTP/1.1 503 ", 0), 0u);
  close(chunked);
  int small = connect_to(server.port());
  send_all(small, "POST /small HTTP/1.1\r\nClient: s\r\nContent-Length: 300\r\n\r\n" +
                      std::string(300, 'z'));
  EXPECT_NE(read_replies(small, 1).find("POST /small"), std::string::npos);
  close(small);
  server.release = true;
  EXPECT_NE(read_replies(holder, 1).find("POST /slow"), std::string::npos);
  close(holder);
  int again = connect_to(server.port());
  send_all(again, big);
  EXPECT_NE(read_replies(again, 1).find("POST /big"), std::string::npos);
  close(again);
}

TEST(HttpServerTest, StopFinishesRequestsInFlightThenRefusesNewOnes) {
  LiveServer server;
  int fd = connect_to(server.port());
  send_all(fd, "GET /slow HTTP/1.1\r\n\r\n");
  while (server.slow_started < 1) std::this_thread::sleep_for(5ms);
  int idle = connect_to(server.port());
  std::thread stopper([&] { server.stop(); });
  // The idle connection is closed without a reply once the server stops;
  // only then may the request in flight end, so that its reply is the last.
  EXPECT_EQ(read_replies(idle, 1), "");
  server.release = true;
  std::string reply = read_replies(fd, 1);
  EXPECT_NE(reply.find("GET /slow"), std::string::npos) << reply;
  EXPECT_NE(reply.find("Connection: close"), std::string::npos);
  stopper.join();
  EXPECT_TRUE(server.drained);
  EXPECT_LT(connect_to(server.port()), 0);
  close(fd);
  close(idle);
}

TEST(HttpServerTest, AClientThatDoesNotTakeItsReplyDoesNotHoldUpTheStop) {
  ServerLimits limits;
  limits.drain_grace = 200ms;
  LiveServer server(limits);
  // The echoed reply is far larger than the sockets' buffers, and the client
  // never reads it.
  const std::string body(32 << 20, 'x');
  int fd = connect_to(server.port());
  send_all(fd, "POST /big HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  send_all(fd, body);
  std::this_thread::sleep_for(200ms);  // the reply is being written
  server.stop();
  EXPECT_TRUE(server.drained);
  close(fd);
}

TEST(HttpServerTest, SecondServerOnAPortInUseFails) {
  LiveServer first;
  ServerOptions options;
  options.host = "127.0.0.1";
  options.port = first.port();
  HttpServer second(options);
  std::string error;
  EXPECT_FALSE(second.listen(&error));
  EXPECT_NE(error.find("already in use"), std::string::npos) << error;
}

}  // namespace
}  // namespace zelvar
