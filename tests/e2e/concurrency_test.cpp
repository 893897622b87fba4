// Many clients on one vault at once, end to end: detections, re-
// identifications, vault edits and deletions, word-list changes and document
// and entity deletions interleave freely. Every reply must be one that the
// route can give when another client changed the data a moment earlier (a
// 404 for something just deleted, a 409 for a term just added), never a
// 5xx, and the vault must stay consistent: a token re-identifies to one of
// the cleartexts it has had, and the documents left are exactly the ones
// nobody deleted. The thread sanitizer build runs this against a daemon
// built with it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/daemon_harness.h"

namespace zelvar::testing {
namespace {

using nlohmann::ordered_json;

constexpr int kRounds = 15;
constexpr int kEmails = 4;

std::string email(int k) { return "kontakt" + std::to_string(k) + "@beispiel-kanzlei.de"; }
std::string edited(const std::string& cleartext) { return cleartext + " (neu)"; }

// The statuses a route may answer while other clients change the same data.
bool one_of(int status, std::initializer_list<int> allowed) {
  for (int s : allowed) {
    if (s == status) return true;
  }
  return false;
}

class ConcurrencyTest : public ::testing::Test {
 protected:
  static DaemonOptions options() {
    DaemonOptions o;
    // The recogniser runs in the detections when the test model exists.
    o.real_model = std::filesystem::exists(ZELVAR_TEST_MODEL_PATH);
    return o;
  }

  void SetUp() override { ASSERT_TRUE(d.running()); }

  // Runs each job on its own thread and waits for all of them.
  static void run_together(const std::vector<std::function<void()>>& jobs) {
    std::vector<std::thread> threads;
    for (const auto& job : jobs) threads.emplace_back(job);
    for (auto& t : threads) t.join();
  }

