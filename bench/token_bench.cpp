// Speed of build_token for cleartexts of typical entity length, and of
// find_tokens over a pseudonymised text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zelvar_service/token_format.h"

namespace {

void BM_BuildToken(benchmark::State& state) {
  std::vector<std::string> clear;
  for (int i = 0; i < 1024; ++i) clear.push_back("Jürgen Müller-Lüdenscheidt " + std::to_string(i));
  const std::string salt = "3f9a0c1d5e7b2a4c6d8e0f1a2b3c4d5e";
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index over the 1,024 prepared cleartexts, so 1023 is followed by 0. It
    // works only while the pool size is a power of two and the mask is one less.
    benchmark::DoNotOptimize(zelvar::build_token(clear[i++ & 1023], "PERSON", salt));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_BuildToken);

void BM_FindTokens(benchmark::State& state) {
  std::string text;
  // Sentences are added until the text holds at least 1 MiB, so the last one may run past it. The
  // counter gives each sentence its own cleartext, used under three types.
  for (int i = 0; text.size() < (1 << 20); ++i) {
    text += "Der Mandant " + zelvar::build_token(std::to_string(i), "PERSON", "s") +
            " überweist an " + zelvar::build_token(std::to_string(i), "IBAN", "s") +
            " gemäß Vertrag vom " + zelvar::build_token(std::to_string(i), "DATE", "s") + ". ";
  }
  for (auto _ : state) benchmark::DoNotOptimize(zelvar::find_tokens(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindTokens)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
