#include "zelvar_service/extended_patterns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelvar {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_alnum(char c) { return is_digit(c) || is_upper(c) || (c >= 'a' && c <= 'z'); }
char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

int count_digits(std::string_view s) {
  return static_cast<int>(std::count_if(s.begin(), s.end(), is_digit));
}

std::string digits_of(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (is_digit(c)) out.push_back(c);
  }
  return out;
}

// --- Checks. Each takes the whole text and the match, and returns the end
// --- of the part to keep, or `begin` to drop the match.

// True when [begin, end) is written as tax identification numbers are
// printed ("12 345 678 901") and the 300 bytes before it name them
// ("Identifikationsnummer", "Steuer-ID", "IdNr"), as in a list of the
// numbers of several people under one heading: there the number is one
// even when its check digit does not hold (a typing error, an old number).
bool tax_id_in_print_after_cue(std::string_view text, size_t begin, size_t end) {
  const std::string_view v = text.substr(begin, end - begin);
  if (v.size() != 14) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    const bool space = i == 2 || i == 6 || i == 10;
    if (space ? v[i] != ' ' : !is_digit(v[i])) return false;
  }
  const size_t from = begin > 300 ? begin - 300 : 0;
  std::string before;
  for (char c : text.substr(from, begin - from)) before.push_back(lower(c));
  for (std::string_view cue : {"identifikationsnummer", "steuer-id", "idnr"}) {
    if (before.find(cue) != std::string::npos) return true;
  }
  return false;
}

// The German tax identification number: eleven digits, no leading zero, a
// check digit by ISO 7064 MOD 11,10, and among the first ten digits exactly
// one that occurs more than once (twice or three times), as the issuing
// rules require. An eleven-digit number passes all of this by chance about
// once in a hundred times.
size_t check_tax_id(std::string_view text, size_t begin, size_t end) {
  const std::string d = digits_of(text.substr(begin, end - begin));
  if (d.size() != 11 || d[0] == '0') return begin;
  if (tax_id_in_print_after_cue(text, begin, end)) return end;
  int product = 10;
  for (size_t i = 0; i < 10; ++i) {
    int sum = (d[i] - '0' + product) % 10;
    if (sum == 0) sum = 10;
    product = (sum * 2) % 11;
  }
  int check = 11 - product;
  if (check == 10) check = 0;
  if (check != d[10] - '0') return begin;
  std::array<int, 10> seen{};
  for (size_t i = 0; i < 10; ++i) ++seen[static_cast<size_t>(d[i] - '0')];
  int repeated = 0;
  for (int n : seen) {
    if (n > 3) return begin;
    if (n > 1) ++repeated;
  }
  return repeated == 1 ? end : begin;
}

// True when the letters and digits of `iban` (a country code, two check
// digits, the account part) have remainder 1 modulo 97 once the first four
// move to the end.
bool iban_mod97(std::string_view iban) {
  std::string s;
  for (char c : iban) {
    if (is_alnum(c)) s.push_back(c);
  }
  if (s.size() < 15 || s.size() > 34) return false;
  std::rotate(s.begin(), s.begin() + 4, s.end());
  int r = 0;
  for (char c : s) {
    if (is_digit(c)) {
      r = (r * 10 + (c - '0')) % 97;
    } else if (is_upper(c)) {
      r = (r * 100 + (c - 'A' + 10)) % 97;
    } else {
      return false;
    }
  }
  return r == 1;
}

// A foreign IBAN (the row wants a letter in the account part: IBANs of
// digits alone are the nine rows' matter): the match may run on into a word
// after the IBAN ("EUR"),
// so the longest prefix that ends between two groups and has valid check
// digits is kept.
size_t check_iban(std::string_view text, size_t begin, size_t end) {
  for (size_t e = end; e > begin; --e) {
    const bool at_group_end =
        e == end ? (e == text.size() || !is_alnum(text[e])) : text[e] == ' ' || text[e] == '\xc2';
    if (!at_group_end || !is_alnum(text[e - 1])) continue;
    if (iban_mod97(text.substr(begin, e - begin))) return e;
  }
  return begin;
}

// Luhn's checksum, for card numbers written out in full; a masked number
// ("4917 61XX XXXX 0394") cannot be checked and is kept.
size_t check_card(std::string_view text, size_t begin, size_t end) {
  const std::string_view m = text.substr(begin, end - begin);
  if (m.find('X') != std::string_view::npos) return end;
  const std::string d = digits_of(m);
  int sum = 0;
  for (size_t i = 0; i < d.size(); ++i) {
    int v = d[d.size() - 1 - i] - '0';
    if (i % 2 == 1) v = v * 2 > 9 ? v * 2 - 9 : v * 2;
    sum += v;
  }
  return sum % 10 == 0 ? end : begin;
}

// A vehicle identification number without a cue word: letters and digits
// both, and either the check digit in ninth place that North American
// numbers carry, or, where makers use none, the filler "ZZZ" in fourth to
// sixth place or the maker-code-and-serial structure below.
size_t check_vin(std::string_view text, size_t begin, size_t end) {
  const std::string_view v = text.substr(begin, end - begin);
  if (v.size() != 17) return begin;
  const bool letters = std::any_of(v.begin(), v.end(), is_upper);
  const bool digits = std::any_of(v.begin(), v.end(), is_digit);
  if (!letters || !digits) return begin;
  if (v.substr(3, 3) == "ZZZ") return end;
  // The structure of a number without a check digit: a maker code of
  // letters in front (two of its three characters at least) and a serial
  // number of digits at the end (five at least).
  const auto maker_letters = std::count_if(v.begin(), v.begin() + 3, is_upper);
  if (maker_letters >= 2 && std::all_of(v.end() - 5, v.end(), is_digit)) return end;
  static constexpr std::array<int, 17> kWeights = {8, 7, 6, 5, 4, 3, 2, 10, 0,
                                                   9, 8, 7, 6, 5, 4, 3, 2};
  // Letter values: A-H 1-8, J-N 1-5, P 7, R 9, S-Z 2-9.
  static constexpr std::array<int, 26> kLetter = {1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4,
                                                  5, 0, 7, 0, 9, 2, 3, 4, 5, 6, 7, 8, 9};
  int sum = 0;
  for (size_t i = 0; i < 17; ++i) {
    const int value = is_digit(v[i]) ? v[i] - '0' : kLetter[static_cast<size_t>(v[i] - 'A')];
    sum += value * kWeights[i];
  }
  const int r = sum % 11;
  const char want = r == 10 ? 'X' : static_cast<char>('0' + r);
  return v[8] == want ? end : begin;
}

// Phone numbers: enough digits for an area code and a subscriber number
// (eight, as in "030 / 12345"), and not more than an international number.
size_t check_phone(std::string_view text, size_t begin, size_t end) {
  const int n = count_digits(text.substr(begin, end - begin));
  return n >= 8 && n <= 15 ? end : begin;
}

// After a cue word ("Tel."), the subscriber number alone will do.
size_t check_cued_phone(std::string_view text, size_t begin, size_t end) {
  const int n = count_digits(text.substr(begin, end - begin));
  return n >= 5 && n <= 15 ? end : begin;
}

// Identifiers after a cue word: at least three characters with a digit
// among them, not longer than any real reference, and not the whole euros
// of an amount ("Rechnung: 1.172,60").
size_t check_cued_id(std::string_view text, size_t begin, size_t end) {
  const std::string_view v = text.substr(begin, end - begin);
  if (end + 1 < text.size() && text[end] == ',' && is_digit(text[end + 1])) return begin;
  return v.size() >= 3 && v.size() <= 40 && count_digits(v) >= 1 ? end : begin;
}

