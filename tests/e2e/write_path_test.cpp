// The write path end to end: cleartexts whose tokens collide keep tokens of
// their own through every route that makes a token, and a daemon killed
// under load keeps every detection it answered, whole, and no other.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "e2e/support/daemon_harness.h"
#include "zelvar_service/token_format.h"

namespace zelvar::testing {
namespace {

using nlohmann::ordered_json;

constexpr const char* kSalt = "ZTJlLXRlc3Qtc2FsdC1mb3ItY29sbGlzaW9uczAxMjM0";

// Two e-mail addresses whose first token codes coincide under `salt`.
std::pair<std::string, std::string> colliding_addresses(const std::string& salt) {
  std::unordered_map<std::string, std::string> seen;
  for (int i = 0;; ++i) {
    std::string address = "mandant" + std::to_string(i) + "@kanzlei-beispiel.de";
    auto [it, fresh] = seen.emplace(token_codes(address, salt)[0], address);
    if (!fresh) return {it->second, address};
  }
}

// Gives the daemon's empty vault the salt `salt`.
void set_salt(Daemon& d, const std::string& salt) {
  d.stop();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(d.db_path().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, ("UPDATE meta SET value = '" + salt + "'").c_str(), nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  d.restart();
}

std::map<std::string, std::string> token_by_surface(const ordered_json& detected) {
  std::map<std::string, std::string> out;
  for (const auto& e : detected["entities"]) out[e["surface"]] = e["token"];
  return out;
}

TEST(WritePathTest, CollidingCleartextsKeepTokensOfTheirOwnThroughEveryRoute) {
  Daemon d;
  ASSERT_TRUE(d.running());
  set_salt(d, kSalt);
  auto [a, b] = colliding_addresses(kSalt);
  const std::string ta = build_token(a, "EMAIL", kSalt);
  const std::string tb = token_candidates(b, "EMAIL", kSalt)[1];
  ASSERT_EQ(ta, build_token(b, "EMAIL", kSalt));

  Reply detected = d.post("/detect", {{"text", "Schreiben an " + a + " und an " + b + "."}});
  ASSERT_EQ(detected.status, 200) << detected.body;
  EXPECT_EQ(token_by_surface(detected.json),
            (std::map<std::string, std::string>{{a, ta}, {b, tb}}));
  const std::string doc_id = detected.json["id"];

  // The other routes that make tokens give the same ones.
  Reply added = d.post("/vault/entries", {{"cleartext", b}, {"type", "EMAIL"}});
  ASSERT_EQ(added.status, 200) << added.body;
  EXPECT_EQ(added.json["token"], tb);
  Reply manual = d.post("/docs/" + doc_id + "/entities", {{"cleartext", b}, {"type", "EMAIL"}});
  ASSERT_EQ(manual.status, 200) << manual.body;
  EXPECT_EQ(manual.json["token"], tb);

  Reply reid = d.post("/reid", {{"text", "An " + ta + " und " + tb + "."}});
  ASSERT_EQ(reid.status, 200) << reid.body;
  EXPECT_EQ(reid.json["text"], "An " + a + " und " + b + ".");

  // An edited entry is still the one its first cleartext finds.
  Reply edited = d.patch("/vault/entries/" + url_encode(ta), {{"cleartext", "Kanzlei (neu)"}});
  ASSERT_EQ(edited.status, 200) << edited.body;
  Reply again = d.post("/detect", {{"text", b + " schreibt an " + a + "."}});
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(token_by_surface(again.json), (std::map<std::string, std::string>{{a, ta}, {b, tb}}));
  reid = d.post("/reid", {{"text", ta + " / " + tb}});
  EXPECT_EQ(reid.json["text"], "Kanzlei (neu) / " + b);
}

// A detection that was answered: its document and its entities' tokens.
struct Answered {
  std::string doc_id;
  std::set<std::string> tokens;
};

TEST(WritePathTest, KilledUnderLoadKeepsEveryAnsweredDetectionWholeAndNoPart) {
  Daemon d;
  ASSERT_TRUE(d.running());
  constexpr int kClients = 8;
  std::mutex mu;
  std::vector<Answered> answered;
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; !stop; ++i) {
        std::string text;
        for (int k = 0; k < 20; ++k) {
          text += "Zustellung an mandant" + std::to_string(c) + "x" + std::to_string(i) + "x" +
                  std::to_string(k) + "@kanzlei-beispiel.de. ";
        }
        Reply r = d.post("/detect", {{"text", text + "Kopie an info@kanzlei-beispiel.de."}});
        if (r.status != 200) break;  // the daemon is gone
        Answered a{r.json["id"], {}};
        for (const auto& e : r.json["entities"]) a.tokens.insert(e["token"].get<std::string>());
        std::lock_guard<std::mutex> guard(mu);
        answered.push_back(std::move(a));
      }
    });
  }
  for (int waited = 0; waited < 300; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> guard(mu);
    if (answered.size() >= 60) break;
  }
  std::vector<Answered> before_kill;
  {
    std::lock_guard<std::mutex> guard(mu);
    before_kill = answered;
  }
  d.kill_and_restart();
  stop = true;
  for (auto& t : clients) t.join();
  ASSERT_TRUE(d.running());
  ASSERT_GE(before_kill.size(), 10u);

  for (const Answered& a : before_kill) {
    Reply doc = d.get("/docs/" + a.doc_id);
    ASSERT_EQ(doc.status, 200) << a.doc_id;
    std::set<std::string> tokens;
    for (const auto& e : doc.json["entities"]) tokens.insert(e["token"].get<std::string>());
    EXPECT_EQ(tokens, a.tokens) << a.doc_id;
  }
  // No vault entry stays without a stored document: a detection that was
  // cut short left nothing behind.
  std::set<std::string> docs;
  for (const auto& doc : d.get("/docs").json) docs.insert(doc["id"].get<std::string>());
  Reply vault = d.get("/vault");
  ASSERT_EQ(vault.status, 200);
  for (const auto& entry : vault.json) {
    bool linked = false;
    for (const auto& id : entry["documentIds"])
      linked = linked || docs.count(id.get<std::string>());
    EXPECT_TRUE(linked) << entry["token"];
  }
  for (const Answered& a : before_kill) {
    for (const std::string& token : a.tokens) {
      Reply reid = d.post("/reid", {{"text", token}});
      EXPECT_TRUE(reid.json["unrecognized"].empty()) << token;
    }
  }
}

}  // namespace
}  // namespace zelvar::testing
