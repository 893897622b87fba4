// The request frame end to end: start-up, health, the client-origin check,
// CORS, validation before handlers, error replies and hostile input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "e2e/support/daemon_harness.h"
#include "json_keys.h"

namespace zelvar::testing {
namespace {

using nlohmann::ordered_json;

const std::string ORIGIN_MESSAGE = "Missing or invalid X-Zelvar-Origin header";

// One daemon for the whole suite: these tests only read, or write what no
// other test looks at.
class FrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { daemon_ = new Daemon(); }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  static Daemon& d() { return *daemon_; }

  static Daemon* daemon_;
};

Daemon* FrameTest::daemon_ = nullptr;

TEST_F(FrameTest, HealthWithoutHeaderInMemberOrder) {
  ASSERT_TRUE(d().running());
  Reply r = d().get("/health", NO_HEADERS);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"ok","version":"0.1.3","vault_unlocked":true,"ner_loaded":false})");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
}

TEST_F(FrameTest, ClientOriginCheck) {
  struct Case {
    std::optional<std::string> value;
    int status;
  };
  const Case cases[] = {
      {"web", 200},  {"extension", 200}, {"Web", 400},      {"WEB", 400},   {"", 400},
      {std::nullopt, 400}, {"extensions", 400}, {"webextension", 400},
  };
  for (const Case& c : cases) {
    Headers h;
    if (c.value) h.emplace_back("X-Zelvar-Origin", *c.value);
    Reply r = d().get("/vault", h);
    EXPECT_EQ(r.status, c.status) << (c.value ? *c.value : "(absent)");
    if (c.status == 400) {
      EXPECT_EQ(r.json, ordered_json({{"detail", ORIGIN_MESSAGE}}));
    }
  }
  // The header name is matched without regard to case; /docs is the document
  // list and needs the header like every document route.
  EXPECT_EQ(d().get("/vault", {{"x-zelvar-origin", "extension"}}).status, 200);
  EXPECT_EQ(d().get("/docs", NO_HEADERS).status, 400);
  Reply docs = d().get("/docs");
  EXPECT_EQ(docs.status, 200);
  EXPECT_TRUE(docs.json.is_array());
}

TEST_F(FrameTest, EveryCheckedRouteRefusesAMissingOriginHeader) {
  const std::vector<std::tuple<std::string, std::string, std::string>> routes = {
      {"POST", "/detect", R"({"text": "x"})"},
      {"POST", "/reid", R"({"text": "x"})"},
      {"GET", "/vault", ""},
      {"POST", "/vault/entries", R"({"cleartext": "x", "type": "PERSON"})"},
      {"PATCH", "/vault/entries/x", R"({"cleartext": "x"})"},
      {"DELETE", "/vault/entries/x", ""},
      {"GET", "/docs", ""},
      {"GET", "/docs/doc_1", ""},
      {"DELETE", "/docs/doc_1", ""},
      {"POST", "/docs/doc_1/entities", R"({"cleartext": "x", "type": "PERSON"})"},
      {"PATCH", "/entities/e_1", R"({"status": "review"})"},
      {"DELETE", "/entities/e_1", ""},
      {"GET", "/wordlists", ""},
      {"POST", "/wordlists", R"({"type": "PERSON", "surface": "x"})"},
      {"DELETE", "/wordlists/1", ""},
  };
  for (const auto& [method, path, body] : routes) {
    Reply r = d().request(method, path, body, NO_HEADERS);
    EXPECT_EQ(r.status, 400) << method << " " << path;
    EXPECT_EQ(r.json, ordered_json({{"detail", ORIGIN_MESSAGE}})) << method << " " << path;
  }
}