  Daemon d{options()};
};

TEST_F(ConcurrencyTest, MixedClientsKeepTheVaultConsistent) {
  // The e-mail addresses get their tokens first, by hand, so that every
  // thread knows them; detections of the same addresses give the same tokens.
  std::vector<std::string> tokens;
  for (int k = 0; k < kEmails; ++k) {
    Reply r = d.post("/vault/entries", {{"cleartext", email(k)}, {"type", "EMAIL"}});
    ASSERT_EQ(r.status, 200) << r.body;
    tokens.push_back(r.json["token"]);
  }
  std::string all_tokens;
  for (const auto& t : tokens) all_tokens += t + " ";

  std::mutex mu;
  std::vector<std::string> created_docs;  // guarded by mu
  std::set<std::string> deleted_docs;     // guarded by mu
  std::atomic<int> unexpected{0};
  auto expect = [&](const Reply& r, std::initializer_list<int> allowed, const char* what) {
    if (!one_of(r.status, allowed)) {
      ++unexpected;
      ADD_FAILURE() << what << " answered " << r.status << ": " << r.body;
    }
  };

  auto detector = [&](int seed) {
    for (int i = 0; i < kRounds; ++i) {
      std::string text = "Sehr geehrter Herr Dr. Max Müller, bitte schreiben Sie an " +
                         email((seed + i) % kEmails) + " oder an " +
                         email((seed + i + 1) % kEmails) +
                         ". Die Beispiel Handel GmbH zahlt auf DE89 3704 0044 0532 0130 00.";
      Reply r = d.post("/detect", {{"text", text}, {"filename", "brief.txt"}});
      expect(r, {200}, "POST /detect");
      if (r.status != 200) continue;
      std::lock_guard<std::mutex> guard(mu);
      created_docs.push_back(r.json["id"]);
    }
  };
  auto reidentifier = [&] {
    for (int i = 0; i < 2 * kRounds; ++i) {
      Reply r = d.post("/reid", {{"text", "Antwort an " + all_tokens}});
      expect(r, {200}, "POST /reid");
      if (r.status != 200) continue;
      for (const auto& rep : r.json["replacements"]) {
        std::string token = rep["token"], cleartext = rep["cleartext"];
        bool known = false;
        for (int k = 0; k < kEmails; ++k) {
          if (token == tokens[k]) known = cleartext == email(k) || cleartext == edited(email(k));
        }
        EXPECT_TRUE(known) << token << " re-identified to a cleartext it never had";
      }
    }
  };
  auto vault_editor = [&] {
    for (int i = 0; i < kRounds; ++i) {
      int k = i % kEmails;
      std::string path = "/vault/entries/" + url_encode(tokens[k]);
      expect(d.patch(path, {{"cleartext", i % 2 ? email(k) : edited(email(k))}}), {200, 404},
             "PATCH /vault/entries");
      if (i % 3 == 2) {
        expect(d.del(path), {204, 404}, "DELETE /vault/entries");
        expect(d.post("/vault/entries", {{"cleartext", email(k)}, {"type", "EMAIL"}}), {200},
               "POST /vault/entries");
      }
      expect(d.get("/vault?q=kontakt"), {200}, "GET /vault");
    }
  };
  auto wordlist_editor = [&] {
    for (int i = 0; i < kRounds; ++i) {
      Reply added = d.post("/wordlists", {{"type", "COMPANY"}, {"surface", "Beispiel Handel"}});
      expect(added, {200, 409}, "POST /wordlists");
      expect(d.get("/wordlists"), {200}, "GET /wordlists");
      if (added.status == 200) {
        expect(d.del("/wordlists/" + std::to_string(added.json["id"].get<int64_t>())), {204, 404},
               "DELETE /wordlists");
      }
    }
  };
  auto document_editor = [&] {
    for (int i = 0; i < kRounds; ++i) {
      std::string doc_id;
      {
        std::lock_guard<std::mutex> guard(mu);
        if (created_docs.size() > deleted_docs.size() + 1) {
          for (const auto& id : created_docs) {
            if (!deleted_docs.count(id)) {
              doc_id = id;
              break;
            }
          }
        }
      }
      expect(d.get("/docs"), {200}, "GET /docs");
      if (doc_id.empty()) {
        std::this_thread::yield();
        continue;
      }
      Reply doc = d.get("/docs/" + doc_id);
      expect(doc, {200}, "GET /docs/{doc_id}");
      if (doc.status == 200 && !doc.json["entities"].empty()) {
        std::string entity = "/entities/" + doc.json["entities"][0]["id"].get<std::string>();
        expect(d.patch(entity, {{"status", "rejected"}}), {200}, "PATCH /entities");
        expect(d.del(entity), {204}, "DELETE /entities");
      }
      expect(d.del("/docs/" + doc_id), {204}, "DELETE /docs");
      std::lock_guard<std::mutex> guard(mu);
      deleted_docs.insert(doc_id);
    }
  };

  run_together({[&] { detector(0); }, [&] { detector(1); }, reidentifier, vault_editor,
                wordlist_editor, document_editor});
  EXPECT_EQ(unexpected.load(), 0);

  // The documents left are exactly those nobody deleted, each whole.
  Reply docs = d.get("/docs");
  ASSERT_EQ(docs.status, 200);
  std::set<std::string> listed;
  for (const auto& doc : docs.json) listed.insert(doc["id"].get<std::string>());
  std::set<std::string> kept;
  for (const auto& id : created_docs) {
    if (!deleted_docs.count(id)) kept.insert(id);
  }
  EXPECT_EQ(listed, kept);
  for (const auto& id : kept) EXPECT_EQ(d.get("/docs/" + id).status, 200) << id;

  // Every address re-identifies once more, to its latest cleartext.
  Reply last = d.post("/reid", {{"text", all_tokens}});
  ASSERT_EQ(last.status, 200);
  EXPECT_TRUE(last.json["unrecognized"].empty()) << last.body;
  for (const auto& rep : last.json["replacements"]) EXPECT_EQ(rep["count"], 1) << last.body;
}

}  // namespace
}  // namespace zelvar::testing
