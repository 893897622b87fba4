// POST /detect through real HTTP against the daemon (no recogniser model).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/support/daemon_harness.h"
#include "zelvar_service/text.h"

namespace zelvar {
namespace {

using nlohmann::ordered_json;
using testing::Daemon;
using testing::Reply;

// The code points [start, end) of `text`.
std::string slice(const std::string& text, int64_t start, int64_t end) {
  // Decoding first gives one char32_t per code point, so start and end index code points, not
  // bytes. The count is end - start, so the end offset is exclusive. A start beyond the text makes
  // substr throw std::out_of_range.
  std::u32string cps = decode_utf8(text);
  return encode_utf8(cps.substr(start, end - start));
}

// ordered_json iterates in insertion order, so comparing this vector with a literal list checks
// the order of the reply's members as well as their names.
std::vector<std::string> keys_of(const ordered_json& obj) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : obj.items()) keys.push_back(k);
  return keys;
}

// GoogleTest builds a new fixture object for each test, so each test talks to its own daemon_.
// Tests rely on this when they expect exact counts or empty lists.
class DetectTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a daemon that did not start
  // shows up as this one failure and not as a series of failed requests.
  void SetUp() override { ASSERT_TRUE(daemon_.running()); }

  // Terms must be added before the detect call that is to find them. ASSERT_EQ needs a void
  // function and leaves only this helper, so the calling test goes on after a failure here.
  void add_term(const std::string& type, const std::string& surface) {
    Reply r = daemon_.post("/wordlists", {{"type", type}, {"surface", surface}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // Returns a value, which rules out the ASSERT macros. After a failed status the caller still
  // gets whatever JSON came back.
  ordered_json detect(const std::string& text) {
    Reply r = daemon_.post("/detect", {{"text", text}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json;
  }

  Daemon daemon_;
};

// 𝔘 (U+1D518) and 💶 (U+1F4B6) lie above U+FFFF: one code point each, four
// UTF-8 bytes, two UTF-16 units. Ö, ü, ß are one code point each.
const std::string kText =
    "\xF0\x9D\x94\x98 Hansen zahlt an \xC3\x96zt\xC3\xBCrk & Weber \xF0\x9F\x92\xB6 auf "
    "DE89 3704 0044 0532 0130 00 am 1.2.2024; \xC3\x96zt\xC3\xBCrk ruft 0221 4000001 an. "
    "Stra\xC3\x9F"
    "e: Weber";

// The word-list terms are chosen to collide with each other and with the regex hits. The reply is
// then checked against hand-counted offsets, the vault and the stored document.
TEST_F(DetectTest, FindsEntitiesWithCodePointOffsetsAndStoresThem) {
  add_term("PERSON", "\xC3\x96zt\xC3\xBCrk");
  add_term("PERSON", "Weber");
  add_term("COMPANY", "Weber");  // COMPANY comes first in the word list's order
  add_term("PERSON", "Hans");    // found inside Hansen
  add_term("PERSON", "hans");    // case matters: not found
  add_term("PERSON", "3704");    // only inside the IBAN: the regex hit wins

  Reply r = daemon_.post("/detect", {{"text", kText}});
  ASSERT_EQ(r.status, 200) << r.body;
  const ordered_json& doc = r.json;
  // The list is compared in order. The trailing stats member belongs to this reply.
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"id", "filename", "kind", "language", "size",
                                                    "charCount", "createdAt", "status",
                                                    "entityCount", "text", "entities", "stats"}));
  EXPECT_EQ(doc["filename"], "untitled.txt");
  EXPECT_EQ(doc["kind"], "Dokument");
  EXPECT_EQ(doc["language"], "de");
  EXPECT_EQ(doc["status"], "active");
  EXPECT_EQ(doc["text"], kText);
  // size counts UTF-8 bytes and charCount counts code points. For kText that is 133 against 122:
  // the two four-byte characters add 3 each, and the five two-byte letters add 1 each.
  EXPECT_EQ(doc["size"], static_cast<int64_t>(kText.size()));
  EXPECT_EQ(doc["charCount"], codepoint_length(kText));
  // Comparing the dumped text also pins the member order and requires integer zeros; a 0.0 would
  // print differently.
  EXPECT_EQ(doc["stats"].dump(), R"({"ner_ms":0,"regex_ms":0,"total_ms":0})");

  std::vector<std::string> seen;  // "TYPE surface", in reply order
  // Starts at -1 so that a first entity at offset 0 would still pass the strict comparison below.
  int64_t last_first_start = -1;
  for (const auto& e : doc["entities"]) {
    seen.push_back(e["type"].get<std::string>() + " " + e["surface"].get<std::string>());
    // Every occurrence spells the surface, counted in code points.
    for (const auto& occ : e["occurrences"]) {
      EXPECT_EQ(slice(kText, occ["start"], occ["end"]), e["surface"]) << e.dump();
    }
    // Entities come in order of first appearance.
    EXPECT_GT(e["occurrences"][0]["start"].get<int64_t>(), last_first_start);
    last_first_start = e["occurrences"][0]["start"];
  }
  // The first starts are 2, 18, 27, 39, 70 and 92. Weber is listed under both PERSON and COMPANY
  // but appears only as COMPANY, and neither "hans" nor "3704" yields an entity.
  EXPECT_EQ(seen, (std::vector<std::string>{"PERSON Hans", "PERSON \xC3\x96zt\xC3\xBCrk",
                                            "COMPANY Weber", "IBAN DE89 3704 0044 0532 0130 00",
                                            "DATE 1.2.2024", "PHONE 0221 4000001"}));
  EXPECT_EQ(doc["entityCount"], 6);
  const ordered_json& weber = doc["entities"][2];
  // Both mentions belong to one entity. The first starts at 27 because the leading 𝔘 counts as
  // one; in UTF-16 units it would be 28.
  EXPECT_EQ(weber["occurrences"].dump(), R"([{"start":27,"end":32},{"start":117,"end":122}])");
  EXPECT_EQ(weber["source"], "manual");
  EXPECT_EQ(weber["status"], "confirmed");
  const ordered_json& phone = doc["entities"][5];
  EXPECT_EQ(phone["source"], "regex");
  EXPECT_EQ(phone["status"], "review");  // 0.85 < 0.9

  // Every token is in the vault with its cleartext, linked to the document.
  for (const auto& e : doc["entities"]) {
    // The token goes into a query string, so it is percent-encoded. The search must return exactly
    // one entry, which also makes the [0] accesses below valid.
    Reply v = daemon_.get("/vault?q=" + testing::url_encode(e["token"]));
    ASSERT_EQ(v.status, 200);
    ASSERT_EQ(v.json.size(), 1u) << v.body;
    EXPECT_EQ(v.json[0]["cleartext"], e["surface"]);
    EXPECT_EQ(v.json[0]["documentIds"], ordered_json::array({doc["id"]}));
  }
  // The stored document holds the same entities (in the store's order).
  Reply stored = daemon_.get("/docs/" + doc["id"].get<std::string>());
  ASSERT_EQ(stored.status, 200);
  EXPECT_EQ(stored.json["createdAt"], doc["createdAt"]);
  // The two replies may order entities differently, so they are compared as sets of dumped
  // objects. The dump includes the id, which keeps separate entities distinct.
  std::set<std::string> want, got;
  for (const auto& e : doc["entities"]) want.insert(e.dump());
  for (const auto& e : stored.json["entities"]) got.insert(e.dump());
  EXPECT_EQ(got, want);
}

TEST_F(DetectTest, RoundTripThroughReidGivesBackTheOriginal) {
  add_term("PERSON", "J\xC3\xBCrgen Wei\xC3\x9F");
  add_term("ADDRESS", "K\xC3\xB6nigsallee 12, 40212 D\xC3\xBCsseldorf");
  add_term("COMPANY", "M\xC3\xBCller & S\xC3\xB6hne \xF0\x9F\x8F\xA2 KG");
  const std::string text =
      "Az. 12 O 345/21 \xE2\x80\x93 J\xC3\xBCrgen Wei\xC3\x9F (K\xC3\xB6nigsallee 12, 40212 "
      "D\xC3\xBC"
      "sseldorf) schuldet der M\xC3\xBCller & S\xC3\xB6hne \xF0\x9F\x8F\xA2 KG seit "
      "dem 31.12.2023 den Betrag; IBAN DE44 5001 0517 5407 3249 31, Mail "
      "j.weiss@beispiel.de, Tel. +49 211 5550123, HRB 98765. Gez. J\xC3\xBCrgen Wei\xC3\x9F, "
      "\xF0\x9F\x98\x80 M\xC3\xBCller & S\xC3\xB6hne \xF0\x9F\x8F\xA2 KG.";
  ordered_json doc = detect(text);
  // The three added terms account for at most three entities, so at least five must come from
  // elsewhere.
  ASSERT_GE(doc["entities"].size(), 8u) << doc.dump();

  // Pseudonymise as a client would: every occurrence by its token, from the
  // back so that earlier offsets stay valid.
  std::u32string cps = decode_utf8(text);
  std::vector<std::pair<int64_t, int64_t>> spans;
  // Keyed by start offset alone, which works as long as no two occurrences begin at the same code
  // point.
  std::map<int64_t, std::string> token_at;
  std::map<std::string, int64_t> occurrences_of;
  for (const auto& e : doc["entities"]) {
    for (const auto& occ : e["occurrences"]) {
      token_at[occ["start"]] = e["token"];
      spans.emplace_back(occ["start"], occ["end"]);
      ++occurrences_of[e["token"]];
    }
  }
  // Sorting through reverse iterators puts the largest start first. A token usually differs in
  // length from its surface, so replacing from the front would shift the later spans.
  std::sort(spans.rbegin(), spans.rend());
  for (const auto& [start, end] : spans) {
    cps.replace(start, end - start, decode_utf8(token_at[start]));
  }
  const std::string pseudonymised = encode_utf8(cps);
  // The name occurs twice in the text, so one missed occurrence is enough to fail here, before the
  // way back is tried.
  ASSERT_EQ(pseudonymised.find("J\xC3\xBCrgen"), std::string::npos);

  Reply r = daemon_.post("/reid", {{"text", pseudonymised}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["text"], text);
  EXPECT_EQ(r.json["unrecognized"], ordered_json::array());
  // There is one replacement record per distinct token, not per occurrence; the repeats are
  // reported in its count.
  ASSERT_EQ(r.json["replacements"].size(), occurrences_of.size());
  for (const auto& rep : r.json["replacements"]) {
    EXPECT_EQ(rep["count"], occurrences_of[rep["token"]]) << rep.dump();
  }
}

TEST_F(DetectTest, SameTextTwiceGivesSameTokensAndTwoDocuments) {
  add_term("PERSON", "\xC3\x96zt\xC3\xBCrk");
  ordered_json first = detect(kText);
  ordered_json second = detect(kText);
  EXPECT_NE(first["id"], second["id"]);
  ASSERT_EQ(first["entities"].size(), second["entities"].size());
  ASSERT_FALSE(first["entities"].empty());
  for (size_t i = 0; i < first["entities"].size(); ++i) {
    const auto& a = first["entities"][i];
    const auto& b = second["entities"][i];
    EXPECT_NE(a["id"], b["id"]);
    // The keys that must repeat between runs. The entity id is left out because it is new for each
    // stored document, as checked above.
    for (const char* key : {"type", "surface", "token", "occurrences", "source", "status"}) {
      EXPECT_EQ(a[key], b[key]) << key;
    }
  }
  EXPECT_EQ(daemon_.get("/docs").json.size(), 2u);
  // One vault entry per token, linked to both documents.
  Reply vault = daemon_.get("/vault");
  EXPECT_EQ(vault.json.size(), first["entities"].size());
  for (const auto& v : vault.json) {
    // Collected into a set, so the order in which the documents were linked does not matter.
    std::set<std::string> ids(v["documentIds"].begin(), v["documentIds"].end());
    EXPECT_EQ(ids, (std::set<std::string>{first["id"], second["id"]}));
  }
}

// Zero characters and zero entities are a valid result, and the filename and kind sent by the
// client replace the defaults seen in the first test.
TEST_F(DetectTest, EmptyTextStillStoresADocument) {
  Reply r = daemon_.post("/detect", {{"text", ""}, {"filename", "leer.txt"}, {"kind", "Brief"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["size"], 0);
  EXPECT_EQ(r.json["charCount"], 0);
  EXPECT_EQ(r.json["entityCount"], 0);
  EXPECT_EQ(r.json["filename"], "leer.txt");
  EXPECT_EQ(r.json["kind"], "Brief");
  Reply stored = daemon_.get("/docs/" + r.json["id"].get<std::string>());
  EXPECT_EQ(stored.status, 200);
}

TEST_F(DetectTest, RefusedRequestsWriteNothing) {
  // The third argument replaces the headers that post sends by default, so this request reaches
  // the daemon without the origin header.
  Reply no_origin = daemon_.post("/detect", {{"text", kText}}, testing::NO_HEADERS);
  EXPECT_EQ(no_origin.status, 400);
  EXPECT_EQ(no_origin.json,
            ordered_json({{"detail", "Missing or invalid X-Zelvar-Origin header"}}));
  Reply bad_origin = daemon_.post("/detect", {{"text", kText}}, {{"X-Zelvar-Origin", "evil"}});
  EXPECT_EQ(bad_origin.status, 400);
  // A missing text and a text of the wrong JSON type both give 422, unlike the 400 for the origin
  // header.
  EXPECT_EQ(daemon_.post("/detect", {{"filename", "a.txt"}}).status, 422);
  EXPECT_EQ(daemon_.post("/detect", {{"text", 42}}).status, 422);
  // The daemon is new for this test, so empty lists prove that none of the four requests above
  // stored a document or a vault entry.
  EXPECT_EQ(daemon_.get("/docs").json, ordered_json::array());
  EXPECT_EQ(daemon_.get("/vault").json, ordered_json::array());
}

// ZELVAR_PATTERNS: the extended table is off unless asked for, and an
// unknown value ends start-up before anything is served.
TEST(DetectPatternsTest, ExtendedTableOnlyWhenSwitchedOn) {
  const std::string text = "Vertrag vom 7. Februar 2023, Tel. 0711 / 450 23-0, HRB 20817 FL";
  auto surfaces = [&](const Daemon& d) {
    Reply r = d.post("/detect", {{"text", text}});
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> out;
    for (const auto& e : r.json["entities"])
      out.push_back(e["type"].get<std::string>() + " " + e["surface"].get<std::string>());
    // Sorted so that the expectations do not depend on reply order. In the text the date comes
    // first and FL last, but sorted "ID FL" precedes "ID HRB 20817".
    std::sort(out.begin(), out.end());
    return out;
  };
  // With the variable not set, the same text yields only the HRB number; the written-out date and
  // the spaced phone number are missed.
  Daemon plain;
  ASSERT_TRUE(plain.running());
  EXPECT_EQ(surfaces(plain), (std::vector<std::string>{"ID HRB 20817"}));
  Daemon extended(
      testing::DaemonOptions{false, {{"ZELVAR_PATTERNS", "extended"}}, std::chrono::seconds(120)});
  ASSERT_TRUE(extended.running());
  EXPECT_EQ(surfaces(extended),
            (std::vector<std::string>{"DATE 7. Februar 2023", "ID FL", "ID HRB 20817",
                                      "PHONE 0711 / 450 23-0"}));
}

TEST(DetectPatternsTest, UnknownValueEndsStartUp) {
  // The value is matched by case: "extended" is accepted in the test above, while "Extended" ends
  // start-up.
  for (const char* value : {"", "Extended", "all"}) {
    const std::string dir = testing::make_temp_dir();
    testing::ExitResult r =
        testing::run_daemon_until_exit({{"ZELVAR_DB", dir + "/vault.db"},
                                        {"ZELVAR_PORT", std::to_string(testing::free_port())},
                                        {"ZELVAR_PATTERNS", std::string(value)}});
    // These checks are non-fatal on purpose of the flow: after a failure the loop still reaches
    // remove_all and goes on to the next value.
    EXPECT_TRUE(r.exited) << value;
    EXPECT_EQ(r.exit_code, 2) << value;
    EXPECT_NE(r.stderr_text.find("ZELVAR_PATTERNS"), std::string::npos) << r.stderr_text;
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace zelvar
