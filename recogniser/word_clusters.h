// Word clusters learnt from unlabelled text: words that occur between the
// same neighbours fall into the same class, so a word the annotated corpus
// never showed the tagger still looks like the words it did see. The classes
// form a binary tree (each level splits every class of the level above in
// two), so a word's class is a path of bits whose prefixes are coarser
// classes.
#ifndef RECOGNISER_WORD_CLUSTERS_H_
#define RECOGNISER_WORD_CLUSTERS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "recogniser/tokenizer.h"

namespace recogniser {

// A word's class: the path from the root as bits below a leading 1, so
// that 0 means "no class" and the prefix of n bits is code >> (depth - n).
using ClusterCode = uint32_t;
constexpr int kMaxClusterDepth = 16;

// The depth of a valid code (the number of bits below the leading 1).
int cluster_depth(ClusterCode code);
// The first `bits` bits of `code`'s path (with its leading 1); the code
// itself when it has no more.
ClusterCode cluster_prefix(ClusterCode code, int bits);

struct ClusterOptions {
  int depth = 8;       // levels of the tree: 2^depth classes at the bottom
  int min_count = 5;   // rarer words get no class
  int iterations = 8;  // passes over the vocabulary per level, at most
  uint64_t seed = 1;
  bool lower_case = false;  // cluster the lower-case forms of words
};

// The words of `texts` (tokenized with `abbreviations`, each text counted
// once however often it is given) with their classes, ordered by word.
// Exchange clustering of the class-bigram likelihood, one level at a time:
// every word moves to the sibling class whenever that raises the likelihood
// of the text. Deterministic for the same inputs and options.
std::vector<std::pair<std::string, ClusterCode>> learn_word_clusters(
    const std::vector<const std::string*>& texts, const AbbreviationSet& abbreviations,
    const ClusterOptions& options);

}  // namespace recogniser

#endif  // RECOGNISER_WORD_CLUSTERS_H_
