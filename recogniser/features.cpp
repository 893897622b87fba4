/*
 * Turns each token into a list of hashed feature buckets. Early passes over the whole text compute
 * each token's own values, the facts about its line and the sets of words seen after titles,
 * before legal forms or in lower case. The main loop can emit features only after that, because a
 * later mention may shed light on an earlier one. Emitter mixes a template number with a value and
 * masks the hash, so unrelated features may share a bucket. extract_features takes the same walk
 * and stores what the sink receives.
 */
#include "recogniser/features.h"

#include <array>
#include <unordered_set>

#include "recogniser/unicode.h"

namespace recogniser {

namespace {

// Per-token values that the templates combine; computed once per token.
struct TokenValues {
  // Hashes, not text: `name` comes from name_key, so "MÜLLER" and "Müller" share it, while `form`
  // keeps them apart.
  uint64_t form = 0, lower = 0, name = 0, shape = 0, short_shape = 0;
  uint64_t pre2 = 0, pre3 = 0, suf2 = 0, suf3 = 0, suf4 = 0;
  uint64_t lexsig = 0;
  // The word's class at three granularities (all 0 in a model without
  // classes, all 1 for a word without one).
  std::array<uint64_t, 3> cluster{};
  bool cap = false, all_caps = false, word = false, punct = false, sentence_end = false;
  int line = 0;
};

// Prefix lengths of the class paths used as features: coarse classes carry
// what the fine ones learnt from too few words.
constexpr std::array<int, 3> kClusterPrefixBits = {4, 6, kMaxClusterDepth};

// Letters that have no case count as lower case; characters other than letters and digits stand
// for themselves, so hyphens and dots stay visible in the shape.
char32_t shape_char(char32_t c) {
  if (is_upper(c)) return U'X';
  if (is_lower(c) || is_letter(c)) return U'x';
  if (is_digit(c)) return U'd';
  return c;
}

TokenValues values_of(const Token& t, const TokenLex& lx) {
  TokenValues v;
  std::u32string_view f = t.form;
  std::u32string lower = to_lower(f);
  v.form = hash_u32(f);
  v.lower = hash_u32(lower);
  v.name = name_key(f);
  std::u32string shape, short_shape;
  int run = 0;
  bool any_lower = false, any_upper = false;
  for (char32_t c : f) {
    char32_t s = shape_char(c);
    if (s == U'x') any_lower = true;
    if (s == U'X') any_upper = true;
    // Runs are cut to three in `shape` and to one in `short_shape`: "Berlin12" becomes "Xxxxdd"
    // and "Xxd". `run` goes on counting after the cut because shape.back() is still the same
    // character.
    run = (!shape.empty() && shape.back() == s) ? run + 1 : 1;
    if (run <= 3) shape.push_back(s);
    if (short_shape.empty() || short_shape.back() != s) short_shape.push_back(s);
  }
  v.shape = hash_u32(shape);
  v.short_shape = hash_u32(short_shape);
  auto affix = [&](size_t n, bool prefix) -> uint64_t {
    // A word no longer than the affix is hashed whole and altered, so that the word "an" does not
    // share a feature with the prefix "an" of "Anna".
    if (lower.size() <= n) return hash_u32(lower) ^ 0x5bd1e995;
    return prefix ? hash_u32(std::u32string_view(lower).substr(0, n))
                  : hash_u32(std::u32string_view(lower).substr(lower.size() - n));
  };
  v.pre2 = affix(2, true);
  v.pre3 = affix(3, true);
  v.suf2 = affix(2, false);
  v.suf3 = affix(3, false);
  v.suf4 = affix(4, false);
  v.cap = !f.empty() && is_upper(f[0]);
  // A single capital such as the "A" of an initial is `cap` but not `all_caps`.
  v.all_caps = any_upper && !any_lower && f.size() > 1;
  v.word = !f.empty() && (is_letter(f[0]) || is_digit(f[0]));
  v.punct = !v.word;
  v.sentence_end = f == U"." || f == U"!" || f == U"?" || f == U":" || f == U";";
  // The compound mark stays out of the features: many surnames look like
  // compounds ("Kirchhoff"); only the rules use it, for companies and places.
  const uint32_t bits = lx.bits & ~kRuleOnlyClasses;
  uint64_t sig = bits;
  // The two lowest bits hold the capitals and the class bits move up by two, so one number tells
  // both: a capitalised word adds 1, one all in capitals adds 3.
  sig = sig * 4 + (v.cap ? 1 : 0) + (v.all_caps ? 2 : 0);
  v.lexsig = sig;
  for (size_t k = 0; k < v.cluster.size(); ++k)
    v.cluster[k] = cluster_prefix(lx.cluster, kClusterPrefixBits[k]);
  return v;
}

class Emitter {
 public:
  Emitter(std::vector<uint32_t>* out, uint32_t mask) : out_(out), mask_(mask) {}
  void add(uint64_t tmpl, uint64_t value) {
    // The mask must be a power of two minus one; it keeps the low bits of the hash as the bucket
    // number.
    out_->push_back(static_cast<uint32_t>(mix(tmpl, value)) & mask_);
  }
  void add(uint64_t tmpl, uint64_t a, uint64_t b) { add(tmpl, mix(a, b)); }

