/*
 * Forks and execs the daemon binary, polls it until it answers, sends it HTTP requests and reaps
 * the process at the end. Daemon owns one child: pid_ is positive while that child is held and -1
 * once it is reaped, and the start, stop and restart methods all branch on it. The get, del, post
 * and patch calls go through request(), which turns the HTTP result into a Reply and hands it to a
 * process-wide recorder. start() gives that recorder the daemon's API description, and a Python
 * script compares the two after the tests. run_daemon_until_exit shares the spawn and wait helpers
 * but needs neither a Daemon nor HTTP.
 */
#include "e2e/support/daemon_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace zelvar::testing {

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes, hence
// the cast to unsigned char.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A file that cannot be opened reads as "", so failure messages can quote a log that was never
// created.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Starts the daemon with the test's environment changed by `env`, its
// output going to `log_path`. Returns the child's pid.
pid_t spawn_daemon(const Env& env, const std::string& log_path,
                   const std::vector<std::string>& args = {}) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    // Splitting at the first '=' keeps values that contain one whole: "A=b=c" gives the name "A"
    // and the value "b=c".
    size_t eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  // All strings are stored before any pointer is taken, because a growing vector would move them
  // and leave envp dangling. The arrays are also built before fork(): in a process with several
  // threads the child may only make async-signal-safe calls until execve.
  std::vector<std::string> storage;
  for (const auto& [name, value] : merged) storage.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : storage) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string binary = ZELVAR_DAEMON_PATH;
  std::vector<std::string> arg_storage = args;
  std::vector<char*> argv = {binary.data()};
  for (std::string& a : arg_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    // O_APPEND keeps the output of earlier runs when a Daemon restarts on the same log.
    int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
    execve(binary.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process; the caller sees exit status 127.
    _exit(127);
  }
  return pid;
}

// Waits up to `timeout` for `pid` to exit; returns its wait status, or
// nullopt when it is still running.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // This call has reaped the child, so the status can be had only once and the caller must stop
    // using the pid.
    if (r == pid) return status;
    if (r < 0) return std::nullopt;
    // Tested after the poll, so even a zero timeout looks at the process once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// Every reply the tests of this process receive, checked at the end against
// the API description the daemon serves (tests/tools/check_openapi.py).
class ReplyRecorder : public ::testing::Environment {
 public:
  // Tests may send requests from several threads, so the lock keeps lines from mixing. A transport
  // failure has status 0 and nothing to check.
  void record(const std::string& method, const std::string& target, const Reply& reply) {
    if (reply.status == 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (dir_.empty()) dir_ = make_temp_dir();
    nlohmann::ordered_json line = {{"method", method},
                                   {"target", target},
                                   {"status", reply.status},
                                   {"content_type", reply.header("Content-Type")},
                                   {"body", reply.body}};
    std::ofstream out(dir_ + "/replies.jsonl", std::ios::app | std::ios::binary);
    // Bodies may hold invalid UTF-8, on which dump() throws by default; the replace handler
    // substitutes such bytes. Newlines inside strings are escaped, so each reply stays on one
    // line.
    out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  }

  void keep_description(const std::string& document) {
    std::lock_guard<std::mutex> lock(mu_);
    // The first non-empty description wins; those of daemons started later are ignored.
    if (!document_.empty()) return;
    document_ = document;
  }

  void TearDown() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (dir_.empty()) return;
    if (!document_.empty()) {
      std::ofstream(dir_ + "/openapi.json", std::ios::binary) << document_;
      std::string command = "python3 " + std::string(ZELVAR_SOURCE_DIR) +
                            "/tests/tools/check_openapi.py replies " + dir_ + "/openapi.json " +
                            dir_ + "/replies.jsonl > " + dir_ + "/faults.txt 2>&1";
      int status = std::system(command.c_str());
      EXPECT_EQ(status, 0) << "replies that their route's description does not allow:\n"
                           << read_file(dir_ + "/faults.txt");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    // An empty dir_ makes the next record() create a new directory, should the tests be repeated
    // in this process.
    dir_.clear();
  }

 private:
  std::mutex mu_;
  std::string dir_;
  std::string document_;
};

ReplyRecorder* recorder() {
  // Owned by GoogleTest once added.
  static ReplyRecorder* r = [] {
    auto* created = new ReplyRecorder();
    ::testing::AddGlobalTestEnvironment(created);
    return created;
  }();
  return r;
}

// Registered before main() runs the tests.
[[maybe_unused]] ReplyRecorder* const REGISTERED = recorder();

Reply to_reply(const httplib::Result& result) {
  Reply r;
  if (!result) return r;
  r.status = result->status;
  r.body = result->body;
  for (const auto& [name, value] : result->headers) r.headers.emplace(name, value);
  // With exceptions off, a body that is not JSON, such as the empty one of a 204, gives a
  // discarded value instead of throwing.
  r.json = nlohmann::ordered_json::parse(r.body, nullptr, /*allow_exceptions=*/false);
  return r;
}

}  // namespace

