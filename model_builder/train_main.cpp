// zelvar-train-ner: trains the recogniser's model from lexicons and an
// annotated corpus (JSON Lines) and writes one self-contained model file.
//
//   zelvar-train-ner --lexicons DIR --train FILE [--train FILE ...] --out FILE
//                    [--seed N] [--epochs N] [--runs N] [--cross-validate K] [--word-list FILE]
//                    [--clusters none|cased|lower] [--cluster-depth N] [--cluster-min-count N]
//
// --runs trains N perceptrons, each over the documents in its own order, and
// writes their mean (steadier than one).
//
// --word-list adds a full dictionary (names included, e.g. the system's
// German word list) that tells common nouns and their compounds apart.
//
// --clusters learns word classes from the texts of the --train files (their
// labels ignored) for the tagger's features: words as written ("cased"), in
// lower case ("lower"), or none.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "recogniser/training.h"
#include "recogniser/unicode.h"

namespace {

// Returns the exit status for a bad command line, 2, so that main can write `return usage(...)`;
// failures to read or write give 1 instead.
int usage(const std::string& message) {
  std::cerr << "zelvar-train-ner: " << message << "\n"
            << "usage: zelvar-train-ner --lexicons DIR --train FILE [--train FILE ...] --out FILE\n"
            << "                        [--seed N] [--epochs N] [--runs N] [--cross-validate K]\n"
            << "                        [--word-list FILE] [--clusters none|cased|lower]\n"
            << "                        [--cluster-depth N] [--cluster-min-count N]\n";
  return 2;
}

// Reads one corpus file; every line a document with code point offsets.
bool read_corpus(const std::string& path, std::vector<recogniser::TrainingDoc>* docs,
                 std::string* error) {
  // Documents are appended to `docs`, so several files add up to one corpus. The first bad line
  // stops the reading, and documents from earlier lines stay in `docs`; main then gives up anyway.
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open corpus " + path;
    return false;
  }
  std::string line;
  size_t line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    // Blank lines are skipped after they are counted, so the number in an error message matches
    // the line in the file.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string where = path + ":" + std::to_string(line_no) + ": ";
    // With exceptions switched off, malformed JSON comes back as a discarded value, which the next
    // test turns into an error with its place.
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("text") || !j["text"].is_string()) {
      *error = where + "not a document object with a text";
      return false;
    }
    recogniser::TrainingDoc d;
    d.id = j.value("id", std::to_string(line_no));
    d.text = j["text"].get<std::string>();
    // Offsets count code points, so the bound must come from the decoded text: "Müller" takes 7
    // bytes in UTF-8 but has 6 code points, and an end of 7 must be refused.
    const int64_t length = static_cast<int64_t>(recogniser::decode_utf8(d.text).size());
    if (j.contains("entities")) {
      for (const auto& e : j["entities"]) {
        if (!e.is_object() || !e.contains("start") || !e.contains("end") || !e.contains("label") ||
            !e["start"].is_number_integer() || !e["end"].is_number_integer() ||
            !e["label"].is_string()) {
          *error = where + "entity without integer start/end and a label";
          return false;
        }
        std::string label = e["label"];
        // The numbers are the positions in kEntityNames, from which the BIO labels are computed;
        // -1 marks an unknown label and is refused below.
        int entity = label == "PER" ? 0 : label == "ORG" ? 1 : label == "LOC" ? 2 : -1;
        recogniser::GoldSpan g{e["start"].get<int64_t>(), e["end"].get<int64_t>(), entity};
        // An end is exclusive, so it may equal the length, while an empty span (start equal to
        // end) is an error.
        if (entity < 0 || g.start < 0 || g.start >= g.end || g.end > length) {
          *error = where + "bad entity (label " + label + ", span " + std::to_string(g.start) +
                   ".." + std::to_string(g.end) + ")";
          return false;
        }
        d.spans.push_back(g);
      }
    }
    // The corpus may list entities in any order; from here on they are ordered by start.
    std::sort(d.spans.begin(), d.spans.end(),
              [](const recogniser::GoldSpan& a, const recogniser::GoldSpan& b) {
                return a.start < b.start;
              });
    docs->push_back(std::move(d));
  }
  return true;
}

