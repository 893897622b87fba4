// The one place where the hits of a text's detectors meet: the precedence
// of the pattern pack, the word list and the recogniser, and the resolution
// of overlapping hits by it.
#ifndef ZELVAR_SERVICE_HIT_RESOLUTION_H_
#define ZELVAR_SERVICE_HIT_RESOLUTION_H_

#include <vector>

#include "zelvar_service/detection.h"

namespace zelvar {

// The hits of one text, as each detector produced it, unresolved: the
// pattern pack's (detect_regex, grouped by row in table order), the word
// list's (scan_wordlist, in term order) and the recogniser's (run_ner, in
// delivery order). Hits of one detector may overlap each other.
struct HitSources {
  std::vector<Detection> regex;
  std::vector<Detection> wordlist;
  std::vector<Detection> ner;
};

// The accepted hits, pairwise non-overlapping (touching is no overlap), in
// ascending order of start. Within each detector the hit that starts first
// wins, at one start the longer one, and at one span the one that came
// first. Across detectors:
//  - every regex hit that no earlier regex hit overlaps is accepted;
//  - a word-list hit is accepted unless it overlaps an accepted regex hit
//    or an accepted word-list hit;
//  - a recogniser hit first competes with the accepted regex hits and the
//    other recogniser hits only (one it loses against a regex hit blocks no
//    other), and is then dropped if it overlaps an accepted word-list hit:
//    a word-list hit displaces even a longer recogniser hit, and the
//    recogniser hit it displaces lets no shorter one take its place.
// Empty hits are dropped. Pure and thread-safe.
std::vector<Detection> resolve_hits(HitSources hits);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_HIT_RESOLUTION_H_
