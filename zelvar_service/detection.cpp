#include "zelvar_service/detection.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "zelvar_service/detection_ner.h"
#include "zelvar_service/extended_patterns.h"
#include "zelvar_service/hit_resolution.h"
#include "zelvar_service/text.h"

namespace zelvar {
namespace {

// The rows as a reader knows them, with \d, \w, \s and \b in the system's
// own meaning (Nd digits; letters, numbers and "_"; the 29 whitespace code
// points; a boundary by that \w).
const std::vector<PatternRow> kRows = {
    {"_IBAN", "\\b[A-Z]{2}\\d{2}(?:[ \u00a0]?\\d{2,4}){3,7}\\b", "IBAN", 0.99},
    {"_EMAIL", "[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+", "EMAIL", 0.99},
    {"_ISIN", "\\b[A-Z]{2}[A-Z0-9]{9}\\d\\b", "ID", 0.95},
    {"_CASE_ID", "\\b\\d{1,3}\\s+[A-Z][A-Za-z]?\\s+\\d+/\\d{2,4}\\b", "CASE_ID", 0.93},
    {"_HRB", "\\bHR[ABCD]?\\s+\\d{1,7}\\b", "ID", 0.92},
    {"_EIN", "\\b\\d{2}-\\d{7}\\b", "ID", 0.9},
    {"_ACCOUNT", "\\b\\d{3,5}-\\d{2,4}-\\d{2,4}\\b", "ACCOUNT", 0.88},
    {"_PHONE", "(?:\\+\\d{1,3}|\\b0\\d{1,4})(?:[ \u00a0\\-\\(\\)]?\\d){6,12}\\b", "PHONE", 0.85},
    {"_DATE_DE", "\\b(?:[0-2]?\\d|3[01])\\.(?:0?\\d|1[0-2])\\.\\d{4}\\b", "DATE", 0.92},
};

// The same rows as PCRE2 runs them. PCRE2 is compiled with PCRE2_UTF and
// without PCRE2_UCP, so its own \d, \w, \s and \b are ASCII-only; the rows
// therefore use only explicit classes, which do not depend on PCRE2_UCP:
//   \d -> \p{Nd}
//   \w -> [\p{L}\p{N}_]  (\p{L} is Lu Ll Lt Lm Lo; \p{N} is Nd Nl No; no marks)
//   \s -> the 29 whitespace code points of text.h
//   \b -> a lookaround over that \w. Every \b of the pack stands next to a
//         character that is itself a word character ([A-Z], "0" or a digit),
//         so a boundary before it is "no word character behind" and one after
//         it is "no word character ahead".
// Three rewrites keep the meaning and make the search fast or safe:
//  - Rows that start with a digit first look ahead for an ASCII digit or a
//    code point from U+0660 on (the first digit outside ASCII). That is a
//    superset of \p{Nd}, so it changes nothing, but it lets PCRE2 skip
//    straight to candidate bytes instead of trying every position.
//  - A text without a single digit outside ASCII, the usual case, runs a
//    second compiled set in which \d is [0-9]: on such a text both classes
//    match the same characters, and a literal range lets PCRE2 look for the
//    first characters of a row much faster than a property can.
//  - _EMAIL is matched anchored, from the start that search_email finds, and
//    its domain repeats are possessive. Nothing follows them and no
//    label character is ".", so giving back a repetition never helps; without
//    it the JIT keeps one frame per label and runs out of stack on a domain
//    of some ten thousand labels.
// clang-format off
#define W "[\\p{L}\\p{N}_]"
#define NW "(?<!" W ")"
#define NWA "(?!" W ")"
#define S "[\\t-\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}" \
          "\\x{202f}\\x{205f}\\x{3000}]"
#define LOCAL "[\\p{L}\\p{N}_.+\\-]"
#define LABEL "[\\p{L}\\p{N}_\\-]"
// The nine rows with D for \d; DIGIT_START opens the rows that begin with one.
#define ROWS(D, DIGIT_START) \
    NW "[A-Z]{2}" D "{2}(?:[ \\x{a0}]?" D "{2,4}){3,7}" NWA, \
    LOCAL "+@" LABEL "++(?:\\." LABEL "++)++", \
    NW "[A-Z]{2}[A-Z0-9]{9}" D NWA, \
    DIGIT_START D "{1,3}" S "+[A-Z][A-Za-z]?" S "+" D "+/" D "{2,4}" NWA, \
    NW "HR[ABCD]?" S "+" D "{1,7}" NWA, \
    DIGIT_START D "{2}-" D "{7}" NWA, \
    DIGIT_START D "{3,5}-" D "{2,4}-" D "{2,4}" NWA, \
    "(?:\\+" D "{1,3}|" NW "0" D "{1,4})(?:[ \\x{a0}\\-\\(\\)]?" D "){6,12}" NWA, \
    DIGIT_START "(?:[0-2]?" D "|3[01])\\.(?:0?" D "|1[0-2])\\." D "{4}" NWA

constexpr std::array<const char*, 20> kEnginePatterns = {
    ROWS("\\p{Nd}", "(?=[0-9\\x{660}-\\x{10ffff}])" NW),
    ROWS("[0-9]", NW),
    // For search_email: one local-part character outside ASCII.
    "[\\p{L}\\p{N}]",
    // Whether a text has a digit outside ASCII.
    "(?=[\\x{660}-\\x{10ffff}])\\p{Nd}",
};
constexpr size_t kRowCount = 9;
constexpr size_t kUnicodeDigitRows = 0;  // first of the rows with \p{Nd}
constexpr size_t kAsciiDigitRows = 9;    // first of the rows with [0-9]
constexpr size_t kEmailRow = 1;          // within each set; matched anchored
constexpr size_t kNonAsciiLocalChar = 18;  // matched anchored
constexpr size_t kNonAsciiDigit = 19;
// clang-format on

#undef W
#undef NW
#undef NWA
#undef S
#undef LOCAL
#undef LABEL
#undef ROWS

bool compiled_anchored(size_t i) {
  return i == kUnicodeDigitRows + kEmailRow || i == kAsciiDigitRows + kEmailRow ||
         i == kNonAsciiLocalChar;
}

struct CompiledPack {
  std::array<pcre2_code*, kEnginePatterns.size()> code{};
  std::array<bool, kEnginePatterns.size()> jit{};
  // For the rare match that outgrows the JIT's stack: the interpreter with
  // no practical limit, since a missed entity is a privacy leak.
  pcre2_match_context* unlimited = nullptr;
};

const CompiledPack& pack() {
  static const CompiledPack* compiled = [] {
    auto* p = new CompiledPack;  // lives for the whole process
    for (size_t i = 0; i < kEnginePatterns.size(); ++i) {
      int err = 0;
      PCRE2_SIZE offset = 0;
      p->code[i] = pcre2_compile(
          reinterpret_cast<PCRE2_SPTR>(kEnginePatterns[i]), PCRE2_ZERO_TERMINATED,
          PCRE2_UTF | (compiled_anchored(i) ? PCRE2_ANCHORED : 0), &err, &offset, nullptr);
      if (p->code[i] == nullptr) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(err, msg, sizeof msg);
        throw std::logic_error(std::string("pattern ") + kEnginePatterns[i] +
                               " does not compile: " + reinterpret_cast<const char*>(msg));
      }
      p->jit[i] = pcre2_jit_compile(p->code[i], PCRE2_JIT_COMPLETE) == 0;
    }
    p->unlimited = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(p->unlimited, UINT32_MAX);
    pcre2_set_depth_limit(p->unlimited, UINT32_MAX);
    pcre2_set_heap_limit(p->unlimited, UINT32_MAX);
    return p;
  }();
  return *compiled;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

// One match of engine pattern `row` at or after byte `from` of `text`, which
// the caller has checked to be well-formed UTF-8; the result code of PCRE2.
int match_row(const CompiledPack& p, size_t row, std::string_view text, size_t from,
              pcre2_match_data* md) {
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  int rc = PCRE2_ERROR_JIT_BADOPTION;
  if (p.jit[row]) rc = pcre2_jit_match(p.code[row], subject, text.size(), from, 0, md, nullptr);
  if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
    rc = pcre2_match(p.code[row], subject, text.size(), from, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, md,
                     p.unlimited);
  }
  return rc;
}

// A match in byte offsets, before it becomes a Detection.
struct RawMatch {
  size_t row;
  size_t begin;
  size_t end;
  int64_t start_cp = 0;  // code point offset of begin
};

// Code points in `n` bytes of well-formed UTF-8: the bytes that are not
// continuation bytes (10xxxxxx), counted eight at a time.
int64_t count_codepoints(const char* s, size_t n) {
  int64_t continuation = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    // Bit 7 of each byte set exactly when the byte is 10xxxxxx.
    const uint64_t cont = (w & ~(w << 1) & 0x8080808080808080ULL) >> 7;
    continuation += static_cast<int64_t>((cont * 0x0101010101010101ULL) >> 56);  // byte sum
  }
  for (; i < n; ++i) continuation += (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  return static_cast<int64_t>(n) - continuation;
}

// is_valid_utf8 with a fast path over runs of ASCII, which make up nearly all
// of a German text; every other character goes to the shared check.
bool valid_utf8(std::string_view text) {
  const char* s = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (i + len > n || !is_valid_utf8(text.substr(i, len))) return false;
    i += len;
  }
  return true;
}

