// Placeholder adapter until the recogniser lands: no model, no hits.
#include "zelvar_service/detection_ner.h"

namespace zelvar {

void set_ner_loader_for_testing(NerLoader) {}
bool warm() { return false; }
bool is_ready() { return false; }
std::vector<Detection> run_ner(std::string_view) { return {}; }

}  // namespace zelvar
