#include "recogniser/recogniser.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "recogniser/analysis.h"
#include "recogniser/model_file.h"
#include "recogniser/rules.h"
#include "recogniser/tagger.h"
#include "recogniser/unicode.h"

namespace recogniser {

namespace {

// The stage that corrects the tagger's spans with rules; the only stage of
// the recogniser that can be switched off.
constexpr const char* kRulesStage = "rules";

class LoadedModel final : public Model {
 public:
  LoadedModel(ModelData data, bool rules)
      : weights_(std::move(data.weights)), index_(data.lexicons), rules_(rules) {}

  std::vector<Entity> analyse(std::string_view text) const override {
    Analysis a;
    prepare(text, index_, weights_.bucket_mask(), &a);
    std::vector<Span> spans = spans_from_labels(viterbi(weights_, a.features));
    if (rules_) apply_rules(a, &spans);
    std::vector<Entity> out;
    out.reserve(spans.size());
    for (const Span& s : spans) {
      Entity e;
      e.label = kEntityNames[s.entity];
      e.start = a.tokens[s.first].start;
      e.end = a.tokens[s.last].end;
      e.text = encode_utf8(std::u32string_view(a.text).substr(e.start, e.end - e.start));
      out.push_back(std::move(e));
    }
    return out;
  }

 private:
  TaggerWeights weights_;
  LexiconIndex index_;
  bool rules_;
};

}  // namespace

std::unique_ptr<Model> Model::load(const std::string& path, const std::vector<std::string>& disabled_stages,
                                   std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open model file " + path;
    return nullptr;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read model file " + path;
    return nullptr;
  }
  return from_bytes(bytes, disabled_stages, error);
}

std::unique_ptr<Model> Model::from_bytes(const std::string& bytes, const std::vector<std::string>& disabled_stages,
                                         std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  ModelData data;
  if (!decode_model(bytes, &data, error)) return nullptr;
  bool rules = std::find(disabled_stages.begin(), disabled_stages.end(), kRulesStage) == disabled_stages.end();
  return std::make_unique<LoadedModel>(std::move(data), rules);
}

}  // namespace recogniser
