#include "zelvar_service/detection_ner.h"

#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "recogniser/recogniser.h"
#include "zelvar_service/entity_types.h"
#include "zelvar_service/model_location.h"
#include "zelvar_service/text.h"
#include "zelvar_service/work_stop.h"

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

// A PERSON hit the tagger is unsure of goes to review: capitalised nouns of
// ordinary prose are its typical false hits, and confirmed hits are replaced
// without anyone looking.
double confidence_of(const std::string& type, float certainty) {
  if (type == "PERSON" && certainty < kConfirmCertainty) return 0.85;
  const EntityTypeInfo* t = find_entity_type(type);
  return t ? t->recogniser_confidence : 0.0;
}

const std::set<std::string>& NAME_TITLES() {
  static const std::set<std::string> kTitles = {
      "&",   "de",   "den",  "der",   "dipl", "dipl.", "dr",  "dr.", "fr.", "frau",
      "frl", "frl.", "herr", "hr.",   "lic",  "lic.",  "mr",  "mr.", "mrs", "mrs.",
      "ms",  "ms.",  "prof", "prof.", "und",  "van",   "von", "zu",  "zur"};
  return kTitles;
}

const std::set<std::string>& FALSE_POSITIVE_PARTS() {
  static const std::set<std::string> kParts;
  return kParts;
}

// Words after which a name part is used as the common word it also is:
// "im Winter", "am Freitag", "bis zum Sommer", "einen Vogel". None of them
// is a name particle ("von der Leyen", "van den Berg", "das Neves"), so a
// surname after a particle is still found. Lower-case; compared with the
// word's first letter lowered.
const std::set<std::string>& WORD_USE_CUES() {
  static const std::set<std::string> kCues = {
      "ab",     "am",     "ans",       "beim",    "bis",      "dem",     "diese",
      "diesem", "diesen", "dieser",    "dieses",  "ein",      "eine",    "einem",
      "einen",  "einer",  "eines",     "im",      "ins",      "jede",    "jedem",
      "jeden",  "jeder",  "jedes",     "kein",    "keine",    "keinem",  "keinen",
      "keiner", "keines", "kommenden", "letzten", "nächsten", "seit",    "vergangenen",
      "vom",    "welche", "welchem",   "welchen", "welcher",  "welches", "zum"};
  return kCues;
}

constexpr double kExpansionFloor = 0.9;
constexpr double kExpansionDiscount = 0.02;
// Texts longer than this go to the recogniser in pieces of about this
// size (see RecogniserModel).
constexpr size_t kPieceBytes = 256 * 1024;
// How many name parts are searched between two looks at the daemon's stop.
constexpr size_t kStopCheckParts = 256;

std::string lower(std::string_view text) {
  std::u32string cps = decode_utf8(text);
  for (char32_t& c : cps) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return encode_utf8(cps);
}

bool is_stripped(char32_t c) { return c == U',' || c == U'.' || c == U';' || c == U':'; }

// Where a piece of a long text ends: after the last line break in the second
// half of the piece's budget, else after the last space there, else after
// the first line break or space beyond it, else at the end of the text.
size_t piece_end(std::string_view text, size_t start) {
  if (text.size() - start <= kPieceBytes) return text.size();
  const std::string_view window = text.substr(start + kPieceBytes / 2, kPieceBytes / 2);
  for (char sep : {'\n', ' '}) {
    size_t at = window.rfind(sep);
    if (at != std::string_view::npos) return start + kPieceBytes / 2 + at + 1;
  }
  size_t at = text.find_first_of("\n ", start + kPieceBytes);
  return at == std::string_view::npos ? text.size() : at + 1;
}

// The adapter that presents the project's recogniser as a NerModel. A long
// text is analysed in pieces that end at a line break: the recogniser holds
// some thirty bytes of working memory per byte of its text, and pieces keep
// that bounded whatever the text's length. Pieces are far longer than any
// entity or the context the recogniser looks at.
class RecogniserModel final : public NerModel {
 public:
  explicit RecogniserModel(std::unique_ptr<recogniser::Model> model) : model_(std::move(model)) {}
  std::vector<RecognisedEntity> analyse(std::string_view text,
                                        const PatternSpans& pattern_spans) const override {
    std::vector<RecognisedEntity> out;
    if (text.size() <= kPieceBytes) {
      append(text, 0, pattern_spans, &out);
      return out;
    }
    int64_t offset = 0;  // code points before the piece
    for (size_t start = 0; start < text.size();) {
      const size_t end = piece_end(text, start);
      const std::string_view piece = text.substr(start, end - start);
      const int64_t length = codepoint_length(piece);
      PatternSpans spans;
      for (const auto& [s, e] : pattern_spans) {
        if (s < offset + length && e > offset) {
          spans.emplace_back(std::max(s, offset) - offset, std::min(e, offset + length) - offset);
        }
      }
      append(piece, offset, spans, &out);
      throw_if_work_stopped();
      offset += length;
      start = end;
    }
    return out;
  }

