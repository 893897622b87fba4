// The request frame end to end: start-up, health, the client-origin check,
// CORS, validation before handlers, error replies and hostile input.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "e2e/support/daemon_harness.h"
#include "json_keys.h"
#include "zelvar_service/route_table.h"

namespace zelvar::testing {
namespace {

using nlohmann::ordered_json;

// Several tests compare this text with the daemon's reply word for word, so a change of the
// wording in the daemon has to be made here too.
const std::string ORIGIN_MESSAGE = "Missing or invalid X-Zelvar-Origin header";

// One daemon for the whole suite: these tests only read, or write what no
// other test looks at.
class FrameTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite. It does not check that the
  // daemon came up; the health test below does that through running().
  static void SetUpTestSuite() { daemon_ = new Daemon(); }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  static Daemon& d() { return *daemon_; }

  // Static because GoogleTest builds a fresh fixture object for each test, while the daemon and
  // its database have to outlive them all.
  static Daemon* daemon_;
};

Daemon* FrameTest::daemon_ = nullptr;

// The body is compared as raw text, not as parsed JSON, so the order of the members and the
// absence of spaces count as well as the values.
TEST_F(FrameTest, HealthWithoutHeaderInMemberOrder) {
  ASSERT_TRUE(d().running());
  Reply r = d().get("/health", NO_HEADERS);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            R"({"status":"ok","version":"0.1.3","vault_unlocked":true,"ner_loaded":false})");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
}

