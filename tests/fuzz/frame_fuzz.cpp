// Fuzz target: one whole request through the application object (no
// sockets): method, target (path and query) and body bytes pass validation
// and routing and end as a reply. Properties: handle() returns, the reply is
// never a 5xx (a 500 means an input reached a fault that validation should
// have refused), and a JSON reply body is JSON.
//
// Input: byte 0 chooses the method (bits 0-2) and the headers (bit 3 the
// client-origin header, bit 6 its value, bit 4 a browser Origin, bit 5 a
// preflight, bit 7 a Host header naming a foreign domain); the
// target runs to the first newline; the rest is the body.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "zelvar_service/service_app.h"

namespace {

using zelvar::fuzz::TempStore;

constexpr const char* kMethods[8] = {"GET",     "POST", "PATCH", "DELETE",
                                     "OPTIONS", "PUT",  "HEAD",  "BREW"};
// Documents pile up under /detect; a fresh database every so many inputs
// keeps the listing routes as fast as at the start.
constexpr int kInputsPerStore = 500;

std::unique_ptr<TempStore> store;  // declared first: outlives the app
std::unique_ptr<zelvar::ServiceApp> app;
int inputs_on_store = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The recogniser is fuzzed on its own; here it would only slow the search.
  setenv("ZELVAR_NER_MODEL", "/nonexistent/zelvar-ner.model", 1);
  store = std::make_unique<TempStore>();
  app = std::make_unique<zelvar::ServiceApp>(store->store());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (++inputs_on_store > kInputsPerStore) {
    app.reset();
    store->reset();
    app = std::make_unique<zelvar::ServiceApp>(store->store());
    inputs_on_store = 0;
  }
  const uint8_t flags = data[0];
  std::string_view rest = zelvar::fuzz::as_text(data + 1, size - 1);
  size_t newline = rest.find('\n');

  zelvar::HttpRequest request;
  request.method = kMethods[flags & 7];
  request.target = std::string(rest.substr(0, newline));
  if (newline != std::string_view::npos) request.body = std::string(rest.substr(newline + 1));
  request.headers.emplace_back("Host", flags & 128 ? "rebound.example" : "127.0.0.1:8765");
  if (flags & 8) request.headers.emplace_back("X-Zelvar-Origin", flags & 64 ? "extension" : "web");
  if (flags & 16) request.headers.emplace_back("Origin", "http://localhost:5173");
  if (flags & 32) request.headers.emplace_back("Access-Control-Request-Method", "POST");
  if (!request.body.empty()) request.headers.emplace_back("Content-Type", "application/json");

  zelvar::HttpReply reply = app->handle(request);
  FUZZ_CHECK(reply.status >= 200 && reply.status < 500, "reply status is 2xx, 3xx or 4xx");
  for (const auto& [name, value] : reply.headers) {
    if (name == "Content-Type" && value == "application/json") {
      FUZZ_CHECK(nlohmann::json::accept(reply.body), "a JSON reply body is JSON");
    }
  }
  return 0;
}