bool is_ascii_local_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '+' || c == '-';
}

// The leftmost match of `email` (an _EMAIL row) at or after byte `from`, found from the "@"
// signs rather than by trying every letter as a start. The local part holds
// no "@", so a match's "@" is the first one after its start, and every start
// inside the run of local-part characters before that "@" (and not before
// `from`) reaches the same "@" and then the same domain: they all match or
// none does, and the leftmost of them is the match. Each byte is looked at a
// bounded number of times, so the search is linear in the text.
int search_email(const CompiledPack& p, size_t email, std::string_view text, size_t from,
                 pcre2_match_data* md) {
  while (from < text.size()) {
    const size_t at = text.find('@', from);
    if (at == std::string_view::npos) return PCRE2_ERROR_NOMATCH;
    size_t start = at;
    while (start > from) {
      size_t prev = start - 1;
      while (prev > from && (static_cast<unsigned char>(text[prev]) & 0xC0) == 0x80) --prev;
      const auto lead = static_cast<unsigned char>(text[prev]);
      const bool local = lead < 0x80 ? is_ascii_local_char(lead)
                                     : match_row(p, kNonAsciiLocalChar, text, prev, md) > 0;
      if (!local) break;
      start = prev;
    }
    if (start < at) {
      const int rc = match_row(p, email, text, start, md);
      if (rc != PCRE2_ERROR_NOMATCH) return rc;
    }
    from = at + 1;
  }
  return PCRE2_ERROR_NOMATCH;
}

