#include "zelvar_service/hit_resolution.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

namespace zelvar {
namespace {

// Positions of the non-empty hits of `hits` by start ascending, longer
// first at one start, stable. Sorting positions rather than the records
// keeps the strings in place.
std::vector<uint32_t> by_start(const std::vector<Detection>& hits) {
  std::vector<uint32_t> order;
  order.reserve(hits.size());
  for (size_t i = 0; i < hits.size(); ++i) {
    if (hits[i].end > hits[i].start) order.push_back(static_cast<uint32_t>(i));
  }
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const Detection& x = hits[a];
    const Detection& y = hits[b];
    if (x.start != y.start) return x.start < y.start;
    return x.end - x.start > y.end - y.start;
  });
  return order;
}

// Pairwise disjoint accepted spans, keyed by start (unique among disjoint
// non-empty spans): a new span overlaps one of them exactly when it
// overlaps its neighbour on either side.
class Spans {
 public:
  bool overlaps(const Detection& d) const {
    auto next = spans_.lower_bound(d.start);
    if (next != spans_.end() && next->first < d.end) return true;
    return next != spans_.begin() && std::prev(next)->second > d.start;
  }
  void add(const Detection& d) { spans_.emplace(d.start, d.end); }

 private:
  std::map<int64_t, int64_t> spans_;  // start -> end
};

}  // namespace

std::vector<Detection> resolve_hits(HitSources hits) {
  std::vector<Detection> accepted;
  accepted.reserve(hits.regex.size() + hits.wordlist.size() + hits.ner.size());

  // Walking hits by start, a hit overlaps an accepted one of the same walk
  // exactly when it starts before the end of the last one accepted.
  Spans regex;
  int64_t cursor = 0;
  for (uint32_t i : by_start(hits.regex)) {
    Detection& d = hits.regex[i];
    if (d.start < cursor) continue;
    cursor = d.end;
    regex.add(d);
    accepted.push_back(std::move(d));
  }

  Spans listed;
  for (uint32_t i : by_start(hits.wordlist)) {
    Detection& d = hits.wordlist[i];
    if (regex.overlaps(d) || listed.overlaps(d)) continue;
    listed.add(d);
    accepted.push_back(std::move(d));
  }

  cursor = 0;
  for (uint32_t i : by_start(hits.ner)) {
    Detection& d = hits.ner[i];
    if (d.start < cursor) continue;
    if (regex.overlaps(d)) continue;  // leaves the cursor where it is
    cursor = d.end;
    if (listed.overlaps(d)) continue;  // displaced, yet it still blocks its own kind
    accepted.push_back(std::move(d));
  }

  std::sort(accepted.begin(), accepted.end(),
            [](const Detection& a, const Detection& b) { return a.start < b.start; });
  return accepted;
}

}  // namespace zelvar
