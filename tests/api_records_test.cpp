/*
 * Checks the parsers that turn JSON request bodies into records, and the functions that render
 * records back to JSON. The parsers share one shape: they take a parsed body and a fault list, and
 * return an optional record. faults_of flattens such a call into short strings, so that one table
 * can cover the accepted and rejected bodies. The remaining tests look at parsed values and
 * defaults, the label table, and the exact member order of the rendered objects.
 */
#include "zelvar_service/api_records.h"

#include <gtest/gtest.h>

#include "json_keys.h"

namespace zelvar {
namespace {

using nlohmann::ordered_json;

using testing::keys;

// The faults of one body as "loc/type" strings, e.g. "body.text/missing".
template <typename Parser>
std::vector<std::string> faults_of(Parser parse, const char* body_text) {
  std::vector<Fault> faults;
  // The body must be well-formed JSON, since ordered_json::parse throws otherwise; the table is
  // about wrong shapes, not broken syntax.
  auto parsed = parse(ordered_json::parse(body_text), &faults);
  std::vector<std::string> out;
  for (const Fault& f : faults) {
    std::string loc;
    for (const auto& part : f.loc) {
      if (!loc.empty()) loc += ".";
      // A location part is a member name or an array index. Names are taken as bare text because
      // dump() would put quotes round them; an index such as 1 is dumped, giving
      // "body.occurrences.1".
      loc += part.is_string() ? part.get<std::string>() : part.dump();
    }
    out.push_back(loc + "/" + f.type);
    // Message wording is left free; a fault just has to have some.
    EXPECT_FALSE(f.msg.empty());
  }
  // A parser must return a record exactly when it reports no fault, so a partly filled record
  // never comes with faults.
  EXPECT_EQ(parsed.has_value(), out.empty()) << body_text;
  return out;
}

using V = std::vector<std::string>;

TEST(ApiRecordsTest, BodyValidationTable) {
  struct Case {
    // Lambdas without captures convert to this plain function pointer, which lets parsers with
    // different record types share one table.
    std::vector<std::string> (*check)(const char*);
    const char* body;
    V faults;
  };
  auto detect = [](const char* b) { return faults_of(parse_detect_request, b); };
  auto reid = [](const char* b) { return faults_of(parse_reid_request, b); };
  auto vault_create = [](const char* b) { return faults_of(parse_vault_entry_create, b); };
  auto vault_update = [](const char* b) { return faults_of(parse_vault_entry_update, b); };
  auto entity_create = [](const char* b) { return faults_of(parse_entity_create, b); };
  auto entity_update = [](const char* b) { return faults_of(parse_entity_update, b); };
  auto wordlist = [](const char* b) { return faults_of(parse_wordlist_create, b); };
  // The rows separate an absent member from a null one: no "text" is "missing", a null "text" is
  // "string_type". For documentId and status, null is accepted. Unlisted members are ignored
  // whatever they hold. Within occurrences each element that is not an object gets its own fault
  // at its index, so [{}, 3, "s", {}] reports 1 and 2.
  const Case cases[] = {
      {detect, R"({"text": ""})", {}},
      {detect, R"({"text": "x", "unlisted": [1, {}], "language": "en"})", {}},
      {detect, R"({})", {"body.text/missing"}},
      {detect, R"({"text": 5})", {"body.text/string_type"}},
      {detect, R"({"text": null})", {"body.text/string_type"}},
      {detect, R"({"text": "x", "language": null})", {"body.language/string_type"}},
      {detect,
       R"({"text": true, "filename": 1, "kind": []})",
       {"body.text/string_type", "body.filename/string_type", "body.kind/string_type"}},
      {detect, R"([])", {"body/model_attributes_type"}},
      {detect, R"("text")", {"body/model_attributes_type"}},
      {detect, R"(null)", {"body/model_attributes_type"}},
      {reid, R"({"text": "«P-7KQ2»"})", {}},
      {reid, R"({"text": 1.5})", {"body.text/string_type"}},
      {vault_create, R"({"cleartext": "a", "type": "PERSON"})", {}},
      {vault_create, R"({"cleartext": "a", "type": "PERSON", "documentId": null})", {}},
      {vault_create,
       R"({"cleartext": "a", "type": "PERSON", "documentId": 7})",
       {"body.documentId/string_type"}},
      {vault_create, R"({"type": "PERSON"})", {"body.cleartext/missing"}},
      {vault_create, R"({})", {"body.cleartext/missing", "body.type/missing"}},
      {vault_update, R"({"cleartext": ""})", {}},
      {vault_update, R"({"cleartext": null})", {"body.cleartext/string_type"}},
      {entity_create, R"({"cleartext": "a", "type": "X"})", {}},
      {entity_create, R"({"cleartext": "a", "type": "X", "occurrences": []})", {}},
      {entity_create,
       R"({"cleartext": "a", "type": "X", "occurrences": null})",
       {"body.occurrences/list_type"}},
      {entity_create,
       R"({"cleartext": "a", "type": "X", "occurrences": {}})",
       {"body.occurrences/list_type"}},
      {entity_create,
       R"({"cleartext": "a", "type": "X", "occurrences": [{}, 3, "s", {}]})",
       {"body.occurrences.1/dict_type", "body.occurrences.2/dict_type"}},
      {entity_update, R"({})", {}},
      {entity_update, R"({"status": null})", {}},
      {entity_update, R"({"status": ""})", {}},
      {entity_update, R"({"status": 1})", {"body.status/string_type"}},
      {wordlist, R"({"type": "PERSON", "surface": " "})", {}},
      {wordlist, R"({"type": "PERSON"})", {"body.surface/missing"}},
  };
  // The vectors are compared in order, so a body with several faults must report them in the order
  // its row lists.
  for (const Case& c : cases) EXPECT_EQ(c.check(c.body), c.faults) << c.body;
}

TEST(ApiRecordsTest, DefaultsAndValues) {
  std::vector<Fault> faults;
  // Only "text" is given, so the other three fields show the defaults. The text mixes two-byte
  // letters with a character outside the basic plane, which must come through unchanged.
  auto d = parse_detect_request(ordered_json::parse(R"({"text": "Grüße 𝔘"})"), &faults);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->text, "Grüße 𝔘");
  EXPECT_EQ(d->language, "de");
  EXPECT_EQ(d->filename, "untitled.txt");
  EXPECT_EQ(d->kind, "Dokument");

