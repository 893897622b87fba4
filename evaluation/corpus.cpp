/*
 * Turns a JSON Lines stream into documents whose gold spans have been checked against their text.
 * read_corpus walks the lines and hands each non-blank one to parse_document, which throws on the
 * first problem. read_corpus then puts the line number in front, so one bad line ends the whole
 * read.
 */
#include "evaluation/corpus.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "zelvar_service/text.h"

namespace zelvar {

namespace {

AnnotatedDocument parse_document(const std::string& line) {
  nlohmann::json j = nlohmann::json::parse(line);
  AnnotatedDocument doc;
  doc.id = j.at("id").get<std::string>();
  doc.text = j.at("text").get<std::string>();
  if (!is_valid_utf8(doc.text)) throw std::runtime_error("text is not well-formed UTF-8");
  // Offsets count code points, so the limit must too: "Weiß" has length 4 although it takes 5
  // bytes.
  const int64_t length = codepoint_length(doc.text);
  for (const nlohmann::json& e : j.at("entities")) {
    GoldSpan g;
    g.span.start = e.at("start").get<int64_t>();
    g.span.end = e.at("end").get<int64_t>();
    g.span.type = e.at("type").get<std::string>();
    g.required = e.value("required", true);
    // Empty spans are refused as well; an end equal to the length is allowed.
    if (g.span.start < 0 || g.span.end <= g.span.start || g.span.end > length) {
      throw std::runtime_error("entity span outside the text");
    }
    doc.gold.push_back(std::move(g));
  }
  return doc;
}

}  // namespace

std::vector<AnnotatedDocument> read_corpus(std::istream& in) {
  std::vector<AnnotatedDocument> docs;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Skipped lines still advance the number, so errors match the file.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    try {
      docs.push_back(parse_document(line));
    } catch (const nlohmann::json::parse_error& e) {
      // The parser's own message quotes the text it read last.
      throw std::runtime_error("line " + std::to_string(number) + ": malformed JSON at byte " +
                               std::to_string(e.byte));
    } catch (const std::exception& e) {
      // The library's messages name positions and members, not contents.
      throw std::runtime_error("line " + std::to_string(number) + ": " + e.what());
    }
  }
  return docs;
}

}  // namespace zelvar
