/*
 * Reads lexicons, trains tagger weights from annotated documents and measures the resulting model.
 * train_model learns word classes if asked, turns the documents into features and gold labels on
 * several threads, then runs the perceptron one or more times and averages the weights of the
 * runs. evaluate counts exact matches between a model's entities and the gold spans, and
 * cross_validate repeats training and evaluation with a different part of the documents held out
 * each time. Scores carries the counts, indexed by entity type, between these steps.
 */
#include "recogniser/training.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "recogniser/analysis.h"
#include "recogniser/tagger.h"
#include "recogniser/unicode.h"

namespace recogniser {

namespace {

bool read_lines(const std::string& path, std::vector<std::string>* out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos || line[a] == '#') continue;
    // Only the ends are trimmed; inner tabs survive, which the postal code rows depend on.
    size_t b = line.find_last_not_of(" \t");
    out->push_back(line.substr(a, b - a + 1));
  }
  return true;
}

// BIO labels of a document's tokens: a token takes the label of the gold span
// that overlaps it (a genitive "Wolfs" of gold "Wolf" counts as the name).
std::vector<int> gold_labels(const Analysis& a, const std::vector<GoldSpan>& spans) {
  std::vector<Span> token_spans;
  // Moves forward only, so the spans must be sorted by start. It stops at the first token ending
  // after the span's start: with tokens at [0,5) and [6,11), a gold span [6,10) selects the second
  // token whole.
  size_t t = 0;
  const auto& tok = a.tokens;
  for (const GoldSpan& g : spans) {
    while (t < tok.size() && tok[t].end <= g.start) ++t;
    size_t first = t, last = t;
    bool any = false;
    for (size_t k = t; k < tok.size() && tok[k].start < g.end; ++k) {
      last = k;
      any = true;
    }
    if (!any) continue;
    // A token shared by two gold spans stays with the earlier one and the later span is dropped,
    // which keeps the token spans free of overlap.
    if (!token_spans.empty() && token_spans.back().last >= first) continue;
    token_spans.push_back({first, last, g.entity});
  }
  return labels_from_spans(token_spans, tok.size());
}

// A small deterministic generator (SplitMix64) so shuffles do not depend on
// the standard library's distributions.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() { return mix(s_++, 0x2545F4914F6CDD1DULL); }

 private:
  uint64_t s_;
};

}  // namespace

bool read_lexicon_dir(const std::string& dir, Lexicons* lexicons, std::string* error) {
  const auto& names = lexicon_file_names();
  for (int c = 0; c < kNumLexClasses; ++c) {
    if (!names[c][0]) continue;
    std::string path = dir + "/" + names[c];
    bool required = c == kGiven || c == kSurname || c == kPlace || c == kCommon || c == kLegal;
    // read_lines appends, so old entries must go first. An optional file that cannot be opened
    // leaves its list empty without an error.
    lexicons->lists[c].clear();
    if (!read_lines(path, &lexicons->lists[c]) && required) {
      *error = "missing lexicon " + path;
      return false;
    }
    if (required && lexicons->lists[c].empty()) {
      *error = "empty lexicon " + path;
      return false;
    }
  }
  std::vector<std::string> rows;
  // The result is ignored because this table is optional. Rows split at their first tab, and rows
  // without one are skipped.
  read_lines(dir + "/postal_codes.tsv", &rows);
  lexicons->postal_codes.clear();
  for (const std::string& row : rows) {
    size_t tab = row.find('\t');
    if (tab == std::string::npos) continue;
    lexicons->postal_codes.emplace_back(row.substr(0, tab), row.substr(tab + 1));
  }
  return true;
}

bool read_word_list(const std::string& path, Lexicons* lexicons, std::string* error) {
  // On failure the dictionary is left empty, not restored; a readable file with no entries is
  // accepted.
  lexicons->lists[kDictionary].clear();
  if (!read_lines(path, &lexicons->lists[kDictionary])) {
    *error = "cannot read word list " + path;
    return false;
  }
  return true;
}

