// Pseudonym tokens: the token text «P-7KQ2», the deterministic builder and
// the pattern that finds tokens in text. The algorithm is shared bit for bit
// with the web app and the browser extension.
#ifndef ZELVAR_SERVICE_TOKEN_FORMAT_H_
#define ZELVAR_SERVICE_TOKEN_FORMAT_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvar {

// Entity type to token prefix; exactly the ten entity types, in this order.
// "ID" and "CASE_ID" share the prefix "ID".
extern const std::vector<std::pair<std::string, std::string>> TYPE_PREFIX;

// Crockford's base32 symbols; a symbol's position is its value.
inline constexpr std::string_view CROCKFORD = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Prefix of `entity_type`, or nullptr when it is not one of the ten types.
const std::string* token_prefix(std::string_view entity_type);

// Builds the token of `cleartext` (taken unchanged) under `entity_type` and
// the installation's `vault_salt`: BLAKE3 of cleartext + " " + salt, top 20
// bits of the first three digest bytes as four CROCKFORD symbols.
// Throws std::invalid_argument("unknown entity type: " + entity_type) for a
// type outside TYPE_PREFIX. Pure and thread-safe.
std::string build_token(std::string_view cleartext, std::string_view entity_type,
                        std::string_view vault_salt);

// The four-symbol token code of a digest (its first three bytes, big-endian,
// bits 23..4). Throws std::invalid_argument("digest must be at least 3 bytes").
std::string base32_from_20_bits(std::string_view digest);

// The token codes that `cleartext` may receive under `vault_salt`, in the
// order in which the vault hands them out: the BLAKE3 digest of build_token,
// cut into its twelve 20-bit windows (window k is bits 20k to 20k+19, bit 0
// being the top bit of the first byte), each written like the first.
// Window 0 is build_token's code. A later window is used only when the
// earlier ones stand for other cleartexts in the vault. Pure and thread-safe.
inline constexpr int TOKEN_CODE_WINDOWS = 12;
std::vector<std::string> token_codes(std::string_view cleartext, std::string_view vault_salt);

// The tokens of token_codes under `entity_type`'s prefix, in the same order;
// the first is build_token's. Throws like build_token.
std::vector<std::string> token_candidates(std::string_view cleartext, std::string_view entity_type,
                                          std::string_view vault_salt);

// Every match of the token recognition pattern «([A-Z]{1,2})-([A-Z0-9]{4})»
// in `text`, leftmost and non-overlapping, as whole match texts (guillemets
// included), in text order. Thread-safe.
std::vector<std::string> find_tokens(std::string_view text);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_TOKEN_FORMAT_H_