// Accepts a number only if it uses up the whole string and lies in [min, max]: "12x" fails because
// stoll stops after 2 of 3 characters. stoll throws when there are no digits or the value
// overflows, and that also ends as false. `out` is left untouched on failure.
bool parse_int(const std::string& s, long long min, long long max, long long* out) {
  try {
    size_t used = 0;
    long long v = std::stoll(s, &used);
    if (used != s.size() || v < min || v > max) return false;
    *out = v;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Reads the options, then the lexicons, the optional word list and the corpora, and only then
// trains, so a bad argument or unreadable input ends the run before the long work starts.
int main(int argc, char** argv) {
  std::string lexicon_dir, out, word_list;
  std::vector<std::string> corpora;
  recogniser::TrainOptions options;
  long long folds = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the argument after the option and moves `i` past it, so the loop does not read it
    // again as an option. The next argument is taken as it stands, even if it starts with "--".
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    long long n = 0;
    if (arg == "--lexicons") {
      if (!value(&lexicon_dir)) return usage("--lexicons needs a folder");
    } else if (arg == "--word-list") {
      if (!value(&word_list)) return usage("--word-list needs a file");
    } else if (arg == "--train") {
      if (!value(&v)) return usage("--train needs a file");
      corpora.push_back(v);
    } else if (arg == "--out") {
      if (!value(&out)) return usage("--out needs a file");
    } else if (arg == "--seed") {
      if (!value(&v) || !parse_int(v, 0, 1LL << 62, &n)) return usage("--seed needs a number");
      options.seed = static_cast<uint64_t>(n);
      // One seed drives both the training and the word clusters, so a single option sets both.
      options.clusters.seed = options.seed;
    } else if (arg == "--epochs") {
      if (!value(&v) || !parse_int(v, 1, 100, &n))
        return usage("--epochs needs a number from 1 to 100");
      options.epochs = static_cast<int>(n);
    } else if (arg == "--runs") {
      if (!value(&v) || !parse_int(v, 1, 16, &n))
        return usage("--runs needs a number from 1 to 16");
      options.runs = static_cast<int>(n);
    } else if (arg == "--clusters") {
      if (!value(&v) || (v != "none" && v != "cased" && v != "lower"))
        return usage("--clusters needs none, cased or lower");
      // "none" and "cased" both leave lower_case false; "lower" sets both flags. The last
      // --clusters on the command line wins.
      options.word_clusters = v != "none";
      options.clusters.lower_case = v == "lower";
    } else if (arg == "--cluster-depth") {
      if (!value(&v) || !parse_int(v, 1, recogniser::kMaxClusterDepth, &n))
        return usage("--cluster-depth needs a number from 1 to " +
                     std::to_string(recogniser::kMaxClusterDepth));
      options.clusters.depth = static_cast<int>(n);
    } else if (arg == "--cluster-min-count") {
      if (!value(&v) || !parse_int(v, 1, 1000000, &n))
        return usage("--cluster-min-count needs a number from 1 to 1000000");
      options.clusters.min_count = static_cast<int>(n);
    } else if (arg == "--cross-validate") {
      if (!value(&v) || !parse_int(v, 2, 20, &n))
        return usage("--cross-validate needs a number from 2 to 20");
      folds = n;
    } else {
      return usage("unknown argument " + arg);
    }
  }
  // A cross-validation alone needs no --out, since it prints scores and writes no model. Without
  // --cross-validate, folds stays 0 and --out is required.
  if (lexicon_dir.empty() || corpora.empty() || (out.empty() && folds == 0)) {
    return usage("--lexicons, --train and --out are required");
  }
  const auto started = std::chrono::steady_clock::now();
  // The callback holds `started` by reference, so `options` must not outlive main's locals. The
  // flush makes each line appear at once even when the output goes to a file or pipe.
  options.progress = [&](const std::string& line) {
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[%6.1fs] %s\n", s, line.c_str());
    std::fflush(stdout);
  };
  std::string error;
  recogniser::Lexicons lexicons;
  if (!recogniser::read_lexicon_dir(lexicon_dir, &lexicons, &error)) {
    std::cerr << "zelvar-train-ner: " << error << "\n";
    return 1;
  }
  // Adds to the same lexicons that read_lexicon_dir has just filled, and must finish before
  // training, which takes the lexicons as they are by then.
  if (!word_list.empty() && !recogniser::read_word_list(word_list, &lexicons, &error)) {
    std::cerr << "zelvar-train-ner: " << error << "\n";
    return 1;
  }
  std::vector<recogniser::TrainingDoc> docs;
  for (const std::string& path : corpora) {
    if (!read_corpus(path, &docs, &error)) {
      std::cerr << "zelvar-train-ner: " << error << "\n";
      return 1;
    }
  }
  // Corpora made up of blank lines alone are read without error, so the empty case is caught here.
  if (docs.empty()) {
    std::cerr << "zelvar-train-ner: the corpus holds no documents\n";
    return 1;
  }
  options.progress("read " + std::to_string(docs.size()) + " documents");
  // Runs before the final training and leaves it unchanged: with both --cross-validate and --out,
  // the scores are printed first and the written model is then trained on all documents, not on a
  // fold.
  if (folds > 0) {
    recogniser::Scores s =
        recogniser::cross_validate(docs, lexicons, options, static_cast<int>(folds));
    std::printf("cross-validation over %lld folds (exact spans):\n%s", folds, s.table().c_str());
  }
  if (!out.empty()) {
    recogniser::ModelData data = recogniser::train_model(docs, lexicons, options);
    if (!recogniser::write_model_file(data, out, &error)) {
      std::cerr << "zelvar-train-ner: " << error << "\n";
      return 1;
    }
    options.progress("wrote " + out);
  }
  return 0;
}
