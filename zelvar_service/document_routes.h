// The document, entity and word-list routes: list, read and delete analysed
// documents, add, re-rate and remove entities, keep the word lists. The
// request frame has checked the client-origin header; each handler throws
// HttpError for a refused request.
#ifndef ZELVAR_SERVICE_DOCUMENT_ROUTES_H_
#define ZELVAR_SERVICE_DOCUMENT_ROUTES_H_

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "zelvar_service/api_records.h"
#include "zelvar_service/store.h"

namespace zelvar {

// GET /docs: every document, newest first, rendered without text, with the
// stored entity count.
nlohmann::ordered_json list_docs(Store& store);

// GET /docs/{doc_id}: the document with text and entities.
// 404 "document not found".
nlohmann::ordered_json get_doc(Store& store, const std::string& doc_id);

// DELETE /docs/{doc_id}: removes the document and its entities; the vault and
// its links stay. 404 "document not found".
void delete_doc(Store& store, const std::string& doc_id);

// POST /docs/{doc_id}/entities: adds a manual entity. Without occurrences
// the stored text is scanned for the cleartext. The vault entry is upserted
// and linked before the entity is stored. 400 "unknown entity type: <type>",
// 400 "cleartext must not be empty" when an empty cleartext would need a
// scan of a non-empty text, 404 "document not found" (also when the
// document vanishes before the entity is stored; the vault link stays).
nlohmann::ordered_json add_entity(Store& store, const std::string& doc_id,
                                  const EntityCreate& body);

// PATCH /entities/{entity_id}: sets the status. 400 "invalid status", then
// 400 "no fields to update", then 404 "entity not found", in that order.
nlohmann::ordered_json patch_entity(Store& store, const std::string& entity_id,
                                    const EntityUpdate& body);

// DELETE /entities/{entity_id}: removes the entity only.
// 404 "entity not found".
void delete_entity(Store& store, const std::string& entity_id);

// GET /wordlists: every term, ordered by type and surface.
nlohmann::ordered_json list_wordlists(Store& store);

// POST /wordlists: adds the trimmed term. 400 "unknown entity type: <type>",
// 400 "surface must not be empty", 409 "entry already exists".
nlohmann::ordered_json add_wordlist(Store& store, const WordlistCreate& body);

// DELETE /wordlists/{entry_id}: 404 "entry not found".
void delete_wordlist(Store& store, int64_t entry_id);

// The non-overlapping occurrences of `needle` in `text`, leftmost first, as
// {"start", "end"} objects in code point offsets. `needle` must not be
// empty. Both must be well-formed UTF-8.
std::vector<nlohmann::ordered_json> find_occurrences(std::string_view text,
                                                     std::string_view needle);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_DOCUMENT_ROUTES_H_
