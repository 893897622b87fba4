/*
 * Turns one document's gold and predicted spans into counts and adds them to running totals.
 * score_document first marks the code points that predictions cover, then walks the required gold
 * spans for recall and leaks, then the predictions for precision, and at the end adds the
 * document's counts per type and overall. The shares are computed on demand from these sums, so a
 * corpus score is a ratio of totals and not a mean of per-document scores.
 */
#include "evaluation/scoring.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "zelvar_service/text.h"

namespace zelvar {

namespace {

std::optional<double> share(int64_t part, int64_t whole) {
  if (whole == 0) return std::nullopt;
  return static_cast<double>(part) / static_cast<double>(whole);
}

bool overlaps(const Span& a, const Span& b) { return a.start < b.end && b.start < a.end; }

}  // namespace

void TypeCounts::add(const TypeCounts& o) {
  gold += o.gold;
  covered += o.covered;
  exact += o.exact;
  gold_chars += o.gold_chars;
  leaked_chars += o.leaked_chars;
  predicted += o.predicted;
  hits += o.hits;
  exact_predicted += o.exact_predicted;
}

std::optional<double> TypeCounts::recall_covered() const { return share(covered, gold); }
std::optional<double> TypeCounts::recall_exact() const { return share(exact, gold); }
std::optional<double> TypeCounts::leak_rate() const { return share(leaked_chars, gold_chars); }
std::optional<double> TypeCounts::precision() const { return share(hits, predicted); }

// If just one of the two shares is missing it counts as 0: with 3 required gold spans and nothing
// predicted the result is 0.0, not nullopt. Recall 0.5 and precision 1.0 give 1.0 / 1.5, about
// 0.67.
std::optional<double> TypeCounts::f1_exact() const {
  std::optional<double> r = recall_exact();
  std::optional<double> p = share(exact_predicted, predicted);
  if (!r && !p) return std::nullopt;
  double rv = r.value_or(0), pv = p.value_or(0);
  return rv + pv == 0 ? 0.0 : 2 * rv * pv / (rv + pv);
}

void score_document(const AnnotatedDocument& doc, const std::vector<Span>& predicted,
                    const ScoringOptions& options, Scores* scores) {
  const std::u32string text = decode_utf8(doc.text);
  const int64_t length = static_cast<int64_t>(text.size());
  // Which code points some predicted span covers, whatever its type.
  std::vector<bool> covered(text.size(), false);
  for (const Span& p : predicted) {
    // The clamp keeps a prediction that reaches outside the text from indexing past `covered`.
    for (int64_t i = std::max<int64_t>(p.start, 0); i < std::min(p.end, length); ++i) {
      covered[i] = true;
    }
  }
  auto counted = [&](int64_t i) {
    return !options.letters_and_digits_only || u_isalnum(static_cast<UChar32>(text[i]));
  };

  std::map<std::string, TypeCounts> doc_counts;
  for (const GoldSpan& g : doc.gold) {
    if (!g.required) continue;
    TypeCounts& c = doc_counts[g.span.type];
    bool any_counted = false;
    // Gold offsets index the text directly, so they must lie within its decoded code points.
    for (int64_t i = g.span.start; i < g.span.end; ++i) any_counted = any_counted || counted(i);
    int64_t chars = 0, leaked = 0;
    for (int64_t i = g.span.start; i < g.span.end; ++i) {
      if (any_counted && !counted(i)) continue;
      ++chars;
      if (!covered[i]) ++leaked;
    }
    ++c.gold;
    c.gold_chars += chars;
    c.leaked_chars += leaked;
    if (leaked == 0) {
      ++c.covered;
    } else {
      scores->misses.push_back({doc.id, g, leaked});
    }
    if (std::find(predicted.begin(), predicted.end(), g.span) != predicted.end()) ++c.exact;
  }
  for (const Span& p : predicted) {
    // Filed under the predicted type: a PER prediction over an ORG gold span is a hit for PER, but
    // not an exact one.
    TypeCounts& c = doc_counts[p.type];
    ++c.predicted;
    bool hit = false, exact = false;
    for (const GoldSpan& g : doc.gold) {
      hit = hit || overlaps(p, g.span);
      exact = exact || p == g.span;
    }
    if (hit) ++c.hits;
    if (!hit) scores->false_hits.push_back({doc.id, p});
    if (exact) ++c.exact_predicted;
  }
  for (const auto& [type, c] : doc_counts) {
    scores->per_type[type].add(c);
    scores->overall.add(c);
  }
}

}  // namespace zelvar