ModelData train_model(const std::vector<TrainingDoc>& docs, const Lexicons& lexicons,
                      const TrainOptions& options) {
  ModelData data;
  data.lexicons = lexicons;
  LexiconIndex index(lexicons);
  // Classes that came with the given lexicons are dropped, so the model stores only those learnt
  // from these documents. The index gets the same list below, so that features are prepared with
  // what the model will carry.
  data.lexicons.clusters.clear();
  data.lexicons.clusters_lower_case = false;
  if (options.word_clusters) {
    std::vector<const std::string*> texts;
    texts.reserve(docs.size());
    for (const TrainingDoc& d : docs) texts.push_back(&d.text);
    data.lexicons.clusters = learn_word_clusters(texts, index.abbreviations(), options.clusters);
    data.lexicons.clusters_lower_case = options.clusters.lower_case;
    if (options.progress)
      options.progress("learnt classes of " + std::to_string(data.lexicons.clusters.size()) +
                       " words");
  }
  index.set_clusters(data.lexicons.clusters, data.lexicons.clusters_lower_case);
  // Must cover the same number of buckets as the trainer's table, or feature buckets would index
  // outside it; 20 bits give buckets 0 to 1048575.
  const uint32_t mask = (1u << options.bucket_bits) - 1;
  std::vector<std::unique_ptr<Analysis>> prepared(docs.size());
  std::vector<std::vector<int>> gold(docs.size());
  // Each worker takes every step-th document, with three threads worker 1 taking 1, 4, 7 and so
  // on. No two workers write the same slot, so no lock is needed.
  auto work = [&](size_t from, size_t step) {
    for (size_t i = from; i < docs.size(); i += step) {
      prepared[i] = std::make_unique<Analysis>();
      prepare(docs[i].text, index, mask, prepared[i].get());
      // Has to run before the tokens are cleared, as it reads their offsets.
      gold[i] = gold_labels(*prepared[i], docs[i].spans);
      // Only the features and labels are needed from here on.
      prepared[i]->tokens.clear();
      prepared[i]->tokens.shrink_to_fit();
      prepared[i]->lex.clear();
      prepared[i]->lex.shrink_to_fit();
      prepared[i]->text.clear();
      prepared[i]->text.shrink_to_fit();
    }
  };
  // The calling thread is worker 0, so one thread fewer is started.
  size_t threads = std::max(1, options.threads);
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work, t, threads);
  work(0, threads);
  for (auto& th : pool) th.join();
  size_t tokens = 0;
  for (const auto& g : gold) tokens += g.size();
  if (options.progress) {
    options.progress("prepared " + std::to_string(docs.size()) + " documents, " +
                     std::to_string(tokens) + " tokens");
  }
  // Each run sees the documents in its own order; the perceptron's weights
  // depend much on that order, and their mean over runs much less.
  const int runs = std::max(1, options.runs);
  TaggerWeights mean;
  for (int run = 0; run < runs; ++run) {
    PerceptronTrainer trainer(options.bucket_bits);
    std::vector<size_t> order(docs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    Rng rng(options.seed + static_cast<uint64_t>(run) * 0x9e3779b97f4a7c15ull);
    for (int epoch = 0; epoch < options.epochs; ++epoch) {
      // A Fisher-Yates shuffle, applied to the order the previous epoch left. The generator is
      // seeded per run, so a run's orders can be repeated from the seed.
      for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng.next() % i]);
      // Counts errors made while the weights are still changing, so the rate reported is a sign of
      // progress and not the error of the averaged weights.
      size_t wrong = 0;
      for (size_t d : order) wrong += trainer.learn(prepared[d]->features, gold[d]);
      if (options.progress) {
        char line[128];
        std::snprintf(line, sizeof line, "run %d epoch %d: token error rate %.4f", run + 1,
                      epoch + 1,
                      tokens ? static_cast<double>(wrong) / static_cast<double>(tokens) : 0.0);
        options.progress(line);
      }
    }
    TaggerWeights w = trainer.averaged();
    if (run == 0) {
      mean = std::move(w);
      continue;
    }
    for (size_t i = 0; i < mean.emission.size(); ++i) mean.emission[i] += w.emission[i];
    for (size_t i = 0; i < mean.transition.size(); ++i) mean.transition[i] += w.transition[i];
    for (size_t i = 0; i < mean.start.size(); ++i) mean.start[i] += w.start[i];
  }
  // The runs were summed above, so one scaling turns the sums into means; a single run is already
  // final.
  if (runs > 1) {
    const float scale = 1.0f / static_cast<float>(runs);
    for (float& v : mean.emission) v *= scale;
    for (float& v : mean.transition) v *= scale;
    for (float& v : mean.start) v *= scale;
  }
  data.weights = std::move(mean);
  return data;
}