// The map's keys compare case-sensitively, so a plain find of "content-type" would miss
// "Content-Type"; hence the scan.
std::string Reply::header(const std::string& name) const {
  std::string want = lower(name);
  for (const auto& [key, value] : headers) {
    if (lower(key) == want) return value;
  }
  return "";
}

// Tells an absent header from one with an empty value, for which header() returns "" alike.
bool Reply::has_header(const std::string& name) const {
  std::string want = lower(name);
  for (const auto& [key, value] : headers) {
    if (lower(key) == want) return true;
  }
  return false;
}

std::string make_temp_dir() {
  // mkdtemp writes the final name over the X characters, so the template itself becomes the
  // result.
  std::string tmpl = (std::filesystem::temp_directory_path() / "zelvar-e2e-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return "";
  return tmpl;
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads the choice back. Any failure leaves the
  // result at 0.
  addr.sin_port = 0;
  int port = 0;
  socklen_t len = sizeof(addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

std::string url_encode(const std::string& text) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15. The UTF-8 bytes C3 9F of "ß" become "%C3%9F".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 15]);
    }
  }
  return out;
}

Daemon::Daemon(DaemonOptions options) : options_(std::move(options)) {
  dir_ = make_temp_dir();
  db_path_ = dir_ + "/vault.db";
  log_path_ = dir_ + "/daemon.log";
  start();
}

Daemon::~Daemon() {
  // After an explicit stop() there is no child left, and judging its status was up to the test.
  if (pid_ > 0) {
    int status = stop();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "daemon ended with " << describe_status(status) << "; its output:\n"
                    << read_file(log_path_);
    }
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

void Daemon::start() {
  Env env = options_.env;
  // emplace leaves existing keys alone, so a test's own setting wins, even a nullopt that removes
  // the variable. ZELVAR_PORT is assigned instead, since each attempt needs its new port.
  env.emplace("ZELVAR_HOST", "127.0.0.1");
  env.emplace("ZELVAR_DB", db_path_);
  env.emplace("ZELVAR_NER_MODEL",
              options_.real_model ? std::string(ZELVAR_TEST_MODEL_PATH) : dir_ + "/no-such-model");
  // The free port may be taken by someone else before the daemon binds it;
  // then the daemon exits and another port is tried.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    env["ZELVAR_PORT"] = std::to_string(port_);
    pid_ = spawn_daemon(env, log_path_);
    if (pid_ <= 0) break;
    httplib::Client cli("127.0.0.1", port_);
    cli.set_connection_timeout(std::chrono::seconds(1));
    auto deadline = std::chrono::steady_clock::now() + options_.start_timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto res = cli.Get("/health"); res && res->status == 200) {
        if (auto doc = cli.Get("/openapi.json"); doc && doc->status == 200) {
          recorder()->keep_description(doc->body);
        }
        return;
      }
      // The 50 ms wait also paces the health probes. A child that has exited is already reaped, so
      // pid_ is cleared before the next attempt.
      if (auto status = wait_for_exit(pid_, std::chrono::milliseconds(50))) {
        pid_ = -1;
        break;
      }
    }
    // Still alive at the deadline means the port was not the trouble, so no other one is tried.
    if (pid_ > 0) {
      stop();
      break;
    }
  }
  ADD_FAILURE() << "daemon did not start; its output:\n" << read_file(log_path_);
  pid_ = -1;
}

