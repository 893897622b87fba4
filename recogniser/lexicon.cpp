/*
 * Compiles the word lists into tables keyed by 64-bit hashes, then marks each token of a text with
 * the classes it belongs to. The constructor gathers abbreviations first, because the tokenizer
 * needs them to split the entries, and then fills the key sets, word parts, phrases and postal
 * codes. For lookup, annotate derives the same keys from the tokens: it marks phrases, withdraws
 * doubtful legal forms and then adds what a single word shows, with later steps reading bits set
 * by earlier ones. An entry is found only if it was stored under the key function that annotate
 * uses for its class, so the two sides must change together.
 */
#include "recogniser/lexicon.h"

#include <algorithm>

#include "recogniser/unicode.h"

namespace recogniser {

namespace {

// Names, places and brands are matched in their written case (capitals-only
// text as if capitalised), never in lower case: a lower-case word is not the
// name it spells ("bosch" in a domain). Every other list ignores case.
bool case_sensitive(int c) {
  return c == kGiven || c == kSurname || c == kPlace || c == kKnownFirm;
}

// Digits and punctuation do not count against capitals, so "B2B" passes. A single letter does not:
// "A" may just as well be an ordinary capitalised word.
bool all_caps(std::u32string_view form) {
  bool any_upper = false;
  for (char32_t c : form) {
    if (is_lower(c)) return false;
    if (is_upper(c)) any_upper = true;
  }
  return any_upper && form.size() > 1;
}

// Chooses the key a class is stored under. It must agree with annotate, which searches
// first_by_name_ with name keys and first_by_lower_ with lower-case keys.
uint64_t key_for(int c, std::u32string_view form) {
  return case_sensitive(c) ? name_key(form) : lower_key(form);
}

bool ends_with(std::u32string_view s, std::u32string_view suffix) {
  // The length test comes first, since the unsigned subtraction would wrap for a suffix longer
  // than the word.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Longer than any word of the dictionaries.
constexpr size_t kMaxCompoundTail = 48;
// Phrases of more words are left out of the lexicons.
constexpr size_t kMaxPhraseWords = 8;

// Accepts ASCII digits only; digits of other scripts do not make a postal code.
bool is_five_digits(std::u32string_view s) {
  if (s.size() != 5) return false;
  for (char32_t c : s)
    if (c < U'0' || c > U'9') return false;
  return true;
}

}  // namespace

const std::array<const char*, kNumLexClasses>& lexicon_file_names() {
  // Entries are matched to LexClass by position. A new class needs its entry at the same index,
  // and a missing one at the end would leave a null pointer rather than an empty name.
  static const std::array<const char*, kNumLexClasses> kNames = {"given_names.txt",
                                                                 "surnames.txt",
                                                                 "places.txt",
                                                                 "common_words.txt",
                                                                 "",
                                                                 "legal_forms.txt",
                                                                 "org_words.txt",
                                                                 "street_suffixes.txt",
                                                                 "street_prefixes.txt",
                                                                 "titles.txt",
                                                                 "roles.txt",
                                                                 "location_cues.txt",
                                                                 "org_cues.txt",
                                                                 "",
                                                                 "",
                                                                 "",
                                                                 "",
                                                                 "known_firms.txt",
                                                                 "english_words.txt"};
  return kNames;
}

uint64_t name_key(std::u32string_view form) {
  // Any other form is hashed as written, so "BOSCH" shares the key of "Bosch" while "bosch" keeps
  // a different one.
  if (!all_caps(form)) return hash_u32(form);
  std::u32string t = to_lower(form);
  // Capitalise after the start and after hyphens and apostrophes, as names
  // are written ("ANNA-LENA" -> "Anna-Lena").
  bool next_upper = true;
  for (char32_t& c : t) {
    if (next_upper && is_letter(c)) {
      c = upper_of(c);
      next_upper = false;
    } else if (!is_letter(c)) {
      next_upper = true;
    }
  }
  return hash_u32(t);
}

void KeySet::finish() {
  std::sort(keys_.begin(), keys_.end());
  keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  keys_.shrink_to_fit();
  // Finds the largest power of two not above the number of keys, with at least two buckets: 1000
  // keys give 9 bits, so 512 buckets and a shift of 55. Starting at one bit also keeps the shift
  // below 64, where shifting a 64-bit value would be undefined.
  int bits = 1;
  while (bits < 30 && (size_t{1} << (bits + 1)) <= keys_.size()) ++bits;
  shift_ = 64 - bits;
  bucket_start_.assign((size_t{1} << bits) + 1, 0);
  // Each bucket's size is counted one slot too high on purpose. The running sum below then turns
  // slot b into the index of bucket b's first key, and the extra last slot into the total.
  for (uint64_t key : keys_) ++bucket_start_[(key >> shift_) + 1];
  for (size_t b = 1; b < bucket_start_.size(); ++b) bucket_start_[b] += bucket_start_[b - 1];
}

size_t KeySet::count(uint64_t key) const {
  // Without finish() there is no directory, and the set answers as if it were empty.
  if (bucket_start_.empty()) return 0;
  const size_t bucket = key >> shift_;
  for (uint32_t i = bucket_start_[bucket]; i < bucket_start_[bucket + 1]; ++i) {
    // Keys ascend within a bucket, so the first one not below the key settles the answer.
    if (keys_[i] >= key) return keys_[i] == key ? 1 : 0;
  }
  return 0;
}

uint64_t lower_key(std::u32string_view form) { return hash_u32(to_lower(form)); }

LexiconIndex::LexiconIndex(const Lexicons& lexicons) {
  // The set must be complete before the first tokenize call below, so that entries are split with
  // the same abbreviations as the texts annotated later.
  for (const auto& a : builtin_abbreviations()) abbreviations_.insert(hash_u32(a));
  for (int c = 0; c < kNumLexClasses; ++c) {
    // The word lists hold single words only; no abbreviations to learn there.
    if (c == kCommon || c == kDictionary || c == kEnglish) continue;
    for (const std::string& entry : lexicons.lists[c]) {
      if (entry.find('.') == std::string::npos) continue;
      std::u32string e = to_lower(decode_utf8(entry));
      size_t pos = 0;
      while (pos < e.size()) {
        size_t sp = e.find(U' ', pos);
        if (sp == std::u32string::npos) sp = e.size();
        // Stores the word in lower case with its dot: "GmbH & Co. KG" adds "co.". A lone dot is
        // too short to count, and doubled spaces yield an empty piece that is skipped.
        if (sp > pos + 1 && e[sp - 1] == U'.')
          abbreviations_.insert(hash_u32(e.substr(pos, sp - pos)));
        pos = sp + 1;
      }
    }
  }
  common_exact_.reserve(lexicons.lists[kCommon].size());
  common_lower_.reserve(lexicons.lists[kCommon].size());
  for (const std::string& entry : lexicons.lists[kCommon]) {
    std::u32string e = decode_utf8(entry);
    if (e.empty()) continue;
    // The entry's own first letter decides the set. Entries that start with neither case, such as
    // a digit, go to the exact set here, while the dictionary below drops them.
    if (is_lower(e[0]))
      common_lower_.insert(hash_u32(e));
    else
      common_exact_.insert(hash_u32(e));
  }
  dictionary_.reserve(lexicons.lists[kDictionary].size());
  dictionary_lower_.reserve(lexicons.lists[kDictionary].size());
  for (const std::string& entry : lexicons.lists[kDictionary]) {
    std::u32string e = decode_utf8(entry);
    if (!e.empty() && is_upper(e[0]))
      dictionary_.insert(hash_u32(e));
    else if (!e.empty() && is_lower(e[0]))
      dictionary_lower_.insert(hash_u32(e));
  }
  // Sorting waits until the lists are in; a lookup in an unfinished set would find nothing.
  common_exact_.finish();
  common_lower_.finish();
  dictionary_.finish();
  dictionary_lower_.finish();
  english_.reserve(lexicons.lists[kEnglish].size());
  for (const std::string& entry : lexicons.lists[kEnglish])
    english_.insert(lower_key(decode_utf8(entry)));
  english_.finish();
  for (const std::string& entry : lexicons.lists[kStreetSuffix]) {
    std::u32string e = to_lower(decode_utf8(entry));
    // Grouped by last letter, so that annotate compares a word only with suffixes that could end
    // it.
    if (!e.empty()) street_suffixes_by_last_[e.back()].push_back(e);
  }
  for (const std::string& entry : lexicons.lists[kOrgWord]) {
    std::u32string e = to_lower(decode_utf8(entry));
    // Shorter entries are not used as word parts, but they still match as whole words through the
    // phrases below.
    if (e.size() >= 4) {
      org_parts_by_first_[e.front()].push_back(e);
      org_parts_by_last_[e.back()].push_back(e);
    }
  }
  // These classes are matched as phrases. Street suffixes are absent because annotate matches them
  // by word ending alone.
  for (int c : {kGiven, kSurname, kPlace, kLegal, kOrgWord, kStreetPrefix, kTitle, kRole, kLocCue,
                kOrgCue, kKnownFirm}) {
    FirstWords& first_words = case_sensitive(c) ? first_by_name_ : first_by_lower_;
    std::unordered_set<uint64_t>& phrases = phrases_[c];
    for (const std::string& entry : lexicons.lists[c]) {
      std::u32string e = decode_utf8(entry);
      std::vector<Token> toks = tokenize(e, abbreviations_);
      // The limit counts tokens, punctuation included, and equals the size of the chain array in
      // annotate.
      if (toks.empty() || toks.size() > kMaxPhraseWords) continue;
      uint64_t h = key_for(c, toks[0].form);
      uint8_t& longest = first_words[h][c];
      longest = std::max<uint8_t>(longest, static_cast<uint8_t>(toks.size()));
      // The key of a phrase is chained from left to right, mix(mix(k0, k1), k2) for three tokens.
      // A text's chain can thus grow by one token at a time and give the key of each shorter
      // length on the way.
      for (size_t k = 1; k < toks.size(); ++k) h = mix(h, key_for(c, toks[k].form));
      phrases.insert(h);
      // "Mülheim an der Ruhr", "Staufen im Breisgau", "Halle (Saale)": the
      // first word alone names the place too, before a qualifier in small
      // words or brackets only ("Alt - Lehndorf" is no place called "Alt").
      if (c == kPlace && toks.size() >= 2 && toks[0].form.size() >= 3 &&
          (is_lower(toks[1].form[0]) || toks[1].form == U"(")) {
        const uint64_t first = key_for(c, toks[0].form);
        uint8_t& alone = first_words[first][c];
        if (alone == 0) alone = 1;
        // Stored as a phrase of one word, which annotate reaches when the longer lengths fail:
        // "Halle" is found without "(Saale)" after it.
        phrases.insert(first);
      }
    }
  }
  for (const auto& [code, place] : lexicons.postal_codes) {
    std::u32string p = decode_utf8(place);
    std::vector<Token> toks = tokenize(p, abbreviations_);
    if (toks.empty()) continue;
    // Keeps just the first word of the place, so for "Bad Homburg" it is enough that "Bad" follows
    // the code. One code may collect several places.
    postcode_places_[hash_u32(decode_utf8(code))].push_back(name_key(toks[0].form));
  }
  set_clusters(lexicons.clusters, lexicons.clusters_lower_case);
}

void LexiconIndex::set_clusters(const std::vector<std::pair<std::string, ClusterCode>>& clusters,
                                bool lower_case) {
  clusters_lower_case_ = lower_case;
  clusters_.clear();
  clusters_.reserve(clusters.size());
  // Words are hashed as given. With lower_case set they must already be in lower case, because
  // annotate then searches by lower-case key. For a repeated word the last code wins.
  for (const auto& [word, code] : clusters) clusters_[hash_u32(decode_utf8(word))] = code;
}

std::vector<TokenLex> LexiconIndex::annotate(const std::vector<Token>& tokens) const {
  const size_t n = tokens.size();
  std::vector<TokenLex> out(n);
  std::vector<uint64_t> nkeys(n), lkeys(n);
  for (size_t i = 0; i < n; ++i) {
    nkeys[i] = name_key(tokens[i].form);
    lkeys[i] = lower_key(tokens[i].form);
  }
  // Names are searched by name key and the other classes by lower-case key, so each table is
  // paired with its own key vector.
  for (const FirstWords* first_words : {&first_by_name_, &first_by_lower_}) {
    const std::vector<uint64_t>& keys = first_words == &first_by_name_ ? nkeys : lkeys;
    for (size_t i = 0; i < n; ++i) {
      auto it = first_words->find(keys[i]);
      if (it == first_words->end()) continue;
      for (int c = 0; c < kNumLexClasses; ++c) {
        if (it->second[c] == 0) continue;
        // Capped at the tokens left, so a phrase cannot run past the end of the text.
        size_t longest = std::min<size_t>(it->second[c], n - i);
        // Longest phrase first; a phrase never spans a blank line.
        std::array<uint64_t, kMaxPhraseWords> chain;
        chain[0] = keys[i];
        size_t usable = 1;
        for (size_t k = 1; k < longest; ++k) {
          // A single line break may fall inside a phrase; the chain stops at a blank line, and the
          // shorter lengths built so far are still tried.
          if (tokens[i + k].newlines_before > 1) break;
          chain[k] = mix(chain[k - 1], keys[i + k]);
          usable = k + 1;
        }
        // The first hit is the longest and ends the search for this class at this token. Later
        // tokens are still searched on their own, so phrases may overlap.
        for (size_t len = usable; len >= 1; --len) {
          if (phrases_[c].count(chain[len - 1])) {
            out[i].begins |= 1u << c;
            for (size_t k = 0; k < len; ++k) out[i + k].bits |= 1u << c;
            break;
          }
        }
      }
    }
  }
  // Legal forms match in any case ("GMBH", "Gmbh"), but a short one alone
  // in lower case is a unit or a word: "6 kg", "ab Montag".
  for (size_t i = 0; i < n; ++i) {
    std::u32string_view f = tokens[i].form;
    const uint32_t legal = 1u << kLegal;
    // Leaves alone tokens that start no legal form, have more than three characters, or are
    // followed by a token that carries on a legal phrase: the "ag" of a longer form keeps its
    // mark.
    if (!(out[i].begins & legal) || f.size() > 3 ||
        (i + 1 < n && (out[i + 1].bits & legal) && !(out[i + 1].begins & legal)))
      continue;
    // A capital or a non-letter, such as the dot in "e.V.", is enough to keep the mark. "kg" has
    // neither and loses it.
    if (std::any_of(f.begin(), f.end(), [](char32_t c) { return !is_letter(c) || is_upper(c); }))
      continue;
    out[i].bits &= ~legal;
    out[i].begins &= ~legal;
  }
  for (size_t i = 0; i < n; ++i) {
    std::u32string_view f = tokens[i].form;
    // The two keys differ only for words in capitals: "LKW" is tried as "Lkw" and as written, so
    // abbreviations listed in capitals are found too.
    if (common_exact_.count(nkeys[i]) || common_exact_.count(hash_u32(f)))
      out[i].bits |= 1u << kCommon;
    if (common_lower_.count(lkeys[i])) out[i].bits |= 1u << kCommonLower;
    if (dictionary_.count(nkeys[i])) out[i].bits |= 1u << kDictionary;
    if (dictionary_lower_.count(lkeys[i])) out[i].bits |= 1u << kDictLower;
    if (english_.count(lkeys[i])) out[i].bits |= 1u << kEnglish;
    if (!clusters_.empty()) {
      auto it = clusters_.find(clusters_lower_case_ ? lkeys[i] : hash_u32(f));
      out[i].cluster = it != clusters_.end() ? it->second : 1;
    }
    bool letter_start = !f.empty() && is_letter(f[0]);
    if (letter_start && f.size() >= 3) {
      const std::u32string lower = to_lower(f);
      auto parts = [](const PartsByLetter& by_letter, char32_t letter) {
        // The shared empty list lets callers loop without a null check when no part has this
        // letter.
        static const std::vector<std::u32string> kNone;
        auto it = by_letter.find(letter);
        return it == by_letter.end() ? &kNone : &it->second;
      };
      for (const auto& s : *parts(street_suffixes_by_last_, lower.back())) {
        // The whole word may equal the suffix, so "Weg" standing alone counts when "weg" is
        // listed.
        if (ends_with(lower, s)) {
          out[i].bits |= 1u << kStreetSuffix;
          break;
        }
      }
      if (!(out[i].bits & (1u << kOrgWord))) {
        const auto starts = [&](const std::u32string& s) {
          // The word must be longer than the part; an exact match was already marked by the phrase
          // search.
          return lower.size() > s.size() && lower.compare(0, s.size(), s) == 0;
        };
        const auto ends = [&](const std::u32string& s) {
          return lower.size() > s.size() && ends_with(lower, s);
        };
        const auto* by_first = parts(org_parts_by_first_, lower.front());
        const auto* by_last = parts(org_parts_by_last_, lower.back());
        if (std::any_of(by_first->begin(), by_first->end(), starts) ||
            std::any_of(by_last->begin(), by_last->end(), ends)) {
          out[i].bits |= 1u << kOrgWord;
        }
      }
    }
    // "Recklinghausen-Süd": a place with a district after a hyphen.
    if (!(out[i].bits & (1u << kPlace))) {
      size_t hyphen = f.find(U'-');
      // Tries only the text before the first hyphen, of at least three characters. Like the other
      // marks made from single words, this sets bits but not begins.
      if (hyphen != std::u32string_view::npos && hyphen >= 3 &&
          phrases_[kPlace].count(name_key(f.substr(0, hyphen))))
        out[i].bits |= 1u << kPlace;
    }
    // "Jan-Hendrik", "Anna-Lena": given names joined by a hyphen are one.
    if (!(out[i].bits & (1u << kGiven)) && f.find(U'-') != std::u32string_view::npos) {
      bool all_given = true;
      // Running up to and including the end makes a trailing hyphen yield an empty part, so "Jan-"
      // fails. "Jan-Hendrik" checks characters 0 to 3, then 4 to 11, and stops at 12.
      for (size_t from = 0; all_given && from <= f.size();) {
        size_t to = f.find(U'-', from);
        if (to == std::u32string_view::npos) to = f.size();
        all_given = to - from >= 2 && phrases_[kGiven].count(name_key(f.substr(from, to - from)));
        from = to + 1;
      }
      if (all_given) out[i].bits |= 1u << kGiven;
    }
    // "Zinsanspruch" = "Zins" + "Anspruch": German compounds end in a noun
    // of the dictionary, which names seldom do.
    if (f.size() >= 7 && is_upper(f[0]) &&
        !(out[i].bits & ((1u << kCommon) | (1u << kDictionary)))) {
      std::u32string tail;
      // Only the last kMaxCompoundTail letters can form a dictionary word, so
      // a long word costs no more than a short one.
      const size_t from = f.size() > kMaxCompoundTail + 3 ? f.size() - kMaxCompoundTail : 3;
      for (size_t k = from; k + 4 <= f.size(); ++k) {
        tail.assign(f.substr(k));
        // Nouns are stored capitalised, so the tail must be too before it is hashed.
        tail[0] = upper_of(tail[0]);
        uint64_t h = hash_u32(tail);
        if (common_exact_.count(h) || dictionary_.count(h)) {
          out[i].bits |= 1u << kCompound;
          break;
        }
      }
    }
    if (is_five_digits(f)) {
      auto it = postcode_places_.find(hash_u32(f));
      if (it != postcode_places_.end()) {
        // A known code is marked wherever it stands; postcode_place also needs the next token to
        // match the first word of one of its places.
        out[i].bits |= 1u << kPostcode;
        if (i + 1 < n) {
          for (uint64_t p : it->second) {
            if (p == nkeys[i + 1]) out[i].postcode_place = true;
          }
        }
      }
    }
  }
  return out;
}

}  // namespace recogniser
