// Splits German text into the tokens the tagger labels: words (with inner
// hyphens and apostrophes), numbers with letters ("12a"), abbreviations with
// their full stops ("Dr.", "e.K.", "Co."), and single punctuation marks.
#ifndef RECOGNISER_TOKENIZER_H_
#define RECOGNISER_TOKENIZER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace recogniser {

struct Token {
  int64_t start = 0;  // code point offsets into the decoded text, [start, end)
  int64_t end = 0;
  std::u32string_view form;  // view into the decoded text
  int newlines_before = 0;   // line breaks in the whitespace before the token
  bool space_before = false;
  bool wide_gap = false;  // a tab or three spaces before it on its line (a table column)
};

// Abbreviations that keep their final full stop, as hash_u32 of the
// lower-case form with the stop ("dr.", "str."). Single letters ("K.") and
// dotted short forms ("e.K.", "S.A.") keep it without being listed.
using AbbreviationSet = std::unordered_set<uint64_t>;

// The built-in abbreviations (titles, legal forms, street words, common
// German abbreviations) that every model knows.
const std::vector<std::u32string>& builtin_abbreviations();

// Tokens of `text` in order. The views point into `text`, which must outlive
// the result. Never fails; whitespace separates tokens and is never part of
// one.
std::vector<Token> tokenize(std::u32string_view text, const AbbreviationSet& abbreviations);

}  // namespace recogniser

#endif  // RECOGNISER_TOKENIZER_H_
