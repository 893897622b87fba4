/*
 * Scores BIO label sequences by dynamic programming over hashed feature weights, and learns those
 * weights from labelled examples. A token's score for each label is the sum of the weight rows its
 * feature buckets select; start and transition weights link the tokens. viterbi sums the rows
 * itself, while decode_with_margins takes such sums ready made and adds a backward pass.
 * PerceptronTrainer decodes with viterbi, shifts weights where the result differs from gold, and
 * keeps time-weighted totals for averaged().
 */
#include "recogniser/tagger.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace recogniser {

namespace {

// Finite rather than minus infinity, so that differences between sums containing it cannot give
// NaN.
constexpr float kForbidden = -1e30f;

bool allowed(int prev, int cur) {
  // I-X (even labels 2, 4, 6) continues only its own B-X or I-X.
  if (cur == kIPer || cur == kIOrg || cur == kILoc) return prev == cur || prev == cur - 1;
  return true;
}

bool allowed_start(int cur) { return !(cur == kIPer || cur == kIOrg || cur == kILoc); }

}  // namespace

const char* entity_of(int label) {
  switch (label) {
    case kBPer:
    case kIPer:
      return "PER";
    case kBOrg:
    case kIOrg:
      return "ORG";
    case kBLoc:
    case kILoc:
      return "LOC";
    default:
      return nullptr;
  }
}

int begin_label(const char* entity) {
  if (!std::strcmp(entity, "PER")) return kBPer;
  if (!std::strcmp(entity, "ORG")) return kBOrg;
  if (!std::strcmp(entity, "LOC")) return kBLoc;
  return -1;
}

std::vector<int> viterbi(const TaggerWeights& w, const FeatureMatrix& f) {
  const size_t n = f.size();
  std::vector<int> labels(n, kO);
  if (n == 0) return labels;
  std::vector<float> score(n * kNumLabels);
  std::vector<uint8_t> back(n * kNumLabels);
  const float* emission = w.table();
  for (size_t i = 0; i < n; ++i) {
    float em[kStride] = {};
    for (uint32_t k = f.offsets[i]; k < f.offsets[i + 1]; ++k) {
      const float* row = emission + static_cast<size_t>(f.buckets[k]) * kStride;
      for (int l = 0; l < kStride; ++l) em[l] += row[l];
    }
    float* s = &score[i * kNumLabels];
    if (i == 0) {
      for (int l = 0; l < kNumLabels; ++l)
        s[l] = allowed_start(l) ? em[l] + w.start[l] : kForbidden;
      continue;
    }
    const float* p = &score[(i - 1) * kNumLabels];
    for (int l = 0; l < kNumLabels; ++l) {
      // Each label has at least one allowed predecessor, so this is always replaced by a real
      // score. The strict comparison below gives ties to the lowest label number.
      float best = -std::numeric_limits<float>::infinity();
      int arg = 0;
      for (int q = 0; q < kNumLabels; ++q) {
        if (!allowed(q, l)) continue;
        float c = p[q] + w.transition[q * kStride + l];
        if (c > best) {
          best = c;
          arg = q;
        }
      }
      s[l] = best + em[l];
      back[i * kNumLabels + l] = static_cast<uint8_t>(arg);
    }
  }
  int best = 0;
  const float* last = &score[(n - 1) * kNumLabels];
  for (int l = 1; l < kNumLabels; ++l)
    if (last[l] > last[best]) best = l;
  // Walks back from the best final label. Row 0 of back is never filled or read, as the first
  // token has no predecessor.
  for (size_t i = n; i-- > 0;) {
    labels[i] = best;
    if (i > 0) best = back[i * kNumLabels + best];
  }
  return labels;
}

// Summed apart and added once, so that with out at zero the floats equal those viterbi computes;
// adding row by row to a nonzero out could round differently.
void add_emissions(const TaggerWeights& w, const std::vector<uint32_t>& buckets, float* out) {
  float sum[kStride] = {};
  const float* emission = w.table();
  for (uint32_t b : buckets) {
    const float* row = emission + static_cast<size_t>(b) * kStride;
    for (int l = 0; l < kStride; ++l) sum[l] += row[l];
  }
  for (int l = 0; l < kNumLabels; ++l) out[l] += sum[l];
}

