// The daemon through real HTTP: it is started on a free loopback port with a
// temporary database, and 8 keep-alive clients send a fixed number of
// requests at once (GET /health, POST /detect, POST /reid). Reports requests
// per second and the p50 and p99 latencies; the database lies on disk or, for
// comparison, in memory (tmpfs), which shows the share of the commits. A
// further run measures /health while 200 slow clients hold connections open.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/daemon_load.h"
#include "bench/workload.h"

namespace zelvar {
namespace {

namespace fs = std::filesystem;
using bench::Clock;

using bench::client;
using bench::Daemon;
using bench::kOrigin;

constexpr int kClients = 8;

nlohmann::json post(httplib::Client& cli, const char* path, const nlohmann::json& body) {
  return bench::post(cli, path, body.dump());
}

// Sends `per_client` requests from each of kClients threads with their own
// connection, and reports throughput and latency percentiles.
// An empty `body` sends a GET.
void run_load(benchmark::State& state, int port, int per_client, const char* path,
              const std::string& body) {
  auto [latencies, wall] =
      bench::run_load(port, kClients, per_client, {body.empty() ? "GET" : "POST", path, body});
  if (latencies.failed) {
    state.SkipWithError("a request failed");
    return;
  }
  state.SetIterationTime(wall);
  state.counters["requests"] = static_cast<double>(latencies.ms.size());
  state.counters["req_per_s"] = static_cast<double>(latencies.ms.size()) / wall;
  state.counters["p50_ms"] = latencies.percentile(0.50);
  state.counters["p99_ms"] = latencies.percentile(0.99);
}

fs::path db_parent(int64_t in_memory) {
  return in_memory ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// args: text bytes, requests per client, database in memory (1) or on disk (0)
void BM_HttpDetect(benchmark::State& state) {
  Daemon daemon(db_parent(state.range(2)), /*with_model=*/false);
  auto cli = client(daemon.port());
  const auto terms = bench::make_terms(1000);
  for (const auto& [type, surface] : terms) {
    post(*cli, "/wordlists", {{"type", type}, {"surface", surface}});
  }
  const std::string body = nlohmann::json{{"text", bench::make_text(state.range(0), terms)}}.dump();
  // One request first, so that the vault already holds the text's entities
  // as it does for every request but the first.
  post(*cli, "/detect", nlohmann::json::parse(body));
  for (auto _ : state) run_load(state, daemon.port(), state.range(1), "/detect", body);
  state.SetLabel(state.range(2) ? "db in tmpfs" : "db on disk");
}
BENCHMARK(BM_HttpDetect)
    ->Args({10 * 1024, 4, 0})
    ->Args({10 * 1024, 4, 1})
    ->Args({1024 * 1024, 1, 0})
    ->Args({1024 * 1024, 2, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// args: requests per client, database in memory (1) or on disk (0).
// A 100 KB text carrying 500 distinct known tokens, each several times.
void BM_HttpReid(benchmark::State& state) {
  Daemon daemon(db_parent(state.range(1)), /*with_model=*/false);
  auto cli = client(daemon.port());
  std::string source;
  for (int i = 0; i < 500; ++i) source += "mandant" + std::to_string(i) + "@kanzlei-beispiel.de, ";
  std::vector<std::string> tokens;
  const nlohmann::json reply = post(*cli, "/detect", {{"text", source}});
  for (const auto& e : reply["entities"]) {
    tokens.push_back(e["token"]);
  }
  if (tokens.size() != 500) {
    state.SkipWithError(("expected 500 entities, got " + std::to_string(tokens.size())).c_str());
    return;
  }
  std::string text;
  for (size_t i = 0; text.size() < 100 * 1024; ++i) {
    text += "Sehr geehrte Damen und Herren, bitte antworten Sie " + tokens[i % tokens.size()] +
            " bis zum Fristablauf. ";
  }
  const std::string body = nlohmann::json{{"text", text}}.dump();
  for (auto _ : state) run_load(state, daemon.port(), state.range(0), "/reid", body);
  state.SetLabel(state.range(1) ? "db in tmpfs" : "db on disk");
}
BENCHMARK(BM_HttpReid)
    ->Args({25, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// args: requests per client.
void BM_HttpHealth(benchmark::State& state) {
  Daemon daemon(db_parent(1), /*with_model=*/false);
  for (auto _ : state) run_load(state, daemon.port(), state.range(0), "/health", "");
}
BENCHMARK(BM_HttpHealth)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A connection that sends the start of a request and then one byte at a time,
// as a slow or hostile client does; it never completes its headers.
int open_slow_connection(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const char start[] = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (::send(fd, start, sizeof start - 1, MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// args: text (0: one long capitalised word, 1: a text repeating many
// names), its size. One /detect with the recogniser loaded, timed alone.
void BM_HttpDetectWorstCase(benchmark::State& state) {
  Daemon daemon(db_parent(0), /*with_model=*/true);
  const size_t bytes = static_cast<size_t>(state.range(1));
  const std::string text =
      state.range(0) == 0 ? bench::long_word(bytes) : bench::repeated_names(bytes);
  const std::string body = nlohmann::json{{"text", text}}.dump();
  auto cli = client(daemon.port());
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto r = cli->Post("/detect", kOrigin, body, "application/json");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!r || r->status != 200) {
      state.SkipWithError("/detect failed");
      return;
    }
  }
  state.SetLabel(state.range(0) == 0 ? "long word" : "repeated names");
}
BENCHMARK(BM_HttpDetectWorstCase)
    ->Args({0, 1 << 20})
    ->Args({1, 1 << 20})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// args: flooding connections, /reid requests measured. One client (the
// extension) keeps that many connections busy with 100 KB detections while
// another (the web app) sends small /reid requests one after another: their
// latency shows whether the flood keeps the other client waiting.
void BM_HttpReidDuringFlood(benchmark::State& state) {
  Daemon daemon(db_parent(1), /*with_model=*/false);
  auto web = client(daemon.port());
  const nlohmann::json known = post(
      *web, "/detect", {{"text", "Schreiben an mandant@kanzlei-beispiel.de, Tel. 030 1234567"}});
  std::string reid_text = "Bitte antworten Sie";
  for (const auto& e : known["entities"]) reid_text += " " + e["token"].get<std::string>();
  const std::string reid_body = nlohmann::json{{"text", reid_text}}.dump();
  const std::string flood_body =
      nlohmann::json{{"text", bench::make_text(100 * 1024, bench::make_terms(100))}}.dump();
  const httplib::Headers extension = {{"X-Zelvar-Origin", "extension"}};
  std::atomic<bool> done{false};
  std::atomic<int> flooded{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < state.range(0); ++i) {
    flood.emplace_back([&] {
      auto cli = client(daemon.port());
      while (!done) {
        if (auto r = cli->Post("/detect", extension, flood_body, "application/json"); r) ++flooded;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  bench::Latencies latencies;
  bool failed = false;
  auto begin = Clock::now();
  for (auto _ : state) {
    for (int i = 0; i < state.range(1); ++i) {
      auto t0 = Clock::now();
      auto r = web->Post("/reid", kOrigin, reid_body, "application/json");
      if (!r || r->status != 200) failed = true;
      latencies.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
  }
  state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
  done = true;
  for (auto& t : flood) t.join();
  if (failed) {
    state.SkipWithError("a /reid failed");
    return;
  }
  state.counters["flood_detects"] = flooded.load();
  state.counters["reid_p50_ms"] = latencies.percentile(0.50);
  state.counters["reid_p99_ms"] = latencies.percentile(0.99);
  state.counters["reid_max_ms"] = latencies.percentile(1.0);
}
BENCHMARK(BM_HttpReidDuringFlood)
    ->Args({32, 40})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// args: slow connections, /health requests measured (each on a fresh
// connection, as a browser opens one). A request that gets no answer within
// 5 s counts as failed and with 5000 ms.
void BM_HttpHealthSlowClients(benchmark::State& state) {
  Daemon daemon(db_parent(1), /*with_model=*/false);
  std::vector<int> slow;
  for (int i = 0; i < state.range(0); ++i) {
    if (int fd = open_slow_connection(daemon.port()); fd >= 0) slow.push_back(fd);
  }
  std::atomic<bool> done{false};
  // Half of them trickle a header byte every 200 ms; the rest stay silent.
  std::thread trickle([&] {
    while (!done) {
      for (size_t i = 0; i < slow.size(); i += 2) ::send(slow[i], "X", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  bench::Latencies latencies;
  int failures = 0;
  auto begin = Clock::now();
  for (auto _ : state) {
    for (int i = 0; i < state.range(1); ++i) {
      httplib::Client cli("127.0.0.1", daemon.port());
      cli.set_connection_timeout(5, 0);
      cli.set_read_timeout(5, 0);
      auto t0 = Clock::now();
      auto r = cli.Get("/health");
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (!r || r->status != 200) {
        ++failures;
        ms = 5000;
      }
      latencies.ms.push_back(ms);
    }
  }
  state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
  done = true;
  trickle.join();
  for (int fd : slow) ::close(fd);
  state.counters["slow_connections"] = static_cast<double>(slow.size());
  state.counters["failed"] = failures;
  state.counters["p50_ms"] = latencies.percentile(0.50);
  state.counters["max_ms"] = latencies.percentile(1.0);
}
BENCHMARK(BM_HttpHealthSlowClients)
    ->Args({200, 20})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvar

BENCHMARK_MAIN();
