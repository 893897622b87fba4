// The document, entity and word-list routes end to end: listing, reading
// and deleting documents, manual entities with their occurrence scan,
// entity statuses, word lists, and every refusal of their failure table.
#include <gtest/gtest.h>

#include "e2e/support/daemon_harness.h"
#include "json_keys.h"

namespace zelvar::testing {
namespace {

using nlohmann::ordered_json;
using Keys = std::vector<std::string>;

// The members of a list entry, in reply order. Reading a single document appends text and entities
// to these.
const Keys SUMMARY_KEYS = {"id",        "filename",  "kind",   "language",   "size",
                           "charCount", "createdAt", "status", "entityCount"};
const Keys ENTITY_KEYS = {"id",         "type",   "label",       "surface", "token",
                          "confidence", "status", "occurrences", "source"};

// The shape of an error reply. The inner braces form a name and value pair, so the result is an
// object and not an array.
ordered_json detail(const std::string& message) { return ordered_json{{"detail", message}}; }

// End is exclusive. Members go in as start, then end, because ordered_json keeps insertion order
// and its equality compares that order too.
ordered_json span(int64_t start, int64_t end) {
  return ordered_json{{"start", start}, {"end", end}};
}

// Each test gets its own daemon through the member d, so counts and empty lists in one test do not
// depend on another.
class DocumentRoutesTest : public ::testing::Test {
 protected:
  // Stores a document through detection and returns its id.
  std::string detect(const std::string& text) {
    Reply r = d.post("/detect", {{"text", text}, {"filename", "akte.txt"}});
    EXPECT_EQ(r.status, 200) << r.body;
    // value() returns its default when the reply object has no id, where a plain lookup and
    // conversion would throw.
    return r.json.value("id", "");
  }
  // Returns the whole reply without checking it, because the tests use it for refusals as well as
  // for successes.
  Reply add_entity(const std::string& doc_id, ordered_json body) {
    return d.post("/docs/" + doc_id + "/entities", body);
  }
  // The vault entry of `token`, or null.
  ordered_json vault_entry(const std::string& token) {
    // Reads the full vault and compares tokens exactly.
    for (const auto& e : d.get("/vault").json) {
      if (e["token"] == token) return e;
    }
    // Becomes a JSON null, which callers test with is_null() before they read any member.
    return nullptr;
  }

