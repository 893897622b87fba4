// The store's listing, search and document calls on a vault of years:
// 100,000 vault entries (with 150,000 document links) and 10,000 documents
// of 4 KB text with 100,000 entities.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "zelvar_service/store.h"

namespace {

namespace fs = std::filesystem;

// Measures the store's calls against a database filled once and shared by all the benchmarks. The
// first benchmark to ask for the fixture creates a temporary directory, lets the store create its
// schema, fills the tables directly through SQLite and reopens the store. Rows are computed from
// their index alone, so every run gets the same data, and a benchmark can work out an existing
// document id or token without querying for it. The benchmark that adds a document deletes it
// again outside the timed part.
constexpr int kEntries = 100000;
constexpr int kDocuments = 10000;
// 10,000 documents times 10 entities equals kEntries, so fill can give every entity a different
// vault token.
constexpr int kEntitiesPerDocument = 10;
constexpr int kEntitiesPerAddedDocument = 1000;

// The last decimal digit of i picks the prefix, and i / 10 is written as four base-32 digits,
// lowest first. For i = 4242 the prefix is F and 424 = 13 * 32 + 8 gives «F-8D00». Tokens stay
// distinct below 10 * 32^4 = 10,485,760; beyond that the digits wrap.
std::string token_of(int i) {
  static constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  static constexpr const char* kPrefixes[] = {"P", "A", "F", "D", "T", "E", "I", "K", "R", "AZ"};
  std::string t = "\u00ab";
  t += kPrefixes[i % 10];
  t += '-';
  int v = i / 10;
  for (int k = 0; k < 4; ++k, v /= 32) t += kCrockford[v % 32];
  return t + "\u00bb";
}

// The product is unsigned and wraps at 2^32. As the multiplier is odd, different indexes give
// different ids, but scattered instead of ascending: 0 gives doc_00000000 and 1 gives
// doc_9e3779b1.
std::string doc_id_of(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "doc_%08x", i * 2654435761u);
  return buf;
}

// Accepts the row and done codes as well, since it also checks the result of sqlite3_step.
void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(sqlite3_errmsg(db));
}

// Fills the database in one transaction over a connection of its own.
void fill(const std::string& path) {
  sqlite3* db = nullptr;
  check(db, sqlite3_open(path.c_str(), &db));
  // Without an explicit transaction SQLite would commit every insert on its own, which is far
  // slower for several hundred thousand rows.
  check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    check(db, sqlite3_prepare_v2(db, sql, -1, &s, nullptr));
    return s;
  };
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once. Callers pass temporaries that are gone
  // before the statement runs.
  auto text = [](sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  };
  // The reset is needed before the next row, as SQLite refuses to bind to a statement that has
  // been stepped and not reset.
  auto run = [&](sqlite3_stmt* s) {
    check(db, sqlite3_step(s));
    sqlite3_reset(s);
  };
  // The inserts name no columns, so they depend on the number and order of columns in the store's
  // schema and must change along with it.
  sqlite3_stmt* vault = prepare("INSERT INTO vault VALUES (?, ?, ?, ?, ?)");
  sqlite3_stmt* link = prepare("INSERT INTO vault_documents VALUES (?, ?)");
  static constexpr const char* kTypes[] = {"PERSON", "ADDRESS", "COMPANY", "DATE",    "PHONE",
                                           "EMAIL",  "IBAN",    "ACCOUNT", "CASE_ID", "ID"};
  for (int i = 0; i < kEntries; ++i) {
    std::string token = token_of(i);
    char stamp[32];
    // Days stop at 28, so the date exists in every month. For i = 4242 the stamp is
    // 2025-07-15T18:42:10Z.
    std::snprintf(stamp, sizeof stamp, "2025-%02d-%02dT%02d:%02d:%02dZ", 1 + i % 12, 1 + i % 28,
                  i % 24, i % 60, (i / 60) % 60);
    text(vault, 1, token);
    text(vault, 2, "Klient " + std::to_string(i) + " M\u00fcller-L\u00fcdenscheidt");
    text(vault, 3, kTypes[i % 10]);
    text(vault, 4, stamp);
    text(vault, 5, stamp);
    run(vault);
    // Even entries get one link and odd ones two, 150,000 in all. The second lies 7919 documents
    // further on, so it never repeats the first: entry 1 links to documents 1 and 7920.
    for (int k = 0; k < 1 + i % 2; ++k) {
      text(link, 1, token);
      text(link, 2, doc_id_of((i + k * 7919) % kDocuments));
      run(link);
    }
  }
  sqlite3_stmt* doc = prepare(
      "INSERT INTO documents VALUES (?, 'akte.txt', 'contract', 'de', "
      "?, ?, ?, ?, 'active')");
  sqlite3_stmt* entity = prepare(
      "INSERT INTO entities VALUES (?, ?, 'PERSON', 'Anna M\u00fcller', "
      "?, 0.95, 'confirmed', '[{\"start\": 10, \"end\": 22}]', "
      "'regex', ?)");
  std::string body;
  while (body.size() < 4000) body += "Der Kl\u00e4ger verlangt von der Beklagten Zahlung. ";
  for (int d = 0; d < kDocuments; ++d) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2025-%02d-%02dT%02d:%02d:00Z", 1 + d % 12, 1 + d % 28,
                  d % 24, d % 60);
    std::string id = doc_id_of(d);
    text(doc, 1, id);
    sqlite3_bind_int64(doc, 2, static_cast<int64_t>(body.size()));
    sqlite3_bind_int64(doc, 3, static_cast<int64_t>(body.size()) - 40);
    text(doc, 4, body);
    text(doc, 5, stamp);
    run(doc);
    for (int e = 0; e < kEntitiesPerDocument; ++e) {
      // substr(4) drops "doc_", leaving eight hex digits. The entity index is a single digit, so
      // the ids cannot collide.
      text(entity, 1, "e_" + id.substr(4) + std::to_string(e));
      text(entity, 2, id);
      text(entity, 3, token_of(d * kEntitiesPerDocument + e));
      text(entity, 4, stamp);
      run(entity);
    }
  }
  // Statements must be finalized before the close, which SQLite otherwise refuses as busy.
  for (sqlite3_stmt* s : {vault, link, doc, entity}) sqlite3_finalize(s);
  check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
  sqlite3_close(db);
}

