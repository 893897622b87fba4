// Tokens: the digest under every token checked against the independent b3sum
// tool, the bit layout of the token code, prefixes, errors, and the token
// recognition pattern.
#include "zelvar_service/token_format.h"

#include <blake3.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// The per-instruction-set kernels of the BLAKE3 C sources; the library's
// dispatcher only ever runs the best one this machine has, so the others are
// compared here directly.
extern "C" {
// Compresses one block into cv, which is both input and result. These declarations have C linkage,
// so the linker does not notice a signature that differs from the library's; keep them in step
// with its sources.
void blake3_compress_in_place_portable(uint32_t cv[8], const uint8_t block[64], uint8_t block_len,
                                       uint64_t counter, uint8_t flags);
void blake3_compress_in_place_sse2(uint32_t cv[8], const uint8_t block[64], uint8_t block_len,
                                   uint64_t counter, uint8_t flags);
void blake3_compress_in_place_sse41(uint32_t cv[8], const uint8_t block[64], uint8_t block_len,
                                    uint64_t counter, uint8_t flags);
void blake3_compress_in_place_avx512(uint32_t cv[8], const uint8_t block[64], uint8_t block_len,
                                     uint64_t counter, uint8_t flags);
using HashMany = void(const uint8_t* const* inputs, size_t num_inputs, size_t blocks,
                      const uint32_t key[8], uint64_t counter, bool increment_counter,
                      uint8_t flags, uint8_t flags_start, uint8_t flags_end, uint8_t* out);
// Declares five functions through the one function type, so they share a signature and fit the
// same pointer in the kernel table below.
HashMany blake3_hash_many_portable, blake3_hash_many_sse2, blake3_hash_many_sse41,
    blake3_hash_many_avx2, blake3_hash_many_avx512;
}

namespace zelvar {
namespace {

using ::testing::HasSubstr;

// Writes the high half of each byte first, in lowercase, so that the result can be compared
// directly with b3sum's output: byte 0x9c becomes "9c".
std::string hex(const uint8_t* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

// Inverse of hex() for an even number of digits; a last unpaired digit is dropped. std::stoi
// throws if a pair does not start with a hex digit.
std::string unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Unkeyed BLAKE3 through the library's public interface, and so through whichever kernel its
// dispatcher picks. The 32 bytes come back as 64 hex digits.
std::string library_digest(std::string_view data) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, data.data(), data.size());
  uint8_t out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&h, out, BLAKE3_OUT_LEN);
  return hex(out, BLAKE3_OUT_LEN);
}

// Digests of `inputs` as the b3sum tool computes them, one hex line each.
std::vector<std::string> b3sum_digests(const std::vector<std::string>& inputs) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("token_format_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // With --no-names a line holds the digest alone. Files are passed in input order, so line i
  // belongs to inputs[i].
  std::string cmd = "b3sum --no-names";
  for (size_t i = 0; i < inputs.size(); ++i) {
    fs::path file = dir / std::to_string(i);
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before b3sum starts. Binary mode and the string's own length keep newlines and zero bytes
    // intact.
    std::ofstream(file, std::ios::binary) << inputs[i];
    cmd += " '" + file.string() + "'";
  }
  std::vector<std::string> digests;
  // No failure is reported from here: if the pipe or the tool fails, fewer digests come back, and
  // callers must compare the count before indexing.
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe != nullptr) {
    // Room for 64 hex digits and the newline, so one fgets call takes a whole digest line.
    char line[256];
    while (fgets(line, sizeof line, pipe) != nullptr) {
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      digests.push_back(s);
    }
    pclose(pipe);
  }
  // Comes after pclose, which waits for the tool to exit, so no input is deleted while still being
  // read.
  fs::remove_all(dir);
  return digests;
}

// What a token is derived from; the hashed bytes are the cleartext, one space and the salt.
struct Material {
  std::string cleartext;
  std::string salt;
};

