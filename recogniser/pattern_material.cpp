/*
 * Removes from recognised spans the tokens that overlap given stretches of text, such as numbers
 * or dates matched elsewhere. A span clear of them passes through unchanged; any other is split
 * into the runs of tokens between them. Each run is trimmed at its edges and kept, with the span's
 * entity, only if it still looks like a name, judged by its letters, its first character and, when
 * given, the lexicon bits of its tokens.
 */
#include "recogniser/pattern_material.h"

#include <algorithm>
#include <array>
#include <string>

#include "recogniser/unicode.h"

namespace recogniser {

namespace {

using Interval = std::pair<int64_t, int64_t>;

// Words that announce a number or date and belong with it, not with the
// name or address before it.
bool is_cue_word(std::u32string_view form) {
  // The whole lower-cased form is compared, so entries must be lower-case, and a spelling with a
  // final period needs its own entry beside the one without. The array size must match the list: a
  // surplus slot would be an empty entry that matches an empty form.
  static const std::array<std::u32string_view, 35> kCues = {U"tel",
                                                            U"tel.",
                                                            U"telefon",
                                                            U"telefonnummer",
                                                            U"fon",
                                                            U"fax",
                                                            U"fax.",
                                                            U"telefax",
                                                            U"mobil",
                                                            U"mobiltelefon",
                                                            U"handy",
                                                            U"e-mail",
                                                            U"email",
                                                            U"mail",
                                                            U"iban",
                                                            U"geb",
                                                            U"geb.",
                                                            U"geboren",
                                                            U"am",
                                                            U"vom",
                                                            U"den",
                                                            U"az.",
                                                            U"aktenzeichen",
                                                            U"hrb",
                                                            U"hra",
                                                            U"hr",
                                                            U"registernummer",
                                                            U"handelsregister",
                                                            U"nr.",
                                                            U"nummer",
                                                            U"kontonummer",
                                                            U"konto",
                                                            U"unter",
                                                            U"datum",
                                                            U"mobil."};
  const std::u32string lower = to_lower(form);
  if (std::find(kCues.begin(), kCues.end(), lower) != kCues.end()) return true;
  // Words that name a number: "Kundennummer", "Versicherungs-Nr.".
  const std::u32string_view l = lower;
  return l.ends_with(U"nummer") || l.ends_with(U"-nr.") || l.ends_with(U"-nr");
}

// Lexicon classes that mark a name, place or company; and a plain word.
constexpr uint32_t kNameBits = (1u << kGiven) | (1u << kSurname) | (1u << kPlace) | (1u << kLegal) |
                               (1u << kStreetSuffix) | (1u << kStreetPrefix) | (1u << kPostcode);
// kDictionary and kDictLower stay out because the full word list contains names too; a word known
// only from there must not count as plain.
constexpr uint32_t kCommonBits = (1u << kCommon) | (1u << kCompound) | (1u << kCommonLower);

bool has_letter(std::u32string_view form) {
  return std::any_of(form.begin(), form.end(), is_letter);
}
bool has_letter_or_digit(std::u32string_view form) {
  return std::any_of(form.begin(), form.end(),
                     [](char32_t c) { return is_letter(c) || is_digit(c); });
}

}  // namespace

// `lex` may be null; otherwise it needs one entry per token, at the same index. Material intervals
// are half-open and in the same offsets as Token::start and end, while a span's `last` is
// inclusive. Material may come unsorted and overlapping, as it is a private copy that gets sorted
// here.
void cut_spans_at_pattern_material(const std::vector<Token>& tokens,
                                   const std::vector<TokenLex>* lex, std::vector<Interval> material,
                                   std::vector<Span>* spans) {
  if (spans->empty() || material.empty()) return;
  std::sort(material.begin(), material.end());
  // Merge into disjoint intervals so one binary search answers "does this
  // token touch material".
  std::vector<Interval> merged;
  for (const Interval& m : material) {
    // Intervals that merely touch are joined too: [3, 8) and [8, 12) become [3, 12).
    if (!merged.empty() && m.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, m.second);
    } else {
      merged.push_back(m);
    }
  }
  auto blocked = [&](const Token& tok) {
    // Finds the first interval starting at or after the token's end; only the one before it can
    // overlap, since earlier ones end sooner still. With material [10, 20), a token [18, 22) is
    // blocked, while [5, 10) and [20, 25) are not.
    auto it = std::upper_bound(merged.begin(), merged.end(), tok.end,
                               [](int64_t v, const Interval& m) { return v <= m.first; });
    return it != merged.begin() && std::prev(it)->second > tok.start;
  };

  std::vector<Span> out;
  out.reserve(spans->size());
  for (const Span& s : *spans) {
    bool touched = false;
    for (size_t i = s.first; i <= s.last && !touched; ++i) touched = blocked(tokens[i]);
    if (!touched) {
      out.push_back(s);
      continue;
    }
    size_t i = s.first;
    // Stays true for the rest of the span once a blocked token has been passed, so it also holds
    // for later runs.
    bool after_material = false;
    while (i <= s.last) {
      if (blocked(tokens[i])) {
        after_material = true;
        ++i;
        continue;
      }
      int64_t first = int64_t(i);
      while (i <= s.last && !blocked(tokens[i])) ++i;
      // Signed, because trimming may move `last` to one below `first`, which is -1 for a run at
      // token 0.
      int64_t last = int64_t(i) - 1;
      const bool before_material = i <= s.last;
      while (first <= last && !has_letter_or_digit(tokens[first].form)) ++first;
      // Punctuation and cue words are dropped in one loop, as they may alternate: the run "Anna",
      // "Meier", ",", "Tel", ":" before a number shrinks to "Anna Meier". A run that ends with the
      // span keeps its cue words, since no material follows for them to announce.
      while (last >= first && (!has_letter_or_digit(tokens[last].form) ||
                               (before_material && is_cue_word(tokens[last].form))))
        --last;
      if (first > last) continue;
      bool letters = false;
      bool name_like = lex == nullptr;
      for (int64_t k = first; k <= last; ++k) {
        if (!has_letter(tokens[k].form)) continue;
        letters = true;
        if (lex != nullptr) {
          const uint32_t bits = (*lex)[k].bits;
          // One token with letters is enough to keep the run: either it has a name class or it is
          // not known as a plain word. So an unknown surname survives, while a run made up of
          // plain words is dropped.
          name_like = name_like || (bits & kNameBits) != 0 || (bits & kCommonBits) == 0;
        }
      }
      if (!letters || !name_like) continue;
      // What follows material must open with a capital, or the whole run goes: "in Köln" after a
      // date is dropped, not trimmed to "Köln". form[0] exists because trimming left a first token
      // with a letter or digit.
      if (after_material && !is_upper(tokens[first].form[0])) continue;
      out.push_back({size_t(first), size_t(last), s.entity});
    }
  }
  *spans = std::move(out);
}

}  // namespace recogniser
