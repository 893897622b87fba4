// One analysed text inside the recogniser: its code points, tokens, lexicon
// membership and features, and the entity spans over its tokens. Shared by
// the model (analysis) and the trainer (so both see identical features).
#ifndef RECOGNISER_ANALYSIS_H_
#define RECOGNISER_ANALYSIS_H_

#include <string>
#include <string_view>
#include <vector>

#include "recogniser/features.h"
#include "recogniser/lexicon.h"
#include "recogniser/tokenizer.h"

namespace recogniser {

// Non-copyable and non-movable: the tokens point into `text`.
struct Analysis {
  Analysis() = default;
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  std::u32string text;
  std::vector<Token> tokens;
  std::vector<TokenLex> lex;
  FeatureMatrix features;
};

// Fills the text, tokens and lexicon membership of `out` for UTF-8 `text`
// (decoded leniently), but not its features.
void prepare_tokens(std::string_view text, const LexiconIndex& index, Analysis* out);

// Fills `out` for UTF-8 `text` (decoded leniently).
void prepare(std::string_view text, const LexiconIndex& index, uint32_t bucket_mask, Analysis* out);
// The same for already decoded code points.
void prepare(std::u32string text, const LexiconIndex& index, uint32_t bucket_mask, Analysis* out);

// An entity over tokens [first, last] (inclusive) with label "PER", "ORG"
// or "LOC" (entity 0, 1, 2).
struct Span {
  size_t first = 0;
  size_t last = 0;
  int entity = 0;
};
constexpr const char* kEntityNames[3] = {"PER", "ORG", "LOC"};

// Spans of a BIO label sequence, in order.
std::vector<Span> spans_from_labels(const std::vector<int>& labels);
// The BIO labels of token spans (the inverse of spans_from_labels).
std::vector<int> labels_from_spans(const std::vector<Span>& spans, size_t n);

}  // namespace recogniser

#endif  // RECOGNISER_ANALYSIS_H_