size_t check_cued_account(std::string_view text, size_t begin, size_t end) {
  const std::string_view v = text.substr(begin, end - begin);
  const auto masked = std::count(v.begin(), v.end(), 'X');
  const int n = count_digits(v) + static_cast<int>(masked);
  return n >= 5 && n <= 24 ? end : begin;
}

// True when the bytes at `at` start with a capital letter (ASCII, or
// "\u00c4", "\u00d6", "\u00dc").
bool capital_at(std::string_view text, size_t at) {
  if (at >= text.size()) return false;
  if (is_upper(text[at])) return true;
  return text[at] == '\xc3' && at + 1 < text.size() &&
         static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[at + 1]) < 0x9f;
}

// What the word before a value names, for the row of compound cue words.
enum class CompoundCue {
  kNone,        // nothing that identifies someone, or no cue at all
  kIdentifier,  // "Patientennummer", "Lieferschein-Nr.", "Kreditvertrag Nr."
  kAccount,     // "Vertragskontonummer", "Kautionskonto-Nr.", "Vertragskonto"
  kBare,        // "Nummer" or "Nr." with no noun before it ("die Nummer")
};

// A compound that names an identifier by its ending ("Patientennummer",
// "Lieferschein-Nr.") or a noun before "Nr." or "Nummer" ("Kreditvertrag
// Nr.", "Urkundenrolle Nummer") that no cue word lists: its first part, or
// the noun, must be a word of two letters at least, and not one that names a
// number which identifies no one (a house, a page, a margin note, a version,
// a part of a text, a bank statement) or a number that another row types
// (telephone). A compound that ends in "konto" names an account, with
// "-nummer" or "-Nr." or without.
CompoundCue compound_cue(std::string_view text, size_t begin) {
  static constexpr std::array<std::string_view, 44> kNotIdentifying = {
      "haus",     "rand",     "seiten",  "seite",   "zeilen",     "zeile",     "positions",
      "position", "versions", "version", "kapitel", "abschnitts", "abschnitt", "ordnungs",
      "telefon",  "telefax",  "fax",     "handy",   "mobil",      "ruf",       "durchwahl",
      "artikel",  "modell",   "typ",     "fehler",  "port",       "zimmer",    "raum",
      "listen",   "lauf",     "anlage",  "ziffer",  "punkt",      "tabelle",   "abbildung",
      "spalte",   "band",     "heft",    "folge",   "teil",       "absatz",    "ausgabe",
      "fach",     "auszug"};
  auto is_gap = [](char c) {
    return c == ' ' || c == ':' || c == '.' || c == '#' || c == '\xa0' || c == '\xc2';
  };
  size_t e = begin;
  while (e > 0 && is_gap(text[e - 1])) --e;
  size_t s = e;
  while (s > 0 && (is_alnum(text[s - 1]) || text[s - 1] == '-' ||
                   static_cast<unsigned char>(text[s - 1]) >= 0x80)) {
    --s;
  }
  std::string word;
  for (size_t i = s; i < e; ++i) word.push_back(lower(text[i]));
  if (word == "nr" || word == "nummer") {
    // "Nr." or "Nummer" after a noun: the noun is the cue.
    e = s;
    if (e > 0 && text[e - 1] == ' ') --e;
    s = e;
    while (s > 0 && (is_alnum(text[s - 1]) || static_cast<unsigned char>(text[s - 1]) >= 0x80)) {
      --s;
    }
    if (s == e || !capital_at(text, s)) return CompoundCue::kBare;
    word.clear();
    for (size_t i = s; i < e; ++i) word.push_back(lower(text[i]));
    word += "-nr";
  }
  std::string_view stem = word;
  if (stem.ends_with("nummern")) {
    stem.remove_suffix(7);
  } else if (stem.ends_with("nummer")) {
    stem.remove_suffix(6);
  } else if (stem.ends_with("-nr")) {
    stem.remove_suffix(3);
  } else if (!stem.ends_with("konto") || stem.size() <= 5) {
    return CompoundCue::kNone;
  }
  if (stem.ends_with('-')) stem.remove_suffix(1);
  if (std::count_if(stem.begin(), stem.end(), [](char c) { return c >= 'a' && c <= 'z'; }) < 2) {
    return CompoundCue::kNone;
  }
  if (stem.ends_with("konto")) return CompoundCue::kAccount;
  for (std::string_view w : kNotIdentifying) {
    if (stem.ends_with(w)) return CompoundCue::kNone;
  }
  return CompoundCue::kIdentifier;
}

// The value after a compound cue word, as an identifier; after "Nummer" or
// "Nr." alone only a code (letters and three digits at least) or a number of
// six digits at least identifies by its shape ("die Nummer L8H3KR1T5", not
// "die Nr. 4711").
size_t check_compound_cue(std::string_view text, size_t begin, size_t end) {
  if (check_cued_id(text, begin, end) == begin) return begin;
  switch (compound_cue(text, begin)) {
    case CompoundCue::kIdentifier:
      return end;
    case CompoundCue::kBare: {
      const std::string_view v = text.substr(begin, end - begin);
      const int digits = count_digits(v);
      const bool letters = std::any_of(
          v.begin(), v.end(), [](char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); });
      return (letters && digits >= 3) || digits >= 6 ? end : begin;
    }
    default:
      return begin;
  }
}

// The value after a compound cue word, as an account number.
size_t check_compound_account(std::string_view text, size_t begin, size_t end) {
  if (compound_cue(text, begin) != CompoundCue::kAccount) return begin;
  return check_cued_account(text, begin, end);
}

