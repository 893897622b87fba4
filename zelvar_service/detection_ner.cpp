#include "zelvar_service/detection_ner.h"

#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "recogniser/recogniser.h"
#include "zelvar_service/model_location.h"
#include "zelvar_service/entity_types.h"
#include "zelvar_service/text.h"

namespace zelvar {

const char* const MODEL_NAME = "zelvar-ner-de-legal";

namespace {

const std::map<std::string, std::string>& LABEL_MAP() {
  static const std::map<std::string, std::string> kMap = [] {
    std::map<std::string, std::string> map;
    for (const EntityTypeInfo& t : ENTITY_TYPES) {
      if (!t.recogniser_label.empty()) map.emplace(t.recogniser_label, t.code);
    }
    return map;
  }();
  return kMap;
}

double confidence_of(const std::string& type) {
  const EntityTypeInfo* t = find_entity_type(type);
  return t ? t->recogniser_confidence : 0.0;
}

const std::set<std::string>& NAME_TITLES() {
  static const std::set<std::string> kTitles = {
      "&",   "de",   "den",  "der",  "dipl", "dipl.", "dr",  "dr.",  "fr.", "frau",
      "frl", "frl.", "herr", "hr.",  "lic",  "lic.",  "mr",  "mr.",  "mrs", "mrs.",
      "ms",  "ms.",  "prof", "prof.", "und", "van",   "von", "zu",   "zur"};
  return kTitles;
}

const std::set<std::string>& FALSE_POSITIVE_PARTS() {
  static const std::set<std::string> kParts;
  return kParts;
}

constexpr double kExpansionFloor = 0.9;
constexpr double kExpansionDiscount = 0.02;

std::string lower(std::string_view text) {
  std::u32string cps = decode_utf8(text);
  for (char32_t& c : cps) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return encode_utf8(cps);
}

bool is_stripped(char32_t c) { return c == U',' || c == U'.' || c == U';' || c == U':'; }

// The adapter that presents the project's recogniser as a NerModel.
class RecogniserModel final : public NerModel {
 public:
  explicit RecogniserModel(std::unique_ptr<recogniser::Model> model) : model_(std::move(model)) {}
  std::vector<RecognisedEntity> analyse(std::string_view text,
                                        const PatternSpans& pattern_spans) const override {
    std::vector<RecognisedEntity> out;
    for (auto& e : model_->analyse(text, pattern_spans)) out.push_back({std::move(e.label), e.start, e.end, std::move(e.text)});
    return out;
  }

