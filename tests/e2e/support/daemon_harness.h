// End-to-end test support: starts the real daemon binary on a free loopback
// port with a temporary database, speaks HTTP to it and stops it again.
#ifndef ZELVAR_TESTS_E2E_SUPPORT_DAEMON_HARNESS_H_
#define ZELVAR_TESTS_E2E_SUPPORT_DAEMON_HARNESS_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvar::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The client-origin header of the web app; the default of every request.
inline const Headers WEB = {{"X-Zelvar-Origin", "web"}};
// No headers at all (no client-origin header).
inline const Headers NO_HEADERS = {};

struct Reply {
  int status = 0;  // 0 when the request failed at the transport level
  std::string body;
  std::multimap<std::string, std::string> headers;  // names as sent by the daemon
  nlohmann::ordered_json json;  // the parsed body; discarded when it is not JSON

  // The first header named `name` (case-insensitive), or "" when absent.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

struct DaemonOptions {
  // Load the real recogniser model (ZELVAR_TEST_MODEL_PATH) instead of a
  // path that does not exist.
  bool real_model = false;
  // Extra environment for the daemon; nullopt removes a variable.
  std::map<std::string, std::optional<std::string>> env;
  // How long start-up may take until /health answers.
  std::chrono::seconds start_timeout{120};
};

// One running daemon. The constructor starts it (ASSERT-style failures are
// reported through GoogleTest and leave running() false); the destructor
// stops it with SIGTERM and reports a crash or a failing exit status as a
// test failure. Not copyable. Use from the test's thread only.
class Daemon {
 public:
  explicit Daemon(DaemonOptions options = {});
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  // The temporary directory (removed at the end) and the database file in it.
  const std::string& dir() const { return dir_; }
  const std::string& db_path() const { return db_path_; }

  // Everything the daemon wrote to standard output and standard error.
  std::string log() const;
  pid_t pid() const { return pid_; }

  // Stops the daemon and starts it again on the same database.
  void restart();
  // Stops the daemon; returns its wait status. Idempotent.
  int stop();
  // Kills the daemon with SIGKILL, as a crash would end it, and starts it
  // again on the same database.
  void kill_and_restart();

  // Requests. `path` is sent exactly as given (percent-encode it yourself,
  // see url_encode). JSON bodies are sent as application/json.
  Reply get(const std::string& path, const Headers& headers = WEB) const;
  Reply del(const std::string& path, const Headers& headers = WEB) const;
  Reply post(const std::string& path, const nlohmann::ordered_json& body,
             const Headers& headers = WEB) const;
  Reply patch(const std::string& path, const nlohmann::ordered_json& body,
              const Headers& headers = WEB) const;
  // Any method with a raw body (which may be invalid UTF-8 or not JSON).
  Reply request(const std::string& method, const std::string& path, const std::string& body,
                const Headers& headers = WEB,
                const std::string& content_type = "application/json") const;

 private:
  void start();

  DaemonOptions options_;
  std::string dir_;
  std::string db_path_;
  std::string log_path_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Percent-encodes every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~),
// for a path segment or a query value.
std::string url_encode(const std::string& text);

// The result of running the daemon until it exits by itself.
struct ExitResult {
  bool exited = false;  // false: killed after the timeout, or did not run
  int exit_code = -1;   // valid when exited
  std::string stderr_text;
};

// Runs the daemon binary with the given environment changes (on top of the
// test's own environment, with ZELVAR_NER_MODEL pointing nowhere) and
// command-line arguments, and waits up to `timeout` for it to exit; kills it
// after that.
ExitResult run_daemon_until_exit(const std::map<std::string, std::optional<std::string>>& env,
                                 std::chrono::seconds timeout = std::chrono::seconds(60),
                                 const std::vector<std::string>& args = {});

// A fresh temporary directory (the caller removes it), and a loopback port
// that was free a moment ago.
std::string make_temp_dir();
int free_port();

}  // namespace zelvar::testing

#endif  // ZELVAR_TESTS_E2E_SUPPORT_DAEMON_HARNESS_H_
