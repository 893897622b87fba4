#include "recogniser/rules.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

#include "recogniser/unicode.h"

namespace recogniser {

namespace {

constexpr int kPer = 0, kOrg = 1, kLoc = 2;

class Rules {
 public:
  Rules(const Analysis& a, std::vector<Span>* spans)
      : a_(a),
        t_(a.tokens),
        lx_(a.lex),
        n_(a.tokens.size()),
        spans_(spans),
        labels_(labels_from_spans(*spans, a.tokens.size())),
        vouched_(a.tokens.size(), 0) {}

  void run() {
    split_columns();
    heading_rows();
    chat_speakers();
    addresses();
    legal_forms();
    prefix_legal_forms();
    firm_name_particles();
    forms_of_address();
    banks();
    cued_places();
    residences();
    towns_abroad();
    districts();
    surnames_after_given_names();
    register_names();
    nicknames();
    names_in_capitals();
    owners_firms();
    known_firms();
    clubs();
    firms_by_their_place();
    later_mentions();
    firms_of_domains();
    cued_firms();
    common_nouns();
    nouns_for_people();
    english_phrases();
    licence_names();
    truncated_compounds();
    ground_floors();
    row_labels();
    possessive_phrases();
    defined_roles();
    unfounded_names();
    // A known place after a cue stays, also where it was part of a span of
    // the tagger that the checks above dropped ("in Kirchzarten, Gewann").
    cued_places();
    car_models();
    crossing_streets();
    *spans_ = spans_from_labels(labels_);
  }