// The word before `begin`, lower-cased, with a full stop at its end kept.
std::string word_before(std::string_view text, size_t begin) {
  size_t e = begin;
  while (e > 0 && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  size_t s = e;
  if (s > 0 && text[s - 1] == '.') --s;
  while (s > 0 && is_alnum(text[s - 1])) --s;
  std::string w;
  for (size_t i = s; i < e; ++i) w.push_back(lower(text[i]));
  return w;
}

// A day, month and two-digit year ("1.3.24") has the shape of a version or
// section number too; after the words that introduce those it is not taken
// as a date.
size_t check_short_date(std::string_view text, size_t begin, size_t end) {
  static constexpr std::array<std::string_view, 14> kNumberWords = {
      "version", "vers.", "release", "ziffer", "ziff.", "kapitel", "abschnitt",
      "punkt",   "nr.",   "tz.",     "rn.",    "rz.",   "teil",    "anlage"};
  const std::string w = word_before(text, begin);
  return std::find(kNumberWords.begin(), kNumberWords.end(), w) == kNumberWords.end() ? end : begin;
}

// The table as PCRE2 runs it. PCRE2 is compiled with PCRE2_UTF and without
// PCRE2_UCP, as for the nine rows: every class is written out, [0-9] is an
// ASCII digit (the identifiers, dates and numbers of this table are written
// with ASCII digits, and the checks compute with them), and a word boundary
// is a lookaround over the word characters of the nine rows. Cue words
// start with a capital and are matched without regard to case after it; the
// hit starts after the cue (\K), since the label is no part of the entity. Repetitions that nothing
// needs to give back are possessive, so that no row backtracks far on any text.
// clang-format off
#define W "[\\p{L}\\p{N}_]"
#define NW "(?<!" W ")"
#define NWA "(?!" W ")"
#define NL "(?!\\p{L})"
// Every row starts at a word boundary, which the combined pattern tests once
// in front of all rows (see table()) rather than each row on its own. Row
// openings: a lookahead for the first character lets PCRE2 skip straight
// to candidate bytes and each row give up after one comparison. Cue words
// are taken with a capital first letter only, as German nouns and
// abbreviations are written ("Konto", "Tel.", "KUNDENNUMMER"); that keeps
// the many lower-case word starts of a text out of the search.
#define DIGIT_START "(?=[0-9])"
#define UPPER_START "(?=[A-Z])"
#define CUE_START "(?=[A-Z\\x{c4}\\x{d6}\\x{dc}])"
// Codes and plates: a capital or digit that a second character other than a
// lower-case letter follows. Most capitals of German text open a noun
// ("Vertrag"); this lets every row of codes give such a word up after two
// comparisons, ahead of its own exclusions and structure.
#define CODE_START "(?=[0-9A-Z][^a-z\\x{df}-\\x{ff}])"
#define UPPER_CODE_START "(?=[A-Z\\x{c4}\\x{d6}\\x{dc}][^a-z\\x{df}-\\x{ff}])"
#define SP "[ \\x{a0}]"
#define S "[\\t-\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}" \
          "\\x{202f}\\x{205f}\\x{3000}]"
#define DAY "(?:0?[1-9]|[12][0-9]|3[01])"
#define DAY2 "(?:0[1-9]|[12][0-9]|3[01])"
#define MONTH "(?:0?[1-9]|1[0-2])"
#define MONTH2 "(?:0[1-9]|1[0-2])"
// Month names, German and English, grouped by first letter like the cue
// words below.
#define MONTH_NAME                                                                                 \
  "(?:J(?:anuar|\\x{e4}nner|uni|uli|anuary|une|uly|an\\.|un\\.|ul\\.)"                               \
  "|F(?:ebruar|eber|ebruary|eb\\.)|M(?:\\x{e4}rz|aerz|ai|arch|ay|\\x{e4}r\\.|rz\\.)"                  \
  "|A(?:pril|ugust|pr\\.|ug\\.)|S(?:eptember|ept\\.|ep\\.)|O(?:ktober|ctober|kt\\.|ct\\.)"           \
  "|N(?:ovember|ov\\.)|D(?:ezember|ecember|ez\\.|ec\\.))"
// The value after a cue word: letters and digits with separators; a group
// after a single space where a digit, a code ("BR/kl") or a lone capital (a
// court's or notary's letter, "1122/2024 H") follows.
#define ID_VALUE                                                                                   \
  "(?=[A-Za-z0-9./\\- \\x{a0}]{0,24}[0-9])[A-Z0-9]"                                                       \
  "(?:[A-Za-z0-9]|[./\\-_](?=[A-Za-z0-9])|" SP "(?=[0-9]|[A-Z]{1,4}[/\\-][A-Za-z0-9]|[A-Z]" SP "[0-9]{3}(?![0-9/])|[A-Z](?![\\p{L}\\p{N}_.]))|" \
  SP "[/\\-]" SP "(?=[0-9]))*+"
// Cue words of identifiers: stems that name one with "nummer", "-Nr.",
// "-ID", "zeichen" or "referenz" (ID_SUFFIX), words that do so alone, and
// words that do so before "Nr." or a colon (ID_NR). The alternatives are grouped by
// their first letter, so that at a capital the engine discards all but one
// group after one comparison; a flat list costs one comparison per word at
// every capital of the text.
#define ID_SUFFIX                                                                                  \
  "(?:nummern?|-nummern?|\\.?-?nr\\.?|-?idnr\\.?|-?id|-?identifikationsnummern?|zeichen|referenz|-?ref\\.?)"
#define ID_NR "(?:" S "+(?:nr\\.?|nummer)|(?=" S "*+:))"
#define ID_CUE                                                                                     \
  "(?:A(?i:(?:uftrags|ntrags|kten|usweis)" ID_SUFFIX "|z\\.?|mtl\\." S "*kennzeichen|"           \
  "(?:uftrag|ntrag|ktenz\\.)" ID_NR ")"                                                                     \
  "|B(?i:(?:estell|eitrags|uchungs|eleg|etriebs)" ID_SUFFIX "|(?:estellung|eleg)" ID_NR ")"                \
  "|C(?i:hip" ID_SUFFIX ")"                                                                         \
  "|F(?i:(?:all|ahrgestell|ahrzeug-?identifizierungs|ahrzeugidentifikations|orderungs)" ID_SUFFIX \
  "|in)"    \
  "|G(?i:(?:er\\x{e4}te|l\\x{e4}ubiger|esch\\x{e4}fts)" ID_SUFFIX "|z\\.?|utschrift" ID_NR ")"     \
  "|I(?i:dentifikations" ID_SUFFIX "|hr" S "+zeichen|dnr\\.?)"                                      \
  "|K(?i:(?:unden|d\\.?|indergeld|assen|rankenversicherten)" ID_SUFFIX "|ennzeichen|ennziffer|"    \
  "fz-kennzeichen|unde" ID_NR ")"     \
  "|L(?i:(?:ieferanten|izenz|ebens)" ID_SUFFIX "|ieferschein" ID_NR ")"                                   \
  "|M(?i:(?:andanten|andats|itglieds|itgl\\.?|atrikel)" ID_SUFFIX "|itglied" ID_NR ")"              \
  "|O(?i:bjekt" ID_SUFFIX ")"                                                                       \
  "|P(?i:(?:olicen|olice|ersonalausweis|ersonal|ers\\.?|ass)" ID_SUFFIX "|olice" ID_NR              \
  "|ersonalausweis|ass)"                                                                           \
  "|R(?i:(?:echnungs|g\\.?|e\\.?|eferenz|eisepass|entenversicherungs|egister)" ID_SUFFIX          \
  "|(?:echnung|ef\\.?)" ID_NR "|eferenz|eisepass)"                                                            \
  "|S(?i:(?:chadenfall|chadens?|erien|teueridentifikations|teuer|t\\.?|ozialversicherungs|"       \
  "ch\\x{fc}ler)" ID_SUFFIX "|chadenfall" ID_NR ")"                                               \
  "|T(?i:(?:ransponder|icket|agebuch|gb\\.?)" ID_SUFFIX "|in|icket" ID_NR ")"                                      \
  "|U(?i:(?:rkunden|r|st|msatzsteuer-?identifikations)" ID_SUFFIX "|eln|nser" S "+(?:zeichen|az\\.?)|" \
  "rkunde" ID_NR ")"                                                                               \
  "|V(?i:(?:ertrags|ertr\\.?|ersicherungsschein|ersicherungs|ersicherten|ers\\.?|organgs|org)"        \
  ID_SUFFIX "|in|erwendungszweck|(?:ertrag|organg)" ID_NR ")"                                                      \
  "|Z(?i:\\x{e4}hler" ID_SUFFIX "))"
// Between a cue word and its value: a colon, spaces, and a number sign
// ("Ticketnummer #48213").
#define CUE_GAP "(?:" S "*:)?" S "*(?:#" S "*)?"
#define ACCOUNT_CUE                                                                                \
  "(?:K(?i:ontonummer|onto-nr\\.?|ontonr\\.?|to\\.?-nr\\.?|tonr\\.?|to\\.?|onto|autionskonto|"    \
  "reditkonto|artenkonto|reditkartennummer|artennummer|arten-nr\\.?)"                               \
  "|D(?i:arlehenskonto|arlehensnummer|arlehens-nr\\.?|epotnummer|epot-nr\\.?|epot)"                \
  "|S(?i:parkonto)|G(?i:irokonto)|T(?i:agesgeldkonto)|F(?i:estgeldkonto)|V(?i:errechnungskonto))" \
  NL "(?:(?:-|" S "*)(?i:nr\\.?|nummer))?"
// An account number: groups of digits ("X" where masked) after single
// spaces or hyphens; a last group of one digit ends a line or a clause
// ("2200 4471 9").
#define ACCOUNT_VALUE \
  "[0-9](?:[0-9X]|" SP "(?=[0-9X]{2}|[0-9X](?![^\\r\\n,;.)]))|-(?=[0-9X]))*+"
#define PHONE_CUE                                                                                  \
  "(?:T(?i:elefonnummer|elefon|el\\.?-nr\\.?|elefax|el/fax|el)|F(?i:axnummer|ax|on)|"              \
  "M(?i:obilnummer|obiltelefon|obil)|H(?i:andynummer|andy)|R(?i:ufnummer))" NL "\\.?"
// A register number, in thousands groups or not, and a court suffix ("FL").
#define REG_NUM "(?:[0-9]{1,3}" SP "[0-9]{3}|[0-9]{1,7})" NWA
#define REG_SUFFIX SP "(?!(?:AG|UG|KG|SE|EU|DE|OHG|EUR)" NWA ")[A-Z]{1,3}" NWA
#define PHONE_PREFIX                                                                               \
  "(?=[+(0])(?:\\+[0-9]{2,3}" SP "?(?:\\(0\\)" SP "?)?[1-9][0-9]{1,4}+|" NW "\\(0[1-9][0-9]{1,4}+\\)|"     \
  NW "0[1-9][0-9]{1,4}+)"
#define PHONE_SEP "(?:" SP "?[/\\-\\x{2013}]" SP "?|" SP "|\\)" SP "?)"

// The names of the rows that run apart from the combined pattern.
constexpr char COMPOUND_CUE_ROW[] = "_ID_COMPOUND_CUE";
constexpr char ACCOUNT_COMPOUND_CUE_ROW[] = "_ACCOUNT_COMPOUND_CUE";

bool runs_apart(const char* name) {
  return std::string_view(name) == COMPOUND_CUE_ROW ||
         std::string_view(name) == ACCOUNT_COMPOUND_CUE_ROW;
}

// The boundary in front of the combined pattern.
const std::string NW_ENGINE = NW;

// The rows, ordered by the character they start with: the combined search
// tests a shared opening once for a run of rows (see table()). The order
// decides between rows that match at one position.
const std::vector<ExtendedRow> kRows = {
    // Rows that start with a digit.
    // Rows with alternatives open with a lookahead for their shape that
    // gives nothing back, which most numbers fail at once.
    {"_DATE_WORDS",
     DIGIT_START "(?=[0-9]{1,2}+(?:\\." S "*+|" S "++)[ADFJMNOS])" DAY "(?:\\." S "*+|" S "++)" MONTH_NAME "(?:,?" S "++[12][0-9]{3}" NWA ")?" NWA,
     "DATE", 0.92, nullptr},
    {"_DATE_SHORT_YEAR",
     "(?=[0-9])(?<![.,])(?=[0-9]{1,2}+\\.[0-9]{1,2}+\\.[0-9]{2})" DAY "\\." MONTH "\\.[0-9]{2}" NWA
     "(?![.,][0-9])",
     "DATE", 0.9, check_short_date},
    // The words before the date are looked for behind it only where a day
    // and month follow.
    {"_DATE_DAY_MONTH",
     "(?=[0-9])(?<![.,])(?=[0-9]{1,2}\\.[0-9]{1,2}\\.)(?:" DAY2 "\\." MONTH2 "|"
     "(?<=(?i:am)" S "|(?i:vom)" S "|(?i:bis)" S "|(?i:ab)" S "|(?i:zum)" S "|(?i:seit)" S
     "|(?i:den)" S "|(?i:dem)" S "|(?i:per)" S ")" DAY "\\." MONTH ")\\.(?![0-9])"
     "(?:" SP "[12][0-9]{3}" NWA ")?",
     "DATE", 0.9, nullptr},
    {"_CARD", DIGIT_START "[3-6][0-9]{3}(?:[ \\x{a0}\\-]?[0-9X]{4}){3}" NWA, "ACCOUNT", 0.88, check_card},
    {"_DUNNING", DIGIT_START "[0-9]{2}-[0-9]{7}-[0-9]-[0-9]" NWA, "CASE_ID", 0.9, nullptr},
    {"_TAX_NUMBER", DIGIT_START "[0-9]{2,3}/[0-9]{3,4}/[0-9]{4,5}" NWA, "ID", 0.9, nullptr},
    {"_TAX_ID", DIGIT_START "[1-9][0-9](?:" SP "?[0-9]{3}){3}" NWA, "ID", 0.9, check_tax_id},
    {"_SOCIAL_INSURANCE",
     DIGIT_START "(?=[0-9]{2}" SP "?[0-9]{6}" SP "?[A-Z]|756\\.)(?:[0-9]{2}" SP "?" DAY2 MONTH2 "[0-9]{2}" SP "?[A-Z]" SP "?[0-9]{3}|"
     "756\\.[0-9]{4}\\.[0-9]{4}\\.[0-9]{2})" NWA,
     "ID", 0.92, nullptr},
    // Rows with an opening of their own.
    {"_PHONE_GROUPS", PHONE_PREFIX "(?:" PHONE_SEP "[0-9]++){1,6}+" NWA, "PHONE", 0.85, check_phone},
    {"_CASE_ID_WIDE",
     CODE_START "(?=[IVX0-9])(?:[IVX]{1,5}+" S "++[A-Z][A-Za-z]{0,3}+|[0-9]{1,3}+" S "++[A-Z][A-Za-z]{2,3}+)"
     S "++[0-9]++/[0-9]{2,4}" NWA,
     "CASE_ID", 0.93, nullptr},
    {"_BENEFIT_CREDITOR",
     CODE_START "(?:[0-9]{3}FK[0-9]{6}|[A-Z]{2}[0-9]{2}ZZZ[0-9]{8,11}+)" NWA, "ID", 0.92,
     nullptr},
    {"_VIN", CODE_START "[A-HJ-NPR-Z0-9]{17}" NWA, "ID", 0.9, check_vin},
    // Rows that start with a capital, umlauts included: cue words and plates.
    {"_PHONE_CUE", CUE_START PHONE_CUE CUE_GAP "\\K(?:\\+[0-9]{1,3}|\\(?[0-9]+)(?:(?:" SP "?(?:[/\\-\\x{2013}]"
     "|\\(0\\)|\\)|\\()?" SP "?)[0-9]+)*+" NWA,
     "PHONE", 0.9, check_cued_phone},
    {"_ACCOUNT_CUE",
     CUE_START ACCOUNT_CUE CUE_GAP "\\K" ACCOUNT_VALUE NWA,
     "ACCOUNT", 0.9, check_cued_account},
    {"_BANK_CODE",
     CUE_START "(?:B(?i:lz|ankleitzahl))" NL "\\.?" CUE_GAP "\\K[0-9]{3}" SP "?[0-9]{3}" SP "?[0-9]{2}" NWA,
     "ACCOUNT", 0.88, nullptr},
    {"_ID_CUE", CUE_START ID_CUE CUE_GAP "\\K" ID_VALUE NWA, "ID", 0.9, check_cued_id},
    {"_VEHICLE",
     UPPER_CODE_START "(?=[A-Z\\x{c4}\\x{d6}\\x{dc}]{1,3}+-[A-Z])(?!(?:DIN|ISO|CD|DVD|USB|MP|PS|HD|TV|EN|IP|UKW|LKW|PKW)-)"
     "[A-Z\\x{c4}\\x{d6}\\x{dc}]{1,3}-[A-Z]{1,2}" SP "?[1-9][0-9]{0,3}[EH]?" NWA,
     "ID", 0.88, nullptr},
    // Rows that start with an ASCII capital.
    {"_IBAN_FOREIGN",
     UPPER_CODE_START "[A-Z]{2}[0-9]{2}(?=[0-9 \\x{a0}]{0,40}+[A-Z])(?:" SP "?[A-Z0-9]{1,4}+){3,8}+", "IBAN", 0.99,
     check_iban},
    {"_VAT_ID",
     UPPER_CODE_START "(?:DE" SP "?[0-9]{3}" SP "?[0-9]{3}" SP "?[0-9]{3}|ATU[0-9]{8}|"
     "CHE[\\- \\x{a0}]?[0-9]{3}\\.[0-9]{3}\\.[0-9]{3})" NWA,
     "ID", 0.92, nullptr},
    // The nine rows find "HRB 12345"; this row finds the other forms.
    {"_REGISTER",
     UPPER_START "(?=[GHPV])(?:(?:VR|PR|GnR|GsR)(?:[\\- \\x{a0}]?Nr\\.?)?" S "*+" REG_NUM "(?:" REG_SUFFIX ")?"
     "|HR[ABCD]?(?:[\\- \\x{a0}]?Nr\\.?" S "*+|(?=[0-9]))" REG_NUM "(?:" REG_SUFFIX ")?"
     "|HR[ABCD]?" S "++(?:[0-9]{1,3}" SP "[0-9]{3}" NWA "(?:" REG_SUFFIX ")?|[0-9]{1,7}" NWA
     REG_SUFFIX "))",
     "ID", 0.92, nullptr},
    {"_LETTER_CODE",
     UPPER_CODE_START "(?=[A-Z]{1,4}+(?:-|" SP ")?[0-9]{2})(?<![0-9]" S ")(?!(?:DIN|ISO|EN|IEC|VDE|VDI|KW|CVE|RFC|ISBN|ISSN|GG|BGB|ZPO|HGB|UTF|Nr|Art|Abs)" NWA ")"
     "[A-Z]{1,4}(?:-|" SP ")?[0-9]{2,}+(?:[\\-/][0-9]{2,}+)++(?:/[0-9]++)?" NWA,
     "ID", 0.85, nullptr},
    // Any other compound in "-nummer" or "-Nr." before the identifier, or in
    // "konto" before the account. These rows are not part of the combined
    // search: the value is matched, anchored, after each such ending that a
    // plain substring search finds (see match_compound_cues), and the check
    // reads the whole word.
    {COMPOUND_CUE_ROW, "(?=[0-9A-Z])" ID_VALUE NWA, "ID", 0.85, check_compound_cue},
    {ACCOUNT_COMPOUND_CUE_ROW, ACCOUNT_VALUE NWA, "ACCOUNT",
     0.85, check_compound_account},
    // Land register sheets and parcels.
    {"_LAND_REGISTER",
     "(?=[BF])(?:Blatt" S "++\\K[0-9]{3,6}|(?:Flurst\\x{fc}cke?|Flurst\\.)" S "*+(?:Nr\\." S "*+)?"
     "\\K[0-9]{1,5}(?:/[0-9]{1,4})?)" NWA,
     "ID", 0.9, nullptr},
};
// clang-format on

#undef W
#undef NW
#undef NWA
#undef NL
#undef DIGIT_START
#undef UPPER_START
#undef CUE_START
#undef CODE_START
#undef UPPER_CODE_START
#undef SP
#undef S
#undef DAY
#undef DAY2
#undef MONTH
#undef MONTH2
#undef MONTH_NAME
#undef ID_VALUE
#undef ID_NR
#undef ID_SUFFIX
#undef ID_CUE
#undef CUE_GAP
#undef ACCOUNT_CUE
#undef ACCOUNT_VALUE
#undef PHONE_CUE
#undef PHONE_PREFIX
#undef REG_NUM
#undef REG_SUFFIX
#undef PHONE_SEP

// Bytes by what a match can start with: every row opens with a digit, "+",
// "(" or a capital letter (ASCII, or "\u00c4", "\u00d6", "\u00dc", which
// start with 0xC3), after no letter, digit or "_" (kWordByte, of ASCII).
enum ByteClass : uint8_t { kStart = 1, kLetterStart = 2, kWordByte = 4 };

constexpr std::array<uint8_t, 256> byte_classes() {
  std::array<uint8_t, 256> classes{};
  for (int c = '0'; c <= '9'; ++c) classes[c] = kStart | kWordByte;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kStart | kLetterStart | kWordByte;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = kWordByte;
  classes['_'] = kWordByte;
  classes['+'] = kStart;
  classes['('] = kStart;
  classes[0xC3] = kStart | kLetterStart;
  return classes;
}
constexpr std::array<uint8_t, 256> kByteClasses = byte_classes();

uint8_t byte_class(std::string_view text, size_t at) {
  return kByteClasses[static_cast<unsigned char>(text[at])];
}

bool opens_word(std::string_view text, size_t at) {
  return (byte_class(text, at) & kStart) != 0 &&
         (at == 0 || (byte_class(text, at - 1) & kWordByte) == 0);
}

// The positions where opens_word() holds, in ascending order; the word
// boundary before a character outside ASCII is the pattern's to test.
// Sixteen bytes at a time where SSE2 is at hand: in German text one byte in
// ten to twenty opens a word so, and a walk byte by byte costs a good part
// of the table's own time.
class WordStarts {
 public:
  explicit WordStarts(std::string_view text) : text_(text) {}

  // The first position from `at` on, or text.size() if there is none.
  size_t next(size_t at) {
    const size_t n = text_.size();
    while (at < n) {
      if (at < block_ || at >= block_ + 16) load(at);
      const uint32_t mask = mask_ & (~0u << (at - block_));
      if (mask != 0) return block_ + static_cast<size_t>(std::countr_zero(mask));
      at = block_ + 16;
    }
    return n;
  }

 private:
  // The starts among the sixteen bytes from `at` on, one bit each.
  void load(size_t at) {
    block_ = at;
    mask_ = 0;
#if defined(__SSE2__)
    if (at > 0 && at + 16 <= text_.size()) {
      // opens_word() for sixteen bytes. Whether each byte lies in
      // [lo, lo + width): shifted so that the range starts at the smallest
      // signed byte, then one signed comparison.
      auto in_range = [](__m128i v, char lo, char width) {
        const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
        return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + width)));
      };
      auto equal = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
      const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + at));
      const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + at - 1));
      const __m128i start = _mm_or_si128(
          _mm_or_si128(in_range(cur, '0', 10), in_range(cur, 'A', 26)),
          _mm_or_si128(_mm_or_si128(equal(cur, '+'), equal(cur, '(')), equal(cur, '\xc3')));
      const __m128i word =
          _mm_or_si128(_mm_or_si128(in_range(prev, '0', 10), in_range(prev, 'A', 26)),
                       _mm_or_si128(in_range(prev, 'a', 26), equal(prev, '_')));
      mask_ = static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(word, start)));
      return;
    }