TEST_F(FrameTest, ClientOriginCheck) {
  struct Case {
    std::optional<std::string> value;
    int status;
  };
  // The value must match in full and in case: "Web" and "extensions" fail although "web" and
  // "extension" pass.
  const Case cases[] = {
      {"web", 200}, {"extension", 200},  {"Web", 400},        {"WEB", 400},
      {"", 400},    {std::nullopt, 400}, {"extensions", 400}, {"webextension", 400},
  };
  for (const Case& c : cases) {
    Headers h;
    // An empty value still sends the header, while nullopt sends none; the two cases reach the
    // daemon differently and must both give 400.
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
  // The bodies are well formed on purpose. Validation runs before the origin check, so a faulty
  // body would give 422 and hide the refusal tested here. The ids need not exist, since the
  // refusal comes before any lookup.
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

// Walks the one route table of the daemon: every route is described with
// its parameters, its security and the replies it can give, and the
// document is a valid OpenAPI 3.1 document by the published schema.
TEST_F(FrameTest, OpenApiDescribesEveryRouteOfTheTable) {
  Reply r = d().get("/openapi.json", NO_HEADERS);
  ASSERT_EQ(r.status, 200);
  const ordered_json& doc = r.json;
  EXPECT_EQ(doc["openapi"], "3.1.0");
  EXPECT_EQ(doc["info"]["title"], "Zelvar Service");
  EXPECT_EQ(doc["info"]["version"], "0.1.3");
  EXPECT_EQ(doc["servers"][0]["url"], "http://127.0.0.1:8765");

  size_t operations = 0;
  // Counts each member of a path item as one operation. Together with the lookup of every table
  // route below, equal totals show that the document describes no route beyond the table; a member
  // shared by a whole path, such as "parameters", would upset the count.
  for (const auto& [path, item] : doc["paths"].items()) operations += item.size();
  EXPECT_EQ(operations, ROUTES().size());
  for (const Route& route : ROUTES()) {
    std::string method = route.method;
    // OpenAPI names operations in lower case, the table in upper case. The cast matters because
    // std::tolower is undefined for negative char values.
    for (char& c : method) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(doc["paths"].contains(route.path)) << route.path;
    ASSERT_TRUE(doc["paths"][route.path].contains(method)) << method << " " << route.path;
    const ordered_json& op = doc["paths"][route.path][method];
    const ordered_json& replies = op["responses"];
    // A route with a success record answers 200 with a body; one without answers 204.
    EXPECT_TRUE(replies.contains(route.success ? "200" : "204")) << route.path;
    EXPECT_TRUE(replies.contains("default")) << route.path;
    // These two checks work both ways: a 422 or 413 missing from the document fails, and so does
    // one listed for a route that cannot give it.
    EXPECT_EQ(replies.contains("422"), route.validated()) << method << " " << route.path;
    EXPECT_EQ(replies.contains("413"), route.body_record != nullptr) << method << " " << route.path;
    for (const RouteError& e : route.errors) {
      EXPECT_TRUE(replies.contains(std::to_string(e.status))) << route.path << " " << e.status;
    }
    // The client-origin header is required through the security scheme.
    ordered_json security = route.origin_required
                                ? ordered_json::array({{{"ClientOrigin", ordered_json::array()}}})
                                : ordered_json::array();
    EXPECT_EQ(op["security"], security) << route.path;
    // Besides the origin check, adding a vault entry has a 400 of its own for an unknown entity
    // type.
    EXPECT_EQ(replies.contains("400"), route.origin_required || route.path == "/vault/entries")
        << route.path;
    // Counts parameters, not segments: for /docs/{doc_id}/entities the second segment is parameter
    // 0. The document must therefore list path parameters first and in path order, ahead of any
    // others.
    size_t path_params = 0;
    for (const Segment& s : route.segments) {
      if (!s.is_param) continue;
      const ordered_json& p = op["parameters"][path_params++];
      EXPECT_EQ(p["name"], s.text);
      EXPECT_EQ(p["in"], "path");
      EXPECT_EQ(p["schema"]["type"], s.is_int ? "integer" : "string");
    }
  }
  const ordered_json& scheme = doc["components"]["securitySchemes"]["ClientOrigin"];
  EXPECT_EQ(scheme["type"], "apiKey");
  EXPECT_EQ(scheme["in"], "header");
  EXPECT_EQ(scheme["name"], "X-Zelvar-Origin");
  // Members with a default may be left out.
  EXPECT_EQ(doc["components"]["schemas"]["DetectRequest"]["required"], ordered_json({"text"}));

  std::string dir = make_temp_dir();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script below reads it.
  std::ofstream(dir + "/openapi.json") << r.body;
  std::string out = dir + "/faults.txt";
  // The script's output and errors both go to the faults file, so that a failing check can show
  // them in the test's message.
  int status = std::system(("python3 " + std::string(ZELVAR_SOURCE_DIR) +
                            "/tests/tools/check_openapi.py document " + dir + "/openapi.json > " +
                            out + " 2>&1")
                               .c_str());
  std::ifstream faults(out);
  std::string text((std::istreambuf_iterator<char>(faults)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << text;
  std::filesystem::remove_all(dir);
}

TEST_F(FrameTest, PreflightAdvertisesTheMethodsOfTheRoute) {
  std::map<std::string, std::set<std::string>> methods;
  // Groups the table by path, because a preflight reply speaks for all methods of a path at once.
  for (const Route& route : ROUTES()) methods[route.path].insert(route.method);
  for (const auto& [path, expected] : methods) {
    std::string concrete = path;
    // "7" fits the text parameters as well as entry_id, which must be an integer.
    for (const std::string param : {"{token}", "{doc_id}", "{entity_id}", "{entry_id}"}) {
      if (size_t at = concrete.find(param); at != std::string::npos) {
        concrete.replace(at, param.size(), "7");
      }
    }
    Reply r = d().request("OPTIONS", concrete, "",
                          {{"Origin", "http://localhost:3000"},
                           {"Access-Control-Request-Method", *expected.begin()}});
    ASSERT_EQ(r.status, 200) << path;
    std::set<std::string> advertised;
    std::string allow = r.header("Access-Control-Allow-Methods");
    // Cuts the list at each ", ". For "PATCH, DELETE" the first round takes 5 characters and moves
    // pos to 7; the second finds no comma, takes the rest up to 13 and moves pos to 15, which ends
    // the loop.
    for (size_t pos = 0; pos < allow.size();) {
      size_t comma = allow.find(", ", pos);
      if (comma == std::string::npos) comma = allow.size();
      advertised.insert(allow.substr(pos, comma - pos));
      pos = comma + 2;
    }
    // Compared as sets, so the order in which the methods are advertised does not matter here.
    EXPECT_EQ(advertised, expected) << path;
  }
}

TEST_F(FrameTest, UnparseableNumbersAndNulCharactersInDetails) {
  // Numbers beyond the range of a double are refused like any JSON the
  // parser cannot read, never with 500.
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"/detect", R"({"text": 1e400})"},
      {"/detect", R"({"text": "x", "kind": -1E309})"},
      {"/vault/entries", R"({"cleartext": "x", "type": "ID", "documentId": 1E309})"},
      {"/reid", R"([1e400])"},
      {"/reid", R"({"text": "x", "extra": 123456789012345678901234567890e300})"},
  };
  // The largest double is about 1.8e308, so 1E309 is just beyond it, and the 30-digit number times
  // 1e300 comes to about 1.2e329.
  for (const auto& [path, body] : bodies) {
    Reply r = d().request("POST", path, body);
    EXPECT_EQ(r.status, 422) << body << ": " << r.body;
    EXPECT_TRUE(r.json.contains("detail")) << body;
  }
  // A detail quoting client text keeps all of it, NUL included.
  Reply r = d().post("/vault/entries", {{"cleartext", "x"}, {"type", std::string("ID\0X", 4)}});
  EXPECT_EQ(r.status, 400);
  // The explicit length is needed because a plain C string would end at the NUL: 21 characters of
  // message and 4 of type make 25.
  EXPECT_EQ(r.json["detail"], std::string("unknown entity type: ID\0X", 25));
}

TEST_F(FrameTest, ReidReplyLargerThanTheBodyLimitIsRefused) {
  // One token standing for 1 MiB, 65 times in a 1 KB request: a reply of
  // 65 MiB is refused before it is built.
  Reply entry =
      d().post("/vault/entries", {{"cleartext", std::string(1 << 20, 'a')}, {"type", "PERSON"}});
  // Fatal on failure, because the token read next exists only in a successful reply.
  ASSERT_EQ(entry.status, 200);
  std::string token = entry.json["token"];
  std::string text;
  for (int i = 0; i < 65; ++i) text += token + " ";
  Reply refused = d().post("/reid", {{"text", text}});
  EXPECT_EQ(refused.status, 413);
  EXPECT_TRUE(refused.json["detail"].is_string());
  // Each repeat is the token and one space, so this keeps exactly two of them. The reply is then a
  // little over 2 MiB, which shows that the size of the reply, not the entry itself, caused the
  // refusal.
  text.resize(2 * (token.size() + 1));
  EXPECT_EQ(d().post("/reid", {{"text", text}}).status, 200);
}

TEST_F(FrameTest, CorsPreflightIsAnsweredWithoutHandler) {
  // As a browser would, the preflight only names x-zelvar-origin as a header to come and does not
  // send it, so the daemon must answer without applying the origin check.
  Headers preflight = {{"Origin", "moz-extension://4c1d3f2e"},
                       {"Access-Control-Request-Method", "POST"},
                       {"Access-Control-Request-Headers", "x-zelvar-origin, content-type"}};
  Reply ok = d().request("OPTIONS", "/vault/entries", "", preflight);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.header("Access-Control-Allow-Origin"), "moz-extension://4c1d3f2e");
  EXPECT_NE(ok.header("Access-Control-Allow-Methods").find("POST"), std::string::npos);
  EXPECT_EQ(ok.header("Access-Control-Allow-Headers"), "x-zelvar-origin, content-type");
  // Tells caches that the reply depends on the Origin header, so that one origin's permission is
  // not replayed to another.
  EXPECT_EQ(ok.header("Vary"), "Origin");

  // Relies on Origin being the first entry of the list above.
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
  // Most entries differ from an allowed origin in one respect: port, scheme, an empty extension
  // id, an empty, upper-case or underscored preview name, an added path, a longer host or a
  // subdomain. "null" is what browsers send for opaque origins such as sandboxed frames.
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
      // The loop binds a copy, so the header can be appended; elements of an initializer list are
      // const.
      headers.emplace_back("Origin", origin);
      Reply r = d().get(path, headers);
      EXPECT_EQ(r.header("Access-Control-Allow-Origin"), origin) << origin << " " << r.status;
      EXPECT_EQ(r.header("Vary"), "Origin");
    }
    // The body lacks the required text and the client header is absent as well; validation comes
    // first, hence 422.
    Reply invalid = d().request("POST", "/detect", "{}", {{"Origin", origin}});
    EXPECT_EQ(invalid.status, 422);
    EXPECT_EQ(invalid.header("Access-Control-Allow-Origin"), origin);
  }
  for (const std::string& origin : refused) {
    Headers h = WEB;
    h.emplace_back("Origin", origin);
    Reply r = d().get("/vault", h);
    // CORS does not block the request itself. Without the permission header it is the browser that
    // keeps the reply from the page.
    EXPECT_EQ(r.status, 200) << origin;  // served all the same
    EXPECT_FALSE(r.has_header("Access-Control-Allow-Origin")) << origin;
  }
}

