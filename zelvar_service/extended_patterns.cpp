#include "zelvar_service/extended_patterns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>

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

// The German tax identification number: eleven digits, no leading zero, a
// check digit by ISO 7064 MOD 11,10, and among the first ten digits exactly
// one that occurs more than once (twice or three times), as the issuing
// rules require. An eleven-digit number passes all of this by chance about
// once in a hundred times.
size_t check_tax_id(std::string_view text, size_t begin, size_t end) {
  const std::string d = digits_of(text.substr(begin, end - begin));
  if (d.size() != 11 || d[0] == '0') return begin;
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

// A foreign IBAN: the match may run on into a word after the IBAN ("EUR"),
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
// numbers carry, or the filler "ZZZ" that European makers put in fourth to
// sixth place where they use no check digit.
size_t check_vin(std::string_view text, size_t begin, size_t end) {
  const std::string_view v = text.substr(begin, end - begin);
  if (v.size() != 17) return begin;
  const bool letters = std::any_of(v.begin(), v.end(), is_upper);
  const bool digits = std::any_of(v.begin(), v.end(), is_digit);
  if (!letters || !digits) return begin;
  if (v.substr(3, 3) == "ZZZ") return end;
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
// among them, and not longer than any real reference.
size_t check_cued_id(std::string_view text, size_t begin, size_t end) {
  const std::string_view v = text.substr(begin, end - begin);
  return v.size() >= 3 && v.size() <= 40 && count_digits(v) >= 1 ? end : begin;
}

size_t check_cued_account(std::string_view text, size_t begin, size_t end) {
  const std::string_view v = text.substr(begin, end - begin);
  const auto masked = std::count(v.begin(), v.end(), 'X');
  const int n = count_digits(v) + static_cast<int>(masked);
  return n >= 5 && n <= 24 ? end : begin;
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
  return std::find(kNumberWords.begin(), kNumberWords.end(), w) == kNumberWords.end() ? end
                                                                                     : begin;
}

// The table as PCRE2 runs it. PCRE2 is compiled with PCRE2_UTF and without
// PCRE2_UCP, as for the nine rows: every class is written out, [0-9] is an
// ASCII digit (the identifiers, dates and numbers of this table are written
// with ASCII digits, and the checks compute with them), and a word boundary
// is a lookaround over the word characters of the nine rows. Cue words are
// matched without regard to case; the hit starts after the cue (\K), since
// the label is no part of the entity. Repetitions that nothing needs to
// give back are possessive, so that no row backtracks far on any text.
// clang-format off
#define W "[\\p{L}\\p{N}_]"
#define NW "(?<!" W ")"
#define NWA "(?!" W ")"
#define NL "(?!\\p{L})"
#define SP "[ \\x{a0}]"
#define S "[\\t-\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}" \
          "\\x{202f}\\x{205f}\\x{3000}]"
#define DAY "(?:0?[1-9]|[12][0-9]|3[01])"
#define DAY2 "(?:0[1-9]|[12][0-9]|3[01])"
#define MONTH "(?:0?[1-9]|1[0-2])"
#define MONTH2 "(?:0[1-9]|1[0-2])"
#define MONTH_NAME                                                                                \
  "(?:Januar|J\\x{e4}nner|Februar|Feber|M\\x{e4}rz|Maerz|April|Mai|Juni|Juli|August|September|"   \
  "Oktober|November|Dezember|January|February|March|May|June|July|October|December|"              \
  "(?:Jan|Feb|M\\x{e4}r|Mrz|Apr|Jun|Jul|Aug|Sept|Sep|Okt|Oct|Nov|Dez|Dec)\\.)"
#define ORDINAL_WORD                                                                               \
  "(?i:(?:erst|zweit|dritt|viert|f\\x{fc}nft|sechst|siebent|siebt|acht|neunt|zehnt|elft|"        \
  "zw\\x{f6}lft|dreizehnt|vierzehnt|f\\x{fc}nfzehnt|sechzehnt|siebzehnt|achtzehnt|neunzehnt|"     \
  "zwanzigst|(?:ein|zwei|drei|vier|f\\x{fc}nf|sechs|sieben|acht|neun)undzwanzigst|"               \
  "drei\\x{df}igst|einunddrei\\x{df}igst)e[nmrs]?)"
#define YEAR_WORD "(?i:(?:zweitausend|neunzehnhundert)[a-z\\x{e4}\\x{f6}\\x{fc}\\x{df}]*+)"
// An identifier after its cue word: starts with a capital or digit, has a
// digit within its first characters, and runs on over letters, digits,
// single separators and spaces before digit groups ("21 815 08150").
#define ID_VALUE                                                                                   \
  "(?=[A-Za-z0-9./\\- \\x{a0}]{0,24}[0-9])[A-Z0-9]"                                                       \
  "(?:[A-Za-z0-9]|[./\\-_](?=[A-Za-z0-9])|" SP "(?=[0-9]{2}))*+"
// Stems that, with "nummer", "-Nr.", "-ID", "zeichen" or "referenz", name an
// identifier of a party, a contract or an object.
#define ID_STEM                                                                                    \
  "(?:kunden|kd\\.?|vertrags|vertr\\.?|versicherungsschein|versicherungs|versicherten|vers\\.?|"  \
  "policen|police|rechnungs|rg\\.?|re\\.?|schadens?|schadenfall|mandanten|mandats|mitglieds|"    \
  "mitgl\\.?|personal|pers\\.?|z\\x{e4}hler|chip|transponder|auftrags|bestell|referenz|vorgangs|" \
  "antrags|beitrags|lieferanten|buchungs|beleg|objekt|ticket|fall|serien|ger\\x{e4}te|steuer|"   \
  "st\\.?|steueridentifikations|identifikations|sozialversicherungs|rentenversicherungs|"        \
  "kindergeld|personalausweis|ausweis|reisepass|pass|sch\\x{fc}ler|matrikel|lizenz|"              \
  "gl\\x{e4}ubiger|urkunden|ur|register|fahrgestell|fahrzeug-?identifizierungs|"                  \
  "fahrzeugidentifikations|kassen|akten|gesch\\x{e4}fts|ust|umsatzsteuer-?identifikations)"
#define ID_SUFFIX                                                                                  \
  "(?:nummer|-nummer|\\.?-?nr\\.?|-?idnr\\.?|-?id|zeichen|referenz)"
#define ID_CUE                                                                                     \
  "(?i:" ID_STEM ID_SUFFIX "|az\\.?|gz\\.?|unser" S "+zeichen|ihr" S "+zeichen|unser" S "+az\\.?|" \
  "idnr\\.?|tin|fin|vin|kennzeichen|kfz-kennzeichen|amtl\\." S "*kennzeichen|"                    \
  "(?:rechnung|vertrag|police|auftrag|bestellung|vorgang|kunde|beleg|lieferschein|gutschrift|"    \
  "ticket|antrag|schadenfall|mitglied|urkunde)" S "+(?:nr\\.?|nummer))"
#define CUE_GAP "(?:" S "*:)?" S "*"
#define ACCOUNT_CUE                                                                                \
  "(?i:kontonummer|konto-nr\\.?|kontonr\\.?|kto\\.?-nr\\.?|ktonr\\.?|kto\\.?|"                    \
  "(?:darlehens|kautions|spar|giro|tagesgeld|festgeld|kredit|karten|verrechnungs)?konto|"         \
  "darlehensnummer|darlehens-nr\\.?|depotnummer|depot-nr\\.?|depot|kreditkartennummer|"           \
  "kartennummer|karten-nr\\.?)" NL "(?:" S "*(?i:nr\\.?|nummer))?"
#define PHONE_CUE                                                                                  \
  "(?i:telefonnummer|telefon|tel\\.?-nr\\.?|tel|telefax|faxnummer|fax|mobilnummer|"               \
  "mobiltelefon|mobil|handynummer|handy|fon|rufnummer|tel/fax)" NL "\\.?"
#define PHONE_PREFIX                                                                               \
  "(?:\\+[0-9]{2,3}" SP "?(?:\\(0\\)" SP "?)?[1-9][0-9]{1,4}+|" NW "\\(0[1-9][0-9]{1,4}+\\)|"     \
  NW "0[1-9][0-9]{1,4}+)"
#define PHONE_SEP "(?:" SP "?[/\\-\\x{2013}]" SP "?|" SP "|\\)" SP "?)"

const std::vector<ExtendedRow> kRows = {
    // Dates.
    {"_DATE_WORDS",
     NW "(?:" DAY "(?:\\." S "*+|" S "++)|" ORDINAL_WORD S "++)" MONTH_NAME
     "(?:,?" S "++(?:[12][0-9]{3}|" YEAR_WORD ")" NWA ")?" NWA,
     "DATE", 0.92, nullptr},
    {"_DATE_SHORT_YEAR",
     "(?<![\\p{L}\\p{N}_.,])" DAY "\\." MONTH "\\.[0-9]{2}" NWA "(?![.,][0-9])",
     "DATE", 0.9, check_short_date},
    {"_DATE_DAY_MONTH",
     "(?<![\\p{L}\\p{N}_.,])(?:" DAY2 "\\." MONTH2 "|"
     "(?<=(?i:am)" S "|(?i:vom)" S "|(?i:bis)" S "|(?i:ab)" S "|(?i:zum)" S "|(?i:seit)" S
     "|(?i:den)" S "|(?i:dem)" S "|(?i:per)" S ")" DAY "\\." MONTH ")\\.(?![0-9])"
     "(?:" SP "[12][0-9]{3}" NWA ")?",
     "DATE", 0.9, nullptr},
    // Phone numbers.
    {"_PHONE_CUE", PHONE_CUE CUE_GAP "\\K(?:\\+[0-9]{1,3}|\\(?[0-9]+)(?:(?:" SP "?(?:[/\\-\\x{2013}]"
     "|\\(0\\)|\\)|\\()?" SP "?)[0-9]+)*+" NWA,
     "PHONE", 0.9, check_cued_phone},
    {"_PHONE_GROUPS", PHONE_PREFIX "(?:" PHONE_SEP "[0-9]++){1,6}+" NWA, "PHONE", 0.85, check_phone},
    // IBANs with letters in the account part, and their check digits.
    {"_IBAN_FOREIGN", NW "[A-Z]{2}[0-9]{2}(?:" SP "?[A-Z0-9]{1,4}+){3,8}+", "IBAN", 0.99,
     check_iban},
    // Accounts.
    {"_ACCOUNT_CUE",
     NW ACCOUNT_CUE CUE_GAP "\\K[0-9](?:[0-9X]|" SP "(?=[0-9X]{2})|-(?=[0-9X]))*+" NWA,
     "ACCOUNT", 0.9, check_cued_account},
    {"_BANK_CODE",
     NW "(?i:blz|bankleitzahl)" NL "\\.?" CUE_GAP "\\K[0-9]{3}" SP "?[0-9]{3}" SP "?[0-9]{2}" NWA,
     "ACCOUNT", 0.88, nullptr},
    {"_CARD", NW "[3-6][0-9]{3}(?:[ \\x{a0}\\-]?[0-9X]{4}){3}" NWA, "ACCOUNT", 0.88, check_card},
    // Court file numbers beyond the nine rows' shape (Roman numerals, longer
    // register signs) and dunning court numbers.
    {"_CASE_ID_WIDE",
     NW "(?:[IVX]{1,5}|[0-9]{1,3})" S "++[A-Z][A-Za-z]{0,3}+" S "++[0-9]++/[0-9]{2,4}" NWA,
     "CASE_ID", 0.93, nullptr},
    {"_DUNNING", NW "[0-9]{2}-[0-9]{7}-[0-9]-[0-9]" NWA, "CASE_ID", 0.9, nullptr},
    // Identifiers whose shape is enough.
    {"_TAX_NUMBER", NW "[0-9]{2,3}/[0-9]{3,4}/[0-9]{4,5}" NWA, "ID", 0.9, nullptr},
    {"_TAX_ID", NW "[1-9][0-9](?:" SP "?[0-9]{3}){3}" NWA, "ID", 0.9, check_tax_id},
    {"_VAT_ID",
     NW "(?:DE" SP "?[0-9]{3}" SP "?[0-9]{3}" SP "?[0-9]{3}|ATU[0-9]{8}|"
     "CHE[\\- \\x{a0}]?[0-9]{3}\\.[0-9]{3}\\.[0-9]{3})" NWA,
     "ID", 0.92, nullptr},
    {"_SOCIAL_INSURANCE",
     NW "(?:[0-9]{2}" SP "?" DAY2 MONTH2 "[0-9]{2}" SP "?[A-Z]" SP "?[0-9]{3}|"
     "756\\.[0-9]{4}\\.[0-9]{4}\\.[0-9]{2})" NWA,
     "ID", 0.92, nullptr},
    {"_REGISTER",
     NW "(?:HR[ABCD]?|VR|PR|GnR|GsR)(?:[\\- \\x{a0}]?Nr\\.?)?" S "*+[0-9]{1,7}" NWA
     "(?:" SP "(?!(?:AG|UG|KG|SE|EU|DE|OHG|EUR)" NWA ")[A-Z]{1,3}" NWA ")?",
     "ID", 0.92, nullptr},
    {"_VEHICLE",
     NW "(?!(?:DIN|ISO|CD|DVD|USB|MP|PS|HD|TV|EN|IP|UKW|LKW|PKW)-)"
     "[A-Z\\x{c4}\\x{d6}\\x{dc}]{1,3}-[A-Z]{1,2}" SP "?[1-9][0-9]{0,3}[EH]?" NWA,
     "ID", 0.88, nullptr},
    {"_VIN", NW "[A-HJ-NPR-Z0-9]{17}" NWA, "ID", 0.9, check_vin},
    {"_LETTER_CODE",
     NW "(?!(?:DIN|ISO|EN|IEC|VDE|VDI|KW|CVE|RFC|ISBN|ISSN|GG|BGB|ZPO|HGB|UTF|Nr|Art|Abs)" NWA ")"
     "[A-Z]{1,4}(?:-|" SP ")[0-9]{2,}+(?:[\\-/][0-9]{2,}+)++" NWA,
     "ID", 0.85, nullptr},
    {"_LAND_REGISTER",
     NW "(?:Blatt" S "++\\K[0-9]{3,6}|(?:Flurst\\x{fc}cke?|Flurst\\.)" S "*+(?:Nr\\." S "*+)?"
     "\\K[0-9]{1,5}(?:/[0-9]{1,4})?)" NWA,
     "ID", 0.9, nullptr},
    // Identifiers led by a cue word.
    {"_ID_CUE", NW ID_CUE CUE_GAP "\\K" ID_VALUE NWA, "ID", 0.9, check_cued_id},
};
// clang-format on

#undef W
#undef NW
#undef NWA
#undef NL
#undef SP
#undef S
#undef DAY
#undef DAY2
#undef MONTH
#undef MONTH2
#undef MONTH_NAME
#undef ORDINAL_WORD
#undef YEAR_WORD
#undef ID_VALUE
#undef ID_STEM
#undef ID_SUFFIX
#undef ID_CUE
#undef CUE_GAP
#undef ACCOUNT_CUE
#undef PHONE_CUE
#undef PHONE_PREFIX
#undef PHONE_SEP

struct CompiledTable {
  std::vector<pcre2_code*> code;
  std::vector<bool> jit;
};

const CompiledTable& table() {
  static const CompiledTable* compiled = [] {
    auto* t = new CompiledTable;  // lives for the whole process
    for (const ExtendedRow& row : kRows) {
      int err = 0;
      PCRE2_SIZE offset = 0;
      pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(row.pattern),
                                       PCRE2_ZERO_TERMINATED, PCRE2_UTF, &err, &offset, nullptr);
      if (code == nullptr) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(err, msg, sizeof msg);
        throw std::logic_error(std::string("pattern ") + row.name + " does not compile at " +
                               std::to_string(offset) + ": " + reinterpret_cast<const char*>(msg));
      }
      t->code.push_back(code);
      t->jit.push_back(pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0);
    }
    return t;
  }();
  return *compiled;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

}  // namespace