#endif
    for (size_t i = 0; i < 16 && at + i < text_.size(); ++i) {
      if (opens_word(text_, at + i)) mask_ |= 1u << i;
    }
  }

  std::string_view text_;
  size_t block_ = std::string_view::npos - 16;  // no block loaded
  uint32_t mask_ = 0;
};

// Letters of a word opening: the capitals A-Z, "\u00c4", "\u00d6", "\u00dc"
// first, then a small letter, ASCII or Latin-1 ("\u00df"-"\u00ff").
constexpr size_t kFirstLetters = 29;
constexpr size_t kSecondLetters = 26 + 33;

// The index of the capital at `at` among the first letters, its length in
// bytes in `*len`; kFirstLetters if there is none.
size_t first_letter(std::string_view text, size_t at, size_t* len) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  *len = 1;
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c == 0xC3 && at + 1 < text.size()) {
    *len = 2;
    switch (static_cast<unsigned char>(text[at + 1])) {
      case 0x84:
        return 26;
      case 0x96:
        return 27;
      case 0x9C:
        return 28;
      default:
        break;
    }
  }
  return kFirstLetters;
}

// The index of the small letter at `at`, its length in `*len`;
// kSecondLetters if there is none.
size_t second_letter(std::string_view text, size_t at, size_t* len) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  *len = 1;
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c == 0xC3 && at + 1 < text.size()) {
    *len = 2;
    const unsigned char d = static_cast<unsigned char>(text[at + 1]);
    if (d >= 0x9F && d <= 0xBF) return 26 + (d - 0x9F);
  }
  return kSecondLetters;
}