TEST_F(FrameTest, ValidationComesBeforeTheOriginCheck) {
  Reply r = d().post("/detect", ordered_json::object(), NO_HEADERS);
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.json,
            ordered_json::parse(
                R"({"detail":[{"loc":["body","text"],"msg":"Field required","type":"missing"}]})"));
  // One fault object per problem, path and body together.
  Reply two = d().request("PATCH", "/vault/entries/x", R"({"cleartext": 1, "x": 2})", NO_HEADERS);
  ASSERT_EQ(two.status, 422);
  // The number in cleartext is the one fault; the unknown member "x" is ignored.
  ASSERT_EQ(two.json["detail"].size(), 1u);
  EXPECT_EQ(two.json["detail"][0]["loc"], ordered_json::array({"body", "cleartext"}));
  Reply many = d().post("/vault/entries", {{"cleartext", nullptr}}, NO_HEADERS);
  ASSERT_EQ(many.status, 422);
  // One fault for the null cleartext and one for the missing type.
  EXPECT_EQ(many.json["detail"].size(), 2u);
  for (const auto& fault : many.json["detail"])
    EXPECT_EQ(keys(fault), (std::vector<std::string>{"loc", "msg", "type"}));
}

TEST_F(FrameTest, PathAndQueryParameters) {
  // A numeric prefix is not enough: "12abc" fails, and so does "%31x", which decodes to "1x". The
  // last value is too large for a 64-bit integer.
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
  // The bytes FF and FE never occur in UTF-8.
  EXPECT_EQ(bad_utf8.status, 422);
  EXPECT_EQ(bad_utf8.json["detail"][0]["loc"], ordered_json::array({"path", "token"}));
  Reply bad_query = d().get("/vault?q=%C3");
  // C3 opens a two-byte character, but the value ends before its second byte.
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
  // An empty last segment does not count as a token, so this path is unknown (404) rather than
  // known with the wrong method (405).
  EXPECT_EQ(d().get("/vault/entries/").status, 404);

  Reply wrong = d().request("PUT", "/vault", "{}");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.json, ordered_json({{"detail", "Method Not Allowed"}}));
  EXPECT_EQ(wrong.header("Allow"), "GET");
  Reply token_route = d().get("/vault/entries/x");
  EXPECT_EQ(token_route.status, 405);
  // Compared as text, so unlike in the preflight test the order of the methods counts here.
  EXPECT_EQ(token_route.header("Allow"), "PATCH, DELETE");
  EXPECT_EQ(d().post("/health", ordered_json::object()).status, 405);
}

