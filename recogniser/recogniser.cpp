#include "recogniser/recogniser.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "recogniser/analysis.h"
#include "recogniser/model_file.h"
#include "recogniser/pattern_material.h"
#include "recogniser/rules.h"
#include "recogniser/tagger.h"
#include "recogniser/unicode.h"

namespace recogniser {

namespace {

std::atomic<bool (*)()> stop_check{nullptr};

// How many tokens go between two calls of the stop check.
constexpr size_t kStopCheckTokens = 4096;

void check_stop() {
  bool (*check)() = stop_check.load(std::memory_order_relaxed);
  if (check != nullptr && check()) throw AnalysisStopped();
}

// The stage that corrects the tagger's spans with rules; the only stage of
// the recogniser that can be switched off.
constexpr const char* kRulesStage = "rules";

class LoadedModel final : public Model {
 public:
  // `bytes` owns the memory that data.weights.external points into.
  LoadedModel(std::shared_ptr<const void> bytes, ModelData data, bool rules)
      : bytes_(std::move(bytes)),
        weights_(std::move(data.weights)),
        index_(data.lexicons),
        rules_(rules) {}

  using Model::analyse;

  std::vector<Entity> analyse(
      std::string_view text,
      const std::vector<std::pair<int64_t, int64_t>>& pattern_spans) const override {
    Analysis a;
    check_stop();
    prepare_tokens(text, index_, &a);
    check_stop();
    // Label scores straight from each token's features: a long text never
    // holds all its features at once.
    std::vector<float> emissions(a.tokens.size() * kNumLabels, 0.0f);
    for_each_token_features(a.tokens, a.lex, weights_.bucket_mask(),
                            [&](size_t i, const std::vector<uint32_t>& buckets) {
                              if (i % kStopCheckTokens == 0) check_stop();
                              add_emissions(weights_, buckets, &emissions[i * kNumLabels]);
                            });
    std::vector<float> margins;
    std::vector<Span> spans = spans_from_labels(decode_with_margins(weights_, emissions, &margins));
    check_stop();
    if (rules_) apply_rules(a, &spans);
    check_stop();
    cut_spans_at_pattern_material(a.tokens, &a.lex, pattern_spans, &spans);
    std::vector<Entity> out;
    out.reserve(spans.size());
    for (const Span& s : spans) {
      Entity e;
      e.label = kEntityNames[s.entity];
      e.start = a.tokens[s.first].start;
      e.end = a.tokens[s.last].end;
      e.text = encode_utf8(std::u32string_view(a.text).substr(e.start, e.end - e.start));
      // "Anna Licht", "Ulrike Winter": after a known given name the tagger
      // is unsure of a surname that is also a common noun, but the pair is a
      // name, so the given name's margin speaks for the surname.
      const bool given_first =
          s.entity == 0 && s.last > s.first && ((a.lex[s.first].bits >> kGiven) & 1u) &&
          a.tokens[s.last].form.size() >= 3 && is_upper(a.tokens[s.last].form[0]);
      const size_t last = given_first ? s.last - 1 : s.last;
      e.certainty = margins[s.first];
      for (size_t i = s.first; i <= last; ++i) e.certainty = std::min(e.certainty, margins[i]);
      out.push_back(std::move(e));
    }
    return out;
  }

 private:
  std::shared_ptr<const void> bytes_;
  TaggerWeights weights_;
  LexiconIndex index_;
  bool rules_;
};

}  // namespace

void set_stop_check(bool (*check)()) { stop_check.store(check, std::memory_order_relaxed); }

std::unique_ptr<Model> Model::load(const std::string& path,
                                   const std::vector<std::string>& disabled_stages,
                                   std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open model file " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    *error = "model file " + path + " is empty or not a regular file";
    return nullptr;
  }
  // The file is mapped read-only and the weights are used in place, so a
  // load neither copies nor zeroes the large table. The whole map is read in
  // at once: pages first touched by later requests would cost those requests
  // a disk read each.
  const size_t size = static_cast<size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) {
    *error = "cannot map model file " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::shared_ptr<const void> owner(
      map, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
  ModelData data;
  if (!decode_model(static_cast<const char*>(map), size, &data, error)) return nullptr;
  bool rules = std::find(disabled_stages.begin(), disabled_stages.end(), kRulesStage) ==
               disabled_stages.end();
  return std::make_unique<LoadedModel>(std::move(owner), std::move(data), rules);
}

std::unique_ptr<Model> Model::from_bytes(const std::string& bytes,
                                         const std::vector<std::string>& disabled_stages,
                                         std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  auto copy = std::make_shared<const std::string>(bytes);
  ModelData data;
  if (!decode_model(copy->data(), copy->size(), &data, error)) return nullptr;
  bool rules = std::find(disabled_stages.begin(), disabled_stages.end(), kRulesStage) ==
               disabled_stages.end();
  return std::make_unique<LoadedModel>(std::shared_ptr<const void>(copy, copy->data()),
                                       std::move(data), rules);
}

}  // namespace recogniser
