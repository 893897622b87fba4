#include "recogniser/word_clusters.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "recogniser/unicode.h"

namespace recogniser {

namespace {

double xlogx(double x) { return x > 0 ? x * std::log(x) : 0.0; }

// Bigram counts of the word ids, both ways round: right[w] lists the words
// that follow w, left[w] those that precede it, each with its count.
struct Neighbours {
  std::vector<uint32_t> right_start, right_word, left_start, left_word;
  std::vector<double> right_count, left_count;
  std::vector<double> as_left, as_right;  // bigrams with the word first, second
};

Neighbours neighbours_of(const std::vector<std::vector<uint32_t>>& docs, size_t words) {
  std::unordered_map<uint64_t, uint32_t> pairs;
  for (const auto& d : docs)
    for (size_t i = 0; i + 1 < d.size(); ++i) ++pairs[(uint64_t{d[i]} << 32) | d[i + 1]];
  // Sorted, so that the order of the sums (and so the result) never
  // depends on the hash table.
  std::vector<std::pair<uint64_t, uint32_t>> sorted(pairs.begin(), pairs.end());
  std::sort(sorted.begin(), sorted.end());
  Neighbours nb;
  nb.as_left.assign(words, 0);
  nb.as_right.assign(words, 0);
  auto build = [&](bool by_first, std::vector<uint32_t>* start, std::vector<uint32_t>* word,
                   std::vector<double>* count) {
    start->assign(words + 1, 0);
    for (const auto& [key, n] : sorted) ++(*start)[(by_first ? key >> 32 : key & 0xffffffffu) + 1];
    for (size_t w = 0; w < words; ++w) (*start)[w + 1] += (*start)[w];
    word->resize(sorted.size());
    count->resize(sorted.size());
    std::vector<uint32_t> fill(start->begin(), start->end() - 1);
    for (const auto& [key, n] : sorted) {
      const uint32_t a = static_cast<uint32_t>(key >> 32), b = static_cast<uint32_t>(key);
      const uint32_t at = fill[by_first ? a : b]++;
      (*word)[at] = by_first ? b : a;
      (*count)[at] = n;
    }
  };
  build(true, &nb.right_start, &nb.right_word, &nb.right_count);
  build(false, &nb.left_start, &nb.left_word, &nb.left_count);
  for (const auto& [key, n] : sorted) {
    nb.as_left[key >> 32] += n;
    nb.as_right[key & 0xffffffffu] += n;
  }
  return nb;
}

// One level of the tree: class-bigram counts over 2^level classes and the
// exchange of words between sibling classes.
class Level {
 public:
  Level(const Neighbours& nb, std::vector<uint32_t>* cls, int level)
      : nb_(nb), cls_(*cls), k_(size_t{1} << level) {
    pair_.assign(k_ * k_, 0);
    left_.assign(k_, 0);
    right_.assign(k_, 0);
    r_.assign(k_, 0);
    l_.assign(k_, 0);
    for (size_t w = 0; w < cls_.size(); ++w) {
      for (uint32_t e = nb_.right_start[w]; e < nb_.right_start[w + 1]; ++e)
        pair_[cls_[w] * k_ + cls_[nb_.right_word[e]]] += nb_.right_count[e];
      left_[cls_[w]] += nb_.as_left[w];
      right_[cls_[w]] += nb_.as_right[w];
    }
  }

  // Moves word w to the better of its class and the sibling; true if moved.
  bool exchange(uint32_t w) {
    gather(w);
    const uint32_t c = cls_[w];
    apply(c, -1);
    const uint32_t other = c ^ 1u;
    const bool move = gain(other) > gain(c) + 1e-9;
    cls_[w] = move ? other : c;
    apply(cls_[w], +1);
    for (uint32_t d : touched_) r_[d] = l_[d] = 0;
    touched_.clear();
    return move;
  }

 private:
  // The counts of w's neighbours by class (itself left out: self_).
  void gather(uint32_t w) {
    w_ = w;
    self_ = 0;
    auto touch = [&](uint32_t d) {
      if (r_[d] == 0 && l_[d] == 0) touched_.push_back(d);
    };
    for (uint32_t e = nb_.right_start[w]; e < nb_.right_start[w + 1]; ++e) {
      const uint32_t v = nb_.right_word[e];
      if (v == w) {
        self_ += nb_.right_count[e];
        continue;
      }
      touch(cls_[v]);
      r_[cls_[v]] += nb_.right_count[e];
    }
    for (uint32_t e = nb_.left_start[w]; e < nb_.left_start[w + 1]; ++e) {
      const uint32_t u = nb_.left_word[e];
      if (u == w) continue;
      touch(cls_[u]);
      l_[cls_[u]] += nb_.left_count[e];
    }
  }

  // Adds (sign +1) or removes (-1) the gathered word's counts to class k.
  void apply(uint32_t k, double sign) {
    for (uint32_t d : touched_) {
      pair_[k * k_ + d] += sign * r_[d];
      pair_[d * k_ + k] += sign * l_[d];
    }
    pair_[k * k_ + k] += sign * self_;
    left_[k] += sign * nb_.as_left[w_];
    right_[k] += sign * nb_.as_right[w_];
  }

