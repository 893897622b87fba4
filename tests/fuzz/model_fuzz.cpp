// Fuzz target: the model-file loader on damaged model files. Loading must
// either fail with a message or give a model that analyses text without
// fault; it must never read outside the file.
//
// Input: byte 0 says which header fields the harness repairs after the
// damage (bit 0 the payload length, bit 1 the checksum), so that the search
// gets past the header into the payload; the rest is the file.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "recogniser/model_file.h"
#include "recogniser/recogniser.h"

namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kLengthAt = 16;
constexpr size_t kChecksumAt = 24;

const char* const kSample =
    "Herr Dr. Max M\xC3\xBCller von der Beispiel GmbH & Co. KG wohnt in der Hauptstra\xC3\x9F"
    "e 5, 10115 Berlin; Frau Anna Schmidt vertritt die Kl\xC3\xA4gerin.";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t repair = data[0];
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  if (file.size() >= kHeaderSize) {
    uint64_t length = file.size() - kHeaderSize;
    if (repair & 1) std::memcpy(file.data() + kLengthAt, &length, 8);
    if (repair & 2) {
      uint64_t sum = recogniser::model_checksum(file.data() + kHeaderSize, length);
      std::memcpy(file.data() + kChecksumAt, &sum, 8);
    }
  }
  std::string error;
  std::unique_ptr<recogniser::Model> model = recogniser::Model::from_bytes(file, {}, &error);
  FUZZ_CHECK((model == nullptr) == !error.empty(), "a failed load says why, a good one does not");
  if (model) {
    for (const recogniser::Entity& e : model->analyse(kSample)) {
      FUZZ_CHECK(e.start >= 0 && e.start < e.end, "entities are not empty");
    }
  }
  return 0;
}
