// Training and scoring of a recogniser model: reads the lexicon folder,
// trains the tagger on annotated documents with the averaged perceptron,
// and scores a model's entities against gold spans (also cross-validated).
#ifndef RECOGNISER_TRAINING_H_
#define RECOGNISER_TRAINING_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recogniser/model_file.h"
#include "recogniser/recogniser.h"
#include "recogniser/word_clusters.h"

namespace recogniser {

// One annotated document; offsets are code points, end exclusive, entity
// 0 = PER, 1 = ORG, 2 = LOC.
struct GoldSpan {
  int64_t start = 0;
  int64_t end = 0;
  int entity = 0;
};
struct TrainingDoc {
  std::string id;
  std::string text;  // UTF-8
  std::vector<GoldSpan> spans;
};

// Reads the lexicon files of `dir` (see lexicon_file_names and
// "postal_codes.tsv"). given_names, surnames, places, common_words and
// legal_forms are required; other files may be missing or empty. Returns
// false and sets *error when a required file is missing or unreadable.
bool read_lexicon_dir(const std::string& dir, Lexicons* lexicons, std::string* error);

// Reads a full word list (one word a line, names included, as the system
// dictionary has it) into the dictionary class of `lexicons`. Returns false
// and sets *error when the file cannot be read.
bool read_word_list(const std::string& path, Lexicons* lexicons, std::string* error);

struct TrainOptions {
  int epochs = 8;
  uint64_t seed = 1;
  uint32_t bucket_bits = 20;
  int threads = 2;  // for feature extraction only; training is sequential
  // Perceptrons trained in their own document orders whose mean is the
  // model; 1 trains one.
  int runs = 1;
  // Word classes learnt from the documents' texts (labels ignored) and
  // stored in the model, for features that carry over to unseen words.
  bool word_clusters = true;
  ClusterOptions clusters;
  std::function<void(const std::string&)> progress;  // may be empty
};

// Trains a model on `docs`; deterministic for the same inputs and options.
ModelData train_model(const std::vector<TrainingDoc>& docs, const Lexicons& lexicons,
                      const TrainOptions& options);

// Entity-level counts per label (PER, ORG, LOC): exact span matches.
struct Scores {
  std::array<int64_t, 3> tp{}, fp{}, fn{};
  void add(const Scores& o);
  std::string table() const;  // per-label precision, recall, F1 as text
};

// Scores `model` on `docs`.
Scores evaluate(const Model& model, const std::vector<TrainingDoc>& docs);

// K-fold cross-validation: trains K models, each on all folds but one, and
// sums their scores on the held-out folds.
Scores cross_validate(const std::vector<TrainingDoc>& docs, const Lexicons& lexicons,
                      const TrainOptions& options, int folds);

}  // namespace recogniser

#endif  // RECOGNISER_TRAINING_H_
