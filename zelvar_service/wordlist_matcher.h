// One-pass search for many literal terms at once (an Aho-Corasick automaton
// over UTF-8 bytes), with the word-list rule that the occurrences of one term
// never overlap each other.
#ifndef ZELVAR_SERVICE_WORDLIST_MATCHER_H_
#define ZELVAR_SERVICE_WORDLIST_MATCHER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvar {

// An immutable automaton built from a list of terms. Matching compares UTF-8
// bytes; for well-formed UTF-8 terms and texts that is exactly a comparison
// of code points, since a byte match can only begin and end on code point
// boundaries. Not copyable; safe to share read-only between threads.
class WordlistMatcher {
 public:
  // One accepted occurrence: the index of the term in the constructor's list
  // and its span in code point offsets, [start, end).
  struct Match {
    size_t term;
    int64_t start;
    int64_t end;
  };

  // Builds the automaton over `terms`. Empty terms and terms that are not
  // well-formed UTF-8 never match. Duplicate terms are kept apart: each
  // reports its own matches.
  explicit WordlistMatcher(const std::vector<std::string_view>& terms);
  WordlistMatcher(const WordlistMatcher&) = delete;
  WordlistMatcher& operator=(const WordlistMatcher&) = delete;

  // The matches of all terms in well-formed UTF-8 `text`: for each term, in
  // term order, its leftmost non-overlapping occurrences in ascending order
  // (after an occurrence [s, e) the next one starts at e or later). This is
  // exactly what one left-to-right scan per term would give.
  // Thread-safe.
  std::vector<Match> scan(std::string_view text) const;

  size_t term_count() const { return term_cp_len_.size(); }

 private:
  // Trie node edges live in one flat array, each node's edges sorted by
  // byte; the root has a dense table because most steps start there.
  struct Edge {
    unsigned char byte;
    int32_t target;
  };

  int32_t child(int32_t node, unsigned char byte) const;

  std::vector<int64_t> term_cp_len_;  // per term; 0 = never matches
  std::vector<uint32_t> edge_begin_;  // per node, into edges_; size nodes + 1
  std::vector<Edge> edges_;
  std::vector<int32_t> fail_;        // per node
  std::vector<int32_t> dict_link_;   // per node: nearest suffix node with terms, or -1
  std::vector<uint32_t> out_begin_;  // per node, into out_terms_; size nodes + 1
  std::vector<uint32_t> out_terms_;  // terms ending at each node, ascending
  int32_t root_next_[256];
};

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_WORDLIST_MATCHER_H_
