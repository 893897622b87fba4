#include "zelvar_service/document_routes.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "zelvar_service/http_error.h"
#include "zelvar_service/text.h"
#include "zelvar_service/token_format.h"

namespace zelvar {

using nlohmann::ordered_json;

namespace {

constexpr const char* DOCUMENT_NOT_FOUND = "document not found";
constexpr const char* ENTITY_NOT_FOUND = "entity not found";

bool is_entity_status(const std::string& status) {
  return status == "confirmed" || status == "review" || status == "rejected";
}

void require_entity_type(const std::string& type) {
  if (!is_entity_type(type)) throw HttpError(400, "unknown entity type: " + type);
}

}  // namespace

std::vector<ordered_json> find_occurrences(std::string_view text, std::string_view needle) {
  std::vector<ordered_json> out;
  if (needle.empty()) return out;
  // Well-formed UTF-8 is self-synchronising: a byte match of a whole
  // encoded needle starts and ends on code point boundaries, so a byte
  // search finds exactly the code point matches.
  const int64_t needle_cps = codepoint_length(needle);
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  size_t counted_bytes = 0;  // code points of text[0, counted_bytes) are in counted_cps
  int64_t counted_cps = 0;
  auto pos = text.begin();
  while (pos != text.end()) {
    auto hit = std::search(pos, text.end(), searcher);
    if (hit == text.end()) break;
    size_t hit_byte = static_cast<size_t>(hit - text.begin());
    counted_cps += codepoint_length(text.substr(counted_bytes, hit_byte - counted_bytes));
    counted_bytes = hit_byte;
    out.push_back(ordered_json{{"start", counted_cps}, {"end", counted_cps + needle_cps}});
    pos = hit + static_cast<std::ptrdiff_t>(needle.size());
  }
  return out;
}

ordered_json list_docs(Store& store) {
  ordered_json out = ordered_json::array();
  for (auto& [doc, entity_count] : store.list_documents()) {
    ordered_json rendered = doc_to_dict(std::move(doc), /*include_text=*/false);
    rendered["entityCount"] = entity_count;  // keeps its place in the rendering
    out.push_back(std::move(rendered));
  }
  return out;
}

ordered_json get_doc(Store& store, const std::string& doc_id) {
  std::optional<Document> doc = store.get_document(doc_id);
  if (!doc) throw HttpError(404, DOCUMENT_NOT_FOUND);
  return doc_to_dict(std::move(*doc));
}

void delete_doc(Store& store, const std::string& doc_id) {
  if (!store.delete_document(doc_id)) throw HttpError(404, DOCUMENT_NOT_FOUND);
}

ordered_json add_entity(Store& store, const std::string& doc_id, const EntityCreate& body) {
  require_entity_type(body.type);
  Entity entity;
  // One transaction: the document cannot vanish between the look-up and the
  // insert, and the vault entry, its link and the entity are stored together.
  store.write([&](Store::Transaction& tx) {
    std::optional<Document> doc = tx.get_document(doc_id);
    if (!doc) throw HttpError(404, DOCUMENT_NOT_FOUND);

    std::vector<ordered_json> occurrences = body.occurrences;
    if (occurrences.empty()) {
      // The empty cleartext occurs at every position without ever advancing
      // a scan; it has no meaningful place in a non-empty text, so refuse it
      // rather than store an entity that stands nowhere.
      if (body.cleartext.empty() && !doc->text.empty()) {
        throw HttpError(400, "cleartext must not be empty");
      }
      occurrences = find_occurrences(doc->text, body.cleartext);
    }

    std::string token = tx.assign_token(body.cleartext, body.type);
    // The vault entry and its link come first, so that an entity never
    // exists whose token the vault cannot resolve.
    tx.put_entry(token, body.cleartext, body.type, doc_id);

    entity.id = tx.new_entity_id();
    entity.type = body.type;
    entity.surface = body.cleartext;
    entity.token = std::move(token);
    entity.confidence = 1.0;
    entity.status = "confirmed";
    entity.occurrences = std::move(occurrences);
    entity.source = "manual";
    if (!tx.add_entity(doc_id, entity)) throw HttpError(404, DOCUMENT_NOT_FOUND);
  });
  return entity_to_dict(std::move(entity));
}

ordered_json patch_entity(Store& store, const std::string& entity_id, const EntityUpdate& body) {
  if (body.status && !is_entity_status(*body.status)) throw HttpError(400, "invalid status");
  if (!body.status) throw HttpError(400, "no fields to update");
  std::optional<Entity> entity = store.update_entity_status(entity_id, *body.status);
  if (!entity) throw HttpError(404, ENTITY_NOT_FOUND);
  return entity_to_dict(std::move(*entity));
}

void delete_entity(Store& store, const std::string& entity_id) {
  if (!store.delete_entity(entity_id)) throw HttpError(404, ENTITY_NOT_FOUND);
}

ordered_json list_wordlists(Store& store) {
  ordered_json out = ordered_json::array();
  for (const WordlistEntry& w : store.list_wordlist()) out.push_back(w.to_json());
  return out;
}

ordered_json add_wordlist(Store& store, const WordlistCreate& body) {
  require_entity_type(body.type);
  Trimmed surface = trim(body.surface);
  if (surface.text.empty()) throw HttpError(400, "surface must not be empty");
  std::optional<WordlistEntry> added = store.add_wordlist_entry(body.type, surface.text);
  if (!added) throw HttpError(409, "entry already exists");
  return added->to_json();
}

void delete_wordlist(Store& store, int64_t entry_id) {
  if (!store.delete_wordlist_entry(entry_id)) throw HttpError(404, "entry not found");
}

}  // namespace zelvar
