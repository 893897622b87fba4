// Scores predicted entity spans against the gold spans of an annotated
// corpus: coverage of the characters of required spans, leaks, precision and
// exact-span F1, per entity type and overall.
#ifndef ZELVAR_EVALUATION_SCORING_H_
#define ZELVAR_EVALUATION_SCORING_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "evaluation/corpus.h"

namespace zelvar {

// Counts for one entity type, or for all types together. Gold counts cover
// required gold spans of that type; prediction counts cover predicted spans
// of that (predicted) type.
struct TypeCounts {
  int64_t gold = 0;             // required gold spans
  int64_t covered = 0;          // ... whose counted characters are all predicted (any type)
  int64_t exact = 0;            // ... for which a predicted span has the same start, end, type
  int64_t gold_chars = 0;       // counted characters of required gold spans
  int64_t leaked_chars = 0;     // ... that no predicted span covers
  int64_t predicted = 0;        // predicted spans
  int64_t hits = 0;             // ... that overlap a gold span, required or optional
  int64_t exact_predicted = 0;  // ... equal to a gold span, required or optional, with its type

  void add(const TypeCounts& other);
  // The shares; nullopt where the denominator is zero.
  std::optional<double> recall_covered() const;
  std::optional<double> recall_exact() const;
  std::optional<double> leak_rate() const;
  std::optional<double> precision() const;
  std::optional<double> f1_exact() const;  // of recall_exact and exact_predicted / predicted
};

// A required gold span that predictions do not fully cover.
struct Miss {
  std::string document_id;
  GoldSpan gold;
  int64_t leaked_chars = 0;
};

// A predicted span that overlaps no gold span, required or optional.
struct FalseHit {
  std::string document_id;
  Span span;
};

struct Scores {
  std::map<std::string, TypeCounts> per_type;
  TypeCounts overall;
  std::vector<Miss> misses;
  std::vector<FalseHit> false_hits;
};

struct ScoringOptions {
  // Count only letters and digits of a gold span for coverage and leaks, so
  // that a space or line break between two predicted halves of an address
  // leaks nothing. A span without letters and digits counts all its
  // characters.
  bool letters_and_digits_only = true;
};

// Adds the counts of one document, whose predicted spans are `predicted`
// (any order, may overlap), to `scores`. Thread-compatible.
void score_document(const AnnotatedDocument& doc, const std::vector<Span>& predicted,
                    const ScoringOptions& options, Scores* scores);

}  // namespace zelvar

#endif  // ZELVAR_EVALUATION_SCORING_H_
