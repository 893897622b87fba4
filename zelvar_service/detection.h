// Detection: the Detection record, the regex pattern pack PATTERNS and the
// entry point detect(), which merges regex hits with the recogniser's hits.
#ifndef ZELVAR_SERVICE_DETECTION_H_
#define ZELVAR_SERVICE_DETECTION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvar {

// One hit of a detector. Offsets are code point offsets into the analysed
// text, [start, end); surface is exactly the text between them.
struct Detection {
  std::string type;  // an entity type such as "PERSON" or "IBAN"
  std::string surface;
  int64_t start = 0;
  int64_t end = 0;
  double confidence = 0;
  std::string source;  // "regex", "ner" or "manual"

  bool operator==(const Detection&) const = default;
};

// One row of the pattern pack: the pattern text as written, the entity type
// its matches receive and their confidence.
struct PatternRow {
  const char* name;     // "_IBAN", "_EMAIL", ...
  const char* pattern;  // the pattern in the usual notation
  const char* type;
  double confidence;
};

// The nine rows of the pattern pack in table order; the order decides
// between hits with identical spans.
const std::vector<PatternRow>& PATTERNS();

// Which tables detect_regex() runs: the nine rows of PATTERNS alone (the
// default), or the nine rows and after them the extended table of
// extended_patterns.h.
enum class PatternPack { kDefault, kExtended };

// The pack named by a value of ZELVAR_PATTERNS: "default" or "extended";
// nullopt for any other value.
std::optional<PatternPack> parse_pattern_pack(std::string_view value);

// Sets the pack that detect_regex(text) runs, for the whole process. Called
// once at start-up, before requests are served; thread-safe.
void set_pattern_pack(PatternPack pack);
PatternPack pattern_pack();

// Compiles the pattern pack and, when set_pattern_pack() chose it, the
// extended table (once; later calls do nothing). Called at start-up;
// detect_regex() also calls it, so it is never required. Thread-safe.
void init_patterns();

// All hits of all rows of PATTERNS in `text` (well-formed UTF-8), grouped by
// row in table order, each group in ascending order of start. Unresolved:
// hits may overlap. With the extended pack, the hits of the extended rows
// follow, grouped the same way. They never overlap a nine-row hit that
// resolve_hits() accepts (an extended match keeps only its parts outside
// those, cut free of separators), so the nine rows keep their accepted hits
// and spans whatever the extended table finds. Every hit has source "regex". Thread-safe.
// Throws std::invalid_argument when `text` is not well-formed UTF-8 (rather
// than return a partial, misplaced result); any well-formed text, the empty
// text included, is accepted.
std::vector<Detection> detect_regex(std::string_view text, PatternPack pack);

// detect_regex() with the pack of set_pattern_pack().
std::vector<Detection> detect_regex(std::string_view text);

// The accepted regex hits and recogniser hits of `text`, pairwise
// non-overlapping, in ascending order of start. A regex hit beats every
// recogniser hit that it overlaps. Errors of the recogniser while it analyses
// pass through. Thread-safe.
std::vector<Detection> detect(std::string_view text);

// The resolution step of detect() on given hit lists; exposed for tests.
std::vector<Detection> resolve_detections(std::vector<Detection> regex_hits,
                                          std::vector<Detection> ner_hits);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_DETECTION_H_
