// The JSON vocabulary shared with the clients: the request bodies with their
// validation, the renderings of entities, documents and vault entries, and
// the German display labels of the entity types.
#ifndef ZELVAR_SERVICE_API_RECORDS_H_
#define ZELVAR_SERVICE_API_RECORDS_H_

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvar_service/store.h"

namespace zelvar {

// One validation fault: where it lies (e.g. ["body", "text"]), what is wrong
// and a machine-readable kind (e.g. "missing", "string_type").
struct Fault {
  nlohmann::ordered_json loc;  // array of strings and integers
  std::string msg;
  std::string type;
};

struct DetectRequest {
  std::string text;
  std::string language = "de";
  std::string filename = "untitled.txt";
  std::string kind = "Dokument";
};

struct ReidRequest {
  std::string text;
};

struct VaultEntryCreate {
  std::string cleartext;
  std::string type;
  std::optional<std::string> document_id;  // JSON member "documentId"
};

struct VaultEntryUpdate {
  std::string cleartext;
};

struct EntityCreate {
  std::string cleartext;
  std::string type;
  std::vector<nlohmann::ordered_json> occurrences;  // each a JSON object
};

struct EntityUpdate {
  std::optional<std::string> status;
};

struct WordlistCreate {
  std::string type;
  std::string surface;
};

// Each parser reads one request body. On success it returns the record; on
// failure it appends one Fault per problem to *faults and returns nullopt.
// `body` may be any JSON value (a non-object is a fault).
std::optional<DetectRequest> parse_detect_request(const nlohmann::ordered_json& body,
                                                  std::vector<Fault>* faults);
std::optional<ReidRequest> parse_reid_request(const nlohmann::ordered_json& body,
                                              std::vector<Fault>* faults);
std::optional<VaultEntryCreate> parse_vault_entry_create(const nlohmann::ordered_json& body,
                                                         std::vector<Fault>* faults);
std::optional<VaultEntryUpdate> parse_vault_entry_update(const nlohmann::ordered_json& body,
                                                         std::vector<Fault>* faults);
std::optional<EntityCreate> parse_entity_create(const nlohmann::ordered_json& body,
                                                std::vector<Fault>* faults);
std::optional<EntityUpdate> parse_entity_update(const nlohmann::ordered_json& body,
                                                std::vector<Fault>* faults);
std::optional<WordlistCreate> parse_wordlist_create(const nlohmann::ordered_json& body,
                                                    std::vector<Fault>* faults);

// Entity type to German display label, ten rows in table order. Its keys are
// the accepted entity types.
extern const std::vector<std::pair<std::string, std::string>> LABELS;

// True when `type` is a key of LABELS.
bool is_entity_type(std::string_view type);
// The label of `type`, or `type` itself when LABELS has no such key.
std::string label_of(const std::string& type);

// Renderings; members in the order the clients see them.
nlohmann::ordered_json entity_to_dict(Entity e);
nlohmann::ordered_json doc_to_dict(Document d, bool include_text = true);
nlohmann::ordered_json vault_entry_to_dict(const VaultEntry& v);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_API_RECORDS_H_
