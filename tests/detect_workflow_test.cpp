// Tests of the detection and re-identification workflows on a real store in
// a temporary directory (no recogniser model is loaded).
#include "zelvar_service/detect_workflow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "zelvar_service/hit_resolution.h"
#include "zelvar_service/token_format.h"

namespace zelvar {
namespace {

namespace fs = std::filesystem;

// Follows text through detection and back: word-list terms become hits, overlapping hits are
// reduced to one per place, the survivors are stored as a document with vault entries, and tokens
// are later replaced by cleartext. The scan and resolution tests compare plain lists built with
// hit, while the workflow tests share a fixture that gives each test a fresh store. Spans are
// half-open code point ranges throughout, so two hits that merely touch do not overlap. Regex hits
// win over word-list hits, and those win over recogniser hits.
Detection hit(const char* type, const char* surface, int64_t start, int64_t end, const char* source,
              double confidence = 1.0) {
  return {type, surface, start, end, confidence, source};
}

// ---------------------------------------------------------------------------
// Word-list scan

TEST(ScanWordlistTest, HitsCarryTermTypeInTermOrderThenPosition) {
  // Offsets count code points: the emoji is one, ü is one.
  const std::string text = "\xF0\x9F\x98\x80 M\xC3\xBCller und M\xC3\xBCller GmbH";
  // The third term is empty and must yield nothing, not a match at each position. The emoji is
  // offset 0 and the space 1, so the first name covers 2 to 8.
  std::vector<WordlistEntry> terms = {
      {1, "COMPANY", "M\xC3\xBCller GmbH"}, {2, "PERSON", "M\xC3\xBCller"}, {3, "PERSON", ""}};
  // The two hits starting at 13 overlap and both are expected, because choosing between them is
  // left to resolve_hits. The company comes first although it starts later, since the order
  // follows the term list before position.
  std::vector<Detection> want = {
      hit("COMPANY", "M\xC3\xBCller GmbH", 13, 24, "manual"),
      hit("PERSON", "M\xC3\xBCller", 2, 8, "manual"),
      hit("PERSON", "M\xC3\xBCller", 13, 19, "manual"),
  };
  EXPECT_EQ(scan_wordlist(text, terms), want);
}

TEST(ScanWordlistTest, ChangedListIsNotServedFromAnEarlierScan) {
  // The automaton is reused between calls; each call must still see its
  // own terms, and the types of the terms it was given.
  std::vector<WordlistEntry> a = {{1, "PERSON", "Hans"}};
  // Same id and surface as in a, with only the type changed, so a result reused on the strength of
  // the surface alone would still say PERSON.
  std::vector<WordlistEntry> b = {{1, "COMPANY", "Hans"}};
  std::vector<WordlistEntry> c = {{1, "PERSON", "Hans"}, {2, "PERSON", "Anna"}};
  const std::string text = "Anna Hansen";
  // The match lies inside "Hansen" at 5 to 9: the scan does not ask for word boundaries.
  EXPECT_EQ(scan_wordlist(text, a), std::vector<Detection>{hit("PERSON", "Hans", 5, 9, "manual")});
  EXPECT_EQ(scan_wordlist(text, b), std::vector<Detection>{hit("COMPANY", "Hans", 5, 9, "manual")});
  // Anna starts at 0 but is the second term, so it comes second.
  EXPECT_EQ(scan_wordlist(text, c),
            (std::vector<Detection>{hit("PERSON", "Hans", 5, 9, "manual"),
                                    hit("PERSON", "Anna", 0, 4, "manual")}));
  // No terms and no text are both valid input, also right after scans that found something.
  EXPECT_TRUE(scan_wordlist(text, {}).empty());
  EXPECT_TRUE(scan_wordlist("", a).empty());
}

// ---------------------------------------------------------------------------
// Source precedence

// Source precedence across the three producers of hits. Each producer's
// list is given as that producer makes it.
TEST(ResolveHitsTest, Cases) {
  struct Case {
    const char* name;
    // The three inner lists are, in order, the regex hits, the word-list hits and the recogniser
    // hits.
    HitSources in;
    std::vector<Detection> want;
  };
  // In the third case "Hans Weber" at 0 to 10 loses to the term at 5 to 10, yet "Hans" at 0 to 4
  // does not come back, although it is clear of the term. That is the outcome of settling overlaps
  // among the recogniser hits before the word list is applied. In the sixth case the two terms
  // share just offset 3, which is enough for the later one to go.
  const Case cases[] = {
      {"regex beats a word-list hit inside it",
       {{hit("IBAN", "DE89370400440532013000", 0, 22, "regex", 0.99)},
        {hit("PERSON", "3704", 4, 8, "manual")},
        {}},
       {hit("IBAN", "DE89370400440532013000", 0, 22, "regex", 0.99)}},
      {"a word-list hit displaces a longer recogniser hit",
       {{},
        {hit("COMPANY", "Weber", 5, 10, "manual")},
        {hit("PERSON", "Hans Weber", 0, 10, "ner", 0.85)}},
       {hit("COMPANY", "Weber", 5, 10, "manual")}},
      {"a displaced recogniser hit still blocks recogniser hits starting inside it",
       {{},
        {hit("COMPANY", "Weber", 5, 10, "manual")},
        {hit("PERSON", "Hans Weber", 0, 10, "ner", 0.85), hit("PERSON", "Hans", 0, 4, "ner", 0.85),
         hit("PERSON", "ns", 2, 4, "ner", 0.85)}},
       {hit("COMPANY", "Weber", 5, 10, "manual")}},
      {"a recogniser hit that only touches a word-list hit stays",
       {{}, {hit("COMPANY", "Weber", 4, 9, "manual")}, {hit("PERSON", "Hans", 0, 4, "ner", 0.85)}},
       {hit("PERSON", "Hans", 0, 4, "ner", 0.85), hit("COMPANY", "Weber", 4, 9, "manual")}},
      {"of two terms at one start the longer wins",
       {{},
        {hit("PERSON", "Hans", 0, 4, "manual"), hit("PERSON", "Hans Weber", 0, 10, "manual")},
        {}},
       {hit("PERSON", "Hans Weber", 0, 10, "manual")}},
      {"of two overlapping terms the earlier start wins, even if shorter",
       {{},
        {hit("PERSON", "s Weber AG", 3, 13, "manual"), hit("PERSON", "Hans", 0, 4, "manual")},
        {}},
       {hit("PERSON", "Hans", 0, 4, "manual")}},
      {"one span under two types: the first listed wins",
       {{}, {hit("COMPANY", "Weber", 0, 5, "manual"), hit("PERSON", "Weber", 0, 5, "manual")}, {}},
       {hit("COMPANY", "Weber", 0, 5, "manual")}},
      {"the result is in order of start",
       {{hit("DATE", "1.1.2020", 20, 28, "regex", 0.92)},
        {hit("PERSON", "Hans", 0, 4, "manual")},
        {hit("PERSON", "Anna", 10, 14, "ner", 0.85)}},
       {hit("PERSON", "Hans", 0, 4, "manual"), hit("PERSON", "Anna", 10, 14, "ner", 0.85),
        hit("DATE", "1.1.2020", 20, 28, "regex", 0.92)}},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_hits(c.in), c.want) << c.name;
}

// ---------------------------------------------------------------------------
// The workflows on a store

class WorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zelvar-workflow-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in the buffer, so tmpl has to be
    // writable and is copied to dir_ only afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    store_ = std::make_unique<Store>((dir_ / "vault.db").string());
  }
  void TearDown() override {
    // The store goes first, so that it is no longer using its database when the directory is
    // deleted.
    store_.reset();
    fs::remove_all(dir_);
  }

