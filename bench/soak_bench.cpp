// Soak run: the real daemon on a free loopback port with a temporary
// database, under a mixed load of every route from a few clients for a set
// time. Each interval it prints requests per second, p50 and p99 latency and
// the daemon's resident memory; at the end it stops the daemon, runs
// SQLite's integrity check on the database and counts the replies that were
// not the ones expected. The documents, vault entries and terms that the
// load adds are deleted again as it goes, so the data stays about the same
// size and memory that grows is memory the daemon does not give back.
//
//   build/bench/soak_bench [--seconds 600] [--interval 60] [--clients 4]
//                          [--model FILE]
//
// Exit status 0 when every reply was expected, the database is intact and
// resident memory grew by less than 10 % after the first interval.
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/daemon_load.h"
#include "bench/workload.h"

namespace zelvar {
namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Daemon;
using bench::kOrigin;
using nlohmann::json;

// Bounds of the data the load keeps alive; beyond them the oldest goes.
constexpr size_t kMaxDocs = 50;
constexpr size_t kMaxEntries = 200;
constexpr size_t kMaxAdded = 20;

struct Options {
  int seconds = 600;
  int interval = 60;
  int clients = 4;
  std::string model;  // empty: the model that set-up builds
};

// What the clients share: the ids they created (bounded), the latencies of
// the current interval, and the count of unexpected replies.
struct Shared {
  std::mutex mu;
  std::deque<std::string> docs;
  std::deque<std::string> entities;
  std::deque<std::string> tokens;  // from detections, re-identified by later requests
  std::deque<std::string> added;   // vault entries added by hand
  std::vector<double> latencies_ms;
  std::atomic<long> requests{0};
  std::atomic<long> unexpected{0};
  std::atomic<bool> stop{false};
};

std::string encode(const std::string& s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

class Client {
 public:
  Client(int port, Shared& shared, unsigned seed, const std::vector<bench::Term>& terms)
      : cli_("127.0.0.1", port), shared_(shared), rng_(seed), terms_(terms) {
    cli_.set_read_timeout(600, 0);
    cli_.set_write_timeout(600, 0);
    cli_.set_keep_alive(true);
  }

  void run() {
    // One round touches every route; the weights make detection and
    // re-identification the bulk, as in use.
    const std::vector<std::function<void()>> round = {[&] { detect(); },
                                                      [&] { detect(); },
                                                      [&] { reid(); },
                                                      [&] { reid(); },
                                                      [&] { get("/health", 200); },
                                                      [&] { vault_list(); },
                                                      [&] { vault_add(); },
                                                      [&] { vault_edit(); },
                                                      [&] { vault_delete(); },
                                                      [&] { get("/docs", 200); },
                                                      [&] { doc_get(); },
                                                      [&] { entity_add(); },
                                                      [&] { entity_patch(); },
                                                      [&] { entity_delete(); },
                                                      [&] { doc_delete(); },
                                                      [&] { wordlist_cycle(); },
                                                      [&] { openapi(); }};
    while (!shared_.stop) {
      for (const auto& step : round) {
        if (shared_.stop) return;
        step();
      }
    }
  }

 private:
  // Sends one request, records its latency and whether its status was one
  // of `ok`; returns the parsed body of a 200.
  json send(const char* method, const std::string& path, const json* body,
            std::initializer_list<int> ok) {
    auto t0 = Clock::now();
    httplib::Result r = body ? (std::string(method) == "POST"
                                    ? cli_.Post(path, kOrigin, body->dump(), "application/json")
                                    : cli_.Patch(path, kOrigin, body->dump(), "application/json"))
                             : (std::string(method) == "GET" ? cli_.Get(path, kOrigin)
                                                             : cli_.Delete(path, kOrigin));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ++shared_.requests;
    {
      std::lock_guard<std::mutex> guard(shared_.mu);
      shared_.latencies_ms.push_back(ms);
    }
    if (!r || std::find(ok.begin(), ok.end(), r->status) == ok.end()) {
      if (++shared_.unexpected <= 10) {
        std::fprintf(stderr, "soak: unexpected reply %d to %s %s\n", r ? r->status : 0, method,
                     path.substr(0, path.find('/', 1)).c_str());
      }
      return json();
    }
    if (r->status != 200) return json();
    return json::parse(r->body, nullptr, false);
  }
  json get(const std::string& path, int status) { return send("GET", path, nullptr, {status}); }

  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  // Takes the oldest id of `q` when it holds more than `keep`, or a random
  // one without removing it when `take` is false.
  std::string choose(std::deque<std::string>& q, bool take, size_t keep = 0) {
    std::lock_guard<std::mutex> guard(shared_.mu);
    if (q.size() <= keep) return "";
    if (!take) return q[pick(q.size())];
    std::string id = q.front();
    q.pop_front();
    return id;
  }
  void remember(std::deque<std::string>& q, std::string id) {
    std::lock_guard<std::mutex> guard(shared_.mu);
    q.push_back(std::move(id));
  }

  void detect() {
    json body = {{"text", bench::make_text(2000 + pick(6000), terms_, rng_())},
                 {"filename", "klage.txt"}};
    json r = send("POST", "/detect", &body, {200});
    if (!r.is_object()) return;
    remember(shared_.docs, r["id"]);
    for (const auto& e : r["entities"]) {
      if (pick(4) == 0) remember(shared_.entities, e["id"]);
    }
    // Tokens to re-identify later; the oldest drop out.
    std::lock_guard<std::mutex> guard(shared_.mu);
    for (const auto& e : r["entities"]) shared_.tokens.push_back(e["token"]);
    while (shared_.tokens.size() > kMaxEntries) shared_.tokens.pop_front();
    while (shared_.entities.size() > kMaxEntries) shared_.entities.pop_front();
  }
  void reid() {
    std::string text = "Antwort des Modells: ";
    for (int i = 0; i < 30; ++i) {
      std::string t = choose(shared_.tokens, false);
      text += t.empty() ? "\xC2\xABP-0000\xC2\xBB" : t;
      text += i % 7 ? " und " : ". ";
    }
    json body = {{"text", text}};
    send("POST", "/reid", &body, {200});
  }
  void vault_list() { get(pick(2) ? "/vault" : "/vault?q=" + encode("M\xC3\xBCller"), 200); }
  void vault_add() {
    json body = {{"cleartext", "Mandant " + std::to_string(rng_() % 100000)}, {"type", "PERSON"}};
    json r = send("POST", "/vault/entries", &body, {200});
    if (r.is_object()) remember(shared_.added, r["token"]);
  }
  void vault_edit() {
    std::string t = choose(shared_.tokens, false);
    if (t.empty()) return;
    json body = {{"cleartext", "Ge\xC3\xA4ndert " + std::to_string(rng_() % 1000)}};
    // Another client may have deleted it a moment ago.
    send("PATCH", "/vault/entries/" + encode(t), &body, {200, 404});
  }
  void vault_delete() {
    std::string t = choose(shared_.added, true, kMaxAdded);
    if (!t.empty()) send("DELETE", "/vault/entries/" + encode(t), nullptr, {204, 404});
    // A detected entry goes too; a later detection brings it back. Deleting
    // a document leaves the links of vault entries to it, so without this
    // each entry the workload keeps finding would gather a link per
    // detection, and every GET /vault would render more of them: data that
    // grows, not memory that the daemon fails to give back.
    t = choose(shared_.tokens, true);
    if (!t.empty()) send("DELETE", "/vault/entries/" + encode(t), nullptr, {204, 404});
  }
  void doc_get() {
    std::string d = choose(shared_.docs, false);
    if (!d.empty()) send("GET", "/docs/" + d, nullptr, {200, 404});
  }
  void doc_delete() {
    // Detections add two documents a round; up to three go.
    for (int i = 0; i < 3; ++i) {
      std::string d = choose(shared_.docs, true, kMaxDocs);
      if (d.empty()) return;
      send("DELETE", "/docs/" + d, nullptr, {204, 404});
    }
  }
  void entity_add() {
    std::string d = choose(shared_.docs, false);
    if (d.empty()) return;
    // A small pool of names: the vault reaches its steady size early.
    json body = {{"cleartext", "Zeuge " + std::to_string(rng_() % 20)},
                 {"type", "PERSON"},
                 {"occurrences", json::array({{{"start", 0}, {"end", 5}}})}};
    json r = send("POST", "/docs/" + d + "/entities", &body, {200, 404});
    if (r.is_object()) remember(shared_.entities, r["id"]);
  }
  void entity_patch() {
    std::string e = choose(shared_.entities, false);
    if (e.empty()) return;
    json body = {{"status", pick(2) ? "confirmed" : "rejected"}};
    send("PATCH", "/entities/" + e, &body, {200, 404});
  }
  void entity_delete() {
    std::string e = choose(shared_.entities, true, kMaxEntries / 2);
    if (!e.empty()) send("DELETE", "/entities/" + e, nullptr, {204, 404});
  }
  void wordlist_cycle() {
    const bench::Term& t = terms_[pick(terms_.size())];
    json body = {{"type", t.first}, {"surface", t.second + " " + std::to_string(rng_() % 1000)}};
    json r = send("POST", "/wordlists", &body, {200, 409});
    get("/wordlists", 200);
    if (r.is_object()) {
      send("DELETE", "/wordlists/" + std::to_string(r["id"].get<int64_t>()), nullptr, {204, 404});
    }
  }
  void openapi() {
    // The description is large and static; one request in a few rounds.
    if (pick(4) == 0) get("/openapi.json", 200);
  }

  httplib::Client cli_;
  Shared& shared_;
  std::mt19937 rng_;
  const std::vector<bench::Term>& terms_;
};

// SQLite's own check of the database file, "ok" when intact.
std::string integrity_check(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
      result.clear();
      while (sqlite3_step(st) == SQLITE_ROW) {
        if (!result.empty()) result += "; ";
        result += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return result;
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

Options parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--seconds") {
      o.seconds = std::stoi(value);
    } else if (flag == "--interval") {
      o.interval = std::stoi(value);
    } else if (flag == "--clients") {
      o.clients = std::stoi(value);
    } else if (flag == "--model") {
      o.model = value;
    } else {
      throw std::invalid_argument("unknown option " + flag);
    }
  }
  // Bounded: at most an hour and a few dozen clients.
  o.seconds = std::clamp(o.seconds, 1, 3600 * 4);
  o.interval = std::clamp(o.interval, 1, o.seconds);
  o.clients = std::clamp(o.clients, 1, 32);
  return o;
}

int soak(const Options& o) {
  if (!o.model.empty()) ::setenv("ZELVAR_NER_MODEL", o.model.c_str(), 1);
  Daemon daemon(fs::temp_directory_path(), true);
  const auto terms = bench::make_terms(200);
  Shared shared;
  auto health = httplib::Client("127.0.0.1", daemon.port()).Get("/health");
  std::printf("soak: %d s, %d clients, interval %d s, recogniser loaded: %s\n", o.seconds,
              o.clients, o.interval,
              health ? json::parse(health->body)["ner_loaded"].dump().c_str() : "?");
  std::printf("%8s %10s %10s %10s %10s %10s %8s %8s %8s\n", "t [s]", "requests", "req/s",
              "p50 [ms]", "p99 [ms]", "RSS mean", "vault", "links", "docs");
  std::vector<std::thread> clients;
  for (int c = 0; c < o.clients; ++c) {
    clients.emplace_back([&, c] { Client(daemon.port(), shared, 1000 + c, terms).run(); });
  }

  const auto start = Clock::now();
  long first_rss = -1, last_rss = -1, peak_rss = 0;
  long previous = 0;
  for (int t = o.interval; t <= o.seconds; t += o.interval) {
    // Resident memory swings with the requests in flight, so one reading
    // per interval is mostly chance: the interval's figure is the mean of a
    // reading each second, its peak is shown at the end.
    double rss_sum = 0;
    int rss_readings = 0;
    for (auto next = Clock::now(); next < start + std::chrono::seconds(t);) {
      const long now_rss = daemon.rss_kib();
      rss_sum += static_cast<double>(now_rss);
      ++rss_readings;
      peak_rss = std::max(peak_rss, now_rss);
      next = std::min(next + std::chrono::seconds(1), start + std::chrono::seconds(t));
      std::this_thread::sleep_until(next);
    }
    const long rss = rss_readings ? static_cast<long>(rss_sum / rss_readings) : daemon.rss_kib();
    std::vector<double> lat;
    {
      std::lock_guard<std::mutex> guard(shared.mu);
      lat.swap(shared.latencies_ms);
    }
    long total = shared.requests.load();
    // The amount of data, to tell a growing vault from memory not given back.
    httplib::Client probe("127.0.0.1", daemon.port());
    auto vault = probe.Get("/vault", kOrigin);
    auto docs = probe.Get("/docs", kOrigin);
    size_t vault_size = 0, links = 0;
    if (vault) {
      const json entries = json::parse(vault->body, nullptr, false);
      vault_size = entries.size();
      for (const json& e : entries) links += e.value("documentIds", json::array()).size();
    }
    size_t doc_count = docs ? json::parse(docs->body, nullptr, false).size() : 0;
    if (first_rss < 0) first_rss = rss;
    last_rss = rss;
    std::printf("%8d %10ld %10.1f %10.1f %10.1f %10.1f %8zu %8zu %8zu\n", t, total - previous,
                static_cast<double>(total - previous) / o.interval, percentile(lat, 0.50),
                percentile(lat, 0.99), rss / 1024.0, vault_size, links, doc_count);
    std::fflush(stdout);
    previous = total;
  }
  shared.stop = true;
  for (auto& c : clients) c.join();

  bool clean_exit = daemon.stop();
  std::string integrity = integrity_check(daemon.db_path());
  double growth = first_rss > 0 ? 100.0 * (last_rss - first_rss) / first_rss : 0;
  std::printf("requests: %ld, unexpected replies: %ld\n", shared.requests.load(),
              shared.unexpected.load());
  std::printf(
      "RSS mean of the first interval %.1f MiB, of the last %.1f MiB (%+.1f %%), peak %.1f MiB\n",
      first_rss / 1024.0, last_rss / 1024.0, growth, peak_rss / 1024.0);
  std::printf("integrity_check: %s; daemon exit: %s\n", integrity.c_str(),
              clean_exit ? "clean" : "FAILED");
  bool ok = shared.unexpected == 0 && integrity == "ok" && clean_exit && growth < 10.0;
  std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace zelvar

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  try {
    return zelvar::soak(zelvar::parse_args(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soak: %s\n", e.what());
    return 2;
  }
}
