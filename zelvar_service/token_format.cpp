/*
 * Derives pseudonym tokens from a keyed-by-salt BLAKE3 digest and finds such tokens in text.
 * build_token and token_candidates both look up the type's prefix first and hash cleartext, a
 * space and the salt; build_token spells one code from the digest's first 20 bits, while
 * token_candidates wraps every code of token_codes. The two paths cut the digest with separate
 * code that must agree, since the first candidate has to equal build_token's result. find_tokens
 * works apart from them, on a regex compiled once per process.
 */
#include "zelvar_service/token_format.h"

// Must come before pcre2.h, which uses it to map the generic pcre2_ names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <blake3.h>
#include <pcre2.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "zelvar_service/entity_types.h"

namespace zelvar {

const std::vector<std::pair<std::string, std::string>> TYPE_PREFIX = [] {
  std::vector<std::pair<std::string, std::string>> prefixes;
  for (const EntityTypeInfo& t : ENTITY_TYPES) prefixes.emplace_back(t.code, t.prefix);
  return prefixes;
}();

namespace {

constexpr std::string_view kLeftGuillemet = "\u00ab";
constexpr std::string_view kRightGuillemet = "\u00bb";

// «([A-Z]{1,2})-([A-Z0-9]{4})» with the guillemets spelt as their UTF-8
// bytes and matched byte by byte. Every other character of the pattern is
// ASCII, and in well-formed UTF-8 the byte C2 only ever opens a character,
// so this finds exactly the matches of the code point pattern; it also
// needs no UTF check and so accepts any bytes.
constexpr const char* kTokenPattern = "\\x{c2}\\x{ab}([A-Z]{1,2})-([A-Z0-9]{4})\\x{c2}\\x{bb}";

struct TokenRegex {
  pcre2_code* code = nullptr;
  bool jit = false;
};

const TokenRegex& TOKEN_REGEX() {
  // Initialisation of a function-local static runs once even when threads race here; if it throws,
  // the next call tries again.
  static const TokenRegex* compiled = [] {
    auto* r = new TokenRegex;  // lives for the whole process
    int err = 0;
    PCRE2_SIZE offset = 0;
    r->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kTokenPattern), PCRE2_ZERO_TERMINATED, 0,
                            &err, &offset, nullptr);
    if (r->code == nullptr) throw std::logic_error("token pattern does not compile");
    // A failed JIT compile is not an error: the flag stays false and find_tokens falls back to the
    // interpreter.
    r->jit = pcre2_jit_compile(r->code, PCRE2_JIT_COMPLETE) == 0;
    return r;
  }();
  return *compiled;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

}  // namespace

// The pointer refers into TYPE_PREFIX, which is const and never reallocates, so callers may keep
// it without copying.
const std::string* token_prefix(std::string_view entity_type) {
  for (const auto& [type, prefix] : TYPE_PREFIX) {
    if (type == entity_type) return &prefix;
  }
  return nullptr;
}

std::string base32_from_20_bits(std::string_view digest) {
  if (digest.size() < 3) throw std::invalid_argument("digest must be at least 3 bytes");
  // The cast to uint8_t comes first because char may be signed, and a byte from 0x80 up would
  // otherwise spread ones over the higher bits.
  const uint32_t v = (static_cast<uint32_t>(static_cast<uint8_t>(digest[0])) << 16) |
                     (static_cast<uint32_t>(static_cast<uint8_t>(digest[1])) << 8) |
                     static_cast<uint32_t>(static_cast<uint8_t>(digest[2]));
  std::string code(4, '0');
  // Symbols take bits 23-19, 18-14, 13-9 and 8-4; the low four bits are dropped. Bytes FF 00 10
  // give 31, 28, 0 and 1, hence "ZW01".
  code[0] = CROCKFORD[(v >> 19) & 31];
  code[1] = CROCKFORD[(v >> 14) & 31];
  code[2] = CROCKFORD[(v >> 9) & 31];
  code[3] = CROCKFORD[(v >> 4) & 31];
  return code;
}

