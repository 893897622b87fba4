#include "zelvar_service/openapi.h"

#include <string>
#include <utility>
#include <vector>

#include "zelvar_service/api_records.h"
#include "zelvar_service/service_app.h"

namespace zelvar {

using nlohmann::ordered_json;

namespace {

ordered_json schema_ref(const std::string& name) {
  return ordered_json{{"$ref", "#/components/schemas/" + name}};
}

ordered_json str(const std::string& description = "") {
  ordered_json s = {{"type", "string"}};
  if (!description.empty()) s["description"] = description;
  return s;
}

ordered_json integer(const std::string& description = "") {
  ordered_json s = {{"type", "integer"}};
  if (!description.empty()) s["description"] = description;
  return s;
}

ordered_json with(ordered_json schema, const std::string& key, ordered_json value) {
  schema[key] = std::move(value);
  return schema;
}

ordered_json array_of(ordered_json items) {
  return ordered_json{{"type", "array"}, {"items", std::move(items)}};
}

ordered_json object(std::vector<std::pair<std::string, ordered_json>> properties,
                    std::vector<std::string> required, const std::string& description = "") {
  ordered_json props = ordered_json::object();
  for (auto& [name, schema] : properties) props[name] = std::move(schema);
  ordered_json s = {{"type", "object"}};
  if (!description.empty()) s["description"] = description;
  s["properties"] = std::move(props);
  s["required"] = ordered_json(required);
  return s;
}

ordered_json entity_type_schema() {
  ordered_json values = ordered_json::array();
  for (const auto& [type, label] : LABELS) values.push_back(type);
  return ordered_json{{"type", "string"}, {"enum", std::move(values)}};
}

ordered_json schemas() {
  ordered_json s = ordered_json::object();
  s["EntityType"] = entity_type_schema();
  s["EntityType"]["description"] = "One of the ten entity types.";

  s["DetectRequest"] = object({{"text", str("the document's plain text")},
                               {"language", with(str("language code"), "default", "de")},
                               {"filename", with(str("file name"), "default", "untitled.txt")},
                               {"kind", with(str("document kind"), "default", "Dokument")}},
                              {"text"});
  s["ReidRequest"] = object({{"text", str("text in which tokens are replaced")}}, {"text"});
  s["VaultEntryCreate"] = object(
      {{"cleartext", str("the sensitive text")},
       {"type", str("its entity type; other values are refused with 400")},
       {"documentId",
        ordered_json{{"type", ordered_json::array({"string", "null"})},
                     {"description", "id of a document to link the entry to"},
                     {"default", nullptr}}}},
      {"cleartext", "type"});
  s["VaultEntryUpdate"] = object({{"cleartext", str("the new cleartext")}}, {"cleartext"});
  s["EntityCreate"] = object(
      {{"cleartext", str("the entity's text")},
       {"type", str("its entity type; other values are refused with 400")},
       {"occurrences",
        with(with(array_of(ordered_json{{"type", "object"}}), "default", ordered_json::array()),
             "description",
             "the entity's spans, stored unchanged; when empty the document text is scanned "
             "for the cleartext")}},
      {"cleartext", "type"});
  s["EntityUpdate"] = object(
      {{"status", ordered_json{{"type", ordered_json::array({"string", "null"})},
                               {"enum", ordered_json::array({"confirmed", "review", "rejected", nullptr})},
                               {"default", nullptr}}}},
      {});
  s["WordlistCreate"] = object(
      {{"type", str("entity type of the term")}, {"surface", str("the term; trimmed")}},
      {"type", "surface"});

  s["Occurrence"] = object({{"start", integer("code point offset, inclusive")},
                            {"end", integer("code point offset, exclusive")}},
                           {"start", "end"});
  s["Entity"] = object(
      {{"id", str()},
       {"type", str()},
       {"label", str("German display label of the type")},
       {"surface", str()},
       {"token", str("pseudonym token such as «P-7KQ2»")},
       {"confidence", ordered_json{{"type", "number"}}},
       {"status", ordered_json{{"type", "string"}, {"enum", ordered_json::array({"confirmed", "review", "rejected"})}}},
       {"occurrences", with(array_of(ordered_json{{"type", "object"}}), "description",
                            "objects; those the daemon makes are Occurrence")},
       {"source", ordered_json{{"type", "string"}, {"enum", ordered_json::array({"regex", "ner", "manual"})}}}},
      {"id", "type", "label", "surface", "token", "confidence", "status", "occurrences",
       "source"});
  std::vector<std::pair<std::string, ordered_json>> summary = {
      {"id", str()},
      {"filename", str()},
      {"kind", str()},
      {"language", str()},
      {"size", integer("length of the text in UTF-8 bytes")},
      {"charCount", integer("length of the text in code points")},
      {"createdAt", str("UTC time stamp")},
      {"status", str("\"active\"")},
      {"entityCount", integer()}};
  std::vector<std::string> summary_required = {"id",        "filename",  "kind",
                                               "language",  "size",      "charCount",
                                               "createdAt", "status",    "entityCount"};
  s["DocumentSummary"] = object(summary, summary_required);
  auto full = summary;
  full.emplace_back("text", str());
  full.emplace_back("entities", array_of(schema_ref("Entity")));
  auto full_required = summary_required;
  full_required.insert(full_required.end(), {"text", "entities"});
  s["Document"] = object(full, full_required);
  s["DetectStats"] = object({{"ner_ms", integer()}, {"regex_ms", integer()}, {"total_ms", integer()}},
                            {"ner_ms", "regex_ms", "total_ms"});
  auto detect = full;
  detect.emplace_back("stats", schema_ref("DetectStats"));
  auto detect_required = full_required;
  detect_required.push_back("stats");
  s["DetectResponse"] = object(detect, detect_required);
  s["Replacement"] = object(
      {{"token", str()}, {"cleartext", str()}, {"count", integer()}},
      {"token", "cleartext", "count"});
  s["ReidResponse"] = object({{"text", str()},
                              {"replacements", array_of(schema_ref("Replacement"))},
                              {"unrecognized", array_of(str())}},
                             {"text", "replacements", "unrecognized"});
  s["VaultEntry"] = object({{"token", str()},
                            {"cleartext", str()},
                            {"type", str()},
                            {"label", str()},
                            {"documentIds", array_of(str())},
                            {"createdAt", str()},
                            {"lastUsed", str()}},
                           {"token", "cleartext", "type", "label", "documentIds", "createdAt",
                            "lastUsed"});
  s["WordlistEntry"] = object({{"id", integer()}, {"type", str()}, {"surface", str()}},
                              {"id", "type", "surface"});
  s["HealthResponse"] = object({{"status", str()},
                                {"version", str()},
                                {"vault_unlocked", ordered_json{{"type", "boolean"}}},
                                {"ner_loaded", ordered_json{{"type", "boolean"}}}},
                               {"status", "version", "vault_unlocked", "ner_loaded"});
  s["ErrorResponse"] = object({{"detail", str("what went wrong")}}, {"detail"});
  s["ValidationError"] = object(
      {{"loc", with(array_of(ordered_json{{"anyOf", ordered_json::array({ordered_json{{"type", "string"}},
                                                                           ordered_json{{"type", "integer"}}})}}),
                    "description", "where the fault lies, e.g. [\"body\", \"text\"]")},
       {"msg", str()},
       {"type", str()}},
      {"loc", "msg", "type"});
  s["HTTPValidationError"] = object({{"detail", array_of(schema_ref("ValidationError"))}}, {"detail"});
  return s;
}

ordered_json json_content(ordered_json schema) {
  return ordered_json{{"application/json", {{"schema", std::move(schema)}}}};
}

ordered_json reply(const std::string& description, const std::string& schema) {
  return ordered_json{{"description", description}, {"content", json_content(schema_ref(schema))}};
}

ordered_json origin_header() {
  return ordered_json{{"name", "X-Zelvar-Origin"},
                      {"in", "header"},
                      {"required", false},
                      {"description", "client origin: \"web\" or \"extension\"; else 400"},
                      {"schema", {{"type", "string"}, {"enum", ordered_json::array({"web", "extension"})}}}};
}

ordered_json path_param(const std::string& name, ordered_json schema) {
  return ordered_json{
      {"name", name}, {"in", "path"}, {"required", true}, {"schema", std::move(schema)}};
}

struct Operation {
  const char* method;
  const char* path;
  const char* operation_id;
  const char* summary;
  bool origin_check;
  std::vector<ordered_json> parameters;
  const char* body;     // schema name or nullptr
  const char* success;  // 200 schema name, "array:<name>", "any", or nullptr for 204
  std::vector<std::pair<int, const char*>> errors;  // 400/404/409 with descriptions
};

ordered_json operation_json(const Operation& op) {
  ordered_json o = {{"operationId", op.operation_id}, {"summary", op.summary}};
  ordered_json params = ordered_json::array();
  for (const auto& p : op.parameters) params.push_back(p);
  if (op.origin_check) params.push_back(origin_header());
  if (!params.empty()) o["parameters"] = std::move(params);
  bool validated = !params.empty() || op.body;
  if (op.body) {
    o["requestBody"] = {{"required", true}, {"content", json_content(schema_ref(op.body))}};
  }
  ordered_json responses = ordered_json::object();
  std::string success = op.success ? op.success : "";
  if (success.empty()) {
    responses["204"] = {{"description", "Deleted; empty body"}};
  } else if (success == "any") {
    responses["200"] = {{"description", "Successful reply"},
                        {"content", json_content(ordered_json{{"type", "object"}})}};
  } else if (success.rfind("array:", 0) == 0) {
    responses["200"] = {{"description", "Successful reply"},
                        {"content", json_content(array_of(schema_ref(success.substr(6))))}};
  } else {
    responses["200"] = reply("Successful reply", success);
  }
  std::vector<std::pair<int, std::string>> errors;
  if (op.origin_check) errors.emplace_back(400, "Missing or invalid X-Zelvar-Origin header");
  for (const auto& [status, text] : op.errors) {
    if (status == 400 && !errors.empty() && errors.back().first == 400) {
      errors.back().second += "; or " + std::string(text);
    } else {
      errors.emplace_back(status, text);
    }
  }
  for (const auto& [status, text] : errors) {
    responses[std::to_string(status)] = reply(text, "ErrorResponse");
  }
  if (validated) {
    responses["422"] = reply("Validation Error", "HTTPValidationError");
  }
  if (op.body) {
    responses["413"] = reply("Request body larger than 64 MiB", "ErrorResponse");
  }
  if (op.origin_check) responses["500"] = reply("Internal Server Error", "ErrorResponse");
  o["responses"] = std::move(responses);
  return o;
}

ordered_json build() {
  const ordered_json text = {{"type", "string"}};
  const std::vector<Operation> ops = {
      {"GET", "/openapi.json", "openapi", "This API description", false, {}, nullptr, "any", {}},
      {"GET", "/health", "health", "Liveness and readiness", false, {}, nullptr,
       "HealthResponse", {}},
      {"POST", "/detect", "post_detect", "Detect entities, pseudonymise and store the document",
       true, {}, "DetectRequest", "DetectResponse", {}},
      {"POST", "/reid", "post_reid", "Replace known tokens by their cleartext", true, {},
       "ReidRequest", "ReidResponse", {}},
      {"GET", "/vault", "list_vault", "List or search the vault entries, most recently used first",
       true,
       {ordered_json{{"name", "q"},
                     {"in", "query"},
                     {"required", false},
                     {"description", "text searched in cleartext, token and type"},
                     {"schema", text}}},
       nullptr, "array:VaultEntry", {}},
      {"POST", "/vault/entries", "add_vault_entry", "Add or refresh a vault entry", true, {},
       "VaultEntryCreate", "VaultEntry", {{400, "unknown entity type: <type>"}}},
      {"PATCH", "/vault/entries/{token}", "update_vault_entry", "Replace an entry's cleartext",
       true, {path_param("token", text)}, "VaultEntryUpdate", "VaultEntry",
       {{404, "token not found"}}},
      {"DELETE", "/vault/entries/{token}", "delete_vault_entry", "Delete a vault entry", true,
       {path_param("token", text)}, nullptr, nullptr, {{404, "token not found"}}},
      {"GET", "/docs", "list_docs", "List the stored documents, newest first", true, {}, nullptr,
       "array:DocumentSummary", {}},
      {"GET", "/docs/{doc_id}", "get_doc", "A stored document with text and entities", true,
       {path_param("doc_id", text)}, nullptr, "Document", {{404, "document not found"}}},
      {"DELETE", "/docs/{doc_id}", "delete_doc", "Delete a document and its entities", true,
       {path_param("doc_id", text)}, nullptr, nullptr, {{404, "document not found"}}},
      {"POST", "/docs/{doc_id}/entities", "add_entity", "Add an entity to a document by hand",
       true, {path_param("doc_id", text)}, "EntityCreate", "Entity",
       {{400, "unknown entity type: <type>"},
        {400, "cleartext must not be empty"},
        {404, "document not found"}}},
      {"PATCH", "/entities/{entity_id}", "patch_entity", "Set an entity's status", true,
       {path_param("entity_id", text)}, "EntityUpdate", "Entity",
       {{400, "invalid status"}, {400, "no fields to update"}, {404, "entity not found"}}},
      {"DELETE", "/entities/{entity_id}", "delete_entity", "Delete an entity", true,
       {path_param("entity_id", text)}, nullptr, nullptr, {{404, "entity not found"}}},
      {"GET", "/wordlists", "list_wordlists", "All word-list terms by type and surface", true, {},
       nullptr, "array:WordlistEntry", {}},
      {"POST", "/wordlists", "add_wordlist", "Add a word-list term", true, {}, "WordlistCreate",
       "WordlistEntry",
       {{400, "unknown entity type: <type>"},
        {400, "surface must not be empty"},
        {409, "entry already exists"}}},
      {"DELETE", "/wordlists/{entry_id}", "delete_wordlist", "Delete a word-list term", true,
       {path_param("entry_id", ordered_json{{"type", "integer"}})}, nullptr, nullptr,
       {{404, "entry not found"}}},
  };

  ordered_json paths = ordered_json::object();
  for (const Operation& op : ops) {
    std::string method = op.method;
    for (char& c : method) c = static_cast<char>(c - 'A' + 'a');
    paths[op.path][method] = operation_json(op);
  }
  ordered_json doc = {
      {"openapi", "3.1.0"},
      {"info",
       {{"title", SERVICE_TITLE},
        {"version", SERVICE_VERSION},
        {"description",
         "Local daemon that pseudonymises sensitive entities in German legal and financial "
         "texts and re-identifies them. Every route except /health and /openapi.json needs "
         "the header X-Zelvar-Origin. Offsets are Unicode code point offsets."}}},
      {"paths", std::move(paths)},
      {"components", {{"schemas", schemas()}}},
  };
  return doc;
}

}  // namespace

const nlohmann::ordered_json& openapi_document() {
  static const ordered_json doc = build();
  return doc;
}

}  // namespace zelvar
