/*
 * Holds the daemon's HTTP routes as one literal table and turns it into the Route objects that the
 * request frame and the API description work from. Each row pairs a path template and its
 * documented texts with a body parser and a handler. split_template cuts the template into
 * segments, and the documented path is rebuilt from those. By the time a handler runs, dispatch
 * has filled the Call with decoded parameters and a parsed body, so the handlers mostly unpack it
 * and pass it on to the vault, document and detection functions. ROUTES builds the list once and
 * shares it read-only.
 */
#include "zelvar_service/route_table.h"

#include <utility>

#include "zelvar_service/detect_workflow.h"
#include "zelvar_service/detection_ner.h"
#include "zelvar_service/document_routes.h"
#include "zelvar_service/openapi.h"
#include "zelvar_service/service_app.h"
#include "zelvar_service/store.h"
#include "zelvar_service/vault_routes.h"

namespace zelvar {

using nlohmann::ordered_json;

namespace {

// Adapts a parser of one record type to the common BodyParser signature by wrapping its result in
// the RequestBody variant. Record is deduced from the function pointer, so the parser named in a
// row decides which alternative the handler must take out with std::get.
template <typename Record>
BodyParser body_of(std::optional<Record> (*parse)(const ordered_json&, std::vector<Fault>*)) {
  return [parse](const ordered_json& j, std::vector<Fault>* faults) -> std::optional<RequestBody> {
    std::optional<Record> r = parse(j, faults);
    // The parser must have added a fault when it gives nullopt: dispatch stops only on a non-empty
    // fault list, and would otherwise call the handler with an empty variant, where std::get
    // throws.
    if (!r) return std::nullopt;
    return RequestBody(std::move(*r));
  };
}

// A null result is what dispatch turns into a 204 without a body; any other JSON becomes a 200.
const ordered_json NO_CONTENT = nullptr;

// The documented form of a template: "{entry_id:int}" -> "{entry_id}".
std::string documented_path(const std::vector<Segment>& segments) {
  std::string out;
  for (const Segment& s : segments) out += s.is_param ? "/{" + s.text + "}" : "/" + s.text;
  return out;
}

constexpr const char* UNKNOWN_TYPE = "unknown entity type: <type>";

std::vector<Route> build_routes() {
  // A route as the table spells it. Rows are initialised by position and several neighbouring
  // fields are const char*, so two swapped texts still compile; keep the field order and the rows
  // in step.
  struct Row {
    const char* method;
    const char* path;
    const char* operation_id;
    const char* summary;
    const char* query;
    const char* body_record;
    BodyParser parse_body;
    bool origin_required;
    const char* success;
    std::vector<RouteError> errors;
    Handler handler;
  };
  // Dispatch takes the first row that fits both path and method. Rows that fit the path alone
  // supply the Allow header of a 405, in this order: a PUT to /docs/x gets "GET, DELETE". A row
  // without a body has nullptr as its record and an empty parser, which dispatch tests before
  // reading the body.
  std::vector<Row> rows = {
      {"GET",
       "/openapi.json",
       "openapi",
       "This API description",
       nullptr,
       nullptr,
       {},
       false,
       "any",
       {},
       [](Store&, Call&) { return openapi_document(); }},
      {"GET",
       "/health",
       "health",
       "Liveness and readiness",
       nullptr,
       nullptr,
       {},
       false,
       "HealthResponse",
       {},
       [](Store& store, Call&) {
         return ordered_json{{"status", "ok"},
                             {"version", SERVICE_VERSION},
                             {"vault_unlocked", store.unlocked()},
                             {"ner_loaded", is_ready()}};
       }},
      {"POST",
       "/detect",
       "post_detect",
       "Detect entities, pseudonymise and store the document",
       nullptr,
       "DetectRequest",
       body_of(&parse_detect_request),
       true,
       "DetectResponse",
       {{503, "the daemon is shutting down and stopped the detection"}},
       [](Store& store, Call& c) {
         // Moves the text out of the call instead of copying it; nothing reads the body after the
         // handler.
         return post_detect(store, std::move(std::get<DetectRequest>(c.body)));
       }},
      {"POST",
       "/reid",
       "post_reid",
       "Replace known tokens by their cleartext",
       nullptr,
       "ReidRequest",
       body_of(&parse_reid_request),
       true,
       "ReidResponse",
       {{413, "request body, or the reply that it would need, larger than 64 MiB"}},
       [](Store& store, Call& c) { return post_reid(store, std::get<ReidRequest>(c.body)); }},
      {"GET",
       "/vault",
       "list_vault",
       "List or search the vault entries, most recently used first",
       "text searched in cleartext, token and type",
       nullptr,
       {},
       true,
       "array:VaultEntry",
       {},
       [](Store& store, Call& c) { return list_vault(store, c.q); }},
      {"POST",
       "/vault/entries",
       "add_vault_entry",
       "Add or refresh a vault entry",
       nullptr,
       "VaultEntryCreate",
       body_of(&parse_vault_entry_create),
       true,
       "VaultEntry",
       {{400, UNKNOWN_TYPE}},
       [](Store& store, Call& c) {
         return add_vault_entry(store, std::get<VaultEntryCreate>(c.body));
       }},
      {"PATCH",
       "/vault/entries/{token}",
       "update_vault_entry",
       "Replace an entry's cleartext",
       nullptr,
       "VaultEntryUpdate",
       body_of(&parse_vault_entry_update),
       true,
       "VaultEntry",
       {{404, "token not found"}},
       [](Store& store, Call& c) {
         // Parameters are percent-decoded after the path is split, so a token sent as "a%2Fb"
         // arrives here as "a/b" and still counts as one segment.
         return update_vault_entry(store, c.params[0], std::get<VaultEntryUpdate>(c.body));
       }},
      {"DELETE",
       "/vault/entries/{token}",
       "delete_vault_entry",
       "Delete a vault entry",
       nullptr,
       nullptr,
       {},
       true,
       nullptr,
       {{404, "token not found"}},
       [](Store& store, Call& c) {
         delete_vault_entry(store, c.params[0]);
         // Reached only if the deletion did not throw; an HttpError becomes its own reply in
         // ServiceApp::handle.
         return NO_CONTENT;
       }},
      {"GET",
       "/docs",
       "list_docs",
       "List the stored documents, newest first",
       nullptr,
       nullptr,
       {},
       true,
       "array:DocumentSummary",
       {},
       [](Store& store, Call&) { return list_docs(store); }},
      {"GET",
       "/docs/{doc_id}",
       "get_doc",
       "A stored document with text and entities",
       nullptr,
       nullptr,
       {},
       true,
       "Document",
       {{404, "document not found"}},
       [](Store& store, Call& c) { return get_doc(store, c.params[0]); }},
      {"DELETE",
       "/docs/{doc_id}",
       "delete_doc",
       "Delete a document and its entities",
       nullptr,
       nullptr,
       {},
       true,
       nullptr,
       {{404, "document not found"}},
       [](Store& store, Call& c) {
         delete_doc(store, c.params[0]);
         return NO_CONTENT;
       }},
      {"POST",
       "/docs/{doc_id}/entities",
       "add_entity",
       "Add an entity to a document by hand",
       nullptr,
       "EntityCreate",
       body_of(&parse_entity_create),
       true,
       "Entity",
       {{400, UNKNOWN_TYPE}, {400, "cleartext must not be empty"}, {404, "document not found"}},
       [](Store& store, Call& c) {
         return add_entity(store, c.params[0], std::get<EntityCreate>(c.body));
       }},
      {"PATCH",
       "/entities/{entity_id}",
       "patch_entity",
       "Set an entity's status",
       nullptr,
       "EntityUpdate",
       body_of(&parse_entity_update),
       true,
       "Entity",
       {{400, "invalid status"}, {400, "no fields to update"}, {404, "entity not found"}},
       [](Store& store, Call& c) {
         return patch_entity(store, c.params[0], std::get<EntityUpdate>(c.body));
       }},
      {"DELETE",
       "/entities/{entity_id}",
       "delete_entity",
       "Delete an entity",
       nullptr,
       nullptr,
       {},
       true,
       nullptr,
       {{404, "entity not found"}},
       [](Store& store, Call& c) {
         delete_entity(store, c.params[0]);
         return NO_CONTENT;
       }},
      {"GET",
       "/wordlists",
       "list_wordlists",
       "All word-list terms by type and surface",
       nullptr,
       nullptr,
       {},
       true,
       "array:WordlistEntry",
       {},
       [](Store& store, Call&) { return list_wordlists(store); }},
      {"POST",
       "/wordlists",
       "add_wordlist",
       "Add a word-list term",
       nullptr,
       "WordlistCreate",
       body_of(&parse_wordlist_create),
       true,
       "WordlistEntry",
       {{400, UNKNOWN_TYPE}, {400, "surface must not be empty"}, {409, "entry already exists"}},
       [](Store& store, Call& c) { return add_wordlist(store, std::get<WordlistCreate>(c.body)); }},
      {"DELETE",
       "/wordlists/{entry_id:int}",
       "delete_wordlist",
       "Delete a word-list term",
       nullptr,
       nullptr,
       {},
       true,
       nullptr,
       {{404, "entry not found"}},
       [](Store& store, Call& c) {
         // The ":int" in the template makes dispatch check this text first. Without it, "abc"
         // would reach std::stoll, throw and end as a 500 instead of a 422.
         delete_wordlist(store, c.int_param(0));
         return NO_CONTENT;
       }},
  };
  std::vector<Route> routes;
  routes.reserve(rows.size());
  for (Row& row : rows) {
    Route r;
    r.method = row.method;
    r.segments = split_template(row.path);
    // Needs the segments set just above; the documented form drops the ":int" suffix.
    r.path = documented_path(r.segments);
    r.operation_id = row.operation_id;
    r.summary = row.summary;
    // Stays a pointer, because nullptr and not an empty text marks a route without a query
    // parameter.
    r.query = row.query;
    r.body_record = row.body_record;
    r.parse_body = std::move(row.parse_body);
    r.origin_required = row.origin_required;
    r.success = row.success;
    r.errors = std::move(row.errors);
    r.handler = std::move(row.handler);
    routes.push_back(std::move(r));
  }
  return routes;
}

}  // namespace

bool Route::validated() const {
  if (query || body_record) return true;
  for (const Segment& s : segments) {
    // Text parameters count too, since dispatch rejects those that are not valid UTF-8.
    if (s.is_param) return true;
  }
  return false;
}

// For "/wordlists/{entry_id:int}" the first pass yields the literal "wordlists" and the second the
// integer parameter "entry_id". Literal segments are later compared with the raw, undecoded
// request path.
std::vector<Segment> split_template(const std::string& path) {
  std::vector<Segment> out;
  size_t pos = 1;
  // With "<=", a path ending in a slash yields a last empty segment, just as raw_segments does for
  // requests, so both sides have equal counts.
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    // Without this, next + 1 would wrap from npos to 0 and the loop would start over.
    if (next == std::string::npos) next = path.size();
    std::string part = path.substr(pos, next - pos);
    Segment s;
    // A bare "{}" has no name and stays literal.
    if (part.size() > 2 && part.front() == '{' && part.back() == '}') {
      s.is_param = true;
      s.text = part.substr(1, part.size() - 2);
      if (size_t colon = s.text.find(':'); colon != std::string::npos) {
        // Read before the resize cuts the suffix off. A suffix other than "int" is dropped as well
        // and leaves a text parameter.
        s.is_int = s.text.substr(colon + 1) == "int";
        s.text.resize(colon);
      }
    } else {
      s.text = std::move(part);
    }
    out.push_back(std::move(s));
    pos = next + 1;
  }
  return out;
}

const std::vector<Route>& ROUTES() {
  // Never changed after construction, so dispatch can keep a pointer to a Route while it handles a
  // request.
  static const std::vector<Route> routes = build_routes();
  return routes;
}

}  // namespace zelvar