  nlohmann::ordered_json detect_text(const std::string& text) {
    DetectRequest req;
    req.text = text;
    return post_detect(*store_, req);
  }
  nlohmann::ordered_json reid_text(const std::string& text) { return post_reid(*store_, {text}); }
  std::string token(const std::string& surface, const std::string& type) {
    // The token depends on the salt of this vault, so expected tokens are computed with it and
    // cannot be written out as constants.
    return build_token(surface, type, store_->vault_salt());
  }

  fs::path dir_;
  // Held by pointer so that SetUp can create it once the directory exists and TearDown can destroy
  // it before the directory goes.
  std::unique_ptr<Store> store_;
};

TEST_F(WorkflowTest, EmptyTextStoresAnEmptyDocument) {
  auto reply = detect_text("");
  EXPECT_EQ(reply["size"], 0);
  EXPECT_EQ(reply["charCount"], 0);
  EXPECT_EQ(reply["entityCount"], 0);
  // An empty array is required here; null would not compare equal.
  EXPECT_EQ(reply["entities"], nlohmann::ordered_json::array());
  ASSERT_TRUE(store_->get_document(reply["id"].get<std::string>()).has_value());
  // The ordered JSON type keeps insertion order, so this list fixes the order of the reply's
  // fields as well as their names.
  std::vector<std::string> keys;
  for (const auto& [k, v] : reply.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "filename", "kind", "language", "size",
                                            "charCount", "createdAt", "status", "entityCount",
                                            "text", "entities", "stats"}));
  // Comparing the dumped text also fixes the number format: a floating-point zero would print as
  // 0.0 and fail.
  EXPECT_EQ(reply["stats"].dump(), R"({"ner_ms":0,"regex_ms":0,"total_ms":0})");
}

