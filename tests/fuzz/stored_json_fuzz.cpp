// Fuzz target: the stored text form of occurrences. Any JSON value that the
// writer accepts must read back equal, member order included, and writing
// the read-back value must give the same text again; the text is pure ASCII.
// Reading arbitrary bytes may only fail with the parser's exception.
//
// Input: any bytes, read as JSON text.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "zelvar_service/stored_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nlohmann::ordered_json value;
  try {
    value = zelvar::parse_stored_json(zelvar::fuzz::as_text(data, size));
  } catch (const nlohmann::json::exception&) {
    return 0;
  }
  std::string text;
  try {
    text = zelvar::dump_stored_json(value);
  } catch (const std::invalid_argument&) {
    return 0;  // values JSON text cannot carry back, e.g. a number read as infinity
  }
  for (char c : text) {
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F,
               "stored text is printable ASCII");
  }
  nlohmann::ordered_json back = zelvar::parse_stored_json(text);
  FUZZ_CHECK(back == value, "stored text reads back to the same value");
  FUZZ_CHECK(zelvar::dump_stored_json(back) == text, "writing the read-back value is stable");
  return 0;
}
