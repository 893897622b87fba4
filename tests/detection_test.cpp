// Detection: the pattern pack against Python's re module as an oracle, the
// cases of the pack that matter, and the resolution of overlapping hits.
#include "zelvar_service/detection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zelvar_service/detection_ner.h"
#include "zelvar_service/hit_resolution.h"
#include "zelvar_service/text.h"

namespace zelvar {
namespace {

namespace fs = std::filesystem;

const std::string kOracle = std::string(ZELVAR_SOURCE_DIR) + "/tests/tools/regex_oracle.py";

// Runs the oracle with `mode`, feeding it `input` through a file; returns its
// output lines.
std::vector<std::string> run_oracle(const std::string& mode, const std::string& input) {
  fs::path in = fs::temp_directory_path() / ("detection_test_" + std::to_string(getpid()));
  std::ofstream(in, std::ios::binary) << input;
  const std::string cmd = "python3 '" + kOracle + "' " + mode + " < '" + in.string() + "'";
  std::vector<std::string> lines;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe != nullptr) {
    std::string line;
    char buf[65536];
    while (fgets(buf, sizeof buf, pipe) != nullptr) {
      line += buf;
      if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        lines.push_back(std::move(line));
        line.clear();
      }
    }
    pclose(pipe);
  }
  fs::remove(in);
  return lines;
}

// ---------------------------------------------------------------------------
// Differential test against the oracle.

// Texts built from the characters on which engines disagree: digits of
// several scripts, whitespace in and outside the set, combining marks,
// letters, numbers that are not digits, punctuation, and pieces of the
// entities the pack looks for.
class TextGenerator {
 public:
  explicit TextGenerator(uint32_t seed) : rng_(seed) {}