TEST_F(WorkflowTest, GroupsBySurfaceAndTypeInOrderOfFirstAppearance) {
  // Weber is listed under two types that match the same spans. One of them has to give way, so
  // three terms lead to two entities.
  ASSERT_TRUE(store_->add_wordlist_entry("PERSON", "Weber"));
  ASSERT_TRUE(store_->add_wordlist_entry("COMPANY", "Weber"));
  ASSERT_TRUE(store_->add_wordlist_entry("PERSON", "\xC3\x96zt\xC3\xBCrk"));  // Öztürk
  // The emoji is one code point above U+FFFF; ä and ß are one each.
  const std::string text =
      "\xF0\x9F\x98\x80 Weber, \xC3\x96zt\xC3\xBCrk und Weber (Stra\xC3\x9F"
      "e) "
      "\xC3\xA4 \xC3\x96zt\xC3\xBCrk.";
  auto reply = detect_text(text);
  const auto& ents = reply["entities"];
  ASSERT_EQ(ents.size(), 2u);
  // "COMPANY" comes before "PERSON" in the word list's order.
  EXPECT_EQ(ents[0]["type"], "COMPANY");
  EXPECT_EQ(ents[0]["surface"], "Weber");
  // Both mentions are collected under one entity, in text order, instead of giving an entity each.
  EXPECT_EQ(ents[0]["occurrences"].dump(), R"([{"start":2,"end":7},{"start":20,"end":25}])");
  EXPECT_EQ(ents[0]["token"], token("Weber", "COMPANY"));
  EXPECT_EQ(ents[0]["source"], "manual");
  EXPECT_EQ(ents[0]["confidence"], 1.0);
  EXPECT_EQ(ents[0]["status"], "confirmed");
  EXPECT_EQ(ents[1]["surface"], "\xC3\x96zt\xC3\xBCrk");
  EXPECT_EQ(ents[1]["occurrences"].dump(), R"([{"start":9,"end":15},{"start":37,"end":43}])");
  EXPECT_EQ(reply["charCount"], 44);
  // The size is in bytes and charCount in code points. Here 44 code points take 53 bytes: the
  // emoji adds three and the six non-ASCII letters add one each.
  EXPECT_EQ(reply["size"], static_cast<int64_t>(text.size()));
  EXPECT_EQ(reply["text"], text);
}

