/*
 * Runs a text through decoding, tokenising, lexicon lookup and feature extraction, and converts
 * between BIO labels and entity spans. Each step reads the result of the one before, and the text
 * must be in its final place before tokenising because tokens point into it.
 */
#include "recogniser/analysis.h"

#include "recogniser/tagger.h"
#include "recogniser/unicode.h"

namespace recogniser {

void prepare(std::u32string text, const LexiconIndex& index, uint32_t bucket_mask, Analysis* out) {
  out->text = std::move(text);
  out->tokens = tokenize(out->text, index.abbreviations());
  out->lex = index.annotate(out->tokens);
  out->features = extract_features(out->tokens, out->lex, bucket_mask);
}

void prepare_tokens(std::string_view text, const LexiconIndex& index, Analysis* out) {
  out->text = decode_utf8(text);
  out->tokens = tokenize(out->text, index.abbreviations());
  out->lex = index.annotate(out->tokens);
}

void prepare(std::string_view text, const LexiconIndex& index, uint32_t bucket_mask,
             Analysis* out) {
  prepare(decode_utf8(text), index, bucket_mask, out);
}

std::vector<Span> spans_from_labels(const std::vector<int>& labels) {
  std::vector<Span> spans;
  for (size_t i = 0; i < labels.size(); ++i) {
    int l = labels[i];
    if (l == kO) continue;
    // Odd labels begin an entity, even ones continue it: label 4 gives (4 - 1) / 2 = 1, ORG,
    // inside.
    int entity = (l - 1) / 2;
    bool inside = (l % 2 == 0);
    // An inside label that does not directly continue a span of its entity opens a new one.
    if (inside && !spans.empty() && spans.back().last + 1 == i && spans.back().entity == entity) {
      spans.back().last = i;
    } else {
      spans.push_back({i, i, entity});
    }
  }
  return spans;
}

std::vector<int> labels_from_spans(const std::vector<Span>& spans, size_t n) {
  std::vector<int> labels(n, kO);
  for (const Span& s : spans) {
    for (size_t i = s.first; i <= s.last && i < n; ++i)
      labels[i] = 1 + 2 * s.entity + (i > s.first ? 1 : 0);
  }
  return labels;
}

}  // namespace recogniser
