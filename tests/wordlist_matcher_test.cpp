// Tests of the many-term matcher against one plain scan per term.
#include "zelvar_service/wordlist_matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "zelvar_service/text.h"

namespace zelvar {
namespace {

using Triple = std::tuple<size_t, int64_t, int64_t>;  // term, start, end

// The reference: per term, in order, search code point by code point from
// the position after the previous occurrence.
std::vector<Triple> naive_scan(const std::string& text, const std::vector<std::string>& terms) {
  std::u32string t = decode_utf8(text);
  std::vector<Triple> out;
  for (size_t i = 0; i < terms.size(); ++i) {
    std::u32string term = decode_utf8(terms[i]);
    if (term.empty()) continue;
    size_t pos = 0;
    while (pos < t.size()) {
      size_t at = t.find(term, pos);
      if (at == std::u32string::npos) break;
      out.emplace_back(i, static_cast<int64_t>(at), static_cast<int64_t>(at + term.size()));
      pos = at + term.size();
    }
  }
  return out;
}

std::vector<Triple> matcher_scan(const std::string& text, const std::vector<std::string>& terms) {
  std::vector<std::string_view> views(terms.begin(), terms.end());
  WordlistMatcher m(views);
  std::vector<Triple> out;
  for (const auto& hit : m.scan(text)) out.emplace_back(hit.term, hit.start, hit.end);
  return out;
}

TEST(WordlistMatcherTest, HandPickedCases) {
  struct Case {
    std::string text;
    std::vector<std::string> terms;
    std::vector<Triple> want;
  };
  const Case cases[] = {
      // A term's own occurrences never overlap.
      {"aaa", {"aa"}, {{0, 0, 2}}},
      {"aaaa", {"aa", "a"}, {{0, 0, 2}, {0, 2, 4}, {1, 0, 1}, {1, 1, 2}, {1, 2, 3}, {1, 3, 4}}},
      // Inside longer words, case-sensitive.
      {"Hansen und hans", {"Hans", "hans"}, {{0, 0, 4}, {1, 11, 15}}},
      // Offsets count code points: ä is two bytes, the emoji four.
      {"\xF0\x9F\x98\x80 M\xC3\xBCller \xF0\x9F\x98\x80",
       {"M\xC3\xBCller", "\xF0\x9F\x98\x80"},
       {{0, 2, 8}, {1, 0, 1}, {1, 9, 10}}},
      // Duplicates each report; an empty term reports nothing.
      {"xx", {"x", "", "x"}, {{0, 0, 1}, {0, 1, 2}, {2, 0, 1}, {2, 1, 2}}},
      // A term that is a suffix of another is found through the suffix link.
      {"abcd", {"abcd", "bc", "cd", "d"}, {{0, 0, 4}, {1, 1, 3}, {2, 2, 4}, {3, 3, 4}}},
      // No match, and nothing in an empty text.
      {"abc", {"abd"}, {}},
      {"", {"a"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matcher_scan(c.text, c.terms), c.want) << c.text;
  }
}

TEST(WordlistMatcherTest, InvalidUtf8TermNeverMatches) {
  // A lone continuation byte would otherwise match inside "ä".
  EXPECT_TRUE(matcher_scan("\xC3\xA4", {"\xA4"}).empty());
}

TEST(WordlistMatcherTest, AgreesWithPerTermScanOnRandomInputs) {
  // A small alphabet makes overlaps and shared prefixes common; the
  // multi-byte letters share lead bytes (à, ä) or are above U+FFFF.
  const std::vector<std::string> alphabet = {
      "a", "b", "\xC3\xA0", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " "};
  std::mt19937 rng(20261215);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto word = [&](int len) {
    std::string s;
    for (int i = 0; i < len; ++i) s += alphabet[pick(0, static_cast<int>(alphabet.size()) - 1)];
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text = word(pick(0, 40));
    std::vector<std::string> terms;
    int n = pick(1, 8);
    for (int i = 0; i < n; ++i) {
      // Some terms are cut from the text itself, so that they do occur.
      if (pick(0, 2) == 0 && !text.empty()) {
        std::u32string t = decode_utf8(text);
        size_t a = pick(0, static_cast<int>(t.size()) - 1);
        size_t len = pick(1, 4);
        terms.push_back(encode_utf8(t.substr(a, len)));
      } else if (pick(0, 9) == 0 && !terms.empty()) {
        terms.push_back(terms[pick(0, static_cast<int>(terms.size()) - 1)]);
      } else {
        terms.push_back(word(pick(0, 4)));
      }
    }
    ASSERT_EQ(matcher_scan(text, terms), naive_scan(text, terms)) << "round " << round;
  }
}

}  // namespace
}  // namespace zelvar