TEST_F(WorkflowTest, FirstOccurrenceDecidesSourceAndConfidence) {
  // "x1.1.2020" has no word boundary before the 1, so only the word list
  // finds the date there; standing alone the regex finds it.
  ASSERT_TRUE(store_->add_wordlist_entry("DATE", "1.1.2020"));
  // The hits at 1 to 9 and 14 to 22 have the same surface and type, so they form one entity. It
  // takes source and confidence from the word-list hit at 1, even though the regex wins the second
  // place.
  auto manual_first = detect_text("x1.1.2020 und 1.1.2020");
  ASSERT_EQ(manual_first["entities"].size(), 1u);
  EXPECT_EQ(manual_first["entities"][0]["source"], "manual");
  EXPECT_EQ(manual_first["entities"][0]["confidence"], 1.0);
  EXPECT_EQ(manual_first["entities"][0]["occurrences"].size(), 2u);

  // With the order swapped the entity keeps 0.92, although its second occurrence is a word-list
  // hit at 1.0. The first occurrence decides, not the highest confidence.
  auto regex_first = detect_text("1.1.2020 und x1.1.2020");
  ASSERT_EQ(regex_first["entities"].size(), 1u);
  EXPECT_EQ(regex_first["entities"][0]["source"], "regex");
  EXPECT_EQ(regex_first["entities"][0]["confidence"], 0.92);
}

TEST_F(WorkflowTest, StatusThresholdAndRegexBeatsWordList) {
  // 12-3456789 is an "ID" at exactly 0.9; 0123-45-6789 an "ACCOUNT" at
  // 0.88. The term inside the IBAN yields nothing.
  ASSERT_TRUE(store_->add_wordlist_entry("PERSON", "3704"));
  auto reply = detect_text("EIN 12-3456789, Konto 0123-45-6789, IBAN DE89370400440532013000");
  const auto& ents = reply["entities"];
  ASSERT_EQ(ents.size(), 3u);
  EXPECT_EQ(ents[0]["type"], "ID");
  // The bound is inclusive: 0.9 is confirmed, while 0.88 below goes to review.
  EXPECT_EQ(ents[0]["status"], "confirmed");
  EXPECT_EQ(ents[1]["type"], "ACCOUNT");
  EXPECT_EQ(ents[1]["status"], "review");
  EXPECT_EQ(ents[2]["type"], "IBAN");
}

TEST_F(WorkflowTest, IdAndCaseIdShareOneTokenAndOneVaultEntry) {
  // The regex finds "HRB 12345" as an ID; behind a letter only the word
  // list finds it, as a CASE_ID.
  ASSERT_TRUE(store_->add_wordlist_entry("CASE_ID", "HRB 12345"));
  auto reply = detect_text("HRB 12345 und xHRB 12345");
  const auto& ents = reply["entities"];
  ASSERT_EQ(ents.size(), 2u);
  EXPECT_EQ(ents[0]["type"], "ID");
  EXPECT_EQ(ents[1]["type"], "CASE_ID");
  // The token does not tell these two types apart, so both entities lead to the same vault entry.
  EXPECT_EQ(ents[0]["token"], ents[1]["token"]);
  auto entry = store_->get_entry(ents[0]["token"]);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->type, "ID");
  // The document is linked once, even though two of its entities use the entry.
  EXPECT_EQ(entry->document_ids, std::vector<std::string>{reply["id"].get<std::string>()});
}