// Cuts the extended matches free of the nine-row matches that the
// resolution accepts (every match that no match starting earlier, or longer
// at the same start, overlaps): each keeps its parts outside them, without
// the separators at a cut ("HRB 20817 FL" beside the nine rows' "HRB 20817"
// keeps "FL"), and only parts with two letters or digits. The table looks
// for no match that starts inside an accepted span. What is left never
// overlaps an accepted nine-row match, and so cannot change which nine-row
// matches are accepted or their spans: a nine-row match that is dropped
// without the table starts inside an accepted one, which an extended hit
// cannot reach.
void add_extended(std::string_view text, std::vector<RawMatch>* raw) {
  // The nine rows' matches come row by row, each row's in ascending order
  // of begin and without overlaps: merged by begin (the longer first at one
  // begin), without sorting them all.
  std::vector<std::pair<size_t, size_t>> runs;  // [first, last) of each row in *raw
  for (size_t i = 0; i < raw->size(); ++i) {
    if (i == 0 || (*raw)[i].row != (*raw)[i - 1].row) runs.emplace_back(i, i);
    runs.back().second = i + 1;
  }
  std::vector<ClaimedSpan> accepted;
  for (;;) {
    const RawMatch* first = nullptr;
    size_t from = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
      if (runs[r].first == runs[r].second) continue;
      const RawMatch& m = (*raw)[runs[r].first];
      if (first == nullptr || m.begin < first->begin ||
          (m.begin == first->begin && m.end > first->end)) {
        first = &m;
        from = r;
      }
    }
    if (first == nullptr) break;
    ++runs[from].first;
    if (!accepted.empty() && first->begin < accepted.back().end) continue;
    accepted.push_back({first->begin, first->end});
  }
  auto ascii_alnum = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  auto keep = [&](size_t row, size_t b, size_t e, bool cut) {
    // A part that a slash or hyphen joins to the hit before it ("/1" after
    // "002917-24") continues the identifier.
    const bool joined = cut && b < e && (text[b] == '/' || text[b] == '-');
    if (cut) {
      // Separators and spaces at a cut belong to neither side.
      while (b < e && static_cast<unsigned char>(text[b]) < 0x80 && !ascii_alnum(text[b])) ++b;
      while (e > b && static_cast<unsigned char>(text[e - 1]) < 0x80 && !ascii_alnum(text[e - 1])) {
        --e;
      }
    }
    // A cut part needs two letters or digits, or to be one capital (the
    // court's letter after a register number, "HRB 27744 P") or joined: a
    // lone digit left beside a nine-row hit is a stray of the shape, not an
    // entity of its own.
    const auto alnum = std::count_if(text.begin() + static_cast<std::ptrdiff_t>(b),
                                     text.begin() + static_cast<std::ptrdiff_t>(e), ascii_alnum);
    const bool capital = e == b + 1 && text[b] >= 'A' && text[b] <= 'Z';
    if (alnum >= (cut && !joined && !capital ? 2 : 1)) raw->push_back({kRowCount + row, b, e, 0});
  };
  for (const ExtendedMatch& m : match_extended(text, accepted)) {
    // The accepted nine-row spans that end after the match begins, in order.
    auto it = std::upper_bound(accepted.begin(), accepted.end(), m.begin,
                               [](size_t v, const ClaimedSpan& n) { return v < n.end; });
    size_t b = m.begin;
    bool cut = false;
    for (; it != accepted.end() && it->begin < m.end; ++it) {
      if (it->begin > b) keep(m.row, b, it->begin, true);
      b = std::max(b, it->end);
      cut = true;
    }
    if (b < m.end) keep(m.row, b, m.end, cut);
  }
}