  std::string next() {
    // Half of the texts keep to ASCII digits, which take the engine's
    // faster path.
    ascii_digits_ = pick(2) == 0;
    std::string out;
    int pieces = pick(45);
    for (int i = 0; i < pieces; ++i) append_piece(&out);
    return out;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  template <size_t N>
  const char* one_of(const char* const (&items)[N]) {
    return items[pick(N)];
  }

  void append_digits(std::string* out) {
    static constexpr char32_t kZeros[] = {U'0',   U'0',   U'0',   U'0',   0x0660,
                                          0x06F0, 0x0966, 0x09E6, 0xFF10, 0x1D7D8};
    char32_t zero = ascii_digits_ ? U'0' : kZeros[pick(std::size(kZeros))];
    int run = 1 + pick(5);
    for (int i = 0; i < run; ++i) {
      // Mostly one script per run, sometimes mixed.
      if (!ascii_digits_ && pick(8) == 0) zero = kZeros[pick(std::size(kZeros))];
      append_utf8(zero + static_cast<char32_t>(pick(10)), out);
    }
  }

  void append_piece(std::string* out) {
    static const char* const kSpaces[] = {
        " ", " ", " ", "\u00a0", "\t", "\n", "\r", "\v", "\f", "\x1c", "\x1f", "\u0085", "\u1680",
        "\u2000", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
        // not whitespace:
        "\u200b", "\u180e", "\ufeff", "\u2060"};
    static const char* const kMarks[] = {"\u0301", "\u0308", "\u20dd", "\u0903", "\u0489"};
    static const char* const kLetters[] = {
        "D",      "E",      "H",      "R",      "B",      "O",      "X",      "Y",      "A",
        "C",      "Z",      "a",      "b",      "z",      "\u00e4", "\u00df", "\u00d6", "\u03b1",
        "\u0416", "\u4e2d", "\u02b0", "\u01c5", "\u216b", "\u00b2", "\u00bd", "\u2460", "_"};
    static const char* const kPunct[] = {".", ".", "-", "-", "+",      "(",      ")",
                                         "/", "@", ",", ":", "\u2013", "\u00ab", "'"};
    static const char* const kFragments[] = {
        "DE89",       "DE",           "HRB ",         "HR",        "HRA\u00a0",
        "HRD\n",      "+49 ",         "+49 (0) ",     "030 ",      "0",
        "@",          "@kanzlei.de",  "max.muster",   ".de",       "12.03.2020",
        "31.12.",     "3 O ",         " 123/20",      "/2021",     "01-",
        "0123-45-",   "XY",           "US0378331005", "4 U\u00a0", "12 Ks ",
        "3704 0044 ", "0532 0130 00", "info@",        "a-b_c+d",   "\u00fc@\u00f6.de",
    };
    switch (pick(10)) {
      case 0:
      case 1:
      case 2:
        append_digits(out);
        break;
      case 3:
        out->append(one_of(kSpaces));
        break;
      case 4:
        out->append(one_of(kMarks));
        break;
      case 5:
      case 6:
        out->append(one_of(kLetters));
        break;
      case 7:
        out->append(one_of(kPunct));
        break;
      default:
        out->append(one_of(kFragments));
        break;
    }
  }

  std::mt19937 rng_;
  bool ascii_digits_ = false;
};

TEST(DetectionTest, MatchesTheOracleOnGeneratedTexts) {
  constexpr int kTexts = 4000;
  TextGenerator gen(20240611);
  std::vector<std::string> texts;
  std::string input;
  for (int i = 0; i < kTexts; ++i) {
    texts.push_back(gen.next());
    input += nlohmann::json(texts.back()).dump() + "\n";
  }
  const std::vector<std::string> out = run_oracle("match", input);
  ASSERT_EQ(out.size(), texts.size()) << "python3 oracle missing or failing";

  const std::vector<PatternRow>& rows = PATTERNS();
  size_t total_hits = 0, mismatches = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::vector<Detection> want;
    const std::u32string cps = decode_utf8(texts[i]);
    for (const auto& h : nlohmann::json::parse(out[i])) {
      const PatternRow& row = rows.at(h[0].get<size_t>());
      Detection d;
      d.type = row.type;
      d.start = h[1].get<int64_t>();
      d.end = h[2].get<int64_t>();
      d.surface = encode_utf8(cps.substr(d.start, d.end - d.start));
      d.confidence = row.confidence;
      d.source = "regex";
      want.push_back(std::move(d));
    }
    total_hits += want.size();
    const std::vector<Detection> got = detect_regex(texts[i]);
    if (got != want && ++mismatches <= 5) {
      std::string detail = "text " + nlohmann::json(texts[i]).dump() + "\n  oracle:";
      for (const Detection& d : want)
        detail += " " + d.type + "[" + std::to_string(d.start) + "," + std::to_string(d.end) + ")";
      detail += "\n  engine:";
      for (const Detection& d : got)
        detail += " " + d.type + "[" + std::to_string(d.start) + "," + std::to_string(d.end) + ")";
      ADD_FAILURE() << detail;
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // The generator must actually exercise the pack.
  EXPECT_GT(total_hits, 1000u);
}

TEST(DetectionTest, PatternTable) {
  const std::vector<std::string> oracle_rows = run_oracle("patterns", "");
  const std::vector<PatternRow>& rows = PATTERNS();
  ASSERT_EQ(rows.size(), 9u);
  ASSERT_EQ(oracle_rows.size(), rows.size()) << "python3 oracle missing or failing";
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto want = nlohmann::json::parse(oracle_rows[i]);
    EXPECT_EQ(rows[i].name, want[0].get<std::string>());
    EXPECT_EQ(rows[i].pattern, want[1].get<std::string>());
    EXPECT_EQ(rows[i].type, want[2].get<std::string>());
    EXPECT_EQ(rows[i].confidence, want[3].get<double>());
  }
}

// ---------------------------------------------------------------------------
// The cases of the pack that matter, through detect() with no recogniser.

class DetectNoRecogniserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ner_loader_for_testing(
        [](const std::string&, const std::vector<std::string>&) -> std::shared_ptr<const NerModel> {
          throw std::runtime_error("no recogniser in this test");
        });
  }
  void TearDown() override { set_ner_loader_for_testing(nullptr); }
};

struct Hit {
  std::string type;
  std::string surface;
  int64_t start;
  int64_t end;
};

Detection regex_hit(const Hit& h) {
  double conf = 0;
  if (h.type == "IBAN" || h.type == "EMAIL") conf = 0.99;
  if (h.type == "CASE_ID") conf = 0.93;
  if (h.type == "ACCOUNT") conf = 0.88;
  if (h.type == "PHONE") conf = 0.85;
  if (h.type == "DATE") conf = 0.92;
  return Detection{h.type, h.surface, h.start, h.end, conf, "regex"};
}