 private:
  // The entities of `piece`, which starts `offset` code points into the
  // text, appended to `out` with offsets into the text.
  void append(std::string_view piece, int64_t offset, const PatternSpans& spans,
              std::vector<RecognisedEntity>* out) const {
    std::vector<recogniser::Entity> entities;
    try {
      entities = model_->analyse(piece, spans);
    } catch (const recogniser::AnalysisStopped&) {
      // The recogniser stops only when the daemon asked for it.
      throw_if_work_stopped();
      throw;
    }
    for (auto& e : entities) {
      out->push_back(
          {std::move(e.label), e.start + offset, e.end + offset, std::move(e.text), e.certainty});
    }
  }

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
  static const std::vector<std::string> kStages = {"parser", "tagger", "lemmatizer",
                                                   "attribute_ruler"};
  return kStages;
}

std::shared_ptr<const NerModel> load_default_model(
    const std::string&, const std::vector<std::string>& disabled_stages) {
  std::string error;
  std::unique_ptr<recogniser::Model> model =
      recogniser::Model::load(default_model_path(), disabled_stages, &error);
  if (!model) throw std::runtime_error(error);
  // A long analysis gives up when the daemon shuts down.
  recogniser::set_stop_check(&work_stop_requested);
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

namespace {

// Where each capitalised word of a text starts: a word run (maximal run of
// word characters) with no word character before it, by its bytes. A whole-
// word match of a name part starts at such a run, and that run equals the
// part's own first run, so the index finds every candidate in one look-up.
class WordStarts {
 public:
  explicit WordStarts(std::string_view text) : text_(text) {
    size_t pos = 0;
    bool prev_word = false;
    while (pos < text.size()) {
      size_t start = pos;
      char32_t c = next_codepoint(text, &pos);
      bool word = is_word_char(c);
      if (word && !prev_word && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE)) {
        size_t end = pos;
        while (end < text.size()) {
          size_t q = end;
          if (!is_word_char(next_codepoint(text, &q))) break;
          end = q;
        }
        starts_[text.substr(start, end - start)].push_back(start);
        pos = end;
        prev_word = true;
        continue;
      }
      prev_word = word;
    }
  }

  // Byte offsets of the whole-word matches of `part`, ascending.
  std::vector<size_t> matches(std::string_view part) const {
    std::vector<size_t> out;
    size_t run_end = 0;
    while (run_end < part.size()) {
      size_t q = run_end;
      if (!is_word_char(next_codepoint(part, &q))) break;
      run_end = q;
    }
    if (run_end == 0) return scan(part);  // opens with no word character: not indexed
    auto it = starts_.find(part.substr(0, run_end));
    if (it == starts_.end()) return out;
    for (size_t pos : it->second) {
      if (text_.compare(pos, part.size(), part) == 0 && !word_at(pos + part.size()))
        out.push_back(pos);
    }
    return out;
  }

 private:
  bool word_at(size_t pos) const {
    if (pos >= text_.size()) return false;
    return is_word_char(next_codepoint(text_, &pos));
  }
  bool word_before(size_t pos) const {
    if (pos == 0) return false;
    size_t p = pos - 1;
    while (p > 0 && (static_cast<unsigned char>(text_[p]) & 0xC0) == 0x80) --p;
    return word_at(p);
  }
  std::vector<size_t> scan(std::string_view part) const {
    std::vector<size_t> out;
    for (size_t pos = text_.find(part); pos != std::string_view::npos;
         pos = text_.find(part, pos + 1)) {
      if (!word_before(pos) && !word_at(pos + part.size())) out.push_back(pos);
    }
    return out;
  }

  std::string_view text_;
  std::unordered_map<std::string_view, std::vector<size_t>> starts_;
};

// Whether the word before byte `pos` of `text`, on the same line and apart
// only by spaces or tabs, is one of WORD_USE_CUES.
bool after_word_use_cue(std::string_view text, size_t pos) {
  constexpr size_t kLongestCue = 16;  // bytes, more than any cue has
  auto gap = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  size_t end = pos;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  size_t start = end;
  while (start > 0 && !gap(text[start - 1]) && end - start < kLongestCue) --start;
  // No space before the part, a line break before it, or a longer word.
  if (end == pos || start == end || (start > 0 && !gap(text[start - 1]))) return false;
  std::string word(text.substr(start, end - start));
  // "Das Haus wurde …": a capitalised "Das" is the article; only the
  // lower-case particle opens a name ("Maria das Neves").
  if (word == "Das") return true;
  if (word[0] >= 'A' && word[0] <= 'Z') word[0] = static_cast<char>(word[0] - 'A' + 'a');
  return WORD_USE_CUES().count(word) > 0;
}

// Whether the word that ends at byte `end` of `text` is the first part of a
// compound whose rest follows ("Vogel- und Schadnagerbefall").
bool truncated_compound(std::string_view text, size_t end) {
  return end + 1 < text.size() && text[end] == '-' &&
         (text[end + 1] == ' ' || text[end + 1] == ',');
}

// Whether some PERSON span holds [s, e): spans sorted by start, with the
// largest end among each prefix.
class HeldSpans {
 public:
  void add(int64_t s, int64_t e) { spans_.emplace_back(s, e); }
  void finish() {
    std::sort(spans_.begin(), spans_.end());
    max_end_.reserve(spans_.size());
    int64_t m = INT64_MIN;
    for (const auto& sp : spans_) max_end_.push_back(m = std::max(m, sp.second));
  }
  bool holds(int64_t s, int64_t e) const {
    auto it = std::upper_bound(spans_.begin(), spans_.end(), std::make_pair(s, INT64_MAX));
    if (it == spans_.begin()) return false;
    return max_end_[static_cast<size_t>(it - spans_.begin()) - 1] >= e;
  }

 private:
  std::vector<std::pair<int64_t, int64_t>> spans_;
  std::vector<int64_t> max_end_;
};

}  // namespace

