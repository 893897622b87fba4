// The sequence tagger: BIO labels for PER, ORG and LOC, a hashed weight
// table of per-label feature weights and label transitions, exact Viterbi
// decoding, and the averaged-perceptron update that trains it.
#ifndef RECOGNISER_TAGGER_H_
#define RECOGNISER_TAGGER_H_

#include <array>
#include <cstdint>
#include <vector>

#include "recogniser/features.h"

namespace recogniser {

enum Label : int { kO = 0, kBPer, kIPer, kBOrg, kIOrg, kBLoc, kILoc, kNumLabels };
// Weights of one bucket are stored with this stride (one cache line half).
constexpr int kStride = 8;

// "PER", "ORG" or "LOC" for a B or I label; nullptr for O.
const char* entity_of(int label);
// The B label of "PER", "ORG" or "LOC"; -1 for anything else.
int begin_label(const char* entity);

struct TaggerWeights {
  uint32_t bucket_bits = 20;
  std::vector<float> emission;  // (1 << bucket_bits) * kStride, when owned
  // The emission table in use: emission.data(), or a table in memory that
  // the owner of these weights keeps alive (a mapped model file).
  const float* external = nullptr;
  const float* table() const { return external ? external : emission.data(); }
  std::array<float, kStride * kStride> transition{};  // [previous * kStride + current]
  std::array<float, kStride> start{};

  uint32_t bucket_mask() const { return (1u << bucket_bits) - 1; }
  void resize() { emission.assign(static_cast<size_t>(1) << bucket_bits << 3, 0.0f); }
};

// The best label sequence for `features` under `w` (I-X only after B-X or
// I-X). Read-only on `w`.
std::vector<int> viterbi(const TaggerWeights& w, const FeatureMatrix& features);

// Adds the emission scores of one token's feature buckets to out[0 ..
// kNumLabels).
void add_emissions(const TaggerWeights& w, const std::vector<uint32_t>& buckets, float* out);

// The labels viterbi gives for the tokens whose emission scores are
// `emissions` (kNumLabels per token), and for every token how much better
// the best sequence that puts it inside some entity scores than the best that
// leaves it outside (max-marginal scores; negative where the token is best
// left outside). Read-only on `w`.
std::vector<int> decode_with_margins(const TaggerWeights& w, const std::vector<float>& emissions,
                                     std::vector<float>* margins);

// Averaged structured perceptron over TaggerWeights. Not thread-safe.
class PerceptronTrainer {
 public:
  explicit PerceptronTrainer(uint32_t bucket_bits);

  const TaggerWeights& current() const { return w_; }
  // One example: decodes with the current weights and, where the decoded
  // sequence differs from `gold`, moves weights toward gold. Returns the
  // number of wrongly labelled tokens.
  size_t learn(const FeatureMatrix& features, const std::vector<int>& gold);
  // The averaged weights over all examples seen so far.
  TaggerWeights averaged() const;

 private:
  void bump(size_t index, float delta);
  TaggerWeights w_;
  std::vector<double> total_;  // sum over time of updates * time, emission part
  std::array<double, kStride * kStride> trans_total_{};
  std::array<double, kStride> start_total_{};
  double time_ = 1;
};

}  // namespace recogniser

#endif  // RECOGNISER_TAGGER_H_