TEST_F(WorkflowTest, ExistingVaultEntryKeepsItsCleartextAndGainsALink) {
  const std::string tok = token("DE89370400440532013000", "IBAN");
  store_->upsert_entry(tok, "DE89370400440532013000", "IBAN", "doc_00000000");
  // The edited cleartext now differs from the surface in the text, so a detection that overwrote
  // the entry would show up below.
  store_->update_entry(tok, "edited");
  auto first = detect_text("IBAN DE89370400440532013000");
  auto second = detect_text("IBAN DE89370400440532013000");
  EXPECT_NE(first["id"], second["id"]);
  // Entity ids are new for each document, whereas the token for the same surface and type stays
  // the same.
  EXPECT_NE(first["entities"][0]["id"], second["entities"][0]["id"]);
  EXPECT_EQ(first["entities"][0]["token"], tok);
  EXPECT_EQ(first["entities"][0]["occurrences"], second["entities"][0]["occurrences"]);
  auto entry = store_->get_entry(tok);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->cleartext, "edited");
  // Compared as a set because the order of the links does not matter here. The link made before
  // detection must still be among them.
  std::unordered_set<std::string> links(entry->document_ids.begin(), entry->document_ids.end());
  EXPECT_EQ(links, (std::unordered_set<std::string>{"doc_00000000", first["id"], second["id"]}));
  // The stored document holds what the reply shows.
  auto doc = store_->get_document(first["id"]);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->entities.size(), 1u);
  EXPECT_EQ(doc->entities[0].token, tok);
  EXPECT_EQ(doc->created_at, first["createdAt"]);
}

// Re-identification, token by token in order of first appearance over the
// running text: the rule that post_reid must give, whatever shortcut it
// takes.
nlohmann::ordered_json reid_reference(Store& store, const std::string& text) {
  std::vector<std::string> distinct;
  // Tokens are collected from the original text, before any replacement. One that comes into being
  // through a cleartext is replaced only if it also stands in the original.
  for (const std::string& t : find_tokens(text)) {
    if (std::find(distinct.begin(), distinct.end(), t) == distinct.end()) distinct.push_back(t);
  }
  std::string result = text;
  auto replacements = nlohmann::ordered_json::array();
  auto unrecognized = nlohmann::ordered_json::array();
  for (const std::string& t : distinct) {
    auto entry = store.get_entry(t);
    // An unknown token stays in the text as it is and is listed once.
    if (!entry) {
      unrecognized.push_back(t);
      continue;
    }
    // The count is taken from the running text, so earlier replacements can raise it. With
    // "«C-BBBB» «P-AAAA»", the first token turns into "«P-AAAA» GmbH", and the second is then
    // counted twice. In the opposite order it is counted once, and the copy brought in by C-BBBB
    // stays in the result.
    int64_t count = 0;
    for (size_t p = result.find(t); p != std::string::npos; p = result.find(t, p + t.size())) {
      ++count;
    }
    std::string next;
    size_t from = 0;
    // The search runs over the unchanged result while next is built, and from moves past each
    // token. Inserted cleartext is therefore not searched again for the same token, so a cleartext
    // holding its own token could not cause an endless loop.
    for (size_t p = result.find(t); p != std::string::npos; p = result.find(t, from)) {
      next += result.substr(from, p - from) + entry->cleartext;
      from = p + t.size();
    }
    // Adds the tail after the last match. When nothing matched, from is 0 and the whole text is
    // kept.
    result = next + result.substr(from);
    nlohmann::ordered_json r;
    r["token"] = t;
    r["cleartext"] = entry->cleartext;
    r["count"] = count;
    replacements.push_back(r);
  }
  nlohmann::ordered_json reply;
  reply["text"] = result;
  reply["replacements"] = replacements;
  reply["unrecognized"] = unrecognized;
  return reply;
}