TEST_F(DetectNoRecogniserTest, Cases) {
  struct Case {
    std::string text;
    std::vector<Hit> hits;  // confidence by type, except "ID" below
    double id_confidence = 0;
  };
  const Case cases[] = {
      {"", {}},
      // IBAN and securities shape with the same span: the earlier row wins.
      {"XY1234567890", {{"IBAN", "XY1234567890", 0, 12}}},
      {"ISIN DE000BAY0017.", {{"ID", "DE000BAY0017", 5, 17}}, 0.95},
      // Account and phone shape with the same span; employer id and phone.
      {"0123-45-6789", {{"ACCOUNT", "0123-45-6789", 0, 12}}},
      {"01-2345678", {{"ID", "01-2345678", 0, 10}}, 0.9},
      // The longer hit at the same start beats the earlier row.
      {"0123-45-6789 12", {{"PHONE", "0123-45-6789 12", 0, 15}}},
      // Grouped IBANs, with spaces or no-break spaces; the phone-shaped
      // rest inside it is dropped.
      {"IBAN DE89 3704 0044 0532 0130 00 bitte", {{"IBAN", "DE89 3704 0044 0532 0130 00", 5, 32}}},
      {"DE89\u00a03704\u00a00044\u00a00532\u00a00130\u00a000",
       {{"IBAN", "DE89\u00a03704\u00a00044\u00a00532\u00a00130\u00a000", 0, 27}}},
      // An IBAN broken across lines is not found whole.
      {"DE89 3704 0044\n0532 0130 00",
       {{"IBAN", "DE89 3704 0044", 0, 14}, {"PHONE", "0532 0130 00", 15, 27}}},
      // A parenthesised trunk zero stops the phone pattern.
      {"Tel. +49 (0) 30 1234567", {}},
      {"Tel. +49 30 1234567", {{"PHONE", "+49 30 1234567", 5, 19}}},
      {"Fax 030 12345678.", {{"PHONE", "030 12345678", 4, 16}}},
      // Case and register numbers accept any whitespace of the set.
      {"Az. 3\u00a0O\u00a0123/20", {{"CASE_ID", "3\u00a0O\u00a0123/20", 4, 14}}},
      {"Az. 12 Ks\n45/2019", {{"CASE_ID", "12 Ks\n45/2019", 4, 17}}},
      {"Az. 3\u200bO\u200b123/20", {}},  // a zero-width space is no whitespace
      {"HRB\u2003 98765 B", {{"ID", "HRB\u2003 98765", 0, 10}}, 0.92},
      {"HRB 12345678", {}},  // eight digits end inside a word
      // Dates: shape only, at word boundaries.
      {"32.13.2020", {}},
      {"am 1.1.2020.", {{"DATE", "1.1.2020", 3, 11}}},
      {"1.1.2020a", {}},
      {"\u00b21.1.2020", {}},  // a No number before it is a word character
      {"\u216b1.1.2020", {}},  // so is an Nl number
      {"1.1.2020\u0301", {{"DATE", "1.1.2020", 0, 8}}},  // a mark is not
      // Digits of other scripts, and offsets in code points.
      {"\u0660\u0661-\u0662\u0663\u0664\u0665\u0666\u0667\u0668",
       {{"ID", "\u0660\u0661-\u0662\u0663\u0664\u0665\u0666\u0667\u0668", 0, 10}},
       0.9},
      {"Über \U0001D7D9.\uff11.2020 ß", {{"DATE", "\U0001D7D9.\uff11.2020", 5, 13}}},
      {"Mail: max.mustermann@kanzlei-beispiel.de.",
       {{"EMAIL", "max.mustermann@kanzlei-beispiel.de", 6, 40}}},
      {"Jürgen.Groß@müller.de", {{"EMAIL", "Jürgen.Groß@müller.de", 0, 21}}},
      {"a@b.c.+x@y.z", {{"EMAIL", "a@b.c", 0, 5}, {"EMAIL", ".+x@y.z", 5, 12}}},
      {"Konto 12345-67-890 und 99-1234567",
       {{"ACCOUNT", "12345-67-890", 6, 18}, {"ID", "99-1234567", 23, 33}},
       0.9},
  };
  for (const Case& c : cases) {
    std::vector<Detection> want;
    for (const Hit& h : c.hits) {
      Detection d = regex_hit(h);
      if (h.type == "ID") d.confidence = c.id_confidence;
      want.push_back(d);
    }
    EXPECT_EQ(detect(c.text), want) << nlohmann::json(c.text).dump();
  }
}

