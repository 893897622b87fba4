/*
 * Scans the text once from left to right and cuts it into tokens, deciding at each hyphen,
 * apostrophe and full stop whether it belongs to the word. Whitespace is only counted, and the
 * counts go to the token that follows as layout hints. Abbreviations are looked up by the hash of
 * the lower-case word with its stop, so the set passed in must be built from forms written that
 * way, as the built-in list is.
 */
#include "recogniser/tokenizer.h"

#include "recogniser/unicode.h"

namespace recogniser {

namespace {

bool is_word(char32_t c) { return is_letter(c) || is_digit(c) || is_mark(c); }
bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }
bool is_hyphen(char32_t c) { return c == U'-' || c == U'\u2010' || c == U'\u2011'; }

}  // namespace

const std::vector<std::u32string>& builtin_abbreviations() {
  static const std::vector<std::u32string> kList = {
      U"dr.",      U"prof.", U"dipl.",     U"ing.",       U"med.",       U"jur.",
      U"rer.",     U"nat.",  U"pol.",      U"oec.",       U"phil.",      U"mag.",
      U"hr.",      U"fr.",   U"frl.",      U"hrn.",       U"mr.",        U"mrs.",
      U"ms.",      U"co.",   U"str.",      U"nr.",        U"st.",        U"gebr.",
      U"inh.",     U"geb.",  U"verw.",     U"ges.",       U"mbh.",       U"ltd.",
      U"inc.",     U"corp.", U"abs.",      U"az.",        U"tel.",       U"bzw.",
      U"ca.",      U"vgl.",  U"ggf.",      U"usw.",       U"etc.",       U"fa.",
      U"lic.",     U"h.",    U"c.",        U"rechtsanw.", U"steuerber.", U"wirtschaftsprüf.",
      U"jun.",     U"sen.",  U"allg.",     U"techn.",     U"verm.",      U"beteil.",
      U"grundst.", U"vers.", U"hausverw.", U"pl.",        U"chauss.",    U"u.",
      U"ra.",      U"rain.", U"bd.",       U"j.",         U"ehem.",      U"verh.",
      U"gest.",    U"zzgl.", U"inkl."};
  return kList;
}

std::vector<Token> tokenize(std::u32string_view text, const AbbreviationSet& abbreviations) {
  std::vector<Token> tokens;
  const size_t n = text.size();
  size_t i = 0;
  int newlines = 0;
  int spaces = 0;
  bool space = false;
  while (i < n) {
    char32_t c = text[i];
    if (is_space(c)) {
      // Steps onto the line feed so that a CR LF pair is handled as one character.
      if (c == U'\r' && i + 1 < n && text[i + 1] == U'\n') ++i;
      if (is_line_break(c)) {
        ++newlines;
        spaces = 0;
      } else {
        // A tab alone reaches the threshold of three that wide_gap tests below.
        spaces += c == U'\t' ? 3 : 1;
      }
      space = true;
      ++i;
      continue;
    }
    size_t start = i;
    if (is_word(c)) {
      // A word: runs of word characters joined by inner hyphens, apostrophes
      // and full stops. A full stop joins only digit groups ("1.000") and
      // short dotted forms ("e.K", "S.A"), so sentence ends stay separate.
      size_t seg_start = i;
      while (true) {
        while (i < n && is_word(text[i])) ++i;
        // Joining needs a word character on both sides, so the hyphen in "Haus- und" becomes a
        // token of its own.
        if (i + 1 < n && is_word(text[i + 1])) {
          char32_t j = text[i];
          if (is_hyphen(j) || is_apostrophe(j)) {
            ++i;
            seg_start = i;
            continue;
          }
          if (j == U'.') {
            bool digits = is_digit(text[i - 1]) && is_digit(text[i + 1]);
            bool short_seg = false;
            // "e.K" / "S.A" / "z.B": the letter after the stop stands alone
            // (followed by another stop or the end of the word).
            if (!digits && i - seg_start <= 2 && is_letter(text[i - 1]) && is_letter(text[i + 1])) {
              // Looks ahead at most three letters. In "e.K" one letter follows and the stop joins;
              // in "Dr.Müller" the third letter shows a longer word, so the stop does not join and
              // "Müller" starts a new token.
              size_t k = i + 1;
              while (k < n && is_letter(text[k]) && k - (i + 1) < 3) ++k;
              short_seg = k - (i + 1) <= 2 && (k >= n || !is_word(text[k]));
            }
            if (digits || short_seg) {
              ++i;
              seg_start = i;
              continue;
            }
          }
        }
        // A final full stop stays with an abbreviation, an initial or a
        // dotted short form; "Dipl.-Ing." continues after the stop.
        if (i < n && text[i] == U'.') {
          std::u32string_view word = text.substr(start, i - start);
          bool keep = false;
          // The last piece is looked up as well as the whole word: "dipl.-ing." is not in the
          // built-in list, but its piece "ing." is.
          std::u32string_view seg = text.substr(seg_start, i - seg_start);
          std::u32string lower = to_lower(word);
          lower.push_back(U'.');
          std::u32string seg_lower = to_lower(seg);
          seg_lower.push_back(U'.');
          if (word.size() == 1 && is_letter(word[0])) {
            keep = true;
          } else if (abbreviations.count(hash_u32(lower)) ||
                     abbreviations.count(hash_u32(seg_lower))) {
            keep = true;
          } else if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, U"str.") == 0) {
            keep = true;  // street names cut short ("Hauptstr.")
          } else if (word.find(U'.') != std::u32string_view::npos && !is_digit(word.back())) {
            // A number such as "1.000" fails the digit test above, so a stop after it becomes a
            // separate token.
            keep = seg.size() <= 2;  // "e.K.", "S.A."
          }
          if (keep) {
            ++i;
            // Only a kept stop can be followed by more of the same token. The loop then resumes at
            // the letter after the hyphen, with a new segment.
            if (i + 1 < n && is_hyphen(text[i]) && is_letter(text[i + 1])) {
              ++i;
              seg_start = i;
              continue;
            }
          }
        }
        break;
      }
    } else {
      ++i;
    }
    Token t;
    t.start = static_cast<int64_t>(start);
    t.end = static_cast<int64_t>(i);
    t.form = text.substr(start, i - start);
    t.newlines_before = newlines;
    // The first token counts as preceded by space even at offset 0.
    t.space_before = space || tokens.empty();
    // Indentation after a line break is not a column gap, hence the test for no newlines.
    t.wide_gap = newlines == 0 && spaces >= 3 && !tokens.empty();
    tokens.push_back(t);
    newlines = 0;
    spaces = 0;
    space = false;
  }
  return tokens;
}

}  // namespace recogniser
