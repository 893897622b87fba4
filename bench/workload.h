// Synthetic German legal texts and word lists for the benchmarks: the same
// seed always gives the same text, so runs can be compared.
#ifndef ZELVAR_BENCH_WORKLOAD_H_
#define ZELVAR_BENCH_WORKLOAD_H_

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zelvar::bench {

// A word-list term as the benchmarks add it: type and surface.
using Term = std::pair<std::string, std::string>;

// `n` distinct word-list terms, surnames and company names made of German
// syllables, about a third of them company names.
inline std::vector<Term> make_terms(size_t n, unsigned seed = 7) {
  static const char* kSyl[] = {"Kra",  "m\xC3\xBC",   "ber", "hof", "stein",
                               "wald", "Sch\xC3\xB6", "lin", "gen", "Bau",
                               "mann", "feld",        "Ha",  "ger", "W\xC3\xA4",
                               "rth",  "ner",         "Zie", "gel", "brecht"};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> syl(0, std::size(kSyl) - 1);
  std::vector<Term> terms;
  std::vector<std::string> seen;
  for (size_t i = 0; terms.size() < n; ++i) {
    std::string name = kSyl[syl(rng)];
    name += kSyl[syl(rng)];
    name += kSyl[syl(rng)];
    name += std::to_string(i);  // keeps every term distinct
    if (i % 3 == 0) {
      terms.emplace_back("COMPANY", name + " GmbH");
    } else {
      terms.emplace_back("PERSON", name);
    }
  }
  return terms;
}

// A text of at least `bytes` UTF-8 bytes: sentences of a statement of claim
// with names, addresses, dates, case numbers, IBANs, phone numbers and
// e-mail addresses drawn from small pools (long documents repeat their
// parties), and now and then a word-list term from `terms`.
inline std::string make_text(size_t bytes, const std::vector<Term>& terms, unsigned seed = 11) {
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  static const char* kFirst[] = {"Anna",   "J\xC3\xBCrgen", "Sabine",       "Mehmet",
                                 "Katrin", "Lukas",         "Bj\xC3\xB6rn", "Ingrid"};
  static const char* kLast[] = {"M\xC3\xBCller",        "Schmidt", "Wei\xC3\x9F",
                                "\xC3\x96zt\xC3\xBCrk", "Becker",  "Hoffmann",
                                "Kr\xC3\xA4mer",        "Wagner"};
  static const char* kCity[] = {"M\xC3\xBCnchen", "K\xC3\xB6ln", "Berlin", "D\xC3\xBCsseldorf"};
  char buf[160];
  std::string text;
  text.reserve(bytes + 512);
  while (text.size() < bytes) {
    const size_t person = pick(40);
    std::string name = std::string(kFirst[person % 8]) + " " + kLast[person / 5 % 8];
    // Pools of 40 dates, 20 case numbers, 15 IBANs and 15 phone numbers.
    const size_t d = pick(40), c = pick(20), b = pick(15), p = pick(15);
    std::snprintf(buf, sizeof buf, "%02zu.%02zu.20%02zu", 1 + d % 28, 1 + d % 12, 10 + d);
    std::string date = buf;
    std::snprintf(buf, sizeof buf, "%zu O %zu/%02zu", 1 + c % 9, 100 + c, 20 + c % 5);
    std::string case_no = buf;
    std::snprintf(buf, sizeof buf, "DE%02zu 3704 0044 0532 0130 %02zu", 10 + b, b);
    std::string iban = buf;
    std::snprintf(buf, sizeof buf, "0221 %zu", 4000000 + p);
    std::string phone = buf;
    switch (pick(4)) {
      case 0:
        text += "In dem Rechtsstreit " + name + " gegen die Beklagte wird am " + date +
                " unter dem Aktenzeichen " + case_no + " verhandelt. ";
        break;
      case 1:
        text +=
            "Der Kl\xC3\xA4ger wohnt in der Hauptstra\xC3\x9F"
            "e " +
            std::to_string(1 + pick(9)) + ", 50667 " + kCity[pick(4)] + ", und ist unter " + phone +
            " erreichbar. ";
        break;
      case 2:
        text += "Die Zahlung ist auf das Konto " + iban +
                " zu leisten; R\xC3\xBC"
                "ckfragen an " +
                "kanzlei" + std::to_string(pick(10)) + "@beispiel-recht.de bitte. ";
        break;
      default:
        text +=
            "Nach \xC2\xA7 823 BGB haftet die Gegenseite f\xC3\xBCr den entstandenen "
            "Schaden in voller H\xC3\xB6he, wie das Gericht bereits festgestellt hat. ";
        break;
    }
    if (!terms.empty() && pick(3) == 0) {
      // Draw from the first tenth of the list: a text names few of the
      // listed parties, but names them repeatedly.
      text += "Beteiligt ist ferner " + terms[pick(terms.size() / 10 + 1)].second + ". ";
    }
  }
  return text;
}

// Texts built to make detection slow (worst_case_detect_bench, http_bench).
// "Donaudampfschifffahrts..." as one word of `bytes` letters.
inline std::string long_word(size_t bytes) {
  std::string text = "D";
  while (text.size() < bytes) text += "onaudampfschifffahrtsgesellschaftskapitän";
  return text;
}

// Sentences naming 3,000 different people by given name and surname, each
// sentence also mentioning two of them bare.
inline std::string repeated_names(size_t bytes) {
  static const char* const kGiven[] = {"Thomas", "Anna",  "Jürgen", "Sabine", "Mehmet",
                                       "Katrin", "Lukas", "Ingrid", "Björn",  "Marie"};
  static const char* const kSyllable[] = {"Kra", "mü",   "ber",  "hof", "stein", "wald", "lin",
                                          "gen", "mann", "feld", "ger", "ner",   "zie",  "brecht"};
  std::string text;
  text.reserve(bytes + 256);
  for (size_t i = 0; text.size() < bytes; ++i) {
    size_t p = i % 3000;
    auto surname = [&](size_t k) {
      std::string s = kSyllable[k % 14];
      s[0] = static_cast<char>(s[0] - 'a' + 'A');
      return s + kSyllable[k / 14 % 14] + kSyllable[k / 196 % 14];
    };
    std::string name = std::string(kGiven[p % 10]) + " " + surname(p);
    text += "Herr " + name + " schrieb an Frau " + kGiven[(p + 3) % 10] + " " + surname(p + 1) +
            "; " + surname(p) + " und " + surname(p + 1) + " waren sich einig.\n";
  }
  return text;
}

}  // namespace zelvar::bench

#endif  // ZELVAR_BENCH_WORKLOAD_H_
