// Keeps entity spans off text that the daemon's pattern detectors own
// (register, phone, case and account numbers, dates, IBANs, e-mails), as
// the daemon hands it over.
#ifndef RECOGNISER_PATTERN_MATERIAL_H_
#define RECOGNISER_PATTERN_MATERIAL_H_

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "recogniser/analysis.h"
#include "recogniser/lexicon.h"
#include "recogniser/tokenizer.h"

namespace recogniser {

// Cuts every span of `spans` (over `tokens`) at pattern material: the code
// point intervals [start, end) of the analysed text in `material` (any order,
// may overlap), which the caller's pattern detectors claim. The caller owns
// the one pattern pack; the recogniser keeps no copy of it that could drift.
// the tokens that touch it leave the span, the part before it keeps the
// span (without trailing punctuation or cue words such as "Tel."), and a
// part after it stays a span of its own only when it opens with a capital.
// A span that overlapped a pattern hit would otherwise be dropped whole by
// the daemon, so a name or address would leak for one phone number beside
// it. With `lex` (one entry per token, may be null), a part left by a cut
// that holds only common words and no name, place or legal form is dropped:
// such a span was mostly the material itself. The result is sorted and
// non-overlapping.
void cut_spans_at_pattern_material(const std::vector<Token>& tokens,
                                   const std::vector<TokenLex>* lex,
                                   std::vector<std::pair<int64_t, int64_t>> material,
                                   std::vector<Span>* spans);

}  // namespace recogniser

#endif  // RECOGNISER_PATTERN_MATERIAL_H_