std::string first_letter_text(size_t i) {
  static const char* const kUmlauts[] = {"\xc3\x84", "\xc3\x96", "\xc3\x9c"};
  return i < 26 ? std::string(1, static_cast<char>('A' + i)) : kUmlauts[i - 26];
}

std::string second_letter_text(size_t i) {
  if (i < 26) return std::string(1, static_cast<char>('a' + i));
  return {'\xc3', static_cast<char>(0x9F + (i - 26))};
}

// Most words of a text start with a capital and a small letter, and only
// cue words among them open a match; their first four characters tell most
// of them from the other words ("Kont" for "Konto", not "Verz" for
// "Verzug"). Which beginnings can open a match is asked of PCRE2 itself at
// start-up, by a hard partial match of the beginning alone, so that the
// answer follows the rows as they are written: for each pair of letters,
// then for each small letter after an open pair, then for each small letter
// after an open triple.
class WordOpenings {
 public:
  // `capitals` and `umlauts`: the table for words that start with A-Z, and
  // with "\u00c4", "\u00d6" or "\u00dc".
  WordOpenings(const pcre2_code* capitals, const pcre2_code* umlauts) {
    std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> md(
        pcre2_match_data_create(1, nullptr), pcre2_match_data_free);
    if (md == nullptr) throw std::bad_alloc();
    auto opens = [&](const std::string& start) {
      const pcre2_code* code = static_cast<unsigned char>(start[0]) < 0x80 ? capitals : umlauts;
      const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(start.data()), start.size(), 0,
                                 PCRE2_PARTIAL_HARD, md.get(), nullptr);
      return rc >= 0 || rc == PCRE2_ERROR_PARTIAL;
    };
    // The ASCII bytes that may follow `start`: small letters as PCRE2
    // answers, every other byte (rare inside a word) left to the pattern.
    auto following = [&](const std::string& start) {
      Bytes next;
      for (size_t c = 0; c < 128; ++c) {
        next.set(c, c < 'a' || c > 'z' || opens(start + static_cast<char>(c)));
      }
      return next;
    };
    pairs_.assign(kFirstLetters * kSecondLetters, kClosed);
    for (size_t a = 0; a < kFirstLetters; ++a) {
      for (size_t b = 0; b < kSecondLetters; ++b) {
        const std::string pair = first_letter_text(a) + second_letter_text(b);
        if (!opens(pair)) continue;
        const size_t index = thirds_.size();
        pairs_[a * kSecondLetters + b] = static_cast<uint16_t>(index);
        thirds_.push_back(following(pair));
        for (char c = 'a'; c <= 'z'; ++c) {
          if (thirds_[index].test(static_cast<size_t>(c))) {
            fourths_.emplace(index * 128 + static_cast<size_t>(c), following(pair + c));
          }
        }
      }
    }
  }

  // Whether a row can match at `at`, where a capital and a small letter
  // (first_letter() `a`, second_letter() `b`) start `text` and take
  // `letters` bytes.
  bool opens(std::string_view text, size_t at, size_t a, size_t b, size_t letters) const {
    const uint16_t pair = pairs_[a * kSecondLetters + b];
    if (pair == kClosed) return false;
    const size_t third = at + letters;
    // Characters outside ASCII after the pair, and the end of the text, are
    // left to the pattern.
    if (third >= text.size() || static_cast<unsigned char>(text[third]) >= 0x80) return true;
    const auto c = static_cast<unsigned char>(text[third]);
    if (!thirds_[pair].test(c)) return false;
    if (third + 1 >= text.size() || static_cast<unsigned char>(text[third + 1]) >= 0x80) {
      return true;
    }
    const auto fourths = fourths_.find(static_cast<size_t>(pair) * 128 + c);
    return fourths == fourths_.end() ||
           fourths->second.test(static_cast<unsigned char>(text[third + 1]));
  }

 private:
  using Bytes = std::bitset<128>;
  static constexpr uint16_t kClosed = 0xFFFF;

  std::vector<uint16_t> pairs_;  // index into thirds_, or kClosed
  std::vector<Bytes> thirds_;
  std::unordered_map<size_t, Bytes> fourths_;  // by pair index * 128 + small third letter
};

