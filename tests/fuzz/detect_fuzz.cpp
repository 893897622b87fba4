// Fuzz target: the detectors on arbitrary text. detect_regex refuses text
// that is not well-formed UTF-8 with std::invalid_argument; on any other
// text, every hit of the regex pack, of the recogniser (loaded once) and of
// the merged detection lies inside the text, and its surface is exactly the
// text between its code point offsets (so both offsets sit on code point
// boundaries). The merged hits are ordered and do not overlap.
//
// Input: the text. Without the test model the recogniser part is skipped.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "zelvar_service/detection.h"
#include "zelvar_service/detection_ner.h"
#include "zelvar_service/text.h"

namespace {

std::shared_ptr<const zelvar::NerModel> model;

// The text between code point offsets [start, end), or nullopt when the
// span does not lie inside the text.
std::optional<std::string> slice(const std::u32string& text, int64_t start, int64_t end) {
  if (start < 0 || end < start || end > static_cast<int64_t>(text.size())) return std::nullopt;
  return zelvar::encode_utf8(std::u32string_view(text).substr(start, end - start));
}

void check_hits(const std::u32string& text, const std::vector<zelvar::Detection>& hits) {
  for (const zelvar::Detection& d : hits) {
    FUZZ_CHECK(d.start < d.end, "a hit is not empty");
    std::optional<std::string> between = slice(text, d.start, d.end);
    FUZZ_CHECK(between.has_value(), "a hit lies inside the text");
    FUZZ_CHECK(*between == d.surface, "a hit's surface is the text between its offsets");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (zelvar::fuzz::use_test_model()) model = zelvar::load_model();
  zelvar::init_patterns();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = zelvar::fuzz::as_text(data, size);
  if (!zelvar::is_valid_utf8(text)) {
    bool refused = false;
    try {
      zelvar::detect_regex(text);
    } catch (const std::invalid_argument&) {
      refused = true;
    }
    FUZZ_CHECK(refused, "detect_regex refuses text that is not UTF-8");
    return 0;
  }
  const std::u32string cps = zelvar::decode_utf8(text);

  const std::vector<zelvar::Detection> regex_hits = zelvar::detect_regex(text);
  check_hits(cps, regex_hits);

  if (model) {
    zelvar::PatternSpans claimed;
    for (const zelvar::Detection& d : regex_hits) claimed.emplace_back(d.start, d.end);
    for (const zelvar::RecognisedEntity& e : model->analyse(text, claimed)) {
      FUZZ_CHECK(e.label == "PER" || e.label == "ORG" || e.label == "LOC", "a known label");
      std::optional<std::string> between = slice(cps, e.start, e.end);
      FUZZ_CHECK(between.has_value(), "an entity lies inside the text");
      FUZZ_CHECK(*between == e.text, "an entity's text is the text between its offsets");
    }
  }

  std::vector<zelvar::Detection> merged = zelvar::detect(text);
  check_hits(cps, merged);
  for (size_t i = 1; i < merged.size(); ++i) {
    FUZZ_CHECK(merged[i - 1].end <= merged[i].start, "merged hits are ordered and disjoint");
  }
  return 0;
}
