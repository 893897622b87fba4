// Turns a tokenised text into hashed feature buckets per token: the word and
// its shape and affixes, lexicon classes, word classes learnt from unlabelled
// text, a window of context and the line layout, each mixed with its
// template into a bucket of the weight table.
#ifndef RECOGNISER_FEATURES_H_
#define RECOGNISER_FEATURES_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "recogniser/lexicon.h"
#include "recogniser/tokenizer.h"

namespace recogniser {

// Buckets of all tokens, flattened: the buckets of token i are
// buckets[offsets[i] .. offsets[i + 1]).
struct FeatureMatrix {
  std::vector<uint32_t> buckets;
  std::vector<uint32_t> offsets;
  size_t size() const { return offsets.empty() ? 0 : offsets.size() - 1; }
};

// Features of `tokens` with their lexicon membership `lex` (same length),
// each reduced to a bucket below `bucket_mask + 1` (a power of two).
FeatureMatrix extract_features(const std::vector<Token>& tokens, const std::vector<TokenLex>& lex,
                               uint32_t bucket_mask);

// The same buckets handed over token by token, in order, without keeping
// them: analysis turns them into label scores at once, so a long text never
// holds all its features.
using FeatureSink = std::function<void(size_t token, const std::vector<uint32_t>& buckets)>;
void for_each_token_features(const std::vector<Token>& tokens, const std::vector<TokenLex>& lex,
                             uint32_t bucket_mask, const FeatureSink& sink);

}  // namespace recogniser

#endif  // RECOGNISER_FEATURES_H_
