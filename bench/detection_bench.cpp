// Speed of the regex pattern pack over 1 MB of German legal and financial
// text rich in entities, beside the same nine patterns in Python's re over
// the same text (the reference semantics), measured in the same run, and
// with the extended table beside the nine rows alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zelvar_service/detection.h"
#include "zelvar_service/extended_patterns.h"

namespace {

// A deterministic text of about `bytes` bytes, made of sentences of the kind
// found in contracts, court letters and bank statements.
std::string german_text(size_t bytes) {
  // The fixed seed gives the same text on each run of a build, so hit counts and timings can be
  // compared between runs. Remainders of the raw generator output stand in for library
  // distributions, whose results the standard leaves to the implementation.
  std::mt19937 rng(42);
  // Returns a reference into the given list, hence the spelled-out return type; without it the
  // lambda would return a copy of the string for each draw.
  auto pick = [&](const std::vector<std::string>& v) -> const std::string& {
    return v[rng() % v.size()];
  };
  // Leading zeros are possible: digits(2) can give "07" or "00". Numbers that must not start with
  // a zero are drawn with std::to_string(1 + rng() % n) instead.
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
    return s;
  };
  const std::vector<std::string> first = {"Jürgen", "Anna",  "Günther", "Sophie", "Matthias",
                                          "Özlem",  "Björn", "Käthe",   "Lukas",  "Marie"};
  const std::vector<std::string> last = {"Müller", "Schmidt",  "Weiß",   "Groß",   "Schäfer",
                                         "Becker", "Hoffmann", "Köhler", "Wagner", "Fuchs"};
  const std::vector<std::string> firm = {"Müller & Söhne GmbH", "Rheinland Treuhand AG",
                                         "Nordbau GmbH & Co. KG", "Südwest Immobilien eG"};
  const std::vector<std::string> street = {"Königsallee", "Hauptstraße", "Am Schloßgarten",
                                           "Friedrichstraße", "Lindenweg"};
  const std::vector<std::string> city = {"Düsseldorf", "München", "Köln", "Frankfurt am Main",
                                         "Würzburg"};
  const std::vector<std::string> court = {"Landgericht", "Amtsgericht", "Oberlandesgericht"};
  const std::vector<std::string> filler = {
      "Die Parteien sind sich darüber einig, dass die Forderung fristgerecht zu begleichen ist.",
      "Hinsichtlich der Kostenentscheidung wird auf die gesetzlichen Vorschriften verwiesen.",
      "Der Beklagte hat die Zahlung trotz mehrfacher Mahnung bislang nicht geleistet.",
      "Gemäß § 286 BGB befindet sich die Schuldnerin seit Zugang des Schreibens im Verzug.",
      "Die Vollmacht wird anwaltlich versichert; eine Abschrift liegt diesem Schreiben bei.",
      "Über die Höhe der Vergütung wurde ausdrücklich keine Vereinbarung getroffen.",
  };
  std::string text;
  // The loop checks the size only before adding a sentence, so the text ends on a whole sentence
  // and runs a little past `bytes`; the extra 512 bytes leave room for that last one without a
  // reallocation.
  text.reserve(bytes + 512);
  while (text.size() < bytes) {
    // Drawn in each round, also for the cases that don't use it. Moving it into the cases would
    // shift the random sequence and so change the whole text.
    const std::string name = pick(first) + " " + pick(last);
    // Six of the eight values have a case of their own; 6 and 7 fall to the default, so about a
    // quarter of the rounds add plain filler.
    switch (rng() % 8) {
      case 0:
        // Gives for example "Az. 12 O 345/21". A day from 1 to 28 exists in every month, so the
        // date is a real one.
        text += "In dem Rechtsstreit " + name + " gegen die " + pick(firm) + " (" + pick(court) +
                " " + pick(city) + ", Az. " + std::to_string(1 + rng() % 30) + " O " + digits(3) +
                "/" + digits(2) + ") ergeht am " + std::to_string(1 + rng() % 28) + "." +
                std::to_string(1 + rng() % 12) + "." + "20" + digits(2) + " folgendes Urteil. ";
        break;
      case 1:
        // The account number has the length of a German IBAN: DE, 2 check digits and 18 more
        // digits in groups of 4, 4, 4, 4 and 2, which makes 22 characters. The check digits are
        // random, not computed.
        text += "Bitte überweisen Sie den Betrag von " + digits(4) + ",00 EUR auf das Konto DE" +
                digits(2) + " " + digits(4) + " " + digits(4) + " " + digits(4) + " " + digits(4) +
                " " + digits(2) + " bei der Sparkasse " + pick(city) + ". ";
        break;
      case 2:
        text += "Die " + pick(firm) + ", eingetragen im Handelsregister des Amtsgerichts " +
                pick(city) + " unter HRB " + digits(5) + ", vertreten durch " + name + ". ";
        break;
      case 3:
        // The two surnames are drawn independently and keep their umlauts, so addresses such as
        // Müller@kanzlei-Weiß.de occur, with bytes outside ASCII on both sides of the @.
        text += "Für Rückfragen erreichen Sie " + name + " unter Tel. +49 " + digits(3) + " " +
                digits(7) + " oder per E-Mail an " + pick(last) + "@kanzlei-" + pick(last) +
                ".de. ";
        break;
      case 4:
        // The day of birth is any two digits from 00 to 99, so this has the shape of a date but
        // need not be one, for example 47.03.1962.
        text += name + ", wohnhaft " + pick(street) + " " + std::to_string(1 + rng() % 120) + ", " +
                digits(5) + " " + pick(city) + ", geboren am " + digits(2) + ".0" +
                std::to_string(1 + rng() % 9) + ".19" + digits(2) + ". ";
        break;
      case 5:
        text += "Depot-Nr. " + digits(4) + "-" + digits(2) + "-" + digits(4) + ", ISIN DE000" +
                digits(6) + "1, Steuer-ID " + digits(2) + "-" + digits(7) + ", Fax 0" + digits(3) +
                " " + digits(6) + ". ";
        break;
      default:
        // The only branch that ends a line; sentences from the other cases run on in one line
        // until a filler round comes.
        text += pick(filler) + " " + pick(filler) + "\n";
        break;
    }
  }
  return text;
}