TEST(TokenFormatTest, TokensAgreeWithB3sum) {
  // The two lengths near 1000 surround BLAKE3's 1024-byte chunk: 1000 + 1 + 1 gives 1002 bytes,
  // one chunk, while 1023 + 1 + 1 gives 1025 and needs a second.
  const std::vector<Material> cases = {
      {"Max Mustermann", "salt-1"},
      {"", "salt-1"},  // empty cleartext: the material is " " + salt
      {"Weber", ""},
      {"weber", "0f3a9c"},
      {" Weber", "0f3a9c"},
      {"Müller & Söhne GmbH", "Zürich"},
      {"DE89 3704 0044 0532 0130 00", "x"},
      {"\u00a0Straße 5\n", "\U0001F600"},
      {std::string(1000, 'a'), "s"},  // material just under one chunk
      {std::string(1023, 'b'), "s"},  // material longer than one chunk
      {std::string(70000, 'c'), "salt"},
  };
  std::vector<std::string> materials;
  for (const Material& m : cases) materials.push_back(m.cleartext + " " + m.salt);
  const std::vector<std::string> digests = b3sum_digests(materials);
  ASSERT_EQ(digests.size(), cases.size()) << "b3sum missing or failing";
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    ASSERT_EQ(digests[i].size(), 64u);
    EXPECT_EQ(library_digest(materials[i]), digests[i]);
    // The expected code comes from the tool's digest, not the library's, so build_token is checked
    // for both its material and its hash.
    const std::string code = base32_from_20_bits(unhex(digests[i]));
    EXPECT_EQ(build_token(cases[i].cleartext, "PERSON", cases[i].salt), "«P-" + code + "»");
  }
}

TEST(TokenFormatTest, LongInputsAgreeWithB3sum) {
  // Inputs of many chunks go through the multi-chunk SIMD kernels.
  std::mt19937 rng(7);
  std::vector<std::string> inputs;
  // Lengths sit on and beside the 64-byte block and 1024-byte chunk edges. 3073 is three chunks
  // and one byte, 31745 is 31 chunks and one byte, so a short last chunk follows full ones.
  for (size_t n :
       {0u, 1u, 63u, 64u, 65u, 1024u, 1025u, 2048u, 3073u, 16384u, 31745u, 102400u, 1048577u}) {
    std::string s(n, '\0');
    // Keeps the low byte of each draw. The fixed seed makes a failing input the same on every run.
    for (char& c : s) c = static_cast<char>(rng());
    inputs.push_back(std::move(s));
  }
  const std::vector<std::string> digests = b3sum_digests(inputs);
  ASSERT_EQ(digests.size(), inputs.size()) << "b3sum missing or failing";
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(library_digest(inputs[i]), digests[i]) << "input of " << inputs[i].size() << " bytes";
  }
}

