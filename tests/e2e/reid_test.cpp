// POST /reid through real HTTP against the daemon.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "e2e/support/daemon_harness.h"

namespace zelvar {
namespace {

using nlohmann::ordered_json;
using testing::Daemon;
using testing::Reply;

class ReidTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(daemon_.running()); }

  // Adds a vault entry by hand and returns its token.
  std::string add_entry(const std::string& cleartext, const std::string& type) {
    Reply r = daemon_.post("/vault/entries", {{"cleartext", cleartext}, {"type", type}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json.value("token", "");
  }
  ordered_json reid(const std::string& text) {
    Reply r = daemon_.post("/reid", {{"text", text}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json;
  }

  Daemon daemon_;
};

// A token-shaped text: the guillemets « and » around `inner`.
std::string g(const std::string& inner) { return "\xC2\xAB" + inner + "\xC2\xBB"; }

TEST_F(ReidTest, ReplacesKnownTokensAndListsUnknownOnes) {
  // ß, the emoji above U+FFFF and the guillemets around it must survive.
  const std::string clear = "J\xC3\xBCrgen Wei\xC3\x9F \xF0\x9F\x98\x80";
  const std::string tok = add_entry(clear, "PERSON");
  ASSERT_EQ(tok.substr(0, 4), "\xC2\xABP-");

  struct Case {
    std::string text;
    ordered_json want;
  };
  const std::string not_tokens =
      g("p-k3zq") + " P-K3ZQ " + g("P - K3ZQ") + " " + g("P\xE2\x80\x93K3ZQ") + " " + g("PER-K3ZQ");
  const Case cases[] = {
      {"",
       {{"text", ""},
        {"replacements", ordered_json::array()},
        {"unrecognized", ordered_json::array()}}},
      {"Kein Token, nur \xC3\xA4 und \xF0\x9F\x98\x80.",
       {{"text", "Kein Token, nur \xC3\xA4 und \xF0\x9F\x98\x80."},
        {"replacements", ordered_json::array()},
        {"unrecognized", ordered_json::array()}}},
      // Three occurrences: one replacement with count 3, none left.
      {"\xF0\x9F\x98\x80" + tok + ", " + tok + tok + ".",
       {{"text", "\xF0\x9F\x98\x80" + clear + ", " + clear + clear + "."},
        {"replacements", {{{"token", tok}, {"cleartext", clear}, {"count", 3}}}},
        {"unrecognized", ordered_json::array()}}},
      // Pattern matches that no builder makes, each listed once, left as is.
      {g("XY-ABCD") + " " + g("P-ILOU") + " " + g("XY-ABCD"),
       {{"text", g("XY-ABCD") + " " + g("P-ILOU") + " " + g("XY-ABCD")},
        {"replacements", ordered_json::array()},
        {"unrecognized", {g("XY-ABCD"), g("P-ILOU")}}}},
      // Other forms are no tokens at all.
      {not_tokens,
       {{"text", not_tokens},
        {"replacements", ordered_json::array()},
        {"unrecognized", ordered_json::array()}}},
  };
  for (const Case& c : cases) {
    ordered_json got = reid(c.text);
    // The daemon promises no order within the lists; these have at most
    // one known token, and the unknown ones are compared as a set.
    if (got["unrecognized"].size() > 1) {
      std::sort(got["unrecognized"].begin(), got["unrecognized"].end());
    }
    ordered_json want = c.want;
    if (want["unrecognized"].size() > 1) {
      std::sort(want["unrecognized"].begin(), want["unrecognized"].end());
    }
    EXPECT_EQ(got.dump(), want.dump()) << c.text;
  }
}

TEST_F(ReidTest, UsesTheCurrentVaultAndLooksUpEachPrefixApart) {
  const std::string person = add_entry("Anna Becker", "PERSON");
  const std::string gone = add_entry("Sabine Hoffmann", "PERSON");
  // CASE_ID tokens carry the prefix ID.
  const std::string case_id = add_entry("12 O 345/21", "CASE_ID");
  ASSERT_EQ(case_id.substr(0, 5), "\xC2\xABID-");
  // The same code under another prefix is another token.
  const std::string same_code =
      "\xC2\xAB"
      "C-" +
      person.substr(4);

  ASSERT_EQ(daemon_
                .patch("/vault/entries/" + testing::url_encode(person),
                       {{"cleartext", "Anna Becker-Schulz"}})
                .status,
            200);
  ASSERT_EQ(daemon_.del("/vault/entries/" + testing::url_encode(gone)).status, 204);

  ordered_json got = reid(person + " / " + gone + " / " + case_id + " / " + same_code);
  EXPECT_EQ(got["text"], "Anna Becker-Schulz / " + gone + " / 12 O 345/21 / " + same_code);
  std::set<std::string> unrecognized(got["unrecognized"].begin(), got["unrecognized"].end());
  EXPECT_EQ(unrecognized, (std::set<std::string>{gone, same_code}));
  EXPECT_EQ(got["replacements"].size(), 2u);
}

TEST_F(ReidTest, WritesNothing) {
  const std::string tok = add_entry("Mehmet \xC3\x96zt\xC3\xBCrk", "PERSON");
  Reply before = daemon_.get("/vault");
  // Time stamps have whole seconds: a refresh after this pause would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  reid("Sehr geehrter " + tok);
  EXPECT_EQ(daemon_.get("/vault").json, before.json);
  EXPECT_EQ(daemon_.get("/docs").json, ordered_json::array());
}

TEST_F(ReidTest, RefusesMissingOriginAndBadBodies) {
  Reply r = daemon_.post("/reid", {{"text", "x"}}, testing::NO_HEADERS);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json, ordered_json({{"detail", "Missing or invalid X-Zelvar-Origin header"}}));
  EXPECT_EQ(daemon_.post("/reid", ordered_json::object()).status, 422);
  EXPECT_EQ(daemon_.post("/reid", {{"text", nullptr}}).status, 422);
}

}  // namespace
}  // namespace zelvar
