// Checks the recogniser's training data: the corpus generator writes valid,
// deterministic annotations, the hand-written corpus is valid, the validator
// that guards the model build rejects broken spans, and the real text taken
// from message catalogs carries no translators or other people.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kDataDir = std::string(ZELVAR_SOURCE_DIR) + "/recogniser_data";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const std::string& body) {
  std::ofstream out(p, std::ios::binary);
  out << body;
}

// The system interpreter when there is one: a version manager's shim on the
// PATH can cost a second per start.
std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Runs a shell command with its output sent to `log` (or discarded); returns
// its exit status.
int run(const std::string& cmd, const std::string& log = "/dev/null") {
  int rc = std::system((cmd + " >" + log + " 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A little-endian message catalog (.mo) holding `entries` (original,
// translation), without a hash table.
std::string mo_file(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto u32 = [](std::string* out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out->push_back(static_cast<char>((v >> (8 * k)) & 0xff));
  };
  const uint32_t n = static_cast<uint32_t>(entries.size());
  std::string head, tables_orig, tables_trans, strings;
  uint32_t at = 28 + 16 * n;
  for (const auto& [orig, trans] : entries) {
    u32(&tables_orig, static_cast<uint32_t>(orig.size()));
    u32(&tables_orig, at + static_cast<uint32_t>(strings.size()));
    strings += orig + '\0';
  }
  for (const auto& [orig, trans] : entries) {
    u32(&tables_trans, static_cast<uint32_t>(trans.size()));
    u32(&tables_trans, at + static_cast<uint32_t>(strings.size()));
    strings += trans + '\0';
  }
  for (uint32_t v : {0x950412deu, 0u, n, 28u, 28u + 8 * n, 0u, 0u}) u32(&head, v);
  return head + tables_orig + tables_trans + strings;
}

class RecogniserDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("recogniser_data_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "lex");
    // A small lexicon set: the generator must not depend on the size of the
    // registry lists, only on their format.
    write_file(dir_ / "lex/given_names.txt", "# given\nThomas\nAyşe\nNguyễn Thi\nKarl-Heinz\n");
    write_file(dir_ / "lex/surnames.txt", "# surnames\nWolf\nYılmaz\nO'Connor\nDe Luca\n");
    write_file(dir_ / "lex/places.txt",
               "Frankfurt am Main\nHalle (Saale)\nBad Homburg vor der Höhe\n");
    write_file(dir_ / "lex/postal_codes.tsv",
               "60311\tFrankfurt am Main\n06108\tHalle (Saale)\n61348\tBad Homburg vor der Höhe\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string generate(const std::string& out, int docs) {
    return python() + " " + kDataDir + "/generate_corpus.py --lexicons " + (dir_ / "lex").string() +
           " --out " + (dir_ / out).string() + " --docs " + std::to_string(docs) + " --heldout 20";
  }
  std::string validate(const std::string& files) {
    return python() + " " + kDataDir + "/validate_corpus.py " + files;
  }

  fs::path dir_;
};

TEST_F(RecogniserDataTest, GeneratedCorpusIsValidAndDeterministic) {
  ASSERT_EQ(run(generate("a", 300)), 0);
  ASSERT_EQ(run(generate("b", 300)), 0);
  EXPECT_EQ(
      run(validate((dir_ / "a/train.jsonl").string() + " " + (dir_ / "a/heldout.jsonl").string())),
      0);
  const std::string train = read_file(dir_ / "a/train.jsonl");
  EXPECT_EQ(train, read_file(dir_ / "b/train.jsonl"));
  for (const char* label : {"\"PER\"", "\"ORG\"", "\"LOC\""}) {
    EXPECT_NE(train.find(label), std::string::npos) << label;
  }
  // The held-out sample is drawn apart from the training documents.
  EXPECT_NE(train.substr(0, 2000), read_file(dir_ / "a/heldout.jsonl").substr(0, 2000));
}

TEST_F(RecogniserDataTest, HandwrittenCorpusIsValid) {
  EXPECT_EQ(run(validate(kDataDir + "/handwritten.jsonl")), 0);
}

TEST_F(RecogniserDataTest, LexiconsTakeTownsAbroadThatAreNoGermanWords) {
  const fs::path reg = dir_ / "registry";
  fs::create_directories(reg);
  fs::create_directories(dir_ / "hand");
  write_file(reg / "given_names.txt", "# x\nThomas\n");
  write_file(reg / "surnames.txt", "# x\nWolf\n");
  write_file(reg / "places.txt", "# x\nFrankfurt am Main\n");
  write_file(reg / "postal_codes.tsv", "# x\n60311\tFrankfurt am Main\n");
  write_file(reg / "noun_forms.txt", "# x\nPorto\nHaus\nAlter\n");
  write_file(reg / "nouns_without_plural.tsv", "# x\n");
  // Modena is a town only (the word list names towns too); Porto and Nova
  // are German words, Thomas a given name and Lo too short to tell: as
  // places they would make those words look like places.
  write_file(reg / "foreign_places.txt", "# x\nModena\nPorto\nLo\nNova\nGdańsk\nThomas\n");
  // The gazetteer's towns pass the same test, and an English word
  // ("Mobile") or a first word that the recogniser would take for the place
  // ("Alter do Chão") keeps a town out too.
  write_file(reg / "world_places.tsv",
             "# x\nUS\tBoston\nUS\tMobile\nPT\tAlter do Chão\nDE\tAlt - Lehndorf\nFR\tAnnecy\n");
  write_file(dir_ / "hand/places.txt", "Amersfoort\n");
  write_file(dir_ / "words", "Porto\nHaus\nModena\nnova\n");
  write_file(dir_ / "english", "mobile\nhouse\n");
  ASSERT_EQ(
      run(python() + " " + kDataDir + "/build_lexicons.py --registry " + reg.string() + " --hand " +
          (dir_ / "hand").string() + " --out " + (dir_ / "out").string() + " --word-list " +
          (dir_ / "words").string() + " --english-word-list " + (dir_ / "english").string()),
      0);
  const std::string places = read_file(dir_ / "out/places.txt");
  for (const char* kept : {"\nModena\n", "\nGdańsk\n", "\nAmersfoort\n", "\nFrankfurt am Main\n",
                           "\nBoston\n", "\nAnnecy\n", "\nAlt-Lehndorf\n"})
    EXPECT_NE(places.find(kept), std::string::npos) << kept;
  for (const char* dropped :
       {"\nLo\n", "\nPorto\n", "\nNova\n", "\nThomas\n", "\nMobile\n", "\nAlter do Chão\n"})
    EXPECT_EQ(places.find(dropped), std::string::npos) << dropped;
  // The corpus reads the towns by country.
  EXPECT_NE(read_file(dir_ / "out/world_places.tsv").find("\nUS\tBoston\n"), std::string::npos);
  // "Modena" of the word list is a place and leaves the common words;
  // "Porto" and "Haus" stay words.
  const std::string words = read_file(dir_ / "out/common_words.txt");
  EXPECT_EQ(words.find("\nModena\n"), std::string::npos);
  EXPECT_NE(words.find("\nHaus\n"), std::string::npos);
  EXPECT_NE(words.find("\nPorto\n"), std::string::npos);
}

TEST_F(RecogniserDataTest, GeneratorFailsOnMissingLexicons) {
  fs::remove(dir_ / "lex/postal_codes.tsv");
  EXPECT_NE(run(generate("c", 10)), 0);
}

TEST_F(RecogniserDataTest, ValidatorRejectsBrokenSpans) {
  // Code point offsets: "Jürgen Wolf" is 11 code points though 12 bytes.
  const std::string good =
      R"({"id":"g","text":"Herr Jürgen Wolf, Köln","entities":[{"start":5,"end":16,"label":"PER"},{"start":18,"end":22,"label":"LOC"}]})";
  write_file(dir_ / "good.jsonl", good + "\n");
  EXPECT_EQ(run(validate((dir_ / "good.jsonl").string())), 0);

  const char* bad[] = {
      // overlapping spans
      R"({"id":"b","text":"Jürgen Wolf","entities":[{"start":0,"end":11,"label":"PER"},{"start":7,"end":11,"label":"PER"}]})",
      // end beyond the text
      R"({"id":"b","text":"Wolf","entities":[{"start":0,"end":5,"label":"PER"}]})",
      // whitespace at an end
      R"({"id":"b","text":"Wolf ist da","entities":[{"start":0,"end":5,"label":"PER"}]})",
      // trailing comma
      R"({"id":"b","text":"Wolf, Köln","entities":[{"start":0,"end":5,"label":"PER"}]})",
      // unknown label
      R"({"id":"b","text":"Wolf","entities":[{"start":0,"end":4,"label":"PERSON"}]})",
      // unsorted
      R"({"id":"b","text":"Wolf Köln","entities":[{"start":5,"end":9,"label":"LOC"},{"start":0,"end":4,"label":"PER"}]})",
      // not JSON
      R"({"id":"b","text":)",
  };
  // One run over all broken files; each must be named in the report.
  std::string files;
  for (size_t i = 0; i < std::size(bad); ++i) {
    const fs::path file = dir_ / ("bad" + std::to_string(i) + ".jsonl");
    write_file(file, std::string(bad[i]) + "\n");
    files += " " + file.string();
  }
  const fs::path log = dir_ / "report.txt";
  EXPECT_NE(run(validate(files), log.string()), 0);
  const std::string report = read_file(log);
  for (size_t i = 0; i < std::size(bad); ++i) {
    EXPECT_NE(report.find("bad" + std::to_string(i) + ".jsonl:"), std::string::npos) << bad[i];
  }
}

}  // namespace

TEST_F(RecogniserDataTest, RealTextKeepsMessagesAndDropsHeaderCreditsAndPeople) {
  write_file(
      dir_ / "demo.mo",
      mo_file(
          {{"", "Project-Id-Version: demo\nLanguage-Team: Hans Muster und seine Freunde in Köln\n"},
           {"cannot open %s", "Die Datei %s kann nicht geöffnet werden"},
           {"Written by %s.", "Geschrieben von Karl Berger."},
           {"Report bugs", "Bitte melden Sie Fehler an <bugs@example.org>"},
           {"thanks", "Vielen Dank an Thomas Wolf für die Hilfe"},
           {"%d file\0%d files",
            std::string("%d Datei wurde kopiert\0%d Dateien wurden kopiert", 48)}}));
  const std::string cmd = python() + " " + kDataDir +
                          "/real_text.py --catalogs demo,missing --locale-dir " + dir_.string() +
                          " --given " + (dir_ / "lex/given_names.txt").string() + " --out ";
  ASSERT_EQ(run(cmd + (dir_ / "real.txt").string() + " --plain"), 0);
  EXPECT_EQ(read_file(dir_ / "real.txt"),
            "Die Datei kann nicht geöffnet werden\nDatei wurde kopiert\nDateien wurden kopiert\n");
  ASSERT_EQ(run(cmd + (dir_ / "real.jsonl").string()), 0);
  EXPECT_EQ(run(validate((dir_ / "real.jsonl").string())), 0);
  EXPECT_EQ(read_file(dir_ / "real.jsonl").find("Muster"), std::string::npos);
}