  // "document_id" is an unlisted member: ignored, no document linked.
  auto v = parse_vault_entry_create(
      ordered_json::parse(R"({"cleartext": "a", "type": "ID", "document_id": "doc_1"})"), &faults);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->document_id);
  v = parse_vault_entry_create(
      ordered_json::parse(R"({"cleartext": "a", "type": "ID", "documentId": "doc_1"})"), &faults);
  // An empty optional compares unequal to the string, so this also fails cleanly if no document
  // was linked.
  EXPECT_EQ(v->document_id, "doc_1");

  auto u = parse_entity_update(ordered_json::parse(R"({})"), &faults);
  ASSERT_TRUE(u);
  EXPECT_FALSE(u->status);

  // Client occurrences pass whatever their members, order included.
  auto e = parse_entity_create(ordered_json::parse(R"({"cleartext": "a", "type": "X",
                              "occurrences": [{"end": 4, "start": 1, "note": "ä"}]})"),
                               &faults);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->occurrences.size(), 1u);
  // Comparing the dumped text pins the member order, "end" before "start", which ordered_json
  // keeps as it was read.
  EXPECT_EQ(e->occurrences[0].dump(), R"({"end":4,"start":1,"note":"ä"})");
  // The same list went to each call above, so one check at the end covers them together.
  EXPECT_TRUE(faults.empty());
}

