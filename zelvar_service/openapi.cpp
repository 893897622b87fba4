/*
 * Builds the OpenAPI document as one JSON tree, on the first call of openapi_document(), and keeps
 * it for the life of the process. build() walks the route table and turns each route into an
 * operation, then adds the shared schemas, the generic error reply and the origin header scheme.
 * Operations and schemas are tied together only by name, through "$ref" strings, so a name used in
 * the route table must match a key set in schemas(). The small helpers each return a fresh JSON
 * value, and ordered_json keeps members in the order they are inserted, so the order of statements
 * decides the order of the output.
 */
#include "zelvar_service/openapi.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zelvar_service/entity_types.h"
#include "zelvar_service/route_table.h"
#include "zelvar_service/service_app.h"

namespace zelvar {

using nlohmann::ordered_json;

namespace {

// The address a default installation listens on.
constexpr const char* DEFAULT_SERVER = "http://127.0.0.1:8765";

// Replies the frame gives by itself, described once under
// components/responses and referenced from every operation.
constexpr const char* GENERIC_ERROR_DESCRIPTION =
    "Any other error, each with a \"detail\" text: 400 for a Host header that names no "
    "loopback host or a malformed request, 404 for a path outside this description, 405 for a "
    "method a path does not serve, 408 for a request that arrives too slowly, 413 for a body "
    "over 64 MiB, 414 and 431 for an over-long target or header block, 500 for a failure of "
    "the daemon (logged with its cause)";

// Builds the reference from the name alone and does not look it up: a misspelt name gives a
// dangling "$ref" and no error here.
ordered_json schema_ref(const std::string& name) {
  return ordered_json{{"$ref", "#/components/schemas/" + name}};
}

// An empty description leaves the keyword out instead of writing an empty string.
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

ordered_json described(ordered_json schema, const std::string& description) {
  schema["description"] = description;
  return schema;
}

ordered_json array_of(ordered_json items) {
  return ordered_json{{"type", "array"}, {"items", std::move(items)}};
}

ordered_json enum_of(std::vector<std::string> values) {
  // The parentheses convert the vector into a JSON array of strings; braces would start an
  // initializer list and could wrap that array in a second one.
  return ordered_json{{"type", "string"}, {"enum", ordered_json(std::move(values))}};
}

// An object schema; members not in `required` are optional. Request members
// that have a default are optional and say their default in words: a
// "default" keyword makes some generators type the member as required.
ordered_json object(std::vector<std::pair<std::string, ordered_json>> properties,
                    std::vector<std::string> required, const std::string& description = "") {
  // Starting from object() makes an empty property list come out as {} and not as null.
  ordered_json props = ordered_json::object();
  // The list was passed by value, so moving the schemas out empties only this function's copy; the
  // caller can go on using its own vector.
  for (auto& [name, schema] : properties) props[name] = std::move(schema);
  ordered_json s = {{"type", "object"}};
  if (!description.empty()) s["description"] = description;
  s["properties"] = std::move(props);
  // Written even when the list is empty: EntityUpdate gets "required": [], which JSON Schema
  // 2020-12, the dialect of OpenAPI 3.1, accepts.
  s["required"] = ordered_json(required);
  return s;
}

// The enum is filled from ENTITY_TYPES and follows that table by itself. The number of types in
// the description is plain text and has to be changed by hand with it.
ordered_json entity_type_schema() {
  ordered_json values = ordered_json::array();
  for (const EntityTypeInfo& t : ENTITY_TYPES) values.push_back(t.code);
  return ordered_json{{"type", "string"},
                      {"description", "One of the ten entity types."},
                      {"enum", std::move(values)}};
}

// An occurrence the daemon finds is an Occurrence; one a client added by
// hand is stored and returned unchanged, whatever object it was.
ordered_json occurrence_item() {
  return ordered_json{
      {"anyOf", ordered_json::array({schema_ref("Occurrence"),
                                     ordered_json{{"type", "object"},
                                                  {"description",
                                                   "an object a client added by hand, returned "
                                                   "unchanged"}}})}};
}

// Each key set here is a public schema name and the target of schema_ref() calls, here and through
// the route table's body_record and success names. Renaming a key means changing those uses too.
ordered_json schemas() {
  ordered_json s = ordered_json::object();
  s["EntityType"] = entity_type_schema();
  // The span is half-open and counts code points, not bytes: "Müller" at the start of a text has
  // start 0 and end 6, although it takes 7 bytes in UTF-8.
  s["Occurrence"] = object({{"start", integer("code point offset, inclusive")},
                            {"end", integer("code point offset, exclusive")}},
                           {"start", "end"}, "One place of an entity in its document text.");

  s["DetectRequest"] = object({{"text", str("the document's plain text")},
                               {"language", str("language code; \"de\" when absent")},
                               {"filename", str("file name; \"untitled.txt\" when absent")},
                               {"kind", str("document kind; \"Dokument\" when absent")}},
                              {"text"});
  s["ReidRequest"] = object({{"text", str("text in which tokens are replaced")}}, {"text"});
  s["VaultEntryCreate"] =
      object({{"cleartext", str("the sensitive text")},
              {"type", described(schema_ref("EntityType"),
                                 "its entity type; other values are refused "
                                 "with 400")},
              {"documentId", ordered_json{{"type", ordered_json::array({"string", "null"})},
                                          {"description",
                                           "id of a document to link the entry to; "
                                           "none when absent or null"}}}},
             {"cleartext", "type"});
  s["VaultEntryUpdate"] = object({{"cleartext", str("the new cleartext")}}, {"cleartext"});
  s["EntityCreate"] =
      object({{"cleartext", str("the entity's text")},
              {"type", described(schema_ref("EntityType"),
                                 "its entity type; other values are refused "
                                 "with 400")},
              {"occurrences",
               described(array_of(occurrence_item()),
                         "the entity's spans, stored unchanged; when absent or empty the document "
                         "text is scanned for the cleartext")}},
             {"cleartext", "type"});
  // The status member is optional and may be null in the schema, yet a request without a value is
  // refused. The schema lets such a body through because the refusal is described as a 400 and not
  // as a validation error. The enum must list null as well, since "type" and "enum" both have to
  // accept a value.
  s["EntityUpdate"] = object(
      {{"status",
        ordered_json{{"type", ordered_json::array({"string", "null"})},
                     {"enum", ordered_json::array({"confirmed", "review", "rejected", nullptr})},
                     {"description",
                      "the new status; absent or null is refused "
                      "with 400 \"no fields to update\""}}}},
      {});
  s["WordlistCreate"] = object({{"type", described(schema_ref("EntityType"),
                                                   "entity type of the term; other values are "
                                                   "refused with 400")},
                                {"surface", str("the term; trimmed")}},
                               {"type", "surface"});

  s["Entity"] = object(
      {{"id", str()},
       {"type", schema_ref("EntityType")},
       {"label", str("German display label of the type")},
       {"surface", str()},
       {"token", str("pseudonym token such as «P-7KQ2»")},
       {"confidence", ordered_json{{"type", "number"}}},
       {"status", enum_of({"confirmed", "review", "rejected"})},
       {"occurrences", array_of(occurrence_item())},
       {"source", enum_of({"regex", "ner", "manual"})}},
      {"id", "type", "label", "surface", "token", "confidence", "status", "occurrences", "source"});
  // The members of a summary are kept in a vector because Document and DetectResponse are made by
  // extending copies of it. A member added here therefore appears in all three schemas. For the
  // text "Müller" size is 7 and charCount is 6.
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
  // Kept apart from the properties: a new summary member is optional in all three schemas until
  // its name is added here too.
  std::vector<std::string> summary_required = {"id",        "filename", "kind",
                                               "language",  "size",     "charCount",
                                               "createdAt", "status",   "entityCount"};
  s["DocumentSummary"] = object(summary, summary_required);
  auto full = summary;
  full.emplace_back("text", str());
  full.emplace_back("entities", array_of(schema_ref("Entity")));
  auto full_required = summary_required;
  full_required.insert(full_required.end(), {"text", "entities"});
  s["Document"] = object(full, full_required);
  s["DetectStats"] =
      object({{"ner_ms", integer()}, {"regex_ms", integer()}, {"total_ms", integer()}},
             {"ner_ms", "regex_ms", "total_ms"});
  // Starts from the Document members, so a detect reply is a whole document with "stats" added at
  // the top level, not a document nested in a wrapper.
  auto detect = full;
  detect.emplace_back("stats", schema_ref("DetectStats"));
  auto detect_required = full_required;
  detect_required.push_back("stats");
  s["DetectResponse"] = object(detect, detect_required);
  s["Replacement"] = object({{"token", str()}, {"cleartext", str()}, {"count", integer()}},
                            {"token", "cleartext", "count"});
  s["ReidResponse"] = object({{"text", str()},
                              {"replacements", array_of(schema_ref("Replacement"))},
                              {"unrecognized", array_of(str())}},
                             {"text", "replacements", "unrecognized"});
  s["VaultEntry"] =
      object({{"token", str()},
              {"cleartext", str()},
              {"type", schema_ref("EntityType")},
              {"label", str()},
              {"documentIds", array_of(str())},
              {"createdAt", str()},
              {"lastUsed", str()}},
             {"token", "cleartext", "type", "label", "documentIds", "createdAt", "lastUsed"});
  s["WordlistEntry"] =
      object({{"id", integer()}, {"type", schema_ref("EntityType")}, {"surface", str()}},
             {"id", "type", "surface"});
  s["HealthResponse"] = object({{"status", str()},
                                {"version", str()},
                                {"vault_unlocked", ordered_json{{"type", "boolean"}}},
                                {"ner_loaded", ordered_json{{"type", "boolean"}}}},
                               {"status", "version", "vault_unlocked", "ner_loaded"});
  s["ErrorResponse"] = object({{"detail", str("what went wrong")}}, {"detail"});
  // One fault in a request. The elements of "loc" are strings for member names or integers for
  // array positions, hence the anyOf.
  s["ValidationError"] = object(
      {{"loc", described(array_of(ordered_json{
                             {"anyOf", ordered_json::array({ordered_json{{"type", "string"}},
                                                            ordered_json{{"type", "integer"}}})}}),
                         "where the fault lies, e.g. [\"body\", \"text\"]")},
       {"msg", str()},
       {"type", str()}},
      {"loc", "msg", "type"});
  // Here "detail" is an array of faults, while in ErrorResponse it is one string, so a client has
  // to look at the status or the type of "detail" before reading it.
  s["HTTPValidationError"] =
      object({{"detail", array_of(schema_ref("ValidationError"))}}, {"detail"});
  return s;
}

ordered_json json_content(ordered_json schema) {
  return ordered_json{{"application/json", {{"schema", std::move(schema)}}}};
}

ordered_json reply(const std::string& description, ordered_json schema) {
  return ordered_json{{"description", description}, {"content", json_content(std::move(schema))}};
}

// OpenAPI demands "required": true for a path parameter, so it is fixed here and not taken from
// the segment.
ordered_json path_param(const Segment& s) {
  return ordered_json{{"name", s.text},
                      {"in", "path"},
                      {"required", true},
                      {"schema", s.is_int ? integer() : str()}};
}

// Turns the route table's short notation into a reply. Null means no body, "any" means an object
// of no stated shape, "array:VaultEntry" becomes an array of references to VaultEntry, and any
// other text is taken as a schema name.
ordered_json success_reply(const char* success) {
  if (!success) return ordered_json{{"description", "Done; empty body"}};
  std::string name = success;
  if (name == "any") return reply("Successful reply", ordered_json{{"type", "object"}});
  // Searching backwards from position 0 can match only at the start, so this is a prefix test;
  // "array:" has six characters, which substr(6) cuts off.
  if (name.rfind("array:", 0) == 0) {
    return reply("Successful reply", array_of(schema_ref(name.substr(6))));
  }
  return reply("Successful reply", schema_ref(name));
}

// Null pointers in the route switch parts off: without query there is no "q" parameter, without
// body_record no request body, and without success the reply is a 204.
ordered_json operation_json(const Route& route) {
  ordered_json o = {{"operationId", route.operation_id}, {"summary", route.summary}};
  ordered_json params = ordered_json::array();
  for (const Segment& s : route.segments) {
    if (s.is_param) params.push_back(path_param(s));
  }
  // The query text serves both as the flag that the route takes a parameter and as its
  // description; the parameter's name is fixed to "q".
  if (route.query) {
    params.push_back(ordered_json{{"name", "q"},
                                  {"in", "query"},
                                  {"required", false},
                                  {"description", route.query},
                                  {"schema", str()}});
  }
  if (!params.empty()) o["parameters"] = std::move(params);
  if (route.body_record) {
    o["requestBody"] = {{"required", true},
                        {"content", json_content(schema_ref(route.body_record))}};
  }
  if (route.origin_required) {
    // The inner empty array is the scope list, which stays empty for an API key scheme. The name
    // must match the key under securitySchemes in build().
    o["security"] = ordered_json::array({ordered_json{{"ClientOrigin", ordered_json::array()}}});
  } else {
    // An empty list states outright that the operation needs no credentials.
    o["security"] = ordered_json::array();
  }

  // Descriptions per status, in status order; several reasons of one status
  // are joined.
  std::map<int, std::string> errors;
  // The first reason for a status is stored as it is and later ones are appended. A route that
  // needs the origin header and lists its own 400 gets "Missing or invalid X-Zelvar-Origin header;
  // or " followed by its own text, because the header is added first.
  auto add = [&errors](int status, const std::string& text) {
    std::string& d = errors[status];
    d += d.empty() ? text : "; or " + text;
  };
  if (route.origin_required) add(400, "Missing or invalid X-Zelvar-Origin header");
  for (const RouteError& e : route.errors) add(e.status, e.description);
  // Added only when the route has not described 413 itself; otherwise its own wording would be
  // joined to this general one.
  if (route.body_record && !errors.count(413)) add(413, "request body larger than 64 MiB");

  ordered_json responses = ordered_json::object();
  responses[route.success ? "200" : "204"] = success_reply(route.success);
  for (const auto& [status, text] : errors) {
    responses[std::to_string(status)] = reply(text, schema_ref("ErrorResponse"));
  }
  // Set after the loop over errors, so for a validated route this reply replaces a 422 the route
  // may list itself: its body has another shape than ErrorResponse.
  if (route.validated()) {
    responses["422"] = reply("Validation Error", schema_ref("HTTPValidationError"));
  }
  // Covers the statuses not named above. "Error" must stay the key used under components/responses
  // in build().
  responses["default"] = ordered_json{{"$ref", "#/components/responses/Error"}};
  o["responses"] = std::move(responses);
  return o;
}

// Shifts each character by the distance from 'A' to 'a' without testing it, so the argument must
// consist of capital letters only: "GET" becomes "get", the form OpenAPI wants for its keys.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c - 'A' + 'a');
  return s;
}

ordered_json build() {
  ordered_json paths = ordered_json::object();
  for (const Route& route : ROUTES()) {
    // The first use of a path creates its object and later routes add their method to it, so GET
    // and POST on one path share an entry. Two routes with the same path and method would leave
    // only the later one.
    paths[route.path][lower(route.method)] = operation_json(route);
  }
  ordered_json components = {
      {"schemas", schemas()},
      {"responses", {{"Error", reply(GENERIC_ERROR_DESCRIPTION, schema_ref("ErrorResponse"))}}},
      {"securitySchemes",
       {{"ClientOrigin",
         {{"type", "apiKey"},
          {"in", "header"},
          {"name", "X-Zelvar-Origin"},
          {"description",
           "The client's kind: \"web\" for the web app or \"extension\" for the browser "
           "extension; any other value or none is refused with 400."}}}}},
  };
  // The version must stay at 3.1 or above, because the schemas use type lists with "null", which
  // OpenAPI 3.0 does not know.
  ordered_json doc = {
      {"openapi", "3.1.0"},
      {"info",
       {{"title", SERVICE_TITLE},
        {"version", SERVICE_VERSION},
        {"description",
         "Local daemon that pseudonymises sensitive entities in German legal and financial "
         "texts and re-identifies them. It answers only requests whose Host header names a "
         "loopback host, and only connections of the user it runs as. Every route except "
         "/health and /openapi.json needs the header X-Zelvar-Origin. Offsets are Unicode code "
         "point offsets."}}},
      {"servers", ordered_json::array({ordered_json{{"url", DEFAULT_SERVER},
                                                    {"description", "the default address"}}})},
      {"paths", std::move(paths)},
      {"components", std::move(components)},
  };
  return doc;
}

}  // namespace

const nlohmann::ordered_json& openapi_document() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait until build() has returned. If build() throws, the next call tries again.
  static const ordered_json doc = build();
  return doc;
}

}  // namespace zelvar