void Scores::add(const Scores& o) {
  for (int i = 0; i < 3; ++i) {
    tp[i] += o.tp[i];
    fp[i] += o.fp[i];
    fn[i] += o.fn[i];
  }
}

std::string Scores::table() const {
  std::string out = "label  precision  recall  f1      gold\n";
  int64_t TP = 0, FP = 0, FN = 0;
  // The zero tests avoid dividing by zero for a label with no counts. With 8 hits, 2 false and 8
  // missed, precision is 0.8, recall 0.5, f1 0.6154 and gold 16.
  auto row = [&](const char* name, int64_t t, int64_t f, int64_t n) {
    double p = t + f ? static_cast<double>(t) / static_cast<double>(t + f) : 0;
    double r = t + n ? static_cast<double>(t) / static_cast<double>(t + n) : 0;
    double f1 = p + r > 0 ? 2 * p * r / (p + r) : 0;
    char line[128];
    std::snprintf(line, sizeof line, "%-5s  %.4f     %.4f  %.4f  %lld\n", name, p, r, f1,
                  static_cast<long long>(t + n));
    out += line;
  };
  for (int i = 0; i < 3; ++i) {
    row(kEntityNames[i], tp[i], fp[i], fn[i]);
    TP += tp[i];
    FP += fp[i];
    FN += fn[i];
  }
  // Computed from the summed counts, so frequent labels weigh more than in a mean of the three
  // rows.
  row("ALL", TP, FP, FN);
  return out;
}

Scores evaluate(const Model& model, const std::vector<TrainingDoc>& docs) {
  Scores s;
  for (const TrainingDoc& d : docs) {
    std::vector<Entity> found = model.analyse(d.text);
    // Each gold span can be matched once, so a duplicate entity counts as false. An entity one
    // character too long counts twice, as a false positive here and as a missed span below.
    std::vector<bool> matched(d.spans.size(), false);
    for (const Entity& e : found) {
      int entity = e.label == "PER" ? 0 : e.label == "ORG" ? 1 : 2;
      bool hit = false;
      for (size_t k = 0; k < d.spans.size(); ++k) {
        const GoldSpan& g = d.spans[k];
        if (!matched[k] && g.start == e.start && g.end == e.end && g.entity == entity) {
          matched[k] = hit = true;
          break;
        }
      }
      (hit ? s.tp : s.fp)[entity]++;
    }
    for (size_t k = 0; k < d.spans.size(); ++k)
      if (!matched[k]) s.fn[d.spans[k].entity]++;
  }
  return s;
}

Scores cross_validate(const std::vector<TrainingDoc>& docs, const Lexicons& lexicons,
                      const TrainOptions& options, int folds) {
  Scores total;
  // With a single fold every document would be held out and none left to train on.
  folds = std::max(2, folds);
  for (int f = 0; f < folds; ++f) {
    std::vector<TrainingDoc> train, test;
    for (size_t i = 0; i < docs.size(); ++i)
      (static_cast<int>(i % folds) == f ? test : train).push_back(docs[i]);
    // Word classes are learnt in here too, so they come from the training part alone.
    ModelData data = train_model(train, lexicons, options);
    std::string error;
    std::unique_ptr<Model> model = Model::from_bytes(encode_model(data), {}, &error);
    if (!model) continue;
    Scores s = evaluate(*model, test);
    if (options.progress) options.progress("fold " + std::to_string(f + 1) + "\n" + s.table());
    // Pools counts instead of averaging the folds' scores, so folds with more entities weigh more.
    total.add(s);
  }
  return total;
}

}  // namespace recogniser
