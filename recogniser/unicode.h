// Code point helpers of the recogniser: UTF-8 decoding and encoding, case
// mapping and character classes (ICU properties), and string hashing.
#ifndef RECOGNISER_UNICODE_H_
#define RECOGNISER_UNICODE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace recogniser {

// Decodes UTF-8 into code points. Malformed bytes become U+FFFD one byte at a
// time, so any input decodes without error (the offsets then count those
// replacement characters).
std::u32string decode_utf8(std::string_view text);

// Encodes code points as UTF-8.
std::string encode_utf8(std::u32string_view text);

// Unicode simple lower-case and upper-case mapping of a whole string.
std::u32string to_lower(std::u32string_view text);

// Unicode simple upper-case mapping of one code point.
char32_t upper_of(char32_t cp);

// Character classes by Unicode property.
bool is_upper(char32_t cp);       // Uppercase (or titlecase letter)
bool is_lower(char32_t cp);       // Lowercase
bool is_letter(char32_t cp);      // Alphabetic
bool is_digit(char32_t cp);       // decimal digit
bool is_mark(char32_t cp);        // combining mark
bool is_space(char32_t cp);       // white space, line breaks included
bool is_line_break(char32_t cp);  // \n, \v, \f, \r, U+0085, U+2028, U+2029

// 64-bit FNV-1a over bytes; stable across runs and machines (the model file
// stores values derived from it).
uint64_t fnv1a(const void* data, size_t size, uint64_t seed = 0xcbf29ce484222325ULL);
inline uint64_t hash_u32(std::u32string_view s) {
  return fnv1a(s.data(), s.size() * sizeof(char32_t));
}

// Mixes two hashes into one (splitmix64 finaliser over their combination).
inline uint64_t mix(uint64_t a, uint64_t b) {
  uint64_t z = a * 0x9e3779b97f4a7c15ULL + b + 0x632be59bd9b4e019ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace recogniser

#endif  // RECOGNISER_UNICODE_H_