  // The change of the log-likelihood if the gathered word (removed from the
  // counts) joins class k.
  double gain(uint32_t k) const {
    double g = 0;
    for (uint32_t d : touched_) {
      if (d == k) continue;
      const double kd = pair_[k * k_ + d], dk = pair_[d * k_ + k];
      g += xlogx(kd + r_[d]) - xlogx(kd) + xlogx(dk + l_[d]) - xlogx(dk);
    }
    const double kk = pair_[k * k_ + k];
    g += xlogx(kk + r_[k] + l_[k] + self_) - xlogx(kk);
    g -= xlogx(left_[k] + nb_.as_left[w_]) - xlogx(left_[k]);
    g -= xlogx(right_[k] + nb_.as_right[w_]) - xlogx(right_[k]);
    return g;
  }

  const Neighbours& nb_;
  std::vector<uint32_t>& cls_;
  const size_t k_;
  std::vector<double> pair_, left_, right_;  // N(c, d), N(c, *), N(*, c)
  std::vector<double> r_, l_;                // the gathered word's neighbours by class
  std::vector<uint32_t> touched_;
  uint32_t w_ = 0;
  double self_ = 0;
};

}  // namespace

int cluster_depth(ClusterCode code) {
  int depth = 0;
  while (code > 1) {
    code >>= 1;
    ++depth;
  }
  return depth;
}

ClusterCode cluster_prefix(ClusterCode code, int bits) {
  const int depth = cluster_depth(code);
  return bits >= depth ? code : code >> (depth - bits);
}

std::vector<std::pair<std::string, ClusterCode>> learn_word_clusters(
    const std::vector<const std::string*>& texts, const AbbreviationSet& abbreviations,
    const ClusterOptions& options) {
  const int depth = std::clamp(options.depth, 1, kMaxClusterDepth);
  // Every distinct word gets a first id in order of appearance; the texts
  // are kept as sequences of those ids. Each distinct text counts once.
  std::unordered_set<uint64_t> seen;
  std::unordered_map<std::u32string, uint32_t> first_id;
  std::vector<const std::u32string*> words;
  std::vector<uint64_t> counts;
  std::vector<std::vector<uint32_t>> seqs;
  for (const std::string* text : texts) {
    if (!seen.insert(fnv1a(text->data(), text->size())).second) continue;
    const std::u32string decoded = decode_utf8(*text);
    std::vector<uint32_t> seq;
    for (const Token& t : tokenize(decoded, abbreviations)) {
      auto [it, added] =
          first_id.try_emplace(options.lower_case ? to_lower(t.form) : std::u32string(t.form),
                               static_cast<uint32_t>(words.size()));
      if (added) {
        words.push_back(&it->first);
        counts.push_back(0);
      }
      ++counts[it->second];
      seq.push_back(it->second);
    }
    seqs.push_back(std::move(seq));
  }
  // Final ids by falling count (then by word, so that they never depend on
  // the order of the texts); rarer words share one id, and one more marks
  // the edges of a text. Both take part in the clustering but get no class.
  std::vector<uint32_t> vocab;
  for (uint32_t w = 0; w < words.size(); ++w)
    if (counts[w] >= static_cast<uint64_t>(std::max(1, options.min_count))) vocab.push_back(w);
  std::sort(vocab.begin(), vocab.end(), [&](uint32_t a, uint32_t b) {
    return counts[a] != counts[b] ? counts[a] > counts[b] : *words[a] < *words[b];
  });
  const uint32_t rare = static_cast<uint32_t>(vocab.size()), edge = rare + 1;
  std::vector<uint32_t> id(words.size(), rare);
  for (uint32_t i = 0; i < vocab.size(); ++i) id[vocab[i]] = i;
  for (auto& seq : seqs) {
    for (uint32_t& w : seq) w = id[w];
    seq.insert(seq.begin(), edge);
    seq.push_back(edge);
  }
  const size_t n = vocab.size() + 2;
  const Neighbours nb = neighbours_of(seqs, n);

  std::vector<uint32_t> cls(n, 0);
  for (int level = 1; level <= depth; ++level) {
    // Each class splits in two, its words dealt out alternately by count.
    std::vector<uint32_t> dealt(size_t{1} << (level - 1), 0);
    for (uint32_t w = 0; w < n; ++w) {
      const uint32_t parent = cls[w];
      const uint32_t flip = static_cast<uint32_t>(mix(options.seed, parent) & 1);
      cls[w] = parent * 2 + ((dealt[parent]++ & 1u) ^ flip);
    }
    Level lv(nb, &cls, level);
    for (int pass = 0; pass < options.iterations; ++pass) {
      size_t moved = 0;
      for (uint32_t w = 0; w < n; ++w) moved += lv.exchange(w) ? 1 : 0;
      if (moved == 0) break;
    }
  }
  std::vector<std::pair<std::string, ClusterCode>> out;
  out.reserve(vocab.size());
  for (size_t w = 0; w < vocab.size(); ++w)
    out.emplace_back(encode_utf8(*words[vocab[w]]), (ClusterCode{1} << depth) | cls[w]);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace recogniser