TEST_F(FrameTest, OpenApiDescribesEveryRouteWithoutHeader) {
  Reply r = d().get("/openapi.json", NO_HEADERS);
  ASSERT_EQ(r.status, 200);
  const ordered_json& doc = r.json;
  EXPECT_EQ(doc["openapi"], "3.1.0");
  EXPECT_EQ(doc["info"]["title"], "Zelvar Service");
  EXPECT_EQ(doc["info"]["version"], "0.1.3");
  const std::vector<std::pair<std::string, std::string>> table = {
      {"get", "/openapi.json"},         {"get", "/health"},
      {"post", "/detect"},              {"post", "/reid"},
      {"get", "/vault"},                {"post", "/vault/entries"},
      {"patch", "/vault/entries/{token}"}, {"delete", "/vault/entries/{token}"},
      {"get", "/docs"},                 {"get", "/docs/{doc_id}"},
      {"delete", "/docs/{doc_id}"},     {"post", "/docs/{doc_id}/entities"},
      {"patch", "/entities/{entity_id}"}, {"delete", "/entities/{entity_id}"},
      {"get", "/wordlists"},            {"post", "/wordlists"},
      {"delete", "/wordlists/{entry_id}"},
  };
  size_t operations = 0;
  for (const auto& [path, item] : doc["paths"].items()) operations += item.size();
  EXPECT_EQ(operations, table.size());
  for (const auto& [method, path] : table) {
    ASSERT_TRUE(doc["paths"].contains(path)) << path;
    ASSERT_TRUE(doc["paths"][path].contains(method)) << method << " " << path;
    const ordered_json& op = doc["paths"][path][method];
    EXPECT_TRUE(op["responses"].contains("200") || op["responses"].contains("204")) << path;
    // Every path template parameter is declared.
    for (size_t open = path.find('{'); open != std::string::npos;
         open = path.find('{', open + 1)) {
      std::string name = path.substr(open + 1, path.find('}', open) - open - 1);
      bool declared = false;
      for (const auto& p : op["parameters"]) declared |= p["name"] == name && p["in"] == "path";
      EXPECT_TRUE(declared) << name << " in " << path;
    }
    bool checked = path != "/health" && path != "/openapi.json";
    EXPECT_EQ(op["responses"].contains("400"), checked) << method << " " << path;
  }
  EXPECT_EQ(doc["paths"]["/wordlists/{entry_id}"]["delete"]["parameters"][0]["schema"]["type"],
            "integer");
  // Every reference resolves.
  std::vector<const ordered_json*> stack = {&doc};
  while (!stack.empty()) {
    const ordered_json* j = stack.back();
    stack.pop_back();
    if (j->is_object() && j->contains("$ref")) {
      std::string ref = (*j)["$ref"];
      std::string name = ref.substr(ref.rfind('/') + 1);
      EXPECT_TRUE(doc["components"]["schemas"].contains(name)) << ref;
    }
    if (j->is_structured()) {
      for (const auto& child : *j) stack.push_back(&child);
    }
  }
}

TEST_F(FrameTest, CorsPreflightIsAnsweredWithoutHandler) {
  Headers preflight = {{"Origin", "moz-extension://4c1d3f2e"},
                       {"Access-Control-Request-Method", "POST"},
                       {"Access-Control-Request-Headers", "x-zelvar-origin, content-type"}};
  Reply ok = d().request("OPTIONS", "/vault/entries", "", preflight);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.header("Access-Control-Allow-Origin"), "moz-extension://4c1d3f2e");
  EXPECT_NE(ok.header("Access-Control-Allow-Methods").find("POST"), std::string::npos);
  EXPECT_EQ(ok.header("Access-Control-Allow-Headers"), "x-zelvar-origin, content-type");
  EXPECT_EQ(ok.header("Vary"), "Origin");

  preflight[0].second = "https://elsewhere.example";
  Reply refused = d().request("OPTIONS", "/vault/entries", "", preflight);
  EXPECT_EQ(refused.status, 400);
  EXPECT_FALSE(refused.has_header("Access-Control-Allow-Origin"));
  EXPECT_TRUE(refused.json.contains("detail"));
}

