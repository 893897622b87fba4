// Where the daemon looks for the recogniser's model file.
#ifndef ZELVAR_SERVICE_MODEL_LOCATION_H_
#define ZELVAR_SERVICE_MODEL_LOCATION_H_

#include <optional>
#include <string>
#include <vector>

namespace zelvar {

// The model file's name in both places the daemon looks.
extern const char* const MODEL_FILE_NAME;

// The places a model is looked for, in order, for an executable at
// `executable` (an absolute path): model/zelvar-ner.model beside it (a build
// tree), then the installed share folder relative to its prefix
// (<prefix>/bin/zelvar-service finds <prefix>/share/zelvar-service/...).
std::vector<std::string> model_candidates(const std::string& executable);

// The model path to load: `override_path` when it is set (the value of
// $ZELVAR_NER_MODEL, used as given even when no file is there), else the
// first of model_candidates(executable) that exists, else the first candidate,
// so that the load error names the place a build tree would use.
std::string locate_model(const std::optional<std::string>& override_path,
                         const std::string& executable);

// locate_model() for the running process: $ZELVAR_NER_MODEL and the path of
// the running executable. Throws std::runtime_error when the executable
// cannot be found. Thread-safe as long as nobody changes the environment.
std::string default_model_path();

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_MODEL_LOCATION_H_