const std::vector<ExtendedRow>& EXTENDED_PATTERNS() { return kRows; }

void init_extended_patterns() { table(); }

std::vector<ExtendedMatch> match_extended(std::string_view text) {
  const CompiledTable& t = table();
  std::vector<ExtendedMatch> out;
  if (text.empty()) return out;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create(1, nullptr));
  if (md == nullptr) throw std::bad_alloc();
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  for (size_t row = 0; row < kRows.size(); ++row) {
    size_t from = 0;
    while (from < text.size()) {
      int rc = PCRE2_ERROR_JIT_BADOPTION;
      if (t.jit[row]) {
        rc = pcre2_jit_match(t.code[row], subject, text.size(), from, 0, md.get(), nullptr);
      }
      if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
        rc = pcre2_match(t.code[row], subject, text.size(), from, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT,
                         md.get(), nullptr);
      }
      // No match, or the engine gave up: the rest of the text has no
      // further hits of this row (the nine rows still cover it).
      if (rc < 0) break;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
      const size_t begin = ov[0], end = ov[1];
      if (end <= begin) {  // no row matches the empty text; guard the loop anyway
        from = std::max(from, end) + 1;
        while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) {
          ++from;
        }
        continue;
      }
      const size_t kept = kRows[row].check ? kRows[row].check(text, begin, end) : end;
      if (kept > begin) out.push_back({row, begin, kept});
      from = end;
    }
  }
  return out;
}

}  // namespace zelvar
