// The vault routes end to end: list and search, add, correct, delete, and
// every refusal of their failure table.
#include <gtest/gtest.h>

#include "e2e/support/daemon_harness.h"
#include "json_keys.h"

namespace zelvar::testing {
namespace {

using nlohmann::ordered_json;
using Keys = std::vector<std::string>;

// Compared as a vector, so a member out of order fails just as a missing or extra one does.
const Keys VAULT_ENTRY_KEYS = {"token",       "cleartext", "type",    "label",
                               "documentIds", "createdAt", "lastUsed"};

// GoogleTest builds a new fixture for each test, so each has its own daemon and starts with an
// empty vault.
class VaultRoutesTest : public ::testing::Test {
 protected:
  Reply add(const std::string& cleartext, const std::string& type,
            std::optional<ordered_json> document_id = std::nullopt) {
    ordered_json body = {{"cleartext", cleartext}, {"type", type}};
    // An outer nullopt leaves the member out, while ordered_json(nullptr) sends an explicit null;
    // DocumentLinks depends on the difference.
    if (document_id) body["documentId"] = *document_id;
    return d.post("/vault/entries", body);
  }
  size_t vault_size() { return d.get("/vault").json.size(); }
  // Tokens contain guillemets, which need encoding in a path: "«P-0000»" becomes
  // "%C2%ABP-0000%C2%BB".
  static std::string path_of(const std::string& token) {
    return "/vault/entries/" + url_encode(token);
  }

  Daemon d;
};

TEST_F(VaultRoutesTest, AddListSearchInMemberOrder) {
  ASSERT_TRUE(d.running());
  EXPECT_EQ(d.get("/vault").json, ordered_json::array());

  Reply added = add("Jürgen Weiß", "PERSON");
  ASSERT_EQ(added.status, 200) << added.body;
  EXPECT_EQ(keys(added.json), VAULT_ENTRY_KEYS);
  const std::string token = added.json["token"];
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(token.rfind("«P-", 0), 0u) << token;
  EXPECT_EQ(added.json["cleartext"], "Jürgen Weiß");
  EXPECT_EQ(added.json["label"], "Person");
  EXPECT_EQ(added.json["documentIds"], ordered_json::array());
  ASSERT_EQ(add("DE89 3704 0044 0532 0130 00", "IBAN").status, 200);

  Reply all = d.get("/vault");
  ASSERT_EQ(all.json.size(), 2u);
  for (const auto& entry : all.json) EXPECT_EQ(keys(entry), VAULT_ENTRY_KEYS);
  EXPECT_EQ(d.get("/vault?q=").json, all.json);  // empty q: everything

  // The search text is not ASCII, so this covers decoding of the query as well as matching part of
  // a cleartext.
  Reply found = d.get("/vault?q=" + url_encode("Weiß"));
  ASSERT_EQ(found.json.size(), 1u);
  EXPECT_EQ(found.json[0]["token"], token);
  // Neither cleartext contains the letters IBAN, so the hit cannot come from there.
  EXPECT_EQ(d.get("/vault?q=IBAN").json.size(), 1u);  // the type is searched too
  EXPECT_EQ(d.get("/vault?q=nothing+like+it").json, ordered_json::array());
}

TEST_F(VaultRoutesTest, AddingAgainRefreshesOnly) {
  Reply first = add("HRB 12345", "ID");
  Reply second = add("HRB 12345", "ID");
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(second.json["token"], first.json["token"]);
  EXPECT_EQ(second.json["createdAt"], first.json["createdAt"]);
  // The timestamps are compared as text, so their format has to sort by time. Equal values pass,
  // as both adds can fall within the clock's resolution.
  EXPECT_GE(second.json["lastUsed"].get<std::string>(), first.json["lastUsed"].get<std::string>());

  // ID and CASE_ID share a prefix and so a token: the entry keeps its type.
  Reply case_id = add("HRB 12345", "CASE_ID");
  ASSERT_EQ(case_id.status, 200);
  EXPECT_EQ(case_id.json["token"], first.json["token"]);
  EXPECT_EQ(case_id.json["type"], "ID");
  // The label follows the stored type ID, not the CASE_ID of this request.
  EXPECT_EQ(case_id.json["label"], "Registernummer");
  EXPECT_EQ(vault_size(), 1u);

  // The cleartext is taken exactly as sent: padding makes another entry.
  EXPECT_NE(add(" HRB 12345", "ID").json["token"], first.json["token"]);
}

TEST_F(VaultRoutesTest, DocumentLinks) {
  // Linked without testing that the document exists; not doubled.
  Reply linked = add("Anna Schmidt", "PERSON", ordered_json("doc_0000dead"));
  ASSERT_EQ(linked.status, 200);
  EXPECT_EQ(linked.json["documentIds"], ordered_json::array({"doc_0000dead"}));
  EXPECT_EQ(add("Anna Schmidt", "PERSON", ordered_json("doc_0000dead")).json["documentIds"],
            ordered_json::array({"doc_0000dead"}));
  // Null, empty or absent link nothing more.
  for (const auto& none : {ordered_json(nullptr), ordered_json("")}) {
    // The earlier link is still expected, so this also shows that null and "" do not clear the
    // list.
    EXPECT_EQ(add("Anna Schmidt", "PERSON", none).json["documentIds"],
              ordered_json::array({"doc_0000dead"}));
  }
  // "document_id" is not the member's name and is ignored.
  Reply ignored = d.post("/vault/entries",
                         {{"cleartext", "Bob"}, {"type", "PERSON"}, {"document_id", "doc_1"}});
  ASSERT_EQ(ignored.status, 200);
  // Bob is a new cleartext, so a link in this list could only have come from the misnamed member.
  EXPECT_EQ(ignored.json["documentIds"], ordered_json::array());
}

TEST_F(VaultRoutesTest, RefusedAddChangesNothing) {
  // Type names match exactly and by case: "person" and "PERSONS" are refused although PERSON is
  // valid.
  for (const char* type : {"person", "Person", "", "PERSONS", "UNKNOWN"}) {
    Reply r = add("Max Mustermann", type);
    EXPECT_EQ(r.status, 400) << type;
    EXPECT_EQ(r.json, ordered_json({{"detail", std::string("unknown entity type: ") + type}}));
  }
  // Validation failures are 422, before the type test.
  EXPECT_EQ(d.post("/vault/entries", {{"cleartext", "x"}}).status, 422);
  // A value of the wrong JSON type is refused like a missing member; the number 1 is not turned
  // into the text "1".
  EXPECT_EQ(d.post("/vault/entries", {{"cleartext", 1}, {"type", "PERSON"}}).status, 422);
  EXPECT_EQ(
      d.post("/vault/entries", {{"cleartext", "x"}, {"type", "PERSON"}, {"documentId", 1}}).status,
      422);
  // One count at the end covers all the refused requests above.
  EXPECT_EQ(vault_size(), 0u);
}

TEST_F(VaultRoutesTest, UpdateReplacesCleartextOnly) {
  Reply added = add("Lena Groß", "PERSON");
  const std::string token = added.json["token"];
  // The guillemets travel percent-encoded as UTF-8 (upper- or lower-case
  // hex) or as raw UTF-8 bytes.
  std::string lower_hex = path_of(token);
  // Only the two digits after each '%' are changed, so "%C2%AB" becomes "%c2%ab" while the token's
  // own letters keep their case. url_encode writes two digits after each '%', which keeps i + 2
  // inside the string.
  for (size_t i = 0; i < lower_hex.size(); ++i) {
    if (lower_hex[i] != '%') continue;
    for (size_t k = i + 1; k <= i + 2; ++k) {
      lower_hex[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower_hex[k])));
    }
  }
  // All three spellings must reach the same entry. The second and third rounds write the cleartext
  // already stored, so an update without a change must also answer 200.
  for (const std::string& path : {path_of(token), lower_hex, "/vault/entries/" + token}) {
    Reply r = d.patch(path, {{"cleartext", "Lena Groß-Klein"}});
    ASSERT_EQ(r.status, 200) << path << " " << r.body;
    EXPECT_EQ(keys(r.json), VAULT_ENTRY_KEYS);
    EXPECT_EQ(r.json["token"], token);
    EXPECT_EQ(r.json["cleartext"], "Lena Groß-Klein");
    EXPECT_EQ(r.json["type"], "PERSON");
    EXPECT_EQ(r.json["createdAt"], added.json["createdAt"]);
  }
  // An empty string is a valid cleartext and is stored, unlike the null and the missing member
  // below, which give 422.
  Reply empty = d.patch(path_of(token), {{"cleartext", ""}});
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.json["cleartext"], "");
  EXPECT_EQ(d.get("/vault").json[0]["cleartext"], "");

  EXPECT_EQ(d.patch(path_of(token), {{"cleartext", nullptr}}).status, 422);
  EXPECT_EQ(d.patch(path_of(token), ordered_json::object()).status, 422);
}