// The extended table never changes what the nine rows give: after
// resolution the nine rows' accepted hits are the same with and without it,
// and no extended hit overlaps one of them. Texts rich in the characters
// and fragments on which the rows meet.
TEST(DetectionTest, ExtendedPackKeepsTheNineRowsAcceptedHits) {
  TextGenerator gen(7);
  size_t extended_hits = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = gen.next();
    const std::vector<Detection> nine =
        resolve_hits({detect_regex(text, PatternPack::kDefault), {}, {}});
    std::vector<Detection> kept;
    for (const Detection& d : resolve_hits({detect_regex(text, PatternPack::kExtended), {}, {}})) {
      const bool from_nine = std::find(nine.begin(), nine.end(), d) != nine.end();
      if (from_nine) {
        kept.push_back(d);
        continue;
      }
      ++extended_hits;
      for (const Detection& n : nine) {
        EXPECT_FALSE(d.start < n.end && n.start < d.end) << nlohmann::json(text).dump();
      }
    }
    EXPECT_EQ(kept, nine) << nlohmann::json(text).dump();
  }
  EXPECT_GT(extended_hits, 100u);  // the texts reach the extended rows too
}

TEST(DetectionTest, RegexHitsAreGroupedByRowUnresolved) {
  const std::vector<Detection> hits = detect_regex("0123-45-6789 12 und XY1234567890");
  std::vector<std::pair<std::string, int64_t>> got;
  for (const Detection& d : hits) got.emplace_back(d.type, d.start);
  const std::vector<std::pair<std::string, int64_t>> want = {
      {"IBAN", 20}, {"ID", 20}, {"ACCOUNT", 0}, {"PHONE", 0}};
  EXPECT_EQ(got, want);
}

TEST(DetectionTest, HostileInputsStayLinearAndComplete) {
  // Long runs that a naive search rescans from every position, and a domain
  // long enough to outgrow the JIT's stack.
  const std::string letters(300000, 'a');
  EXPECT_TRUE(detect_regex(letters).empty());
  const std::string digits(300000, '7');
  EXPECT_TRUE(detect_regex(digits).empty());

  std::string domain = "kanzlei";
  for (int i = 0; i < 50000; ++i) domain += ".de";
  const std::string text = "Schreiben Sie an info@" + domain + " heute";
  const std::vector<Detection> hits = detect_regex(text);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].type, "EMAIL");
  EXPECT_EQ(hits[0].start, 17);
  EXPECT_EQ(hits[0].surface, "info@" + domain);

  std::string many;
  for (int i = 0; i < 20000; ++i) many += "a@b.de ";
  EXPECT_EQ(detect_regex(many).size(), 20000u);
}

TEST(DetectionTest, RejectsMalformedUtf8) {
  EXPECT_THROW(detect_regex("DE89 3704 0044 0532 0130 00 \xc3"), std::invalid_argument);
  for (const std::string bad : {"\xed\xa0\x80",            // a surrogate
                                "\xc0\x80",                // an overlong form
                                "abcdefgh\x80ijklmnop",    // a stray continuation byte
                                "\xf5\x80\x80\x80",        // above U+10FFFF
                                "12.03.2020 \xe2\x82"}) {  // cut short
    EXPECT_THROW(detect_regex(bad), std::invalid_argument) << bad.size() << " bytes";
  }
}

TEST(DetectionTest, ConcurrentCallsAgree) {
  TextGenerator gen(99);
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) texts.push_back(gen.next());
  std::vector<std::vector<Detection>> want;
  for (const std::string& t : texts) want.push_back(detect_regex(t));
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round)
        for (size_t i = 0; i < texts.size(); ++i)
          if (detect_regex(texts[(i + t * 50) % texts.size()]) != want[(i + t * 50) % texts.size()])
            ++failures[t];
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// ---------------------------------------------------------------------------
// Resolution with hand-made hits.

