// The vault routes: list and search the vault, add an entry by hand, correct
// an entry's cleartext and delete an entry. The request frame has checked
// the client-origin header; each handler throws HttpError for a refused
// request.
#ifndef ZELVAR_SERVICE_VAULT_ROUTES_H_
#define ZELVAR_SERVICE_VAULT_ROUTES_H_

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "zelvar_service/api_records.h"
#include "zelvar_service/store.h"

namespace zelvar {

// GET /vault: the entries matching `q` (all when absent or empty), most
// recently used first, as an array of vault entry renderings.
nlohmann::ordered_json list_vault(Store& store, const std::optional<std::string>& q);

// POST /vault/entries: creates or refreshes the entry of the body's
// cleartext and type and links it to "documentId" when that is not empty.
// 400 "unknown entity type: <type>" for a type outside LABELS.
nlohmann::ordered_json add_vault_entry(Store& store, const VaultEntryCreate& body);

// PATCH /vault/entries/{token}: replaces the entry's cleartext; the token
// and the type stay. 404 "token not found".
nlohmann::ordered_json update_vault_entry(Store& store, const std::string& token,
                                          const VaultEntryUpdate& body);

// DELETE /vault/entries/{token}: removes the entry and its document links.
// 404 "token not found".
void delete_vault_entry(Store& store, const std::string& token);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_VAULT_ROUTES_H_
