// Detection time on texts built to be slow: one long capitalised word (every
// lexicon look-up of a word touches all of it) and a long text that names
// many people again and again (every name part has many mentions). Both
// must stay linear in the text's size.
//
//   build/bench/worst_case_detect_bench [--benchmark_filter=...]
// The model is $ZELVAR_NER_MODEL or build/model/zelvar-ner.model.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <string>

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

}  // namespace
}  // namespace zelvar

BENCHMARK_MAIN();
