// In-process cost of the detection and re-identification workflows: the
// work alone (detection, word lists, precedence, tokens, rendering), and the
// whole workflow with the store's file on disk and in memory (tmpfs), which
// shows how much of a request goes to committing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/workload.h"
#include "zelvar_service/detect_workflow.h"
#include "zelvar_service/detection_ner.h"
#include "zelvar_service/hit_resolution.h"
#include "zelvar_service/token_format.h"
#include "zelvar_service/wordlist_matcher.h"

namespace zelvar {
namespace {

namespace fs = std::filesystem;

constexpr size_t k10KB = 10 * 1024;
constexpr size_t k1MB = 1024 * 1024;

std::vector<WordlistEntry> wordlist(size_t n) {
  std::vector<WordlistEntry> out;
  int64_t id = 1;
  for (auto& [type, surface] : bench::make_terms(n)) out.push_back({id++, type, surface});
  return out;
}

// A store in a fresh directory under `parent`, removed again at the end.
class TempStore {
 public:
  TempStore(const fs::path& parent, size_t terms) {
    std::string tmpl = (parent / "zelvar-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    store_ = std::make_unique<Store>((dir_ / "vault.db").string());
    for (const auto& [type, surface] : bench::make_terms(terms)) {
      store_->add_wordlist_entry(type, surface);
    }
  }
  ~TempStore() {
    store_.reset();
    fs::remove_all(dir_);
  }
  Store& store() { return *store_; }

 private:
  fs::path dir_;
  std::unique_ptr<Store> store_;
};

void set_bytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_DetectRegex(benchmark::State& state) {
  const std::string text = bench::make_text(state.range(0), {});
  for (auto _ : state) benchmark::DoNotOptimize(detect(text));
  set_bytes(state, text.size());
}
BENCHMARK(BM_DetectRegex)->Arg(k10KB)->Arg(k1MB)->Unit(benchmark::kMicrosecond);

// args: text bytes, word-list terms
void BM_ScanWordlist(benchmark::State& state) {
  const auto terms = wordlist(state.range(1));
  std::vector<bench::Term> pairs;
  for (const auto& t : terms) pairs.emplace_back(t.type, t.surface);
  const std::string text = bench::make_text(state.range(0), pairs);
  size_t hits = 0;
  for (auto _ : state) hits = scan_wordlist(text, terms).size();
  state.counters["hits"] = static_cast<double>(hits);
  set_bytes(state, text.size());
}
BENCHMARK(BM_ScanWordlist)
    ->Args({k10KB, 1000})
    ->Args({k1MB, 1000})
    ->Args({k1MB, 10000})
    ->Unit(benchmark::kMicrosecond);

// What a changed word list costs once: building the automaton.
void BM_BuildMatcher(benchmark::State& state) {
  const auto terms = wordlist(state.range(0));
  std::vector<std::string_view> views;
  for (const auto& t : terms) views.push_back(t.surface);
  for (auto _ : state) WordlistMatcher m(views);
}
BENCHMARK(BM_BuildMatcher)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The detection workflow without the store: detection, word-list scan,
// precedence, grouping, tokens and the rendering of the reply.
void BM_DetectWorkWithoutStore(benchmark::State& state) {
  const auto terms = wordlist(1000);
  std::vector<bench::Term> pairs;
  for (const auto& t : terms) pairs.emplace_back(t.type, t.surface);
  const std::string text = bench::make_text(state.range(0), pairs);
  const std::string salt = "0123456789abcdef0123456789abcdef";
  size_t entities = 0;
  for (auto _ : state) {
    HitSources sources;
    sources.regex = detect_regex(text);
    sources.ner = run_ner(text, sources.regex);
    sources.wordlist = scan_wordlist(text, terms);
    std::vector<Detection> accepted = resolve_hits(std::move(sources));
    Document doc;
    doc.text = text;
    std::unordered_map<std::string, size_t> group;
    for (const Detection& h : accepted) {
      auto [it, fresh] = group.try_emplace(h.type + '\0' + h.surface, doc.entities.size());
      if (fresh) {
        Entity e;
        e.id = Store::new_entity_id();
        e.type = h.type;
        e.surface = h.surface;
        e.token = build_token(h.surface, h.type, salt);
        e.confidence = h.confidence;
        e.source = h.source;
        doc.entities.push_back(std::move(e));
      }
      nlohmann::ordered_json occ;
      occ["start"] = h.start;
      occ["end"] = h.end;
      doc.entities[it->second].occurrences.push_back(std::move(occ));
    }
    benchmark::DoNotOptimize(doc_to_dict(doc).dump());
    entities = doc.entities.size();
  }
  state.counters["entities"] = static_cast<double>(entities);
  set_bytes(state, text.size());
}
BENCHMARK(BM_DetectWorkWithoutStore)->Arg(k10KB)->Arg(k1MB)->Unit(benchmark::kMicrosecond);

// The whole workflow; arg 1 selects the store's place: 0 disk, 1 tmpfs.
void BM_PostDetect(benchmark::State& state) {
  const fs::path parent = state.range(1) ? fs::path("/dev/shm") : fs::temp_directory_path();
  TempStore ts(parent, 1000);
  DetectRequest req;
  req.text = bench::make_text(state.range(0), bench::make_terms(1000));
  size_t entities = 0;
  for (auto _ : state) entities = post_detect(ts.store(), req)["entities"].size();
  state.counters["entities"] = static_cast<double>(entities);
  state.SetLabel(state.range(1) ? "tmpfs" : "disk");
}
BENCHMARK(BM_PostDetect)
    ->Args({k10KB, 0})
    ->Args({k10KB, 1})
    ->Args({k1MB, 1})
    ->Unit(benchmark::kMillisecond);

// Re-identification of a 100 KB text holding 500 distinct known tokens
// (each several times) from a store in memory: the lookups and the
// replacement, no commits.
void BM_PostReid(benchmark::State& state) {
  TempStore ts("/dev/shm", 0);
  std::vector<std::string> tokens;
  for (int i = 0; i < 500; ++i) {
    std::string clear = "Mandant Nr. " + std::to_string(i) + " M\xC3\xBCller";
    tokens.push_back(build_token(clear, "PERSON", ts.store().vault_salt()));
    ts.store().upsert_entry(tokens.back(), clear, "PERSON");
  }
  ReidRequest req;
  for (size_t i = 0; req.text.size() < 100 * 1024; ++i) {
    req.text += "Sehr geehrte Frau " + tokens[i % tokens.size()] +
                ", wir best\xC3\xA4tigen den Eingang Ihres Schreibens. ";
  }
  for (auto _ : state) benchmark::DoNotOptimize(post_reid(ts.store(), req));
  set_bytes(state, req.text.size());
}
BENCHMARK(BM_PostReid)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelvar

BENCHMARK_MAIN();
