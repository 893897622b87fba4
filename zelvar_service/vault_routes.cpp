/*
 * Turns vault requests into Store calls and renders the resulting entries as JSON. The handlers
 * keep no state of their own; an empty optional or false from the Store becomes a 404, and an
 * unknown type a 400.
 */
#include "zelvar_service/vault_routes.h"

#include "zelvar_service/http_error.h"
#include "zelvar_service/token_format.h"

namespace zelvar {

using nlohmann::ordered_json;

namespace {

constexpr const char* TOKEN_NOT_FOUND = "token not found";

}  // namespace

ordered_json list_vault(Store& store, const std::optional<std::string>& q) {
  // An empty query lists everything, exactly like no query.
  std::optional<std::string> query;
  if (q && !q->empty()) query = q;
  ordered_json out = ordered_json::array();
  for (const VaultEntry& v : store.list_entries(query)) out.push_back(vault_entry_to_dict(v));
  return out;
}

ordered_json add_vault_entry(Store& store, const VaultEntryCreate& body) {
  // Checked before the write begins, so a refused type never reaches the Store.
  if (!is_entity_type(body.type)) throw HttpError(400, "unknown entity type: " + body.type);
  VaultEntry entry;
  // The token is assigned and used within the same transaction; entry is declared outside because
  // the lambda fills it for the reply.
  store.write([&](Store::Transaction& tx) {
    std::string token = tx.assign_token(body.cleartext, body.type);
    entry = tx.upsert_entry(token, body.cleartext, body.type, body.document_id);
  });
  return vault_entry_to_dict(entry);
}

ordered_json update_vault_entry(Store& store, const std::string& token,
                                const VaultEntryUpdate& body) {
  std::optional<VaultEntry> entry = store.update_entry(token, body.cleartext);
  if (!entry) throw HttpError(404, TOKEN_NOT_FOUND);
  return vault_entry_to_dict(*entry);
}

void delete_vault_entry(Store& store, const std::string& token) {
  if (!store.delete_entry(token)) throw HttpError(404, TOKEN_NOT_FOUND);
}

}  // namespace zelvar