TEST(TokenFormatTest, SimdKernelsMatchPortable) {
  const uint32_t key[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                           0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
  std::mt19937 rng(11);
  // Enough for the largest batch below, 16 inputs of 1024 bytes each.
  std::vector<uint8_t> data(16 * 1024);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());

  // One instruction set's pair of kernels. A null compress means there is none to compare, as for
  // avx2; available must be tested before either pointer is called, since an unsupported
  // instruction would end the process.
  struct Kernel {
    const char* name;
    bool available;
    HashMany* hash_many;
    void (*compress)(uint32_t*, const uint8_t*, uint8_t, uint64_t, uint8_t);
  };
  __builtin_cpu_init();
  const Kernel kernels[] = {
      {"sse2", __builtin_cpu_supports("sse2") != 0, blake3_hash_many_sse2,
       blake3_compress_in_place_sse2},
      {"sse41", __builtin_cpu_supports("sse4.1") != 0, blake3_hash_many_sse41,
       blake3_compress_in_place_sse41},
      {"avx2", __builtin_cpu_supports("avx2") != 0, blake3_hash_many_avx2, nullptr},
      {"avx512", __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0,
       blake3_hash_many_avx512, blake3_compress_in_place_avx512},
  };
  // SIMD kernels work on several inputs at once and handle leftovers separately; 3 does not fill a
  // four-lane batch, while 8 and 16 fill wider ones.
  for (size_t inputs : {1u, 3u, 8u, 16u}) {
    std::vector<const uint8_t*> ptrs;
    for (size_t i = 0; i < inputs; ++i) ptrs.push_back(data.data() + i * 1024);
    std::vector<uint8_t> want(inputs * 32), got(inputs * 32);
    // 16 blocks of 64 bytes make up each 1024-byte input. The counter starts at 5 and rises per
    // input, so the third input uses 7; the flags 1 and 2 go to the first and last block.
    blake3_hash_many_portable(ptrs.data(), inputs, 16, key, 5, true, 0, 1, 2, want.data());
    for (const Kernel& k : kernels) {
      if (!k.available) continue;
      // Clears the previous kernel's result, which would otherwise hide a kernel that writes too
      // little.
      std::fill(got.begin(), got.end(), 0);
      k.hash_many(ptrs.data(), inputs, 16, key, 5, true, 0, 1, 2, got.data());
      EXPECT_EQ(got, want) << k.name << " hash_many over " << inputs << " inputs";
    }
  }
  // An empty, a partial and a full block. Compression overwrites its chaining value, so want and
  // got are both reset from key before each call.
  for (uint8_t len : {uint8_t{0}, uint8_t{17}, uint8_t{64}}) {
    uint32_t want[8], got[8];
    std::copy(key, key + 8, want);
    blake3_compress_in_place_portable(want, data.data(), len, 9, 11);
    for (const Kernel& k : kernels) {
      if (!k.available || k.compress == nullptr) continue;
      std::copy(key, key + 8, got);
      k.compress(got, data.data(), len, 9, 11);
      EXPECT_TRUE(std::equal(got, got + 8, want)) << k.name << " compress, block of " << int{len};
    }
  }
}

TEST(TokenFormatTest, TokenCodeTakesTopTwentyBits) {
  struct Case {
    std::string digest_hex;
    std::string code;
  };
  // The last case shows the five-bit grouping: 08 42 10 is 00001 00001 00001 00001 0000, four
  // groups of value 1, and the remaining four bits are dropped.
  const Case cases[] = {
      {"9c41f7", "KH0Z"},  // 10011 10001 00000 11111, 0111 dropped
      {"000000", "0000"},   {"ffffff", "ZZZZ"},
      {"fffff0", "ZZZZ"},                                // the low four bits do not count
      {"00000f", "0000"},   {"9c41f7aabbccdd", "KH0Z"},  // only the first three bytes count
      {"08421084", "1111"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base32_from_20_bits(unhex(c.digest_hex)), c.code) << c.digest_hex;
  }
  for (const std::string& short_digest :
       {std::string(), std::string("\x9c"), std::string("\x9c\x41")}) {
    // Written as try and catch, not EXPECT_THROW, because the message is checked too. ADD_FAILURE
    // covers the path where nothing is thrown.
    try {
      base32_from_20_bits(short_digest);
      ADD_FAILURE() << "digest of " << short_digest.size() << " bytes accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "digest must be at least 3 bytes");
    }
  }
}

