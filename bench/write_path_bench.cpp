// The write path through the real daemon, with the recogniser model loaded
// and the vault on disk:
// - POST /detect of a 10 KB legal text from 8 keep-alive clients: requests
//   per second, p50 and p99, and (in a run of its own, since tracing slows
//   the daemon down) the fsync/fdatasync calls per request counted by strace;
// - one document with 8,000 distinct entities;
// - POST /reid and GET /vault latencies while 8 clients run detections.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "bench/daemon_load.h"
#include "bench/workload.h"

namespace zelvar {
namespace {

using bench::Daemon;
namespace fs = std::filesystem;

constexpr int kClients = 8;
constexpr size_t k10KB = 10 * 1024;

std::string detect_body(const std::string& text) { return nlohmann::json{{"text", text}}.dump(); }

// args: requests per client, count syncs (1) or measure speed (0)
void BM_Detect10KB(benchmark::State& state) {
  Daemon daemon(fs::temp_directory_path(), /*with_model=*/true);
  const std::string body = detect_body(bench::make_text(k10KB, {}));
  // One request first, so that the vault already holds the text's entities
  // as it does for every request but the first.
  bench::post(*bench::client(daemon.port()), "/detect", body);
  for (auto _ : state) {
    std::optional<bench::SyncCounter> syncs;
    if (state.range(1)) syncs.emplace(daemon.pid());
    const double cpu_before = daemon.cpu_seconds();
    auto [latencies, wall] =
        bench::run_load(daemon.port(), kClients, state.range(0), {"POST", "/detect", body});
    if (latencies.failed) {
      state.SkipWithError("a request failed");
      return;
    }
    state.SetIterationTime(wall);
    const double requests = static_cast<double>(latencies.ms.size());
    state.counters["requests"] = requests;
    if (syncs) {
      std::optional<long> n = syncs->finish();
      if (!n) {
        state.SkipWithError("strace did not run");
        return;
      }
      state.counters["syncs_per_request"] = static_cast<double>(*n) / requests;
      state.SetLabel("syncs counted with strace (speed not meaningful)");
    } else {
      state.counters["req_per_s"] = requests / wall;
      state.counters["p50_ms"] = latencies.percentile(0.50);
      state.counters["p99_ms"] = latencies.percentile(0.99);
      state.counters["daemon_cpu_ms_per_req"] =
          (daemon.cpu_seconds() - cpu_before) * 1e3 / requests;
    }
  }
}
BENCHMARK(BM_Detect10KB)
    ->Args({40, 0})
    ->Args({40, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One document with 8,000 distinct entities (e-mail addresses), none of
// them in the vault yet.
void BM_Detect8000Entities(benchmark::State& state) {
  Daemon daemon(fs::temp_directory_path(), /*with_model=*/true);
  auto cli = bench::client(daemon.port());
  std::string text;
  for (int i = 0; i < 8000; ++i) {
    text += "Zustellung an mandant" + std::to_string(i) + "@kanzlei-beispiel.de erfolgt. ";
  }
  const std::string body = detect_body(text);
  for (auto _ : state) {
    auto t0 = bench::Clock::now();
    nlohmann::json reply = bench::post(*cli, "/detect", body);
    state.SetIterationTime(std::chrono::duration<double>(bench::Clock::now() - t0).count());
    state.counters["entities"] = static_cast<double>(reply["entities"].size());
  }
}
BENCHMARK(BM_Detect8000Entities)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// arg: 0 = POST /reid of a 2 KB text with 20 known tokens, 1 = GET /vault.
// The readers run one request after another on one connection while 8
// clients send detections; the baseline is the same reader on an idle daemon
// after the detections, holding what they stored: each detection links the
// vault's entries to one more document, and GET /vault lists those links, so
// a baseline taken before them would measure a smaller reply.
void BM_ReadDuringDetections(benchmark::State& state) {
  Daemon daemon(fs::temp_directory_path(), /*with_model=*/true);
  auto cli = bench::client(daemon.port());
  const std::string detect = detect_body(bench::make_text(k10KB, {}));
  nlohmann::json first = bench::post(*cli, "/detect", detect);
  std::string reid_text;
  for (const auto& e : first["entities"]) {
    if (reid_text.size() > 2048) break;
    reid_text += "Bitte antworten Sie " + e["token"].get<std::string>() + " bis Freitag. ";
  }
  const bench::Request read = state.range(0) == 0
                                  ? bench::Request{"POST", "/reid", detect_body(reid_text)}
                                  : bench::Request{"GET", "/vault", ""};
  for (auto _ : state) {
    auto [idle, idle_wall] = bench::run_load(daemon.port(), 1, 200, read);
    bench::Latencies busy;
    double busy_wall = 0;
    std::thread load([&] {
      bench::run_load(daemon.port(), kClients, 25, {"POST", "/detect", detect});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::tie(busy, busy_wall) = bench::run_load(daemon.port(), 1, 200, read);
    load.join();
    auto [idle_after, idle_after_wall] = bench::run_load(daemon.port(), 1, 200, read);
    if (idle.failed || busy.failed || idle_after.failed) {
      state.SkipWithError("a request failed");
      return;
    }
    state.SetIterationTime(busy_wall);
    state.counters["idle_before_p99_ms"] = idle.percentile(0.99);
    state.counters["idle_p99_ms"] = idle_after.percentile(0.99);
    state.counters["busy_p50_ms"] = busy.percentile(0.50);
    state.counters["busy_p99_ms"] = busy.percentile(0.99);
  }
  state.SetLabel(state.range(0) == 0 ? "POST /reid" : "GET /vault");
}
BENCHMARK(BM_ReadDuringDetections)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvar

BENCHMARK_MAIN();
