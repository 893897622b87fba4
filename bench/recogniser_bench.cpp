// The recogniser's speed: model load time, analysis throughput on 1 MB of
// German legal text, and resident memory of a loaded model.
//
//   build/bench/recogniser_bench [--benchmark_filter=...]
// The model is $ZELVAR_NER_MODEL or build/model/zelvar-ner.model.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "recogniser/recogniser.h"

namespace {

// Each of the three benchmarks looks up the model path, loads the model and skips with the
// loader's error text if that fails. The first times the load together with the release of the
// model at the end of each pass. The second compares two readings of the process's resident size
// taken around a load. The third loads the model and builds its text before the timed loop, so
// only the analysis counts.
std::string model_path() {
  // A variable that is set but empty still wins, because getenv returns null only for one that is
  // unset.
  if (const char* env = std::getenv("ZELVAR_NER_MODEL")) return env;
  return std::string(ZELVAR_SOURCE_DIR) + "/build/model/zelvar-ner.model";
}

// Resident set size of this process in kB (0 when unknown).
long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 tests the prefix only. atol then skips the blanks after the six
    // characters of the label and stops at the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// About 1 MB of letter, contract and judgment text with varying names.
std::string legal_text() {
  static const char* const kGiven[] = {"Thomas",     "Jürgen", "Ayşe",  "Małgorzata",
                                       "Nguyen Thi", "Luca",   "Ingrid"};
  static const char* const kSurname[] = {"Wolf",  "Koch",    "Yılmaz",   "Kowalczyk",
                                         "Hoang", "De Luca", "Brinkhoff"};
  static const char* const kPlace[] = {"München", "Frankfurt am Main", "Leipzig", "Bad Homburg",
                                       "Köln"};
  std::string text;
  // The size is tested before each block, so the text ends on a whole letter and overshoots
  // 1,048,576 bytes by less than one block.
  for (int i = 0; text.size() < (1u << 20); ++i) {
    // Both name indexes repeat every 7 blocks and the place every 5, giving 35 combinations. For i
    // = 1 they are Jürgen, Kowalczyk and Frankfurt am Main.
    std::string g = kGiven[i % 7], s = kSurname[(i * 3) % 7], p = kPlace[i % 5];
    text += "Rechtsanwälte Brandt & Hesse PartG mbB\nLindenstraße " + std::to_string(i % 90 + 1) +
            "\n80331 " + p + "\n\n" + p + ", 14. März 2024\n\nSehr geehrter Herr Dr. " + s +
            ",\n\nin der Sache " + g + " " + s +
            " ./. Rheinblick Wohnbau GmbH & Co. KG zeigen wir an, dass wir Ihre Mandantin, Frau " +
            g + " " + s + ", wohnhaft in " + p +
            ", vertreten. Die Beklagte hat die Miete für die Wohnung in der Gohliser "
            "Straße 21, 04155 Leipzig, trotz Mahnung nicht gezahlt. Herr " +
            s +
            "s Zusage vom 3. Mai liegt "
            "vor. Der Kläger ist von Beruf Koch. Zahlungen bitte an die Stadtsparkasse; die "
            "Vermieterin, die "
            "Quellgrund Immobilien AG, ist damit einverstanden.\n\nMit freundlichen Grüßen\n\n" +
            g + " " + s + "\nRechtsanwältin\n\n";
  }
  return text;
}

void BM_Load(benchmark::State& state) {
  std::string error;
  for (auto _ : state) {
    auto model = recogniser::Model::load(model_path(), {}, &error);
    if (!model) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(model.get());
  }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ResidentAfterLoad(benchmark::State& state) {
  std::string error;
  for (auto _ : state) {
    long before = resident_kb();
    auto model = recogniser::Model::load(model_path(), {}, &error);
    if (!model) {
      state.SkipWithError(error.c_str());
      return;
    }
    // Read while the model is still alive; after the closing brace its memory could already have
    // been given back.
    state.counters["model_MB"] = static_cast<double>(resident_kb() - before) / 1024.0;
    state.counters["process_MB"] = static_cast<double>(resident_kb()) / 1024.0;
  }
}
// One pass only: a repeated load could reuse memory the allocator kept from the previous one and
// shrink the difference.
BENCHMARK(BM_ResidentAfterLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Analyse1MB(benchmark::State& state) {
  std::string error;
  auto model = recogniser::Model::load(model_path(), {}, &error);
  if (!model) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string text = legal_text();
  size_t entities = 0;
  for (auto _ : state) entities = model->analyse(text).size();
  // Bytes are passes times text length, from which the library derives a throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["entities"] = static_cast<double>(entities);
}
BENCHMARK(BM_Analyse1MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
