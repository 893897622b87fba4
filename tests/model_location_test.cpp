/*
 * Each check lays out files in a throwaway install prefix, calls locate_model() with an optional
 * override and the path of an executable in it, and compares the returned path. Prefix owns the
 * directory and derives the two candidate paths from its root. No executable is created, since the
 * lookup is given only its path.
 */
#include "zelvar_service/model_location.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zelvar {
namespace {

namespace fs = std::filesystem;

// An installed prefix, <prefix>/bin/zelvar-service, in a fresh directory
// that is removed at the end of the test.
class Prefix {
 public:
  Prefix() {
    std::string templ = (fs::temp_directory_path() / "zelvar-model-location-XXXXXX").string();
    // mkdtemp() replaces the trailing XXXXXX in the buffer it is given, so templ has to be a
    // writable string, not a literal.
    root_ = ::mkdtemp(templ.data());
    fs::create_directories(root_ / "bin");
  }
  ~Prefix() { fs::remove_all(root_); }
  std::string executable() const { return (root_ / "bin" / "zelvar-service").string(); }
  std::string beside() const { return (root_ / "bin" / "model" / MODEL_FILE_NAME).string(); }
  std::string installed() const {
    return (root_ / "share" / "zelvar-service" / MODEL_FILE_NAME).string();
  }
  // The constructor makes only bin, so the model's folder is added here when a row needs it.
  void create(const std::string& file) const {
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file) << "model";
  }

 private:
  fs::path root_;
};

TEST(ModelLocationTest, LooksBesideTheExecutableThenInTheInstalledShareFolder) {
  struct Case {
    const char* name;
    bool beside_exists;
    bool installed_exists;
    bool overridden;
    enum { kBeside, kInstalled, kOverride } expected;
  };
  const Case cases[] = {
      {"both exist: the build tree's wins", true, true, false, Case::kBeside},
      {"only the installed one", false, true, false, Case::kInstalled},
      {"neither: the error names the build tree's", false, false, false, Case::kBeside},
      {"the variable wins over both", true, true, true, Case::kOverride},
      {"the variable is used even without a file", false, false, true, Case::kOverride},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh prefix for each row keeps one row's files from deciding the next.
    Prefix prefix;
    if (c.beside_exists) prefix.create(prefix.beside());
    if (c.installed_exists) prefix.create(prefix.installed());
    std::optional<std::string> override_path;
    if (c.overridden) override_path = "/elsewhere/custom.model";
    std::string got = locate_model(override_path, prefix.executable());
    switch (c.expected) {
      case Case::kBeside:
        EXPECT_EQ(got, prefix.beside());
        break;
      case Case::kInstalled:
        EXPECT_EQ(got, prefix.installed());
        break;
      case Case::kOverride:
        EXPECT_EQ(got, "/elsewhere/custom.model");
        break;
    }
  }
}

// A directory carries the model's name beside the executable. A lookup that tested only for
// existence would return it; the expected answer is the regular file in the share folder.
TEST(ModelLocationTest, ADirectoryIsNoModel) {
  Prefix prefix;
  fs::create_directories(prefix.beside());
  prefix.create(prefix.installed());
  EXPECT_EQ(locate_model(std::nullopt, prefix.executable()), prefix.installed());
}

}  // namespace
}  // namespace zelvar
