// The daemon's routes, written once: method, path, parameters, body record,
// whether the client-origin header is required, the replies each can give,
// and the handler. The request frame routes and checks by this table, and
// the API description at /openapi.json is built from it, so the two cannot
// drift apart.
#ifndef ZELVAR_SERVICE_ROUTE_TABLE_H_
#define ZELVAR_SERVICE_ROUTE_TABLE_H_

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zelvar_service/api_records.h"

namespace zelvar {

class Store;

using RequestBody = std::variant<std::monostate, DetectRequest, ReidRequest, VaultEntryCreate,
                                 VaultEntryUpdate, EntityCreate, EntityUpdate, WordlistCreate>;

// What a handler receives once every input has passed validation and the
// client-origin header has been checked.
struct Call {
  std::vector<std::string> params;  // decoded path parameters, in path order
  std::optional<std::string> q;     // the query parameter, when the route reads one
  RequestBody body;

  int64_t int_param(size_t i) const { return std::stoll(params[i]); }
};

using BodyParser =
    std::function<std::optional<RequestBody>(const nlohmann::ordered_json&, std::vector<Fault>*)>;

// A handler returns the reply's JSON, or null for 204 No Content. It ends a
// request early with HttpError. The call is its own: it may move the body
// out (a detection's text is large).
using Handler = std::function<nlohmann::ordered_json(Store&, Call&)>;

// One path segment of a template: "{name}" is a text parameter,
// "{name:int}" an integer one; anything else is literal.
struct Segment {
  std::string text;  // literal text, or the parameter's name
  bool is_param = false;
  bool is_int = false;
};

// A reply a route gives besides its success and the frame's own replies.
struct RouteError {
  int status;
  const char* description;
};

struct Route {
  std::string method;  // "GET"
  std::string path;    // as documented: "/wordlists/{entry_id}"
  std::vector<Segment> segments;
  const char* operation_id;  // the handler's name
  const char* summary;
  const char* query;               // description of query parameter "q", or nullptr
  const char* body_record;         // component schema of the body, or nullptr
  BodyParser parse_body;           // set exactly when body_record is
  bool origin_required;            // X-Zelvar-Origin must be "web" or "extension"
  const char* success;             // 200 schema: a name, "array:<name>", "any"; nullptr: 204
  std::vector<RouteError> errors;  // 400, 404, 409, 413 of the handler itself
  Handler handler;

  // True when the frame validates an input of this route (422 possible).
  bool validated() const;
};

// The routes in table order. Built on first use; thread-safe.
const std::vector<Route>& ROUTES();

// The parsed segments of a path template.
std::vector<Segment> split_template(const std::string& path);

}  // namespace zelvar

#endif  // ZELVAR_SERVICE_ROUTE_TABLE_H_