std::string build_token(std::string_view cleartext, std::string_view entity_type,
                        std::string_view vault_salt) {
  const std::string* prefix = token_prefix(entity_type);
  if (prefix == nullptr) {
    throw std::invalid_argument("unknown entity type: " + std::string(entity_type));
  }
  // The material is cleartext, one space, salt; hashing the three pieces in
  // turn gives the digest of their concatenation without building it.
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, cleartext.data(), cleartext.size());
  blake3_hasher_update(&hasher, " ", 1);
  blake3_hasher_update(&hasher, vault_salt.data(), vault_salt.size());
  uint8_t digest[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);

  std::string token;
  // Sizes are in bytes and each guillemet takes two, so a one-letter prefix gives 10.
  token.reserve(kLeftGuillemet.size() + prefix->size() + 1 + 4 + kRightGuillemet.size());
  token.append(kLeftGuillemet);
  token.append(*prefix);
  token.push_back('-');
  token.append(base32_from_20_bits(std::string_view(reinterpret_cast<const char*>(digest), 3)));
  token.append(kRightGuillemet);
  return token;
}

std::vector<std::string> token_codes(std::string_view cleartext, std::string_view vault_salt) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, cleartext.data(), cleartext.size());
  blake3_hasher_update(&hasher, " ", 1);
  blake3_hasher_update(&hasher, vault_salt.data(), vault_salt.size());
  uint8_t digest[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
  // Twelve windows use 240 of the 256 digest bits; raising the count to 13 would read past the
  // digest.
  static_assert(TOKEN_CODE_WINDOWS * 20 <= BLAKE3_OUT_LEN * 8);

  // Bit 0 is the top bit of byte 0. Window 1 starts at bit 20, which is byte 2 shifted right by 3:
  // the first bit that base32_from_20_bits leaves out.
  auto bit = [&](int i) { return (digest[i / 8] >> (7 - i % 8)) & 1; };
  std::vector<std::string> codes;
  codes.reserve(TOKEN_CODE_WINDOWS);
  for (int k = 0; k < TOKEN_CODE_WINDOWS; ++k) {
    std::string code(4, '0');
    for (int s = 0; s < 4; ++s) {
      int v = 0;
      for (int b = 0; b < 5; ++b) v = (v << 1) | bit(20 * k + 5 * s + b);
      code[s] = CROCKFORD[v];
    }
    codes.push_back(std::move(code));
  }
  return codes;
}

std::vector<std::string> token_candidates(std::string_view cleartext, std::string_view entity_type,
                                          std::string_view vault_salt) {
  const std::string* prefix = token_prefix(entity_type);
  if (prefix == nullptr) {
    throw std::invalid_argument("unknown entity type: " + std::string(entity_type));
  }
  std::vector<std::string> tokens;
  tokens.reserve(TOKEN_CODE_WINDOWS);
  // The type affects only the prefix, not the codes, so two types with the same prefix get
  // identical candidates.
  for (const std::string& code : token_codes(cleartext, vault_salt)) {
    std::string token;
    token.reserve(kLeftGuillemet.size() + prefix->size() + 1 + 4 + kRightGuillemet.size());
    token.append(kLeftGuillemet).append(*prefix).append("-").append(code).append(kRightGuillemet);
    tokens.push_back(std::move(token));
  }
  return tokens;
}

std::vector<std::string> find_tokens(std::string_view text) {
  const TokenRegex& rx = TOKEN_REGEX();
  std::vector<std::string> tokens;
  // One offset pair holds just the whole match, so a successful match returns 0 for the groups
  // that do not fit; only negative results mean no match or failure.
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create(1, nullptr));
  if (md == nullptr) throw std::bad_alloc();
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  size_t from = 0;
  while (from < text.size()) {
    int rc = rx.jit ? pcre2_jit_match(rx.code, subject, text.size(), from, 0, md.get(), nullptr)
                    : pcre2_match(rx.code, subject, text.size(), from, 0, md.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) throw std::runtime_error("token search failed");
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    tokens.emplace_back(text.substr(ov[0], ov[1] - ov[0]));
    // A match is at least 10 bytes long, so the search always advances and the loop ends.
    from = ov[1];
  }
  return tokens;
}

}  // namespace zelvar