TEST_F(WorkflowTest, ReidFollowsTheTokenByTokenRuleOnRandomTexts) {
  // Cleartexts that hold other tokens or stray guillemets, and text pieces
  // that can join with a cleartext into a new token, are where replacing
  // token by token differs from one simultaneous pass.
  const std::vector<std::pair<std::string, std::string>> known = {
      {"\xC2\xABP-AAAA\xC2\xBB", "Anna M\xC3\xBCller \xF0\x9F\x98\x80"},
      {"\xC2\xAB"
       "C-BBBB\xC2\xBB",
       "\xC2\xABP-AAAA\xC2\xBB GmbH"},
      {"\xC2\xABID-CCCC\xC2\xBB", ""},
      {"\xC2\xABT-DDDD\xC2\xBB", "\xC2\xABP-"},
      {"\xC2\xAB"
       "E-EEEE\xC2\xBB",
       "AAAA\xC2\xBB"},
      {"\xC2\xAB"
       "A-FFFF\xC2\xBB",
       "Stra\xC3\x9F"
       "e 1"},
      {"\xC2\xABG-GGGG\xC2\xBB", "AAAA"},
  };
  for (const auto& [tok, clear] : known) store_->upsert_entry(tok, clear, "PERSON");
  // Besides unknown tokens these are fragments and near misses, such as a lone guillemet or a
  // lower-case token, which can complete or break a token when they land next to each other.
  std::vector<std::string> pieces = {"\xC2\xABXY-ABCD\xC2\xBB",
                                     "\xC2\xABP-ZZZZ\xC2\xBB",
                                     "\xC2\xAB",
                                     "\xC2\xBB",
                                     "\xC2\xABP-",
                                     "AAAA",
                                     "AAAA\xC2\xBB",
                                     "-",
                                     " ",
                                     "\xC3\xA4",
                                     "\xF0\x9F\x98\x80",
                                     "x",
                                     "\xC2\xABp-aaaa\xC2\xBB"};
  // The known tokens are added to the pieces so that random texts contain replacements at all.
  for (const auto& [tok, clear] : known) pieces.push_back(tok);
  // The joins that the random texts rarely hit, written out.
  const char* fixed[] = {
      "\xC2\xABP-\xC2\xABG-GGGG\xC2\xBB\xC2\xBB \xC2\xABP-AAAA\xC2\xBB",
      "\xC2\xAB"
      "C-BBBB\xC2\xBB \xC2\xABP-AAAA\xC2\xBB",
      "\xC2\xABP-AAAA\xC2\xBB \xC2\xAB"
      "C-BBBB\xC2\xBB",
      "\xC2\xABT-DDDD\xC2\xBB"
      "AAAA\xC2\xBB \xC2\xABP-AAAA\xC2\xBB",
      "\xC2\xABP-\xC2\xAB"
      "E-EEEE\xC2\xBB \xC2\xABP-AAAA\xC2\xBB",
  };
  // For example "«T-DDDD»AAAA»" becomes "«P-AAAA»" once T-DDDD is replaced by "«P-". As P-AAAA
  // also stands later in the original text, both copies are then replaced and its count is 2.
  for (const char* text : fixed) ASSERT_EQ(reid_text(text), reid_reference(*store_, text)) << text;
  // The fixed seed makes a failing round come back on the next run with the same standard library.
  std::mt19937 rng(4711);
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    // Zero pieces are allowed, so the empty text is covered too.
    int n = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 0; i < n; ++i) {
      text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
    }
    ASSERT_EQ(reid_text(text), reid_reference(*store_, text)) << text;
  }
}

TEST_F(WorkflowTest, ReidCountsAndListsUnknownTokensOnce) {
  const std::string known = "\xC2\xABP-AAAA\xC2\xBB", unknown = "\xC2\xABP-ZZZZ\xC2\xBB";
  store_->upsert_entry(known, "Anna", "PERSON");
  // The last three tokens stand directly against each other, so finding them must not depend on a
  // separator.
  auto reply = reid_text(known + " " + unknown + " " + known + unknown + known);
  // Parsing and dumping the expected text removes its layout but keeps the order of its keys, so
  // the comparison still covers field order.
  EXPECT_EQ(reply.dump(), nlohmann::ordered_json::parse(
                              R"({"text": "Anna «P-ZZZZ» Anna«P-ZZZZ»Anna",
                                  "replacements": [{"token": "«P-AAAA»", "cleartext": "Anna",
                                                    "count": 3}],
                                  "unrecognized": ["«P-ZZZZ»"]})")
                              .dump());
}

}  // namespace
}  // namespace zelvar
