#include "recogniser/pattern_material.h"

#include <algorithm>
#include <array>
#include <string>

#include "recogniser/unicode.h"

namespace recogniser {

namespace {

using Interval = std::pair<int64_t, int64_t>;

// The character classes of the daemon's patterns: a digit is any decimal
// digit, a word character a letter, digit or "_", [A-Z] is ASCII only.
bool digit(std::u32string_view t, int64_t i) { return i >= 0 && i < int64_t(t.size()) && is_digit(t[i]); }
bool ascii_upper(std::u32string_view t, int64_t i) {
  return i >= 0 && i < int64_t(t.size()) && t[i] >= U'A' && t[i] <= U'Z';
}
bool in_range(std::u32string_view t, int64_t i, char32_t lo, char32_t hi) {
  return i >= 0 && i < int64_t(t.size()) && t[i] >= lo && t[i] <= hi;
}
bool is(std::u32string_view t, int64_t i, char32_t c) { return i >= 0 && i < int64_t(t.size()) && t[i] == c; }
bool word(std::u32string_view t, int64_t i) {
  return i >= 0 && i < int64_t(t.size()) && (is_letter(t[i]) || is_digit(t[i]) || t[i] == U'_');
}
bool space(std::u32string_view t, int64_t i) { return i >= 0 && i < int64_t(t.size()) && is_space(t[i]); }
// A word boundary before position i (the patterns only use it next to a
// word character, so "no word character behind" is enough), and after.
bool boundary_before(std::u32string_view t, int64_t i) { return !word(t, i - 1); }
bool boundary_at(std::u32string_view t, int64_t i) { return !word(t, i); }
int64_t digit_run(std::u32string_view t, int64_t i) {
  int64_t j = i;
  while (digit(t, j)) ++j;
  return j - i;
}
int64_t space_run(std::u32string_view t, int64_t i) {
  int64_t j = i;
  while (space(t, j)) ++j;
  return j - i;
}

constexpr int64_t kNoMatch = -1;

// Each matcher returns the end of a match starting at i, or kNoMatch; where
// a pattern could end at several places it takes the one a backtracking
// engine would prefer (greedy first).

// Two capitals, two digits, then 3 to 7 groups of 2-4 digits, each after an
// optional space or no-break space.
int64_t iban_groups(std::u32string_view t, int64_t pos, int count, int64_t origin,
                    std::array<std::array<int8_t, 8>, 40>* memo) {
  const int64_t rel = pos - origin;
  if (rel < 40 && (*memo)[rel][count] != 0) return kNoMatch;  // already failed from here
  if (count < 7) {
    for (int sep = 1; sep >= 0; --sep) {
      int64_t p = pos;
      if (sep) {
        if (!is(t, p, U' ') && !is(t, p, U'\u00a0')) continue;
        ++p;
      }
      for (int len = 4; len >= 2; --len) {
        if (digit_run(t, p) < len) continue;
        int64_t r = iban_groups(t, p + len, count + 1, origin, memo);
        if (r != kNoMatch) return r;
      }
    }
  }
  if (count >= 3 && boundary_at(t, pos)) return pos;
  if (rel < 40) (*memo)[rel][count] = 1;
  return kNoMatch;
}
int64_t match_iban(std::u32string_view t, int64_t i) {
  if (!boundary_before(t, i) || !ascii_upper(t, i) || !ascii_upper(t, i + 1) || !digit(t, i + 2) || !digit(t, i + 3))
    return kNoMatch;
  std::array<std::array<int8_t, 8>, 40> memo{};
  return iban_groups(t, i + 4, 0, i + 4, &memo);
}

// Two capitals, nine capitals or digits, one digit.
int64_t match_isin(std::u32string_view t, int64_t i) {
  if (!boundary_before(t, i) || !ascii_upper(t, i) || !ascii_upper(t, i + 1)) return kNoMatch;
  for (int64_t k = i + 2; k < i + 11; ++k)
    if (!ascii_upper(t, k) && !in_range(t, k, U'0', U'9')) return kNoMatch;
  if (!digit(t, i + 11) || !boundary_at(t, i + 12)) return kNoMatch;
  return i + 12;
}

// "3 O 123/24": 1-3 digits, a register letter or two, number/year.
int64_t match_case(std::u32string_view t, int64_t i) {
  if (!boundary_before(t, i)) return kNoMatch;
  int64_t d = digit_run(t, i);
  if (d < 1 || d > 3) return kNoMatch;
  int64_t p = i + d;
  int64_t s = space_run(t, p);
  if (s == 0 || !ascii_upper(t, p + s)) return kNoMatch;
  p += s + 1;
  if (space_run(t, p) == 0) {
    if (!(ascii_upper(t, p) || in_range(t, p, U'a', U'z'))) return kNoMatch;
    ++p;
  }
  s = space_run(t, p);
  if (s == 0) return kNoMatch;
  p += s;
  d = digit_run(t, p);
  if (d == 0 || !is(t, p + d, U'/')) return kNoMatch;
  p += d + 1;
  d = digit_run(t, p);
  if (d < 2 || d > 4 || !boundary_at(t, p + d)) return kNoMatch;
  return p + d;
}

// "HRB 30127", "HR 12", "HRA 5".
int64_t match_register(std::u32string_view t, int64_t i) {
  if (!boundary_before(t, i) || !is(t, i, U'H') || !is(t, i + 1, U'R')) return kNoMatch;
  int64_t p = i + 2;
  if (in_range(t, p, U'A', U'D') && space(t, p + 1)) ++p;
  int64_t s = space_run(t, p);
  if (s == 0) return kNoMatch;
  p += s;
  int64_t d = digit_run(t, p);
  if (d < 1 || d > 7 || !boundary_at(t, p + d)) return kNoMatch;
  return p + d;
}

// Digit groups joined by hyphens, each group's length in [lo, hi].
int64_t match_hyphen_groups(std::u32string_view t, int64_t i, std::initializer_list<std::pair<int, int>> groups) {
  if (!boundary_before(t, i)) return kNoMatch;
  int64_t p = i;
  bool first = true;
  for (auto [lo, hi] : groups) {
    if (!first) {
      if (!is(t, p, U'-')) return kNoMatch;
      ++p;
    }
    first = false;
    int64_t d = digit_run(t, p);
    if (d < lo || d > hi) return kNoMatch;
    p += d;
  }
  return boundary_at(t, p) ? p : kNoMatch;
}
int64_t match_ein(std::u32string_view t, int64_t i) { return match_hyphen_groups(t, i, {{2, 2}, {7, 7}}); }
int64_t match_account(std::u32string_view t, int64_t i) {
  return match_hyphen_groups(t, i, {{3, 5}, {2, 4}, {2, 4}});
}

bool phone_separator(std::u32string_view t, int64_t i) {
  return is(t, i, U' ') || is(t, i, U'\u00a0') || is(t, i, U'-') || is(t, i, U'(') || is(t, i, U')');
}
// After a prefix ending at p: 6 to 12 digits, each after an optional
// separator, ending at a boundary.
int64_t phone_body(std::u32string_view t, int64_t p) {
  std::array<int64_t, 13> ends{};
  int k = 0;
  while (k < 12) {
    if (phone_separator(t, p) && digit(t, p + 1)) {
      p += 2;
    } else if (digit(t, p)) {
      p += 1;
    } else {
      break;
    }
    ends[++k] = p;
  }
  for (; k >= 6; --k)
    if (boundary_at(t, ends[k])) return ends[k];
  return kNoMatch;
}
// "+49 611 123456" or "0611/..." style numbers starting with "0".
int64_t match_phone(std::u32string_view t, int64_t i) {
  int max_prefix;
  if (is(t, i, U'+')) {
    max_prefix = 3;
  } else if (is(t, i, U'0') && boundary_before(t, i)) {
    max_prefix = 4;
  } else {
    return kNoMatch;
  }
  const int64_t d = std::min<int64_t>(digit_run(t, i + 1), max_prefix);
  for (int64_t p = d; p >= 1; --p) {
    int64_t r = phone_body(t, i + 1 + p);
    if (r != kNoMatch) return r;
  }
  return kNoMatch;
}

// "1.2.2024", "01.02.2024", "31.12.2024".
int64_t match_date(std::u32string_view t, int64_t i) {
  if (!boundary_before(t, i) || !digit(t, i)) return kNoMatch;
  std::array<int, 3> day_options = {in_range(t, i, U'0', U'2') && digit(t, i + 1) ? 2 : 0, 1,
                                    is(t, i, U'3') && in_range(t, i + 1, U'0', U'1') ? 2 : 0};
  for (int dl : day_options) {
    if (dl == 0 || !is(t, i + dl, U'.')) continue;
    const int64_t m = i + dl + 1;
    if (!digit(t, m)) continue;
    std::array<int, 3> month_options = {is(t, m, U'0') && digit(t, m + 1) ? 2 : 0, 1,
                                        is(t, m, U'1') && in_range(t, m + 1, U'0', U'2') ? 2 : 0};
    for (int ml : month_options) {
      if (ml == 0 || !is(t, m + ml, U'.')) continue;
      const int64_t y = m + ml + 1;
      if (digit(t, y) && digit(t, y + 1) && digit(t, y + 2) && digit(t, y + 3) && boundary_at(t, y + 4)) return y + 4;
    }
  }
  return kNoMatch;
}

bool email_local(char32_t c) { return is_letter(c) || is_digit(c) || c == U'_' || c == U'.' || c == U'+' || c == U'-'; }
bool email_label(char32_t c) { return is_letter(c) || is_digit(c) || c == U'_' || c == U'-'; }

void find_emails(std::u32string_view t, std::vector<Interval>* out) {
  const int64_t n = int64_t(t.size());
  int64_t from = 0;
  for (int64_t at = 0; at < n; ++at) {
    if (t[at] != U'@') continue;
    int64_t start = at;
    while (start > from && email_local(t[start - 1])) --start;
    int64_t p = at + 1;
    while (p < n && email_label(t[p])) ++p;
    if (start == at || p == at + 1) continue;
    int64_t end = kNoMatch;
    while (p + 1 < n && t[p] == U'.' && email_label(t[p + 1])) {
      ++p;
      while (p < n && email_label(t[p])) ++p;
      end = p;
    }
    if (end == kNoMatch) continue;
    out->push_back({start, end});
    from = end;
    at = end - 1;
  }
}

// Words that announce a number or date and belong with it, not with the
// name or address before it.
bool is_cue_word(std::u32string_view form) {
  static const std::array<std::u32string_view, 35> kCues = {
      U"tel", U"tel.", U"telefon", U"telefonnummer", U"fon", U"fax", U"fax.", U"telefax", U"mobil", U"mobiltelefon",
      U"handy", U"e-mail", U"email", U"mail", U"iban", U"geb", U"geb.", U"geboren", U"am", U"vom", U"den", U"az.",
      U"aktenzeichen", U"hrb", U"hra", U"hr", U"registernummer", U"handelsregister", U"nr.", U"nummer",
      U"kontonummer", U"konto", U"unter", U"datum", U"mobil."};
  const std::u32string lower = to_lower(form);
  if (std::find(kCues.begin(), kCues.end(), lower) != kCues.end()) return true;
  // Words that name a number: "Kundennummer", "Versicherungs-Nr.".
  const std::u32string_view l = lower;
  return l.ends_with(U"nummer") || l.ends_with(U"-nr.") || l.ends_with(U"-nr");
}

// Lexicon classes that mark a name, place or company; and a plain word.
constexpr uint32_t kNameBits = (1u << kGiven) | (1u << kSurname) | (1u << kPlace) | (1u << kLegal) |
                               (1u << kStreetSuffix) | (1u << kStreetPrefix) | (1u << kPostcode);
constexpr uint32_t kCommonBits = (1u << kCommon) | (1u << kCompound) | (1u << kCommonLower);

bool has_letter(std::u32string_view form) { return std::any_of(form.begin(), form.end(), is_letter); }
bool has_letter_or_digit(std::u32string_view form) {
  return std::any_of(form.begin(), form.end(), [](char32_t c) { return is_letter(c) || is_digit(c); });
}

}  // namespace

std::vector<Interval> find_pattern_material(std::u32string_view text) {
  std::vector<Interval> out;
  using Matcher = int64_t (*)(std::u32string_view, int64_t);
  static constexpr Matcher kMatchers[] = {match_iban,  match_isin,    match_case,  match_register,
                                          match_ein,   match_account, match_phone, match_date};
  const int64_t n = int64_t(text.size());
  for (Matcher m : kMatchers) {
    for (int64_t i = 0; i < n;) {
      // Every pattern starts with a capital, a digit or "+".
      const char32_t c = text[i];
      if (!(c == U'+' || (c >= U'A' && c <= U'Z') || is_digit(c))) {
        ++i;
        continue;
      }
      int64_t end = m(text, i);
      if (end != kNoMatch && end > i) {
        out.push_back({i, end});
        i = end;
      } else {
        ++i;
      }
    }
  }
  find_emails(text, &out);
  std::sort(out.begin(), out.end());
  return out;
}

void cut_spans_at_pattern_material(std::u32string_view text, const std::vector<Token>& tokens,
                                   const std::vector<TokenLex>* lex, std::vector<Span>* spans) {
  if (spans->empty()) return;
  std::vector<Interval> material = find_pattern_material(text);
  if (material.empty()) return;
  // Merge into disjoint intervals so one binary search answers "does this
  // token touch material".
  std::vector<Interval> merged;
  for (const Interval& m : material) {
    if (!merged.empty() && m.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, m.second);
    } else {
      merged.push_back(m);
    }
  }
  auto blocked = [&](const Token& tok) {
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
    bool after_material = false;
    while (i <= s.last) {
      if (blocked(tokens[i])) {
        after_material = true;
        ++i;
        continue;
      }
      int64_t first = int64_t(i);
      while (i <= s.last && !blocked(tokens[i])) ++i;
      int64_t last = int64_t(i) - 1;
      const bool before_material = i <= s.last;
      while (first <= last && !has_letter_or_digit(tokens[first].form)) ++first;
      while (last >= first &&
             (!has_letter_or_digit(tokens[last].form) || (before_material && is_cue_word(tokens[last].form))))
        --last;
      if (first > last) continue;
      bool letters = false;
      bool name_like = lex == nullptr;
      for (int64_t k = first; k <= last; ++k) {
        if (!has_letter(tokens[k].form)) continue;
        letters = true;
        if (lex != nullptr) {
          const uint32_t bits = (*lex)[k].bits;
          name_like = name_like || (bits & kNameBits) != 0 || (bits & kCommonBits) == 0;
        }
      }
      if (!letters || !name_like) continue;
      if (after_material && !is_upper(tokens[first].form[0])) continue;
      out.push_back({size_t(first), size_t(last), s.entity});
    }
  }
  *spans = std::move(out);
}

}  // namespace recogniser