std::atomic<PatternPack>& selected_pack() {
  static std::atomic<PatternPack> selected{PatternPack::kDefault};
  return selected;
}

}  // namespace

const std::vector<PatternRow>& PATTERNS() { return kRows; }

std::optional<PatternPack> parse_pattern_pack(std::string_view value) {
  if (value == "default") return PatternPack::kDefault;
  if (value == "extended") return PatternPack::kExtended;
  return std::nullopt;
}

void set_pattern_pack(PatternPack pack) { selected_pack().store(pack); }

PatternPack pattern_pack() { return selected_pack().load(); }

void init_patterns() {
  pack();
  if (pattern_pack() == PatternPack::kExtended) init_extended_patterns();
}

std::vector<Detection> detect_regex(std::string_view text) {
  return detect_regex(text, pattern_pack());
}

std::vector<Detection> detect_regex(std::string_view text, PatternPack selected) {
  const CompiledPack& p = pack();
  std::vector<Detection> hits;
  if (text.empty()) return hits;
  // One check of the whole text up front; each later search skips PCRE2's own
  // check, which would otherwise rescan the rest of the text per match.
  if (!valid_utf8(text)) throw std::invalid_argument("text is not valid UTF-8");

  std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create(1, nullptr));
  if (md == nullptr) throw std::bad_alloc();
  const int probe = match_row(p, kNonAsciiDigit, text, 0, md.get());
  if (probe < 0 && probe != PCRE2_ERROR_NOMATCH) throw std::runtime_error("digit probe failed");
  const size_t set = probe == PCRE2_ERROR_NOMATCH ? kAsciiDigitRows : kUnicodeDigitRows;

  std::vector<RawMatch> raw;
  for (size_t row = 0; row < kRowCount; ++row) {
    size_t from = 0;
    while (from <= text.size()) {
      const int rc = row == kEmailRow ? search_email(p, set + row, text, from, md.get())
                                      : match_row(p, set + row, text, from, md.get());
      if (rc == PCRE2_ERROR_NOMATCH) break;
      if (rc < 0) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(rc, msg, sizeof msg);
        throw std::runtime_error(std::string("pattern ") + kRows[row].name +
                                 " failed: " + reinterpret_cast<const char*>(msg));
      }
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
      const size_t mb = ov[0], me = ov[1];
      if (me == mb) {  // no row matches the empty text; guard the loop anyway
        if (me >= text.size()) break;
        from = me;
        next_codepoint(text, &from);
        continue;
      }
      raw.push_back({row, mb, me, 0});
      from = me;
    }
  }
  if (selected == PatternPack::kExtended) add_extended(text, &raw);

  // Byte offsets to code point offsets in one forward pass over the text,
  // visiting the matches of all rows in order of their start.
  std::vector<size_t> order(raw.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return raw[a].begin < raw[b].begin; });
  size_t counted_bytes = 0;
  int64_t counted_cps = 0;
  for (size_t i : order) {
    RawMatch& m = raw[i];
    counted_cps += count_codepoints(text.data() + counted_bytes, m.begin - counted_bytes);
    counted_bytes = m.begin;
    m.start_cp = counted_cps;
  }

  hits.reserve(raw.size());
  for (const RawMatch& m : raw) {
    Trimmed t = trim(text.substr(m.begin, m.end - m.begin));
    if (t.text.empty()) continue;
    Detection& d = hits.emplace_back();
    const bool extended = m.row >= kRowCount;
    d.type = extended ? EXTENDED_PATTERNS()[m.row - kRowCount].type : kRows[m.row].type;
    d.start = m.start_cp + t.removed_front;
    d.end = d.start + codepoint_length(t.text);
    d.surface = std::move(t.text);
    d.confidence =
        extended ? EXTENDED_PATTERNS()[m.row - kRowCount].confidence : kRows[m.row].confidence;
    d.source = "regex";
  }
  return hits;
}

std::vector<Detection> detect(std::string_view text) {
  HitSources hits;
  hits.regex = detect_regex(text);
  hits.ner = run_ner(text, hits.regex);
  return resolve_hits(std::move(hits));
}

}  // namespace zelvar
