/*
 * Turns a ModelData into one block of bytes and back. Encoding builds the payload first, because
 * the header in front of it carries the payload's length and checksum; writing to disk then goes
 * through a temporary file. Decoding checks the header, then walks the payload in the order
 * encoding wrote it, so a change to one side needs the same change in the other and a new
 * kModelVersion. Numbers and weights are copied as they lie in memory, with no byte swapping.
 */
#include "recogniser/model_file.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "recogniser/unicode.h"

namespace recogniser {

namespace {

constexpr char kMagic[8] = {'Z', 'V', 'N', 'E', 'R', 'M', 'D', 'L'};
// Comes to 32 bytes, a multiple of 4, so the payload is 4-byte aligned whenever the file's bytes
// are.
constexpr size_t kHeaderSize = 8 + 4 + 4 + 8 + 8;
constexpr uint32_t kMaxBucketBits = 24;

class Writer {
 public:
  void u32(uint32_t v) { raw(&v, 4); }
  void u64(uint64_t v) { raw(&v, 8); }
  void str(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    raw(s.data(), s.size());
  }
  void raw(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
  std::string out;
};

// Bounds-checked cursor over bytes it does not own. pos_ never exceeds n_, so n_ - pos_ cannot
// wrap; lengths are compared with that difference because pos_ + n could overflow.
class Reader {
 public:
  Reader(const char* p, size_t n) : p_(p), n_(n) {}
  bool u32(uint32_t* v) { return raw(v, 4); }
  bool u64(uint64_t* v) { return raw(v, 8); }
  bool raw(void* dst, size_t n) {
    if (n > n_ - pos_) return false;
    std::memcpy(dst, p_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool str(std::string* s) {
    uint32_t len;
    if (!u32(&len) || len > n_ - pos_) return false;
    s->assign(p_ + pos_, len);
    pos_ += len;
    return true;
  }
  size_t remaining() const { return n_ - pos_; }
  const char* here() const { return p_ + pos_; }
  bool skip(size_t n) {
    if (n > n_ - pos_) return false;
    pos_ += n;
    return true;
  }

 private:
  const char* p_;
  size_t n_;
  size_t pos_ = 0;
};

}  // namespace

std::string encode_model(const ModelData& data) {
  Writer p;
  const TaggerWeights& w = data.weights;
  p.u32(w.bucket_bits);
  p.raw(w.start.data(), sizeof(float) * w.start.size());
  p.raw(w.transition.data(), sizeof(float) * w.transition.size());
  // The table carries no length of its own: decode_model derives its size from bucket_bits, so
  // emission must hold exactly kStride << bucket_bits floats.
  p.raw(w.emission.data(), sizeof(float) * w.emission.size());
  p.u32(kNumLexClasses);
  for (const auto& list : data.lexicons.lists) {
    p.u32(static_cast<uint32_t>(list.size()));
    for (const auto& s : list) p.str(s);
  }
  p.u32(static_cast<uint32_t>(data.lexicons.postal_codes.size()));
  for (const auto& [code, place] : data.lexicons.postal_codes) {
    p.str(code);
    p.str(place);
  }
  p.u32(data.lexicons.clusters_lower_case ? 1 : 0);
  p.u32(static_cast<uint32_t>(data.lexicons.clusters.size()));
  for (const auto& [word, code] : data.lexicons.clusters) {
    p.str(word);
    p.u32(code);
  }
  Writer h;
  h.raw(kMagic, 8);
  h.u32(kModelVersion);
  h.u32(0);
  h.u64(p.out.size());
  h.u64(model_checksum(p.out.data(), p.out.size()));
  return h.out + p.out;
}

bool write_model_file(const ModelData& data, const std::string& path, std::string* error) {
  std::string bytes = encode_model(data);
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered data may fail only when it reaches the disk, so the flush must come before the
    // check. The enclosing block closes the file before the rename.
    out.flush();
    if (!out) {
      *error = "cannot write " + tmp;
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = "cannot rename " + tmp + " to " + path;
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

uint64_t model_checksum(const char* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ULL;
  size_t i = 0;
  // Whole words first, then the tail: 19 bytes take two rounds of 8 and three of a single byte.
  // memcpy allows data at any alignment.
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    h = (h ^ word) * 0x100000001b3ULL;
  }
  for (; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ULL;
  // Multiplication carries differences only towards higher bits; this folds the high bits back
  // into the low ones.
  return h ^ (h >> 29);
}

// The parse fills *data as it goes, so after a false return it may be partly overwritten and must
// not be used.
bool decode_model(const char* bytes, size_t size, ModelData* data, std::string* error) {
  if (size < kHeaderSize || std::memcmp(bytes, kMagic, 8) != 0) {
    *error = "not a recogniser model file";
    return false;
  }
  Reader h(bytes + 8, kHeaderSize - 8);
  uint32_t version = 0, reserved = 0;
  uint64_t length = 0, checksum = 0;
  h.u32(&version);
  h.u32(&reserved);
  h.u64(&length);
  h.u64(&checksum);
  if (version != kModelVersion) {
    *error = "unsupported model version " + std::to_string(version);
    return false;
  }
  if (length != size - kHeaderSize) {
    *error = "model file truncated or overlong";
    return false;
  }
  const char* payload = bytes + kHeaderSize;
  if (model_checksum(payload, length) != checksum) {
    *error = "model file checksum mismatch";
    return false;
  }
  Reader r(payload, length);
  TaggerWeights& w = data->weights;
  uint32_t classes = 0;
  // From here on `ok` gates each read through short-circuiting, so the first failure stops the
  // parse and one error exit at the end serves them all.
  bool ok = r.u32(&w.bucket_bits) && w.bucket_bits >= 4 && w.bucket_bits <= kMaxBucketBits;
  ok = ok && r.raw(w.start.data(), sizeof(float) * w.start.size()) &&
       r.raw(w.transition.data(), sizeof(float) * w.transition.size());
  // The shift runs only once bucket_bits has passed its range check; otherwise the size stays 0.
  size_t emission_bytes = ok ? (sizeof(float) * kStride << w.bucket_bits) : 0;
  ok = ok && r.remaining() >= emission_bytes;
  if (ok) {
    w.emission.clear();
    w.external = reinterpret_cast<const float*>(r.here());
    ok = r.skip(emission_bytes);
  }
  ok = ok && r.u32(&classes) && classes == kNumLexClasses;
  for (uint32_t c = 0; ok && c < classes; ++c) {
    uint32_t count = 0;
    // Each string takes at least its 4-byte length, so a larger count cannot be genuine. Checking
    // first keeps a corrupt count from causing a huge allocation: with 40 bytes left, at most 10
    // strings fit.
    ok = r.u32(&count) && count <= r.remaining() / 4;
    auto& list = data->lexicons.lists[c];
    list.clear();
    if (ok) list.resize(count);
    for (uint32_t k = 0; ok && k < count; ++k) ok = r.str(&list[k]);
  }
  uint32_t pairs = 0;
  // A pair needs two length prefixes, hence 8 bytes at least; the same bound holds for a cluster's
  // string and code below.
  ok = ok && r.u32(&pairs) && pairs <= r.remaining() / 8;
  if (ok) data->lexicons.postal_codes.resize(pairs);
  for (uint32_t k = 0; ok && k < pairs; ++k) {
    ok = r.str(&data->lexicons.postal_codes[k].first) &&
         r.str(&data->lexicons.postal_codes[k].second);
  }
  uint32_t cluster_flags = 0, words = 0;
  ok = ok && r.u32(&cluster_flags) && cluster_flags <= 1 && r.u32(&words) &&
       words <= r.remaining() / 8;
  data->lexicons.clusters_lower_case = cluster_flags == 1;
  data->lexicons.clusters.clear();
  if (ok) data->lexicons.clusters.resize(words);
  for (uint32_t k = 0; ok && k < words; ++k) {
    auto& [word, code] = data->lexicons.clusters[k];
    // Codes 0 and 1 are reserved: TokenLex::cluster uses them for a model without classes and a
    // word without one.
    ok = r.str(&word) && r.u32(&code) && code > 1 && cluster_depth(code) <= kMaxClusterDepth;
  }
  ok = ok && r.remaining() == 0;
  if (!ok) {
    *error = "model file is malformed";
    return false;
  }
  return true;
}

}  // namespace recogniser
