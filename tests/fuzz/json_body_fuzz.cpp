// Fuzz target: the JSON body checks and the request records. The UTF-8 check
// agrees with a plain decoder; a body sent to a body-taking route is either
// refused with 422 (each fault located under "body") or reaches the handler;
// and each record parser, given any JSON value, returns a record exactly when
// it reports no fault.
//
// Input: the body bytes.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "zelvar_service/api_records.h"
#include "zelvar_service/service_app.h"
#include "zelvar_service/text.h"

namespace {

using nlohmann::ordered_json;

std::unique_ptr<zelvar::fuzz::TempStore> store;
std::unique_ptr<zelvar::ServiceApp> app;

// Well-formed UTF-8 decoded the long way: the shortest form of a scalar
// value, no surrogates, nothing above U+10FFFF.
bool plain_utf8_check(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    size_t len;
    char32_t cp, min;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

template <typename Record>
void check_parser(std::optional<Record> (*parse)(const ordered_json&, std::vector<zelvar::Fault>*),
                  const ordered_json& body) {
  std::vector<zelvar::Fault> faults;
  std::optional<Record> record = parse(body, &faults);
  FUZZ_CHECK(record.has_value() == faults.empty(), "a record exactly when there is no fault");
  for (const zelvar::Fault& f : faults) {
    FUZZ_CHECK(f.loc.is_array() && !f.loc.empty() && f.loc[0] == "body", "faults lie in the body");
    FUZZ_CHECK(!f.msg.empty() && !f.type.empty(), "faults say what is wrong");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("ZELVAR_NER_MODEL", "/nonexistent/zelvar-ner.model", 1);
  store = std::make_unique<zelvar::fuzz::TempStore>();
  app = std::make_unique<zelvar::ServiceApp>(store->store());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body = zelvar::fuzz::as_text(data, size);
  FUZZ_CHECK(zelvar::is_valid_utf8(body) == plain_utf8_check(body), "UTF-8 checks agree");

  // Two routes that read their body but write nothing: /reid only reads the
  // vault, and an edit of a token the vault lacks ends in 404.
  for (const char* target : {"/reid", "/vault/entries/%C2%ABP-0000%C2%BB"}) {
    zelvar::HttpRequest request;
    request.method = target[1] == 'r' ? "POST" : "PATCH";
    request.target = target;
    request.headers = {{"Host", "127.0.0.1:8765"},
                       {"X-Zelvar-Origin", "web"},
                       {"Content-Type", "application/json"}};
    request.body = std::string(body);
    zelvar::HttpReply reply = app->handle(request);
    FUZZ_CHECK(reply.status == 200 || reply.status == 404 || reply.status == 422,
               "the body is refused or handled");
    if (reply.status == 422) {
      ordered_json detail = ordered_json::parse(reply.body)["detail"];
      FUZZ_CHECK(detail.is_array() && !detail.empty(), "a refusal lists its faults");
      for (const auto& f : detail) FUZZ_CHECK(f["loc"][0] == "body", "faults lie in the body");
    }
  }

  // The parsers on any JSON value the body holds, at any depth the body
  // checks would let through.
  if (!plain_utf8_check(body)) return 0;
  ordered_json value = ordered_json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;
  check_parser(&zelvar::parse_detect_request, value);
  check_parser(&zelvar::parse_reid_request, value);
  check_parser(&zelvar::parse_vault_entry_create, value);
  check_parser(&zelvar::parse_vault_entry_update, value);
  check_parser(&zelvar::parse_entity_create, value);
  check_parser(&zelvar::parse_entity_update, value);
  check_parser(&zelvar::parse_wordlist_create, value);
  return 0;
}
