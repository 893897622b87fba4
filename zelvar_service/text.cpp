/*
 * Checks, decodes and encodes UTF-8, classifies code points, trims whitespace and converts byte
 * offsets to code point offsets. Validation is separate from decoding: the decoding functions
 * assume text that is_valid_utf8 would accept. Counting relies on each character having exactly
 * one byte that is not of the continuation form 10xxxxxx.
 */
#include "zelvar_service/text.h"

#include <unicode/uchar.h>

namespace zelvar {

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Must precede the loop below, which would otherwise read past the end of a truncated
    // sequence.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // The smallest code point that needs each length, indexed by length, which rejects overlong
    // forms: C0 AF decodes to 0x2F, below the two-byte minimum 0x80. Surrogates are refused too,
    // so ED A0 80 (U+D800) fails.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

int64_t codepoint_length(std::string_view text) {
  int64_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Decodes the character at *pos and moves *pos past it. *pos must be below text.size() and on the
// first byte of a character, as the length is taken from that byte alone.
char32_t next_codepoint(std::string_view text, size_t* pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = *pos;
  unsigned char c = s[i];
  if (c < 0x80) {
    *pos = i + 1;
    return c;
  }
  size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
  *pos = i + len;
  return cp;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) out.push_back(next_codepoint(text, &pos));
  return out;
}

// U+20AC takes the three-byte branch and becomes E2 82 AC. The value is not checked, so a
// surrogate would yield text that is_valid_utf8 rejects.
void append_utf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(cp, &out);
  return out;
}

// Zero-width space U+200B lies just outside the 0x2000 range, so trim keeps it.
bool is_whitespace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_word_char(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
           cp == '_';
  }
  // Beyond ASCII, letters and numbers of any script count, but combining marks do not: in a
  // decomposed "é" the accent U+0301 is no word character.
  const int32_t mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
  return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Front and back count removed code points, not bytes: a leading space and no-break space are
// three bytes but give front = 2.
Trimmed trim(std::string_view text) {
  size_t begin = 0;
  int64_t front = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!is_whitespace(next_codepoint(text, &next))) break;
    begin = next;
    ++front;
  }
  size_t end = text.size();
  int64_t back = 0;
  // Stopping at begin means that text of whitespace only, already consumed from the front, gives
  // an empty result with back = 0.
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t probe = start;
    if (!is_whitespace(next_codepoint(text, &probe))) break;
    end = start;
    ++back;
  }
  return Trimmed{std::string(text.substr(begin, end - begin)), front, back};
}

namespace {

bool is_lead_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

// Entry k holds the number of characters that start before byte k * kStride, so a lookup scans
// less than one block.
CodepointIndex::CodepointIndex(std::string_view text) : text_(text) {
  before_block_.reserve(text.size() / kStride + 1);
  uint32_t cp = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % kStride == 0) before_block_.push_back(cp);
    cp += is_lead_byte(text[i]);
  }
  // The loop never reaches i == text.size(), so when that offset starts a block its entry is added
  // here. to_codepoint(text.size()) needs it, even for empty text.
  if (text.size() % kStride == 0) before_block_.push_back(cp);
}

// Accepts offsets from 0 to text.size(). An offset inside a character counts that character
// already: in "é", byte 1 gives 1.
int64_t CodepointIndex::to_codepoint(size_t byte) const {
  const size_t block = byte / kStride;
  int64_t cp = before_block_[block];
  for (size_t i = block * kStride; i < byte; ++i) cp += is_lead_byte(text_[i]);
  return cp;
}

}  // namespace zelvar