// The steps depend on their order: the schema has to exist before fill can prepare its inserts,
// and the store under test opens only once the data is committed.
struct Fixture {
  Fixture() {
    std::string templ = (fs::temp_directory_path() / "zelvar-store-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    dir = ::mkdtemp(templ.data());
    std::string path = (dir / "vault.db").string();
    { zelvar::Store schema(path); }  // creates the schema
    fill(path);
    store = std::make_unique<zelvar::Store>(path);
  }
  ~Fixture() {
    // Members are destroyed only after this body, so without the reset the store would still be
    // open while its directory is removed.
    store.reset();
    fs::remove_all(dir);
  }
  fs::path dir;
  std::unique_ptr<zelvar::Store> store;
};

// Built on the first call, which the benchmarks make ahead of their timed loops, so the filling is
// not measured. The static is destroyed at normal exit, which removes the directory.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ListEntries(benchmark::State& state) {
  auto& store = *fixture().store;
  for (auto _ : state) {
    auto entries = store.list_entries();
    if (entries.size() != kEntries) state.SkipWithError("wrong entry count");
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_ListEntries)->Unit(benchmark::kMillisecond);

void BM_SearchEntries(benchmark::State& state) {
  auto& store = *fixture().store;
  // "M\u00fcller" matches every cleartext; "klient 4242" a handful.
  const std::string queries[] = {"L\u00dcDENSCHEIDT", "klient 4242", "person"};
  // The argument is an index into the queries. The first differs from the stored cleartexts only
  // in case, including the non-ASCII Ü. The last occurs in no cleartext, but is the type of every
  // tenth entry in lower case.
  const std::string& query = queries[state.range(0)];
  for (auto _ : state) {
    auto entries = store.list_entries(query);
    benchmark::DoNotOptimize(entries);
    state.counters["matches"] = static_cast<double>(entries.size());
  }
}
BENCHMARK(BM_SearchEntries)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_AddDocument1000Entities(benchmark::State& state) {
  auto& store = *fixture().store;
  for (auto _ : state) {
    state.PauseTiming();
    zelvar::Document doc;
    // Every pass builds a document with new ids while the clock is stopped, so only add_document
    // is timed.
    doc.id = zelvar::Store::new_doc_id();
    doc.filename = "gross.txt";
    doc.kind = "contract";
    doc.language = "de";
    doc.text = std::string(200000, 'x');
    // The text is pure ASCII, so bytes and characters agree.
    doc.size = doc.char_count = static_cast<int64_t>(doc.text.size());
    for (int i = 0; i < kEntitiesPerAddedDocument; ++i) {
      zelvar::Entity e;
      e.id = zelvar::Store::new_entity_id();
      e.type = "PERSON";
      e.surface = "Anna M\u00fcller";
      // These are the tokens of the first 1000 entries that fill put in the vault.
      e.token = token_of(i);
      e.confidence = 0.95;
      e.status = "confirmed";
      e.source = "regex";
      for (int k = 0; k < 3; ++k)
        e.occurrences.push_back({{"start", i * 100 + k}, {"end", i * 100 + k + 12}});
      doc.entities.push_back(std::move(e));
    }
    state.ResumeTiming();
    store.add_document(doc);
    // Keeps the fixture the same size for the benchmarks that follow.
    state.PauseTiming();
    store.delete_document(doc.id);
    // The timer must be running again here, because the next pass begins by pausing it.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddDocument1000Entities)->Unit(benchmark::kMillisecond);

void BM_ListDocuments(benchmark::State& state) {
  auto& store = *fixture().store;
  for (auto _ : state) {
    auto docs = store.list_documents();
    if (docs.size() < kDocuments) state.SkipWithError("wrong document count");
    benchmark::DoNotOptimize(docs);
  }
}
BENCHMARK(BM_ListDocuments)->Unit(benchmark::kMillisecond);

void BM_GetDocument(benchmark::State& state) {
  auto& store = *fixture().store;
  int i = 0;
  for (auto _ : state) {
    // Steps through all the documents and wraps after 10,000, so consecutive reads ask for
    // different ids.
    auto doc = store.get_document(doc_id_of(i++ % kDocuments));
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_GetDocument)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so whatever is left is a mistake. The program stops
  // here before the fixture is built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
