// Detection time on texts built to be slow: one long capitalised word (every
// lexicon look-up of a word touches all of it) and a long text that names
// many people again and again (every name part has many mentions). Both
// must stay linear in the text's size. And the memory that a whole
// POST /detect of 1 MB of such text (or of a legal text) adds to the real
// daemon at its peak, as a multiple of the text's size.
//
//   build/bench/worst_case_detect_bench [--benchmark_filter=...]
// The model is $ZELVAR_NER_MODEL or build/model/zelvar-ner.model.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "bench/daemon_load.h"
#include "bench/workload.h"
#include "zelvar_service/detection.h"
#include "zelvar_service/detection_ner.h"

namespace zelvar {
namespace {

constexpr size_t k16KB = 16 * 1024;
constexpr size_t k128KB = 128 * 1024;
constexpr size_t k1MB = 1024 * 1024;

// Points the adapter at the model and loads it once, outside the timing.
bool model_ready() {
  static const bool ready = [] {
    std::string path = std::string(ZELVAR_SOURCE_DIR) + "/build/model/zelvar-ner.model";
    setenv("ZELVAR_NER_MODEL", path.c_str(), /*overwrite=*/0);
    return warm();
  }();
  return ready;
}

void run(benchmark::State& state, const std::string& text) {
  if (!model_ready()) {
    state.SkipWithError("no recogniser model (set ZELVAR_NER_MODEL)");
    return;
  }
  size_t hits = 0;
  for (auto _ : state) hits = detect(text).size();
  state.counters["hits"] = static_cast<double>(hits);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_DetectLongWord(benchmark::State& state) { run(state, bench::long_word(state.range(0))); }
BENCHMARK(BM_DetectLongWord)
    ->Arg(k16KB)
    ->Arg(k128KB)
    ->Arg(k1MB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_DetectRepeatedNames(benchmark::State& state) {
  run(state, bench::repeated_names(state.range(0)));
}
BENCHMARK(BM_DetectRepeatedNames)
    ->Arg(k16KB)
    ->Arg(k128KB)
    ->Arg(k1MB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// arg: 0 = one long word, 1 = repeated names, 2 = a legal text.
void BM_DaemonDetectMemory(benchmark::State& state) {
  const std::string text = state.range(0) == 0   ? bench::long_word(k1MB)
                           : state.range(0) == 1 ? bench::repeated_names(k1MB)
                                                 : bench::make_text(k1MB, bench::make_terms(200));
  const std::string body = nlohmann::json{{"text", text}}.dump();
  bench::Daemon daemon(std::filesystem::temp_directory_path(), /*with_model=*/true);
  // The daemon hands freed memory back every 10 s: start from that state,
  // not from what loading the model left behind.
  std::this_thread::sleep_for(std::chrono::seconds(11));
  const long before = daemon.rss_kib();
  daemon.reset_peak();
  auto cli = bench::client(daemon.port());
  for (auto _ : state) {
    auto start = bench::Clock::now();
    auto r = cli->Post("/detect", bench::kOrigin, body, "application/json");
    state.SetIterationTime(std::chrono::duration<double>(bench::Clock::now() - start).count());
    if (!r || r->status != 200) state.SkipWithError("detection failed");
  }
  const double growth = static_cast<double>(daemon.peak_rss_kib() - before) * 1024;
  state.counters["peak_growth_MiB"] = growth / (1 << 20);
  state.counters["peak_growth_x_text"] = growth / static_cast<double>(text.size());
}
BENCHMARK(BM_DaemonDetectMemory)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvar

BENCHMARK_MAIN();
