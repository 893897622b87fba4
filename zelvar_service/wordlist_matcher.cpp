#include "zelvar_service/wordlist_matcher.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "zelvar_service/text.h"

namespace zelvar {

namespace {

constexpr int32_t kRoot = 0;
constexpr int32_t kNone = -1;

inline bool is_lead_byte(unsigned char c) { return (c & 0xC0) != 0x80; }

}  // namespace

WordlistMatcher::WordlistMatcher(const std::vector<std::string_view>& terms) {
  const size_t n_terms = terms.size();
  term_cp_len_.assign(n_terms, 0);
  std::vector<uint32_t> order;
  for (size_t i = 0; i < n_terms; ++i) {
    // An empty term would match everywhere and never advance a scan; a term
    // that is not UTF-8 could match inside a code point. Neither takes part.
    if (terms[i].empty() || !is_valid_utf8(terms[i])) continue;
    term_cp_len_[i] = codepoint_length(terms[i]);
    order.push_back(static_cast<uint32_t>(i));
  }

  // Inserting the terms in byte order means a new branch always leaves the
  // path of the previous term, and every node's children arise in ascending
  // byte order: the trie is built in time linear in the terms' total size.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return terms[a] < terms[b]; });
  std::vector<int32_t> first_child(1, kNone), last_child(1, kNone), next_sibling(1, kNone);
  std::vector<unsigned char> node_byte(1, 0);
  std::vector<std::pair<int32_t, uint32_t>> ends;  // (node, term)
  std::vector<int32_t> path{kRoot};                // path[d] = node at depth d of previous term
  std::string_view prev;
  for (uint32_t t : order) {
    std::string_view term = terms[t];
    size_t lcp = 0;
    while (lcp < prev.size() && lcp < term.size() && prev[lcp] == term[lcp]) ++lcp;
    path.resize(lcp + 1);
    for (size_t d = lcp; d < term.size(); ++d) {
      auto node = static_cast<int32_t>(first_child.size());
      first_child.push_back(kNone);
      last_child.push_back(kNone);
      next_sibling.push_back(kNone);
      node_byte.push_back(static_cast<unsigned char>(term[d]));
      int32_t parent = path.back();
      if (last_child[parent] == kNone) {
        first_child[parent] = node;
      } else {
        next_sibling[last_child[parent]] = node;
      }
      last_child[parent] = node;
      path.push_back(node);
    }
    ends.emplace_back(path.back(), t);
    prev = term;
  }

  const size_t n_nodes = first_child.size();
  edge_begin_.assign(n_nodes + 1, 0);
  edges_.reserve(n_nodes - 1);
  for (size_t node = 0; node < n_nodes; ++node) {
    edge_begin_[node] = static_cast<uint32_t>(edges_.size());
    for (int32_t c = first_child[node]; c != kNone; c = next_sibling[c]) {
      edges_.push_back({node_byte[c], c});
    }
  }
  edge_begin_[n_nodes] = static_cast<uint32_t>(edges_.size());

  std::sort(ends.begin(), ends.end());
  out_begin_.assign(n_nodes + 1, 0);
  out_terms_.reserve(ends.size());
  size_t e = 0;
  for (size_t node = 0; node < n_nodes; ++node) {
    out_begin_[node] = static_cast<uint32_t>(out_terms_.size());
    for (; e < ends.size() && ends[e].first == static_cast<int32_t>(node); ++e) {
      out_terms_.push_back(ends[e].second);
    }
  }
  out_begin_[n_nodes] = static_cast<uint32_t>(out_terms_.size());

  // The root loops to itself on every byte that starts no term.
  std::fill(std::begin(root_next_), std::end(root_next_), kRoot);
  for (uint32_t i = edge_begin_[kRoot]; i < edge_begin_[kRoot + 1]; ++i) {
    root_next_[edges_[i].byte] = edges_[i].target;
  }

  // Failure and dictionary links, breadth first so that every shorter
  // suffix is linked before it is needed.
  fail_.assign(n_nodes, kRoot);
  dict_link_.assign(n_nodes, kNone);
  std::vector<int32_t> queue;
  queue.reserve(n_nodes);
  queue.push_back(kRoot);
  for (size_t qi = 0; qi < queue.size(); ++qi) {
    int32_t u = queue[qi];
    for (uint32_t i = edge_begin_[u]; i < edge_begin_[u + 1]; ++i) {
      const Edge& edge = edges_[i];
      int32_t v = edge.target;
      int32_t f = kRoot;
      if (u != kRoot) {
        int32_t s = fail_[u];
        while (true) {
          if (s == kRoot) {
            f = root_next_[edge.byte];
            break;
          }
          int32_t c = child(s, edge.byte);
          if (c != kNone) {
            f = c;
            break;
          }
          s = fail_[s];
        }
      }
      fail_[v] = f;
      dict_link_[v] = out_begin_[f] != out_begin_[f + 1] ? f : dict_link_[f];
      queue.push_back(v);
    }
  }
}

int32_t WordlistMatcher::child(int32_t node, unsigned char byte) const {
  const Edge* first = edges_.data() + edge_begin_[node];
  const Edge* last = edges_.data() + edge_begin_[node + 1];
  if (last - first <= 8) {
    for (const Edge* it = first; it != last; ++it) {
      if (it->byte == byte) return it->target;
    }
    return kNone;
  }
  const Edge* it = std::lower_bound(first, last, byte,
                                    [](const Edge& a, unsigned char b) { return a.byte < b; });
  return it != last && it->byte == byte ? it->target : kNone;
}

std::vector<WordlistMatcher::Match> WordlistMatcher::scan(std::string_view text) const {
  std::vector<Match> found;
  if (out_terms_.empty()) return found;
  // last_end[t]: end of term t's last accepted occurrence. Occurrences of one
  // term are reported in ascending order of end, and so, at a fixed length,
  // of start: keeping those that start at or after last_end is the
  // leftmost non-overlapping selection.
  std::vector<int64_t> last_end(term_cp_len_.size(), 0);
  int32_t s = kRoot;
  int64_t cp = 0;  // code points begun so far: the end offset after this byte
  for (unsigned char c : text) {
    cp += is_lead_byte(c);
    while (true) {
      if (s == kRoot) {
        s = root_next_[c];
        break;
      }
      int32_t next = child(s, c);
      if (next != kNone) {
        s = next;
        break;
      }
      s = fail_[s];
    }
    int32_t n = out_begin_[s] != out_begin_[s + 1] ? s : dict_link_[s];
    for (; n != kNone; n = dict_link_[n]) {
      for (uint32_t i = out_begin_[n]; i < out_begin_[n + 1]; ++i) {
        uint32_t t = out_terms_[i];
        int64_t start = cp - term_cp_len_[t];
        if (start >= last_end[t]) {
          found.push_back({t, start, cp});
          last_end[t] = cp;
        }
      }
    }
  }

  // Regroup by term, keeping each term's matches in text order (a stable
  // counting sort).
  std::vector<size_t> slot(term_cp_len_.size() + 1, 0);
  for (const Match& m : found) ++slot[m.term + 1];
  std::partial_sum(slot.begin(), slot.end(), slot.begin());
  std::vector<Match> grouped(found.size());
  for (const Match& m : found) grouped[slot[m.term]++] = m;
  return grouped;
}

}  // namespace zelvar
