// Start-up entry of the daemon: assembles the application, opens the store,
// reads the listening address from the environment, binds, loads the
// recogniser and serves until SIGINT or SIGTERM.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "zelvar_service/detection.h"
#include "zelvar_service/detection_ner.h"
#include "zelvar_service/service_app.h"
#include "zelvar_service/store.h"

namespace {

// Handlers block on the store's lock and on detection, so a few more workers
// than cores keep short requests flowing while long detections run.
constexpr size_t MIN_WORKERS = 8;

std::string env_or(const char* name, const char* fallback) {
  // A variable set to the empty string is used as it is; only an unset one
  // takes the default.
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// The port as a base-10 integer in the TCP range, or nullopt.
std::optional<int> parse_port(const std::string& text) {
  int port = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, port);
  if (text.empty() || ec != std::errc() || ptr != end || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

// A worker pool sized to the machine.
size_t worker_count() {
  size_t cores = std::thread::hardware_concurrency();
  return cores * 2 > MIN_WORKERS ? cores * 2 : MIN_WORKERS;
}

}  // namespace

int main() {
  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only the waiter below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A client that hangs up mid-reply must not end the process.
  signal(SIGPIPE, SIG_IGN);

  // 1. The application, its store and the compiled patterns.
  httplib::Server server;
  std::optional<zelvar::Store> store;
  try {
    store.emplace();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvar-service: cannot open the vault database: %s\n", e.what());
    return 1;
  }
  zelvar::ServiceApp app(*store);
  app.install(server);
  server.new_task_queue = [] { return new httplib::ThreadPool(worker_count()); };
  if (const char* patterns = std::getenv("ZELVAR_PATTERNS")) {
    std::optional<zelvar::PatternPack> pack = zelvar::parse_pattern_pack(patterns);
    if (!pack) {
      std::fprintf(stderr,
                   "zelvar-service: ZELVAR_PATTERNS must be \"default\" or \"extended\", "
                   "got \"%s\"\n",
                   patterns);
      return 2;
    }
    zelvar::set_pattern_pack(*pack);
  }
  zelvar::init_patterns();

  // 2. Configuration, read only now that the store is open.
  const std::string host = env_or("ZELVAR_HOST", "127.0.0.1");
  const std::string port_text = env_or("ZELVAR_PORT", "8765");
  std::optional<int> port = parse_port(port_text);
  if (!port) {
    std::fprintf(stderr,
                 "zelvar-service: ZELVAR_PORT must be a base-10 integer from 1 to 65535, "
                 "got \"%s\"\n",
                 port_text.c_str());
    return 2;
  }

  // 3. Listen. Connections queue in the backlog until serving starts.
  if (!server.bind_to_port(host, *port)) {
    std::fprintf(stderr, "zelvar-service: cannot listen on %s port %d\n", host.c_str(), *port);
    return 1;
  }

  // 4. Load the recogniser before the first request is served; without a
  // model the daemon serves all the same.
  zelvar::warm();

  std::atomic<bool> signalled{false};
  std::thread stopper([&server, &signalled, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    signalled = true;
    server.stop();
  });

  // 5. Serve until stopped.
  bool served = server.listen_after_bind();
  if (!signalled) {
    // The server ended on its own: wake the waiter so that it can be joined.
    std::fprintf(stderr, "zelvar-service: the server stopped unexpectedly\n");
    pthread_kill(stopper.native_handle(), SIGTERM);
  }
  stopper.join();
  return served || signalled ? 0 : 1;
}
