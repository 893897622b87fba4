// The named-entity adapter: loads the recogniser model once, turns the
// recogniser's PER/ORG/LOC entities into Detection records and widens
// person hits to later bare mentions of their name parts.
#ifndef ZELVAR_SERVICE_DETECTION_NER_H_
#define ZELVAR_SERVICE_DETECTION_NER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvar_service/detection.h"

namespace zelvar {

// One entity as a recogniser reports it: label, code point offsets into the
// analysed text and the text between them (may carry surrounding whitespace).
// Certainty from which a PERSON hit is confirmed without review; the
// default of a RecognisedEntity lies above it.
constexpr float kConfirmCertainty = 20.0f;
constexpr float kSureCertainty = 1000.0f;

struct RecognisedEntity {
  std::string label;
  int64_t start = 0;
  int64_t end = 0;
  std::string text;
  // The recogniser's certainty (its score margin for the entity over no
  // entity); models that give none count as sure.
  float certainty = kSureCertainty;
};

// Code point intervals [start, end) of a text, as the pattern pack claims
// them.
using PatternSpans = std::vector<std::pair<int64_t, int64_t>>;

// A loaded recogniser model. analyse() takes the text and the spans that the
// pattern pack claims in it, which the recogniser keeps its entities off;
// it must be callable from several threads at once.
class NerModel {
 public:
  virtual ~NerModel() = default;
  virtual std::vector<RecognisedEntity> analyse(std::string_view text,
                                                const PatternSpans& pattern_spans) const = 0;
};

// Loads a model given its identifier and the stages to switch off; throws on
// failure. The default loader loads the project's recogniser from
// $ZELVAR_NER_MODEL, or from the model file beside the executable or in the
// installed share folder (model_location.h).
using NerLoader = std::function<std::shared_ptr<const NerModel>(
    const std::string& model_name, const std::vector<std::string>& disabled_stages)>;

// Replaces the loader and drops a loaded model (tests only; not thread-safe
// against concurrent detection).
void set_ner_loader_for_testing(NerLoader loader);

// Loads the model if absent; true when a model is loaded afterwards. Never
// throws for a failed load.
bool warm();

// True exactly when a model is loaded. Never starts a load.
bool is_ready();

// The recogniser's mapped hits for `text`, then the person-name expansion
// hits. `regex_hits` are the pattern pack's hits of the same text
// (detect_regex); the recogniser is handed their spans, so that there is one
// pattern pack only. Empty when no model can be loaded. Errors during
// analysis pass through. Thread-safe.
std::vector<Detection> run_ner(std::string_view text,
                               const std::vector<Detection>& regex_hits = {});

// The identifier of the recogniser model that the adapter loads.
extern const char* const MODEL_NAME;

// The model file the default loader reads: ZELVAR_NER_MODEL when set, else
// the file beside the executable. For the start-up log line.
std::string ner_model_path();

// The stages switched off at load, in the order handed to the loader:
// "parser", "tagger", "lemmatizer", "attribute_ruler".
const std::vector<std::string>& DISABLED_STAGES();

// The loaded model, loading it first when none is (through the current
// loader). A failed load throws the loader's error and leaves no model.
// Two racing loads both succeed; the model stored last stays. Thread-safe.
std::shared_ptr<const NerModel> load_model();

// The name parts of a PERSON surface: its whitespace-separated words with
// ",", ".", ";" and ":" stripped from both ends, without titles and
// particles (NAME_TITLES), words under 3 code points, words whose first
// character is not upper-case, and FALSE_POSITIVE_PARTS. In surface order.
std::vector<std::string> person_name_parts(std::string_view surface);

// The expansion hits for the recogniser's mapped hits `detections` in
// `text`: every whole-word mention of a name part of a PERSON hit with at
// least two name parts that no PERSON hit holds and no hit already has,
// except mentions right after a word that makes the part a common word
// ("im Winter", "am Freitag"; see WORD_USE_CUES).
std::vector<Detection> expand_person_names(const std::vector<Detection>& detections,
                                           std::string_view text);

// The default loader: the recogniser model file at default_model_path()
// (model_location.h): $ZELVAR_NER_MODEL when set, else the first model found
// beside the running executable or in the installed share folder.
std::shared_ptr<const NerModel> load_default_model(const std::string& model_name,
                                                   const std::vector<std::string>& disabled_stages);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_DETECTION_NER_H_