std::vector<int> decode_with_margins(const TaggerWeights& w, const std::vector<float>& em,
                                     std::vector<float>* margins) {
  const size_t n = em.size() / kNumLabels;
  std::vector<int> labels(n, kO);
  margins->assign(n, 0.0f);
  if (n == 0) return labels;
  // Forward (as viterbi, with the same order of sums and ties), then a
  // backward pass for the max-marginals.
  std::vector<float> fwd(n * kNumLabels), bwd(n * kNumLabels, 0.0f);
  std::vector<uint8_t> back(n * kNumLabels);
  for (int l = 0; l < kNumLabels; ++l) fwd[l] = allowed_start(l) ? em[l] + w.start[l] : kForbidden;
  for (size_t i = 1; i < n; ++i) {
    const float* p = &fwd[(i - 1) * kNumLabels];
    for (int l = 0; l < kNumLabels; ++l) {
      float best = -std::numeric_limits<float>::infinity();
      int arg = 0;
      for (int q = 0; q < kNumLabels; ++q) {
        if (!allowed(q, l)) continue;
        float c = p[q] + w.transition[q * kStride + l];
        if (c > best) {
          best = c;
          arg = q;
        }
      }
      fwd[i * kNumLabels + l] = best + em[i * kNumLabels + l];
      back[i * kNumLabels + l] = static_cast<uint8_t>(arg);
    }
  }
  int best = 0;
  const float* last = &fwd[(n - 1) * kNumLabels];
  for (int l = 1; l < kNumLabels; ++l)
    if (last[l] > last[best]) best = l;
  for (size_t i = n; i-- > 0;) {
    labels[i] = best;
    if (i > 0) best = back[i * kNumLabels + best];
  }
  // The last row of bwd stays zero because nothing follows it, so filling starts at n - 2 and
  // works down from complete rows. bwd leaves out the token's own emission, which fwd already
  // holds, so their sum counts it once.
  for (size_t i = n - 1; i-- > 0;) {
    for (int l = 0; l < kNumLabels; ++l) {
      float b = kForbidden;
      for (int q = 0; q < kNumLabels; ++q) {
        if (!allowed(l, q)) continue;
        b = std::max(b, w.transition[l * kStride + q] + em[(i + 1) * kNumLabels + q] +
                            bwd[(i + 1) * kNumLabels + q]);
      }
      bwd[i * kNumLabels + l] = b;
    }
  }
  // If the best path with this token in an entity scores 3.5 and the best with O scores 2.0, the
  // margin is 1.5.
  for (size_t i = 0; i < n; ++i) {
    const float outside = fwd[i * kNumLabels + kO] + bwd[i * kNumLabels + kO];
    float inside = kForbidden;
    for (int l = 1; l < kNumLabels; ++l)
      inside = std::max(inside, fwd[i * kNumLabels + l] + bwd[i * kNumLabels + l]);
    (*margins)[i] = inside - outside;
  }
  return labels;
}

PerceptronTrainer::PerceptronTrainer(uint32_t bucket_bits) {
  w_.bucket_bits = bucket_bits;
  w_.resize();
  total_.assign(w_.emission.size(), 0.0);
}

// Each update also goes into total_, multiplied by the current time, so averaging needs no pass
// over the whole table after every example.
void PerceptronTrainer::bump(size_t index, float delta) {
  w_.emission[index] += delta;
  total_[index] += time_ * delta;
}

size_t PerceptronTrainer::learn(const FeatureMatrix& f, const std::vector<int>& gold) {
  std::vector<int> pred = viterbi(w_, f);
  size_t wrong = 0;
  const size_t n = pred.size();
  for (size_t i = 0; i < n; ++i) {
    int g = gold[i], p = pred[i];
    int gp = i > 0 ? gold[i - 1] : -1, pp = i > 0 ? pred[i - 1] : -1;
    if (g != p) {
      ++wrong;
      for (uint32_t k = f.offsets[i]; k < f.offsets[i + 1]; ++k) {
        size_t base = static_cast<size_t>(f.buckets[k]) * kStride;
        bump(base + g, 1.0f);
        bump(base + p, -1.0f);
      }
    }
    // A transition can be wrong although this label is right, if the label before it was wrong. At
    // token 0 both predecessors are -1, so start weights change only when the labels differ.
    if (g != p || gp != pp) {
      if (i == 0) {
        w_.start[g] += 1;
        start_total_[g] += time_;
        w_.start[p] -= 1;
        start_total_[p] -= time_;
      } else {
        w_.transition[gp * kStride + g] += 1;
        trans_total_[gp * kStride + g] += time_;
        w_.transition[pp * kStride + p] -= 1;
        trans_total_[pp * kStride + p] -= time_;
      }
    }
  }
  // Advances for correctly decoded examples too, since their unchanged weights count in the
  // average.
  time_ += 1;
  return wrong;
}

// Time starts at 1, so after three examples t is 4 and the mean includes the initial zeros. A
// weight raised by 1 in the first example gets 1 - 1/4 = 0.75, the mean of 0, 1, 1 and 1.
TaggerWeights PerceptronTrainer::averaged() const {
  TaggerWeights a = w_;
  const double t = time_;
  for (size_t i = 0; i < a.emission.size(); ++i) {
    a.emission[i] = static_cast<float>(w_.emission[i] - total_[i] / t);
  }
  for (size_t i = 0; i < a.transition.size(); ++i) {
    a.transition[i] = static_cast<float>(w_.transition[i] - trans_total_[i] / t);
  }
  for (size_t i = 0; i < a.start.size(); ++i) {
    a.start[i] = static_cast<float>(w_.start[i] - start_total_[i] / t);
  }
  return a;
}

}  // namespace recogniser
