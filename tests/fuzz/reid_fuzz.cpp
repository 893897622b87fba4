// Fuzz target, differential: the token finder against a hand-written
// scanner, and /reid's one-pass replacement against the token-by-token rule
// (each distinct token, in order of first appearance, replaced everywhere
// in the running result, counting what it replaced). Any difference in the
// text, the counts or the unrecognised tokens is a fault.
//
// Input: lines; the first is the request text, every further line a vault
// entry "CODE<TAB>cleartext" whose token is «CODE» (the first line naming a
// token wins, as in the vault). Inputs that are not well-formed UTF-8 are
// skipped, as validation refuses them before /reid runs.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "zelvar_service/detect_workflow.h"
#include "zelvar_service/text.h"
#include "zelvar_service/token_format.h"

namespace {

constexpr std::string_view kOpen = "\xC2\xAB";   // «
constexpr std::string_view kClose = "\xC2\xBB";  // »

std::unique_ptr<zelvar::fuzz::TempStore> store;

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_code(char c) { return is_upper(c) || (c >= '0' && c <= '9'); }

// Length of a token «L-CCCC» or «LL-CCCC» starting at `pos`, or 0.
size_t token_at(std::string_view text, size_t pos) {
  if (text.substr(pos, kOpen.size()) != kOpen) return 0;
  for (size_t letters = 1; letters <= 2; ++letters) {
    size_t p = pos + kOpen.size();
    if (p + letters + 1 + 4 + kClose.size() > text.size()) break;
    if (!std::all_of(text.begin() + p, text.begin() + p + letters, is_upper)) continue;
    p += letters;
    if (text[p] != '-') continue;
    ++p;
    if (!std::all_of(text.begin() + p, text.begin() + p + 4, is_code)) continue;
    p += 4;
    if (text.substr(p, kClose.size()) == kClose) return p + kClose.size() - pos;
  }
  return 0;
}

std::vector<std::string> scan_tokens(std::string_view text) {
  std::vector<std::string> out;
  for (size_t pos = 0; pos < text.size();) {
    size_t len = token_at(text, pos);
    if (len == 0) {
      ++pos;
      continue;
    }
    out.emplace_back(text.substr(pos, len));
    pos += len;
  }
  return out;
}

int64_t replace_all(std::string* text, const std::string& from, const std::string& to) {
  int64_t count = 0;
  std::string out;
  size_t copied = 0;
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, copied)) {
    out.append(*text, copied, at - copied);
    out.append(to);
    copied = at + from.size();
    ++count;
  }
  out.append(*text, copied, std::string::npos);
  *text = std::move(out);
  return count;
}

using Replacement = std::tuple<std::string, std::string, int64_t>;  // token, cleartext, count

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  store = std::make_unique<zelvar::fuzz::TempStore>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = zelvar::fuzz::as_text(data, size);
  if (!zelvar::is_valid_utf8(input)) return 0;
  size_t newline = input.find('\n');
  const std::string text(input.substr(0, newline));
  std::map<std::string, std::string> vault;
  while (newline != std::string_view::npos) {
    size_t start = newline + 1;
    newline = input.find('\n', start);
    std::string_view line =
        input.substr(start, newline == std::string_view::npos ? newline : newline - start);
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    vault.try_emplace(std::string(kOpen) + std::string(line.substr(0, tab)) + std::string(kClose),
                      std::string(line.substr(tab + 1)));
  }

  const std::vector<std::string> found = scan_tokens(text);
  FUZZ_CHECK(zelvar::find_tokens(text) == found, "find_tokens agrees with the scanner");

  // The token-by-token rule.
  std::string want_text = text;
  std::vector<Replacement> want_replacements;
  std::vector<std::string> want_unrecognized, seen;
  for (const std::string& t : found) {
    if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
    seen.push_back(t);
    auto it = vault.find(t);
    if (it == vault.end()) {
      want_unrecognized.push_back(t);
    } else {
      want_replacements.emplace_back(t, it->second, replace_all(&want_text, t, it->second));
    }
  }

  zelvar::Store& s = store->store();
  for (const auto& [token, cleartext] : vault) s.upsert_entry(token, cleartext, "PERSON");
  nlohmann::ordered_json reply = zelvar::post_reid(s, zelvar::ReidRequest{text});
  for (const auto& [token, cleartext] : vault) s.delete_entry(token);

  FUZZ_CHECK(reply["text"] == want_text, "replaced text agrees with the token-by-token rule");
  // The order of the lists is not part of the contract.
  std::vector<Replacement> got_replacements;
  for (const auto& r : reply["replacements"]) {
    got_replacements.emplace_back(r["token"], r["cleartext"], r["count"]);
  }
  std::vector<std::string> got_unrecognized = reply["unrecognized"];
  std::sort(got_replacements.begin(), got_replacements.end());
  std::sort(want_replacements.begin(), want_replacements.end());
  std::sort(got_unrecognized.begin(), got_unrecognized.end());
  std::sort(want_unrecognized.begin(), want_unrecognized.end());
  FUZZ_CHECK(got_replacements == want_replacements, "replacements and counts agree");
  FUZZ_CHECK(got_unrecognized == want_unrecognized, "unrecognised tokens agree");
  return 0;
}