 private:
  std::vector<uint32_t>* out_;
  uint32_t mask_;
};

// These numbers go into the hash. Inserting or reordering entries moves the features of the
// shifted templates to other buckets, and weights trained before no longer fit; add new templates
// at the end.
enum Template : uint64_t {
  kBias = 1,
  kForm,
  kLower,
  kShape,
  kShortShape,
  kPre2,
  kPre3,
  kSuf2,
  kSuf3,
  kSuf4,
  kLexBit,
  kLexSig,
  kLexBegin,
  kCtxLower,
  kCtxSig,
  kCtxShape,
  kCtxBit,
  kBigramLeft,
  kBigramRight,
  kLineStart,
  kParaStart,
  kLineEnd,
  kSentenceStart,
  kLinePos,
  kLineHasPostcode,
  kLineHasStreet,
  kPrevLineStreet,
  kPrevLinePostcode,
  kAfterTitle,
  kBeforeLegal,
  kPostcodePlace,
  kSigPair,
  kSigShape,
  kNextLineStart,
  kCtxBegin,
  kFormCapCount,
  kLowerSigTitle,
  kKnownWord,
  kKnownName,
  kSeenLower,
  kKnownContext,
  kCluster,
  kClusterCap,
};

// What the full dictionary says about a token, in two bits: written so as a
// word or its lower-case form a word (1), a compound of a known noun (2).
uint64_t known_code(uint32_t bits) {
  uint64_t k = 0;
  if (bits & ((1u << kDictionary) | (1u << kDictLower) | (1u << kCommonLower))) k |= 1;
  if (bits & (1u << kCompound)) k |= 2;
  return k;
}

// Lets the model learn the edge of the text as a context of its own instead of leaving the feature
// out.
constexpr uint64_t kBoundary = 0x9d3a1f77ull;  // value for positions outside the text

}  // namespace

FeatureMatrix extract_features(const std::vector<Token>& tokens, const std::vector<TokenLex>& lex,
                               uint32_t bucket_mask) {
  FeatureMatrix m;
  m.offsets.reserve(tokens.size() + 1);
  // A guess at the size to save reallocations, not a limit on the features of a token.
  m.buckets.reserve(tokens.size() * 56);
  for_each_token_features(tokens, lex, bucket_mask,
                          [&m](size_t, const std::vector<uint32_t>& buckets) {
                            // The start is noted before the token's buckets are appended. Two
                            // tokens with 50 and 60 buckets give offsets 0, 50 and, with the
                            // closing entry after the loop, 110.
                            m.offsets.push_back(static_cast<uint32_t>(m.buckets.size()));
                            m.buckets.insert(m.buckets.end(), buckets.begin(), buckets.end());
                          });
  m.offsets.push_back(static_cast<uint32_t>(m.buckets.size()));
  return m;
}

void for_each_token_features(const std::vector<Token>& tokens, const std::vector<TokenLex>& lex,
                             uint32_t bucket_mask, const FeatureSink& sink) {
  const size_t n = tokens.size();
  std::vector<TokenValues> v(n);
  int line = 0;
  for (size_t i = 0; i < n; ++i) {
    // A run of newlines counts once, so blank lines get no number and `line - 1` is the previous
    // line that holds a token.
    if (tokens[i].newlines_before > 0) ++line;
    v[i] = values_of(tokens[i], lex[i]);
    v[i].line = line;
  }
  // Line facts: whether a line holds a postal code or a street with a number.
  std::vector<uint8_t> line_postcode(line + 2, 0), line_street(line + 2, 0);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t b = lex[i].bits;
    std::u32string_view f = tokens[i].form;
    if (f.size() == 5 && is_digit(f[0]) && is_digit(f[4])) line_postcode[v[i].line] = 1;
    // A capitalised street word counts only with a number after it, as in "Hauptstraße 12".
    if ((b & (1u << kStreetSuffix)) && v[i].cap && i + 1 < n && !tokens[i + 1].form.empty() &&
        is_digit(tokens[i + 1].form[0]))
      line_street[v[i].line] = 1;
  }
  // Document memory: capitalised words seen right after a form of address or
  // title, and words seen before a legal form, mark their other mentions.
  std::unordered_set<uint64_t> after_title, before_legal;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (lex[i].bits & (1u << kTitle)) {
      // Looks at the three tokens after the title and passes over further titles: in "Herr Dr.
      // Anna Müller", with "Herr" and "Dr." as titles, "Anna" and "Müller" are remembered. A word
      // without a capital or on a new line ends the search.
      for (size_t k = i + 1; k < n && k <= i + 3; ++k) {
        if (lex[k].bits & (1u << kTitle)) continue;
        if (!v[k].cap || tokens[k].newlines_before > 0) break;
        after_title.insert(v[k].name);
      }
    }
    if (lex[i + 1].begins & (1u << kLegal)) {
      // Walks back from the word before the legal form, over at most four words. In "Bäckerei Kern
      // GmbH" it remembers "Kern", then "Bäckerei". A word that starts a line is still taken, but
      // nothing before it.
      for (size_t k = i + 1, steps = 0; k-- > 0 && steps < 4; ++steps) {
        if (!v[k].cap || (lex[k].bits & (1u << kLegal))) break;
        before_legal.insert(v[k].name);
        if (tokens[k].newlines_before > 0) break;
      }
    }
  }

  // Words the document writes in lower case somewhere: their capitalised
  // mentions are probably sentence starts or nouns, not names.
  std::unordered_set<uint64_t> seen_lower;
  for (size_t i = 0; i < n; ++i) {
    std::u32string_view f = tokens[i].form;
    if (!f.empty() && is_lower(f[0])) seen_lower.insert(v[i].lower);
  }

  std::vector<uint32_t> buckets;
  // One buffer serves all tokens: it is cleared for each, so a sink must copy what it wants to
  // keep beyond its call.
  buckets.reserve(128);
  Emitter e(&buckets, bucket_mask);
  // Positions are signed so that the token before the first is -1 and yields null, not a huge
  // index.
  auto at = [&](long j) -> const TokenValues* {
    return (j < 0 || j >= static_cast<long>(n)) ? nullptr : &v[static_cast<size_t>(j)];
  };
  for (size_t i = 0; i < n; ++i) {
    buckets.clear();
    const TokenValues& t = v[i];
    const uint32_t bits = lex[i].bits & ~kRuleOnlyClasses;
    e.add(kBias, 0);
    e.add(kForm, t.form);
    e.add(kLower, t.lower);
    e.add(kShape, t.shape);
    e.add(kShortShape, t.short_shape);
    e.add(kPre2, t.pre2);
    e.add(kPre3, t.pre3);
    e.add(kSuf2, t.suf2);
    e.add(kSuf3, t.suf3);
    e.add(kSuf4, t.suf4);
    e.add(kLexSig, t.lexsig);
    for (int c = 0; c < kNumLexClasses; ++c) {
      if (bits & (1u << c)) e.add(kLexBit, c * 2 + (t.cap ? 1 : 0));
      if (lex[i].begins & (1u << c)) e.add(kLexBegin, c);
    }
    if (lex[i].postcode_place) e.add(kPostcodePlace, 1);
    // Class 0 means the model has no word classes; it then gets none of these features.
    if (lex[i].cluster != 0) {
      for (long d = -1; d <= 1; ++d) {
        const TokenValues* o = at(static_cast<long>(i) + d);
        // Shifting by 8 keeps the offset positive, and the factor 4 leaves room for the three
        // prefix lengths: offset -1 uses 28 to 30, offset 0 uses 32 to 34.
        const uint64_t dd = static_cast<uint64_t>(d + 8);
        if (!o) {
          e.add(kCluster, dd * 4, kBoundary);
          continue;
        }
        for (size_t k = 0; k < o->cluster.size(); ++k) {
          e.add(kCluster, dd * 4 + k, o->cluster[k]);
          // All prefixes are 1 for such a word, so the finer ones would only repeat the first.
          if (o->cluster[k] == 1) break;  // a word without a class
        }
      }
      e.add(kClusterCap, t.cluster.back(), t.cap ? 1 : 0);
    }
    for (long d = -2; d <= 2; ++d) {
      if (d == 0) continue;
      const TokenValues* o = at(static_cast<long>(i) + d);
      uint64_t dd = static_cast<uint64_t>(d + 8);
      e.add(kCtxLower, dd, o ? o->lower : kBoundary);
      e.add(kCtxSig, dd, o ? o->lexsig : kBoundary);
      e.add(kCtxShape, dd, o ? o->short_shape : kBoundary);
      if (o && (d == -1 || d == 1)) {
        const TokenLex& ol = lex[i + d];
        for (int c = 0; c < kNumLexClasses; ++c) {
          if (kRuleOnlyClasses & (1u << c)) continue;
          if (ol.bits & (1u << c)) e.add(kCtxBit, dd * 64 + c);
          if (ol.begins & (1u << c)) e.add(kCtxBegin, dd * 64 + c);
        }
      }
    }
    const TokenValues* p1 = at(static_cast<long>(i) - 1);
    const TokenValues* n1 = at(static_cast<long>(i) + 1);
    e.add(kBigramLeft, p1 ? p1->lower : kBoundary, t.lower);
    e.add(kBigramRight, t.lower, n1 ? n1->lower : kBoundary);
    e.add(kSigPair, p1 ? p1->lexsig : kBoundary, t.lexsig);
    // The left and right pairs share one template; changing the first value here keeps a pair seen
    // to the left apart from the same pair seen to the right.
    e.add(kSigPair, t.lexsig * 31 + 7, n1 ? n1->lexsig : kBoundary);
    e.add(kSigShape, t.lexsig, t.short_shape);
    e.add(kLowerSigTitle, p1 ? p1->lower : kBoundary, t.lexsig);
    const bool line_start = i == 0 || tokens[i].newlines_before > 0;
    const bool line_end = i + 1 == n || tokens[i + 1].newlines_before > 0;
    e.add(kLineStart, line_start ? 1 : 0, t.cap ? 1 : 0);
    if (tokens[i].newlines_before > 1 || i == 0) e.add(kParaStart, 1);
    e.add(kLineEnd, line_end ? 1 : 0);
    const bool sentence_start = line_start || (p1 && p1->sentence_end);
    e.add(kSentenceStart, sentence_start ? 1 : 0, t.lexsig);
    if (line_start) {
      // 2 says that there is no previous line, as distinct from a previous line without a street
      // (0).
      e.add(kPrevLineStreet, t.line > 0 ? line_street[t.line - 1] : 2, t.short_shape);
      e.add(kPrevLinePostcode, t.line > 0 ? line_postcode[t.line - 1] : 2, t.lexsig);
    }
    e.add(kLineHasPostcode, line_postcode[t.line], t.cap ? 1 : 0);
    e.add(kLineHasStreet, line_street[t.line], t.short_shape);
    const uint64_t known = known_code(lex[i].bits);
    // Takes two neighbouring bits at once, which works only while kSurname directly follows
    // kGiven.
    const uint32_t name_bits = (lex[i].bits >> kGiven) & 3u;  // given name, surname
    // Only capitalised words the dictionary knows: names are among them,
    // and a feature of every token would act as a second bias.
    if (t.cap && known != 0) {
      e.add(kKnownWord, known * 4 + (t.all_caps ? 2 : 0) + (sentence_start ? 1 : 0));
      e.add(kKnownName, known * 4 + name_bits);
      e.add(kKnownContext, known * 4 + (p1 ? known_code(lex[i - 1].bits) : 3),
            n1 ? known_code(lex[i + 1].bits) : 3);
    }
    if (t.cap && seen_lower.count(t.lower)) e.add(kSeenLower, sentence_start ? 1 : 0);
    if (t.cap && after_title.count(t.name)) e.add(kAfterTitle, 1);
    if (t.cap && before_legal.count(t.name)) e.add(kBeforeLegal, 1);
    if (i + 1 < n && tokens[i + 1].newlines_before > 0) e.add(kNextLineStart, n1->short_shape);
    // This template marks wide gaps: 1 for a gap before the token, 2 for a gap after it.
    if (tokens[i].wide_gap) e.add(kFormCapCount, 1);
    if (i + 1 < n && tokens[i + 1].wide_gap) e.add(kFormCapCount, 2);
    sink(i, buckets);
  }
}

}  // namespace recogniser
