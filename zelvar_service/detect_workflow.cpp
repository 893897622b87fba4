#include "zelvar_service/detect_workflow.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "zelvar_service/cpu_slots.h"
#include "zelvar_service/detection_ner.h"
#include "zelvar_service/hit_resolution.h"
#include "zelvar_service/http_error.h"
#include "zelvar_service/text.h"
#include "zelvar_service/token_format.h"
#include "zelvar_service/wordlist_matcher.h"
#include "zelvar_service/work_stop.h"

namespace zelvar {

namespace {

constexpr double kConfirmedConfidence = 0.9;
constexpr double kWordlistConfidence = 1.0;

// Word lists change rarely while detection requests come often, so the last
// automaton is kept and reused for as long as the terms stay the same.
class MatcherCache {
 public:
  std::shared_ptr<const WordlistMatcher> get(const std::vector<WordlistEntry>& terms) {
    {
      std::lock_guard<std::mutex> guard(mu_);
      if (matcher_ && same_terms(terms)) return matcher_;
    }
    std::vector<std::string> surfaces;
    surfaces.reserve(terms.size());
    for (const WordlistEntry& t : terms) surfaces.push_back(t.surface);
    std::vector<std::string_view> views(surfaces.begin(), surfaces.end());
    auto built = std::make_shared<const WordlistMatcher>(views);
    std::lock_guard<std::mutex> guard(mu_);
    matcher_ = built;
    surfaces_ = std::move(surfaces);
    return built;
  }

 private:
  bool same_terms(const std::vector<WordlistEntry>& terms) const {
    if (terms.size() != surfaces_.size()) return false;
    for (size_t i = 0; i < terms.size(); ++i) {
      if (terms[i].surface != surfaces_[i]) return false;
    }
    return true;
  }

