#include "zelvar_service/model_location.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

// The installed model relative to the folder of the installed executable;
// the build derives it from the install directories so that a package with
// another layout still finds its model.
#ifndef ZELVAR_INSTALLED_MODEL_DIR
#define ZELVAR_INSTALLED_MODEL_DIR "../share/zelvar-service"
#endif

namespace zelvar {

const char* const MODEL_FILE_NAME = "zelvar-ner.model";

std::vector<std::string> model_candidates(const std::string& executable) {
  std::filesystem::path dir = std::filesystem::path(executable).parent_path();
  return {(dir / "model" / MODEL_FILE_NAME).string(),
          (dir / ZELVAR_INSTALLED_MODEL_DIR / MODEL_FILE_NAME).lexically_normal().string()};
}

std::string locate_model(const std::optional<std::string>& override_path,
                         const std::string& executable) {
  if (override_path) return *override_path;
  std::vector<std::string> candidates = model_candidates(executable);
  for (const std::string& candidate : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return candidates.front();
}

std::string default_model_path() {
  std::optional<std::string> override_path;
  if (const char* env = std::getenv("ZELVAR_NER_MODEL")) override_path = env;
  std::string exe(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0 && !override_path) throw std::runtime_error("cannot locate the running executable");
  exe.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return locate_model(override_path, exe);
}

}  // namespace zelvar
