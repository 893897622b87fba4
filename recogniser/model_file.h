// The model file: one self-contained binary holding the tagger's weights and
// every lexicon the recogniser needs at run time, behind a header with magic,
// version, payload length and a 64-bit checksum of the payload.
//
// Layout (little-endian): "ZVNERMDL" | u32 version | u32 reserved |
// u64 payload length | u64 FNV-1a of the payload | payload. The payload
// holds bucket bits, start and transition weights, the emission table, then
// each lexicon class as a counted list of length-prefixed strings, then the
// postal code pairs.
#ifndef RECOGNISER_MODEL_FILE_H_
#define RECOGNISER_MODEL_FILE_H_

#include <string>

#include "recogniser/lexicon.h"
#include "recogniser/tagger.h"

namespace recogniser {

constexpr uint32_t kModelVersion = 1;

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

// Parses a whole model file's bytes. Returns false and sets *error for any
// wrong magic, version, length, checksum or inner size; never reads out of
// bounds.
bool decode_model(const std::string& bytes, ModelData* data, std::string* error);

}  // namespace recogniser

#endif  // RECOGNISER_MODEL_FILE_H_
