// zelvar-evaluate: scores the daemon's detection against an annotated corpus
// (JSON Lines, see corpus.h), either in this process or through a running
// daemon's POST /detect.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "evaluation/corpus.h"
#include "evaluation/scoring.h"
#include "zelvar_service/detection.h"
#include "zelvar_service/detection_ner.h"
#include "zelvar_service/hit_resolution.h"
#include "zelvar_service/text.h"

namespace {

constexpr const char* USAGE =
    "usage: zelvar-evaluate --data FILE.jsonl [--url URL] [--all-chars] [--show-misses]\n"
    "                       [--show-false-hits] [--json]\n"
    "\n"
    "Scores entity detection against an annotated corpus: one document per line,\n"
    "{\"id\", \"text\", \"entities\": [{\"start\", \"end\", \"type\", \"required\"}]},\n"
    "code point offsets, end exclusive.\n"
    "\n"
    "  --data FILE     the annotated corpus\n"
    "  --url URL       score a running daemon (e.g. http://127.0.0.1:8765) through\n"
    "                  POST /detect; each document is stored in its vault, so run it\n"
    "                  with ZELVAR_DB set to a scratch file. Without --url the\n"
    "                  detector runs in this process (with the model the daemon\n"
    "                  would load, and no word list), storing nothing.\n"
    "  --all-chars     count every character of a gold span for coverage and leaks,\n"
    "                  not only letters and digits\n"
    "  --show-misses   list every required gold span not fully covered (standard error)\n"
    "  --json          write the figures as one JSON object\n"
    "\n"
    "Exit status: 0 scored, 1 some requests to the daemon failed (counted as\n"
    "replies without entities), 2 bad arguments, unreadable corpus or no daemon.\n";

// An empty data means the option was not given, which parse_args refuses. An absent url selects
// detection in this process.
struct Args {
  std::string data;
  std::optional<std::string> url;
  bool all_chars = false;
  bool show_misses = false;
  bool show_false_hits = false;
  bool json = false;
};

// Returns nullopt for an unknown option, for a missing --data and for an option whose value is
// missing. When an option is repeated, the last value counts.
std::optional<Args> parse_args(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // As the last argument, "--data" fails the bound check, matches no later branch and ends in
    // the final else, so argv is not read past its end.
    if (a == "--data" && i + 1 < argc) {
      args.data = argv[++i];
    } else if (a == "--url" && i + 1 < argc) {
      args.url = argv[++i];
    } else if (a == "--all-chars") {
      args.all_chars = true;
    } else if (a == "--show-misses") {
      args.show_misses = true;
    } else if (a == "--show-false-hits") {
      args.show_false_hits = true;
    } else if (a == "--json") {
      args.json = true;
    } else {
      return std::nullopt;
    }
  }
  if (args.data.empty()) return std::nullopt;
  return args;
}

// The spans a detector predicts for one text; nullopt when the request failed.
class Detector {
 public:
  // Virtual because main destroys either detector through a pointer to this base.
  virtual ~Detector() = default;
  virtual std::optional<std::vector<zelvar::Span>> predict(
      const zelvar::AnnotatedDocument& doc) = 0;
};

// The daemon's detection in this process: its detectors resolved as a
// daemon with an empty word list resolves them.
class InProcessDetector final : public Detector {
 public:
  std::optional<std::vector<zelvar::Span>> predict(const zelvar::AnnotatedDocument& doc) override {
    zelvar::HitSources sources;
    // The pattern hits must exist first: run_ner takes them as input next to the text, and
    // resolve_hits then settles both sets together.
    sources.regex = zelvar::detect_regex(doc.text);
    sources.ner = zelvar::run_ner(doc.text, sources.regex);
    std::vector<zelvar::Span> spans;
    // The sources are moved into resolve_hits, so they must not be read after this point. Only
    // offsets and type of each detection are kept, as scoring compares nothing else.
    for (const zelvar::Detection& d : zelvar::resolve_hits(std::move(sources))) {
      spans.push_back({d.start, d.end, d.type});
    }
    return spans;
  }
};

// A running daemon: every occurrence of every entity of the reply to
// POST /detect is one predicted span of the entity's type.
class DaemonDetector final : public Detector {
 public:
  explicit DaemonDetector(const std::string& url) : client_(url) {
    client_.set_connection_timeout(10);
    client_.set_read_timeout(120);
  }
  // Any HTTP reply counts as reachable, whatever its status; only a failed exchange gives false.
  bool reachable() { return static_cast<bool>(client_.Get("/health")); }
  std::optional<std::vector<zelvar::Span>> predict(const zelvar::AnnotatedDocument& doc) override {
    nlohmann::json body = {{"text", doc.text}, {"filename", doc.id}};
    httplib::Headers headers = {{"X-Zelvar-Origin", "web"}};
    auto reply = client_.Post("/detect", headers, body.dump(), "application/json");
    // A transport failure and a status other than 200 are treated alike: the caller gets nullopt,
    // which differs from an empty list, the valid answer for a text without entities.
    if (!reply || reply->status != 200) return std::nullopt;
    std::vector<zelvar::Span> spans;
    try {
      nlohmann::json j = nlohmann::json::parse(reply->body);
      for (const nlohmann::json& e : j.at("entities")) {
        // An entity of type PERSON with occurrences at [0, 4) and [20, 24) gives two PERSON spans,
        // because the gold data also lists places in the text and not distinct entities.
        for (const nlohmann::json& o : e.at("occurrences")) {
          spans.push_back({o.at("start").get<int64_t>(), o.at("end").get<int64_t>(),
                           e.at("type").get<std::string>()});
        }
      }
    } catch (const std::exception&) {
      // A reply that is not JSON or lacks a member counts as a failed request. Spans already
      // collected from it are dropped, so a document is never scored on half a reply.
      return std::nullopt;
    }
    return spans;
  }

