// Annotated corpora: documents with their gold entity spans, read from JSON
// Lines files.
#ifndef ZELVAR_EVALUATION_CORPUS_H_
#define ZELVAR_EVALUATION_CORPUS_H_

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace zelvar {

// A span of a document: code point offsets into its text, [start, end), and
// an entity type such as "PERSON".
struct Span {
  int64_t start = 0;
  int64_t end = 0;
  std::string type;
  bool operator==(const Span&) const = default;
};

// A gold span. Leaking a required one is a privacy fault; an optional one
// may be masked or left alone without fault.
struct GoldSpan {
  Span span;
  bool required = true;
};

struct AnnotatedDocument {
  std::string id;
  std::string text;  // well-formed UTF-8
  std::vector<GoldSpan> gold;
};

// Reads one document per line: {"id", "text", "entities": [{"start", "end",
// "type", "required"}]}; "required" defaults to true, other members such as
// "kind" and "surface" are ignored, blank lines are skipped. Throws
// std::runtime_error naming the line (never its text) for malformed JSON, a
// missing member, text that is not UTF-8 or a span outside its text.
std::vector<AnnotatedDocument> read_corpus(std::istream& in);

}  // namespace zelvar

#endif  // ZELVAR_EVALUATION_CORPUS_H_
