// Placeholder until the recogniser lands: every load fails.
#include "recogniser/recogniser.h"

namespace recogniser {

std::unique_ptr<Model> Model::load(const std::string&, const std::vector<std::string>&,
                                   std::string* error) {
  if (error) *error = "recogniser not built";
  return nullptr;
}

}  // namespace recogniser