TEST_F(FrameTest, HostileBodiesGetClearErrorsAndTheDaemonGoesOn) {
  struct Case {
    std::string body;
    std::string fault_type;
  };
  // With the object around them, 63 arrays make 64 levels. These still parse and fail only because
  // text is no string, while 65 arrays make 66 levels and are refused for their depth.
  std::string deep_ok = std::string(63, '[') + std::string(63, ']');
  std::string too_deep = std::string(65, '[') + std::string(65, ']');
  // A mebibyte of opening brackets that are never closed: the fault must be the depth, not the
  // missing end, so the parser has to stop early rather than descend level by level.
  std::string very_deep(1 << 20, '[');
  std::string deep_in_string = R"({"text": ")" + std::string(100, '[') + R"("})";
  // Each fault must be reported by its own type. In the first UTF-8 case C3 asks for a
  // continuation byte and gets an ordinary "(" instead.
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

  // One byte over 64 MiB (67108864). Blanks alone are no valid JSON either, so a 413 instead of
  // 422 shows that the size is judged before the content.
  Reply oversized = d().request("POST", "/reid", std::string((64 << 20) + 1, ' '));
  EXPECT_EQ(oversized.status, 413);
  EXPECT_TRUE(oversized.json["detail"].is_string());
  EXPECT_EQ(d().get("/health").status, 200);
}