const std::string& text_1mb() {
  // Built on the first call and then shared, so the benchmarks and the Python run all work on the
  // same bytes.
  static const std::string text = german_text(1 << 20);
  return text;
}

void BM_DetectRegex(benchmark::State& state) {
  const std::string& text = text_1mb();
  // Called ahead of the loop, so that its cost stays out of the timed iterations.
  zelvar::init_patterns();
  size_t hits = 0;
  for (auto _ : state) {
    auto result = zelvar::detect_regex(text);
    // Overwritten, not summed: the counter shows the hits of one pass, however many iterations the
    // library chooses.
    hits = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_DetectRegex)->Unit(benchmark::kMillisecond);

// The nine rows and the extended table (ZELVAR_PATTERNS=extended) over the
// same text.
void BM_DetectRegexExtended(benchmark::State& state) {
  const std::string& text = text_1mb();
  zelvar::init_extended_patterns();
  size_t hits = 0;
  for (auto _ : state) {
    auto result = zelvar::detect_regex(text, zelvar::PatternPack::kExtended);
    hits = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_DetectRegexExtended)->Unit(benchmark::kMillisecond);

// Python's re over the same text: best of three runs of the oracle's timer,
// in CPU time like the engine's figure it is compared with.
void report_python(double engine_seconds) {
  namespace fs = std::filesystem;
  // The process id keeps two runs at the same time from writing to the same file.
  const fs::path file = fs::temp_directory_path() / ("detection_bench_" + std::to_string(getpid()));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before python3 reads it.
  std::ofstream(file, std::ios::binary) << text_1mb();
  const std::string cmd = "python3 '" + std::string(ZELVAR_SOURCE_DIR) +
                          "/tests/tools/regex_oracle.py' bench '" + file.string() + "' 3";
  std::string out;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    pclose(pipe);
  }
  fs::remove(file);
  // Zero stands for "no figure": it stays when the pipe can't be opened or the output lacks the
  // key, and the check further down then prints whatever came back instead of dividing by it.
  double py_seconds = 0;
  const std::string key = "\"cpu_seconds\": ";
  size_t pos = out.find(key);
  // stod stops at the first character that isn't part of the number, so the rest of the output may
  // follow directly. The key must match the tool's output exactly, including the space after the
  // colon.
  if (pos != std::string::npos) py_seconds = std::stod(out.substr(pos + key.size()));
  const double mb = static_cast<double>(text_1mb().size()) / 1e6;
  std::printf("\ntext: %.2f MB, %zu regex hits\n", mb, zelvar::detect_regex(text_1mb()).size());
  std::printf("engine detect_regex (CPU time): %8.1f MB/s (%.2f ms)\n", mb / engine_seconds,
              engine_seconds * 1e3);
  if (py_seconds <= 0) {
    std::printf("python3 re: not available (%s)\n", out.c_str());
    return;
  }
  std::printf("python3 re, 9 rows (CPU time): %8.1f MB/s (%.2f ms)  %s", mb / py_seconds,
              py_seconds * 1e3, out.c_str());
  // A ratio of times, so above 1 means the engine is faster: 30 ms against 2 ms prints 15.0x.
  std::printf("engine / python: %.1fx\n", py_seconds / engine_seconds);
}

// Counts the processor time of all threads of this process; time spent waiting and the python3
// child are not in it.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Best CPU time of `runs` calls, comparable with the oracle's process time.
double engine_best_of(int runs, zelvar::PatternPack pack = zelvar::PatternPack::kDefault) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const double t0 = cpu_seconds();
    auto result = zelvar::detect_regex(text_1mb(), pack);
    benchmark::DoNotOptimize(result);
    // The clock is read while `result` is still alive, so freeing the hits is not timed. Taking
    // the minimum also drops a first pass that had to build the text.
    best = std::min(best, cpu_seconds() - t0);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv; anything left is an error and ends the
  // program before a benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A filter on the command line can leave out the benchmarks that make these two calls, and the
  // timings below call detect_regex directly.
  zelvar::init_patterns();
  zelvar::init_extended_patterns();
  report_python(engine_best_of(10));
  // The two packs in alternation, so that a busy machine slows both alike.
  double nine = 1e9, extended = 1e9;
  for (int i = 0; i < 15; ++i) {
    // One pass of each pack per round; the minimum over the 15 rounds is kept for each separately,
    // so the two figures may come from different rounds.
    nine = std::min(nine, engine_best_of(1));
    extended = std::min(extended, engine_best_of(1, zelvar::PatternPack::kExtended));
  }
  std::printf(
      "nine rows alone (CPU time): %.2f ms; nine rows and extended table: %.2f ms "
      "(%.1f MB/s, %zu hits), %.2fx the nine rows' time\n",
      nine * 1e3, extended * 1e3, static_cast<double>(text_1mb().size()) / 1e6 / extended,
      zelvar::detect_regex(text_1mb(), zelvar::PatternPack::kExtended).size(), extended / nine);
  return 0;
}