TEST_F(VaultRoutesTest, UnknownTokensAre404AndCreateNothing) {
  add("Existing", "COMPANY");
  // Encoding turns "a/b" into "a%2Fb" and '?' into "%3F", so neither adds a path segment or starts
  // a query. The whole text has to arrive as the token and fail the lookup, which the exact detail
  // confirms.
  for (const std::string token : {"«P-0000»", "P-0000", "a/b", "«P-0000»?x", " "}) {
    Reply patched = d.patch(path_of(token), {{"cleartext", "x"}});
    EXPECT_EQ(patched.status, 404) << token;
    EXPECT_EQ(patched.json, ordered_json({{"detail", "token not found"}})) << token;
    Reply deleted = d.del(path_of(token));
    EXPECT_EQ(deleted.status, 404) << token;
    EXPECT_EQ(deleted.json, ordered_json({{"detail", "token not found"}})) << token;
  }
  // The entry added first must be the only one left: a patch that created entries would raise the
  // count, and a delete that hit the wrong one would lower it.
  EXPECT_EQ(vault_size(), 1u);
}

TEST_F(VaultRoutesTest, DeleteRemovesEntryAndSecondDeleteIs404) {
  Reply keep = add("Keep GmbH", "COMPANY");
  // The document link is there so that the last check can show it does not return with the new
  // entry.
  Reply gone = add("Gone AG", "COMPANY", ordered_json("doc_00000001"));
  const std::string token = gone.json["token"];
  Reply r = d.del(path_of(token));
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "");
  Reply listed = d.get("/vault");
  ASSERT_EQ(listed.json.size(), 1u);
  // Comparing the token as well as the count proves that the right one of two entries of the same
  // type was removed.
  EXPECT_EQ(listed.json[0]["token"], keep.json["token"]);
  EXPECT_EQ(d.del(path_of(token)).json, ordered_json({{"detail", "token not found"}}));

  // The same cleartext yields the same token again, as a fresh entry
  // without the old link.
  Reply again = add("Gone AG", "COMPANY");
  EXPECT_EQ(again.json["token"], token);
  EXPECT_EQ(again.json["documentIds"], ordered_json::array());
}

}  // namespace
}  // namespace zelvar::testing
