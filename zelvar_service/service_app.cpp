#include "zelvar_service/service_app.h"

#include <httplib.h>

#include <charconv>
#include <exception>
#include <functional>
#include <variant>

#include <nlohmann/json.hpp>

#include "zelvar_service/api_records.h"
#include "zelvar_service/detect_workflow.h"
#include "zelvar_service/detection_ner.h"
#include "zelvar_service/document_routes.h"
#include "zelvar_service/http_error.h"
#include "zelvar_service/openapi.h"
#include "zelvar_service/origins.h"
#include "zelvar_service/exact_json.h"
#include "zelvar_service/store.h"
#include "zelvar_service/text.h"
#include "zelvar_service/vault_routes.h"

namespace zelvar {

using nlohmann::ordered_json;

namespace {

using RequestBody = std::variant<std::monostate, DetectRequest, ReidRequest, VaultEntryCreate,
                                 VaultEntryUpdate, EntityCreate, EntityUpdate, WordlistCreate>;

// What a handler receives once every input has passed validation.
struct Call {
  std::vector<std::string> params;  // decoded path parameters, in path order
  std::optional<std::string> q;
  std::optional<std::string> x_zelvar_origin;
  RequestBody body;

  int64_t int_param(size_t i) const { return std::stoll(params[i]); }
};

using BodyParser = std::function<std::optional<RequestBody>(const ordered_json&,
                                                            std::vector<Fault>*)>;

// A handler returns the reply's JSON, or null for 204 No Content.
using Handler = std::function<ordered_json(Store&, const Call&)>;

template <typename Record>
BodyParser body_of(std::optional<Record> (*parse)(const ordered_json&, std::vector<Fault>*)) {
  return [parse](const ordered_json& j, std::vector<Fault>* faults) -> std::optional<RequestBody> {
    std::optional<Record> r = parse(j, faults);
    if (!r) return std::nullopt;
    return RequestBody(std::move(*r));
  };
}

// A path template segment "{name}" is a text parameter, "{name:int}" an
// integer parameter; anything else is a literal segment.
struct Segment {
  std::string text;  // literal text, or the parameter's name
  bool is_param = false;
  bool is_int = false;
};

struct Route {
  std::string method;
  std::string path;  // the template as documented, "{name}" for parameters
  std::vector<Segment> segments;
  bool takes_query = false;  // reads the query parameter "q"
  BodyParser parse_body;     // empty: the route takes no body
  Handler handler;
};

std::vector<Segment> split_template(const std::string& path) {
  std::vector<Segment> out;
  size_t pos = 1;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string part = path.substr(pos, next - pos);
    Segment s;
    if (part.size() > 2 && part.front() == '{' && part.back() == '}') {
      s.is_param = true;
      s.text = part.substr(1, part.size() - 2);
      if (size_t colon = s.text.find(':'); colon != std::string::npos) {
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

// The documented form of a template: "{entry_id:int}" -> "{entry_id}".
std::string documented_path(const std::vector<Segment>& segments) {
  std::string out;
  for (const Segment& s : segments) out += s.is_param ? "/{" + s.text + "}" : "/" + s.text;
  return out;
}

const ordered_json NO_CONTENT = nullptr;

std::vector<Route> build_routes() {
  struct Row {
    const char* method;
    const char* path;
    bool takes_query;
    BodyParser parse_body;
    Handler handler;
  };
  std::vector<Row> rows = {
      {"GET", "/openapi.json", false, {},
       [](Store&, const Call&) { return openapi_document(); }},
      {"GET", "/health", false, {},
       [](Store& store, const Call&) {
         return ordered_json{{"status", "ok"},
                             {"version", SERVICE_VERSION},
                             {"vault_unlocked", store.unlocked()},
                             {"ner_loaded", is_ready()}};
       }},
      {"POST", "/detect", false, body_of(&parse_detect_request),
       [](Store& store, const Call& c) {
         require_origin(c.x_zelvar_origin);
         return post_detect(store, std::get<DetectRequest>(c.body));
       }},
      {"POST", "/reid", false, body_of(&parse_reid_request),
       [](Store& store, const Call& c) {
         require_origin(c.x_zelvar_origin);
         return post_reid(store, std::get<ReidRequest>(c.body));
       }},
      {"GET", "/vault", true, {},
       [](Store& store, const Call& c) { return list_vault(store, c.x_zelvar_origin, c.q); }},
      {"POST", "/vault/entries", false, body_of(&parse_vault_entry_create),
       [](Store& store, const Call& c) {
         return add_vault_entry(store, c.x_zelvar_origin, std::get<VaultEntryCreate>(c.body));
       }},
      {"PATCH", "/vault/entries/{token}", false, body_of(&parse_vault_entry_update),
       [](Store& store, const Call& c) {
         return update_vault_entry(store, c.x_zelvar_origin, c.params[0],
                                   std::get<VaultEntryUpdate>(c.body));
       }},
      {"DELETE", "/vault/entries/{token}", false, {},
       [](Store& store, const Call& c) {
         delete_vault_entry(store, c.x_zelvar_origin, c.params[0]);
         return NO_CONTENT;
       }},
      {"GET", "/docs", false, {},
       [](Store& store, const Call& c) { return list_docs(store, c.x_zelvar_origin); }},
      {"GET", "/docs/{doc_id}", false, {},
       [](Store& store, const Call& c) { return get_doc(store, c.x_zelvar_origin, c.params[0]); }},
      {"DELETE", "/docs/{doc_id}", false, {},
       [](Store& store, const Call& c) {
         delete_doc(store, c.x_zelvar_origin, c.params[0]);
         return NO_CONTENT;
       }},
      {"POST", "/docs/{doc_id}/entities", false, body_of(&parse_entity_create),
       [](Store& store, const Call& c) {
         return add_entity(store, c.x_zelvar_origin, c.params[0], std::get<EntityCreate>(c.body));
       }},
      {"PATCH", "/entities/{entity_id}", false, body_of(&parse_entity_update),
       [](Store& store, const Call& c) {
         return patch_entity(store, c.x_zelvar_origin, c.params[0],
                             std::get<EntityUpdate>(c.body));
       }},
      {"DELETE", "/entities/{entity_id}", false, {},
       [](Store& store, const Call& c) {
         delete_entity(store, c.x_zelvar_origin, c.params[0]);
         return NO_CONTENT;
       }},
      {"GET", "/wordlists", false, {},
       [](Store& store, const Call& c) { return list_wordlists(store, c.x_zelvar_origin); }},
      {"POST", "/wordlists", false, body_of(&parse_wordlist_create),
       [](Store& store, const Call& c) {
         return add_wordlist(store, c.x_zelvar_origin, std::get<WordlistCreate>(c.body));
       }},
      {"DELETE", "/wordlists/{entry_id:int}", false, {},
       [](Store& store, const Call& c) {
         delete_wordlist(store, c.x_zelvar_origin, c.int_param(0));
         return NO_CONTENT;
       }},
  };
  std::vector<Route> routes;
  for (Row& row : rows) {
    Route r;
    r.method = row.method;
    r.segments = split_template(row.path);
    r.path = documented_path(r.segments);
    r.takes_query = row.takes_query;
    r.parse_body = std::move(row.parse_body);
    r.handler = std::move(row.handler);
    routes.push_back(std::move(r));
  }
  return routes;
}

const std::vector<Route>& ROUTES() {
  static const std::vector<Route> routes = build_routes();
  return routes;
}

// ---- Replies -------------------------------------------------------------

std::string dump(const ordered_json& j) {
  return dump_exact_json(j);
}

HttpReply json_reply(int status, const ordered_json& body) {
  HttpReply r;
  r.status = status;
  r.body = dump(body);
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

HttpReply detail_reply(int status, std::string_view detail) {
  return json_reply(status, ordered_json{{"detail", detail}});
}

ordered_json fault_json(const Fault& f) {
  return ordered_json{{"loc", f.loc}, {"msg", f.msg}, {"type", f.type}};
}

HttpReply validation_reply(const std::vector<Fault>& faults) {
  ordered_json detail = ordered_json::array();
  for (const Fault& f : faults) detail.push_back(fault_json(f));
  return json_reply(422, ordered_json{{"detail", std::move(detail)}});
}

// ---- Request parsing ------------------------------------------------------

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes (and '+' as a space in a query); a '%' that starts no
// valid escape stays as it is. The result may be any bytes.
std::string percent_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (true) {
    size_t next = s.find(sep, pos);
    if (next == std::string_view::npos) {
      out.push_back(s.substr(pos));
      return out;
    }
    out.push_back(s.substr(pos, next - pos));
    pos = next + 1;
  }
}

// The last value of query parameter `name`, decoded; nullopt when absent.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  std::optional<std::string> value;
  if (query.empty()) return value;
  for (std::string_view pair : split(query, '&')) {
    size_t eq = pair.find('=');
    std::string key = percent_decode(pair.substr(0, eq), true);
    if (key != name) continue;
    value = eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
  }
  return value;
}

bool parse_int64(std::string_view s, int64_t* out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size();
}

// The deepest nesting of arrays and objects in `body`, counted without
// parsing, so that a hostile body is refused before any parser recurses.
// Stops counting once `limit` is exceeded.
int json_depth(std::string_view body, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

Fault body_fault(const char* msg, const char* type) {
  return Fault{ordered_json::array({"body"}), msg, type};
}

// Reads the JSON body, or records why it cannot be read.
std::optional<ordered_json> read_json_body(const std::string& body, std::vector<Fault>* faults) {
  if (body.empty()) {
    faults->push_back(body_fault("Field required", "missing"));
    return std::nullopt;
  }
  if (!is_valid_utf8(body)) {
    faults->push_back(body_fault("Body is not valid UTF-8", "utf8_invalid"));
    return std::nullopt;
  }
  if (json_depth(body, MAX_JSON_DEPTH) > MAX_JSON_DEPTH) {
    faults->push_back(body_fault("JSON is nested deeper than 64 levels", "json_too_deep"));
    return std::nullopt;
  }
  try {
    // Integers beyond 64 bits keep their digits (clients' occurrences).
    return parse_exact_json(body);
  } catch (const ordered_json::parse_error& e) {
    Fault f{ordered_json::array({"body", static_cast<int64_t>(e.byte)}), "JSON decode error",
            "json_invalid"};
    faults->push_back(std::move(f));
    return std::nullopt;
  }
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A route whose template fits the raw path segments; fills the decoded
// parameters (still unvalidated).
bool match_path(const Route& r, const std::vector<std::string_view>& raw,
                std::vector<std::string>* params) {
  if (raw.size() != r.segments.size()) return false;
  params->clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    const Segment& s = r.segments[i];
    if (s.is_param) {
      if (raw[i].empty()) return false;
      params->push_back(percent_decode(raw[i], false));
    } else if (raw[i] != s.text) {
      return false;
    }
  }
  return true;
}

const char* const ALLOWED_METHODS = "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT";

bool is_preflight(const HttpRequest& request) {
  return request.method == "OPTIONS" && request.header("Origin") &&
         request.header("Access-Control-Request-Method");
}

HttpReply preflight_reply(const HttpRequest& request) {
  std::string origin = *request.header("Origin");
  if (!is_allowed_origin(origin)) {
    HttpReply r = detail_reply(400, "Disallowed CORS origin");
    r.headers.emplace_back("Vary", "Origin");
    return r;
  }
  HttpReply r;
  r.status = 200;
  r.body = "OK";
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"},
               {"Access-Control-Allow-Origin", origin},
               {"Access-Control-Allow-Methods", ALLOWED_METHODS},
               {"Access-Control-Max-Age", "600"},
               {"Vary", "Origin"}};
  // Any request header is allowed: echo what the browser asks for.
  if (auto asked = request.header("Access-Control-Request-Headers"); asked && !asked->empty()) {
    r.headers.emplace_back("Access-Control-Allow-Headers", *asked);
  }
  return r;
}

HttpReply dispatch(Store& store, const HttpRequest& request) {
  if (request.body.size() > MAX_BODY_BYTES) return detail_reply(413, "request body too large");

  std::string_view target = request.target;
  size_t qmark = target.find('?');
  std::string_view path = target.substr(0, qmark);
  std::string_view query = qmark == std::string_view::npos ? "" : target.substr(qmark + 1);
  if (path.empty() || path.front() != '/') return detail_reply(404, "Not Found");
  std::vector<std::string_view> raw = split(path.substr(1), '/');

  const Route* route = nullptr;
  std::vector<std::string> params;
  std::string allow;
  for (const Route& r : ROUTES()) {
    std::vector<std::string> candidate;
    if (!match_path(r, raw, &candidate)) continue;
    if (r.method == request.method) {
      route = &r;
      params = std::move(candidate);
      break;
    }
    allow += allow.empty() ? r.method : ", " + r.method;
  }
  if (!route) {
    if (allow.empty()) return detail_reply(404, "Not Found");
    HttpReply r = detail_reply(405, "Method Not Allowed");
    r.headers.emplace_back("Allow", allow);
    return r;
  }

  // Validation of every declared input, before the handler and so before
  // the client-origin check; all faults are reported together.
  std::vector<Fault> faults;
  Call call;
  size_t param_index = 0;
  for (const Segment& s : route->segments) {
    if (!s.is_param) continue;
    const std::string& value = params[param_index++];
    ordered_json loc = ordered_json::array({"path", s.text});
    if (!is_valid_utf8(value)) {
      faults.push_back(Fault{loc, "Input should be a valid string, unable to parse raw data as "
                                  "a unicode string", "string_unicode"});
    } else if (int64_t n; s.is_int && !parse_int64(value, &n)) {
      faults.push_back(Fault{loc, "Input should be a valid integer, unable to parse string as "
                                  "an integer", "int_parsing"});
    }
  }
  call.params = std::move(params);
  if (route->takes_query) {
    call.q = query_value(query, "q");
    if (call.q && !is_valid_utf8(*call.q)) {
      faults.push_back(Fault{ordered_json::array({"query", "q"}),
                             "Input should be a valid string, unable to parse raw data as a "
                             "unicode string", "string_unicode"});
    }
  }
  if (route->parse_body) {
    if (std::optional<ordered_json> body = read_json_body(request.body, &faults)) {
      if (auto parsed = route->parse_body(*body, &faults)) call.body = std::move(*parsed);
    }
  }
  if (!faults.empty()) return validation_reply(faults);
  call.x_zelvar_origin = request.header("X-Zelvar-Origin");

  ordered_json result = route->handler(store, call);
  if (result.is_null()) {
    HttpReply r;
    r.status = 204;
    return r;
  }
  return json_reply(200, result);
}

// Fills the reply of a request that the server refused by itself (an
// oversized or malformed request) with an error body; keeps a body that the
// application wrote.
void fill_server_error(int status, httplib::Response& res) {
  if (!res.body.empty()) return;
  const char* detail = status == 413   ? "request body too large"
                       : status == 414 ? "request target too long"
                       : status == 404 ? "Not Found"
                       : status == 405 ? "Method Not Allowed"
                                       : "Bad Request";
  HttpReply r = detail_reply(status, detail);
  res.set_content(r.body, "application/json");
}

// The request without its body, which the CORS decision does not need.
HttpRequest head_of(const httplib::Request& req) {
  HttpRequest r;
  r.method = req.method;
  r.target = req.target;
  for (const auto& [name, value] : req.headers) r.headers.emplace_back(name, value);
  return r;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_iequals(key, name)) return value;
  }
  return std::nullopt;
}

const std::vector<RouteInfo>& route_table() {
  static const std::vector<RouteInfo> table = [] {
    std::vector<RouteInfo> out;
    for (const Route& r : ROUTES()) out.push_back(RouteInfo{r.method, r.path});
    return out;
  }();
  return table;
}

HeaderList cors_reply_headers(const HttpRequest& request) {
  HeaderList out;
  if (auto origin = request.header("Origin"); origin && is_allowed_origin(*origin)) {
    out.emplace_back("Access-Control-Allow-Origin", *origin);
  }
  out.emplace_back("Vary", "Origin");
  return out;
}

ServiceApp::ServiceApp(Store& store) : store_(store) {
  ROUTES();  // built here so that the first request pays nothing
}

HttpReply ServiceApp::handle(const HttpRequest& request) const {
  if (is_preflight(request)) return preflight_reply(request);
  HttpReply reply;
  try {
    reply = dispatch(store_, request);
  } catch (const HttpError& e) {
    reply = detail_reply(e.status(), e.detail());
  } catch (...) {
    reply = detail_reply(500, "Internal Server Error");
  }
  for (auto& h : cors_reply_headers(request)) reply.headers.push_back(std::move(h));
  return reply;
}

void ServiceApp::install(httplib::Server& server) const {
  server.set_payload_max_length(MAX_BODY_BYTES);
  auto forward = [this](const httplib::Request& req, httplib::Response& res) {
    HttpRequest request = head_of(req);
    request.body = req.body;
    HttpReply reply = handle(request);
    res.status = reply.status;
    std::string content_type;
    for (auto& [name, value] : reply.headers) {
      if (ascii_iequals(name, "Content-Type")) {
        content_type = value;
      } else {
        res.set_header(name, value);
      }
    }
    if (!reply.body.empty()) res.set_content(std::move(reply.body), content_type);
  };
  // The server refuses a POST, PUT or PATCH without a length with a bare
  // 400; such a request simply has no body, which validation answers.
  server.set_pre_routing_handler([forward](const httplib::Request& req, httplib::Response& res) {
    bool body_method = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    if (body_method && !req.has_header("Content-Length") &&
        !req.has_header("Transfer-Encoding")) {
      forward(req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Routing is the application's own: the server's patterns only hand every
  // request of every method to it. The path is at most the server's target
  // limit long, which keeps the pattern match shallow.
  const std::string any = "[\\s\\S]*";
  server.Get(any, forward);
  server.Post(any, forward);
  server.Put(any, forward);
  server.Patch(any, forward);
  server.Delete(any, forward);
  server.Options(any, forward);

  // Replies the server makes by itself (413 for an oversized body, 400 for a
  // malformed request, 414 for a long target) get the JSON error shape and
  // the CORS headers; replies of the application pass unchanged.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty() || res.has_header("Vary")) return httplib::Server::HandlerResponse::Unhandled;
    fill_server_error(res.status, res);
    for (auto& [name, value] : cors_reply_headers(head_of(req))) res.set_header(name, value);
    return httplib::Server::HandlerResponse::Handled;
  }));
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(dump(ordered_json{{"detail", "Internal Server Error"}}),
                        "application/json");
      });
}

}  // namespace zelvar