 private:
  // Past the last token there is no word, and the text's end is a line's:
  // the checks look ahead freely without reading beyond the tokens.
  bool has(size_t i, int c) const { return i < n_ && ((lx_[i].bits >> c) & 1u); }
  bool begins(size_t i, int c) const { return i < n_ && ((lx_[i].begins >> c) & 1u); }
  std::u32string_view form(size_t i) const { return i < n_ ? t_[i].form : std::u32string_view(); }
  bool cap(size_t i) const { return !form(i).empty() && is_upper(form(i)[0]); }
  bool digit_start(size_t i) const { return !form(i).empty() && is_digit(form(i)[0]); }
  bool is(size_t i, std::u32string_view s) const { return i < n_ && form(i) == s; }
  bool new_line(size_t i) const { return i >= n_ || t_[i].newlines_before > 0; }
  // Whether token i is exactly `count` ASCII digits ("80331", "1070", "1883").
  bool digits(size_t i, size_t count) const {
    auto f = form(i);
    return f.size() == count &&
           std::all_of(f.begin(), f.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
  }
  bool house_number(size_t i) const {
    auto f = form(i);
    if (f.empty() || f.size() > 5 || !is_digit(f[0])) return false;
    size_t k = 0;
    while (k < f.size() && is_digit(f[k])) ++k;
    if (k > 4) return false;
    // "12", "12a", "12-14", "12a-c"
    for (; k < f.size(); ++k)
      if (!is_letter(f[k]) && f[k] != U'-') return false;
    return true;
  }
  // The entity of the span holding token i, or -1.
  int label_at(size_t i) const { return i >= n_ || labels_[i] == 0 ? -1 : (labels_[i] - 1) / 2; }
  bool inside(size_t i) const { return i < n_ && labels_[i] != 0 && labels_[i] % 2 == 0; }
  size_t span_first(size_t i) const {
    while (i > 0 && inside(i)) --i;
    return i;
  }
  size_t span_last(size_t i) const {
    while (i + 1 < n_ && inside(i + 1)) ++i;
    return i;
  }

  // Puts [first, last] with `entity` into the spans: overlapping spans of the
  // same entity are merged into it, others are cut back (an address drops
  // what it overlaps).
  void put(size_t first, size_t last, int entity) {
    if (label_at(first) == entity) first = span_first(first);
    if (label_at(last) == entity) last = span_last(last);
    if (last + 1 < n_ && inside(last + 1)) {
      size_t tail_last = span_last(last + 1);
      int other = label_at(last + 1);
      if (other == entity) {
        last = tail_last;
      } else if (entity == kLoc) {
        for (size_t k = last + 1; k <= tail_last; ++k) labels_[k] = 0;
      } else {
        labels_[last + 1] = 1 + 2 * other;
      }
    }
    for (size_t k = first; k <= last; ++k) labels_[k] = 1 + 2 * entity + (k > first ? 1 : 0);
  }

  // Place words after a postal code: capitalised words and the small words
  // of place names ("Frankfurt am Main", "Halle (Saale)"), up to the end of
  // the line or a separator. Returns the last token taken, or `i - 1`.
  size_t place_after(size_t i) const {
    size_t last = i - 1;
    for (size_t k = i; k < n_ && k < i + 6; ++k) {
      if (k > i && new_line(k)) break;
      auto f = form(k);
      bool small = f == U"am" || f == U"an" || f == U"der" || f == U"im" || f == U"vor" ||
                   f == U"ob" || f == U"in" || f == U"a." || f == U"i." || f == U"b." ||
                   f == U"d." || f == U"/" || f == U"-";
      if (f == U"(") {
        if (k + 2 < n_ && cap(k + 1) && is(k + 2, U")")) {
          last = k + 2;
          k += 2;
          continue;
        }
        break;
      }
      if (cap(k) && !has(k, kTitle)) {
        last = k;
      } else if (!(small && k > i && k + 1 < n_ && cap(k + 1))) {
        break;
      }
    }
    return last;
  }

  // A crossing's streets ("Kreuzung Bahnhofstraße/Ecke Lindenweg") stay,
  // whatever span of the tagger they were in and the checks dropped.
  void crossing_streets() {
    for (size_t i = 0; i < n_; ++i)
      if (labels_[i] == 0 && at_crossing(i)) labels_[i] = 1 + 2 * kLoc;
  }

  // Whether token i is a street word right after "Kreuzung" or "Ecke".
  bool at_crossing(size_t i) const {
    return i > 0 && !new_line(i) && cap(i) && has(i, kStreetSuffix) &&
           (is(i - 1, U"Kreuzung") || is(i - 1, U"Ecke"));
  }

  // Street name tokens ending at a street-suffix token `i`: the suffix token
  // itself, plus a capitalised word before a standalone "Straße"/"Weg" and a
  // street prefix ("Am", "An der") opening it.
  size_t street_start(size_t i) const {
    auto standalone = [&](size_t k) {
      std::u32string lower = to_lower(form(k));
      return lower == U"straße" || lower == U"strasse" || lower == U"str." || lower == U"weg" ||
             lower == U"allee" || lower == U"platz" || lower == U"ring" || lower == U"gasse" ||
             lower == U"damm" || lower == U"ufer" || lower == U"chaussee" || lower == U"markt" ||
             lower == U"steig" || lower == U"pfad" || lower == U"hof" || lower == U"wall" ||
             lower == U"berg" || lower == U"graben" || lower == U"kai" || lower == U"stieg";
    };
    size_t s = i;
    // "Gohliser Straße", "Am Alten Markt"
    if (standalone(i) && i > 0 && !new_line(i) && cap(i - 1) && !has(i - 1, kTitle) &&
        !has(i - 1, kRole) && !has(i - 1, kLocCue) && !has(i - 1, kStreetPrefix))
      s = i - 1;
    return prefix_start(s);
  }

  // Moves `s` back over a street prefix phrase ("An der") directly before it.
  size_t prefix_start(size_t s) const {
    if (new_line(s)) return s;
    for (size_t k = s; k > 0 && s - k < 3; --k) {
      if (!has(k - 1, kStreetPrefix)) break;
      if (begins(k - 1, kStreetPrefix) && cap(k - 1)) return k - 1;
      if (new_line(k - 1)) break;
    }
    return s;
  }

  void addresses() {
    std::vector<std::pair<size_t, size_t>> found;
    for (size_t i = 0; i < n_; ++i) {
      size_t first = i, last = i;
      bool street = has(i, kStreetSuffix) && cap(i) && number_follows(i);
      bool postbox = to_lower(form(i)) == U"postfach" && i + 1 < n_ && digit_start(i + 1);
      // Five digits before a known place are a postal code whether or not
      // the code is listed (post-office box codes are not).
      bool postcode = digits(i, 5) && i + 1 < n_ && !new_line(i + 1) && cap(i + 1) &&
                      (lx_[i].postcode_place || has(i + 1, kPlace));
      // "An der Alster 5": a street prefix, capitalised words, a number.
      size_t prefix_last = 0;
      if (!street && begins(i, kStreetPrefix) && cap(i) && (i == 0 || !has(i - 1, kStreetPrefix))) {
        size_t k = i;
        while (k + 1 < n_ && has(k + 1, kStreetPrefix) && !new_line(k + 1)) ++k;
        size_t words = 0;
        bool known_words = false;
        while (k + 1 < n_ && !new_line(k + 1) && cap(k + 1) && words < 3) {
          ++k, ++words;
          known_words = known_words || has(k, kCommon) || has(k, kDictionary) || has(k, kCompound);
        }
        // "Zur Arbeitsfläche 2 wechseln": a number that a verb or noun phrase
        // goes on after is no house number, unless the words before it are
        // no words of the language ("des Hauses Im Wöhrle 6 eingeworfen").
        if (words > 0 && number_follows(k) && (!running_on(k + 2) || !known_words)) prefix_last = k;
      }
      if (prefix_last) {
        street = true;
        i = prefix_last;
      }
      if (!street && !postbox && !postcode) continue;
      size_t k;
      if (street) {
        first = prefix_last ? first : street_start(i);
        last = i + 1;
        k = i + 2;
        // "12 a", "12-14", "12/14"
        if (k < n_ && !new_line(k) && form(k).size() == 1 && is_lower(form(k)[0]) &&
            (k + 1 >= n_ || !is_letter(form(k + 1)[0])))
          last = k++;
        if (k + 1 < n_ && !new_line(k) && (is(k, U"-") || is(k, U"/") || is(k, U"\u2013")) &&
            house_number(k + 1)) {
          last = k + 1;
          k += 2;
        }
      } else if (postbox) {
        last = i + 1;
        k = i + 2;
        while (k < n_ && !new_line(k) && digit_start(k) && form(k).size() <= 4) last = k++;
      } else {
        last = place_after(i + 1);
        k = last + 1;
        first = i;
      }
      if (street || postbox) {
        // Separator, then the postal code and place on the same or next line.
        size_t j = k;
        if (j < n_ && !new_line(j) &&
            (is(j, U",") || is(j, U"\u00b7") || is(j, U"|") || is(j, U"-") || is(j, U"\u2013")))
          ++j;
        if (j < n_ && t_[j].newlines_before <= 1 && digits(j, 5) && j + 1 < n_ &&
            !new_line(j + 1) && cap(j + 1)) {
          last = place_after(j + 1);
        } else if (j < n_ && t_[j].newlines_before <= 1 && digits(j, 4) && j + 2 < n_ &&
                   !new_line(j + 1) && cap(j + 1) && (has(j + 1, kPlace) || dutch_letters(j + 1))) {
          // "1070 Wien", "1016 DZ Amsterdam": a postal code of four digits
          // before a known place or with the two letters of a Dutch code.
          last = place_after(dutch_letters(j + 1) ? j + 2 : j + 1);
        } else if (j < n_ && j > k && !new_line(j) && cap(j) && has(j, kPlace)) {
          last = place_after(j);  // "Hauptstraße 5, München"
        }
        last = country_after(last);
      }
      found.push_back({first, last});
      i = last;
    }
    for (auto [f, l] : found) put(f, l, kLoc);
    streets_before_postcodes();
    streets_without_numbers();
    streets_in_pairs();
    countries_below();
    land_register_districts();
    owners_associations();
  }

  // "…\n49078 Osnabrück\nDuitsland": a line holding only a country below an
  // address closes it.
  void countries_below() {
    for (size_t c = 1; c < n_; ++c) {
      if (t_[c].newlines_before != 1 || !country(c) || label_at(c) >= 0) continue;
      if (c + 1 < n_ && !new_line(c + 1)) continue;
      const size_t last = c - 1;
      if (label_at(last) != kLoc) continue;
      // The address's last line holds its postal code and place.
      const size_t first = span_first(last);
      size_t line = last;
      while (line > first && !new_line(line)) --line;
      if (!(digits(line, 4) || digits(line, 5))) continue;
      put(first, c, kLoc);
    }
  }

  // "Im Brühl 14 und 16", "An der Bleiche 12 und An der Bleiche 14": the
  // second house of a street named with the first is part of the address.
  void streets_in_pairs() {
    for (size_t i = 0; i + 2 < n_; ++i) {
      if (label_at(i) != kLoc || (i + 1 < n_ && inside(i + 1)) || !house_number(i)) continue;
      const size_t j = i + 1;
      if (new_line(j) || !(is(j, U"und") || is(j, U"sowie") || is(j, U"bzw.") || is(j, U"oder")))
        continue;
      if (house_number(j + 1) && !new_line(j + 1) &&
          !(j + 2 < n_ && !new_line(j + 2) && (is(j + 2, U"%") || has(j + 2, kCommon)))) {
        put(span_first(i), j + 1, kLoc);
        i = j + 1;
        continue;
      }
      // The street's words again, then a number.
      const size_t first = span_first(i);
      size_t k = j + 1, m = first;
      while (k < n_ && m < i && !new_line(k) && form(k) == form(m) && !house_number(m)) ++k, ++m;
      if (m == first || k >= n_ || !house_number(m) || !house_number(k) || new_line(k)) continue;
      put(j + 1, k, kLoc);
      i = k;
    }
  }

  // "Grundbuch von Weitmar Blatt 3307", "Gemarkung Gohlis, Flur 4": the
  // land register's districts are places, whatever else their names mean.
  void land_register_districts() {
    for (size_t i = 0; i + 1 < n_; ++i) {
      size_t k = i + 1;
      const bool register_sheet = is(i, U"von");
      const bool district = is(i, U"Gemarkung");
      if (!register_sheet && !district) continue;
      // The tagger may read an unknown village as a surname.
      const bool lone = label_at(k) >= 0 && !inside(k) && span_last(k) == k && label_at(k) != kOrg;
      if ((label_at(k) >= 0 && !lone) || !cap(k) || !letters(k) || new_line(k) || t_[k].wide_gap ||
          has(k, kTitle) || has(k, kLegal) || has(k, kRole) || is(k, U"Flur"))
        continue;
      size_t last = k;
      if (last + 1 < n_ && !new_line(last + 1) && !t_[last + 1].wide_gap && cap(last + 1) &&
          letters(last + 1) && !is(last + 1, U"Blatt") && !is(last + 1, U"Flur"))
        ++last;
      const size_t after = last + 1;
      bool ok = false;
      if (register_sheet) {
        ok = after + 1 < n_ && is(after, U"Blatt") && !new_line(after) && digit_start(after + 1);
      } else {
        ok = after >= n_ || new_line(after) || t_[after].wide_gap || is(after, U",") ||
             is(after, U"Flur") || is(after, U";") || is(after, U".") || is(after, U"und") ||
             is(after, U"(");
      }
      if (!ok) continue;
      if (lone) labels_[k] = 0;
      put(k, last, kLoc);
      vouched_[k] = 1;
    }
    place_columns();
  }

  // The column of a token: code points from the start of its line. The
  // line starts are found once, from the whitespace before each line's
  // first token, so that a text of one long line costs no more than others.
  int64_t column(size_t i) const {
    if (line_start_.empty()) {
      line_start_.resize(n_);
      int64_t start = 0;
      for (size_t k = 0; k < n_; ++k) {
        if (new_line(k)) {
          const int64_t from = k > 0 ? t_[k - 1].end : 0;
          for (int64_t p = t_[k].start - 1; p >= from; --p) {
            if (a_.text[size_t(p)] == U'\n') {
              start = p + 1;
              break;
            }
          }
        }
        line_start_[k] = start;
      }
    }
    return t_[i].start - line_start_[i];
  }

  // A table whose heading names a column of places ("Gemarkung", "Ort",
  // "Wohnort", "Sitz"): the words of each row that start under that
  // heading, up to the next column gap, are a place.
  void place_columns() {
    for (size_t h = 0; h < n_; ++h) {
      if (!(is(h, U"Gemarkung") || is(h, U"Ort") || is(h, U"Wohnort") || is(h, U"Sitz") ||
            is(h, U"Gemeinde") || is(h, U"Standort")))
        continue;
      // A heading: its line has a column gap, and so does the token after it.
      size_t line_end = h;
      while (line_end + 1 < n_ && !new_line(line_end + 1)) ++line_end;
      if (line_end == h || !t_[h + 1].wide_gap) continue;
      const int64_t col = column(h);
      size_t k = line_end + 1;
      bool totals = false;
      for (int rows = 0; k < n_ && rows < 60 && t_[k].newlines_before == 1 && !totals; ++rows) {
        size_t row_end = k;
        while (row_end + 1 < n_ && !new_line(row_end + 1)) ++row_end;
        for (size_t c = k; c <= row_end; ++c) {
          if (column(c) < col - 1) continue;
          if (column(c) > col + 1 || (c > k && !t_[c].wide_gap)) break;
          // "Summe", "Zuschlag": the rows of totals below the places.
          totals = !has(c, kPlace) && language_word(c);
          if (totals) break;
          const bool lone = label_at(c) == kPer && !inside(c) && span_last(c) == c;
          if ((label_at(c) >= 0 && !lone) || !cap(c) || !letters(c) || has(c, kTitle) ||
              has(c, kLegal))
            break;
          size_t last = c;
          while (last + 1 <= row_end && !t_[last + 1].wide_gap && label_at(last + 1) < 0 &&
                 (cap(last + 1) || is(last + 1, U"an") || is(last + 1, U"am") ||
                  is(last + 1, U"im") || is(last + 1, U"der")))
            ++last;
          while (last > c && !cap(last)) --last;
          if (lone) labels_[c] = 0;
          put(c, last, kLoc);
          vouched_[c] = 1;
          break;
        }
        k = row_end + 1;
      }
      h = k - 1;
    }
  }

  // "Wohnungseigentümergemeinschaft Lützowstraße 31, 10785 Berlin": owners
  // of a house are named by its street; the association and its street make
  // the name, the postal code and place after it stay the address.
  void owners_associations() {
    for (size_t i = 0; i + 2 < n_; ++i) {
      const std::u32string f = to_lower(form(i));
      if (f != U"wohnungseigentümergemeinschaft" && f != U"eigentümergemeinschaft" && f != U"weg")
        continue;
      if (f == U"weg" && !all_caps(i)) continue;
      const size_t k = i + 1;
      if (new_line(k) || label_at(k) != kLoc || inside(k)) continue;
      const size_t last = span_last(k);
      size_t street_end = k;
      while (street_end < last && !house_number(street_end)) ++street_end;
      if (!house_number(street_end)) continue;
      if (street_end + 2 <= last && (is(street_end + 1, U"-") || is(street_end + 1, U"\u2013")) &&
          house_number(street_end + 2))
        street_end += 2;
      size_t rest = street_end + 1;
      while (rest <= last && !has_alnum(rest)) ++rest;
      for (size_t m = street_end + 1; m < rest; ++m) labels_[m] = 0;
      for (size_t m = i; m <= street_end; ++m) labels_[m] = 1 + 2 * kOrg + (m > i ? 1 : 0);
      if (rest <= last) labels_[rest] = 1 + 2 * kLoc;
      i = last;
    }
  }

  // "an der Augustastraße", "die Hammer Straße": a street named without a
  // house number is still a place in the text. Only the word "Straße" is
  // trusted here; a dictionary word ending in it ("Einbahnstraße") is none.
  void streets_without_numbers() {
    for (size_t i = 0; i < n_; ++i) {
      if (label_at(i) >= 0 || !cap(i) || all_caps(i)) continue;
      const int kind = street_word(i);
      const bool unknown = !has(i, kDictionary) && !has(i, kCommon);
      // "Lindenweg", "Kastanienallee": other street words that no dictionary
      // holds name streets too ("Heimweg", "Arbeitsplatz" are in it).
      const bool other_street = unknown && form(i).size() >= 8 && letters(i) &&
                                ends_in(i,
                                        {U"weg", U"gasse", U"allee", U"chaussee", U"damm", U"ufer",
                                         U"pfad", U"steig", U"promenade", U"platz", U"ring"},
                                        true);
      // "Kreuzung Bahnhofstraße/Ecke Lindenweg": at a crossing a street word
      // names a street even where the dictionary knows it.
      const bool crossing = at_crossing(i);
      if ((kind == 2 && form(i).size() >= 9 && unknown) || other_street || crossing) {
        put(i, i, kLoc);
      } else if (kind == 1 && i > 0 && !new_line(i) && label_at(i - 1) < 0 && cap(i - 1) &&
                 !all_caps(i - 1) && form(i - 1).size() >= 5 && ends_in(i - 1, {U"er"}, true) &&
                 !has(i - 1, kDictLower) && !stop_word(i - 1) && !has(i - 1, kTitle)) {
        put(i - 1, i, kLoc);  // "Hammer Straße", "Berliner Straße"
      }
    }
  }

  // "Keizersgracht 218, 1016 DZ Amsterdam", "Gewerbepark Ost 7, 12345 X":
  // capitalised words and a house number before an address that opens with
  // its postal code are its street, whatever word the street ends in.
  void streets_before_postcodes() {
    for (size_t p = 3; p < n_; ++p) {
      if (label_at(p) != kLoc || inside(p) || new_line(p) || !(digits(p, 4) || digits(p, 5)))
        continue;
      const bool separator = is(p - 1, U",") || is(p - 1, U"\u00b7") || is(p - 1, U"|");
      if (!separator || new_line(p - 1) || !house_number(p - 2) || new_line(p - 2) ||
          label_at(p - 2) >= 0)
        continue;
      size_t first = p - 2;
      for (size_t k = p - 2; k > 0 && p - 2 - k < 3; --k) {
        const size_t w = k - 1;
        auto f = form(w);
        const bool word = cap(w) && !all_caps(w) && f.size() >= 3 &&
                          std::all_of(f.begin(), f.end(), [](char32_t c) {
                            return is_letter(c) || c == U'-' || c == U'\'';
                          });
        if (!word || label_at(w) >= 0 || has(w, kTitle) || has(w, kRole) || has(w, kLocCue) ||
            stop_word(w))
          break;
        first = w;
        if (new_line(w)) break;
      }
      if (first < p - 2) put(first, p, kLoc);
    }
    // "Průmyslová 1188/4" on the line above "460 01 Liberec": a line of
    // nothing but capitalised words and a house number is the street of
    // the address that opens the next line with its postal code.
    for (size_t p = 2; p < n_; ++p) {
      if (label_at(p) != kLoc || inside(p) || !new_line(p) || !digit_start(p)) continue;
      size_t k = p;  // the house number and its parts ("1188/4")
      while (k > 0 && p - k < 3) {
        const size_t q = k - 1;
        if (label_at(q) >= 0 || !(house_number(q) || is(q, U"/"))) break;
        k = q;
        if (new_line(q)) break;
      }
      if (k == p || !house_number(k) || new_line(k)) continue;
      size_t first = k;
      for (size_t w = k; w > 0 && k - w < 3;) {
        --w;
        if (!cap(w) || all_caps(w) || !letters(w) || form(w).size() < 3 || label_at(w) >= 0 ||
            has(w, kTitle) || has(w, kRole) || has(w, kLocCue) || stop_word(w))
          break;
        first = w;
        if (new_line(w)) break;
      }
      if (first == k || !new_line(first)) continue;
      put(first, span_last(p), kLoc);
    }
  }

  bool dutch_letters(size_t i) const {
    return form(i).size() == 2 && all_caps(i) && i + 1 < n_ && !new_line(i + 1) && cap(i + 1);
  }

  // ", Niederlande" after an address's place on its line: the country closes
  // the address. Returns the address's new last token.
  size_t country_after(size_t last) const {
    size_t c = last + 1;
    if (c < n_ && !new_line(c) && (is(c, U",") || is(c, U"\u00b7") || is(c, U"|"))) ++c;
    if (c < n_ && c > last + 1 && !new_line(c) && country(c) &&
        (c + 1 >= n_ || new_line(c + 1) || !cap(c + 1)))
      return c;
    return last;
  }

  bool country(size_t i) const {
    static const std::unordered_set<std::u32string> kCountries = {
        U"Deutschland", U"Germany", U"Österreich", U"Austria", U"Schweiz", U"Suisse",
        U"Niederlande", U"Nederland", U"Belgien", U"Belgique", U"Luxemburg", U"Luxembourg",
        U"Frankreich", U"France", U"Italien", U"Italia", U"Spanien", U"España", U"Portugal",
        U"Polen", U"Polska", U"Tschechien", U"Dänemark", U"Danmark", U"Schweden", U"Norwegen",
        U"Finnland", U"Ungarn", U"Kroatien", U"Slowenien", U"Rumänien", U"Griechenland", U"Türkei",
        U"Irland", U"Großbritannien", U"USA", U"Kanada", U"DEUTSCHLAND", U"ÖSTERREICH", U"SCHWEIZ",
        U"Türkiye", U"TÜRKİYE", U"TÜRKEI", U"Norge", U"Sverige", U"Suomi", U"Ireland", U"England",
        U"Schottland", U"Wales", U"Bulgarien", U"Slowakei", U"Estland", U"Lettland", U"Litauen",
        // Germany as letters from abroad address it.
        U"Duitsland", U"Allemagne", U"Germania", U"Alemania", U"Alemanha", U"Niemcy", U"Německo",
        U"Nemecko", U"Njemačka", U"Németország", U"Tyskland", U"Saksa", U"Almanya", U"Vokietija",
        U"Vācija", U"Saksamaa", U"Germanija", U"Nemčija"};
    return kCountries.count(std::u32string(form(i))) > 0;
  }

  // Whether a house number follows token i on its line. A number after a
  // table's column gap or with decimals ("Zugangsfaktor   1,0000",
  // "Rosengarten   650") is an amount in a row, not a street's number.
  bool number_follows(size_t i) const {
    const size_t k = i + 1;
    return k < n_ && !new_line(k) && !t_[k].wide_gap && house_number(k) && !decimal_number(k);
  }

  // Whether token i opens a number with decimals ("1,0000", "47.38"): a
  // comma or full stop with digits on both sides and no space.
  bool decimal_number(size_t i) const {
    return digit_start(i) && i + 2 < n_ && (is(i + 1, U",") || is(i + 1, U".")) &&
           !t_[i + 1].space_before && !t_[i + 2].space_before && digit_start(i + 2);
  }

  // Whether token i goes on a sentence on the same line with a lower-case
  // word other than the small words an address is followed by.
  bool running_on(size_t i) const {
    if (i >= n_ || new_line(i) || form(i).empty() || !is_lower(form(i)[0])) return false;
    auto f = form(i);
    return f != U"in" && f != U"und" && f != U"bei" && f != U"im" && f != U"ist" &&
           f != U"wohnhaft" && f != U"c/o";
  }

  // "Markus Regen", "Maria Sonntag": a given name the tagger took for a
  // person, followed on its line by a capitalised word, is the first half of
  // a name even where the second half is also a common noun.
  void surnames_after_given_names() {
    // "Bezirksschornsteinfegermeister Ulrich Licht": a compound that no
    // name lexicon knows, opening a person span before a known given name,
    // is the person's trade.
    for (size_t i = 0; i + 1 < n_; ++i) {
      if (label_at(i) != kPer || inside(i) || span_last(i) == i || !has(i + 1, kGiven)) continue;
      if (has(i, kGiven) || has(i, kSurname) || has(i, kTitle) || !has(i, kCompound)) continue;
      labels_[i] = 0;
      labels_[i + 1] = 1 + 2 * kPer;
    }
    // "Der Antrag von Heinz Baum": a known given name that is no word of the
    // language, inside a sentence and before a capitalised word, opens a
    // name even where the tagger saw none.
    for (size_t i = 1; i + 1 < n_; ++i) {
      const size_t k = i + 1;
      if (labels_[i] != 0 || labels_[k] != 0 || !has(i, kGiven) || !cap(i) || all_caps(i) ||
          sentence_start(i) || new_line(k) || !cap(k) || all_caps(k) || !letters(i) || !letters(k))
        continue;
      // In a list of names ("von Hans Berg und Erika Beispiel") a given name
      // that is a word too opens a name, and a common noun may follow it.
      const bool listed =
          i >= 2 && (is(i - 1, U"und") || is(i - 1, U",")) && label_at(i - 2) == kPer;
      // So does a given name that is a word before a known surname ("Hans
      // Jäger").
      const bool surname_next = has(k, kSurname) && !has(i, kCommonLower) && !has(i, kDictLower);
      if ((!listed && !surname_next &&
           (has(i, kCommon) || has(i, kCommonLower) || has(i, kDictLower))) ||
          has(i, kPlace) || has(i, kTitle) || has(i - 1, kOrgWord) || has(i - 1, kLegal))
        continue;
      if (!may_be_surname(k) || has(k, kPlace) || form(k).size() < 3) continue;
      if (k + 1 < n_ && !new_line(k + 1) && (begins(k + 1, kLegal) || cap(k + 1))) continue;
      // A common noun after it ("Unique Index") is a surname only after a
      // given name that German families bear as a surname too ("Heinz Baum"),
      // or where a role or a relative introduces the person ("Ihrer Freundin
      // Hermine Koller").
      if (has(k, kCommon) && !has(k, kSurname) && !has(i, kSurname) && !has(i - 1, kRole) &&
          !listed)
        continue;
      if (article(i - 1)) continue;
      labels_[i] = 1 + 2 * kPer;
      labels_[k] = 2 + 2 * kPer;
      i = k;
    }
    // "hatte Benjamin Ernst": a given name before a lone word that the
    // tagger took for a town but that is a surname too makes a name.
    for (size_t i = 1; i + 1 < n_; ++i) {
      const size_t k = i + 1;
      if (labels_[i] != 0 || !has(i, kGiven) || !cap(i) || all_caps(i) || has(i, kCommon) ||
          has(i, kCommonLower) || has(i, kLocCue) || label_at(k) != kLoc || inside(k) ||
          span_last(k) != k || !has(k, kSurname) || new_line(k) || article(i - 1) ||
          has(i - 1, kLocCue))
        continue;
      labels_[i] = 1 + 2 * kPer;
      labels_[k] = 2 + 2 * kPer;
      i = k;
    }
    // "mit Carsten Kirsch": a known given name right before a person span
    // belongs to it.
    for (size_t i = 1; i < n_; ++i) {
      if (label_at(i) != kPer || inside(i) || new_line(i)) continue;
      const size_t g = i - 1;
      if (labels_[g] != 0 || !has(g, kGiven) || !cap(g) || all_caps(g) != all_caps(i) ||
          has(g, kTitle) || stop_word(g))
        continue;
      labels_[g] = 1 + 2 * kPer;
      labels_[i] = 2 + 2 * kPer;
    }
    for (size_t i = 0; i + 1 < n_; ++i) {
      if (label_at(i) != kPer || !has(i, kGiven) || !cap(i) || all_caps(i)) continue;
      if (span_last(i) != i || (inside(i) && !has(span_first(i), kGiven))) continue;
      const size_t k = i + 1;
      if (new_line(k) || t_[k].wide_gap || label_at(k) >= 0 || !cap(k) || all_caps(k) ||
          form(k).size() < 3)
        continue;
      if (!may_be_surname(k) || !letters(k)) continue;
      // A legal form after it makes the pair a company name.
      if (k + 1 < n_ && !new_line(k + 1) && begins(k + 1, kLegal)) continue;
      put(span_first(i), k, kPer);
      i = k;
    }
    given_names_in_pairs();
    lone_given_names();
    surnames_after_initials();
    given_names_after_roles();
    names_after_role_labels();
    name_fields();
    leading_initials();
    birth_names();
    // "Beatrix von Strohm", "Jan van der Berg": a surname's particle and the
    // capitalised word after it continue a name that ends in a given name.
    for (size_t i = 0; i + 2 < n_; ++i) {
      if (label_at(i) != kPer || span_last(i) != i || !has(span_first(i), kGiven)) continue;
      size_t k = i + 1;
      if (new_line(k) ||
          !(is(k, U"von") || is(k, U"van") || is(k, U"zu") || is(k, U"vom") || is(k, U"de")))
        continue;
      if (k + 2 < n_ && (is(k + 1, U"der") || is(k + 1, U"den") || is(k + 1, U"und")) &&
          !new_line(k + 1))
        ++k;
      const size_t s = k + 1;
      if (s >= n_ || new_line(s) || !cap(s) || !letters(s) || label_at(s) >= 0 || has(s, kPlace) ||
          has(s, kTitle) || has(s, kLegal) || has(s, kOrgWord) ||
          (has(s, kCommon) && !has(s, kSurname)))
        continue;
      put(span_first(i), s, kPer);
      i = s;
    }
  }

  // "meine Kollegin Ayşe", "Tante Gerda": a known given name right after a
  // word for a role, a relative or a colleague is the person, also where
  // the text gives no surname.
  void given_names_after_roles() {
    for (size_t i = 1; i < n_; ++i) {
      if (labels_[i] != 0 || !has(i, kGiven) || !cap(i) || all_caps(i) || new_line(i) ||
          !has(i - 1, kRole) || !cap(i - 1) || has(i, kCommon) || has(i, kCommonLower) ||
          has(i, kPlace))
        continue;
      if (i + 1 < n_ && !new_line(i + 1) && cap(i + 1)) continue;  // a full name: left to the rest
      labels_[i] = 1 + 2 * kPer;
    }
  }

  // "Managing Director: Siobhán Ní Bhriain", "Resident Director: Tan Wei
  // Ling": after a role and a colon, two or three capitalised words that
  // no dictionary holds and that fill the rest of the line are a name.
  void names_after_role_labels() {
    for (size_t r = 0; r + 3 < n_; ++r) {
      if (!has(r, kRole) || !cap(r) || !is(r + 1, U":") || new_line(r + 1)) continue;
      const size_t k = r + 2;
      size_t last = k;
      bool plain = true;
      while (last < n_ && last < k + 3 && !new_line(last) && plain) {
        plain = cap(last) && letters(last) && labels_[last] == 0 && !has(last, kCommon) &&
                !has(last, kCommonLower) && !has(last, kDictLower) && !has(last, kLegal) &&
                !has(last, kOrgWord) && !has(last, kPlace) && !has(last, kTitle);
        if (plain) ++last;
      }
      if (!plain || last - k < 2 || (last < n_ && !new_line(last))) continue;
      put(k, last - 1, kPer);
      r = last - 1;
    }
  }

  // "Geburtsname:   Engel", "Nachname: Sommer": what fills a form's name
  // field is a name, also a common word.
  void name_fields() {
    static const std::unordered_set<std::u32string> kFields = {
        U"name",     U"nachname", U"familienname", U"geburtsname", U"vorname",
        U"vornamen", U"rufname",  U"ehename",      U"zuname"};
    // "Bearbeitet: K. Lampe", "Erstellt: Köhler": who did it, where the value
    // is an initial and a name or a word of no language ("Erstellt:
    // Buchhaltung" names a department).
    static const std::unordered_set<std::u32string> kDoneBy = {
        U"bearbeitet", U"erstellt", U"geprüft", U"gezeichnet", U"unterzeichnet", U"freigegeben"};
    for (size_t f = 0; f + 2 < n_; ++f) {
      if (!cap(f) || !is(f + 1, U":") || new_line(f + 1)) continue;
      const std::u32string label = to_lower(form(f));
      const bool done_by = kDoneBy.count(label) > 0;
      if (!done_by && !kFields.count(label)) continue;
      size_t k = f + 2;
      if (done_by) {
        const size_t w = initial(k) ? k + 1 : k;
        const bool name_like = w < n_ && !new_line(w) && cap(w) && letters(w) &&
                               (initial(k) || has(w, kGiven) || has(w, kSurname) ||
                                !(has(w, kCommon) || has(w, kDictionary) || has(w, kCompound)));
        if (!name_like || labels_[w] != 0) continue;
        if (initial(k)) {
          put(k, w, kPer);
          vouched_[k] = 1;
          f = w;
          continue;
        }
      }
      if (new_line(k) || !cap(k) || !letters(k) || labels_[k] != 0 || has(k, kTitle)) continue;
      size_t last = k;
      while (last + 1 < n_ && last < k + 2 && !new_line(last + 1) && !t_[last + 1].wide_gap &&
             cap(last + 1) && letters(last + 1) && labels_[last + 1] == 0)
        ++last;
      // The value fills the field: the line or the cell ends after it.
      const bool filled = last + 1 >= n_ || new_line(last + 1) || t_[last + 1].wide_gap;
      bool firm = false;
      for (size_t m = k; m <= last; ++m) firm = firm || has(m, kLegal) || has(m, kOrgWord);
      if (!filled || firm) continue;
      put(k, last, kPer);
      vouched_[k] = 1;
      f = last;
    }
  }

  // "V. D. Nguyen": initials before the initial that opens a name belong
  // to it.
  void leading_initials() {
    for (size_t i = 1; i < n_; ++i) {
      if (label_at(i) != kPer || inside(i) || !initial(i) || new_line(i)) continue;
      size_t first = i;
      while (first > 0 && !new_line(first) && initial(first - 1) && label_at(first - 1) < 0)
        --first;
      if (first == i) continue;
      put(first, span_last(i), kPer);
    }
  }

  // "Hannelore Kaiser geb. Licht": a birth or former name after a person's
  // name is a name too, also where it is a common word.
  void birth_names() {
    for (size_t i = 1; i + 1 < n_; ++i) {
      if (label_at(i - 1) != kPer || new_line(i) || new_line(i + 1)) continue;
      if (!birth_name_mark(i)) continue;
      size_t k = i + 1;
      if ((is(k, U"von") || is(k, U"van") || is(k, U"de")) && k + 1 < n_ && !new_line(k + 1)) ++k;
      if (labels_[k] != 0 || !cap(k) || !letters(k) || has(k, kTitle) || has(k, kLegal)) continue;
      put(i + 1, k, kPer);
      i = k;
    }
  }

  // "Kevin Fuchs, genannt „Fuchsi“", "der nur „Hammer“ genannte Täter",
  // "alias Tema": a nickname is a name, also where it is a common word.
  void nicknames() {
    for (size_t k = 1; k < n_; ++k) {
      if (labels_[k] != 0 || !nickname(k)) continue;
      labels_[k] = 1 + 2 * kPer;
    }
  }

  // Whether token k is a nickname by the words around it: after "genannt",
  // "alias" or "Spitzname" (in quotes or not), or in quotes before a form of
  // "genannt".
  bool nickname(size_t k) const {
    if (k == 0 || new_line(k) || !cap(k) || !letters(k) || form(k).size() < 3 || has(k, kTitle) ||
        has(k, kLegal))
      return false;
    auto before = [&](size_t i) {
      const std::u32string w = to_lower(form(i));
      return w == U"genannt" || w == U"alias" || w == U"spitzname" || w == U"spitznamen" ||
             w == U"rufname";
    };
    auto after = [&](size_t i) {
      const std::u32string w = to_lower(form(i));
      return w == U"genannt" || w == U"genannte" || w == U"genannten" || w == U"genannter" ||
             w == U"gerufen";
    };
    size_t b = k - 1;
    if (opening_quote(b)) {
      if (k + 2 < n_ && closing_quote(k + 1) && after(k + 2)) return true;
      if (b == 0) return false;
      --b;
    }
    return before(b);
  }

  // "geb.", "verwitwete": a word that puts a former name after a name.
  bool birth_name_mark(size_t i) const {
    const std::u32string w = to_lower(form(i));
    return w == U"geb." || w == U"geborene" || w == U"geborener" || w == U"verw." ||
           w == U"verwitwete" || w == U"gesch." || w == U"geschiedene";
  }

  // Whether token k, after a given name, may be its surname: no title,
  // role, legal form, trade word, cue, street word or small word.
  bool may_be_surname(size_t k) const {
    return !(has(k, kTitle) || has(k, kRole) || has(k, kLegal) || has(k, kOrgWord) ||
             has(k, kLocCue) || has(k, kOrgCue) || has(k, kStreetSuffix) || stop_word(k));
  }

  // "NADINE FROST" in a row of a table whose other cells are written in
  // lower-case letters: two words in capitals, a known given name and a
  // known surname in either order, are a name. A line in capitals only is
  // a heading and stays as the tagger read it.
  void names_in_capitals() {
    auto word = [&](size_t k) { return all_caps(k) && form(k).size() >= 3 && letters(k); };
    for (size_t i = 0; i + 1 < n_; ++i) {
      const size_t k = i + 1;
      if (new_line(k) || t_[k].wide_gap || !word(i) || !word(k) || label_at(i) >= 0 ||
          label_at(k) >= 0 || !line_has_lower(i))
        continue;
      const bool pair =
          (has(i, kGiven) && has(k, kSurname)) || (has(k, kGiven) && has(i, kSurname));
      if (!pair || has(i, kTitle) || has(k, kTitle) || has(i, kLegal) || has(k, kLegal)) continue;
      if ((k + 1 < n_ && !new_line(k + 1) && !t_[k + 1].wide_gap && word(k + 1)) ||
          (i > 0 && !new_line(i) && !t_[i].wide_gap && word(i - 1)))
        continue;  // part of a longer run of capitals
      labels_[i] = 1 + 2 * kPer;
      labels_[k] = 2 + 2 * kPer;
      i = k;
    }
  }

  // "Hausmeisterservice Dieter Krüger" heading a letter or a line: a trade
  // word before an owner's full name is a one-person business, and the
  // name is part of the firm's. A role ("Rechtsanwalt", "Steuerberater")
  // before a name leaves the person.
  void owners_firms() {
    for (size_t h = 0; h + 2 < n_; ++h) {
      if (!(h == 0 || new_line(h) || t_[h].wide_gap) || label_at(h) == kPer || !trade_head(h))
        continue;
      const size_t p = h + 1;
      if (new_line(p) || label_at(p) != kPer || inside(p) || !has(p, kGiven)) continue;
      const size_t last = span_last(p);
      if (last == p || (last + 1 < n_ && !new_line(last + 1) && !t_[last + 1].wide_gap &&
                        !is(last + 1, U",") && !is(last + 1, U"\u00b7") && !is(last + 1, U"|")))
        continue;
      if (label_at(h) == kOrg && span_last(h) != h) continue;
      for (size_t k = h; k <= last; ++k) labels_[k] = 1 + 2 * kOrg + (k > h ? 1 : 0);
      h = last;
    }
    // "Sachverständigenbüro Kühn", "Keramik Hoffmann": a trade word and a
    // surname alone make a firm wherever they stand; a cue ("Firma") is no
    // trade word and stays out.
    for (size_t h = 0; h + 1 < n_; ++h) {
      const size_t p = h + 1;
      if (!trade_head(h) || begins(h, kOrgCue) || new_line(p) || !has(p, kSurname) ||
          has(p, kGiven) || !cap(p) || all_caps(p) || has(p, kPlace) || has(p, kLegal))
        continue;
      if (p + 1 < n_ && !new_line(p + 1) && cap(p + 1)) continue;  // more of a name follows
      // The tagger may have read the pair as a person.
      if (label_at(h) == kPer && !inside(h) && span_last(h) == p) {
        labels_[h] = 1 + 2 * kOrg;
        labels_[p] = 2 + 2 * kOrg;
        h = p;
        continue;
      }
      if (label_at(h) >= 0 && (label_at(h) != kOrg || span_last(h) != h)) continue;
      if (label_at(p) >= 0 && (label_at(p) != kPer || inside(p) || span_last(p) != p)) continue;
      put(label_at(h) == kOrg ? span_first(h) : h, p, kOrg);
      h = p;
    }
    // "Kuhlmann Küchenstudio", "Weber Präzisionsteile": the owner's surname
    // before the trade word names the firm too, where no given name, title
    // or other capitalised word before it makes it a person's name.
    for (size_t p = 0; p + 1 < n_; ++p) {
      const size_t h = p + 1;
      if (!cap(p) || !has(p, kSurname) || has(p, kGiven) || has(p, kPlace) || has(p, kTitle) ||
          new_line(h) || !trade_head(h) || begins(h, kOrgCue) || all_caps(p) != all_caps(h))
        continue;
      if (h + 1 < n_ && !new_line(h + 1) && (cap(h + 1) || begins(h + 1, kLegal))) continue;
      if (p > 0 && !new_line(p) && !t_[p].wide_gap &&
          (has(p - 1, kGiven) || has(p - 1, kTitle) || address_form(p - 1) || has(p - 1, kRole) ||
           (cap(p - 1) && !sentence_start(p))))
        continue;
      const bool free = label_at(p) < 0 || (label_at(p) == kPer && span_last(p) <= h);
      if (!free || (label_at(h) >= 0 && span_last(h) != h) || (label_at(p) >= 0 && inside(p)))
        continue;
      if (label_at(h) >= 0 && label_at(h) != kPer && span_first(h) != h) continue;
      labels_[p] = 1 + 2 * kOrg;
      labels_[h] = 2 + 2 * kOrg;
      p = h;
    }
    // "Zahnarztpraxis Dr. Kemal Aksoy", "Labor Dr. Hartmann & Kollegen": a
    // practice named after its doctor, anywhere in the text; the partners
    // after an ampersand belong to it.
    for (size_t h = 0; h + 2 < n_; ++h) {
      if (!trade_head(h) || (label_at(h) >= 0 && label_at(h) != kOrg)) continue;
      // A form of address makes the words before it a label or a job
      // ("Pflegedienstleitung Frau Gudrun Licht"), not a practice's name.
      size_t p = h + 1;
      while (p < n_ && has(p, kTitle) && !address_form(p) && !new_line(p)) ++p;
      if (p == h + 1 || p >= n_ || new_line(p) || label_at(p) != kPer || inside(p)) continue;
      size_t last = span_last(p);
      if (last + 2 < n_ && (is(last + 1, U"&") || is(last + 1, U"und")) && !new_line(last + 1) &&
          (is(last + 2, U"Kollegen") || is(last + 2, U"Partner") || is(last + 2, U"Kolleginnen")))
        last += 2;
      put(label_at(h) == kOrg ? span_first(h) : h, last, kOrg);
      h = last;
    }
  }

  // A trade word that heads a firm's name ("Hausmeisterservice",
  // "Zahnarztpraxis"), not a role or a given name.
  bool trade_head(size_t h) const {
    return cap(h) && has(h, kOrgWord) && !has(h, kRole) && !has(h, kTitle) && !has(h, kGiven) &&
           !all_caps(h);
  }

  // "Hahn, Otto" opening a row of a list or table: a surname, a comma and a
  // known given name are one name, the register form of it.
  void register_names() {
    for (size_t g = 2; g < n_; ++g) {
      // A given name that is also a firm ("Otto") may come tagged as one.
      const bool other = label_at(g) == kOrg || label_at(g) == kLoc;
      // So may the whole name ("Beck, Anna" in a table's cell).
      const bool other_whole = other && inside(g) && span_first(g) == g - 2 && span_last(g) == g;
      if (!has(g, kGiven) || !cap(g) || new_line(g) ||
          (other && !other_whole && (inside(g) || (g + 1 < n_ && inside(g + 1)))))
        continue;
      const size_t s = g - 2;
      if (!is(g - 1, U",") || new_line(g - 1) || !cap(s) || form(s).size() < 3) continue;
      if (!(new_line(s) || s == 0 || t_[s].wide_gap || is(s - 1, U"|"))) continue;
      // A common noun before the comma is a surname where the given name
      // fills the cell ("41   Acker, Georg   Hetzelsdorf 2").
      // ("Eichhorn, Stefan und Petra": a couple fills it too.)
      const bool couple = is(g + 1, U"und") && has(g + 2, kGiven) && !new_line(g + 2);
      const bool cell_end = g + 1 >= n_ || new_line(g + 1) || t_[g + 1].wide_gap ||
                            is(g + 1, U"|") || is(g + 1, U";") || couple;
      if ((!other_whole && (label_at(s) == kOrg || label_at(s) == kLoc)) || has(s, kTitle) ||
          ((has(s, kPlace) || (has(s, kCommon) && !cell_end)) && !has(s, kSurname)))
        continue;
      const size_t last = label_at(g) == kPer ? span_last(g) : g;
      if (last + 1 < n_ && inside(last + 1)) labels_[last + 1] -= 1;
      for (size_t k = s; k <= last; ++k) labels_[k] = 1 + 2 * kPer + (k > s ? 1 : 0);
      g = last;
    }
  }

  void legal_forms() {
    for (size_t j = 0; j < n_; ++j) {
      if (!begins(j, kLegal)) continue;
      size_t end = j;
      while (end + 1 < n_ && has(end + 1, kLegal) && !begins(end + 1, kLegal) && !new_line(end + 1))
        ++end;
      // "GmbH & Co. KG" may be marked as consecutive phrases.
      while (end + 1 < n_ && has(end + 1, kLegal) && !new_line(end + 1)) ++end;
      if (j == 0) continue;
      int left = label_at(j - 1);
      if (left == kLoc) {
        j = end;
        continue;
      }
      if (left >= 0) {
        put(firm_start_before(span_first(j - 1)), end, kOrg);
        j = end;
        continue;
      }
      int here = label_at(j);
      if (here == kOrg) {
        // "Hessische Baugeld Bank AG", "DEUTSCHE …": an adjective of a region
        // or a country opening the line or sentence belongs to the name.
        const size_t first = span_first(j);
        const size_t from = firm_start_before(first);
        if (from < first) put(from, end, kOrg);
        j = end;
        continue;
      }
      // Walk back over the words of the name on this line.
      size_t first = j;
      for (size_t k = j; k > 0 && j - k < 6; --k) {
        // A name never reaches back over a table's column gap
        // ("RECHTSFORM      Gesellschaft mit beschränkter Haftung").
        if (t_[k].wide_gap) break;
        size_t p = k - 1;
        auto f = form(p);
        bool connector = f == U"&" || f == U"+" || f == U"-" || f == U"und";
        if (has(p, kRole) || has(p, kOrgCue) || has(p, kLocCue) || has(p, kTitle) || stop_word(p))
          break;
        if (!(cap(p) || digit_start(p) || (connector && p > 0 && cap(p - 1)))) break;
        first = p;
        if (new_line(p)) break;
      }
      if (first < j) put(firm_start_before(first), end, kOrg);
      j = end;
    }
  }

  // Where a firm's name that the tagger or a legal form starts at `first`
  // really starts: "Gesellschaft für Wohneigentum mbH", "Verein für
  // Jugendhilfe e.V." (a body named for its purpose), "Hessische Baugeld
  // Bank AG" (an adjective of a region or country opening the sentence).
  size_t firm_start_before(size_t first) const {
    if (first >= 2 && !new_line(first) && label_at(first - 1) < 0 && is(first - 1, U"für") &&
        !new_line(first - 1) && label_at(first - 2) < 0 && cap(first - 2) &&
        ends_in(first - 2,
                {U"gesellschaft", U"verein", U"institut", U"zentrum", U"stiftung", U"verband",
                 U"akademie", U"genossenschaft", U"gemeinschaft", U"werkstatt"},
                false))
      return first - 2;
    if (first >= 1 && !new_line(first) && label_at(first - 1) < 0 &&
        club_abbreviation(form(first - 1)))
      return first - 1;
    if (first >= 1 && !new_line(first) && label_at(first - 1) < 0 && cap(first - 1)) {
      const size_t a = first - 1;
      const bool opens = sentence_start(a) || (a > 0 && stop_word(a - 1));
      const bool adjective = ends_in(a, {U"ische", U"ischer", U"isches", U"ischen"}, true) ||
                             to_lower(form(a)) == U"deutsche";
      if (opens && adjective) return a;
    }
    return first;
  }

  // "UAB „Vilniaus Guolių Prekyba“", "SIA Daugavas Metāls", "OOO Stroitel":
  // in the Baltic states and the former Soviet Union the legal form opens
  // the name, often with the name in quotes.
  void prefix_legal_forms() {
    static const std::u32string_view kPrefixForms[] = {U"UAB", U"SIA", U"OOO", U"ZAO",
                                                       U"PAO", U"TOO", U"JSC"};
    for (size_t i = 0; i + 1 < n_; ++i) {
      if (std::find(std::begin(kPrefixForms), std::end(kPrefixForms), form(i)) ==
              std::end(kPrefixForms) ||
          new_line(i + 1) || label_at(i + 1) == kLoc)
        continue;
      size_t last = i;
      if (opening_quote(i + 1)) {
        for (size_t k = i + 2; k < n_ && k <= i + 8 && !new_line(k); ++k) {
          if (closing_quote(k)) {
            last = k;
            break;
          }
        }
      } else {
        for (size_t k = i + 1; k < n_ && k <= i + 4 && !new_line(k) && cap(k) && !has(k, kLegal);
             ++k)
          last = k;
      }
      if (last == i) continue;
      put(i, last, kOrg);
      i = last;
    }
  }

  // The small words inside firm names that the walk back over a name stops
  // at: a Dutch or Flemish owner's particle or the brothers of a family firm
  // before it ("Van der Meulen Bouw B.V.", "Gebr. Lehmann") and a club's
  // founding year after it ("Ruderclub Lüneburg von 1883 e.V.").
  void firm_name_particles() {
    for (size_t i = 1; i < n_; ++i) {
      if (label_at(i) != kOrg || inside(i) || new_line(i)) continue;
      size_t first = i;
      // A Dutch or French owner's particle in small letters ("de Vries
      // Architektur GbR") too; a German "von" there is a preposition.
      if (i >= 2 && !new_line(i - 1) && (is(i - 1, U"der") || is(i - 1, U"den")) &&
          (is(i - 2, U"Van") || is(i - 2, U"Von") || is(i - 2, U"VAN") || is(i - 2, U"van")))
        first = i - 2;
      else if (is(i - 1, U"Van") || is(i - 1, U"De") || is(i - 1, U"Vande") ||
               is(i - 1, U"Gebrüder") || is(i - 1, U"Gebr.") || is(i - 1, U"van") ||
               is(i - 1, U"de"))
        first = i - 1;
      else if (i >= 2 && is(i - 1, U".") && is(i - 2, U"Gebr") && !new_line(i - 1))
        first = i - 2;  // "Gebr. Lehmann Maschinenbau GmbH": the brothers' firm
      if (first < i &&
          (first == 0 || label_at(first - 1) < 0 || new_line(first) || t_[first].wide_gap))
        put(first, i, kOrg);
    }
    // "Pensionskasse der Kessler Maschinenbau VVaG": a fund, foundation or
    // club of a firm is named with the firm in the genitive.
    for (size_t i = 2; i < n_; ++i) {
      if (label_at(i) != kOrg || inside(i) || new_line(i) || new_line(i - 1)) continue;
      if (!is(i - 1, U"der") && !is(i - 1, U"des")) continue;
      const size_t h = i - 2;
      if (label_at(h) >= 0 || !cap(h) || !institution_of_a_firm(h)) continue;
      put(h, span_last(i), kOrg);
    }
    for (size_t i = 0; i + 3 < n_; ++i) {
      if (label_at(i) != kOrg || span_last(i) != i) continue;
      const size_t v = i + 1, year = i + 2;
      if (!is(v, U"von") || new_line(v) || new_line(year) || !digits(year, 4)) continue;
      size_t last = year;
      if (label_at(year) == kOrg)
        last = span_last(year);
      else if (year + 1 < n_ && begins(year + 1, kLegal) && !new_line(year + 1))
        last = year + 1;
      while (last + 1 < n_ && has(last + 1, kLegal) && !begins(last + 1, kLegal) &&
             !new_line(last + 1))
        ++last;
      put(span_first(i), last, kOrg);
      i = last;
    }
  }

  // "Franchisenehmer", "Speicherverwaltung": a lone compound that ends in a
  // word for a party to a contract or in an abstract noun's ending, or that
  // follows an article, names nobody, unless a name lexicon, a title or a
  // form of address says it does. Compounds ending in "-mann", "-berg" or
  // "-stein" are left alone: many surnames are built like them.
  void nouns_for_people() {
    static const std::u32string kHeads[] = {
        U"nehmer",    U"geber",      U"inhaber",    U"halter",      U"führer",
        U"berater",   U"empfänger",  U"schuldner",  U"gläubiger",   U"mieter",
        U"pächter",   U"käufer",     U"teilnehmer", U"eigentümer",  U"besitzer",
        U"betreiber", U"hersteller", U"vertreter",  U"beauftragte", U"bevollmächtigte",
        U"ung",       U"heit",       U"keit",       U"schaft",      U"tion",
        U"tät",       U"ismus",      U"tabelle",    U"verwaltung",  U"nummer"};
    static const std::u32string kEndings[] = {U"", U"s", U"n", U"in", U"innen", U"en", U"r"};
    for (size_t i = 0; i < n_; ++i) {
      if (label_at(i) != kPer || inside(i) || (i + 1 < n_ && inside(i + 1))) continue;
      if (has(i, kGiven) || has(i, kSurname) || all_caps(i) || form(i).size() < 8) continue;
      if (i > 0 && (has(i - 1, kTitle) || address_form(i - 1))) continue;
      const std::u32string lower = to_lower(form(i));
      const std::u32string_view word(lower);
      bool noun = false;
      for (std::u32string_view ending : kEndings) {
        if (!word.ends_with(ending)) continue;
        // At least four letters of the compound's first part before the head.
        const std::u32string_view stem = word.substr(0, word.size() - ending.size());
        for (std::u32string_view head : kHeads)
          noun = noun || (stem.size() >= head.size() + 4 && stem.ends_with(head));
      }
      // "in der dritten Tastaturebene": a compound after an article, or an
      // article and an adjective, is a noun; a surname takes no article.
      const bool after_article =
          i > 0 && !new_line(i) &&
          (article(i - 1) || (i > 1 && !new_line(i - 1) && article(i - 2) && !form(i - 1).empty() &&
                              is_lower(form(i - 1)[0])));
      noun = noun || (after_article && has(i, kCompound));
      if (noun) labels_[i] = 0;
    }
  }

  bool article(size_t i) const {
    static const std::unordered_set<std::u32string> kArticles = {
        U"der", U"die",  U"das",   U"den",   U"dem",  U"des",
        U"ein", U"eine", U"einer", U"einem", U"eines"};
    return kArticles.count(to_lower(form(i))) > 0;
  }

  // Words that open a sentence or a phrase but never a company name.
  bool stop_word(size_t i) const {
    static const std::unordered_set<std::u32string> kWords = {
        U"die",      U"der",   U"das",   U"den",   U"dem",   U"des",  U"ein",  U"eine",
        U"einer",    U"eines", U"einem", U"mit",   U"von",   U"vom",  U"bei",  U"beim",
        U"an",       U"am",    U"für",   U"gegen", U"durch", U"zur",  U"zum",  U"oder",
        U"sowie",    U"auch",  U"ist",   U"sind",  U"war",   U"wird", U"sehr", U"geehrte",
        U"geehrter", U"in",    U"im",    U"auf",   U"aus",   U"nach", U"über", U"unter",
        U"zwischen", U"als",   U"wie",   U"dass",  U"wir",   U"sie",  U"ihr",  U"ihre",
        U"unsere",   U"unser", U"laut",  U"gemäß"};
    return kWords.count(to_lower(form(i))) > 0;
  }

  bool address_form(size_t i) const {
    std::u32string lower = to_lower(form(i));
    return lower == U"herr" || lower == U"herrn" || lower == U"frau" || lower == U"hr." ||
           lower == U"fr." || lower == U"frl." || lower == U"mr" || lower == U"mr." ||
           lower == U"mrs" || lower == U"mrs." || lower == U"ms" || lower == U"ms.";
  }

  void forms_of_address() {
    for (size_t i = 0; i + 1 < n_; ++i) {
      if (!address_form(i) || !cap(i)) continue;
      if (label_at(i) == kOrg && inside(i)) firm_before_form_of_address(i);
      size_t k = i + 1;
      while (k < n_ && !new_line(k) && (has(k, kTitle) || has(k, kRole)) && k < i + 5) ++k;
      if (k >= n_ || new_line(k) || !cap(k) || has(k, kLegal)) continue;
      // Where the tagger found part of the name ("Herr Dauren" of "Herr
      // Dauren Seitkali"), the rest joins it.
      const bool tagged = label_at(k) == kPer && !inside(k);
      if (label_at(k) >= 0 && !tagged) continue;
      if (!tagged && has(k, kCommon) && !has(k, kSurname) && !has(k, kGiven)) continue;
      size_t last = tagged ? span_last(k) : k;
      const size_t from = last + 1;
      for (size_t m = from; m < n_ && m < from + 3 && !new_line(m) && label_at(m) < 0; ++m) {
        auto f = form(m);
        bool particle =
            f == U"von" || f == U"van" || f == U"de" || f == U"zu" || f == U"der" || f == U"den";
        if (particle && m + 1 < n_ && cap(m + 1)) continue;
        if (!cap(m) || has(m, kLegal)) break;
        if (has(m, kCommon) && !has(m, kSurname) && !has(m, kGiven)) break;
        last = m;
      }
      put(k, last, kPer);
      i = last;
    }
  }

  // "02.03.24, 09:14 - Olena: …", "[14.03.24, 18:02:11] Tom Baumann: …":
  // in a chat's export the words between a message's time and the colon
  // name who wrote it.
  void chat_speakers() {
    for (size_t i = 0; i + 6 < n_; ++i) {
      if (!(i == 0 || new_line(i))) continue;
      size_t k = i;
      if (is(k, U"[")) ++k;
      if (!digit_start(k) || form(k).size() < 6 || form(k).find(U'.') == std::u32string_view::npos)
        continue;
      ++k;
      if (is(k, U",")) ++k;
      // The time: hours, a colon, minutes and perhaps seconds.
      if (!(k + 2 < n_ && digits(k, 2) && is(k + 1, U":") && digits(k + 2, 2))) continue;
      k += 3;
      if (k + 1 < n_ && is(k, U":") && digits(k + 1, 2)) k += 2;
      if (!(is(k, U"]") || is(k, U"-") || is(k, U"\u2013"))) continue;
      const size_t first = ++k;
      while (k < n_ && k < first + 4 && !new_line(k) && letters(k)) ++k;
      if (k == first || k >= n_ || !is(k, U":") || new_line(k)) continue;
      if (label_at(first) >= 0 && label_at(first) != kPer) continue;
      put(first, k - 1, kPer);
      for (size_t m = first; m < k; ++m) speakers_.insert(std::u32string(form(m)));
      i = k;
    }
    // "Ramazan Y. 20:03: ja noch da": the name before the time.
    for (size_t i = 0; i + 4 < n_; ++i) {
      if (!(i == 0 || new_line(i)) || !cap(i)) continue;
      size_t k = i;
      while (k < n_ && k < i + 3 && (k == i || !new_line(k)) && (letters(k) || initial(k))) ++k;
      if (k == i || k + 3 >= n_ || !(digits(k, 2) || digits(k, 1)) || !is(k + 1, U":") ||
          !digits(k + 2, 2) || !is(k + 3, U":") || new_line(k))
        continue;
      // "Beginn 19:30: Einlass" is a schedule: a word of the language that
      // no name list knows writes no message.
      bool name = true;
      for (size_t m = i; m < k && name; ++m)
        name = initial(m) || has(m, kGiven) || has(m, kSurname) || !language_word(m);
      if (!name || (label_at(i) >= 0 && label_at(i) != kPer)) continue;
      put(i, k - 1, kPer);
      for (size_t m = i; m < k; ++m) speakers_.insert(std::u32string(form(m)));
      i = k + 3;
    }
  }

  // "Y.", "K.": a capital and a full stop, an initial.
  bool initial(size_t i) const {
    return form(i).size() == 2 && is_upper(form(i)[0]) && form(i)[1] == U'.';
  }

  // "GNU General Public License", "SIL Open Font License": a licence's name
  // is English words, acronyms and a version before "License", never a
  // person, and no firm either.
  void licence_names() {
    for (size_t k = 1; k < n_; ++k) {
      const std::u32string f = to_lower(form(k));
      if (!cap(k) || (f != U"license" && f != U"licence" && f != U"lizenz")) continue;
      size_t first = k;
      // The name may wrap onto the next line of a paragraph.
      while (first > 0 && k - first < 6 && t_[first].newlines_before <= 1) {
        const size_t p = first - 1;
        // Before the English word any capitalised word belongs to the name
        // ("General" is a German noun and a given name too).
        const bool word =
            cap(p) && letters(p) && (has(p, kEnglish) || all_caps(p) || f != U"lizenz");
        if (!word && !digit_start(p)) break;
        first = p;
      }
      if (first == k) continue;
      for (size_t m = first; m <= k; ++m) labels_[m] = 0;
      if (k + 1 < n_ && inside(k + 1)) labels_[k + 1] -= 1;
    }
  }

  // "(nachfolgend „Emittentin“)", "– „Creatorin“ –": a contract's defined
  // term that is no word of a name before it is the party's role, there and
  // wherever it recurs alone.
  void defined_roles() {
    std::unordered_set<std::u32string> roles;
    for (size_t q = 2; q + 1 < n_; ++q) {
      if (!opening_quote(q - 1) || !closing_quote(q + 1) || !cap(q) || !letters(q)) continue;
      const bool cued =
          short_name_cue(q - 2) || (is(q - 2, U"\u2013") && q + 2 < n_ && is(q + 2, U"\u2013"));
      if (!cued) continue;
      const std::u32string lower = to_lower(form(q));
      bool named = false;
      for (size_t k = q > 80 ? q - 80 : 0; k + 2 < q && !named; ++k)
        named = labels_[k] != 0 && to_lower(form(k)) == lower;
      if (!named) roles.insert(std::u32string(form(q)));
    }
    if (roles.empty()) return;
    for (size_t i = 0; i < n_; ++i) {
      if (labels_[i] == 0 || inside(i) || (i + 1 < n_ && inside(i + 1))) continue;
      if (roles.count(std::u32string(form(i))) && !firm_names_.count(std::u32string(form(i))))
        labels_[i] = 0;
    }
  }

  // "an Sonn- und Feiertagen", "Kranken- und Pflegeversicherung": a word
  // with a hyphen before "und", "oder" or a comma is the first part of a
  // compound whose rest the next word gives, never a name or place alone.
  void truncated_compounds() {
    for (size_t i = 0; i + 2 < n_; ++i) {
      const int entity = label_at(i);
      if ((entity != kPer && entity != kLoc) || inside(i) || span_last(i) != i) continue;
      const size_t h = i + 1;
      if (!is(h, U"-") || t_[h].start != t_[i].end || t_[h + 1].start == t_[h].end) continue;
      if (!(is(h + 1, U"und") || is(h + 1, U"oder") || is(h + 1, U",") || is(h + 1, U"bzw.") ||
            is(h + 1, U"sowie")))
        continue;
      labels_[i] = 0;
    }
  }

  // "A02", "C3": a row's or a stall's label in a table is no entity.
  void row_labels() {
    auto code = [&](size_t i) {
      const std::u32string_view f = form(i);
      size_t k = 0;
      while (k < f.size() && is_upper(f[k])) ++k;
      return k > 0 && k <= 2 && f.size() <= 5 && k < f.size() &&
             std::all_of(f.begin() + k, f.end(), is_digit);
    };
    for (size_t i = 0; i < n_; ++i) {
      if (labels_[i] == 0 || !code(i)) continue;
      const bool alone = !inside(i) && !(i + 1 < n_ && inside(i + 1));
      // A span that runs from the row above into the label ends before it.
      const bool opens_row = inside(i) && new_line(i);
      if (!alone && !opens_row) continue;
      labels_[i] = 0;
      if (i + 1 < n_ && inside(i + 1)) labels_[i + 1] -= 1;
    }
  }

  // "Ladeneinheit EG.07", "im EG links": the ground floor, not a
  // cooperative's legal form.
  void ground_floors() {
    for (size_t i = 1; i < n_; ++i) {
      if (!is(i, U"EG") || label_at(i) != kOrg || !inside(i) || span_last(i) != i) continue;
      const bool numbered =
          i + 1 < n_ && t_[i + 1].start == t_[i].end &&
          (digit_start(i + 1) || (is(i + 1, U".") && i + 2 < n_ &&
                                  t_[i + 2].start == t_[i + 1].end && digit_start(i + 2)));
      const bool placed =
          i + 1 < n_ && (is(i + 1, U"links") || is(i + 1, U"rechts") || is(i + 1, U"Mitte"));
      if (!numbered && !placed) continue;
      // The span was the floor and the unit's name before it.
      for (size_t m = span_first(i); m <= i; ++m) labels_[m] = 0;
    }
  }

  // "Richard M. Stahlberg": after a given name and a middle initial the
  // capitalised word is the surname, even a town's name.
  void surnames_after_initials() {
    for (size_t i = 1; i + 1 < n_; ++i) {
      if (label_at(i) != kPer || !initial(i) || span_last(i) != i) continue;
      const size_t first = span_first(i);
      if (first == i || !has(first, kGiven)) continue;
      const size_t k = i + 1;
      const bool lone_place = label_at(k) == kLoc && !inside(k) && span_last(k) == k;
      if (new_line(k) || !cap(k) || !letters(k) || form(k).size() < 3 || has(k, kTitle) ||
          has(k, kLegal) || (label_at(k) >= 0 && !lone_place))
        continue;
      labels_[k] = 0;
      put(first, k, kPer);
      i = k;
    }
  }

  // "er heißt eigentlich Artem", "die Kosten für Lina": a known given name
  // that is no word of any language the lexicons know stands for a person
  // also alone, inside a sentence.
  void lone_given_names() {
    for (size_t i = 1; i < n_; ++i) {
      if (labels_[i] != 0 || !has(i, kGiven) || !cap(i) || all_caps(i) || !letters(i) ||
          form(i).size() < 3 || sentence_start(i) || language_word(i) || has(i, kEnglish) ||
          has(i, kPlace) || has(i, kTitle) || has(i, kRole) || has(i, kKnownFirm) ||
          has(i, kOrgWord))
        continue;
      if (i + 1 < n_ && !new_line(i + 1) && (cap(i + 1) || is(i + 1, U"-"))) continue;
      if (article(i - 1) && !is(i - 1, U"einem") && !is(i - 1, U"einer")) continue;
      // A model after its make ("Skoda Octavia"), a name in quotes (a
      // pet's, a product's), a word in a table's cells or in brackets.
      const bool cell = t_[i].wide_gap || (i + 1 < n_ && t_[i + 1].wide_gap);
      const bool after_word =
          !new_line(i) && cap(i - 1) && !has(i - 1, kRole) && !sentence_start(i - 1);
      // After a comma and a capitalised word it would be a register form's
      // given name, which other rules weigh ("Köln, Anna" is none).
      const bool after_comma = is(i - 1, U",") && i >= 2 && cap(i - 2);
      if (after_word || after_comma || has(i - 1, kKnownFirm) || has(i - 1, kOrgWord) ||
          opening_quote(i - 1) || cell || is(i - 1, U"(") ||
          (is(i + 1, U",") && digit_start(i + 2)))
        continue;
      labels_[i] = 1 + 2 * kPer;
    }
  }

  // "mit Murat und Dennis": a known given name that is no word of the
  // language, joined by "und", "oder" or a comma to a person's given name
  // standing alone, is a person named the same way.
  void given_names_in_pairs() {
    auto lone_given = [&](size_t k) {
      return k < n_ && label_at(k) == kPer && !inside(k) && span_last(k) == k && has(k, kGiven);
    };
    auto joint = [&](size_t k) { return is(k, U"und") || is(k, U"oder") || is(k, U","); };
    for (size_t i = 2; i < n_; ++i) {
      if (labels_[i] != 0 || !has(i, kGiven) || !cap(i) || all_caps(i) || !letters(i) ||
          has(i, kCommon) || has(i, kCommonLower) || has(i, kDictLower) || has(i, kPlace) ||
          has(i, kTitle) || new_line(i))
        continue;
      if (i + 1 < n_ && !new_line(i + 1) && cap(i + 1)) continue;  // a full name: left to others
      const bool after = joint(i - 1) && !new_line(i - 1) && lone_given(i - 2);
      const bool before = i + 2 < n_ && joint(i + 1) && !new_line(i + 2) && lone_given(i + 2);
      if (after || before) labels_[i] = 1 + 2 * kPer;
    }
  }

  // "Pflegedienstleitung Frau Gudrun Licht": a firm's span that runs into
  // the form of address `i` ends before it, unless a legal form follows
  // ("Praxis Frau Dr. Beck GmbH"); a lone job title or noun left before it
  // is no firm.
  void firm_before_form_of_address(size_t i) {
    const size_t first = span_first(i);
    const size_t last = span_last(i);
    for (size_t m = i + 1; m <= last; ++m)
      if (has(m, kLegal)) return;
    for (size_t m = i; m <= last; ++m) labels_[m] = 0;
    if (i == first + 1 &&
        (has(first, kCommon) || has(first, kCompound) || has(first, kRole) || !cap(first)))
      labels_[first] = 0;
  }

  // Bare later mentions: words of a person's name (also with a genitive -s
  // or in capitals) and the first word of a company name with a legal form.
  // The exact words of a name of two or more words are left to the service's
  // name-part expansion, which finds them in the whole text; here only what
  // it cannot see. One pass over the text with hash look-ups.
  void later_mentions() {
    struct Name {
      int entity;
      bool exact;  // the written form itself counts too
    };
    std::unordered_map<std::u32string, Name> names;     // by written form
    std::unordered_map<std::u32string, Name> capitals;  // by lower-case form
    std::unordered_set<std::u32string> adjectives;      // firms' opening adjectives
    const std::vector<Span> current = spans_from_labels(labels_);
    auto add = [&](size_t i, int entity, bool exact) {
      std::u32string f(form(i));
      auto [it, fresh] = names.emplace(f, Name{entity, exact});
      if (!fresh && exact) it->second.exact = true;
      capitals.emplace(to_lower(f), Name{entity, true});
    };
    for (const Span& s : current) {
      if (s.entity == kPer) {
        size_t words = 0;
        for (size_t i = s.first; i <= s.last; ++i)
          words += cap(i) && form(i).size() >= 3 && !has(i, kTitle);
        for (size_t i = s.first; i <= s.last; ++i) {
          auto f = form(i);
          if (f.size() < 3 || !cap(i) || has(i, kTitle) || has(i, kCommon) || has(i, kCommonLower))
            continue;
          add(i, kPer, words < 2);
        }
      } else if (s.entity == kOrg && s.last > s.first && has(s.last, kLegal)) {
        size_t i = s.first;
        auto f = form(i);
        // A trade word ("Autohaus", "Logistik") recurs for any firm of the
        // trade; a coined word built on one ("Gartenwelt") names this firm.
        const bool trade_word = begins(i, kOrgWord) || (has(i, kOrgWord) && has(i, kDictionary));
        if (f.size() < 3 || !cap(i) || has(i, kLegal) || trade_word || has(i, kGiven)) continue;
        if (has(i, kCommonLower)) {
          // "Hanseatische Krankenversicherung a. G.", later "Ihre
          // Hanseatische": an adjective recurs for the firm only where it
          // stands alone, capitalised inside a sentence.
          adjectives.insert(std::u32string(f));
          firm_names_.insert(std::u32string(f));
          continue;
        }
        // A short common noun ("Haus", "Sonne") recurs as a noun; a long
        // compound ("Nordstern", "Alpenland") hardly does in the text of a
        // firm named after it.
        if (has(i, kCommon) && f.size() < 8) continue;
        // A town's name recurs in the firm's short name as often as for the
        // town; where the tagger reads a place, the place stays.
        add(i, kOrg, true);
        firm_names_.insert(std::u32string(f));
      }
    }
    // "Gartenwelt Vertriebs GmbH (nachfolgend „Gartenwelt“)": a word of a
    // firm's name that the text defines as its short name names the firm
    // wherever it recurs, even a word that has other uses ("Kurz"), and in
    // any case ("NORDFELS GMBH …, nachfolgend „Nordfels“").
    auto define_short_name = [&](const Span& s, size_t q) {
      for (size_t k = s.first; k <= s.last; ++k) {
        if (to_lower(form(k)) != to_lower(form(q)) || has(k, kLegal) || has(k, kTitle)) continue;
        if (labels_[q] == 0) labels_[q] = 1 + 2 * kOrg;
        std::u32string f(form(q));
        names[f] = Name{kOrg, true};
        capitals.emplace(to_lower(f), Name{kOrg, true});
        firm_names_.insert(f);
        return;
      }
    };
    for (const Span& s : current) {
      if (s.entity != kOrg) continue;
      // The firm's address may stand between the name and the definition.
      bool defined = false;
      for (size_t q = s.last + 1; q + 2 < n_ && q <= s.last + 16 && !new_line(q); ++q) {
        if (label_at(q) == kLoc) continue;
        if (label_at(q) >= 0 || is(q, U".")) break;
        if (!opening_quote(q) || !closing_quote(q + 2) || !cap(q + 1)) continue;
        define_short_name(s, q + 1);
        defined = true;
        break;
      }
      // A contract's party block runs over lines (address, register court,
      // representatives) before the cue that defines its short name; the
      // block ends where the next firm's name opens a line or a full stop
      // stands.
      for (size_t q = s.last + 1; !defined && q + 3 < n_ && q <= s.last + 60; ++q) {
        if ((label_at(q) == kOrg && !inside(q) && new_line(q)) || is(q, U".")) break;
        if (!short_name_cue(q) || !opening_quote(q + 1) || !cap(q + 2) || !closing_quote(q + 3))
          continue;
        // A role the firm plays in the contract ("Rechtsanwälte",
        // "Vermieterin") is no name of it, even where its name holds it.
        // A trade word ("Pflegedienst") recurs for any firm of the trade.
        // A coined compound ("Nordfels") is the firm's own word.
        const bool word = has(q + 2, kCommon) || has(q + 2, kRole) || has(q + 2, kOrgWord) ||
                          begins(q + 2, kOrgWord) || has(q + 2, kDictionary);
        if (!word) define_short_name(s, q + 2);
        defined = true;
      }
      // "Hamburger Sparkasse (Haspa)": a short form in brackets right after
      // the name, opening with the name's first letter ("(Germany)" after
      // "Nordtec Ltd" is where the firm sits).
      const size_t b = s.last + 1;
      if (b + 2 < n_ && is(b, U"(") && is(b + 2, U")") && !new_line(b + 1) && cap(b + 1) &&
          to_lower(form(b + 1).substr(0, 1)) == to_lower(form(s.first).substr(0, 1)) &&
          form(b + 1).size() >= 2 && !has(b + 1, kPlace) && !has(b + 1, kLegal) &&
          !has(b + 1, kTitle) && !(has(b + 1, kCommon) && !all_caps(b + 1)) && letters(b + 1)) {
        std::u32string f(form(b + 1));
        if (labels_[b + 1] == 0 || (label_at(b + 1) == kPer && span_last(b + 1) == b + 1))
          labels_[b + 1] = 1 + 2 * kOrg;
        names[f] = Name{kOrg, true};
        firm_names_.insert(f);
      }
    }
    if (names.empty() && adjectives.empty()) return;
    for (size_t i = 0; i < n_; ++i) {
      if (!adjectives.empty() && labels_[i] == 0 && cap(i) && !sentence_start(i) &&
          adjectives.count(std::u32string(form(i))) &&
          !(i + 1 < n_ && cap(i + 1) && !new_line(i + 1))) {
        labels_[i] = 1 + 2 * kOrg;
        continue;
      }
      // "Kolbe" alone, where the text names "Kolbe Haustechnik GmbH": the
      // tagger reads a lone surname as a person, but without a title or a
      // form of address before it the firm is meant.
      if (label_at(i) == kPer && !inside(i) && !(i + 1 < n_ && inside(i + 1)) &&
          firm_names_.count(std::u32string(form(i))) &&
          !(i > 0 && (has(i - 1, kTitle) || address_form(i - 1)))) {
        labels_[i] = 1 + 2 * kOrg;
        continue;
      }
      if (labels_[i] != 0 || !cap(i)) continue;
      std::u32string f(form(i));
      int entity = -1;
      auto it = names.find(f);
      if (it != names.end() && it->second.exact) entity = it->second.entity;
      if (entity < 0 && f.size() > 3 &&
          (f.back() == U's' || f.back() == U'\u2019' || f.back() == U'\'')) {
        it = names.find(f.substr(0, f.size() - 1));
        if (it != names.end()) entity = it->second.entity;
      }
      if (entity < 0 && f.size() >= 3 && all_caps(i)) {
        auto c = capitals.find(to_lower(f));
        if (c != capitals.end()) entity = c->second.entity;
      }
      if (entity >= 0) labels_[i] = 1 + 2 * entity;
    }
  }

  // Districts and villages that no gazetteer lists. "wohnt in Stadeln",
  // "in Bad Cannstatt": after "in", "aus", "nach" or "bei" a word that no
  // dictionary knows and that ends the way German places do. "Bochum-
  // Weitmar" in an address: the district names the place where it stands
  // alone in the same text.
  void districts() {
    static const std::initializer_list<std::u32string_view> kPlaceEnds = {
        U"dorf",   U"hausen", U"heim",  U"ingen",  U"bach",  U"berg",    U"burg",  U"stadt",
        U"stedt",  U"feld",   U"felde", U"rode",   U"hagen", U"kirchen", U"leben", U"witz",
        U"itz",    U"ow",     U"wede",  U"sen",    U"rup",   U"trup",    U"loh",   U"lohe",
        U"furt",   U"brück",  U"hofen", U"weiler", U"rath",  U"scheid",  U"bruch", U"beck",
        U"büttel", U"werder", U"fehn",  U"siel",   U"eln",   U"viertel", U"mar",   U"ern"};
    auto unknown = [&](size_t k) {
      return cap(k) && !all_caps(k) && letters(k) && form(k).size() >= 5 && labels_[k] == 0 &&
             !language_word(k) && !has(k, kEnglish) && !has(k, kGiven) && !has(k, kTitle) &&
             !has(k, kRole) && !has(k, kLegal) && !has(k, kOrgWord);
    };
    for (size_t i = 0; i + 1 < n_; ++i) {
      if (!(is(i, U"in") || is(i, U"aus") || is(i, U"nach") || is(i, U"bei"))) continue;
      size_t k = i + 1;
      if (new_line(k)) continue;
      const bool spa = (is(k, U"Bad") || is(k, U"Sankt") || is(k, U"St.")) && k + 1 < n_ &&
                       !new_line(k + 1) && cap(k + 1) && letters(k + 1);
      const size_t w = spa ? k + 1 : k;
      if (labels_[k] != 0 || !(spa ? cap(w) && labels_[w] == 0 : unknown(w))) continue;
      if (!spa && !ends_in(w, kPlaceEnds, true)) continue;
      // A name continues after it ("in Stadeln Nord" is left to others).
      if (w + 1 < n_ && !new_line(w + 1) && cap(w + 1)) continue;
      put(k, w, kLoc);
      i = w;
    }
    for (size_t i = 0; i + 1 < n_; ++i) {
      // "· Sitz Aalen ·": a firm's seat in its footer.
      if (is(i, U"Sitz") && labels_[i + 1] == 0 && !new_line(i + 1) && has(i + 1, kPlace) &&
          cap(i + 1)) {
        const size_t last = place_after(i + 1);
        if (last > i) put(i + 1, last, kLoc);
        continue;
      }
      // "zwischen Diekholzen und Söhre": the other end of a way between
      // two places.
      if (is(i, U"zwischen") && i + 3 < n_ && label_at(i + 1) == kLoc && !inside(i + 1) &&
          span_last(i + 1) == i + 1 && is(i + 2, U"und") && unknown(i + 3) && !new_line(i + 3) &&
          !(i + 4 < n_ && !new_line(i + 4) && cap(i + 4)))
        put(i + 3, i + 3, kLoc);
    }
    // Districts that a hyphenated place of the text names.
    std::unordered_set<std::u32string> parts;
    for (size_t i = 0; i < n_; ++i) {
      if (label_at(i) != kLoc) continue;
      const std::u32string_view f = form(i);
      const size_t hyphen = f.find(U'-');
      if (hyphen == std::u32string_view::npos || hyphen == 0 || hyphen + 4 > f.size()) continue;
      if (!has(i, kPlace) && !(i > 0 && label_at(i - 1) == kLoc && digits(i - 1, 5))) continue;
      const std::u32string part(f.substr(hyphen + 1));
      if (part.find(U'-') == std::u32string::npos && is_upper(part[0])) parts.insert(part);
    }
    if (parts.empty()) return;
    for (size_t i = 0; i < n_; ++i) {
      if (labels_[i] != 0 || !cap(i) || !parts.count(std::u32string(form(i)))) continue;
      if (has(i, kCommon) || has(i, kDictionary)) continue;
      labels_[i] = 1 + 2 * kLoc;
    }
  }

  // A place after a location cue: after a phrase such as "wohnhaft in" or
  // "Sitz:" any capitalised words that are no dictionary nouns; after a
  // single word ("in", "aus") only a known place.
  void cued_places() {
    for (size_t i = 0; i + 1 < n_; ++i) {
      if (!has(i, kLocCue) || (i + 1 < n_ && has(i + 1, kLocCue) && !begins(i + 1, kLocCue)))
        continue;
      size_t cue_start = i;
      while (cue_start > 0 && has(cue_start - 1, kLocCue) && !begins(cue_start, kLocCue))
        --cue_start;
      const bool phrase = i > cue_start || form(i).back() == U':';
      size_t k = i + 1;
      if (new_line(k) && !phrase) continue;
      if (!cap(k) || label_at(k) >= 0 || has(k, kCommon) || has(k, kTitle) || has(k, kRole) ||
          has(k, kLegal))
        continue;
      // A place that is a given name too ("in Verona") is a place when no
      // surname can follow it and the cue is no "bei" ("bei Verena").
      const bool given_alone = has(k, kGiven) && form(i) != U"bei" && form(i) != U"Bei" &&
                               (k + 1 >= n_ || new_line(k + 1) || !cap(k + 1));
      if (!phrase && (!has(k, kPlace) || (has(k, kGiven) && !given_alone) || has(k, kSurname)))
        continue;
      if (phrase && !has(k, kPlace) && (has(k, kDictionary) || has(k, kCompound))) continue;
      size_t last = place_after(k);
      if (last < k) continue;
      put(k, last, kLoc);
      i = last;
    }
  }

  // "Regina Lehmann, Forst (Lausitz).", "Beck GmbH, Köln": a known town
  // after a person's or a firm's name and a comma, closing the sentence or
  // the line, is where the person lives or the firm sits.
  void residences() {
    for (size_t i = 2; i < n_; ++i) {
      if (labels_[i] != 0 || !is(i - 1, U",") || label_at(i - 2) < 0 || label_at(i - 2) == kLoc ||
          new_line(i) || new_line(i - 1) || !begins(i, kPlace) || !cap(i))
        continue;
      const size_t last = place_after(i);
      if (last < i) continue;
      bool free = true;
      for (size_t k = i; k <= last; ++k) free = free && labels_[k] == 0;
      // The place closes the sentence, the line or a register row's field
      // ("Okafor, Chukwuemeka, Kirchzarten, *13.01.1979"; "S.r.l., Bozen:").
      const size_t next = last + 1;
      const bool closes = next >= n_ || new_line(next) || is(next, U".") || is(next, U";") ||
                          is(next, U":") ||
                          (is(next, U",") && next + 1 < n_ &&
                           (is(next + 1, U"*") || is(next + 1, U"geb.") || digit_start(next + 1)));
      if (!free || !closes) continue;
      put(i, last, kLoc);
      i = last;
    }
  }

  // Towns the tagger misses where the layout tells them: a town with its
  // country ("Lahti, Finnland", also where the tagger found the town), a
  // firm's town in brackets after its name ("Talvera France SAS (Lyon)")
  // and a town of the USA with its state ("Austin, TX 78701", "Columbus,
  // Ohio"), which also closes a street before it ("4100 Research Parkway,
  // Suite 12, Charlotte, NC 28262").
  void towns_abroad() {
    for (size_t i = 0; i + 2 < n_; ++i) {
      if (label_at(i) == kLoc && span_last(i) == i) {
        const size_t last = country_after(i);
        if (last > i) {
          put(span_first(i), last, kLoc);
          i = last;
        }
        continue;
      }
      if (label_at(i) >= 0 || !cap(i) || !has(i, kPlace) || has(i, kTitle)) continue;
      const size_t last = country_after(place_after(i));
      const bool in_brackets = i > 0 && is(i - 1, U"(") && i >= 2 && label_at(i - 2) == kOrg &&
                               span_last(i - 2) == i - 2 && is(last + 1, U")");
      if (last > i && country(last)) {
        put(i, last, kLoc);
      } else if (in_brackets) {
        put(i, last, kLoc);
      } else {
        continue;
      }
      i = last;
    }
    for (size_t i = 2; i < n_; ++i) {
      if (new_line(i) || !is(i - 1, U",") || new_line(i - 1) || !us_state(i)) continue;
      size_t last = i;
      if (digits(i + 1, 5) && !new_line(i + 1)) {
        last = i + 1;
        if (is(last + 1, U"-") && digits(last + 2, 4)) last += 2;
      } else if (all_caps(i) && country_after(i) == i) {
        continue;  // a state's code alone is a code for anything
      }
      last = country_after(last);
      // The town: capitalised words before the comma.
      size_t first = i - 1;
      while (first > 0 && first + 3 >= i && cap(first - 1) && !new_line(first) &&
             (label_at(first - 1) < 0 || label_at(first - 1) == kLoc))
        --first;
      if (first == i - 1) continue;
      // "Suite 1200," or "Floor 3," and the street before the town.
      size_t k = first;
      if (k >= 3 && is(k - 1, U",") && digit_start(k - 2) && !new_line(k - 1) &&
          (is(k - 3, U"Suite") || is(k - 3, U"Floor") || is(k - 3, U"Apt") || is(k - 3, U"Unit")))
        k -= 3;
      else if (k >= 4 && is(k - 1, U",") && digit_start(k - 2) && is(k - 3, U".") &&
               is(k - 4, U"Apt"))
        k -= 4;
      if (k >= 2 && is(k - 1, U",") && !new_line(k - 1)) {
        if (label_at(k - 2) == kLoc) {
          first = span_first(k - 2);
        } else {
          size_t s = k - 2, words = 0;
          while (s > 0 && cap(s) && !new_line(s) && words < 4) --s, ++words;
          if (words > 0 && digit_start(s) && (s == 0 || new_line(s) || !digit_start(s - 1)))
            first = s;
        }
      }
      put(first, last, kLoc);
      i = last;
    }
  }

  bool us_state(size_t i) const {
    static const std::unordered_set<std::u32string> kStates = {
        U"AL",           U"AK",          U"AZ",
        U"AR",           U"CA",          U"CO",
        U"CT",           U"DE",          U"FL",
        U"GA",           U"HI",          U"ID",
        U"IL",           U"IN",          U"IA",
        U"KS",           U"KY",          U"LA",
        U"ME",           U"MD",          U"MA",
        U"MI",           U"MN",          U"MS",
        U"MO",           U"MT",          U"NE",
        U"NV",           U"NH",          U"NJ",
        U"NM",           U"NY",          U"NC",
        U"ND",           U"OH",          U"OK",
        U"OR",           U"PA",          U"RI",
        U"SC",           U"SD",          U"TN",
        U"TX",           U"UT",          U"VT",
        U"VA",           U"WA",          U"WV",
        U"WI",           U"WY",          U"DC",
        U"Alabama",      U"Arizona",     U"California",
        U"Colorado",     U"Connecticut", U"Delaware",
        U"Florida",      U"Georgia",     U"Illinois",
        U"Indiana",      U"Kentucky",    U"Massachusetts",
        U"Michigan",     U"Minnesota",   U"Missouri",
        U"Nevada",       U"Ohio",        U"Oregon",
        U"Pennsylvania", U"Tennessee",   U"Texas",
        U"Utah",         U"Virginia",    U"Washington",
        U"Wisconsin",    U"Kalifornien"};
    return kStates.count(std::u32string(form(i))) > 0;
  }

  // "Ziel Router Genmask Flags Metric Ref Use Iface": a line of six or more
  // capitalised words and nothing else is a table's heading row, not a row
  // of names; the tagger's spans on it are dropped. A legal form, a title or
  // a form of address on the line keeps it.
  void heading_rows() {
    size_t a = 0;
    while (a < n_) {
      size_t b = a;
      while (b + 1 < n_ && !new_line(b + 1)) ++b;
      bool heading = b - a + 1 >= 6;
      for (size_t k = a; k <= b && heading; ++k) {
        auto f = form(k);
        heading =
            cap(k) && !has(k, kLegal) && !has(k, kTitle) && !address_form(k) &&
            std::all_of(f.begin(), f.end(), [](char32_t c) { return is_letter(c) || c == U'-'; });
      }
      if (heading) {
        for (size_t k = a; k <= b; ++k) labels_[k] = 0;
      }
      a = b + 1;
    }
  }

  // Table columns: a span never runs across a wide gap on its line.
  void split_columns() {
    for (size_t i = 1; i < n_; ++i) {
      if (t_[i].wide_gap && inside(i)) labels_[i] -= 1;
      // "C01 | Sokolova, Iryna | Aquarelle | Braunfels": a bar between
      // words on one line separates a table's cells too.
      if (is(i, U"|") && labels_[i] != 0) {
        labels_[i] = 0;
        if (i + 1 < n_ && inside(i + 1)) labels_[i + 1] -= 1;
      }
    }
  }

  // Whether token i, lower-cased, ends in one of `ends`; `longer` asks for
  // at least one letter before the ending.
  bool ends_in(size_t i, std::initializer_list<std::u32string_view> ends, bool longer) const {
    const std::u32string lower = to_lower(form(i));
    return std::any_of(ends.begin(), ends.end(), [&](std::u32string_view end) {
      return std::u32string_view(lower).ends_with(end) && (!longer || lower.size() > end.size());
    });
  }

  bool institution_of_a_firm(size_t i) const {
    return ends_in(i, {U"kasse", U"stiftung", U"verein"}, false);
  }

  // 1 for the word "Straße" itself, 2 for a word ending in it
  // ("Augustastraße"), 0 otherwise.
  int street_word(size_t i) const {
    const std::u32string lower = to_lower(form(i));
    for (std::u32string_view end : {U"straße", U"strasse"}) {
      if (std::u32string_view(lower).ends_with(end)) return lower.size() > end.size() ? 2 : 1;
    }
    return 0;
  }

  bool bank_word(size_t i) const {
    return ends_in(i, {U"sparkasse", U"bank", U"ersatzkasse", U"krankenkasse"}, true);
  }

  // "Škoda Octavia", "Ford Focus": a car's make and model, though the
  // model may be a given name. After a form of address the make is a
  // surname ("Herr Ford").
  void car_models() {
    static const std::unordered_set<std::u32string> kMakes = {
        U"VW",      U"Volkswagen",    U"Škoda",    U"Skoda",     U"Opel",    U"BMW",
        U"Audi",    U"Mercedes-Benz", U"Mercedes", U"Ford",      U"Toyota",  U"Renault",
        U"Seat",    U"Fiat",          U"Hyundai",  U"Kia",       U"Peugeot", U"Citroën",
        U"Dacia",   U"Volvo",         U"Tesla",    U"Mazda",     U"Nissan",  U"Honda",
        U"Porsche", U"Cupra",         U"Suzuki",   U"Mitsubishi"};
    for (size_t i = 0; i + 1 < n_; ++i) {
      if (label_at(i) != kPer || inside(i) || span_last(i) == i ||
          !kMakes.count(std::u32string(form(i))))
        continue;
      if (i > 0 && (has(i - 1, kTitle) || address_form(i - 1))) continue;
      const size_t last = span_last(i);
      for (size_t k = i; k <= last; ++k) labels_[k] = 0;
      i = last;
    }
  }

  // Banks and insurers named after their region carry no legal form:
  // "Weimarer Volksbank", "Oldenburgische Landesbank". A town's adjective in
  // -er is no word written lower-case; "Ihrer Kasse", "unserer Bank",
  // "jeder Versicherung" are words before a common noun.
  void banks() {
    static const std::u32string kHeads[] = {U"bank", U"sparkasse", U"versicherung", U"kasse",
                                            U"bausparkasse"};
    for (size_t i = 1; i < n_; ++i) {
      // Where the tagger found the bank's word alone, the region joins it.
      if (!cap(i) || !cap(i - 1) || new_line(i) || label_at(i - 1) >= 0 ||
          (label_at(i) == kOrg && inside(i)))
        continue;
      std::u32string head = to_lower(form(i));
      bool bank = false;
      for (const auto& h : kHeads)
        bank = bank ||
               (head.size() >= h.size() && head.compare(head.size() - h.size(), h.size(), h) == 0);
      if (!bank) continue;
      std::u32string adj = to_lower(form(i - 1));
      auto ends = [&](std::u32string_view e) {
        return adj.size() > e.size() + 2 && adj.compare(adj.size() - e.size(), e.size(), e) == 0;
      };
      const bool town_adjective = ends(U"er") && !has(i - 1, kDictLower);
      const bool german = adj == U"deutsche" || ends(U"deutsche") || ends(U"deutschen");
      if (town_adjective || german || ends(U"ische") || ends(U"isches") || ends(U"ischen"))
        put(i - 1, label_at(i) == kOrg ? span_last(i) : i, kOrg);
    }
  }

  // A lone dictionary noun is no entity unless a title or form of address
  // stands before it ("Frau Sommer"); a lone compound of a dictionary noun
  // ("Waschkeller") is no company or place.
  void common_nouns() {
    for (size_t i = 0; i < n_; ++i) {
      if (labels_[i] == 0 || inside(i) || (i + 1 < n_ && inside(i + 1))) continue;
      if (has(i, kGiven) || has(i, kSurname) || has(i, kPlace) ||
          (i > 0 && (has(i - 1, kTitle) || birth_name_mark(i - 1))) ||
          (label_at(i) == kLoc && at_crossing(i)) || (label_at(i) == kPer && nickname(i)) ||
          firm_names_.count(std::u32string(form(i))) || (label_at(i) == kOrg && after_org_cue(i)) ||
          vouched_[i])
        continue;
      // The full dictionary holds many surnames, so it speaks only against
      // lone companies and places.
      const bool person = label_at(i) == kPer;
      bool noun = (has(i, kCommon) || (!person && has(i, kDictionary))) && !all_caps(i);
      // "Harzsparkasse", "Saalesparkasse": a bank named after its region in
      // one word is a compound too.
      bool compound = has(i, kCompound) && !person && !bank_word(i) &&
                      !(label_at(i) == kLoc && street_word(i) == 2);
      // "Hilfsweise ...", "Dies ...": a capitalised sentence start that is a
      // lower-case dictionary word.
      bool opener =
          (has(i, kCommonLower) || has(i, kDictLower)) && sentence_start(i) && label_at(i) != kLoc;
      if (noun || compound || opener) labels_[i] = 0;
    }
    // "Von der Ubuntu-Gemeinde", "Von Canonical": a capitalised "Von" at a
    // sentence start is the preposition, and what follows it is a source or
    // an organisation unless the name lexicons know the next word.
    for (size_t i = 0; i + 1 < n_; ++i) {
      if (label_at(i) != kPer || inside(i) || !sentence_start(i)) continue;
      auto f = form(i);
      if (f != U"Von" && f != U"Vom" && f != U"VON") continue;
      size_t last = span_last(i);
      if (last > i && (has(i + 1, kGiven) || has(i + 1, kSurname))) continue;
      for (size_t k = i; k <= last; ++k) labels_[k] = 0;
      i = last;
    }
    // "Nur Root darf ...": a capitalised function word opening a sentence is
    // seldom a given name (though "Nur" is one); without it, what no name
    // lexicon knows is no name.
    for (size_t i = 0; i < n_; ++i) {
      if (label_at(i) != kPer || inside(i)) continue;
      size_t last = span_last(i);
      if (last > i && cap(i) && sentence_start(i) && (has(i, kCommonLower) || has(i, kDictLower)) &&
          !has(i, kSurname) && !all_caps(i)) {
        bool known = false;
        for (size_t k = i + 1; k <= last; ++k) known = known || has(k, kGiven) || has(k, kSurname);
        if (!known) {
          for (size_t k = i; k <= last; ++k) labels_[k] = 0;
        } else if (!has(i, kGiven)) {
          labels_[i] = 0;
          labels_[i + 1] = 1 + 2 * kPer;
        }
      }
      i = last;
    }
    not_places();
    phrases_in_capitals();
    // A name never runs across a line break ("Meta\nLinke" in a list of
    // keys), and a word in capitals that no name lexicon knows is no part of
    // one ("Neo, QWERTY"): both would let a single false hit spread to every
    // mention of its words.
    for (size_t k = 1; k < n_; ++k) {
      if (label_at(k) == kPer && inside(k) && new_line(k)) labels_[k] = 1 + 2 * kPer;
    }
    // Only beside a part written in lower-case letters: a name written all
    // in capitals keeps its parts, and so do initials ("Zielińska, M.").
    auto foreign = [&](size_t k) {
      auto f = form(k);
      const bool word = !f.empty() && is_letter(f[0]);
      return !word || (all_caps(k) && f.size() >= 3 && f.back() != U'.' && !has(k, kGiven) &&
                       !has(k, kSurname));
    };
    for (size_t i = 0; i < n_; ++i) {
      if (label_at(i) != kPer || inside(i)) continue;
      size_t last = span_last(i);
      const size_t next = last + 1;
      bool written = false;
      for (size_t k = i; k <= last; ++k) written = written || (cap(k) && !all_caps(k));
      if (written && (i == 0 || !(has(i - 1, kTitle) || address_form(i - 1)))) {
        while (last > i && foreign(last)) labels_[last--] = 0;
      }
      i = next - 1;
    }
    // "QWERTY", "VALUE": a person span of capitals only that no name lexicon
    // knows and no title or form of address introduces is an acronym or a
    // keyword; names in capitals are mostly in the lexicons.
    for (size_t i = 0; i < n_; ++i) {
      if (label_at(i) != kPer || inside(i)) continue;
      size_t last = span_last(i);
      bool known = i > 0 && (has(i - 1, kTitle) || address_form(i - 1));
      bool capitals = false;
      for (size_t k = i; k <= last; ++k) {
        if (has(k, kGiven) || has(k, kSurname)) known = true;
        if (all_caps(k))
          capitals = true;
        else if (is_letter(form(k)[0]))
          known = true;  // a written-out part
      }
      if (capitals && !known) {
        for (size_t k = i; k <= last; ++k) labels_[k] = 0;
      }
      i = last;
    }
    // Names carry no digits: a person span with a number is an identifier.
    for (size_t i = 0; i < n_; ++i) {
      if (label_at(i) != kPer || inside(i)) continue;
      size_t last = span_last(i);
      bool digits = false;
      for (size_t k = i; k <= last; ++k) {
        for (char32_t c : form(k)) digits = digits || is_digit(c);
      }
      if (digits) {
        for (size_t k = i; k <= last; ++k) labels_[k] = 0;
      }
      i = last;
    }
  }
  // Places the tagger finds in lists and table headings of technical text:
  // a run of four or more capitalised words without a number or a small
  // word ("Ziel Router Genmask Flags"), and, where no cue introduces them,
  // a hyphenated word or a word in capitals that no place list knows
  // ("Index-Scans", "ROM").
  void not_places() {
    for (size_t i = 0; i < n_; ++i) {
      if (label_at(i) != kLoc || inside(i)) continue;
      const size_t last = span_last(i);
      size_t words = 0;
      bool digits = false, small = false, place = false;
      for (size_t k = i; k <= last; ++k) {
        for (char32_t c : form(k)) digits = digits || is_digit(c);
        if (is_letter(form(k)[0]) && cap(k)) ++words;
        if (!form(k).empty() && is_lower(form(k)[0])) small = true;
        place = place || has(k, kPlace);
      }
      // A phrase ("wohnhaft in", "Sitz:") vouches for an unknown word; a
      // bare "in" does not ("in AppStream").
      const bool phrase_cue =
          i > 0 && has(i - 1, kLocCue) &&
          (form(i - 1).back() == U':' || (i >= 2 && has(i - 2, kLocCue) && !new_line(i - 1)));
      // A street's prefix is written with a capital ("Auf den Hufen"); "auf
      // den Alt-Tasten" runs on a sentence.
      size_t prefix = i;
      while (prefix > 0 && has(prefix - 1, kStreetPrefix) && !new_line(prefix) &&
             !begins(prefix, kStreetPrefix))
        --prefix;
      const bool cued = phrase_cue || (prefix < i && cap(prefix));
      bool drop = words >= 4 && !digits && !small;
      // Over a line break only what a place, a street or a line opening
      // with a number ("00184 Roma", "A-5020 Salzburg") makes an address:
      // not a list of products, one a line.
      bool anchored = false, lines = false;
      for (size_t k = i; k <= last; ++k) {
        if (k > i && new_line(k)) {
          lines = true;
          for (char32_t c : form(k)) anchored = anchored || is_digit(c);
        }
        anchored = anchored || has(k, kPlace) || has(k, kStreetSuffix) || has(k, kStreetPrefix) ||
                   has(k, kPostcode);
      }
      drop = drop || (lines && !anchored);
      // "1,0000" in a table row: an address never opens with a decimal
      // number ("12, Grand-Rue" has a space after its comma).
      drop = drop || decimal_number(i);
      // "Kaffee, Espresso", "Piroggen (Imbiss)" in a table's cell: words of
      // the language alone, with nothing of a place, name no place.
      bool words_only = !digits && !place && !cued;
      for (size_t k = i; k <= last && words_only; ++k) {
        if (!is_letter(form(k)[0])) continue;
        words_only = !has(k, kStreetSuffix) && !has(k, kStreetPrefix) && !has(k, kGiven) &&
                     !has(k, kSurname) && language_word(k);
      }
      drop = drop || words_only;
      if (last == i && !digits && !place && !cued && !has(i, kStreetSuffix)) {
        drop = drop || camel_case(i);
        // "Tz", "Kto", "Inh.", "Attn": a short word no list of places knows
        // is an abbreviation.
        const std::u32string_view f = form(i);
        const size_t letters_end = !f.empty() && f.back() == U'.' ? f.size() - 1 : f.size();
        drop = drop || (letters_end <= 4 && !all_caps(i) &&
                        std::all_of(f.begin(), f.begin() + letters_end, is_letter));
        // A word in capitals on a line of capitals is a letterhead's place.
        drop = drop || (all_caps(i) && line_has_lower(i)) ||
               form(i).find(U'-') != std::u32string_view::npos;
      }
      // "Russisch (Deutschland)": a language opens no address.
      drop = drop || (ends_in(i, {U"isch"}, true) && form(i).size() >= 7 && !has(i, kPlace) &&
                      !has(i, kGiven) && !has(i, kSurname));
      if (drop) {
        for (size_t k = i; k <= last; ++k) labels_[k] = 0;
      }
      i = last;
    }
    // "Kamerunisch (AZERTY)": a language or an adjective of origin, not a
    // name, where no lexicon knows the word.
    for (size_t i = 0; i < n_; ++i) {
      if (labels_[i] == 0 || inside(i) || (i + 1 < n_ && inside(i + 1))) continue;
      auto f = form(i);
      if (f.size() >= 8 && f.substr(f.size() - 4) == U"isch" && !has(i, kGiven) &&
          !has(i, kSurname) && !has(i, kPlace))
        labels_[i] = 0;
    }
  }

  // "COPY FROM", "RIGHT JOIN" in a sentence: two or more words in capitals
  // that no lexicon knows are a command or a heading quoted in the text,
  // not a firm or a place. A letterhead in capitals stands on a line of its
  // own; a firm's acronym is a single word; a legal form, a trade word or a
  // cue before it keeps the span.
  void phrases_in_capitals() {
    for (size_t i = 0; i < n_; ++i) {
      if ((label_at(i) != kOrg && label_at(i) != kLoc) || inside(i)) continue;
      const size_t last = span_last(i);
      bool known =
          last == i || !line_has_lower(i) || after_org_cue(i) || (i > 0 && has(i - 1, kTitle));
      for (size_t k = i; k <= last && !known; ++k) {
        known = !all_caps(k) || !letters(k) || has(k, kLegal) || has(k, kOrgWord) ||
                has(k, kPlace) || has(k, kGiven) || has(k, kSurname) || has(k, kStreetSuffix);
      }
      if (!known) {
        for (size_t k = i; k <= last; ++k) labels_[k] = 0;
      }
      i = last;
    }
  }

  // "AppStream", "MultiXact": a capital after a small letter, as product
  // and program names are written and places never are.
  bool camel_case(size_t i) const {
    auto f = form(i);
    for (size_t k = 1; k < f.size(); ++k) {
      if (is_upper(f[k]) && is_lower(f[k - 1])) return true;
    }
    return false;
  }

  // "der Paketdienst Paketblitz", "Lieferant: Pfalzstrom": after a word
  // for a firm's trade a capitalised word that no dictionary holds is the
  // firm's name, where the tagger found nothing.
  void cued_firms() {
    for (size_t i = 1; i < n_; ++i) {
      // "Kassenprofi24": a brand may end in digits.
      auto f = form(i);
      const size_t digits_from = f.find_last_not_of(U"0123456789") + 1;
      const bool word = std::all_of(f.begin(), f.begin() + digits_from,
                                    [](char32_t c) { return is_letter(c) || c == U'-'; });
      if (labels_[i] != 0 || !cap(i) || !after_org_cue(i) || !word || digits_from < 4) continue;
      if (has(i, kCommon) || has(i, kDictionary) || has(i, kDictLower) || has(i, kTitle) ||
          has(i, kRole) || has(i, kOrgCue) || has(i, kLegal) || has(i, kGiven))
        continue;
      labels_[i] = 1 + 2 * kOrg;
    }
  }

  // "Apotheke am Markt", "Praxisklinik am Rosenstein", "Hotel an der
  // Oper": a firm's trade word and the place it is named after. A time
  // after it ("Praxis am Montag") is no place.
  void firms_by_their_place() {
    // Practices, shops and inns: the firms that take a place's name. A
    // database or a group "zum System" does not.
    static const std::initializer_list<std::u32string_view> kPlaceNamedHeads = {
        U"praxis",      U"klinik",       U"apotheke",  U"hotel",    U"café",    U"cafe",
        U"restaurant",  U"notariat",     U"kanzlei",   U"zentrum",  U"pension", U"gasthof",
        U"gasthaus",    U"logie",        U"chirurgie", U"therapie", U"pflege",  U"residenz",
        U"bäckerei",    U"buchhandlung", U"galerie",   U"studio",   U"salon",   U"mvz",
        U"krankenhaus", U"klinikum",     U"hospital",  U"stift"};
    // Inns named by an adjective and a noun ("Restaurant Goldener Drache").
    static const std::initializer_list<std::u32string_view> kInnHeads = {
        U"restaurant", U"gasthof",   U"gasthaus", U"hotel", U"pension",
        U"wirtshaus",  U"weinstube", U"brauhaus", U"café",  U"cafe"};
    static const std::u32string_view kTimes[] = {
        U"Montag",   U"Dienstag",   U"Mittwoch",  U"Donnerstag", U"Freitag", U"Samstag",
        U"Sonntag",  U"Januar",     U"Februar",   U"März",       U"April",   U"Mai",
        U"Juni",     U"Juli",       U"August",    U"September",  U"Oktober", U"November",
        U"Dezember", U"Wochenende", U"Vormittag", U"Nachmittag", U"Abend",   U"Morgen",
        U"Tag",      U"Ende",       U"Anfang"};
    auto free_word = [&](size_t w) {
      return w < n_ && !new_line(w) && cap(w) && !all_caps(w) && letters(w) &&
             (labels_[w] == 0 || label_at(w) == kLoc);
    };
    for (size_t h = 0; h + 2 < n_; ++h) {
      if (!cap(h) || all_caps(h) || has(h, kRole) || has(h, kTitle) ||
          !ends_in(h, kPlaceNamedHeads, false))
        continue;
      if (label_at(h) >= 0 && (label_at(h) != kOrg || span_last(h) != h)) continue;
      const size_t first = label_at(h) == kOrg ? span_first(h) : h;
      size_t k = h + 1;
      if (new_line(k)) continue;
      if (ends_in(h, kInnHeads, false) && labels_[k] == 0 && free_word(k) && has(k, kCommonLower) &&
          ends_in(k, {U"er", U"es", U"e", U"en"}, true) && free_word(k + 1)) {
        labels_[k + 1] = 0;
        put(first, k + 1, kOrg);
        h = k + 1;
        continue;
      }
      // "Hotel Alpenrose", "Gasthof Krone", "Hotel Neckarblick garni": an
      // inn named by one noun, whatever else the noun means.
      // ("Halbpension Zuschlag" is a board, not an inn.)
      const bool board = ends_in(h, {U"pension"}, false) && form(h) != U"Pension";
      if (ends_in(h, kInnHeads, false) && !board && labels_[k] == 0 && free_word(k) &&
          std::find(std::begin(kTimes), std::end(kTimes), form(k)) == std::end(kTimes) &&
          !has(k, kCommonLower) && !has(k, kDictLower) && !stop_word(k) &&
          !(k + 1 < n_ && !new_line(k + 1) && cap(k + 1))) {
        const size_t last = is(k + 1, U"garni") && !new_line(k + 1) ? k + 1 : k;
        put(first, last, kOrg);
        h = last;
        continue;
      }
      // "Krankenhaus Sankt Vinzenz": a saint's name stands where others put
      // the place.
      const bool saint = is(k, U"St.") || is(k, U"Sankt");
      if (!saint && (is(k, U"an") || is(k, U"in") || is(k, U"auf"))) {
        if (!(is(k + 1, U"der") || is(k + 1, U"den") || is(k + 1, U"dem"))) continue;
        ++k;
      } else if (!saint && !is(k, U"am") && !is(k, U"im") && !is(k, U"zum") && !is(k, U"zur")) {
        continue;
      }
      size_t last = k;
      for (size_t w = k + 1; w <= k + 2 && free_word(w); ++w) {
        if (std::find(std::begin(kTimes), std::end(kTimes), form(w)) != std::end(kTimes)) break;
        last = w;
      }
      if (last == k) continue;
      for (size_t w = k + 1; w <= last; ++w) labels_[w] = 0;  // the place belongs to the name
      put(first, last, kOrg);
      h = last;
    }
  }

  // "SV Grün-Weiß Eichenkamp 1921 e.V.", "gegen den SC Pulheim-Stommeln": a
  // sports club's abbreviation opens its name, with the place or colours
  // after it, a founding year and its legal form.
  static bool club_abbreviation(std::u32string_view f) {
    static const std::unordered_set<std::u32string_view> kClubs = {
        U"SV",   U"SC",  U"FC",   U"TSV", U"VfB", U"VfL", U"VfR", U"DJK", U"TuS",
        U"TSG",  U"SSV", U"FSV",  U"ESV", U"PSV", U"BSC", U"ASV", U"MTV", U"SpVgg",
        U"TuRa", U"SG",  U"SpVg", U"BV",  U"RSV", U"TSC", U"SSC", U"KSV", U"FV"};
    return kClubs.count(f) > 0;
  }
  void clubs() {
    for (size_t c = 0; c + 1 < n_; ++c) {
      if (!club_abbreviation(form(c)) || (label_at(c) >= 0 && label_at(c) != kOrg)) continue;
      size_t last = c;
      if (label_at(c) == kOrg) last = span_last(c);
      // The words of the name: capitalised, hyphenated colours and places.
      while (last + 1 < n_ && last < c + 4 && !new_line(last + 1) && cap(last + 1) &&
             (letters(last + 1) || has(last + 1, kLegal)) && label_at(last + 1) != kPer)
        ++last;
      if (last + 1 < n_ && !new_line(last + 1) && digits(last + 1, 4)) ++last;  // founding year
      if (last + 1 < n_ && !new_line(last + 1) && begins(last + 1, kLegal)) ++last;
      if (last == c) continue;
      // A name that is words of the language alone is no club's ("SV Nummer").
      bool named = false;
      for (size_t m = c + 1; m <= last; ++m)
        named = named || has(m, kPlace) || form(m).find(U'-') != std::u32string_view::npos ||
                !(has(m, kCommon) || has(m, kDictionary));
      if (!named) continue;
      const size_t first = label_at(c) == kOrg ? span_first(c) : c;
      for (size_t m = c + 1; m <= last; ++m)
        if (label_at(m) == kLoc) labels_[m] = 0;
      put(first, last, kOrg);
      c = last;
    }
  }

  // "über PayPal", "bei der ING", "die Deutsche Bank": a firm that texts
  // name by its brand alone, where the tagger left it. A make before a
  // model ("Opel Astra", "BMW 320d") names a car, and a brand that is a
  // name or a town in other uses counts only in capitals.
  void known_firms() {
    for (size_t i = 0; i < n_; ++i) {
      if (!begins(i, kKnownFirm)) continue;
      if (label_at(i) == kOrg) {
        // Later checks for nouns and compounds ("HUK-Coburg") leave it.
        if (!inside(i) && span_last(i) == i) firm_names_.insert(std::u32string(form(i)));
        continue;
      }
      size_t e = i;
      while (e + 1 < n_ && has(e + 1, kKnownFirm) && !begins(e + 1, kKnownFirm) && !new_line(e + 1))
        ++e;
      bool free = true;
      for (size_t k = i; k <= e; ++k) free = free && labels_[k] == 0;
      // The tagger may read a brand as a town or a person ("über PayPal").
      const bool misread = label_at(i) >= 0 && label_at(i) != kOrg && !inside(i) &&
                           span_last(i) == e && !has(i, kPlace) && !has(i, kGiven) &&
                           !has(i, kSurname);
      if (!free && !misread) continue;
      const bool product = e + 1 < n_ && !new_line(e + 1) && (cap(e + 1) || digit_start(e + 1));
      if (product) continue;
      if (e == i && (form(i).size() < 3 ||
                     ((has(i, kGiven) || has(i, kSurname) || has(i, kPlace)) && !all_caps(i))))
        continue;
      labels_[i] = 1 + 2 * kOrg;
      for (size_t k = i + 1; k <= e; ++k) labels_[k] = 2 + 2 * kOrg;
      if (e == i) firm_names_.insert(std::u32string(form(i)));
      i = e;
    }
  }

  // "Voltaro" where the text gives "widerruf@voltaro.de" or
  // "www.voltaro.de": a capitalised word that no dictionary holds and that
  // the domain of an address in the text spells (umlauts spelt out, one or
  // two words, or the first part of a hyphenated domain) is the firm behind
  // the domain, wherever it stands. A mail provider's domain names the
  // provider, not the sender's firm.
  void firms_of_domains() {
    std::unordered_set<std::u32string> domains;
    for (size_t i = 0; i + 2 < n_; ++i) {
      const bool host = is(i, U"@") || to_lower(form(i)) == U"www";
      if (!host) continue;
      // The labels of the host: tokens joined by full stops without spaces.
      std::vector<size_t> labels;
      size_t k = is(i, U"@") ? i + 1 : i + 2;
      if (!is(i, U"@") && (!is(i + 1, U".") || t_[i + 1].space_before)) continue;
      for (; k < n_ && !t_[k].space_before && t_[k].newlines_before == 0; k += 2) {
        labels.push_back(k);
        if (k + 2 >= n_ || !is(k + 1, U".") || t_[k + 1].space_before || t_[k + 2].space_before)
          break;
      }
      if (labels.size() < 2) continue;
      std::u32string name = to_lower(form(labels[labels.size() - 2]));
      if (mail_provider(name)) continue;
      domains.insert(without_hyphens(name));
      if (size_t dash = name.find(U'-'); dash != std::u32string::npos && dash >= 4)
        domains.insert(name.substr(0, dash));
    }
    if (domains.empty()) return;
    // A word alone must be no dictionary word; in a pair that spells the
    // domain ("Hanse Collect") one may be.
    auto candidate = [&](size_t i, bool alone) {
      return i < n_ && cap(i) && letters(i) && !has(i, kTitle) && !has(i, kRole) &&
             !has(i, kLegal) &&
             !(alone && (has(i, kCommon) || has(i, kCommonLower) || has(i, kPlace))) &&
             !(i > 0 && (has(i - 1, kTitle) || address_form(i - 1)));
    };
    auto free = [&](size_t i) {
      return labels_[i] == 0 ||
             (label_at(i) == kPer && !inside(i) && !(i + 1 < n_ && inside(i + 1)));
    };
    for (size_t i = 0; i < n_; ++i) {
      if (!candidate(i, false) || !free(i)) continue;
      const std::u32string one = spelt_out(form(i));
      if (one.size() >= 4 && candidate(i, true) && domains.count(one)) {
        labels_[i] = 1 + 2 * kOrg;
        firm_names_.insert(std::u32string(form(i)));
        continue;
      }
      // "Hanse Collect" for "hansecollect.de".
      const size_t j = i + 1;
      if (candidate(j, false) && free(j) && !new_line(j) &&
          domains.count(one + spelt_out(form(j)))) {
        labels_[i] = 1 + 2 * kOrg;
        labels_[j] = 2 + 2 * kOrg;
      }
    }
  }

  static bool mail_provider(std::u32string_view label) {
    static const std::u32string_view kProviders[] = {
        U"gmx",   U"web",    U"gmail",  U"googlemail", U"yahoo",   U"outlook", U"hotmail",
        U"live",  U"icloud", U"me",     U"posteo",     U"mailbox", U"freenet", U"t-online",
        U"arcor", U"aol",    U"online", U"email",      U"mail",    U"proton",  U"protonmail"};
    return std::find(std::begin(kProviders), std::end(kProviders), label) != std::end(kProviders);
  }
  static std::u32string without_hyphens(std::u32string_view s) {
    std::u32string out;
    for (char32_t c : s)
      if (c != U'-') out += c;
    return out;
  }
  // A word as a domain spells it: lower case, umlauts and "ß" written out.
  static std::u32string spelt_out(std::u32string_view word) {
    std::u32string out;
    for (char32_t c : to_lower(word)) {
      switch (c) {
        case U'\u00e4':
          out += U"ae";
          break;
        case U'\u00f6':
          out += U"oe";
          break;
        case U'\u00fc':
          out += U"ue";
          break;
        case U'\u00df':
          out += U"ss";
          break;
        case U'-':
          break;
        default:
          out += c;
      }
    }
    return out;
  }

  // "Huge Pages", "Gross Weight", "Description of Goods": a span made only
  // of English words that no name, place or brand list knows is English
  // text quoted in a German one, not a name. A title, a form of address, a
  // role or a firm's cue before it speaks for a name.
  void english_phrases() {
    static const std::u32string_view kSmall[] = {U"of",   U"and",  U"the", U"for", U"to", U"by",
                                                 U"in",   U"on",   U"at",  U"or",  U"a",  U"an",
                                                 U"with", U"from", U"&",   U"/",   U"-",  U","};
    for (size_t i = 0; i < n_; ++i) {
      if (labels_[i] == 0 || inside(i)) continue;
      const size_t last = span_last(i);
      // In a person's name in lower case a word that is a name counts
      // ("Frank Miller"); in a firm, a place or a heading in capitals it is
      // read as the English word it also is ("Gross Weight", "BILL OF").
      bool capitals = true;
      for (size_t k = i; k <= last; ++k) capitals = capitals && (all_caps(k) || !letters(k));
      const bool names_count = label_at(i) == kPer && !capitals;
      bool english = true;
      for (size_t k = i; k <= last && english; ++k) {
        if (std::find(std::begin(kSmall), std::end(kSmall), to_lower(form(k))) != std::end(kSmall))
          continue;
        english = has(k, kEnglish) && letters(k) && !has(k, kPlace) && !has(k, kKnownFirm) &&
                  !has(k, kLegal) && !has(k, kTitle) &&
                  !(names_count && (has(k, kGiven) || has(k, kSurname)));
      }
      const bool vouched = i > 0 && (has(i - 1, kTitle) || address_form(i - 1) ||
                                     has(i - 1, kRole) || (cap(i - 1) && begins(i - 1, kOrgCue)));
      if (english && !vouched && has(i, kEnglish))
        for (size_t k = i; k <= last; ++k) labels_[k] = 0;
      i = last;
    }
  }

  // "Ihrer Krankenkasse", "unser Versicherer": a possessive before a common
  // noun names the reader's or the writer's firm, not the firm itself.
  void possessive_phrases() {
    static const std::u32string_view kPossessives[] = {
        U"ihr",     U"ihre",    U"ihrer",   U"ihren",  U"ihrem",  U"ihres",  U"unser",  U"unsere",
        U"unserer", U"unseren", U"unserem", U"mein",   U"meine",  U"meiner", U"meinen", U"meinem",
        U"sein",    U"seine",   U"seiner",  U"seinen", U"seinem", U"dein",   U"deine",  U"deiner"};
    for (size_t i = 0; i + 1 < n_; ++i) {
      if (labels_[i] == 0 || inside(i) || span_last(i) != i + 1) continue;
      const size_t n = i + 1;
      if (std::find(std::begin(kPossessives), std::end(kPossessives), to_lower(form(i))) ==
              std::end(kPossessives) ||
          !(has(n, kCommon) || has(n, kCompound)) || has(n, kGiven) || has(n, kSurname) ||
          has(n, kPlace) || has(n, kKnownFirm))
        continue;
      labels_[i] = labels_[n] = 0;
      ++i;
    }
  }

  // "Principal", "Redo" in a usage line: a single word that the tagger
  // reads as a person although no name lexicon knows it, no title, form of
  // address or role stands before it and the text names nobody with it in
  // a longer name. Surnames the lexicons lack come with one of those.
  void unfounded_names() {
    // Words of the text's longer names. A name vouches for its words where
    // a name list knows one of them or none of them is a word of the
    // language ("Zofia Kowalczyk"); "HW-Adresse Iface" in a table heading
    // vouches for nothing.
    std::unordered_set<std::u32string> named;
    for (size_t i = 0; i + 1 < n_; ++i) {
      if (label_at(i) != kPer || inside(i) || !inside(i + 1)) continue;
      const size_t last = span_last(i);
      bool known = false, words = false;
      for (size_t k = i; k <= last; ++k) {
        known = known || has(k, kGiven) || has(k, kSurname);
        words = words || has(k, kCommon) || has(k, kCommonLower) || has(k, kCompound) ||
                has(k, kDictLower);
      }
      if (known || !words)
        for (size_t k = i; k <= last; ++k) named.insert(std::u32string(form(k)));
      i = last;
    }
    // "Managing Director", "Administrador Único": an office is nobody's
    // name, in whatever language.
    for (size_t i = 0; i < n_; ++i) {
      if (label_at(i) != kPer || inside(i)) continue;
      const size_t last = span_last(i);
      bool office = true;
      for (size_t k = i; k <= last && office; ++k)
        office = (has(k, kRole) || has(k, kTitle)) && !has(k, kGiven) && !has(k, kSurname);
      // "Herrn Pfarrer Wiesner": a role right before the name it belongs to
      // is the office, whatever families bear it as a surname.
      office = office || (last == i && has(i, kRole) && i + 1 < n_ && !new_line(i + 1) &&
                          label_at(i + 1) == kPer && !inside(i + 1));
      if (office)
        for (size_t k = i; k <= last; ++k) labels_[k] = 0;
      i = last;
    }
    for (size_t i = 0; i < n_; ++i) {
      if (label_at(i) != kPer || inside(i) || (i + 1 < n_ && inside(i + 1))) continue;
      std::u32string f(form(i));
      // "Kowalczyks Brief": the genitive of a name of the text.
      const bool genitive = f.size() > 3 &&
                            (f.back() == U's' || f.back() == U'\'' || f.back() == U'\u2019') &&
                            named.count(f.substr(0, f.size() - 1));
      if (has(i, kGiven) || has(i, kSurname) || named.count(f) || speakers_.count(f) || genitive)
        continue;
      if (i > 0 && (has(i - 1, kTitle) || has(i - 1, kRole) || address_form(i - 1) ||
                    birth_name_mark(i - 1) || nickname(i)))
        continue;
      // A signature or a field: the name alone on its line or after a
      // label ("Bearbeitet: Köhler"), or before its holder's role.
      const bool line_end = i + 1 >= n_ || new_line(i + 1);
      const bool line_alone = line_end && (new_line(i) || (i > 0 && is(i - 1, U":")));
      const bool role_after = i + 2 < n_ && is(i + 1, U",") && has(i + 2, kRole);
      if (line_alone || role_after) continue;
      labels_[i] = 0;
    }
  }

  // Whether a capitalised word for a firm's trade ("Paketdienst",
  // "Lieferant") stands right before token i, or before it and a colon: the
  // word is then the firm's name, however much it looks like a compound.
  bool after_org_cue(size_t i) const {
    auto cue = [&](size_t k) { return cap(k) && begins(k, kOrgCue); };
    if (i == 0 || new_line(i)) return false;
    return cue(i - 1) || (i > 1 && !new_line(i - 1) && is(i - 1, U":") && cue(i - 2));
  }

  // Whether the line of token i holds a word in lower case. Worked out for
  // all lines in one pass on first use: a text without line breaks is one
  // long line, and rules ask for every span on it.
  bool line_has_lower(size_t i) const {
    if (line_lower_.empty() && n_ > 0) {
      line_lower_.assign(n_, 0);
      for (size_t a = 0; a < n_;) {
        size_t b = a;
        bool lower = false;
        for (; b < n_ && (b == a || !new_line(b)); ++b)
          lower = lower || (!form(b).empty() && is_lower(form(b)[0]));
        std::fill(line_lower_.begin() + a, line_lower_.begin() + b, lower ? 1 : 0);
        a = b;
      }
    }
    return line_lower_[i] != 0;
  }

  bool has_alnum(size_t i) const {
    return std::any_of(form(i).begin(), form(i).end(),
                       [](char32_t c) { return is_letter(c) || is_digit(c); });
  }
  // Whether a dictionary or the common words know token i, in its written
  // case or in lower case.
  bool language_word(size_t i) const {
    return has(i, kCommon) || has(i, kDictionary) || has(i, kCommonLower) || has(i, kDictLower);
  }
  // Whether token i is made of letters and hyphens only.
  bool letters(size_t i) const {
    return std::all_of(form(i).begin(), form(i).end(),
                       [](char32_t c) { return is_letter(c) || c == U'-'; });
  }
  // The word before a defined short name: "nachfolgend „Nordfels“",
  // "im Folgenden „Käuferin“", "kurz „Levante“".
  bool short_name_cue(size_t i) const {
    const std::u32string f = to_lower(form(i));
    return f == U"nachfolgend" || f == U"nachstehend" || f == U"folgenden" || f == U"kurz" ||
           f == U"künftig" || f == U"fortan" || f == U"hiernach" || f == U"weiteren";
  }
  bool opening_quote(size_t i) const {
    return is(i, U"\u201e") || is(i, U"\"") || is(i, U"\u00bb") || is(i, U"\u00ab") ||
           is(i, U"\u201c") || is(i, U"\u201a");
  }
  bool closing_quote(size_t i) const {
    return is(i, U"\u201c") || is(i, U"\u201d") || is(i, U"\"") || is(i, U"\u00ab") ||
           is(i, U"\u00bb") || is(i, U"\u2018") || is(i, U"\u2019");
  }
  bool sentence_start(size_t i) const {
    if (i == 0 || new_line(i)) return true;
    auto p = form(i - 1);
    return p == U"." || p == U"!" || p == U"?" || p == U":" || p == U";";
  }
  bool all_caps(size_t i) const {
    auto f = form(i);
    return f.size() > 1 && std::none_of(f.begin(), f.end(), [](char32_t c) { return is_lower(c); });
  }

  const Analysis& a_;
  const std::vector<Token>& t_;
  const std::vector<TokenLex>& lx_;
  size_t n_;
  std::vector<Span>* spans_;
  std::vector<int> labels_;  // BIO labels of the tokens, as the tagger's
  // Words that the text shows to name a firm (the coined first word of a
  // firm's name, a short name it defines: "nachfolgend „Gartenwelt“"):
  // names there even where they look like a common noun.
  std::unordered_set<std::u32string> firm_names_;
  // Per token: it opens an entity that the layout vouches for (a land
  // register's district, a table's column of places, a form's name field),
  // which a village's name that looks like a compound ("Hetzelsdorf") or a
  // surname that is a word ("Geburtsname: Engel") would otherwise lose.
  std::vector<char> vouched_;
  // The words of the names that a chat's export shows writing messages.
  std::unordered_set<std::u32string> speakers_;
  mutable std::vector<char> line_lower_;
  mutable std::vector<int64_t> line_start_;  // per token: where its line starts  // per token: its
                                             // line holds a lower-case word
};

}  // namespace

void apply_rules(const Analysis& a, std::vector<Span>* spans) { Rules(a, spans).run(); }

}  // namespace recogniser
