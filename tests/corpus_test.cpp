/*
 * Checks that read_corpus turns lines of JSON into annotated documents, and that a bad line raises
 * an error naming its line number without repeating its text.
 */
#include "evaluation/corpus.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace zelvar {
namespace {

TEST(CorpusTest, ReadsDocumentsWithCodePointSpans) {
  // The blank line between the documents must be skipped.
  std::istringstream in(
      R"({"id": "a", "kind": "Brief", "text": "Frau Ülkü Şahin", "entities": [)"
      R"({"start": 5, "end": 15, "type": "PERSON", "surface": "Ülkü Şahin"}]})"
      "\n\n"
      R"({"id": "b", "text": "BGB", "entities": [{"start": 0, "end": 3, "type": "COMPANY", "required": false}]})"
      "\n");
  std::vector<AnnotatedDocument> docs = read_corpus(in);
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].id, "a");
  ASSERT_EQ(docs[0].gold.size(), 1u);
  // Offsets count code points: "Frau " is 5 and the name 10, so the end is 15; in bytes it would
  // be 18.
  EXPECT_EQ(docs[0].gold[0].span, (Span{5, 15, "PERSON"}));
  EXPECT_TRUE(docs[0].gold[0].required);
  EXPECT_FALSE(docs[1].gold[0].required);
}

TEST(CorpusTest, RejectsBadLinesByNumberWithoutQuotingThem) {
  // In turn: an end past the six characters, an empty span, no entities member, and JSON cut
  // short.
  const std::string cases[] = {
      R"({"id": "x", "text": "geheim", "entities": [{"start": 0, "end": 7, "type": "PERSON"}]})",
      R"({"id": "x", "text": "geheim", "entities": [{"start": 3, "end": 3, "type": "PERSON"}]})",
      R"({"id": "x", "text": "geheim"})",
      R"({"id": "x", "text": "geheim", "entities": [)",
  };
  for (const std::string& bad : cases) {
    SCOPED_TRACE(bad);
    std::istringstream in(R"({"id": "ok", "text": "", "entities": []})"
                          "\n" +
                          bad + "\n");
    try {
      read_corpus(in);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      std::string message = e.what();
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(message.rfind("line 2: ", 0), 0u) << message;
      EXPECT_EQ(message.find("geheim"), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace zelvar