TEST(TokenFormatTest, PrefixesAndShapes) {
  const std::pair<std::string, std::string> want[] = {
      {"PERSON", "P"}, {"ADDRESS", "A"}, {"DATE", "D"},     {"COMPANY", "C"}, {"PHONE", "T"},
      {"EMAIL", "E"},  {"IBAN", "IB"},   {"ACCOUNT", "AC"}, {"ID", "ID"},     {"CASE_ID", "ID"},
  };
  // Must stop the test on a mismatch, since the loop indexes both tables with the same i. The
  // comparison also fixes the order of TYPE_PREFIX.
  ASSERT_EQ(TYPE_PREFIX.size(), std::size(want));
  // Spells out the material, cleartext, space and salt, so the expected code does not depend on
  // build_token.
  const std::string code = base32_from_20_bits(unhex(library_digest("Erika Mustermann 4d2c")));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(TYPE_PREFIX[i], want[i]);
    // The type enters only through the prefix: the code is the same for all.
    const std::string token = build_token("Erika Mustermann", want[i].first, "4d2c");
    EXPECT_EQ(token, "«" + want[i].second + "-" + code + "»");
    // Sizes are in bytes, and each guillemet takes two in UTF-8: 2 + 1 + 1 + 4 + 2 = 10, or 11
    // with a two-letter prefix.
    EXPECT_EQ(token.size(), want[i].second.size() == 1 ? 10u : 11u);
  }
  EXPECT_EQ(build_token("HRB 1234", "ID", "s"), build_token("HRB 1234", "CASE_ID", "s"));
}

TEST(TokenFormatTest, DistinctInputsGiveDistinctCodes) {
  // Fixed inputs whose codes differ; a change in the material (trimming,
  // case folding, a lost separator) would make some of them collide.
  const std::string salt = "a1b2c3";
  // A code has 20 bits, so 1,048,576 values; different inputs can share one. A changed input here
  // may therefore fail by chance.
  const std::string weber = build_token("Weber", "PERSON", salt);
  EXPECT_NE(weber, build_token("weber", "PERSON", salt));
  EXPECT_NE(weber, build_token(" Weber", "PERSON", salt));
  EXPECT_NE(weber, build_token("Weber ", "PERSON", salt));
  EXPECT_NE(weber, build_token("Weber", "PERSON", "other-installation"));
  // The separator is part of the material: "a b"+"c" and "a"+"b c" agree.
  EXPECT_EQ(build_token("a b", "PERSON", "c"), build_token("a", "PERSON", "b c"));
}

TEST(TokenFormatTest, UnknownTypesFail) {
  // Type names must match exactly: case, a trailing space and a hyphen in place of the underscore
  // all count.
  for (const std::string type : {"person", "", "PERSON ", "CASE-ID", "Iban", "NAME"}) {
    try {
      build_token("x", type, "salt");
      ADD_FAILURE() << "type '" << type << "' accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "unknown entity type: " + type);
    }
  }
}

TEST(TokenFormatTest, BuiltTokensUseTheAlphabetAndAreFoundAgain) {
  // The class holds 32 characters, one per five-bit value: digits and capitals without I, L, O and
  // U.
  const std::regex shape("«(P|IB)-[0-9A-HJKMNP-TV-Z]{4}»");
  std::mt19937 rng(3);
  for (int i = 0; i < 3000; ++i) {
    const std::string clear = "Name " + std::to_string(rng());
    const std::string token = build_token(clear, i % 2 ? "PERSON" : "IBAN", "salt");
    ASSERT_TRUE(std::regex_match(token, shape)) << token;
    // The surrounding words and the full stop must not end up in the match.
    ASSERT_EQ(find_tokens("siehe " + token + "."), std::vector<std::string>{token});
  }
}

