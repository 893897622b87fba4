// Corrections applied to the tagger's spans where lexicons and layout are
// certain: street addresses as one LOC, spans ending in a legal form as ORG,
// names after forms of address as PER, and later mentions of names found.
#ifndef RECOGNISER_RULES_H_
#define RECOGNISER_RULES_H_

#include <vector>

#include "recogniser/analysis.h"

namespace recogniser {

// Rewrites `spans` (sorted, non-overlapping) for `a`; the result is sorted
// and non-overlapping too. Pure function of its inputs.
void apply_rules(const Analysis& a, std::vector<Span>* spans);

}  // namespace recogniser

#endif  // RECOGNISER_RULES_H_