TEST_F(FrameTest, CorsPermissionOnEveryReplyToAnAllowedOrigin) {
  const std::vector<std::string> allowed = {
      "http://localhost:3000",
      "http://127.0.0.1:3000",
      "https://app.zelvar.example",
      "chrome-extension://abcdefghijklmnop",
      "moz-extension://4c1d3f2e-1111",
      "https://zelvar-web-pr-42.pages.example",
      "https://zelvar-web-x.pages.example",
      "https://zelvar.example",
  };
  const std::vector<std::string> refused = {
      "http://localhost:3001",
      "https://localhost:3000",
      "http://app.zelvar.example",
      "chrome-extension://",
      "https://zelvar-web-.pages.example",
      "https://zelvar-web-PR.pages.example",
      "https://zelvar-web-a_b.pages.example",
      "https://zelvar-web-x.pages.example:8443",
      "https://zelvar-web-x.pages.example/x",
      "https://zelvar-web-x.evil.example",
      "https://zelvar.example.evil.example",
      "https://evil.zelvar.example",
      "null",
  };
  for (const std::string& origin : allowed) {
    // A success, a refusal by the origin check and a validation failure.
    for (auto [path, headers] : {std::pair{"/vault", WEB}, std::pair{"/vault", NO_HEADERS}}) {
      headers.emplace_back("Origin", origin);
      Reply r = d().get(path, headers);
      EXPECT_EQ(r.header("Access-Control-Allow-Origin"), origin) << origin << " " << r.status;
      EXPECT_EQ(r.header("Vary"), "Origin");
    }
    Reply invalid = d().request("POST", "/detect", "{}", {{"Origin", origin}});
    EXPECT_EQ(invalid.status, 422);
    EXPECT_EQ(invalid.header("Access-Control-Allow-Origin"), origin);
  }
  for (const std::string& origin : refused) {
    Headers h = WEB;
    h.emplace_back("Origin", origin);
    Reply r = d().get("/vault", h);
    EXPECT_EQ(r.status, 200) << origin;  // served all the same
    EXPECT_FALSE(r.has_header("Access-Control-Allow-Origin")) << origin;
  }
}

TEST_F(FrameTest, ValidationComesBeforeTheOriginCheck) {
  Reply r = d().post("/detect", ordered_json::object(), NO_HEADERS);
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.json, ordered_json::parse(
                        R"({"detail":[{"loc":["body","text"],"msg":"Field required","type":"missing"}]})"));
  // One fault object per problem, path and body together.
  Reply two = d().request("PATCH", "/vault/entries/x", R"({"cleartext": 1, "x": 2})", NO_HEADERS);
  ASSERT_EQ(two.status, 422);
  ASSERT_EQ(two.json["detail"].size(), 1u);
  EXPECT_EQ(two.json["detail"][0]["loc"], ordered_json::array({"body", "cleartext"}));
  Reply many = d().post("/vault/entries", {{"cleartext", nullptr}}, NO_HEADERS);
  ASSERT_EQ(many.status, 422);
  EXPECT_EQ(many.json["detail"].size(), 2u);
  for (const auto& fault : many.json["detail"]) EXPECT_EQ(keys(fault), (std::vector<std::string>{"loc", "msg", "type"}));
}

TEST_F(FrameTest, PathAndQueryParameters) {
  for (const char* bad : {"abc", "1.5", "12abc", "%31x", "99999999999999999999999"}) {
    Reply r = d().del(std::string("/wordlists/") + bad, NO_HEADERS);
    EXPECT_EQ(r.status, 422) << bad;
    EXPECT_EQ(r.json["detail"][0]["loc"], ordered_json::array({"path", "entry_id"})) << bad;
  }
  // An integer path parameter passes validation (then the origin check).
  EXPECT_EQ(d().del("/wordlists/%31", NO_HEADERS).status, 400);
  EXPECT_EQ(d().del("/wordlists/987654").json["detail"], "entry not found");
  // Percent-decoded parameters must be UTF-8.
  Reply bad_utf8 = d().del("/vault/entries/%FF%FE", NO_HEADERS);
  EXPECT_EQ(bad_utf8.status, 422);
  EXPECT_EQ(bad_utf8.json["detail"][0]["loc"], ordered_json::array({"path", "token"}));
  Reply bad_query = d().get("/vault?q=%C3");
  EXPECT_EQ(bad_query.status, 422);
  EXPECT_EQ(bad_query.json["detail"][0]["loc"], ordered_json::array({"query", "q"}));
  // A very long path is refused cleanly.
  Reply long_path = d().get("/" + std::string(8000, 'a'));
  EXPECT_EQ(long_path.status, 404);
}

TEST_F(FrameTest, UnknownPathsAndMethods) {
  Reply missing = d().get("/nothing/here");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json, ordered_json({{"detail", "Not Found"}}));
  EXPECT_EQ(d().get("/vault/").status, 404);
  EXPECT_EQ(d().get("/docs/a/b").status, 404);
  EXPECT_EQ(d().get("/vault/entries/").status, 404);

  Reply wrong = d().request("PUT", "/vault", "{}");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.json, ordered_json({{"detail", "Method Not Allowed"}}));
  EXPECT_EQ(wrong.header("Allow"), "GET");
  Reply token_route = d().get("/vault/entries/x");
  EXPECT_EQ(token_route.status, 405);
  EXPECT_EQ(token_route.header("Allow"), "PATCH, DELETE");
  EXPECT_EQ(d().post("/health", ordered_json::object()).status, 405);
}

