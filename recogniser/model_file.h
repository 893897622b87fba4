// The model file: one self-contained binary holding the tagger's weights and
// every lexicon the recogniser needs at run time, behind a header with magic,
// version, payload length and a 64-bit checksum of the payload.
//
// Layout (little-endian): "ZVNERMDL" | u32 version | u32 reserved |
// u64 payload length | u64 FNV-1a of the payload | payload. The payload
// holds bucket bits, start and transition weights, the emission table, then
// each lexicon class as a counted list of length-prefixed strings, then the
// postal code pairs, then the word clusters: u32 flags (1: keyed by
// lower-case form) and a counted list of (string, u32 class code).
#ifndef RECOGNISER_MODEL_FILE_H_
#define RECOGNISER_MODEL_FILE_H_

#include <string>

#include "recogniser/lexicon.h"
#include "recogniser/tagger.h"

namespace recogniser {

constexpr uint32_t kModelVersion = 3;

struct ModelData {
  TaggerWeights weights;
  Lexicons lexicons;
};

// Writes `data` to `path` (replacing it via a temporary file and rename, so
// a reader never sees half a model). Returns false and sets *error on
// failure.
bool write_model_file(const ModelData& data, const std::string& path, std::string* error);

// Serialises `data` into the file's bytes.
std::string encode_model(const ModelData& data);

// Parses a whole model file's bytes [bytes, bytes + size). Returns false and
// sets *error for any wrong magic, version, length, checksum or inner size;
// never reads out of bounds. The emission table is not copied:
// data->weights.external points into `bytes`, which must outlive the
// weights and be 4-byte aligned.
bool decode_model(const char* bytes, size_t size, ModelData* data, std::string* error);

// The checksum of the header: FNV-1a over the payload's 64-bit words (the
// tail bytes one at a time), fast enough to check a large file at load.
uint64_t model_checksum(const char* data, size_t size);

}  // namespace recogniser

#endif  // RECOGNISER_MODEL_FILE_H_