int Daemon::stop() {
  // Status 0 decodes as a normal exit with code 0, so restart() after stop() reports no failure.
  if (pid_ <= 0) return 0;
  kill(pid_, SIGTERM);
  std::optional<int> status = wait_for_exit(pid_, std::chrono::seconds(60));
  // The status after SIGKILL is a signal, which the destructor and restart() report as a failure.
  if (!status) {
    kill(pid_, SIGKILL);
    int s = 0;
    waitpid(pid_, &s, 0);
    status = s;
  }
  pid_ = -1;
  return *status;
}

std::string Daemon::log() const { return read_file(log_path_); }

// The wait status is dropped because death by SIGKILL is intended here. The database path stays,
// but port_ may change.
void Daemon::kill_and_restart() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int s = 0;
    waitpid(pid_, &s, 0);
    pid_ = -1;
  }
  start();
}

void Daemon::restart() {
  int status = stop();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "daemon ended with " << describe_status(status);
  }
  start();
}

Reply Daemon::request(const std::string& method, const std::string& path, const std::string& body,
                      const Headers& headers, const std::string& content_type) const {
  httplib::Client cli("127.0.0.1", port_);
  // Without this the client could encode the path again, and tests rely on its exact bytes.
  cli.set_url_encode(false);
  cli.set_read_timeout(std::chrono::seconds(300));
  httplib::Request req;
  req.method = method;
  req.path = path;
  for (const auto& [name, value] : headers) req.headers.emplace(name, value);
  // POST, PATCH and PUT carry a Content-Type even with an empty body; an empty content_type leaves
  // the header out.
  if (!body.empty() || method == "POST" || method == "PATCH" || method == "PUT") {
    req.body = body;
    if (!content_type.empty()) req.headers.emplace("Content-Type", content_type);
  }
  Reply reply = to_reply(cli.send(req));
  recorder()->record(method, path, reply);
  return reply;
}

Reply Daemon::get(const std::string& path, const Headers& headers) const {
  return request("GET", path, "", headers);
}

Reply Daemon::del(const std::string& path, const Headers& headers) const {
  return request("DELETE", path, "", headers);
}

// dump() throws on strings that are not valid UTF-8, so such bodies have to go through request().
Reply Daemon::post(const std::string& path, const nlohmann::ordered_json& body,
                   const Headers& headers) const {
  return request("POST", path, body.dump(), headers);
}

Reply Daemon::patch(const std::string& path, const nlohmann::ordered_json& body,
                    const Headers& headers) const {
  return request("PATCH", path, body.dump(), headers);
}

ExitResult run_daemon_until_exit(const Env& env, std::chrono::seconds timeout,
                                 const std::vector<std::string>& args) {
  ExitResult result;
  std::string dir = make_temp_dir();
  std::string log_path = dir + "/daemon.log";
  Env full = env;
  full.emplace("ZELVAR_NER_MODEL", dir + "/no-such-model");
  pid_t pid = spawn_daemon(full, log_path, args);
  if (pid > 0) {
    std::optional<int> status = wait_for_exit(pid, timeout);
    // A timeout or death by a signal leaves exited false and exit_code at -1.
    if (!status) {
      kill(pid, SIGKILL);
      int s = 0;
      waitpid(pid, &s, 0);
    } else if (WIFEXITED(*status)) {
      result.exited = true;
      result.exit_code = WEXITSTATUS(*status);
    }
  }
  // The log receives both output streams, so this text includes standard output too.
  result.stderr_text = read_file(log_path);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return result;
}

}  // namespace zelvar::testing
