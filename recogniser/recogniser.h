// The project's German named-entity recogniser for legal and financial text:
// load a model file, analyse texts into PER, ORG and LOC entities.
#ifndef RECOGNISER_RECOGNISER_H_
#define RECOGNISER_RECOGNISER_H_

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace recogniser {

// One entity: label "PER", "ORG" or "LOC", code point offsets [start, end)
// into the analysed text, and the text between them.
struct Entity {
  std::string label;
  int64_t start = 0;
  int64_t end = 0;
  std::string text;
  // How sure the tagger is that this is an entity: the smallest, over the
  // entity's tokens, of the score margin of reading the token inside some
  // entity over leaving it outside. Below 0 where the rules made the entity
  // against the tagger; large (above 10) for a clear case.
  float certainty = 0;
};

// Thrown by Model::analyse() when the stop check returns true.
class AnalysisStopped : public std::runtime_error {
 public:
  AnalysisStopped() : std::runtime_error("analysis stopped") {}
};

// Sets the process-wide stop check: analyse() calls it between its stages
// and every few thousand tokens, and gives up with AnalysisStopped once it
// returns true, so that a host shutting down need not wait for a long text.
// nullptr (the default) means never stop. The check must be thread-safe and
// cheap. Thread-safe.
void set_stop_check(bool (*check)());

class Model {
 public:
  virtual ~Model() = default;

  // Loads the model file at `path`. `disabled_stages` names pipeline stages
  // to switch off; names the recogniser does not have are accepted and
  // ignored; "rules" switches off the rule corrections of the tagger's
  // output. Returns nullptr and sets *error on failure (missing, truncated
  // or corrupt file); never crashes on a bad file.
  static std::unique_ptr<Model> load(const std::string& path,
                                     const std::vector<std::string>& disabled_stages,
                                     std::string* error);

  // The same for the bytes of a model file already in memory.
  static std::unique_ptr<Model> from_bytes(const std::string& bytes,
                                           const std::vector<std::string>& disabled_stages,
                                           std::string* error);

  // Entities of `text` (well-formed UTF-8), kept off `pattern_spans`: the
  // code point intervals [start, end) of `text` that the caller's pattern
  // detectors claim (any order, may overlap). An entity that runs into such
  // an interval is cut there rather than given up whole, so that a name does
  // not leak for the phone number beside it. Read-only on the model: several
  // threads may analyse at once.
  virtual std::vector<Entity> analyse(
      std::string_view text,
      const std::vector<std::pair<int64_t, int64_t>>& pattern_spans) const = 0;

  // The same without pattern spans.
  std::vector<Entity> analyse(std::string_view text) const { return analyse(text, {}); }
};

}  // namespace recogniser

#endif  // RECOGNISER_RECOGNISER_H_