  std::mutex mu_;
  std::shared_ptr<const WordlistMatcher> matcher_;
  std::vector<std::string> surfaces_;  // the terms matcher_ was built from
};

MatcherCache& matcher_cache() {
  static MatcherCache* cache = new MatcherCache();  // never destroyed: used until exit
  return *cache;
}

}  // namespace

namespace {

// The document's entities, one per (surface, type) in order of first
// appearance, without token and id yet. A long text has tens of thousands
// of hits: each entity takes its first hit's strings, the hits go, and only
// then does every mention become a JSON occurrence.
std::vector<Entity> group_hits(std::vector<Detection> accepted) {
  std::vector<Entity> entities;
  std::vector<std::vector<std::pair<int64_t, int64_t>>> spans;
  {
    std::unordered_map<std::string, size_t> index;
    for (Detection& h : accepted) {
      // A type never holds a NUL byte, so this key cannot be ambiguous.
      std::string key = h.type;
      key.push_back('\0');
      key += h.surface;
      auto [it, fresh] = index.try_emplace(std::move(key), entities.size());
      if (fresh) {
        // The first hit decides confidence and source.
        Entity& e = entities.emplace_back();
        e.type = std::move(h.type);
        e.surface = std::move(h.surface);
        e.confidence = h.confidence;
        e.status = h.confidence >= kConfirmedConfidence ? "confirmed" : "review";
        e.source = std::move(h.source);
        spans.emplace_back();
      }
      spans[it->second].emplace_back(h.start, h.end);
    }
  }
  accepted = {};
  for (size_t i = 0; i < entities.size(); ++i) {
    std::vector<nlohmann::ordered_json>& occurrences = entities[i].occurrences;
    occurrences.reserve(spans[i].size());
    for (auto [start, end] : spans[i]) {
      occurrences.push_back(nlohmann::ordered_json{{"start", start}, {"end", end}});
    }
    spans[i] = {};
  }
  return entities;
}

}  // namespace

std::vector<Detection> scan_wordlist(std::string_view text,
                                     const std::vector<WordlistEntry>& terms) {
  std::vector<Detection> hits;
  if (terms.empty() || text.empty()) return hits;
  std::shared_ptr<const WordlistMatcher> matcher = matcher_cache().get(terms);
  std::vector<WordlistMatcher::Match> matches = matcher->scan(text);
  hits.reserve(matches.size());
  for (const WordlistMatcher::Match& m : matches) {
    const WordlistEntry& term = terms[m.term];
    hits.push_back({term.type, term.surface, m.start, m.end, kWordlistConfidence, "manual"});
  }
  return hits;
}

nlohmann::ordered_json post_detect(Store& store, DetectRequest req) {
  // Three independent producers of hits; resolve_hits alone decides between
  // them. The recogniser sees the pattern pack's spans, so that it cuts its
  // entities where the pack claims the text.
  // Read before taking a processor slot: a slot is for the work that needs
  // one.
  const std::vector<WordlistEntry> terms = store.list_wordlist();
  Document doc;
  {
    const CpuSlots::Hold slot(detection_slots());
    throw_if_work_stopped();
    HitSources sources;
    sources.regex = detect_regex(req.text);
    sources.ner = run_ner(req.text, sources.regex);
    // A detection that outlived the daemon's shutdown grace writes nothing.
    throw_if_work_stopped();
    sources.wordlist = scan_wordlist(req.text, terms);
    doc.entities = group_hits(resolve_hits(std::move(sources)));
  }
  doc.filename = std::move(req.filename);
  doc.kind = std::move(req.kind);
  doc.language = std::move(req.language);
  doc.size = static_cast<int64_t>(req.text.size());
  doc.char_count = codepoint_length(req.text);
  doc.text = std::move(req.text);
  // One transaction: the vault entries, the document with its entities and
  // the links are stored together or not at all.
  store.write([&](Store::Transaction& tx) {
    for (Entity& e : doc.entities) {
      e.token = tx.assign_token(e.surface, e.type);
      tx.put_entry(e.token, e.surface, e.type);
      e.id = tx.new_entity_id();
    }
    doc.id = tx.new_doc_id();
    tx.add_document(doc);
    // Only now does the document exist for the vault entries to point at.
    // Each entry was stored or refreshed above, in this transaction.
    for (const Entity& e : doc.entities) tx.link_entry(e.token, doc.id);
  });

  nlohmann::ordered_json reply = doc_to_dict(std::move(doc), /*include_text=*/true);
  nlohmann::ordered_json stats;
  stats["ner_ms"] = 0;
  stats["regex_ms"] = 0;
  stats["total_ms"] = 0;
  reply["stats"] = std::move(stats);
  return reply;
}

namespace {

// Refuses a reply whose text would outgrow MAX_REID_REPLY_BYTES before it
// is built: cleartexts that hold further tokens multiply with every pass.
void check_reply_size(size_t bytes) {
  if (bytes > MAX_REID_REPLY_BYTES) {
    throw HttpError(413, "reply would be larger than 64 MiB");
  }
}

// Replaces every occurrence of `from` in `*text` by `to`, scanning left to
// right without overlaps; returns how many were replaced.
int64_t replace_all(std::string* text, std::string_view from, std::string_view to) {
  size_t pos = text->find(from);
  if (pos == std::string::npos) return 0;
  size_t found = 0;
  for (size_t p = pos; p != std::string::npos; p = text->find(from, p + from.size())) ++found;
  check_reply_size(text->size() - found * from.size() + found * to.size());
  std::string out;
  out.reserve(text->size());
  size_t copied = 0;
  int64_t count = 0;
  for (; pos != std::string::npos; pos = text->find(from, pos + from.size())) {
    out.append(*text, copied, pos - copied);
    out.append(to);
    copied = pos + from.size();
    ++count;
  }
  out.append(*text, copied, std::string::npos);
  *text = std::move(out);
  return count;
}

constexpr std::string_view kOpen = "\u00ab";   // «
constexpr std::string_view kClose = "\u00bb";  // »

// True when replacing the tokens one after another can never make a token
// occurrence that the request text did not have, so that one simultaneous
// pass gives the same text and counts as the token-by-token rule. A new
// occurrence needs both its guillemets; it can only come from a cleartext
// that holds one, or from a « in the text whose next guillemet is the « of a
// replaced token (the replacement then sits inside an unclosed «...).
bool replacements_are_inert(std::string_view text,
                            const std::vector<std::pair<size_t, size_t>>& replaced_spans,
                            const std::vector<const std::string*>& cleartexts) {
  for (const std::string* c : cleartexts) {
    if (c->find(kOpen) != std::string::npos || c->find(kClose) != std::string::npos) return false;
  }
  // Walk the guillemets in text order, remembering the last one seen before
  // each replaced span.
  size_t pos = 0;
  bool last_was_open = false;
  for (const auto& [start, end] : replaced_spans) {
    while (true) {
      size_t o = text.find(kOpen, pos), c = text.find(kClose, pos);
      size_t g = std::min(o, c);
      if (g >= start) break;
      last_was_open = g == o;
      pos = g + 2;
    }
    if (last_was_open) return false;
    pos = end;
    last_was_open = false;  // the span ends with »
  }
  return true;
}

}  // namespace

nlohmann::ordered_json post_reid(Store& store, const ReidRequest& req) {
  const std::string& text = req.text;
  // Tokens are taken from the request text once, in order of first
  // appearance, before anything is replaced.
  std::vector<std::string> found = find_tokens(text);
  std::vector<std::string> distinct;
  std::unordered_map<std::string, size_t> slot;  // token -> index into distinct
  for (std::string& t : found) {
    if (slot.try_emplace(t, distinct.size()).second) distinct.push_back(t);
  }
  const std::vector<std::optional<VaultEntry>> entries = store.get_entries(distinct);

  // Spans of the tokens to replace, in text order; find_tokens gave every
  // occurrence since tokens never overlap.
  std::vector<std::pair<size_t, size_t>> spans;
  std::vector<size_t> span_token;
  std::vector<int64_t> counts(distinct.size(), 0);
  std::vector<const std::string*> cleartexts;
  for (size_t i = 0; i < distinct.size(); ++i) {
    if (entries[i]) cleartexts.push_back(&entries[i]->cleartext);
  }
  size_t pos = 0;
  for (const std::string& t : found) {
    size_t at = text.find(t, pos);
    pos = at + t.size();
    size_t i = slot[t];
    if (!entries[i]) continue;
    spans.emplace_back(at, pos);
    span_token.push_back(i);
  }

  std::string result;
  if (replacements_are_inert(text, spans, cleartexts)) {
    size_t size = text.size();
    for (size_t k = 0; k < spans.size(); ++k) {
      size += entries[span_token[k]]->cleartext.size() - (spans[k].second - spans[k].first);
    }
    check_reply_size(size);
    result.reserve(size);
    size_t copied = 0;
    for (size_t k = 0; k < spans.size(); ++k) {
      result.append(text, copied, spans[k].first - copied);
      result.append(entries[span_token[k]]->cleartext);
      copied = spans[k].second;
      ++counts[span_token[k]];
    }
    result.append(text, copied, std::string::npos);
  } else {
    result = text;
    for (size_t i = 0; i < distinct.size(); ++i) {
      if (entries[i]) counts[i] = replace_all(&result, distinct[i], entries[i]->cleartext);
    }
  }

  size_t listed = result.size();
  for (const std::string* c : cleartexts) listed += c->size();
  check_reply_size(listed);

  nlohmann::ordered_json replacements = nlohmann::ordered_json::array();
  nlohmann::ordered_json unrecognized = nlohmann::ordered_json::array();
  for (size_t i = 0; i < distinct.size(); ++i) {
    if (!entries[i]) {
      unrecognized.push_back(distinct[i]);
      continue;
    }
    nlohmann::ordered_json r;
    r["token"] = distinct[i];
    r["cleartext"] = entries[i]->cleartext;
    r["count"] = counts[i];
    replacements.push_back(std::move(r));
  }
  nlohmann::ordered_json reply;
  reply["text"] = std::move(result);
  reply["replacements"] = std::move(replacements);
  reply["unrecognized"] = std::move(unrecognized);
  return reply;
}

}  // namespace zelvar
