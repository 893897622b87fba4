// Who may talk to the daemon: the Host header, the user behind a
// connection, and the browser extensions whose pages may read replies.
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/support/daemon_harness.h"

namespace zelvar::testing {
namespace {

using nlohmann::ordered_json;

constexpr uid_t NOBODY = 65534;

TEST(AccessTest, ForeignHostHeaderIsRefusedBeforeAnythingElse) {
  Daemon d;
  ASSERT_TRUE(d.running());
  const std::string port = std::to_string(d.port());
  // A page on a domain that a rebinding DNS answer points at 127.0.0.1 sends
  // its own domain as Host, and the client-origin header too.
  struct Case {
    std::string method, path, body;
    Headers headers;
  };
  const Headers foreign = {{"Host", "evil.example:" + port}, {"X-Zelvar-Origin", "web"}};
  const Case cases[] = {
      {"GET", "/vault", "", foreign},
      {"GET", "/health", "", foreign},
      {"GET", "/openapi.json", "", foreign},
      {"PATCH", "/vault/entries/%C2%ABIB-AAAA%C2%BB", R"({"cleartext": "DE00"})", foreign},
      {"POST", "/detect", "not even json", foreign},
      {"GET", "/no/such/route", "", foreign},
      // A preflight is refused too, even from an allowed origin.
      {"OPTIONS",
       "/vault",
       "",
       {{"Host", "evil.example"},
        {"Origin", "http://localhost:3000"},
        {"Access-Control-Request-Method", "GET"}}},
      {"GET", "/vault", "", {{"Host", "localhost.evil.example"}, {"X-Zelvar-Origin", "web"}}},
      {"GET", "/vault", "", {{"Host", ""}, {"X-Zelvar-Origin", "web"}}},
  };
  for (const Case& c : cases) {
    Reply r = d.request(c.method, c.path, c.body, c.headers);
    EXPECT_EQ(r.status, 400) << c.method << " " << c.path;
    EXPECT_EQ(r.json, ordered_json({{"detail", "Host header names no loopback host"}}))
        << c.method << " " << c.path << ": " << r.body;
    EXPECT_FALSE(r.has_header("Access-Control-Allow-Origin"));
  }
  const std::vector<std::string> hosts = {"127.0.0.1", "127.0.0.1:" + port, "localhost",
                                          "LOCALHOST:" + port, "[::1]:" + port};
  for (const std::string& host : hosts) {
    EXPECT_EQ(d.get("/vault", {{"Host", host}, {"X-Zelvar-Origin", "web"}}).status, 200) << host;
  }
}

// Connects from a child process that runs as `uid`, sends a /health request
// and reports what came back: 1 for a reply, 0 for a connection closed
// without one, -1 when the child could not become `uid` or connect.
int reply_seen_as_user(int port, uid_t uid) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(3);
    // The socket is made after the switch: it belongs to `uid`.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
    const char request[] = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    char buf[64];
    ssize_t n = poll(&p, 1, 20000) > 0 ? recv(fd, buf, sizeof buf, 0) : -2;
    _exit(n > 0 ? 1 : n == -2 ? 4 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return -1;
  int code = WEXITSTATUS(status);
  return code == 1 ? 1 : code == 0 ? 0 : -1;
}

TEST(AccessTest, OnlyTheDaemonsOwnUserIsServed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Daemon d;
  ASSERT_TRUE(d.running());
  EXPECT_EQ(reply_seen_as_user(d.port(), NOBODY), 0);
  EXPECT_EQ(reply_seen_as_user(d.port(), geteuid()), 1);
  EXPECT_NE(d.log().find("another user"), std::string::npos) << d.log();
  EXPECT_EQ(d.get("/health").status, 200);

  DaemonOptions options;
  options.env["ZELVAR_ALLOW_OTHER_USERS"] = "1";
  Daemon open(options);
  ASSERT_TRUE(open.running());
  EXPECT_EQ(reply_seen_as_user(open.port(), NOBODY), 1);
}

TEST(AccessTest, ExtensionIdsNarrowWhichExtensionsMayRead) {
  DaemonOptions options;
  options.env["ZELVAR_EXTENSION_IDS"] = "goodextensionid, 5b1c2f0e-uuid";
  Daemon d(options);
  ASSERT_TRUE(d.running());
  struct Case {
    const char* origin;
    bool allowed;
  };
  const Case cases[] = {
      {"chrome-extension://goodextensionid", true},
      {"moz-extension://5b1c2f0e-uuid", true},
      {"chrome-extension://someotherextension", false},
      {"moz-extension://goodextensionid2", false},
      {"http://localhost:3000", true},
  };
  for (const Case& c : cases) {
    Reply r = d.get("/vault", {{"X-Zelvar-Origin", "extension"}, {"Origin", c.origin}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), c.allowed ? c.origin : "") << c.origin;
    Reply pre = d.request("OPTIONS", "/vault/entries", "",
                          {{"Origin", c.origin}, {"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(pre.status, c.allowed ? 200 : 400) << c.origin;
  }
}

}  // namespace
}  // namespace zelvar::testing