Detection hit(const std::string& type, int64_t start, int64_t end, const std::string& source) {
  return Detection{type,
                   std::string(static_cast<size_t>(end - start), 'x'),
                   start,
                   end,
                   source == "regex" ? 0.9 : 0.85,
                   source};
}

struct Span {
  std::string type;
  int64_t start, end;
  bool operator==(const Span&) const = default;
};

std::vector<Span> spans(const std::vector<Detection>& ds) {
  std::vector<Span> out;
  for (const Detection& d : ds) out.push_back({d.type, d.start, d.end});
  return out;
}

void PrintTo(const Span& s, std::ostream* os) {
  *os << s.type << "[" << s.start << "," << s.end << ")";
}

TEST(ResolveTest, Cases) {
  struct Case {
    const char* what;
    std::vector<Detection> regex;
    std::vector<Detection> ner;
    std::vector<Span> want;
  };
  const Case cases[] = {
      {"nothing", {}, {}, {}},
      {"regex: first start wins, longer wins at equal start, ties keep row order",
       {hit("IBAN", 10, 22, "regex"), hit("ID", 10, 22, "regex"), hit("PHONE", 0, 10, "regex"),
        hit("ACCOUNT", 0, 8, "regex"), hit("DATE", 30, 40, "regex"), hit("PHONE", 21, 35, "regex")},
       {},
       {{"PHONE", 0, 10}, {"IBAN", 10, 22}, {"DATE", 30, 40}}},
      {"a longer ner hit overlapping a regex hit is dropped; touching is fine",
       {hit("DATE", 10, 20, "regex")},
       {hit("PERSON", 0, 10, "ner"), hit("COMPANY", 12, 40, "ner"), hit("ADDRESS", 20, 25, "ner")},
       {{"PERSON", 0, 10}, {"DATE", 10, 20}, {"ADDRESS", 20, 25}}},
      {"a dropped ner hit does not move the cursor",
       {hit("DATE", 10, 20, "regex")},
       {hit("COMPANY", 5, 25, "ner"), hit("PERSON", 6, 9, "ner"), hit("PERSON", 21, 24, "ner")},
       {{"PERSON", 6, 9}, {"DATE", 10, 20}, {"PERSON", 21, 24}}},
      {"ner hits are tested against accepted regex hits only",
       {hit("IBAN", 0, 10, "regex"), hit("PHONE", 5, 15, "regex")},
       {hit("PERSON", 11, 14, "ner")},
       {{"IBAN", 0, 10}, {"PERSON", 11, 14}}},
      {"ner: identical spans keep delivery order, inner starts are dropped",
       {},
       {hit("PERSON", 3, 8, "ner"), hit("COMPANY", 0, 5, "ner"), hit("ADDRESS", 0, 5, "ner"),
        hit("PERSON", 5, 9, "ner")},
       {{"COMPANY", 0, 5}, {"PERSON", 5, 9}}},
      {"an accepted ner hit blocks later ner hits starting inside it",
       {hit("DATE", 50, 60, "regex")},
       {hit("PERSON", 0, 30, "ner"), hit("COMPANY", 29, 40, "ner"), hit("ADDRESS", 30, 50, "ner")},
       {{"PERSON", 0, 30}, {"ADDRESS", 30, 50}, {"DATE", 50, 60}}},
  };
  for (const Case& c : cases) {
    const std::vector<Detection> got = resolve_hits({c.regex, {}, c.ner});
    EXPECT_EQ(spans(got), c.want) << c.what;
    for (size_t i = 1; i < got.size(); ++i) EXPECT_LE(got[i - 1].end, got[i].start) << c.what;
  }
}

TEST(ResolveTest, KeepsRecordsWhole) {
  const Detection r{"IBAN", "DE89 3704 0044 0532 0130 00", 4, 31, 0.99, "regex"};
  const Detection n{"PERSON", "Erika", 40, 45, 0.85, "ner"};
  EXPECT_EQ(resolve_hits({{r}, {}, {n}}), (std::vector<Detection>{r, n}));
}

}  // namespace
}  // namespace zelvar