// The whole table as one PCRE2 pattern, each row an alternative that ends
// in (*MARK:<row>), compiled anchored: the search itself walks the text and
// runs the pattern only where a row can start (see match_extended). Each
// row's pattern is also checked to compile by itself; the combined pattern
// is what runs.
// What a match starts with: a digit, a capital A-Z, the first byte of "\u00c4",
// "\u00d6" or "\u00dc", "+" or "(". The table is compiled once for each,
// with only the rows that can start so: at a digit, the rows of cue words
// are not even tried.
enum StartKind : uint8_t { kDigit, kCapital, kUmlaut, kPlus, kParen, kStartKinds };

StartKind start_kind(unsigned char c) {
  if (c >= '0' && c <= '9') return kDigit;
  if (c >= 'A' && c <= 'Z') return kCapital;
  if (c == 0xC3) return kUmlaut;
  return c == '+' ? kPlus : kParen;
}

struct CompiledTable {
  std::array<pcre2_code*, kStartKinds> code{};  // by StartKind
  std::array<bool, kStartKinds> jit{};
  // The rows that run apart, each compiled anchored, which the JIT needs to
  // run it at a given place.
  struct Apart {
    size_t row = 0;
    pcre2_code* code = nullptr;
    bool jit = false;
  };
  Apart compound;          // COMPOUND_CUE_ROW
  Apart compound_account;  // ACCOUNT_COMPOUND_CUE_ROW
  std::unique_ptr<WordOpenings> openings;
};

