// Placeholder until the detection workflow lands.
#include "zelvar_service/detect_workflow.h"

#include "zelvar_service/http_error.h"

namespace zelvar {

std::vector<Detection> scan_wordlist(std::string_view, const std::vector<WordlistEntry>&) {
  return {};
}
nlohmann::ordered_json post_detect(Store&, const DetectRequest&) {
  throw HttpError(501, "not implemented yet");
}
nlohmann::ordered_json post_reid(Store&, const ReidRequest&) {
  throw HttpError(501, "not implemented yet");
}

}  // namespace zelvar