  Daemon d;
};

TEST_F(DocumentRoutesTest, ListReadAndDeleteDocuments) {
  ASSERT_TRUE(d.running());
  EXPECT_EQ(d.get("/docs").json, ordered_json::array());

  const std::string text =
      "Überweisung an DE89 3704 0044 0532 0130 00, Rückfragen an anna@example.de.";
  const std::string first = detect(text);
  const std::string second = detect("Kein Eintrag hier.");
  Reply list = d.get("/docs");
  ASSERT_EQ(list.status, 200);
  ASSERT_EQ(list.json.size(), 2u);
  for (const auto& doc : list.json) {
    EXPECT_EQ(keys(doc), SUMMARY_KEYS);
    Reply full = d.get("/docs/" + doc["id"].get<std::string>());
    ASSERT_EQ(full.status, 200);
    // The stored count, which equals the stored entities.
    EXPECT_EQ(doc["entityCount"], full.json["entities"].size());
  }

  Reply doc = d.get("/docs/" + first);
  ASSERT_EQ(doc.status, 200);
  // Builds the expected order from the summary: a full read has the same members first, then text
  // and entities.
  Keys full_keys = SUMMARY_KEYS;
  full_keys.insert(full_keys.end(), {"text", "entities"});
  EXPECT_EQ(keys(doc.json), full_keys);
  EXPECT_EQ(doc.json["text"], text);
  EXPECT_EQ(doc.json["filename"], "akte.txt");
  // Counted in code points. Ü and ü take two bytes each, so the same text has a size of 76.
  EXPECT_EQ(doc.json["charCount"], 74);
  EXPECT_EQ(doc.json["size"], text.size());
  ASSERT_GE(doc.json["entities"].size(), 1u);
  for (const auto& e : doc.json["entities"]) EXPECT_EQ(keys(e), ENTITY_KEYS);
  // Token and entity id are taken now because the document can no longer be read once it is
  // deleted, and both are needed to check what remains.
  const std::string token = doc.json["entities"][0]["token"];
  const std::string entity_id = doc.json["entities"][0]["id"];

  // An id of the usual form, a short one and a percent-encoded non-ASCII one all get the same
  // answer, for reading and for deleting.
  for (const char* missing : {"doc_00000000", "x", "%C3%A4"}) {
    EXPECT_EQ(d.get(std::string("/docs/") + missing).json, detail("document not found"));
    EXPECT_EQ(d.del(std::string("/docs/") + missing).json, detail("document not found"));
  }

  Reply deleted = d.del("/docs/" + first);
  EXPECT_EQ(deleted.status, 204);
  EXPECT_EQ(deleted.body, "");
  EXPECT_EQ(d.get("/docs/" + first).status, 404);
  // Deleting twice is not silently accepted: the second request finds nothing and reports it.
  EXPECT_EQ(d.del("/docs/" + first).json, detail("document not found"));
  // Its entities went with it; the vault keeps the entry and its link.
  EXPECT_EQ(d.patch("/entities/" + entity_id, {{"status", "review"}}).json,
            detail("entity not found"));
  ordered_json entry = vault_entry(token);
  ASSERT_FALSE(entry.is_null());
  EXPECT_NE(std::find(entry["documentIds"].begin(), entry["documentIds"].end(), first),
            entry["documentIds"].end());
  // The other document is untouched.
  ASSERT_EQ(d.get("/docs").json.size(), 1u);
  EXPECT_EQ(d.get("/docs").json[0]["id"], second);
}

// Adds one entity without giving occurrences, so the daemon has to find them in the stored text,
// then checks the token, the vault link and the stored copy.
TEST_F(DocumentRoutesTest, ManualEntityScansTheStoredText) {
  // Code points, not bytes or UTF-16 units: "𝔘" is one code point.
  const std::string doc_id = detect("𝔘 Hans traf Hansen, dann Hans.");
  Reply r = add_entity(doc_id, {{"cleartext", "Hans"}, {"type", "PERSON"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(keys(r.json), ENTITY_KEYS);
  // The match is a plain substring search without word boundaries, so the Hans in Hansen counts as
  // 12 to 16. The first hit starts at 2 because 𝔘 and the space are one code point each; in bytes
  // it would be 5.
  EXPECT_EQ(r.json["occurrences"], ordered_json::array({span(2, 6), span(12, 16), span(25, 29)}));
  EXPECT_EQ(r.json["confidence"], 1.0);
  EXPECT_EQ(r.json["status"], "confirmed");
  EXPECT_EQ(r.json["source"], "manual");
  EXPECT_EQ(r.json["label"], "Person");
  EXPECT_EQ(r.json["surface"], "Hans");
  const std::string token = r.json["token"];

  // The vault entry exists and links the document; its token is the one the
  // vault route builds for the same cleartext and type.
  ordered_json entry = vault_entry(token);
  ASSERT_FALSE(entry.is_null());
  EXPECT_EQ(entry["documentIds"], ordered_json::array({doc_id}));
  // Posting the same pair to the vault route must lead to the existing token, so both ways in
  // agree on one token for a cleartext and type.
  EXPECT_EQ(d.post("/vault/entries", {{"cleartext", "Hans"}, {"type", "PERSON"}}).json["token"],
            token);

  // The same cleartext again: a second entity with the same token.
  Reply again = add_entity(doc_id, {{"cleartext", "Hans"}, {"type", "PERSON"}});
  // Manual entities are not merged: the repeat gets its own id, while the token depends on the
  // cleartext and type and stays the same.
  EXPECT_NE(again.json["id"], r.json["id"]);
  EXPECT_EQ(again.json["token"], token);

  Reply stored = d.get("/docs/" + doc_id);
  // The count has to follow manual additions too, not just the number found at detection.
  EXPECT_EQ(stored.json["entities"].size(), stored.json["entityCount"]);
  bool found = false;
  // Compares whole objects, so the stored entity must match the first reply in every member,
  // occurrences included.
  for (const auto& e : stored.json["entities"]) found |= e == r.json;
  EXPECT_TRUE(found) << stored.body;
}

TEST_F(DocumentRoutesTest, OccurrenceScanCases) {
  struct Case {
    std::string text;
    std::string cleartext;
    ordered_json occurrences;
  };
  // Hits do not overlap and the scan resumes at the end of the last one: in "aaaa" it finds 0 to
  // 2, then 2 to 4, while in "aaa" the single letter left after 2 is too short. Case has to match,
  // so only the middle müller is found, at 7 to 13. A cleartext that is longer than the text or
  // absent from it gives an empty list, not an error.
  const Case cases[] = {
      {"aaaa", "aa", ordered_json::array({span(0, 2), span(2, 4)})},
      {"aaa", "aa", ordered_json::array({span(0, 2)})},
      {"Müller müller MÜLLER", "müller", ordered_json::array({span(7, 13)})},
      {"ab", "abc", ordered_json::array()},
      {"nichts davon", "Hans", ordered_json::array()},
      {"x😀y😀", "😀", ordered_json::array({span(1, 2), span(3, 4)})},
      // An empty cleartext in an empty text needs no scan.
      {"", "", ordered_json::array()},
  };
  for (const Case& c : cases) {
    const std::string doc_id = detect(c.text);
    Reply r = add_entity(doc_id, {{"cleartext", c.cleartext}, {"type", "COMPANY"}});
    ASSERT_EQ(r.status, 200) << c.text << " " << r.body;
    EXPECT_EQ(r.json["occurrences"], c.occurrences) << c.text << " / " << c.cleartext;
    // The vault entry is created even when the scan finds nothing.
    EXPECT_FALSE(vault_entry(r.json["token"]).is_null());
  }
}

// Integers that no 64-bit number holds come back digit for digit, in the
// reply and when the document is read again.
TEST_F(DocumentRoutesTest, ClientOccurrencesKeepIntegersBeyond64Bits) {
  const std::string doc_id = detect("Kurzer Text.");
  const std::string sent =
      R"([{"huge":123456789012345678901234567890,"neg":-98765432109876543210,"f":1.5}])";
  // The body is sent as raw text because nlohmann's parser turns integers outside the 64-bit range
  // into floating-point numbers, which would lose digits before the request even left.
  Reply r = d.request("POST", "/docs/" + doc_id + "/entities",
                      R"({"cleartext": "Phantom", "type": "PERSON", "occurrences": )" + sent + "}");
  ASSERT_EQ(r.status, 200) << r.body;
  // Searches the raw body for the same reason: the parsed r.json could no longer show whether each
  // digit survived.
  EXPECT_NE(r.body.find(R"("occurrences":)" + sent), std::string::npos) << r.body;
  Reply stored = d.get("/docs/" + doc_id);
  EXPECT_NE(stored.body.find(R"("occurrences":)" + sent), std::string::npos) << stored.body;
  // Elsewhere such a number is still no text.
  Reply refused = d.request("POST", "/detect", R"({"text": 123456789012345678901234567890})");
  EXPECT_EQ(refused.status, 422) << refused.body;
}

// Occurrences supplied by the client replace the scan and are kept as sent, with no check against
// the length of the text.
TEST_F(DocumentRoutesTest, ClientOccurrencesAreStoredUnchanged) {
  const std::string doc_id = detect("Kurzer Text.");
  // Member order, unknown members and non-ASCII text survive, even where the
  // spans do not fit the text.
  const std::string sent = R"([{"end":999,"start":500,"note":"Grüße 𝔘"},{"x":[1,{"b":2,"a":1}]}])";
  Reply r = add_entity(
      doc_id,
      {{"cleartext", "Phantom"}, {"type", "PERSON"}, {"occurrences", ordered_json::parse(sent)}});
  ASSERT_EQ(r.status, 200) << r.body;
  // dump() writes compact JSON in member order, so it equals sent only if nothing was reordered or
  // dropped. That is why sent has "end" before "start" and no spaces between members.
  EXPECT_EQ(r.json["occurrences"].dump(), sent);
  Reply stored = d.get("/docs/" + doc_id);
  // Exactly one entity, so detection must find nothing in this text; otherwise index 0 might not
  // be the added one.
  ASSERT_EQ(stored.json["entities"].size(), 1u);
  EXPECT_EQ(stored.json["entities"][0]["occurrences"].dump(), sent);

  // With occurrences given, an empty cleartext needs no scan.
  Reply empty = add_entity(
      doc_id,
      {{"cleartext", ""}, {"type", "PERSON"}, {"occurrences", ordered_json::array({span(0, 0)})}});
  // The same empty cleartext without occurrences is refused with 400 for a non-empty text, as
  // AddEntityRefusals shows.
  EXPECT_EQ(empty.status, 200) << empty.body;
}

TEST_F(DocumentRoutesTest, AddEntityRefusals) {
  const std::string doc_id = detect("Ein Text mit Inhalt.");
  // Taken after detection, so only entries added by the refused requests could change the count.
  const size_t vault_before = d.get("/vault").json.size();
  struct Case {
    std::string doc;
    ordered_json body;
    int status;
    ordered_json reply;  // null: a 422 fault list
  };
  // The first row has both an unknown type and an unknown document and gets the 400, which fixes
  // the order of the tests. Type names are case-sensitive. An explicit null for occurrences is a
  // 422 and is not treated as if the member were left out.
  const Case cases[] = {
      // The type is tested before the document is looked for.
      {"doc_00000000",
       {{"cleartext", "x"}, {"type", "person"}},
       400,
       detail("unknown entity type: person")},
      {doc_id, {{"cleartext", "x"}, {"type", ""}}, 400, detail("unknown entity type: ")},
      {"doc_00000000", {{"cleartext", "x"}, {"type", "PERSON"}}, 404, detail("document not found")},
      // An empty cleartext cannot be scanned for in a non-empty text.
      {doc_id, {{"cleartext", ""}, {"type", "PERSON"}}, 400, detail("cleartext must not be empty")},
      {doc_id, {{"cleartext", "x"}, {"type", "PERSON"}, {"occurrences", nullptr}}, 422, nullptr},
      {doc_id, {{"cleartext", "x"}, {"type", "PERSON"}, {"occurrences", {1}}}, 422, nullptr},
      {doc_id, {{"type", "PERSON"}}, 422, nullptr},
  };
  for (const Case& c : cases) {
    Reply r = add_entity(c.doc, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    // For the 422 rows only the status is checked; the content of the fault list is left open.
    if (!c.reply.is_null()) {
      EXPECT_EQ(r.json, c.reply) << c.body.dump();
    }
  }
  // Nothing was written by any refusal.
  EXPECT_EQ(d.get("/vault").json.size(), vault_before);
  EXPECT_EQ(d.get("/docs/" + doc_id).json["entities"], ordered_json::array());
}

// Each refusal row is built so that the reply shows which test came first, then valid changes are
// applied to one entity.
TEST_F(DocumentRoutesTest, PatchEntityTestsInOrder) {
  const std::string doc_id = detect("Text mit Hans.");
  const std::string id = add_entity(doc_id, {{"cleartext", "Hans"}, {"type", "PERSON"}}).json["id"];
  struct Case {
    std::string entity;
    ordered_json body;
    int status;
    std::string message;
  };
  // A bad status is reported even for an unknown entity, so the value is tested before the lookup.
  // Here a null status counts as not given and leads to "no fields to update", unlike a null
  // occurrences when adding an entity. The 404 appears only once the body is valid.
  const Case cases[] = {
      {"e_00000000", {{"status", "bogus"}}, 400, "invalid status"},
      {"e_00000000", {{"status", ""}}, 400, "invalid status"},
      {id, {{"status", "Confirmed"}}, 400, "invalid status"},
      {"e_00000000", ordered_json::object(), 400, "no fields to update"},
      {"e_00000000", {{"status", nullptr}}, 400, "no fields to update"},
      {"e_00000000", {{"status", "rejected"}}, 404, "entity not found"},
  };
  for (const Case& c : cases) {
    Reply r = d.patch("/entities/" + c.entity, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(r.json, detail(c.message)) << c.body.dump();
  }
  // A status of the wrong JSON type is a 422, while a string outside the allowed set is a 400.
  EXPECT_EQ(d.patch("/entities/" + id, {{"status", 1}}).status, 422);

  // Review appears twice to show that setting the current status again succeeds. The last value is
  // the one read back from the document below.
  for (const char* status : {"rejected", "review", "review", "confirmed"}) {
    Reply r = d.patch("/entities/" + id, {{"status", status}});
    ASSERT_EQ(r.status, 200) << status;
    EXPECT_EQ(keys(r.json), ENTITY_KEYS);
    EXPECT_EQ(r.json["status"], status);
    EXPECT_EQ(r.json["id"], id);
  }
  EXPECT_EQ(d.get("/docs/" + doc_id).json["entities"][0]["status"], "confirmed");
}

// Removing an entity takes it out of its document but leaves the vault entry, so texts that
// already carry the token can still be resolved.
TEST_F(DocumentRoutesTest, DeleteEntityKeepsItsVaultEntry) {
  const std::string doc_id = detect("Firma Beispiel GmbH.");
  Reply added = add_entity(doc_id, {{"cleartext", "Beispiel GmbH"}, {"type", "COMPANY"}});
  const std::string id = added.json["id"];
  const std::string token = added.json["token"];
  Reply r = d.del("/entities/" + id);
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(d.del("/entities/" + id).json, detail("entity not found"));
  EXPECT_EQ(d.get("/docs/" + doc_id).json["entities"], ordered_json::array());
  ordered_json entry = vault_entry(token);
  ASSERT_FALSE(entry.is_null());
  // The link to the document also stays, although the document no longer has an entity with this
  // token.
  EXPECT_EQ(entry["documentIds"], ordered_json::array({doc_id}));
  // Its token still re-identifies.
  Reply reid = d.post("/reid", {{"text", "Vertrag mit " + token + "."}});
  ASSERT_EQ(reid.status, 200) << reid.body;
  EXPECT_EQ(reid.json["text"], "Vertrag mit Beispiel GmbH.");
}

TEST_F(DocumentRoutesTest, WordLists) {
  EXPECT_EQ(d.get("/wordlists").json, ordered_json::array());

  // Leading and trailing whitespace of every kind goes; inner stays.
  Reply added =
      d.post("/wordlists", {{"type", "PERSON"}, {"surface", "\u00a0 Hans  Müller\u3000\t"}});
  ASSERT_EQ(added.status, 200) << added.body;
  EXPECT_EQ(keys(added.json), (Keys{"id", "type", "surface"}));
  EXPECT_TRUE(added.json["id"].is_number_integer());
  // The no-break space, ideographic space and tab at the ends are gone, while the double space
  // inside is kept and counts when terms are compared.
  EXPECT_EQ(added.json["surface"], "Hans  Müller");

  struct Case {
    ordered_json body;
    int status;
    std::string message;
  };
  // Trimming happens before the other surface tests: the padded term is a duplicate of the stored
  // one, and a surface made only of whitespace is reported as empty.
  const Case cases[] = {
      {{{"type", "PERSON"}, {"surface", "Hans  Müller"}}, 409, "entry already exists"},
      {{{"type", "PERSON"}, {"surface", " Hans  Müller "}}, 409, "entry already exists"},
      {{{"type", "PERSON"}, {"surface", " \u2003\n"}}, 400, "surface must not be empty"},
      {{{"type", "PERSON"}, {"surface", ""}}, 400, "surface must not be empty"},
      // The type is tested first.
      {{{"type", "NAME"}, {"surface", ""}}, 400, "unknown entity type: NAME"},
      {{{"type", "person"}, {"surface", "x"}}, 400, "unknown entity type: person"},
  };
  for (const Case& c : cases) {
    Reply r = d.post("/wordlists", c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(r.json, detail(c.message)) << c.body.dump();
  }
  EXPECT_EQ(d.post("/wordlists", {{"type", "PERSON"}}).status, 422);

  // The same term under another type, and a term differing in case.
  Reply company = d.post("/wordlists", {{"type", "COMPANY"}, {"surface", "Hans  Müller"}});
  // A term is a duplicate only if type and surface both match, so another type or another case
  // makes a new entry.
  EXPECT_EQ(company.status, 200);
  EXPECT_EQ(d.post("/wordlists", {{"type", "PERSON"}, {"surface", "hans  müller"}}).status, 200);

  Reply list = d.get("/wordlists");
  ASSERT_EQ(list.json.size(), 3u);
  // COMPANY sorts before PERSON although it was added later. Within PERSON, the capital H of Hans
  // comes before the small h.
  EXPECT_EQ(list.json[0], company.json);  // ordered by type, then surface
  EXPECT_EQ(list.json[1], added.json);
  EXPECT_EQ(list.json[2]["surface"], "hans  müller");

  // Word-list ids are integers, unlike the string ids of documents and entities, so the id is
  // converted for the path.
  const std::string path = "/wordlists/" + std::to_string(company.json["id"].get<int64_t>());
  Reply deleted = d.del(path);
  EXPECT_EQ(deleted.status, 204);
  EXPECT_EQ(deleted.body, "");
  EXPECT_EQ(d.del(path).json, detail("entry not found"));
  // A negative id is treated as one that does not exist, not as a malformed path.
  EXPECT_EQ(d.del("/wordlists/-1").json, detail("entry not found"));
  // Three entries were listed and one was deleted, so the failed deletions must not have removed
  // anything else.
  EXPECT_EQ(d.get("/wordlists").json.size(), 2u);
}

}  // namespace
}  // namespace zelvar::testing
