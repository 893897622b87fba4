// Start-up entry of the daemon: reads the command line and the environment,
// opens the store, binds, loads the recogniser and serves until SIGINT or
// SIGTERM, then lets requests in flight finish and closes the vault.
#include <arpa/inet.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "zelvar_service/detection.h"
#include "zelvar_service/detection_ner.h"
#include "zelvar_service/http_server.h"
#include "zelvar_service/log.h"
#include "zelvar_service/memory_trim.h"
#include "zelvar_service/service_app.h"
#include "zelvar_service/store.h"
#include "zelvar_service/work_stop.h"

namespace {

using zelvar::log_line;
using zelvar::LogLevel;

constexpr const char* USAGE =
    "Usage: zelvar-service [--help | --version]\n"
    "\n"
    "Runs the Zelvar daemon in the foreground: it finds sensitive entities in German\n"
    "texts, replaces them by tokens kept in a local vault, and answers HTTP/JSON\n"
    "requests of the web app and the browser extension on the loopback interface.\n"
    "It stops on SIGINT or SIGTERM, after finishing the requests in flight.\n"
    "\n"
    "Options:\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Environment:\n"
    "  ZELVAR_HOST                address to listen on (default 127.0.0.1)\n"
    "  ZELVAR_PORT                TCP port to listen on (default 8765)\n"
    "  ZELVAR_DB                  vault database file (default ~/.zelvar/vault.db)\n"
    "  ZELVAR_NER_MODEL           recogniser model file (default: beside the program, then in\n"
    "                             the installed share folder)\n"
    "  ZELVAR_PATTERNS            default (the nine fixed patterns) or extended (also the\n"
    "                             extended pattern table)\n"
    "  ZELVAR_LOG                 log level on standard error: error, warn, info (default)\n"
    "                             or debug\n"
    "  ZELVAR_EXTENSION_IDS       comma-separated ids of the browser extensions that may\n"
    "                             read replies (default: any extension)\n"
    "  ZELVAR_ALLOW_OTHER_USERS   1 accepts connections of other users of this machine\n"
    "                             (default: only the user the daemon runs as)\n";

// Handlers block on the store's lock and on detection; slow clients hold
// no worker, so the pool only needs to cover requests being answered.
constexpr size_t MIN_WORKERS = 16;

// Room for the server's connection limit and the daemon's own files.
constexpr rlim_t WANTED_OPEN_FILES = 4096;

std::optional<std::string> env(const char* name) {
  // A variable set to the empty string is used as it is; only an unset one
  // takes the default.
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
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

size_t worker_count() {
  size_t cores = std::thread::hardware_concurrency();
  return cores * 4 > MIN_WORKERS ? cores * 4 : MIN_WORKERS;
}

bool is_loopback_host(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

void raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= WANTED_OPEN_FILES) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > WANTED_OPEN_FILES
                       ? WANTED_OPEN_FILES
                       : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Whether the recogniser model loaded, or why not.
std::string load_recogniser() {
  try {
    zelvar::load_model();
    return "loaded";
  } catch (const std::exception& e) {
    return std::string("not loaded: ") + e.what();
  } catch (...) {
    return "not loaded";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // One malloc arena for all workers. With an arena per thread, each worker
  // kept the memory of its own large requests to itself, and resident memory
  // crept up for as long as several clients sent detections; with one it
  // stays flat, at no cost in throughput under load.
  mallopt(M_ARENA_MAX, 1);
  // Blocks of 128 KB and more (request bodies, texts, replies) get pages of
  // their own that go back to the system when freed. By default the limit
  // rises with every such block freed, and they then go into the heap,
  // where they leave holes that the heap never gives back.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  if (argc > 1) {
    std::string arg = argv[1];
    if (argc == 2 && arg == "--version") {
      std::printf("zelvar-service %s\n", std::string(zelvar::SERVICE_VERSION).c_str());
      return 0;
    }
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::fputs(USAGE, stdout);
      return 0;
    }
    // Anything else would start a daemon the caller did not ask for.
    std::fprintf(stderr, "zelvar-service: unknown arguments\n\n%s", USAGE);
    return 2;
  }

  if (std::optional<std::string> level = env("ZELVAR_LOG")) {
    std::optional<LogLevel> parsed = zelvar::parse_log_level(*level);
    if (!parsed) {
      std::fprintf(stderr, "zelvar-service: ZELVAR_LOG must be error, warn, info or debug\n");
      return 2;
    }
    zelvar::set_log_level(*parsed);
  }

  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only the waiter below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A client that hangs up mid-reply must not end the process.
  signal(SIGPIPE, SIG_IGN);
  raise_open_file_limit();

  // The store and the compiled patterns.
  std::optional<zelvar::Store> store;
  try {
    store.emplace();
  } catch (const std::exception& e) {
    log_line(LogLevel::kError, std::string("cannot open the vault database: ") + e.what());
    return 1;
  }
  if (const char* patterns = std::getenv("ZELVAR_PATTERNS")) {
    std::optional<zelvar::PatternPack> pack = zelvar::parse_pattern_pack(patterns);
    if (!pack) {
      // The value is the user's own configuration, not client data.
      log_line(LogLevel::kError, std::string("ZELVAR_PATTERNS must be \"default\" or "
                                             "\"extended\", got \"") +
                                     patterns + "\"");
      return 2;
    }
    zelvar::set_pattern_pack(*pack);
  }
  zelvar::init_patterns();

  // Configuration, read only now that the store is open.
  const std::string host = env("ZELVAR_HOST").value_or("127.0.0.1");
  const std::string port_text = env("ZELVAR_PORT").value_or("8765");
  std::optional<int> port = parse_port(port_text);
  if (!port) {
    log_line(LogLevel::kError, "ZELVAR_PORT must be a base-10 integer from 1 to 65535");
    return 2;
  }
  zelvar::AppConfig config;
  config.listen_host = host;
  if (std::optional<std::string> ids = env("ZELVAR_EXTENSION_IDS")) {
    config.origins.extension_ids = zelvar::parse_extension_ids(*ids);
  }
  const bool allow_other_users = env("ZELVAR_ALLOW_OTHER_USERS").value_or("") == "1";
  zelvar::ServiceApp app(*store, config);

  zelvar::ServerOptions options;
  options.host = host;
  options.port = *port;
  options.workers = worker_count();
  options.same_user_only = !allow_other_users;
  options.handler = [&app](const zelvar::HttpRequest& r) { return app.handle(r); };
  // A client is a browser origin (the web app's page, one extension) or,
  // for programs that send no Origin, the kind they name in the client-
  // origin header. Every connection comes from the same user and address,
  // so these names are what tells the daemon's clients apart.
  options.client_of = [](const zelvar::HttpRequest& r) {
    return r.header("X-Zelvar-Origin").value_or("") + '\n' + r.header("Origin").value_or("");
  };
  options.answer_inline = [&app](const zelvar::HttpRequest& r) { return app.answers_inline(r); };
  options.error_reply = [&app](int status, std::string_view detail,
                               const zelvar::HttpRequest& head) {
    return app.error_reply(status, detail, head);
  };
  options.on_drain_timeout = [] { zelvar::request_work_stop(); };
  zelvar::HttpServer server(options);

  // Listen. Connections queue in the backlog until serving starts.
  std::string listen_error;
  if (!server.listen(&listen_error)) {
    log_line(LogLevel::kError,
             "cannot listen on " + host + ":" + std::to_string(*port) + ": " + listen_error);
    return 1;
  }
  if (!is_loopback_host(host)) {
    log_line(LogLevel::kWarn, "ZELVAR_HOST " + host +
                                  " is not a loopback address: other machines may reach the "
                                  "daemon");
  }
  if (allow_other_users) {
    log_line(LogLevel::kWarn,
             "ZELVAR_ALLOW_OTHER_USERS=1: other users of this machine may "
             "read the vault");
  }

  // Load the recogniser before the first request is served; without a
  // model the daemon serves all the same.
  const std::string model_state = load_recogniser();
  log_line(LogLevel::kInfo, "zelvar-service " + std::string(zelvar::SERVICE_VERSION) +
                                " listening on " + host + ":" + std::to_string(*port) + "; vault " +
                                store->db_path() + "; model " + zelvar::ner_model_path() + " " +
                                model_state);

  std::thread stopper([&server, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    log_line(LogLevel::kInfo, std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                                  "; finishing the requests in flight");
    server.stop();
  });

  const zelvar::MemoryTrimmer trimmer(std::chrono::seconds(10));

  // Serve until stopped.
  if (!server.serve()) {
    // Workers are still inside requests that did not stop; the vault stays
    // as its last commit left it, which SQLite recovers on the next start.
    log_line(LogLevel::kError, "requests did not finish; stopping without closing the vault");
    std::_Exit(0);
  }
  stopper.join();
  store.reset();
  log_line(LogLevel::kInfo, "stopped; vault closed");
  return 0;
}
