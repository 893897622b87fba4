// UTF-8 text helpers shared by every module: code point counting and offsets,
// the whitespace set that matching and trimming use, and trimming itself.
//
// Texts travel through the daemon as UTF-8 in std::string; every offset that
// leaves a module is a code point offset (see CodepointIndex).
#ifndef ZELVAR_SERVICE_TEXT_H_
#define ZELVAR_SERVICE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvar {

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Number of code points of well-formed UTF-8 `text`.
int64_t codepoint_length(std::string_view text);

// Decodes well-formed UTF-8 into code points.
std::u32string decode_utf8(std::string_view text);

// Encodes code points as UTF-8.
std::string encode_utf8(std::u32string_view text);
void append_utf8(char32_t cp, std::string* out);

// Decodes the code point that starts at byte `pos` of well-formed UTF-8 and
// advances `pos` past it.
char32_t next_codepoint(std::string_view text, size_t* pos);

// True for exactly the 29 whitespace code points: U+0009..U+000D,
// U+001C..U+001F, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
bool is_whitespace(char32_t cp);

// Word characters: letters (Lu, Ll, Lt, Lm, Lo), numbers (Nd, Nl, No) and
// "_". Combining marks are not word characters.
bool is_word_char(char32_t cp);

// The result of trimming: the text without leading and trailing whitespace
// (is_whitespace), and how many code points were removed at each end.
struct Trimmed {
  std::string text;
  int64_t removed_front = 0;
  int64_t removed_back = 0;
};

// Removes leading and trailing whitespace (is_whitespace) from well-formed
// UTF-8 `text`; whitespace inside the text stays. This is the one trimming
// rule of the system.
Trimmed trim(std::string_view text);

// Maps byte offsets of one UTF-8 text to code point offsets. It keeps the
// count of code points before every 64th byte and counts the rest on each
// look-up (at most 63 bytes), so that the index of a long text costs a
// sixteenth of the text's size rather than several times it. The text must
// outlive the index.
class CodepointIndex {
 public:
  explicit CodepointIndex(std::string_view text);

  // Code point offset of byte offset `byte` (which must lie on a code point
  // boundary, or equal the text's size).
  int64_t to_codepoint(size_t byte) const;

 private:
  static constexpr size_t kStride = 64;

  std::string_view text_;
  std::vector<uint32_t> before_block_;  // code points before byte k * kStride
};

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_TEXT_H_