 private:
  std::unique_ptr<recogniser::Model> model_;
};

NerLoader& loader() {
  static NerLoader current = load_default_model;
  return current;
}

// The model handle: read and stored atomically, never locked.
std::atomic<std::shared_ptr<const NerModel>>& handle() {
  static std::atomic<std::shared_ptr<const NerModel>> model;
  return model;
}

}  // namespace

std::string ner_model_path() { return default_model_path(); }

const std::vector<std::string>& DISABLED_STAGES() {
  static const std::vector<std::string> kStages = {"parser", "tagger", "lemmatizer", "attribute_ruler"};
  return kStages;
}

std::shared_ptr<const NerModel> load_default_model(const std::string&,
                                                   const std::vector<std::string>& disabled_stages) {
  std::string error;
  std::unique_ptr<recogniser::Model> model = recogniser::Model::load(default_model_path(), disabled_stages, &error);
  if (!model) throw std::runtime_error(error);
  return std::make_shared<RecogniserModel>(std::move(model));
}

void set_ner_loader_for_testing(NerLoader l) {
  loader() = l ? std::move(l) : NerLoader(load_default_model);
  handle().store(nullptr);
}

std::shared_ptr<const NerModel> load_model() {
  if (auto model = handle().load()) return model;
  std::shared_ptr<const NerModel> model = loader()(MODEL_NAME, DISABLED_STAGES());
  if (!model) throw std::runtime_error("the recogniser loader returned no model");
  handle().store(model);
  return handle().load();
}

bool warm() {
  try {
    return load_model() != nullptr;
  } catch (...) {
    return false;
  }
}

bool is_ready() { return handle().load() != nullptr; }

std::vector<std::string> person_name_parts(std::string_view surface) {
  std::vector<std::string> parts;
  std::u32string cps = decode_utf8(surface);
  size_t i = 0;
  while (i < cps.size()) {
    while (i < cps.size() && is_whitespace(cps[i])) ++i;
    size_t start = i;
    while (i < cps.size() && !is_whitespace(cps[i])) ++i;
    if (start == i) break;
    size_t a = start, b = i;
    while (a < b && is_stripped(cps[a])) ++a;
    while (b > a && is_stripped(cps[b - 1])) --b;
    if (a == b) continue;
    std::string candidate = encode_utf8(std::u32string_view(cps).substr(a, b - a));
    std::string low = lower(candidate);
    if (NAME_TITLES().count(low)) continue;
    if (b - a < 3) continue;
    if (!u_hasBinaryProperty(static_cast<UChar32>(cps[a]), UCHAR_UPPERCASE)) continue;
    if (FALSE_POSITIVE_PARTS().count(low)) continue;
    parts.push_back(std::move(candidate));
  }
  return parts;
}

std::vector<Detection> expand_person_names(const std::vector<Detection>& detections, std::string_view text) {
  std::vector<Detection> result;
  if (detections.empty()) return result;
  std::vector<std::pair<int64_t, int64_t>> person_spans;
  std::set<std::pair<int64_t, int64_t>> seen;
  for (const Detection& d : detections) {
    if (d.type == "PERSON") person_spans.emplace_back(d.start, d.end);
    seen.emplace(d.start, d.end);
  }
  std::unique_ptr<CodepointIndex> index;
  for (const Detection& d : detections) {
    if (d.type != "PERSON") continue;
    std::vector<std::string> parts = person_name_parts(d.surface);
    if (parts.size() < 2) continue;
    if (!index) index = std::make_unique<CodepointIndex>(text);
    const double confidence = std::max(kExpansionFloor, d.confidence - kExpansionDiscount);
    for (const std::string& part : parts) {
      for (size_t pos = text.find(part); pos != std::string_view::npos; pos = text.find(part, pos + 1)) {
        // Whole word: no word character directly before or after.
        if (pos > 0) {
          size_t p = pos - 1;
          while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
          size_t q = p;
          if (is_word_char(next_codepoint(text, &q))) continue;
        }
        size_t after = pos + part.size();
        if (after < text.size()) {
          size_t q = after;
          if (is_word_char(next_codepoint(text, &q))) continue;
        }
        const int64_t s = index->to_codepoint(pos), e = index->to_codepoint(after);
        bool held = std::any_of(person_spans.begin(), person_spans.end(),
                                [&](const auto& ps) { return ps.first <= s && e <= ps.second; });
        if (held || seen.count({s, e})) continue;
        result.push_back({"PERSON", part, s, e, confidence, "ner"});
        seen.emplace(s, e);
      }
    }
  }
  return result;
}

std::vector<Detection> run_ner(std::string_view text, const std::vector<Detection>& regex_hits) {
  std::shared_ptr<const NerModel> model;
  try {
    model = load_model();
  } catch (...) {
    return {};
  }
  PatternSpans claimed;
  claimed.reserve(regex_hits.size());
  for (const Detection& d : regex_hits) claimed.emplace_back(d.start, d.end);
  std::vector<Detection> hits;
  for (const RecognisedEntity& e : model->analyse(text, claimed)) {
    auto it = LABEL_MAP().find(e.label);
    if (it == LABEL_MAP().end()) continue;
    Trimmed t = trim(e.text);
    if (codepoint_length(t.text) < 2) continue;
    const std::string& type = it->second;
    hits.push_back({type, t.text, e.start + t.removed_front, e.end - t.removed_back, confidence_of(type), "ner"});
  }
  std::vector<Detection> expansion = expand_person_names(hits, text);
  hits.insert(hits.end(), std::make_move_iterator(expansion.begin()), std::make_move_iterator(expansion.end()));
  return hits;
}

}  // namespace zelvar
