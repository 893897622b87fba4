#include "zelvar_service/service_app.h"

#include <charconv>
#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>
#include <set>

#include "zelvar_service/api_records.h"
#include "zelvar_service/exact_json.h"
#include "zelvar_service/http_error.h"
#include "zelvar_service/log.h"
#include "zelvar_service/origins.h"
#include "zelvar_service/route_table.h"
#include "zelvar_service/store.h"
#include "zelvar_service/text.h"

namespace zelvar {

using nlohmann::ordered_json;

namespace {

// ---- Replies -------------------------------------------------------------

HttpReply json_reply(int status, ordered_json body) {
  HttpReply r;
  r.status = status;
  r.body = dump_exact_json(std::move(body));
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
    value =
        eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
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
  } catch (const ordered_json::out_of_range&) {
    // A number beyond the range of a double; the parser refuses it rather
    // than make it infinite.
    faults->push_back(body_fault("Number out of range", "json_invalid"));
  } catch (const ordered_json::exception&) {
    faults->push_back(body_fault("JSON decode error", "json_invalid"));
  }
  return std::nullopt;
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

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

std::vector<std::string_view> raw_segments(std::string_view path) {
  if (path.empty() || path.front() != '/') return {};
  return split(path.substr(1), '/');
}

// The template of the first route whose path fits, whatever its method;
// "-" when none does. Route templates are what the log may name.
std::string route_template(std::string_view target) {
  std::vector<std::string_view> raw = raw_segments(path_of(target));
  std::vector<std::string> ignored;
  for (const Route& r : ROUTES()) {
    if (match_path(r, raw, &ignored)) return r.path;
  }
  return "-";
}

// The methods the routes of this path serve, for a preflight; all methods
// of the table when no route fits.
std::string methods_of(std::string_view target) {
  std::vector<std::string_view> raw = raw_segments(path_of(target));
  std::set<std::string> fitting, all;
  std::vector<std::string> ignored;
  for (const Route& r : ROUTES()) {
    all.insert(r.method);
    if (match_path(r, raw, &ignored)) fitting.insert(r.method);
  }
  std::string out;
  for (const std::string& m : fitting.empty() ? all : fitting) out += out.empty() ? m : ", " + m;
  return out;
}

bool is_preflight(const HttpRequest& request) {
  return request.method == "OPTIONS" && request.header("Origin") &&
         request.header("Access-Control-Request-Method");
}

HttpReply preflight_reply(const HttpRequest& request, const OriginPolicy& policy) {
  std::string origin = *request.header("Origin");
  if (!is_allowed_origin(origin, policy)) {
    HttpReply r = detail_reply(400, "Disallowed CORS origin");
    r.headers.emplace_back("Vary", "Origin");
    return r;
  }
  HttpReply r;
  r.status = 200;
  r.body = "OK";
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"},
               {"Access-Control-Allow-Origin", origin},
               {"Access-Control-Allow-Methods", methods_of(request.target)},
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
  std::vector<std::string_view> raw = raw_segments(path);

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

  // Validation of every declared input, before the client-origin check;
  // all faults are reported together.
  std::vector<Fault> faults;
  Call call;
  size_t param_index = 0;
  for (const Segment& s : route->segments) {
    if (!s.is_param) continue;
    const std::string& value = params[param_index++];
    ordered_json loc = ordered_json::array({"path", s.text});
    if (!is_valid_utf8(value)) {
      faults.push_back(Fault{loc,
                             "Input should be a valid string, unable to parse raw data as "
                             "a unicode string",
                             "string_unicode"});
    } else if (int64_t n; s.is_int && !parse_int64(value, &n)) {
      faults.push_back(Fault{loc,
                             "Input should be a valid integer, unable to parse string as "
                             "an integer",
                             "int_parsing"});
    }
  }
  call.params = std::move(params);
  if (route->query) {
    call.q = query_value(query, "q");
    if (call.q && !is_valid_utf8(*call.q)) {
      faults.push_back(Fault{ordered_json::array({"query", "q"}),
                             "Input should be a valid string, unable to parse raw data as a "
                             "unicode string",
                             "string_unicode"});
    }
  }
  if (route->parse_body) {
    if (std::optional<ordered_json> body = read_json_body(request.body, &faults)) {
      if (auto parsed = route->parse_body(*body, &faults)) call.body = std::move(*parsed);
    }
  }
  if (!faults.empty()) return validation_reply(faults);
  // The one client-origin check, for every route that requires it.
  if (route->origin_required) require_origin(request.header("X-Zelvar-Origin"));

  ordered_json result = route->handler(store, call);
  if (result.is_null()) {
    HttpReply r;
    r.status = 204;
    return r;
  }
  return json_reply(200, std::move(result));
}

// The request's method for the log: a method of the route table, or "?"
// for anything else, which is client text.
std::string_view loggable_method(std::string_view method) {
  static const std::set<std::string, std::less<>> KNOWN = {"DELETE", "GET",  "HEAD", "OPTIONS",
                                                           "PATCH",  "POST", "PUT",  "TRACE"};
  if (method.empty()) return "-";
  return KNOWN.count(method) ? method : "?";
}

void log_request(const HttpRequest& request, int status,
                 std::chrono::steady_clock::time_point start) {
  if (!log_enabled(LogLevel::kInfo)) return;
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.1f", static_cast<double>(us) / 1000.0);
  std::string line;
  line += loggable_method(request.method);
  line += ' ';
  line += request.target.empty() ? std::string("-") : route_template(request.target);
  line += ' ';
  line += std::to_string(status);
  line += ' ';
  line += ms;
  line += " ms";
  log_line(LogLevel::kInfo, line);
}

// The cause of a 500 for the log. Messages of the JSON library can quote
// the input they choked on, so only their kind is logged.
std::string failure_cause(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ordered_json::exception& e) {
    return "JSON library error " + std::to_string(e.id);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

}  // namespace

const std::vector<RouteInfo>& route_table() {
  static const std::vector<RouteInfo> table = [] {
    std::vector<RouteInfo> out;
    for (const Route& r : ROUTES()) out.push_back(RouteInfo{r.method, r.path});
    return out;
  }();
  return table;
}

HeaderList cors_reply_headers(const HttpRequest& request, const OriginPolicy& policy) {
  HeaderList out;
  if (auto origin = request.header("Origin"); origin && is_allowed_origin(*origin, policy)) {
    out.emplace_back("Access-Control-Allow-Origin", *origin);
  }
  out.emplace_back("Vary", "Origin");
  return out;
}

ServiceApp::ServiceApp(Store& store, AppConfig config) : store_(store), config_(std::move(config)) {
  ROUTES();  // built here so that the first request pays nothing
}

HttpReply ServiceApp::handle(const HttpRequest& request) const {
  const auto start = std::chrono::steady_clock::now();
  HttpReply reply;
  // A page whose domain a rebinding DNS answer points at 127.0.0.1 is
  // same-origin to the daemon; the Host header it sends still names its
  // own domain, and that is refused before anything else happens.
  std::optional<std::string> host = request.header("Host");
  if (!host || !is_allowed_host(*host, config_.listen_host)) {
    reply = detail_reply(400, HOST_HEADER_MESSAGE);
    reply.headers.emplace_back("Vary", "Origin");
    log_request(request, reply.status, start);
    return reply;
  }
  if (is_preflight(request)) {
    reply = preflight_reply(request, config_.origins);
    log_request(request, reply.status, start);
    return reply;
  }
  try {
    reply = dispatch(store_, request);
  } catch (const HttpError& e) {
    reply = detail_reply(e.status(), e.detail());
  } catch (...) {
    log_line(LogLevel::kError, std::string(loggable_method(request.method)) + " " +
                                   route_template(request.target) +
                                   " failed with 500: " + failure_cause(std::current_exception()));
    reply = detail_reply(500, "Internal Server Error");
  }
  for (auto& h : cors_reply_headers(request, config_.origins))
    reply.headers.push_back(std::move(h));
  log_request(request, reply.status, start);
  return reply;
}

HttpReply ServiceApp::error_reply(int status, std::string_view detail,
                                  const HttpRequest& head) const {
  const auto start = std::chrono::steady_clock::now();
  HttpReply reply = detail_reply(status, detail);
  for (auto& h : cors_reply_headers(head, config_.origins)) reply.headers.push_back(std::move(h));
  log_request(head, status, start);
  return reply;
}

bool ServiceApp::answers_inline(const HttpRequest& request) const {
  if (request.method == "OPTIONS") return true;
  if (request.method != "GET") return false;
  std::string_view path = path_of(request.target);
  return path == "/health" || path == "/openapi.json";
}

}  // namespace zelvar