pcre2_code* compile(const std::string& pattern, const char* what, uint32_t options = 0) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), PCRE2_ZERO_TERMINATED,
                    PCRE2_UTF | options, &err, &offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(err, msg, sizeof msg);
    throw std::logic_error(std::string("pattern ") + what + " does not compile at " +
                           std::to_string(offset) + ": " + reinterpret_cast<const char*>(msg));
  }
  return code;
}

// The kinds of start of a row compiled by itself, from what PCRE2 finds that
// it can start with: one code unit, a set of them, or anything.
std::array<bool, kStartKinds> start_kinds(const pcre2_code* row) {
  std::array<bool, kStartKinds> kinds{};
  uint32_t type = 0;
  pcre2_pattern_info(row, PCRE2_INFO_FIRSTCODETYPE, &type);
  if (type == 1) {
    uint32_t unit = 0;
    pcre2_pattern_info(row, PCRE2_INFO_FIRSTCODEUNIT, &unit);
    if (unit < 256 && (kByteClasses[unit] & kStart) != 0) {
      kinds[start_kind(static_cast<unsigned char>(unit))] = true;
      return kinds;
    }
  } else if (type == 0) {
    const uint8_t* bitmap = nullptr;
    pcre2_pattern_info(row, PCRE2_INFO_FIRSTBITMAP, &bitmap);
    if (bitmap != nullptr) {
      for (int c = 0; c < 256; ++c) {
        if ((bitmap[c / 8] >> (c % 8) & 1) != 0 && (kByteClasses[c] & kStart) != 0) {
          kinds[start_kind(static_cast<unsigned char>(c))] = true;
        }
      }
      return kinds;
    }
  }
  kinds.fill(true);
  return kinds;
}

// The search runs the table only at bytes of kByteClasses that may start a
// match; PCRE2's own list of the bytes that can start the combined pattern
// must lie within them, or a row would never be tried.
void check_openings(const std::string& combined) {
  pcre2_code* code = compile(combined, "of the extended table");
  const uint8_t* bitmap = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_FIRSTBITMAP, &bitmap);
  bool covered = bitmap != nullptr;
  for (int c = 0; covered && c < 256; ++c) {
    if ((bitmap[c / 8] >> (c % 8) & 1) != 0 && (kByteClasses[c] & kStart) == 0) covered = false;
  }
  pcre2_code_free(code);
  if (!covered) throw std::logic_error("a row of the extended table starts with another byte");
}

const CompiledTable& table() {
  static const CompiledTable* compiled = [] {
    auto* t = new CompiledTable;  // lives for the whole process
    // A run of rows that open with the same lookahead ("(?=[0-9])") shares
    // one test of it.
    auto opening = [](std::string_view pattern) -> std::string_view {
      // Only a lookahead of classes ("(?=[...])", "(?=[...][...])"), none
      // of which holds "]" or a group.
      if (!pattern.starts_with("(?=[")) return {};
      const size_t close = pattern.find("])", 4);
      if (close == std::string_view::npos ||
          pattern.substr(0, close).find('(', 1) != std::string_view::npos) {
        return {};
      }
      return pattern.substr(0, close + 2);
    };
    // The bytes each row can start with, as PCRE2 finds them.
    std::vector<std::array<bool, kStartKinds>> starts(kRows.size());
    for (size_t i = 0; i < kRows.size(); ++i) {
      if (runs_apart(kRows[i].name)) {
        CompiledTable::Apart& apart =
            std::string_view(kRows[i].name) == COMPOUND_CUE_ROW ? t->compound : t->compound_account;
        apart.row = i;
        apart.code = compile(kRows[i].pattern, kRows[i].name, PCRE2_ANCHORED);
        apart.jit = pcre2_jit_compile(apart.code, PCRE2_JIT_COMPLETE) == 0;
        continue;
      }
      pcre2_code* row = compile(kRows[i].pattern, kRows[i].name);
      starts[i] = start_kinds(row);
      pcre2_code_free(row);
    }
    // The rows that can start with `kind` (all rows for kStartKinds), each
    // an alternative that ends in (*MARK:<row>); a run of rows that open
    // with the same lookahead ("(?=[0-9])") shares one test of it.
    auto combine = [&](size_t kind) {
      auto in = [&](size_t i) {
        return !runs_apart(kRows[i].name) && (kind == kStartKinds || starts[i][kind]);
      };
      std::string combined;
      for (size_t i = 0; i < kRows.size();) {
        if (!in(i)) {
          ++i;
          continue;
        }
        const std::string_view shared = opening(kRows[i].pattern);
        size_t j = i;
        std::string run;
        for (; j < kRows.size() && (!in(j) || opening(kRows[j].pattern) == shared); ++j) {
          if (!in(j)) continue;
          if (!run.empty()) run += '|';
          run += "(?:" + std::string(std::string_view(kRows[j].pattern).substr(shared.size())) +
                 ")(*MARK:" + std::to_string(j) + ")";
        }
        if (!combined.empty()) combined += '|';
        combined += std::string(shared) + "(?:" + run + ")";
        i = j;
      }
      return NW_ENGINE + "(?:" + combined + ")";
    };
    for (size_t kind = 0; kind < kStartKinds; ++kind) {
      t->code[kind] = compile(combine(kind), "of the extended table", PCRE2_ANCHORED);
      // Partial matching too where WordOpenings asks for it at start-up.
      const bool letters = kind == kCapital || kind == kUmlaut;
      t->jit[kind] =
          pcre2_jit_compile(t->code[kind],
                            PCRE2_JIT_COMPLETE | (letters ? PCRE2_JIT_PARTIAL_HARD : 0)) == 0;
    }
    t->openings = std::make_unique<WordOpenings>(t->code[kCapital], t->code[kUmlaut]);
    check_openings(combine(kStartKinds));
    return t;
  }();
  return *compiled;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

// A JIT stack of the thread's own, in the match context: the search calls
// the table once per possible start, and a call with a stack given skips
// setting one up on the machine stack each time.
class ThreadJitStack {
 public:
  ThreadJitStack()
      : context_(pcre2_match_context_create(nullptr)),
        stack_(pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr)) {
    if (context_ != nullptr && stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_);
  }
  ~ThreadJitStack() {
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
  }
  ThreadJitStack(const ThreadJitStack&) = delete;
  ThreadJitStack& operator=(const ThreadJitStack&) = delete;

  // Null, which PCRE2 takes for its defaults, when either could not be made.
  pcre2_match_context* context() const { return stack_ != nullptr ? context_ : nullptr; }

 private:
  pcre2_match_context* context_;
  pcre2_jit_stack* stack_;
};

}  // namespace