TEST(ApiRecordsTest, LabelsAreTheTenTypesInOrder) {
  V types;
  // Walks the table in its own order, so adding, removing or moving a type fails the comparison
  // below.
  for (const auto& [type, label] : LABELS) types.push_back(type);
  EXPECT_EQ(types, (V{"PERSON", "ADDRESS", "DATE", "COMPANY", "PHONE", "EMAIL", "IBAN", "ACCOUNT",
                      "ID", "CASE_ID"}));
  EXPECT_EQ(label_of("ID"), "Registernummer");
  EXPECT_EQ(label_of("CASE_ID"), "Aktenzeichen");
  EXPECT_EQ(label_of("EMAIL"), "E-Mail");
  // An unknown type is its own label, and the lookup is case-sensitive: "person" does not find
  // "PERSON".
  EXPECT_EQ(label_of("person"), "person");
  EXPECT_TRUE(is_entity_type("IBAN"));
  EXPECT_FALSE(is_entity_type("iban"));
  EXPECT_FALSE(is_entity_type(""));
}

TEST(ApiRecordsTest, RenderingsKeepMemberOrder) {
  Entity e;
  e.id = "e_0000000a";
  e.type = "CASE_ID";
  e.surface = "12 O 345/21";
  e.token = "«ID-ABCD»";
  e.confidence = 0.85;
  e.status = "review";
  // The second occurrence has made-up members in non-alphabetical order, to show that occurrences
  // are passed through without sorting or filtering.
  e.occurrences = {ordered_json{{"start", 3}, {"end", 14}}, ordered_json{{"z", 1}, {"a", 2}}};
  e.source = "regex";
  e.created_at = "2026-01-01T00:00:00Z";
  ordered_json je = entity_to_dict(e);
  // created_at is set above yet absent from this list: an entity's rendering leaves it out.
  EXPECT_EQ(keys(je), (V{"id", "type", "label", "surface", "token", "confidence", "status",
                         "occurrences", "source"}));
  EXPECT_EQ(je["label"], "Aktenzeichen");
  EXPECT_EQ(je["occurrences"].dump(), R"([{"start":3,"end":14},{"z":1,"a":2}])");

  Document d;
  d.id = "doc_0000000b";
  d.filename = "a.txt";
  d.kind = "Vertrag";
  d.language = "de";
  d.text = "Grüße";
  // "Grüße" is 5 code points but 7 bytes in UTF-8, as ü and ß take two each.
  d.size = 7;
  d.char_count = 5;
  d.created_at = "2026-01-01T00:00:00Z";
  const V nine = {"id",        "filename",  "kind",   "language",   "size",
                  "charCount", "createdAt", "status", "entityCount"};
  // With false the text and the entities are dropped, but entityCount stays.
  ordered_json without = doc_to_dict(d, false);
  EXPECT_EQ(keys(without), nine);
  EXPECT_EQ(without["entityCount"], 0);
  ordered_json with = doc_to_dict(d);
  V eleven = nine;
  // The full form appends its two members after the nine, so both forms share the same beginning.
  eleven.insert(eleven.end(), {"text", "entities"});
  EXPECT_EQ(keys(with), eleven);
  // No entities renders as an empty array, not as null or a missing member.
  EXPECT_EQ(with["entities"], ordered_json::array());
  d.entities = {e, e};
  EXPECT_EQ(doc_to_dict(d)["entityCount"], 2);
  // A nested entity must render just as it does on its own.
  EXPECT_EQ(doc_to_dict(d)["entities"][1], je);

  VaultEntry v;
  v.token = "«X-0000»";
  v.cleartext = "c";
  v.type = "UNKNOWN";
  // Deliberately not in sorted order: the rendering has to keep the order of the ids.
  v.document_ids = {"doc_2", "doc_1"};
  ordered_json jv = vault_entry_to_dict(v);
  EXPECT_EQ(keys(jv),
            (V{"token", "cleartext", "type", "label", "documentIds", "createdAt", "lastUsed"}));
  EXPECT_EQ(jv["label"], "UNKNOWN");
  EXPECT_EQ(jv["documentIds"], ordered_json::array({"doc_2", "doc_1"}));
  v.document_ids.clear();
  EXPECT_EQ(vault_entry_to_dict(v)["documentIds"], ordered_json::array());
}

}  // namespace
}  // namespace zelvar