TEST(TokenFormatTest, FindTokens) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  // Taken together, the cases accept one or two capitals, a plain hyphen and four capitals or
  // digits between guillemets. Lowercase, a three-letter prefix, a dash or five characters are
  // refused.
  const Case cases[] = {
      {"Zahlung an «IB-K3ZQ» bis «D-0000».", {"«IB-K3ZQ»", "«D-0000»"}},
      {"«XY-ABCD» und «P-ILOU»", {"«XY-ABCD»", "«P-ILOU»"}},  // broader than the builder
      {"«P-AAAA»«C-BBBB»", {"«P-AAAA»", "«C-BBBB»"}},
      {"««P-AAAA»»", {"«P-AAAA»"}},
      {"Ärger «T-9Z9Z» über Öl", {"«T-9Z9Z»"}},
      {"«p-k3zq»", {}},
      {"«PER-K3ZQ»", {}},
      {"«P-K3Z»", {}},
      {"«P-K3ZQ1»", {}},
      {"«P – K3ZQ»", {}},
      {"«P—K3ZQ»", {}},
      {"P-K3ZQ", {}},
      {"\"P-K3ZQ\"", {}},
      {"«Ä-K3ZQ»", {}},
      {"«P-K3ZＱ»", {}},  // a fullwidth letter is not A-Z
      {"", {}},
      {"\xff\xfe«P-AAAA»\xc2", {"«P-AAAA»"}},  // stray bytes do not stop the search
  };
  for (const Case& c : cases) EXPECT_EQ(find_tokens(c.text), c.tokens) << c.text;
}

// The alternative token codes are the digest's 20-bit windows in order:
// each window is cut out here by whole bytes (even windows start on a byte,
// odd ones half a byte later) and encoded with the first window's encoder.
TEST(TokenFormatTest, AlternativeCodesAreTheDigestsLaterWindows) {
  const std::string salt = "c2FsdC1mb3ItdG9rZW4tdGVzdHMtb25seS0wMTIzNDU2";
  for (const std::string cleartext : {"", "Anna M\u00fcller", "DE89 3704 0044 0532 0130 00"}) {
    const std::string material = cleartext + " " + salt;
    blake3_hasher h;
    blake3_hasher_init(&h);
    blake3_hasher_update(&h, material.data(), material.size());
    uint8_t d[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&h, d, BLAKE3_OUT_LEN);

    std::vector<std::string> codes = token_codes(cleartext, salt);
    ASSERT_EQ(codes.size(), static_cast<size_t>(TOKEN_CODE_WINDOWS));
    for (int k = 0; k < TOKEN_CODE_WINDOWS; ++k) {
      // Window k starts at bit 20k. For k = 1 that is bit 20, so byte 2 and half a byte more; for
      // k = 2 it is bit 40, exactly byte 5.
      const int byte = 20 * k / 8;
      std::string window(3, '\0');
      for (int i = 0; i < 3; ++i) {
        const int at = byte + i;
        // Positions past the digest count as zero, which keeps the reads inside d.
        uint8_t hi = at < BLAKE3_OUT_LEN ? d[at] : 0;
        uint8_t lo = at + 1 < BLAKE3_OUT_LEN ? d[at + 1] : 0;
        // For an odd window, the low half of one byte joins the high half of the next: f7 followed
        // by aa gives 7a. The cast drops the bits that the shift moved above the byte.
        window[i] =
            static_cast<char>(k % 2 == 0 ? hi : static_cast<uint8_t>((hi << 4) | (lo >> 4)));
      }
      EXPECT_EQ(codes[k], base32_from_20_bits(window)) << cleartext << " window " << k;
    }
    // Ties the list to the ordinary token: the first candidate code is the one build_token uses.
    EXPECT_EQ("\u00abP-" + codes[0] + "\u00bb", build_token(cleartext, "PERSON", salt));
    // Candidates must follow the order of token_codes, each with the prefix added, and each must
    // be recognised by find_tokens like a first-choice token.
    std::vector<std::string> tokens = token_candidates(cleartext, "CASE_ID", salt);
    for (int k = 0; k < TOKEN_CODE_WINDOWS; ++k) {
      EXPECT_EQ(tokens[k], "\u00abID-" + codes[k] + "\u00bb");
      EXPECT_EQ(find_tokens(tokens[k]), std::vector<std::string>{tokens[k]});
    }
  }
  EXPECT_THROW(token_candidates("x", "person", salt), std::invalid_argument);
}

}  // namespace
}  // namespace zelvar