// Calls `fn` with the offset of every "mm" in `text`, eight bytes at a
// time: "mm" is far rarer in German than any single letter of "nummer", and
// a search for the whole ending stops at every "u" or "m" or runs a general
// substring search over the text, either costing more than the rest of
// this row.
template <typename Fn>
void for_each_double_m(std::string_view text, Fn fn) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
  size_t at = 0;
  // Windows of eight bytes that overlap by one, so that a pair across two
  // windows is seen in the second. The byte arithmetic assumes little-endian
  // words; elsewhere the plain loop below does all the work.
  for (; std::endian::native == std::endian::little && at + 8 <= text.size(); at += 7) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    const uint64_t x = word ^ (kOnes * 'm');
    // The high bit of each byte that is 'm' (exact, no carries between
    // bytes).
    const uint64_t is_m = ~(((x & kLow7) + kLow7) | x) & ~kLow7;
    // A byte that is 'm' with the byte after it 'm' too (little-endian: the
    // byte after is the next higher one); the last byte has no partner here.
    uint64_t pairs = is_m & (is_m >> 8) & 0x0080808080808080ull;
    while (pairs != 0) {
      fn(at + static_cast<size_t>(__builtin_ctzll(pairs)) / 8);
      pairs &= pairs - 1;
    }
  }
  for (; at + 1 < text.size(); ++at) {
    if (text[at] == 'm' && text[at + 1] == 'm') fn(at);
  }
}

// The matches of the compound cue rows, added to `out` (the combined
// search's matches, ascending by begin) where they overlap none of those:
// after every ending "nummer" or "nummern", "-Nr" (any case) and "konto",
// and every " Nr", an optional full stop, colon, space and number sign, the
// value is matched anchored and then checked, as an account first.
void match_compound_cues(const CompiledTable& t, std::string_view text, pcre2_match_data* md,
                         std::vector<ExtendedMatch>* out) {
  const size_t combined = out->size();
  auto overlaps = [&](size_t b, size_t e) {
    auto it = std::lower_bound(out->begin(), out->begin() + static_cast<std::ptrdiff_t>(combined),
                               e, [](const ExtendedMatch& m, size_t v) { return m.begin < v; });
    return it != out->begin() && std::prev(it)->end > b;
  };
  auto try_row = [&](const CompiledTable::Apart& apart, size_t at) {
    if (apart.code == nullptr) return false;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    const int rc = apart.jit ? pcre2_jit_match(apart.code, subject, text.size(), at, 0, md, nullptr)
                             : pcre2_match(apart.code, subject, text.size(), at, PCRE2_NO_UTF_CHECK,
                                           md, nullptr);
    if (rc < 0) return false;
    const size_t end = pcre2_get_ovector_pointer(md)[1];
    const size_t kept = kRows[apart.row].check(text, at, end);
    if (kept <= at || overlaps(at, kept)) return false;
    out->push_back({apart.row, at, kept});
    return true;
  };
  auto try_value = [&](size_t at) {
    if (at < text.size() && text[at] == '.') ++at;
    if (at < text.size() && text[at] == ':') ++at;
    if (at < text.size() && text[at] == ' ') {
      ++at;
    } else if (text.substr(at, 2) == "\xc2\xa0") {
      at += 2;
    } else {
      return;
    }
    if (at < text.size() && text[at] == '#') ++at;
    if (at >= text.size() || !(is_digit(text[at]) || is_upper(text[at]))) return;
    // Most such values are some other row's already.
    if (overlaps(at, at + 1)) return;
    if (!try_row(t.compound_account, at)) try_row(t.compound, at);
  };
  for_each_double_m(text, [&](size_t at) {
    if (at >= 1 && text.compare(at - 1, 5, "ummer") == 0) {
      try_value(at + 4 < text.size() && text[at + 4] == 'n' ? at + 5 : at + 4);
    }
  });
  for (size_t pos = text.find('-'); pos != std::string_view::npos; pos = text.find('-', pos + 1)) {
    if (pos + 3 <= text.size() && lower(text[pos + 1]) == 'n' && lower(text[pos + 2]) == 'r') {
      try_value(pos + 3);
    }
  }
  for (size_t pos = text.find("konto", 1); pos != std::string_view::npos;
       pos = text.find("konto", pos + 5)) {
    try_value(pos + 5);
  }
  // By the capital, which German text holds far fewer of than spaces.
  for (size_t pos = text.find('N', 1); pos != std::string_view::npos;
       pos = text.find('N', pos + 1)) {
    if (text[pos - 1] == ' ' && pos + 1 < text.size() && text[pos + 1] == 'r') try_value(pos + 2);
  }
}

const std::vector<ExtendedRow>& EXTENDED_PATTERNS() { return kRows; }

void init_extended_patterns() { table(); }

std::vector<ExtendedMatch> match_extended(std::string_view text,
                                          const std::vector<ClaimedSpan>& claimed) {
  const CompiledTable& t = table();
  std::vector<ExtendedMatch> out;
  if (text.empty()) return out;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create(1, nullptr));
  if (md == nullptr) throw std::bad_alloc();
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  const size_t n = text.size();
  auto next_char = [&](size_t at) {
    ++at;
    while (at < n && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
  };
  // Whether a row can start at `at`, a position that WordStarts gives,
  // by its first characters; the pattern decides the rest.
  auto may_start = [&](size_t at) {
    if ((byte_class(text, at) & kLetterStart) == 0) return true;
    size_t len1 = 0, len2 = 0;
    const size_t a = first_letter(text, at, &len1);
    if (a == kFirstLetters) return false;
    if (at + len1 >= n) return true;
    const size_t b = second_letter(text, at + len1, &len2);
    if (b == kSecondLetters) return true;  // a code, an abbreviation, a word in capitals
    return t.openings->opens(text, at, a, b, len1 + len2);
  };
  thread_local const ThreadJitStack jit_stack;
  WordStarts starts(text);
  size_t next_claim = 0;
  size_t from = 0;
  while (from < n) {
    size_t at = from;
    for (;;) {
      at = starts.next(at);
      if (at >= n) break;
      // Skip the inside of a claimed span: its first byte stays open.
      while (next_claim < claimed.size() && claimed[next_claim].end <= at) ++next_claim;
      if (next_claim < claimed.size() && claimed[next_claim].begin < at) {
        at = claimed[next_claim].end;
        continue;
      }
      if (may_start(at)) break;
      ++at;
    }
    if (at >= n) break;
    const StartKind kind = start_kind(static_cast<unsigned char>(text[at]));
    int rc = PCRE2_ERROR_JIT_BADOPTION;
    if (t.jit[kind]) {
      rc = pcre2_jit_match(t.code[kind], subject, n, at, 0, md.get(), jit_stack.context());
    }
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
      rc = pcre2_match(t.code[kind], subject, n, at, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, md.get(),
                       nullptr);
    }
    if (rc == PCRE2_ERROR_NOMATCH) {
      from = next_char(at);
      continue;
    }
    // The engine gave up: the rest of the text has no further extended hits
    // (the nine rows still cover it).
    if (rc < 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    const size_t begin = ov[0], end = ov[1];
    const auto* mark = reinterpret_cast<const char*>(pcre2_get_mark(md.get()));
    const size_t row = mark != nullptr ? std::strtoul(mark, nullptr, 10) : kRows.size();
    if (end <= begin || row >= kRows.size()) {  // no row matches the empty text
      from = next_char(std::max(at, begin));
      continue;
    }
    const size_t kept = kRows[row].check ? kRows[row].check(text, begin, end) : end;
    if (kept > begin) {
      out.push_back({row, begin, kept});
      from = end;
    } else {
      // A rejected match claims nothing: the search goes on after its start.
      from = next_char(begin);
    }
  }
  match_compound_cues(t, text, md.get(), &out);
  std::stable_sort(out.begin(), out.end(),
                   [](const ExtendedMatch& a, const ExtendedMatch& b) { return a.row < b.row; });
  return out;
}

}  // namespace zelvar
