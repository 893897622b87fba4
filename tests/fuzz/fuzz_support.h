// Shared pieces of the fuzz targets: the failure check, a store in a
// temporary folder, and the recogniser model the tests use.
#ifndef ZELVAR_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define ZELVAR_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "zelvar_service/store.h"

namespace zelvar::fuzz {

// A broken property ends the run the way a sanitizer does, so that the
// fuzzer keeps the input. The message names the property, never the input.
#define FUZZ_CHECK(cond, what)                                                              \
  do {                                                                                      \
    if (!(cond)) {                                                                          \
      std::fprintf(stderr, "fuzz property broken: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A store on a database file in a fresh temporary folder, removed with the
// object. reset() starts over on a new file, so that a long run does not
// make every request slower by piling up documents.
class TempStore {
 public:
  TempStore() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zelvar-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    reset();
  }
  ~TempStore() {
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  Store& store() { return *store_; }
  void reset() {
    store_.reset();
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(dir_ + "/vault.db" + suffix, ec);
    }
    store_ = std::make_unique<Store>(dir_ + "/vault.db");
  }

 private:
  std::string dir_;
  std::unique_ptr<Store> store_;
};

// Points the recogniser adapter at the model the tests use, unless
// ZELVAR_NER_MODEL already says where it is. True when a model file exists
// there.
inline bool use_test_model() {
  const char* set = std::getenv("ZELVAR_NER_MODEL");
  std::string path = set && *set ? set : ZELVAR_TEST_MODEL_PATH;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  setenv("ZELVAR_NER_MODEL", path.c_str(), 1);
  return true;
}

}  // namespace zelvar::fuzz

#endif  // ZELVAR_TESTS_FUZZ_FUZZ_SUPPORT_H_
