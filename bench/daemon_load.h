// Benchmark support for measuring the real daemon over HTTP: starting it on
// a free loopback port with a database in a fresh directory, keep-alive
// clients, load from several clients at once with latency percentiles, and
// counting the daemon's disk syncs with strace while a load runs.
#ifndef ZELVAR_BENCH_DAEMON_LOAD_H_
#define ZELVAR_BENCH_DAEMON_LOAD_H_

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zelvar::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline const httplib::Headers kOrigin = {{"X-Zelvar-Origin", "web"}};

inline int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The recogniser model the benchmarks load: $ZELVAR_NER_MODEL when set, else
// the one set-up builds into the release tree.
inline std::string model_path() {
  const char* env = std::getenv("ZELVAR_NER_MODEL");
  return env && *env ? env : ZELVAR_MODEL_PATH;
}

// The daemon binary: $ZELVAR_BENCH_DAEMON when set (to compare builds), else
// the one built beside the benchmarks.
inline std::string daemon_path() {
  const char* env = std::getenv("ZELVAR_BENCH_DAEMON");
  return env && *env ? env : ZELVAR_DAEMON_PATH;
}

// The daemon binary on a free port with a database in a fresh directory
// under `parent`, with or without the recogniser model; stopped and cleaned
// up on destruction.
class Daemon {
 public:
  Daemon(const fs::path& parent, bool with_model) {
    if (with_model && !fs::exists(model_path())) {
      throw std::runtime_error("no recogniser model at " + model_path());
    }
    std::string tmpl = (parent / "zelvar-http-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    port_ = free_port();
    const std::string model = with_model ? model_path() : (dir_ / "no-model").string();
    const std::string binary = daemon_path();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::setenv("ZELVAR_HOST", "127.0.0.1", 1);
      ::setenv("ZELVAR_PORT", std::to_string(port_).c_str(), 1);
      ::setenv("ZELVAR_DB", db_path().c_str(), 1);
      ::setenv("ZELVAR_NER_MODEL", model.c_str(), 1);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    httplib::Client cli("127.0.0.1", port_);
    for (int i = 0; i < 600; ++i) {
      if (auto r = cli.Get("/health"); r && r->status == 200) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop();
    throw std::runtime_error("daemon did not come up");
  }
  ~Daemon() {
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string db_path() const { return (dir_ / "vault.db").string(); }

  // Resident memory in KiB, from the kernel's status of the process.
  long rss_kib() const { return status_kib("VmRSS:"); }

  // The most resident memory since the last reset_peak(), in KiB.
  long peak_rss_kib() const { return status_kib("VmHWM:"); }
  void reset_peak() const { std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5"; }

  // Stops the daemon with SIGTERM, keeping its database for a look
  // afterwards; true when it exited with status 0.
  bool stop() {
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Processor time (user and system) the daemon has used so far, in seconds:
  // a figure that, unlike wall time, other processes on the machine barely
  // change.
  double cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the parenthesised command name; utime and stime are the
    // 14th and 15th of the whole line.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i >= 14) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

 private:
  fs::path dir_;
  int port_ = 0;
  long status_kib(const std::string& field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    }
    return -1;
  }

  pid_t pid_ = -1;
};

// A keep-alive client that waits as long as a request on a slow disk may take.
inline std::unique_ptr<httplib::Client> client(int port) {
  auto cli = std::make_unique<httplib::Client>("127.0.0.1", port);
  cli->set_keep_alive(true);
  // Without it the client's request body waits for the acknowledgement of
  // its headers, about 40 ms, which would be charged to the daemon.
  cli->set_tcp_nodelay(true);
  cli->set_read_timeout(600, 0);
  cli->set_write_timeout(600, 0);
  return cli;
}

inline nlohmann::json post(httplib::Client& cli, const std::string& path, const std::string& body) {
  auto r = cli.Post(path, kOrigin, body, "application/json");
  if (!r || r->status != 200) {
    throw std::runtime_error(
        path + " failed: " + (r ? std::to_string(r->status) + " " + r->body : "no reply"));
  }
  return nlohmann::json::parse(r->body);
}

// Latencies of one kind of request, with their percentiles.
struct Latencies {
  std::vector<double> ms;
  bool failed = false;
  double percentile(double p) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[static_cast<size_t>(p * static_cast<double>(ms.size() - 1) + 0.5)];
  }
};

// One request as a load sends it: method GET or POST, path, body.
struct Request {
  std::string method;
  std::string path;
  std::string body;
};

// Sends `per_client` copies of `request` from each of `clients` threads with
// a keep-alive connection of their own; returns the latencies and the wall
// time in seconds.
inline std::pair<Latencies, double> run_load(int port, int clients, int per_client,
                                             const Request& request) {
  Latencies all;
  std::mutex mu;
  auto begin = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      auto cli = client(port);
      Latencies mine;
      for (int i = 0; i < per_client; ++i) {
        auto t0 = Clock::now();
        auto r = request.method == "GET"
                     ? cli->Get(request.path, kOrigin)
                     : cli->Post(request.path, kOrigin, request.body, "application/json");
        if (!r || r->status != 200) mine.failed = true;
        mine.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      std::lock_guard<std::mutex> guard(mu);
      all.ms.insert(all.ms.end(), mine.ms.begin(), mine.ms.end());
      all.failed = all.failed || mine.failed;
    });
  }
  for (auto& t : threads) t.join();
  return {std::move(all), std::chrono::duration<double>(Clock::now() - begin).count()};
}

// Counts the fsync and fdatasync calls of a running process by attaching
// strace to it (strace -c -f -e trace=fsync,fdatasync -p PID) for the
// lifetime of this object. Tracing slows the process down, so figures of
// speed are measured in a run without it.
class SyncCounter {
 public:
  explicit SyncCounter(pid_t target) {
    out_ = fs::temp_directory_path() / ("zelvar-bench-strace-" + std::to_string(::getpid()));
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      std::freopen("/dev/null", "w", stderr);
      const std::string p = std::to_string(target);
      ::execlp("strace", "strace", "-c", "-f", "-e", "trace=fsync,fdatasync", "-o", out_.c_str(),
               "-p", p.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // strace needs a moment to attach to every thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  ~SyncCounter() {
    if (pid_ > 0) finish();
    std::error_code ec;
    fs::remove(out_, ec);
  }
  SyncCounter(const SyncCounter&) = delete;
  SyncCounter& operator=(const SyncCounter&) = delete;

  // Detaches and returns the number of sync calls seen; nullopt when strace
  // could not run.
  std::optional<long> finish() {
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // strace ends by the SIGINT after detaching; 127 means it never ran.
    const bool detached = (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ||
                          (WIFEXITED(status) && WEXITSTATUS(status) != 127);
    if (!detached) return std::nullopt;
    std::ifstream in(out_);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::vector<std::string> words;
      for (std::string w; fields >> w;) words.push_back(w);
      if (!words.empty() && words.back() == "total" && words.size() >= 4) {
        return std::stol(words[3]);
      }
    }
    return 0;  // no sync call at all: strace prints no total line
  }

 private:
  fs::path out_;
  pid_t pid_ = -1;
};

}  // namespace zelvar::bench

#endif  // ZELVAR_BENCH_DAEMON_LOAD_H_
