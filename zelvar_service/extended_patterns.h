// The extended pattern table: dates, phone numbers, identifiers, accounts and
// IBANs of German documents that the nine fixed rows let through. It gives
// hits of the existing entity types only and runs only when switched on
// (ZELVAR_PATTERNS=extended, see detection.h).
//
// Precision comes from the construction of each row rather than from later
// filtering: checksums where an identifier carries one (tax identification
// number, IBAN, credit card, vehicle identification number), a cue word
// where the shape alone is ambiguous ("Kundennummer", "Konto", "Tel."),
// and word boundaries on both sides.
#ifndef ZELVAR_SERVICE_EXTENDED_PATTERNS_H_
#define ZELVAR_SERVICE_EXTENDED_PATTERNS_H_

#include <cstddef>
#include <string_view>
#include <vector>

namespace zelvar {

// One row of the extended table.
struct ExtendedRow {
  const char* name;     // "_DATE_WORDS", "_ID_CUE", ...
  const char* pattern;  // as PCRE2 runs it, with explicit classes only
  const char* type;     // one of the types the nine rows give
  double confidence;
  // Decides a match [begin, end) (bytes of `text`): returns the end of the
  // part to keep, or `begin` to drop the match. Null keeps every match.
  size_t (*check)(std::string_view text, size_t begin, size_t end);
};

// The rows in table order; the order decides between identical spans, as
// in the nine rows.
const std::vector<ExtendedRow>& EXTENDED_PATTERNS();

// One accepted match of an extended row, in bytes.
struct ExtendedMatch {
  size_t row;  // index into EXTENDED_PATTERNS()
  size_t begin;
  size_t end;
};

// Compiles the table (once; later calls do nothing). Thread-safe.
void init_extended_patterns();

// A span of bytes [begin, end) that hits found before the table claim.
struct ClaimedSpan {
  size_t begin;
  size_t end;
};

// The matches of the table in `text`, which the caller has checked to be
// well-formed UTF-8: the rows are searched together, leftmost first; at one
// position the first row in table order that matches and passes its check
// wins, and the search goes on at the end of its match (after a rejected
// match, one character further). No match starts strictly inside a span of
// `claimed` (ascending, disjoint): what a match from there finds lies inside
// the span, where it counts for nothing, or is a stray of the span's text
// beyond it. Grouped by row in table order, each group in ascending order of
// begin. The rows of compound cue words ("-nummer", "-Nr.", "konto") are
// looked for apart, after the search, and keep only matches that overlap
// none of the others. Unresolved against the nine rows' hits. Never throws for a
// well-formed text; if the engine gives up inside a search, the matches
// found before it are returned. Thread-safe.
std::vector<ExtendedMatch> match_extended(std::string_view text,
                                          const std::vector<ClaimedSpan>& claimed = {});

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_EXTENDED_PATTERNS_H_