TEST_F(FrameTest, HostileBodiesGetClearErrorsAndTheDaemonGoesOn) {
  struct Case {
    std::string body;
    std::string fault_type;
  };
  std::string deep_ok = std::string(63, '[') + std::string(63, ']');
  std::string too_deep = std::string(65, '[') + std::string(65, ']');
  std::string very_deep(1 << 20, '[');
  std::string deep_in_string = R"({"text": ")" + std::string(100, '[') + R"("})";
  const Case cases[] = {
      {"", "missing"},
      {"not json", "json_invalid"},
      {R"({"text": "x")", "json_invalid"},
      {R"({"text": "x"} trailing)", "json_invalid"},
      {"{\"text\": \"\xC3\x28\"}", "utf8_invalid"},
      {"{\"text\": \"\xED\xA0\x80\"}", "utf8_invalid"},  // an encoded surrogate
      {"{\"text\": " + deep_ok + "}", "string_type"},
      {"{\"text\": " + too_deep + "}", "json_too_deep"},
      {very_deep, "json_too_deep"},
  };
  for (const Case& c : cases) {
    Reply r = d().request("POST", "/reid", c.body);
    EXPECT_EQ(r.status, 422) << c.body.substr(0, 40);
    ASSERT_TRUE(r.json.contains("detail")) << r.body;
    EXPECT_EQ(r.json["detail"][0]["type"], c.fault_type) << c.body.substr(0, 40);
  }
  // Brackets inside a string are text, not nesting.
  Reply fine = d().request("POST", "/reid", deep_in_string);
  EXPECT_EQ(fine.status, 200) << fine.body;
  // Without any length a POST simply has no body.
  Reply no_length = d().request("POST", "/reid", "", WEB, "");
  EXPECT_EQ(no_length.status, 422);

  Reply oversized = d().request("POST", "/reid", std::string((64 << 20) + 1, ' '));
  EXPECT_EQ(oversized.status, 413);
  EXPECT_TRUE(oversized.json["detail"].is_string());
  EXPECT_EQ(d().get("/health").status, 200);
}

TEST_F(FrameTest, FailureInsideHandlerIs500AndDaemonGoesOn) {
  // Another process breaks the schema under the running daemon.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(d().db_path().c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE wordlists RENAME TO wordlists_gone", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  Reply r = d().get("/wordlists");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.json, ordered_json({{"detail", "Internal Server Error"}}));
  EXPECT_EQ(d().get("/health").status, 200);
  EXPECT_EQ(d().get("/vault").status, 200);
  ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE wordlists_gone RENAME TO wordlists", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(d().get("/wordlists").status, 200);
}

TEST(FrameStartupTest, BadPortEndsStartUpAfterTheStoreIsOpened) {
  for (const char* port : {"abc", "", "80x", " 8080", "70000", "-1", "0x50"}) {
    std::string dir = make_temp_dir();
    std::string db = dir + "/data/vault.db";
    ExitResult r = run_daemon_until_exit({{"ZELVAR_DB", db}, {"ZELVAR_PORT", std::string(port)}});
    EXPECT_TRUE(r.exited) << port;
    EXPECT_NE(r.exit_code, 0) << port;
    EXPECT_NE(r.stderr_text.find("ZELVAR_PORT"), std::string::npos) << r.stderr_text;
    EXPECT_TRUE(std::filesystem::exists(db)) << port;
    std::filesystem::remove_all(dir);
  }
}

TEST(FrameStartupTest, PortInUseEndsStartUp) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::string dir = make_temp_dir();
  ExitResult r = run_daemon_until_exit({{"ZELVAR_DB", dir + "/vault.db"},
                                        {"ZELVAR_HOST", "127.0.0.1"},
                                        {"ZELVAR_PORT", std::to_string(ntohs(addr.sin_port))}});
  close(fd);
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(r.exited);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_FALSE(r.stderr_text.empty());
}

}  // namespace
}  // namespace zelvar::testing