 private:
  httplib::Client client_;
};

// An absent share prints as "-", which keeps "nothing to measure" apart from a real 0.000. A share
// of 0.98765 prints as 0.988.
std::string format_share(std::optional<double> v) {
  if (!v) return "-";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.3f", *v);
  return buf;
}

// An absent share becomes JSON null, the counterpart of the "-" in the table.
nlohmann::json share_json(std::optional<double> v) { return v ? nlohmann::json(*v) : nullptr; }

// False positives are derived, not stored: 12 predicted spans with 9 hits give 3. The shares come
// from the methods of TypeCounts, so the table and the JSON output agree.
nlohmann::json counts_json(const zelvar::TypeCounts& c) {
  return {{"gold", c.gold},
          {"covered", c.covered},
          {"recall_covered", share_json(c.recall_covered())},
          {"exact", c.exact},
          {"recall_exact", share_json(c.recall_exact())},
          {"leak_rate", share_json(c.leak_rate())},
          {"predicted", c.predicted},
          {"true_positives", c.hits},
          {"false_positives", c.predicted - c.hits},
          {"precision", share_json(c.precision())},
          {"f1_exact_typed", share_json(c.f1_exact())}};
}

// The column widths and their order must match the heading that main prints. The casts are needed
// because int64_t is not long long on every platform, while %lld expects exactly that.
void print_row(const std::string& name, const zelvar::TypeCounts& c) {
  std::printf("%-8s %6lld %6lld %6s %6lld %7s %6s %6lld %6lld %6lld %6s %6s\n", name.c_str(),
              static_cast<long long>(c.gold), static_cast<long long>(c.covered),
              format_share(c.recall_covered()).c_str(), static_cast<long long>(c.exact),
              format_share(c.recall_exact()).c_str(), format_share(c.leak_rate()).c_str(),
              static_cast<long long>(c.predicted), static_cast<long long>(c.hits),
              static_cast<long long>(c.predicted - c.hits), format_share(c.precision()).c_str(),
              format_share(c.f1_exact()).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Args> args = parse_args(argc, argv);
  if (!args) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  std::vector<zelvar::AnnotatedDocument> docs;
  try {
    std::ifstream in(args->data);
    // Thrown inside the try so that an unopened file takes the same way out as a malformed corpus:
    // a message with the path and status 2.
    if (!in) throw std::runtime_error("cannot open the file");
    docs = zelvar::read_corpus(in);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvar-evaluate: %s: %s\n", args->data.c_str(), e.what());
    return 2;
  }

  std::unique_ptr<Detector> detector;
  std::string against;
  if (args->url) {
    // Kept under its own type until the check is done, since reachable is not part of Detector.
    // Checking before the loop turns an absent daemon into one error with status 2 instead of a
    // failure for each document.
    auto daemon = std::make_unique<DaemonDetector>(*args->url);
    if (!daemon->reachable()) {
      std::fprintf(stderr, "zelvar-evaluate: no daemon answers at %s\n", args->url->c_str());
      return 2;
    }
    detector = std::move(daemon);
    against = "daemon at " + *args->url;
  } else {
    // The same pattern pack as a daemon started with this environment.
    if (const char* patterns = std::getenv("ZELVAR_PATTERNS")) {
      std::optional<zelvar::PatternPack> pack = zelvar::parse_pattern_pack(patterns);
      if (!pack) {
        std::fprintf(stderr,
                     "zelvar-evaluate: ZELVAR_PATTERNS must be \"default\" or \"extended\"\n");
        return 2;
      }
      zelvar::set_pattern_pack(*pack);
    }
    // Patterns and model are prepared here, ahead of the loop, so this work does not count towards
    // the measured speed.
    zelvar::init_patterns();
    // A missing model does not stop the run. The outcome goes into the description printed with
    // the scores, because figures from patterns alone must not be mistaken for those of the full
    // detector.
    bool loaded = zelvar::warm();
    detector = std::make_unique<InProcessDetector>();
    against = loaded ? "in-process detector with the recogniser model"
                     : "in-process detector WITHOUT a recogniser model (patterns only)";
  }

  zelvar::ScoringOptions options;
  options.letters_and_digits_only = !args->all_chars;
  zelvar::Scores scores;
  std::vector<std::string> failed;
  int64_t chars = 0;
  double seconds = 0;
  for (const zelvar::AnnotatedDocument& doc : docs) {
    auto t0 = std::chrono::steady_clock::now();
    std::optional<std::vector<zelvar::Span>> predicted;
    try {
      // An exception from a detector is handled like a failed request, so one document cannot end
      // the run and lose the scores gathered so far.
      predicted = detector->predict(doc);
    } catch (const std::exception&) {
      predicted.reset();
    }
    // Only the predict call is timed, including calls that fail; scoring stays outside. For a
    // daemon the time therefore contains the HTTP round trip.
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    chars += zelvar::codepoint_length(doc.text);
    if (!predicted) failed.push_back(doc.id);
    // A failed document is still scored, with no predictions, so its gold spans stay in the
    // totals. Leaving it out would make the recall look better than it was.
    zelvar::score_document(doc, predicted.value_or(std::vector<zelvar::Span>{}), options, &scores);
  }
  // Without documents no time is added up, and the guard reports 0 instead of dividing by zero.
  // 200 documents in 4 seconds give 50 per second.
  const double docs_per_s = seconds > 0 ? static_cast<double>(docs.size()) / seconds : 0;
  const double chars_per_s = seconds > 0 ? static_cast<double>(chars) / seconds : 0;

  // The text of [start, end) of the document named `id`, for the lists.
  auto surface_of = [&docs](const std::string& id, const zelvar::Span& span) {
    for (const auto& d : docs) {
      if (d.id != id) continue;
      // Span offsets are code points, so the text is decoded before cutting; cutting the UTF-8
      // bytes would shift every span behind an umlaut. The whole document is decoded for each
      // listed span, a cost that falls outside the measured time.
      std::u32string text = zelvar::decode_utf8(d.text);
      return zelvar::encode_utf8(
          std::u32string_view(text).substr(span.start, span.end - span.start));
    }
    return std::string();
  };
  // Both lists go to standard error, so standard output holds just the scores and can be parsed
  // when --json is given.
  if (args->show_misses) {
    for (const zelvar::Miss& m : scores.misses) {
      std::fprintf(stderr, "miss %s [%lld, %lld) %s, %lld chars leaked: %s\n",
                   m.document_id.c_str(), static_cast<long long>(m.gold.span.start),
                   static_cast<long long>(m.gold.span.end), m.gold.span.type.c_str(),
                   static_cast<long long>(m.leaked_chars),
                   surface_of(m.document_id, m.gold.span).c_str());
    }
  }
  if (args->show_false_hits) {
    for (const zelvar::FalseHit& f : scores.false_hits) {
      std::fprintf(stderr, "false %s [%lld, %lld) %s: %s\n", f.document_id.c_str(),
                   static_cast<long long>(f.span.start), static_cast<long long>(f.span.end),
                   f.span.type.c_str(), surface_of(f.document_id, f.span).c_str());
    }
  }

  if (args->json) {
    nlohmann::json out;
    out["against"] = against;
    out["overall"] = counts_json(scores.overall);
    // Set to an object up front so that a corpus without any types yields {} and not null.
    out["per_type"] = nlohmann::json::object();
    for (const auto& [type, c] : scores.per_type) out["per_type"][type] = counts_json(c);
    out["speed"] = {{"documents", docs.size()},
                    {"characters", chars},
                    {"seconds", seconds},
                    {"documents_per_second", docs_per_s},
                    {"characters_per_second", chars_per_s}};
    out["failed"] = failed;
    std::cout << out.dump(2) << "\n";
  } else {
    std::printf("scored: %s\n\n", against.c_str());
    std::printf("%-8s %6s %6s %6s %6s %7s %6s %6s %6s %6s %6s %6s\n", "type", "gold", "cov",
                "r_cov", "exact", "r_exact", "leak", "pred", "tp", "fp", "prec", "f1_ex");
    for (const auto& [type, c] : scores.per_type) print_row(type, c);
    print_row("ALL", scores.overall);
    std::printf("\n%zu documents, %lld characters in %.2f s: %.1f documents/s, %.0f characters/s\n",
                docs.size(), static_cast<long long>(chars), seconds, docs_per_s, chars_per_s);
    if (!failed.empty()) {
      std::printf("%zu requests failed:", failed.size());
      for (const std::string& id : failed) std::printf(" %s", id.c_str());
      std::printf("\n");
    }
    // Repeats four figures of the ALL row as name=value pairs on a single line, which a script can
    // pick out without parsing the table.
    std::printf("leak_rate=%s recall_covered=%s precision=%s f1_exact_typed=%s\n",
                format_share(scores.overall.leak_rate()).c_str(),
                format_share(scores.overall.recall_covered()).c_str(),
                format_share(scores.overall.precision()).c_str(),
                format_share(scores.overall.f1_exact()).c_str());
  }
  // Status 1 still comes with complete output; it warns that some documents were scored as if
  // nothing had been found.
  return failed.empty() ? 0 : 1;
}
