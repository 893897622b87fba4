// Fuzz target, differential: the word-list automaton against one plain scan
// per term. Any difference is a fault.
//
// Input: lines; the first is the text (skipped unless well-formed UTF-8, as
// the matcher requires), every further line a term (any bytes: terms that
// are empty or not well-formed UTF-8 must never match).
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "zelvar_service/text.h"
#include "zelvar_service/wordlist_matcher.h"

namespace {

using Triple = std::tuple<size_t, int64_t, int64_t>;  // term, start, end

// Per term, in order: search code point by code point from the end of the
// previous occurrence.
std::vector<Triple> naive_scan(std::string_view text, const std::vector<std::string_view>& terms) {
  std::u32string t = zelvar::decode_utf8(text);
  std::vector<Triple> out;
  for (size_t i = 0; i < terms.size(); ++i) {
    if (terms[i].empty() || !zelvar::is_valid_utf8(terms[i])) continue;
    std::u32string term = zelvar::decode_utf8(terms[i]);
    for (size_t at = t.find(term); at != std::u32string::npos;
         at = t.find(term, at + term.size())) {
      out.emplace_back(i, static_cast<int64_t>(at), static_cast<int64_t>(at + term.size()));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = zelvar::fuzz::as_text(data, size);
  size_t newline = input.find('\n');
  std::string_view text = input.substr(0, newline);
  if (!zelvar::is_valid_utf8(text)) return 0;
  std::vector<std::string_view> terms;
  while (newline != std::string_view::npos) {
    size_t start = newline + 1;
    newline = input.find('\n', start);
    terms.push_back(
        input.substr(start, newline == std::string_view::npos ? newline : newline - start));
  }

  zelvar::WordlistMatcher matcher(terms);
  FUZZ_CHECK(matcher.term_count() == terms.size(), "every term is kept");
  std::vector<Triple> got;
  for (const auto& m : matcher.scan(text)) got.emplace_back(m.term, m.start, m.end);
  FUZZ_CHECK(got == naive_scan(text, terms), "automaton agrees with the per-term scan");
  return 0;
}