std::vector<Detection> expand_person_names(const std::vector<Detection>& detections,
                                           std::string_view text) {
  std::vector<Detection> result;
  if (detections.empty()) return result;
  HeldSpans held;
  std::set<std::pair<int64_t, int64_t>> seen;
  for (const Detection& d : detections) {
    if (d.type == "PERSON") held.add(d.start, d.end);
    seen.emplace(d.start, d.end);
  }
  held.finish();
  std::unique_ptr<CodepointIndex> index;
  std::unique_ptr<WordStarts> words;
  // A part searched once has put every match it can into `seen` or found it
  // held; searching it again for a later hit finds nothing new.
  std::unordered_set<std::string> searched;
  for (const Detection& d : detections) {
    // A name the recogniser is unsure of ("Unique Index", "Flags Metric" in a
    // table header) goes to review; its words must not come back confirmed
    // everywhere else in the text.
    if (d.type != "PERSON" || d.confidence < kExpansionFloor) continue;
    std::vector<std::string> parts = person_name_parts(d.surface);
    if (parts.size() < 2) continue;
    if (!index) {
      index = std::make_unique<CodepointIndex>(text);
      words = std::make_unique<WordStarts>(text);
    }
    const double confidence = std::max(kExpansionFloor, d.confidence - kExpansionDiscount);
    for (const std::string& part : parts) {
      if (!searched.insert(part).second) continue;
      // Each part costs a look-up and its mentions; a text of many names
      // looks for many parts.
      if (searched.size() % kStopCheckParts == 0) throw_if_work_stopped();
      for (size_t pos : words->matches(part)) {
        if (after_word_use_cue(text, pos) || truncated_compound(text, pos + part.size())) continue;
        const int64_t s = index->to_codepoint(pos), e = index->to_codepoint(pos + part.size());
        if (held.holds(s, e) || seen.count({s, e})) continue;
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
  {
    // A long text yields tens of thousands of entities: the hits get room
    // for them at once, and the recogniser's list goes before the
    // expansion adds to the hits.
    std::vector<RecognisedEntity> found = model->analyse(text, claimed);
    hits.reserve(found.size());
    for (RecognisedEntity& e : found) {
      auto it = LABEL_MAP().find(e.label);
      if (it == LABEL_MAP().end()) continue;
      Trimmed t = trim(e.text);
      if (codepoint_length(t.text) < 2) continue;
      const std::string& type = it->second;
      hits.push_back({type, std::move(t.text), e.start + t.removed_front, e.end - t.removed_back,
                      confidence_of(type, e.certainty), "ner"});
    }
  }
  std::vector<Detection> expansion = expand_person_names(hits, text);
  hits.insert(hits.end(), std::make_move_iterator(expansion.begin()),
              std::make_move_iterator(expansion.end()));
  return hits;
}

}  // namespace zelvar