TEST_F(FrameTest, FailureInsideHandlerIs500AndDaemonGoesOn) {
  // Another process breaks the schema under the running daemon.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(d().db_path().c_str(), &db), SQLITE_OK);
  // The daemon has the same file open; wait up to five seconds for its locks instead of failing at
  // once with SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  ASSERT_EQ(
      sqlite3_exec(db, "ALTER TABLE wordlists RENAME TO wordlists_gone", nullptr, nullptr, nullptr),
      SQLITE_OK);
  // The checks up to the second rename are EXPECT, not ASSERT: a fatal failure would return here
  // and leave the shared daemon without its table for the tests that follow.
  Reply r = d().get("/wordlists");
  EXPECT_EQ(r.status, 500);
  // The reply gives only the general text and nothing of the SQL error.
  EXPECT_EQ(r.json, ordered_json({{"detail", "Internal Server Error"}}));
  EXPECT_EQ(d().get("/health").status, 200);
  EXPECT_EQ(d().get("/vault").status, 200);
  ASSERT_EQ(
      sqlite3_exec(db, "ALTER TABLE wordlists_gone RENAME TO wordlists", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  // The daemon recovers without a restart once the table is back.
  EXPECT_EQ(d().get("/wordlists").status, 200);
}

TEST(FrameStartupTest, BadPortEndsStartUpAfterTheStoreIsOpened) {
  // Several of these would slip through a lenient conversion: strtol reads "80x" as 80, skips the
  // blank in " 8080" and takes "0x50" as 80 when it guesses the base. 70000 lies above the highest
  // port, 65535, and an empty value is not treated as unset.
  for (const char* port : {"abc", "", "80x", " 8080", "70000", "-1", "0x50"}) {
    std::string dir = make_temp_dir();
    // The test does not create the data directory itself.
    std::string db = dir + "/data/vault.db";
    ExitResult r = run_daemon_until_exit({{"ZELVAR_DB", db}, {"ZELVAR_PORT", std::string(port)}});
    EXPECT_TRUE(r.exited) << port;
    EXPECT_NE(r.exit_code, 0) << port;
    EXPECT_NE(r.stderr_text.find("ZELVAR_PORT"), std::string::npos) << r.stderr_text;
    // The database file proves the order of start-up: the store was opened before the port was
    // refused.
    EXPECT_TRUE(std::filesystem::exists(db)) << port;
    std::filesystem::remove_all(dir);
  }
}

TEST(FrameStartupTest, PortInUseEndsStartUp) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  // sin_port stays 0 from the zero initialisation, so the kernel picks a free port on bind;
  // getsockname then reads which one it was.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // Listening matters: on Linux a socket that is merely bound could still share its port with
  // another one if both set SO_REUSEADDR.
  ASSERT_EQ(listen(fd, 1), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::string dir = make_temp_dir();
  // The daemon gets the same loopback address and the port taken above, converted back from
  // network byte order.
  ExitResult r = run_daemon_until_exit({{"ZELVAR_DB", dir + "/vault.db"},
                                        {"ZELVAR_HOST", "127.0.0.1"},
                                        {"ZELVAR_PORT", std::to_string(ntohs(addr.sin_port))}});
  // Closed only after the daemon has exited, since closing it earlier would free the port and let
  // the daemon start.
  close(fd);
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(r.exited);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_FALSE(r.stderr_text.empty());
}

}  // namespace
}  // namespace zelvar::testing
