#include "evaluation/scoring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvar {
namespace {

// "Frau Anna Maier, Hauptstraße 5, 80331 München, BGB" with a required
// PERSON [5, 15), a required ADDRESS [17, 45) and an optional COMPANY [47, 50).
AnnotatedDocument fixture() {
  AnnotatedDocument doc;
  doc.id = "d1";
  doc.text = "Frau Anna Maier, Hauptstraße 5, 80331 München, BGB";
  doc.gold = {{{5, 15, "PERSON"}, true}, {{17, 45, "ADDRESS"}, true}, {{47, 50, "COMPANY"}, false}};
  return doc;
}

TEST(ScoringTest, CountsCoverageLeaksPrecisionAndExactSpans) {
  const std::vector<Span> predicted = {
      {5, 9, "PERSON"},     // only "Anna": "Maier" leaks
      {17, 30, "ADDRESS"},  // "Hauptstraße 5" and "80331 München" together cover the
      {32, 45, "COMPANY"},  // address, whatever type the second half has
      {47, 50, "COMPANY"},  // the optional statute, exactly
      {0, 4, "PERSON"},     // "Frau" overlaps no gold span
  };
  Scores scores;
  score_document(fixture(), predicted, ScoringOptions{}, &scores);

  const TypeCounts& person = scores.per_type.at("PERSON");
  EXPECT_EQ(person.gold, 1);
  EXPECT_EQ(person.covered, 0);
  EXPECT_EQ(person.gold_chars, 9);  // letters of "Anna Maier"
  EXPECT_EQ(person.leaked_chars, 5);
  EXPECT_EQ(person.predicted, 2);
  EXPECT_EQ(person.hits, 1);

  const TypeCounts& address = scores.per_type.at("ADDRESS");
  EXPECT_EQ(address.gold, 1);
  EXPECT_EQ(address.covered, 1);
  EXPECT_EQ(address.leaked_chars, 0);
  EXPECT_EQ(address.exact, 0);

  // Optional spans are no gold of their own, but a prediction on one is no
  // false positive, and an exact one counts for exact-span precision.
  const TypeCounts& company = scores.per_type.at("COMPANY");
  EXPECT_EQ(company.gold, 0);
  EXPECT_EQ(company.predicted, 2);
  EXPECT_EQ(company.hits, 2);
  EXPECT_EQ(company.exact_predicted, 1);

  const TypeCounts& all = scores.overall;
  EXPECT_EQ(all.gold, 2);
  EXPECT_EQ(all.covered, 1);
  EXPECT_EQ(all.predicted, 5);
  EXPECT_EQ(all.hits, 4);
  EXPECT_DOUBLE_EQ(*all.precision(), 0.8);
  EXPECT_DOUBLE_EQ(*all.recall_covered(), 0.5);
  EXPECT_DOUBLE_EQ(*all.leak_rate(), 5.0 / (9 + 24));  // 24 letters and digits in the address
  // No required span is predicted exactly; one prediction equals a gold span.
  EXPECT_DOUBLE_EQ(*all.recall_exact(), 0.0);
  EXPECT_DOUBLE_EQ(*all.f1_exact(), 0.0);

  ASSERT_EQ(scores.misses.size(), 1u);
  EXPECT_EQ(scores.misses[0].gold.span, (Span{5, 15, "PERSON"}));
  EXPECT_EQ(scores.misses[0].leaked_chars, 5);
  // Only "Frau" touches no gold span; the optional statute is no false hit.
  ASSERT_EQ(scores.false_hits.size(), 1u);
  EXPECT_EQ(scores.false_hits[0].span, (Span{0, 4, "PERSON"}));
}

TEST(ScoringTest, AllCharactersCountTheGapBetweenTwoHalves) {
  const std::vector<Span> predicted = {{5, 15, "PERSON"}, {17, 30, "ADDRESS"}, {32, 45, "ADDRESS"}};
  ScoringOptions options;
  options.letters_and_digits_only = false;
  Scores scores;
  score_document(fixture(), predicted, options, &scores);
  const TypeCounts& address = scores.per_type.at("ADDRESS");
  EXPECT_EQ(address.covered, 0);
  EXPECT_EQ(address.gold_chars, 28);
  EXPECT_EQ(address.leaked_chars, 2);  // ", "
  EXPECT_EQ(scores.per_type.at("PERSON").exact, 1);
  EXPECT_DOUBLE_EQ(*scores.overall.f1_exact(), 2 * 0.5 * (1.0 / 3) / (0.5 + 1.0 / 3));
}

TEST(ScoringTest, SharesWithoutADenominatorAreUndefined) {
  AnnotatedDocument doc = fixture();
  doc.gold.clear();
  Scores scores;
  score_document(doc, {}, ScoringOptions{}, &scores);
  EXPECT_FALSE(scores.overall.recall_covered());
  EXPECT_FALSE(scores.overall.leak_rate());
  EXPECT_FALSE(scores.overall.precision());
  EXPECT_FALSE(scores.overall.f1_exact());
}

}  // namespace
}  // namespace zelvar
