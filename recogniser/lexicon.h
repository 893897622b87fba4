// The recogniser's lexicons: named word lists (given names, places, legal
// forms, ...) and the index that marks which tokens of a text they cover.
#ifndef RECOGNISER_LEXICON_H_
#define RECOGNISER_LEXICON_H_

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "recogniser/tokenizer.h"
#include "recogniser/word_clusters.h"

namespace recogniser {

// Token classes that lexicons and simple shapes give a token; one bit each.
enum LexClass : int {
  kGiven = 0,
  kSurname,
  kPlace,
  kCommon,        // a dictionary word in exactly this capitalisation
  kCommonLower,   // its lower-case form is a dictionary word written lower-case
  kLegal,         // part of a company legal form ("GmbH & Co. KG")
  kOrgWord,       // a word typical of company names, or a word built on one
  kStreetSuffix,  // ends like a street name ("...straße", "...weg")
  kStreetPrefix,  // opens a street name ("Am", "An der")
  kTitle,
  kRole,
  kLocCue,
  kOrgCue,
  kPostcode,    // a known five-digit postal code
  kCompound,    // a capitalised compound ending in a known common noun
  kDictionary,  // in the full word list (names included), as written
  kDictLower,   // its lower-case form is in the full word list, lower-case
  kKnownFirm,   // a firm that texts name by its brand alone ("PayPal", "Deutsche Bank")
  kEnglish,     // its lower-case form is an English word that is no German one
  kNumLexClasses
};

// Classes that only the rules consult; the tagger's features leave them out
// (the full word list holds many names, and surnames look like compounds).
constexpr uint32_t kRuleOnlyClasses =
    (1u << kCompound) | (1u << kDictionary) | (1u << kDictLower) | (1u << kEnglish);

// The lexicon files by name, in LexClass order (kCommonLower and kPostcode
// have none of their own); empty names for classes without a file.
const std::array<const char*, kNumLexClasses>& lexicon_file_names();

// The raw word lists as the model file stores them: one list per class,
// entries as written (UTF-8), and the postal code table.
struct Lexicons {
  std::array<std::vector<std::string>, kNumLexClasses> lists;
  std::vector<std::pair<std::string, std::string>> postal_codes;  // code, place
  // Word classes learnt from unlabelled text, by word (lower-case forms
  // when clusters_lower_case); empty for a model without them.
  std::vector<std::pair<std::string, ClusterCode>> clusters;
  bool clusters_lower_case = false;
};

// Per-token lexicon membership: `bits` has bit c set when the token lies in
// a phrase of class c; `begins` when such a phrase starts at the token.
struct TokenLex {
  uint32_t bits = 0;
  uint32_t begins = 0;
  bool postcode_place = false;  // a postal code followed by one of its places
  // The word's class; 1 (the root) for a word without one, 0 when the
  // model has no classes at all.
  ClusterCode cluster = 0;
};

// A set of 64-bit keys as a sorted vector: built in one sort, compact, and
// quick to fill with the hundreds of thousands of words of a dictionary. The
// keys are hashes, so their top bits spread them evenly: a directory of
// about one bucket per two keys finds a key with two memory reads instead
// of the twenty of a binary search.
class KeySet {
 public:
  void reserve(size_t n) { keys_.reserve(n); }
  void insert(uint64_t key) { keys_.push_back(key); }
  // Must be called after the last insert and before the first lookup.
  void finish();
  size_t count(uint64_t key) const;

 private:
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> bucket_start_;  // index in keys_ of each bucket, and of the end
  int shift_ = 63;                      // a key's bucket is key >> shift_
};

// The compiled, read-only lookup structure over Lexicons. Thread-safe for
// concurrent lookups once built.
class LexiconIndex {
 public:
  explicit LexiconIndex(const Lexicons& lexicons);

  const AbbreviationSet& abbreviations() const { return abbreviations_; }

  // Replaces the word classes (as Lexicons::clusters holds them). Not
  // thread-safe: for the trainer, which learns them with this index's
  // tokenizer before it looks up the first token.
  void set_clusters(const std::vector<std::pair<std::string, ClusterCode>>& clusters,
                    bool lower_case);

  // Membership of every token of `tokens` (tokenized with abbreviations()).
  std::vector<TokenLex> annotate(const std::vector<Token>& tokens) const;

 private:
  // The longest phrase of each class that starts with a word, by the
  // word's key: one look-up per token and key kind finds every class.
  using FirstWords = std::unordered_map<uint64_t, std::array<uint8_t, kNumLexClasses>>;
  AbbreviationSet abbreviations_;
  FirstWords first_by_name_;   // classes looked up by name_key
  FirstWords first_by_lower_;  // classes looked up by lower_key
  std::array<std::unordered_set<uint64_t>, kNumLexClasses> phrases_;  // chained keys of phrases
  KeySet common_exact_;
  KeySet common_lower_;
  KeySet dictionary_;
  KeySet dictionary_lower_;
  KeySet english_;  // lower-case English words
  // Lower-case word parts by the letter they end (or start) with: a word is
  // compared with those that can fit it, not with all of them.
  using PartsByLetter = std::unordered_map<char32_t, std::vector<std::u32string>>;
  PartsByLetter street_suffixes_by_last_;
  PartsByLetter org_parts_by_first_;
  PartsByLetter org_parts_by_last_;
  std::unordered_map<uint64_t, std::vector<uint64_t>> postcode_places_;
  std::unordered_map<uint64_t, ClusterCode> clusters_;
  bool clusters_lower_case_ = false;
};

// Keys under which a token is looked up: its form (capitalised as a name when
// written all in capitals) and its lower-case form.
uint64_t name_key(std::u32string_view form);
uint64_t lower_key(std::u32string_view form);

}  // namespace recogniser

#endif  // RECOGNISER_LEXICON_H_
