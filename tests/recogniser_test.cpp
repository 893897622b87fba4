// The recogniser: tokenizer, model file integrity, a tiny model trained
// here from a handful of sentences, its rules, word classes, and concurrent
// analyses.
#include "recogniser/recogniser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "recogniser/lexicon.h"
#include "recogniser/model_file.h"
#include "recogniser/pattern_material.h"
#include "recogniser/rules.h"
#include "recogniser/tokenizer.h"
#include "recogniser/training.h"
#include "recogniser/unicode.h"
#include "recogniser/word_clusters.h"

namespace recogniser {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<std::string> token_forms(const std::string& text) {
  AbbreviationSet abbreviations;
  for (const auto& a : builtin_abbreviations()) abbreviations.insert(hash_u32(a));
  std::u32string cps = decode_utf8(text);
  std::vector<std::string> out;
  for (const Token& t : tokenize(cps, abbreviations)) out.push_back(encode_utf8(t.form));
  return out;
}

TEST(KeySet, FindsExactlyItsKeysAtEverySize) {
  std::mt19937_64 random(7);
  for (size_t n : {0, 1, 2, 3, 5, 100, 4097}) {
    KeySet set;
    std::set<uint64_t> reference;
    // The extremes and duplicates as well as random keys.
    std::vector<uint64_t> keys = {0, UINT64_MAX, 1ULL << 63};
    while (keys.size() < n + 3) keys.push_back(random());
    keys.resize(n);
    for (uint64_t k : keys) {
      set.insert(k);
      set.insert(k);
      reference.insert(k);
    }
    set.finish();
    for (uint64_t k : keys) EXPECT_EQ(set.count(k), 1u) << n;
    for (int i = 0; i < 1000; ++i) {
      uint64_t probe = random();
      EXPECT_EQ(set.count(probe), reference.count(probe)) << n;
    }
    for (uint64_t k : {uint64_t{0}, UINT64_MAX, uint64_t{1}, UINT64_MAX - 1}) {
      EXPECT_EQ(set.count(k), reference.count(k)) << n << " " << k;
    }
  }
}

TEST(Tokenizer, KeepsAbbreviationsNumbersAndPunctuation) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"Herr Dr. Thomas Wolf.", {"Herr", "Dr.", "Thomas", "Wolf", "."}},
      {"Rheinblick GmbH & Co. KG", {"Rheinblick", "GmbH", "&", "Co.", "KG"}},
      {"Bäckerei Horn e.K., Inh.", {"Bäckerei", "Horn", "e.K.", ",", "Inh."}},
      {"Hauptstr. 12a, 80331 München", {"Hauptstr.", "12a", ",", "80331", "München"}},
      {"Anna-Lena O'Connor (K. Wu)", {"Anna-Lena", "O'Connor", "(", "K.", "Wu", ")"}},
      {"Dipl.-Ing. Jörg S.A. 1.000,50", {"Dipl.-Ing.", "Jörg", "S.A.", "1.000", ",", "50"}},
      {"Ende. Neu", {"Ende", ".", "Neu"}},
      {"www.kanzlei-wolf.de", {"www", ".", "kanzlei-wolf", ".", "de"}},
      {"\xff"
       "ab",
       {"\xef\xbf\xbd", "ab"}},  // malformed byte: replacement character
  };
  for (const Case& c : cases) EXPECT_EQ(token_forms(c.text), c.tokens) << c.text;
}

TEST(LexiconIndex, MarksBrandsAsWrittenAndGivenNamesJoinedByAHyphen) {
  Lexicons lex;
  lex.lists[kGiven] = {"Jan", "Hendrik", "Anna"};
  lex.lists[kKnownFirm] = {"Deutsche Bank", "ING", "PayPal"};
  const LexiconIndex index(lex);
  const std::u32string text =
      U"Jan-Hendrik zahlt per PayPal an die ING und die Deutsche Bank; deutsche bank, paypal, "
      U"Jan-Müller, Anna-Kx";
  const std::vector<Token> tokens = tokenize(text, index.abbreviations());
  const std::vector<TokenLex> lex_of = index.annotate(tokens);
  std::vector<std::string> given, brands;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (lex_of[i].bits & (1u << kGiven)) given.push_back(encode_utf8(tokens[i].form));
    if (lex_of[i].bits & (1u << kKnownFirm)) brands.push_back(encode_utf8(tokens[i].form));
  }
  EXPECT_THAT(given, ElementsAre("Jan-Hendrik"));
  EXPECT_THAT(brands, ElementsAre("PayPal", "ING", "Deutsche", "Bank"));
}

TEST(LexiconIndex, TakesShortLegalFormsInLowerCaseForWords) {
  Lexicons lex;
  lex.lists[kLegal] = {"KG", "AG", "GmbH", "sp. z o.o."};
  const LexiconIndex index(lex);
  const std::u32string text = U"Wolf KG wiegt 6 kg; Beck Ag, Nowak sp. z o.o., Kaiser gmbh";
  const std::vector<Token> tokens = tokenize(text, index.abbreviations());
  const std::vector<TokenLex> lex_of = index.annotate(tokens);
  std::vector<std::string> legal;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (lex_of[i].bits & (1u << kLegal)) legal.push_back(encode_utf8(tokens[i].form));
  }
  EXPECT_THAT(legal, ElementsAre("KG", "Ag", "sp.", "z", "o.o.", "gmbh"));
}

TEST(Tokenizer, CountsCodePointsAndLineBreaks) {
  AbbreviationSet none;
  std::u32string text = U"Jürgen Öz\r\n\nKöln";
  auto tokens = tokenize(text, none);
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[1].start, 7);
  EXPECT_EQ(tokens[1].end, 9);
  EXPECT_EQ(tokens[2].start, 12);
  EXPECT_EQ(tokens[2].newlines_before, 2);
  EXPECT_EQ(tokens[1].newlines_before, 0);
}

Lexicons tiny_lexicons() {
  Lexicons lex;
  lex.lists[kGiven] = {"Thomas", "Anna", "Jürgen", "Mehmet"};
  lex.lists[kSurname] = {"Wolf", "Yılmaz", "Beck", "Braun"};
  lex.lists[kPlace] = {"München", "Köln", "Frankfurt am Main"};
  lex.lists[kCommon] = {"Vertrag", "Miete", "Kläger", "klagt", "wohnt", "in", "gegen", "die"};
  lex.lists[kLegal] = {"GmbH", "GmbH & Co. KG", "AG", "e.K."};
  lex.lists[kStreetSuffix] = {"straße", "str.", "weg"};
  lex.lists[kTitle] = {"Herr", "Frau", "Dr."};
  lex.lists[kLocCue] = {"wohnhaft in", "in"};
  lex.postal_codes = {{"80331", "München"}, {"50667", "Köln"}};
  return lex;
}

// Documents in the corpus format; spans are found by their surface.
TrainingDoc doc(const std::u32string& text, std::vector<std::pair<std::u32string, int>> entities) {
  TrainingDoc d;
  d.text = encode_utf8(text);
  size_t from = 0;
  for (const auto& [surface, entity] : entities) {
    size_t pos = text.find(surface, from);
    d.spans.push_back(
        {static_cast<int64_t>(pos), static_cast<int64_t>(pos + surface.size()), entity});
    from = pos + surface.size();
  }
  return d;
}

std::vector<TrainingDoc> tiny_corpus() {
  return {
      doc(U"Herr Thomas Wolf klagt gegen die Nordlicht GmbH.",
          {{U"Thomas Wolf", 0}, {U"Nordlicht GmbH", 1}}),
      doc(U"Frau Anna Yılmaz wohnt in Köln.", {{U"Anna Yılmaz", 0}, {U"Köln", 2}}),
      doc(U"Mehmet Beck\nHauptstraße 12\n80331 München",
          {{U"Mehmet Beck", 0}, {U"Hauptstraße 12\n80331 München", 2}}),
      doc(U"Die Rheinblick Wohnbau GmbH & Co. KG wohnt in Frankfurt am Main.",
          {{U"Rheinblick Wohnbau GmbH & Co. KG", 1}, {U"Frankfurt am Main", 2}}),
      doc(U"Vertrag mit Jürgen Braun, Gartenweg 3, 50667 Köln.",
          {{U"Jürgen Braun", 0}, {U"Gartenweg 3, 50667 Köln", 2}}),
      doc(U"Miete: Kläger ist Herr Dr. Beck.", {{U"Beck", 0}}),
  };
}

// Without word classes: six documents are too few to learn them from.
ModelData tiny_model_data() {
  TrainOptions options;
  options.word_clusters = false;
  options.bucket_bits = 16;
  options.epochs = 6;
  options.threads = 1;
  return train_model(tiny_corpus(), tiny_lexicons(), options);
}

const std::string& tiny_model_bytes() {
  static const std::string bytes = encode_model(tiny_model_data());
  return bytes;
}

std::vector<std::string> describe(const std::vector<Entity>& entities) {
  std::vector<std::string> out;
  for (const Entity& e : entities) {
    out.push_back(e.label + " " + std::to_string(e.start) + "-" + std::to_string(e.end) + " " +
                  e.text);
  }
  return out;
}

TEST(Recogniser, TinyModelLearnsItsCorpusAndReportsCodePointSpans) {
  std::string error;
  auto model = Model::from_bytes(tiny_model_bytes(), {}, &error);
  ASSERT_TRUE(model) << error;
  for (const TrainingDoc& d : tiny_corpus()) {
    std::vector<Entity> found = model->analyse(d.text);
    std::u32string text = decode_utf8(d.text);
    ASSERT_EQ(found.size(), d.spans.size()) << d.text;
    for (size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].start, d.spans[k].start) << d.text;
      EXPECT_EQ(found[k].end, d.spans[k].end) << d.text;
      EXPECT_EQ(found[k].label, std::string(d.spans[k].entity == 0   ? "PER"
                                            : d.spans[k].entity == 1 ? "ORG"
                                                                     : "LOC"))
          << d.text;
      EXPECT_EQ(found[k].text,
                encode_utf8(text.substr(found[k].start, found[k].end - found[k].start)));
    }
  }
}

TEST(Recogniser, RulesJoinAddressesLegalFormsAndNamesAfterAForm) {
  std::string error;
  auto model = Model::from_bytes(tiny_model_bytes(), {}, &error);
  ASSERT_TRUE(model) << error;
  const std::string text =
      "An Frau Zofia Kowalczyk, Lindenstraße 4\n50667 Köln. Die Quellgrund Bau AG schreibt. "
      "Kowalczyks Brief.";
  EXPECT_THAT(
      describe(model->analyse(text)),
      ::testing::IsSupersetOf({"PER 8-23 Zofia Kowalczyk", "LOC 25-50 Lindenstraße 4\n50667 Köln",
                               "ORG 56-73 Quellgrund Bau AG", "PER 84-94 Kowalczyks"}));
  auto without_rules = Model::from_bytes(tiny_model_bytes(), {"rules"}, &error);
  ASSERT_TRUE(without_rules) << error;
  EXPECT_NE(describe(without_rules->analyse(text)), describe(model->analyse(text)));
}

TEST(Recogniser, TrainingIsDeterministic) {
  EXPECT_EQ(encode_model(tiny_model_data()), tiny_model_bytes());
}

TEST(Recogniser, EmptyAndOddTextsGiveNoEntitiesWithoutCrashing) {
  std::string error;
  auto model = Model::from_bytes(tiny_model_bytes(), {"parser", "tagger"}, &error);
  ASSERT_TRUE(model) << error;
  for (std::string text :
       {std::string(), std::string("   \n\n "), std::string("....,,,"), std::string("\xc3")}) {
    EXPECT_TRUE(model->analyse(text).empty()) << text;
  }
}

// The stop check is asked while a long text is analysed: once it says stop,
// analyse() gives up; cleared, the same model analyses again.
TEST(Recogniser, StopCheckEndsALongAnalysis) {
  std::string error;
  auto model = Model::from_bytes(tiny_model_bytes(), {}, &error);
  ASSERT_TRUE(model) << error;
  std::string text;
  while (text.size() < 200000) text += "Herr Anton Weber wohnt in Berlin. ";
  static std::atomic<int> asked{0};
  asked = 0;
  // Says stop from its third call on: the analysis is well under way.
  set_stop_check([] { return ++asked > 2; });
  EXPECT_THROW(model->analyse(text), AnalysisStopped);
  EXPECT_EQ(asked, 3);
  set_stop_check(nullptr);
  EXPECT_FALSE(model->analyse(text).empty());
}

TEST(ModelFile, RejectsMissingTruncatedAndCorruptFiles) {
  const std::string& good = tiny_model_bytes();
  std::string error;
  EXPECT_FALSE(Model::load("/nonexistent/zelvar.model", {}, &error));
  EXPECT_THAT(error, ::testing::HasSubstr("cannot open"));
  for (size_t cut : {size_t{0}, size_t{7}, size_t{20}, size_t{32}, size_t{100}, good.size() / 2,
                     good.size() - 1}) {
    error.clear();
    EXPECT_FALSE(Model::from_bytes(good.substr(0, cut), {}, &error)) << cut;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(Model::from_bytes(good + "x", {}, &error));
  for (size_t pos : {size_t{3}, size_t{9}, size_t{17}, size_t{30}, size_t{40}, good.size() / 3,
                     good.size() - 2}) {
    std::string bad = good;
    bad[pos] = static_cast<char>(bad[pos] ^ 0x5a);
    error.clear();
    EXPECT_FALSE(Model::from_bytes(bad, {}, &error)) << pos;
    EXPECT_FALSE(error.empty());
  }
}

TEST(ModelFile, WrittenFileLoads) {
  std::string path = ::testing::TempDir() + "recogniser_test.model";
  std::string error;
  ASSERT_TRUE(write_model_file(tiny_model_data(), path, &error)) << error;
  auto model = Model::load(path, {}, &error);
  ASSERT_TRUE(model) << error;
  EXPECT_FALSE(model->analyse("Herr Thomas Wolf klagt.").empty());
  std::remove(path.c_str());
}

// Animals always stand between "Der" and "frisst", towns after "nach": the
// words of each group share a class, the groups do not, a word seen too
// rarely gets none (however often the same text repeats it), and the same
// texts always give the same classes.
TEST(WordClusters, GroupWordsOfTheSameContextsDeterministically) {
  const std::vector<std::string> animals = {"Hund", "Katze", "Maus", "Vogel"};
  const std::vector<std::string> towns = {"Bonn", "Essen", "Jena", "Ulm"};
  std::vector<std::string> texts;
  for (int i = 0; i < 16; ++i) {
    texts.push_back("Der " + animals[i % 4] + " frisst. Wir fahren nach " + towns[i / 4] + ".");
  }
  for (int i = 0; i < 5; ++i) texts.push_back("Der Elefant frisst.");
  std::vector<const std::string*> views;
  for (const std::string& t : texts) views.push_back(&t);
  AbbreviationSet abbreviations;
  ClusterOptions options;
  options.depth = 3;
  options.min_count = 4;
  const auto clusters = learn_word_clusters(views, abbreviations, options);
  EXPECT_EQ(learn_word_clusters(views, abbreviations, options), clusters);
  std::map<std::string, ClusterCode> code(clusters.begin(), clusters.end());
  EXPECT_EQ(code.count("Elefant"), 0u);
  for (const auto* group : {&animals, &towns}) {
    for (const std::string& w : *group) {
      ASSERT_EQ(code.count(w), 1u) << w;
      EXPECT_EQ(cluster_depth(code[w]), 3) << w;
      EXPECT_EQ(code[w], code[group->front()]) << w;
    }
  }
  EXPECT_NE(code["Hund"], code["Bonn"]);
  EXPECT_EQ(cluster_prefix(0b1101, 2), 0b110u);
  EXPECT_EQ(cluster_prefix(0b1101, 5), 0b1101u);
  EXPECT_EQ(cluster_prefix(1, 4), 1u);
}

// A model trained with word classes keeps them through its file, uses
// them (its tagger differs from one trained without), and a file whose class
// code is out of range does not load.
TEST(ModelFile, WordClustersSurviveTheFileAndBadCodesAreRejected) {
  TrainOptions options;
  options.bucket_bits = 16;
  options.epochs = 6;
  options.threads = 1;
  options.clusters.min_count = 1;
  options.clusters.depth = 4;
  const ModelData data = train_model(tiny_corpus(), tiny_lexicons(), options);
  ASSERT_FALSE(data.lexicons.clusters.empty());
  const std::string bytes = encode_model(data);
  ModelData back;
  std::string error;
  ASSERT_TRUE(decode_model(bytes.data(), bytes.size(), &back, &error)) << error;
  EXPECT_EQ(back.lexicons.clusters, data.lexicons.clusters);
  EXPECT_FALSE(back.lexicons.clusters_lower_case);
  options.word_clusters = false;
  const ModelData plain = train_model(tiny_corpus(), tiny_lexicons(), options);
  EXPECT_TRUE(plain.lexicons.clusters.empty());
  EXPECT_NE(plain.weights.emission, data.weights.emission);

  for (ClusterCode bad : {ClusterCode{0}, ClusterCode{1}, ClusterCode{1} << 17}) {
    ModelData broken = data;
    broken.lexicons.clusters.back().second = bad;
    const std::string b = encode_model(broken);
    error.clear();
    EXPECT_FALSE(Model::from_bytes(b, {}, &error)) << bad;
    EXPECT_THAT(error, ::testing::HasSubstr("malformed"));
  }
  ModelData lower = data;
  lower.lexicons.clusters_lower_case = true;
  const std::string l = encode_model(lower);
  ASSERT_TRUE(decode_model(l.data(), l.size(), &back, &error)) << error;
  EXPECT_TRUE(back.lexicons.clusters_lower_case);
}

TEST(Recogniser, ConcurrentAnalysesAgree) {
  std::string error;
  auto model = Model::from_bytes(tiny_model_bytes(), {}, &error);
  ASSERT_TRUE(model) << error;
  const std::string text =
      "Herr Thomas Wolf, Hauptstraße 12, 80331 München, gegen die Nordlicht GmbH.";
  const auto expected = describe(model->analyse(text));
  ASSERT_FALSE(expected.empty());
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) mismatches[t] += describe(model->analyse(text)) != expected;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_THAT(mismatches, ElementsAreArray({0, 0, 0, 0}));
}

// The intervals of every occurrence of each of `pieces` in `text`: the
// material the daemon's pattern pack would hand over.
std::vector<std::pair<int64_t, int64_t>> material_at(const std::u32string& text,
                                                     const std::vector<std::u32string>& pieces) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const std::u32string& p : pieces) {
    for (size_t at = text.find(p); at != std::u32string::npos; at = text.find(p, at + 1)) {
      out.emplace_back(int64_t(at), int64_t(at + p.size()));
    }
  }
  return out;
}

// A span over the tokens `first` .. `last` (inclusive), the first such
// tokens from token `from` on; an empty span past the end when absent.
Span span_over(const std::vector<Token>& tokens, size_t from, const std::u32string& first,
               const std::u32string& last, int entity) {
  size_t i = from;
  while (i < tokens.size() && tokens[i].form != first) ++i;
  const size_t start = i;
  while (i < tokens.size() && tokens[i].form != last) ++i;
  return Span{start, i, entity};
}

TEST(PatternMaterial, CutsSpansBeforeMaterialAndKeepsWhatFollowsWithACapital) {
  const std::u32string text =
      U"Nordhang Bau GmbH, Gartenweg 7, 34117 Kassel, HRB 4711, vertreten durch Jürgen Albers, "
      U"Tel.: 0561 7654321. Albers, Jürgen, geb. 02.03.1961 Lindau, Kundennummer 0561 7654321";
  const std::vector<Token> tokens = tokenize(text, {});
  std::vector<Span> spans = {
      span_over(tokens, 0, U"Nordhang", U"GmbH", 1),
      span_over(tokens, 0, U"Gartenweg", U"vertreten", 2),  // runs over the register number
      span_over(tokens, 0, U"Jürgen", U"7654321", 0),       // runs over a phone number
  };
  spans.push_back(
      span_over(tokens, spans.back().last + 1, U"Albers", U"Lindau", 0));  // a date inside
  spans.push_back(span_over(tokens, spans.back().last + 1, U"Kundennummer", U"7654321",
                            1));  // nothing but a number
  for (const Span& s : spans) ASSERT_LT(s.last, tokens.size());
  cut_spans_at_pattern_material(
      tokens, nullptr, material_at(text, {U"HRB 4711", U"0561 7654321", U"02.03.1961"}), &spans);
  std::vector<std::string> got;
  for (const Span& s : spans) {
    got.push_back(std::string(kEntityNames[s.entity]) + " " +
                  encode_utf8(text.substr(tokens[s.first].start,
                                          tokens[s.last].end - tokens[s.first].start)));
  }
  EXPECT_THAT(got, ElementsAreArray({"ORG Nordhang Bau GmbH", "LOC Gartenweg 7, 34117 Kassel",
                                     "PER Jürgen Albers", "PER Albers, Jürgen", "PER Lindau"}));
}

// The rules over spans a tagger might give: each case names the tagger's
// spans by their first and last word and the spans the rules leave.
TEST(Rules, CorrectTheTaggersSpansOnRealText) {
  Lexicons lex = tiny_lexicons();
  lex.lists[kGiven].insert(lex.lists[kGiven].end(),
                           {"Markus", "Nur", "Neo", "Meta", "Martin", "Eberhard"});
  lex.lists[kSurname].insert(lex.lists[kSurname].end(), {"Linke", "Heinz", "Fulda"});
  lex.lists[kPlace].push_back("Fulda");
  lex.lists[kGiven].push_back("Heinz");
  lex.lists[kCommon].insert(
      lex.lists[kCommon].end(),
      {"Regen",        "regen",     "Schauer",       "Rechtsanwälte", "Pflegedienstleitung",
       "Welt",         "Sparkasse", "Einbahnstraße", "Straße",        "nur",
       "darf",         "wechseln",  "Arbeitsfläche", "Nordstern",     "Haus",
       "hanseatische", "Tarif",     "Held",          "Strom",         "Pfalz",
       "Ebene",        "Meister",   "Schornstein",   "Summe"});
  lex.lists[kStreetPrefix] = {"Zur", "Am"};
  lex.lists[kLegal].insert(lex.lists[kLegal].end(),
                           {"B.V.", "e.V.", "Ltd", "Gesellschaft mit beschränkter Haftung"});
  lex.lists[kOrgWord] = {"Welt",         "Autohaus", "Zahnarztpraxis", "Apotheke",
                         "Pflegedienst", "Praxis",   "Hotel",          "Datenbank"};
  lex.lists[kRole] = {"Rechtsanwalt", "Schwester", "Managing Director", "Pfarrer"};
  lex.lists[kStreetSuffix].insert(lex.lists[kStreetSuffix].end(), {"garten", "tor"});
  lex.lists[kDictionary].insert(lex.lists[kDictionary].end(), {"ihrer", "jeder"});
  lex.lists[kCommon].push_back("goldener");
  lex.lists[kCommon].push_back("Adresse");
  lex.lists[kCommon].insert(lex.lists[kCommon].end(),
                            {"Hauptstraße", "Heimweg", "Kreuzung", "Ecke"});
  lex.lists[kEnglish] = {"huge",    "pages",   "gross", "weight",
                         "kestrel", "bearing", "frank", "license"};
  lex.lists[kGiven].push_back("Frank");
  lex.lists[kGiven].insert(lex.lists[kGiven].end(), {"Murat", "Rose"});
  lex.lists[kSurname].push_back("Pfarrer");
  lex.lists[kCommon].push_back("Rose");
  lex.lists[kCommon].push_back("Nummer");
  lex.lists[kGiven].push_back("Verona");
  lex.lists[kPlace].push_back("Verona");
  lex.lists[kLocCue].push_back("bei");
  lex.lists[kOrgCue] = {"Vergleichsportal", "Lieferant"};
  lex.lists[kKnownFirm] = {"PayPal", "Deutsche Bank", "Opel", "Bosch", "HUK-Coburg"};
  lex.lists[kCommon].push_back("Coburg");
  lex.lists[kSurname].push_back("Bosch");
  const LexiconIndex index(lex);
  struct Case {
    std::u32string text;
    std::vector<std::tuple<std::u32string, std::u32string, int>> tagged;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      // A given name takes the common noun after it as surname.
      {U"Das Programm schrieb Markus Regen.", {{U"Markus", U"Markus", 0}}, {"PER Markus Regen"}},
      {U"Gemeinsam mit Markus Kirsch.", {{U"Kirsch", U"Kirsch", 0}}, {"PER Markus Kirsch"}},
      {U"Übersetzt von Martin Eberhard Schauer.",
       {{U"Martin", U"Eberhard", 0}},
       {"PER Martin Eberhard Schauer"}},
      // A practice named after its doctor is a firm; a role before a doctor
      // leaves the person.
      {U"Überweisung an die Zahnarztpraxis Dr. Thomas Beck & Kollegen. Rechtsanwalt Dr. Wolf",
       {{U"Thomas", U"Beck", 0}, {U"Wolf", U"Wolf", 0}},
       {"ORG Zahnarztpraxis Dr. Thomas Beck & Kollegen", "PER Wolf"}},
      // A known given name opens a name where the tagger saw none, but not
      // at a sentence's start, and before a common noun only where families
      // bear it too.
      {U"Der Antrag von Heinz Regen kam. Heinz Regen kam. Der Antrag von Anna Regen kam.",
       {},
       {"PER Heinz Regen"}},
      {U"Ihrer Schwester Anna Regen vermachte sie alles.", {}, {"PER Anna Regen"}},
      {U"Die Idee hatte Thomas Fulda.", {{U"Fulda", U"Fulda", 2}}, {"PER Thomas Fulda"}},
      {U"Übersetzt von Thomas Beck und Anna Regen.",
       {{U"Thomas", U"Beck", 0}},
       {"PER Thomas Beck", "PER Anna Regen"}},
      // A line of a street's words and a number above a postal code line is
      // the address's street; a line of prose is not.
      {U"Sklo Dvořák s.r.o.\nPrůmyslová 1188/4\n460 01 Liberec\nEs gilt 12\n461 01 Jablonec",
       {{U"460", U"Liberec", 2}, {U"461", U"Jablonec", 2}},
       {"LOC Průmyslová 1188/4\n460 01 Liberec", "LOC 461 01 Jablonec"}},
      // A town after a person and a comma, closing the line, is where the
      // person lives.
      {U"Kassierer: Beck, Anna, Köln, *13.01.1979",
       {{U"Beck", U"Anna", 0}},
       {"PER Beck, Anna", "LOC Köln"}},
      {U"Eigentümerin: Anna Wolf, Frankfurt am Main.\nThomas Beck, Köln und andere",
       {{U"Anna", U"Wolf", 0}, {U"Thomas", U"Beck", 0}},
       {"PER Anna Wolf", "LOC Frankfurt am Main", "PER Thomas Beck"}},
      // A firm named after its place; a time is no place.
      {U"Rezept aus der Apotheke am Markt. Die Praxis am Montag zu. Hotel an der Oper. Die "
       U"Datenbank zur Wiederherstellung",
       {},
       {"ORG Apotheke am Markt", "ORG Hotel an der Oper"}},
      {U"im Restaurant Goldener Drache und im Krankenhaus Sankt Vinzenz Linden. Das Hotel alte "
       U"Mühle",
       {},
       {"ORG Restaurant Goldener Drache", "ORG Krankenhaus Sankt Vinzenz Linden"}},
      // A legal form may open the name; an office names nobody.
      {U"Lieferant: UAB „Vilniaus Prekyba“ und SIA Daugavas Metals, vertreten durch den Managing "
       U"Director",
       {{U"Managing", U"Director", 0}},
       {"ORG UAB „Vilniaus Prekyba“", "ORG SIA Daugavas Metals"}},
      // English words alone name nothing; with a legal form, a given name or
      // a title they do.
      {U"Zeigt die Huge Pages. Gross Weight: 12 kg. Kestrel Bearing Ltd und Frank Huge, Herr "
       U"Weight",
       {{U"Huge", U"Pages", 1},
        {U"Gross", U"Weight", 0},
        {U"Kestrel", U"Ltd", 1},
        {U"Frank", U"Huge", 0},
        {U"Weight", U"Weight", 0}},
       {"ORG Kestrel Bearing Ltd", "PER Frank Huge", "PER Weight"}},
      {U"Die Frank Weight und FRANK WEIGHT",
       {{U"Frank", U"Weight", 1}, {U"FRANK", U"WEIGHT", 0}},
       {}},
      // A possessive before a common noun names no firm.
      {U"Fragen Sie Ihre Sparkasse.", {{U"Ihre", U"Sparkasse", 1}}, {}},
      // A street word no dictionary holds names a street, and so does any
      // street word at a crossing; a street word of the dictionary alone
      // does not.
      {U"Unfallort: Kreuzung Hauptstraße/Ecke Lindenweg. Auf dem Heimweg über die Hauptstraße",
       {},
       {"LOC Hauptstraße", "LOC Lindenweg"}},
      {U"Ort: Northeim, Kreuzung Hauptstraße/Ecke Lindenweg (Ampel)",
       {{U"Northeim", U"(", 2}},
       {"LOC Hauptstraße", "LOC Lindenweg"}},
      // A legal form alone in a table's column names no firm.
      {U"RECHTSFORM         Gesellschaft mit beschränkter Haftung\nWolf    Beck GmbH",
       {},
       {"ORG Beck GmbH"}},
      // A nickname is a name.
      {U"Anna Wolf, genannt „Regen“, und der nur „Hammer“ genannte Täter",
       {{U"Anna", U"Wolf", 0}},
       {"PER Anna Wolf", "PER Regen", "PER Hammer"}},
      // A birth name after a name is a name, a date after "geb." is none.
      {U"Erblasserin: Anna Wolf geb. Regen, Thomas Beck geb. 12.03.1950",
       {{U"Anna", U"Wolf", 0}, {U"Thomas", U"Beck", 0}},
       {"PER Anna Wolf", "PER Regen", "PER Thomas Beck"}},
      // After a form of address the rest of a name joins the part the tagger
      // found.
      {U"Gesellschafter ist Herr Dauren Seitkali; bis 2022",
       {{U"Dauren", U"Dauren", 0}},
       {"PER Dauren Seitkali"}},
      // After a role and a colon, unknown capitalised words filling the line
      // are a name; common words are not.
      {U"Rechtsanwalt: Siobhán Ní Bhriain\nRechtsanwalt: Regen Welt\n",
       {},
       {"PER Siobhán Ní Bhriain"}},
      // A given name after a role or a relative is the person; a place is
      // none.
      {U"Dazu schrieb die Schwester Anna, und Schwester München.", {}, {"PER Anna"}},
      // A surname's particle continues a name; a trade before a given name
      // leaves it.
      {U"Gesellschafter: Anna von Strohm, Thomas von Köln",
       {{U"Anna", U"Anna", 0}, {U"Thomas", U"Thomas", 0}},
       {"PER Anna von Strohm", "PER Thomas"}},
      {U"Bezirksschornsteinfegermeister Thomas Regen prüft.",
       {{U"Bezirksschornsteinfegermeister", U"Thomas", 0}},
       {"PER Thomas Regen"}},
      // A function word opening a sentence is no given name.
      {U"Fehler: Nur Root darf das.", {{U"Nur", U"Root", 0}}, {}},
      // An unknown word in capitals leaves the name; a name ends at a line break.
      {U"Deutsch (Neo, QWERTY)", {{U"Neo", U"QWERTY", 0}}, {"PER Neo"}},
      {U"Alt als Meta\nLinke Taste", {{U"Meta", U"Linke", 0}}, {"PER Meta", "PER Linke"}},
      {U"Ungarisch (QWERTY, 101 Tasten)", {{U"QWERTY", U"QWERTY", 0}}, {}},
      {U"ANNA WOLF", {{U"ANNA", U"WOLF", 0}}, {"PER ANNA WOLF"}},
      // A heading row of capitalised words holds no names.
      {U"Ziel Router Genmask Flags Metric Iface", {{U"Metric", U"Iface", 0}}, {}},
      // Languages and hyphenated words are no places; a prefix street only
      // where no sentence runs on after its number.
      {U"Kamerunisch (AZERTY)", {{U"Kamerunisch", U"Kamerunisch", 0}}, {}},
      {U"Fehler nach Index-Scans beim Lesen", {{U"Index-Scans", U"Index-Scans", 2}}, {}},
      {U"Der Typ ist in AppStream nicht gültig", {{U"AppStream", U"AppStream", 2}}, {}},
      {U"Logitech Cordless Desktop\nLogitech iTouch", {{U"Logitech", U"iTouch", 2}}, {}},
      {U"wohnhaft in Kleinkleckersdorf-Süd",
       {{U"Kleinkleckersdorf-Süd", U"Kleinkleckersdorf-Süd", 2}},
       {"LOC Kleinkleckersdorf-Süd"}},
      {U"Zur Arbeitsfläche 2 wechseln", {}, {}},
      {U"Zur Mühle 2\n50667 Köln", {}, {"LOC Zur Mühle 2\n50667 Köln"}},
      // Words and a house number before a postal code are the street, a
      // four-digit code before a known place is one, and a country closes
      // the address.
      {U"Büro: Keizersgracht 218, 1016 DZ Amsterdam, Niederlande. Bitte",
       {{U"1016", U"Amsterdam", 2}},
       {"LOC Keizersgracht 218, 1016 DZ Amsterdam, Niederlande"}},
      {U"Hauptstraße 5, 50667 Köln, Deutschland\nTel",
       {},
       {"LOC Hauptstraße 5, 50667 Köln, Deutschland"}},
      {U"Vertrag Nr. 12, 50667 Köln", {{U"50667", U"Köln", 2}}, {"LOC 50667 Köln"}},
      // A street named without a number; a common word ending in it is none.
      {U"Die Baustelle an der Augustastraße ruht.", {}, {"LOC Augustastraße"}},
      {U"Sperrung der Hammer Straße ab Montag", {}, {"LOC Hammer Straße"}},
      {U"Eine Einbahnstraße und die Straße", {}, {}},
      // A number after a column gap or with decimals is an amount in a row.
      {U"Rosengarten 6, 50667 Köln", {}, {"LOC Rosengarten 6, 50667 Köln"}},
      {U"Rosengarten      650\nZugangsfaktor   1,0000", {}, {}},
      {U"Zugangsfaktor 1,0000", {}, {}},
      {U"Faktor   1,0000\nRentenartfaktor", {{U"1", U"Rentenartfaktor", 2}}, {}},
      // A town's adjective before a bank or insurer makes a firm; a
      // possessive or another word written lower-case does not.
      {U"Konto bei der Weimarer Volksbank", {}, {"ORG Weimarer Volksbank"}},
      {U"Tel. 0231 · Weimarer Volksbank · IBAN",
       {{U"Volksbank", U"Volksbank", 1}},
       {"ORG Weimarer Volksbank"}},
      {U"Die Westfälische Landesbank zahlt.", {}, {"ORG Westfälische Landesbank"}},
      {U"Die Prüfung Ihrer Kasse ergab", {}, {}},
      {U"bei Jeder Bank", {}, {}},
      {U"Die Mitteldeutsche Ersatzkasse zahlt.", {}, {"ORG Mitteldeutsche Ersatzkasse"}},
      {U"Konto bei der Harzsparkasse",
       {{U"Harzsparkasse", U"Harzsparkasse", 1}},
       {"ORG Harzsparkasse"}},
      // A row that opens with a surname, a comma and a given name.
      {U"Medikament      5,00 EUR\nBeck, Anna      121", {}, {"PER Beck, Anna"}},
      {U"Posten\nKöln, Anna", {}, {}},
      // A trade word before an owner's full name heads a one-person
      // business; a role before a name leaves the person.
      {U"Mietwelt Anna Beck\nLindenweg 3",
       {{U"Anna", U"Beck", 0}},
       {"ORG Mietwelt Anna Beck", "LOC Lindenweg 3"}},
      {U"Autohaus Anna Beck, Köln",
       {{U"Anna", U"Beck", 0}},
       {"ORG Autohaus Anna Beck", "LOC Köln"}},
      {U"Sie schrieb Anna Beck.", {{U"Anna", U"Beck", 0}}, {"PER Anna Beck"}},
      // Names in capitals in a table row; a heading in capitals stays.
      {U"12:30    ANNA BECK      abgesagt", {}, {"PER ANNA BECK"}},
      {U"ANNA BECK", {}, {}},
      {U"12:30    ANNA VERTRAG      abgesagt", {}, {}},
      {U"Option SEQUENCE ANNA ungültig", {}, {}},
      // A car's make and model is no name, but after a form of address the
      // make is a surname.
      {U"Fahrzeug: Škoda Octavia Combi", {{U"Škoda", U"Combi", 0}}, {}},
      {U"Herr Ford Anna", {{U"Ford", U"Anna", 0}}, {"PER Ford Anna"}},
      // A place that is a given name too is a place after "in" unless a
      // capitalised word (a surname) may follow, or after "bei".
      {U"Das Lager in Verona liefert.", {}, {"LOC Verona"}},
      {U"Das Lager in Verona Müller liefert.", {}, {}},
      {U"Termin bei Verona morgen.", {}, {}},
      // A lone word for a party to a contract, or an abstract noun, is no
      // name; after a form of address it is one.
      {U"Der Franchisenehmers Umsatz", {{U"Franchisenehmers", U"Franchisenehmers", 0}}, {}},
      {U"Die Speicherverwaltung", {{U"Speicherverwaltung", U"Speicherverwaltung", 0}}, {}},
      {U"Die Zählernummer", {{U"Zählernummer", U"Zählernummer", 0}}, {}},
      {U"Herr Kleinpächter kam.", {{U"Kleinpächter", U"Kleinpächter", 0}}, {"PER Kleinpächter"}},
      {U"Es schrieb Lindenberg, Rechtsanwalt.",
       {{U"Lindenberg", U"Lindenberg", 0}},
       {"PER Lindenberg"}},
      // A chat's export names who wrote each message between its time and a
      // colon.
      {U"02.03.24, 09:14 - Nachrichten sind verschlüsselt.\n02.03.24, 09:15 - Olena: Guten "
       U"Tag\n[02.03.24, 09:16:05] Tom Baumann: Danke.\n— 12.04.2024 —\nRamazan Y. 20:03: ja\nTom "
       U"20:05: ok\nRegen 19:30: Einlass",
       {},
       {"PER Olena", "PER Tom Baumann", "PER Ramazan Y.", "PER Tom"}},
      // The first part of a compound before "und" is no name; the ground
      // floor is no cooperative; a table's cells split at bars, and a row's
      // label and a cell of ordinary words are no entities.
      {U"an Sonn- und Feiertagen. Ladeneinheit EG.07",
       {{U"Sonn", U"Sonn", 0}, {U"Ladeneinheit", U"EG", 1}},
       {}},
      {U"A02 | Beck, Anna | Regen, Schauer | Fulda\nC3 | Welt\n41   Regen, Anna   Fulda 2",
       {{U"A02", U"Fulda", 2}, {U"C3", U"C3", 1}},
       {"PER Beck, Anna", "LOC Fulda", "PER Regen, Anna"}},
      // Villages and districts no list knows: after "in" where the word ends
      // like a place, a spa, and a district the text names with its town.
      {U"Er wohnt in Stadeln. Sie lebt in Bad Cannstatt. Es läuft in Ubuntu. Gibt es in "
       U"Fahrkarten.\nZur Mühle 2, 50354 Hürth-Efferen\nErfolg in Efferen. Efferen gewinnt.",
       {{U"Zur", U"Hürth-Efferen", 2}},
       {"LOC Stadeln", "LOC Bad Cannstatt", "LOC Zur Mühle 2, 50354 Hürth-Efferen", "LOC Efferen",
        "LOC Efferen"}},
      // A short word no list of places knows is an abbreviation.
      {U"siehe Tz 4 und Inh. Beck", {{U"Tz", U"Tz", 2}, {U"Inh.", U"Inh.", 2}}, {}},
      // A street whose words are no words runs on into the sentence; a
      // number after words of the language does not make one.
      {U"in den Briefkasten des Hauses Am Wöhrle 6 eingeworfen. Zur Arbeitsfläche 2 wechseln.",
       {},
       {"LOC Am Wöhrle 6"}},
      // A country below an address, a firm's seat in its footer, the other
      // end of a way.
      {U"Zur Mühle 2\n50667 Köln\nDuitsland\n\nBeck GmbH · Sitz Fulda · Unfall zwischen Verona und "
       U"Heimhusen.",
       {{U"Zur", U"Köln", 2}, {U"Beck", U"GmbH", 1}, {U"Verona", U"Verona", 2}},
       {"LOC Zur Mühle 2\n50667 Köln\nDuitsland", "ORG Beck GmbH", "LOC Fulda", "LOC Verona",
        "LOC Heimhusen"}},
      // Land register districts, owners named by their house, and the second
      // house of a street.
      {U"Grundbuch von Weitmar Blatt 3307, Gemarkung Gohlis, Flur 4. In der Gemarkung Heimdorf "
       U"und",
       {{U"Heimdorf", U"Heimdorf", 0}},
       {"LOC Weitmar", "LOC Gohlis", "LOC Heimdorf"}},
      {U"Flächen:\nGemarkung       Flur  Flurstück\nHohenbostel     2     45/1\nBad Wiesen      5  "
       U"   "
       U"112/3\nSumme           7\nWeinort         3\n\nOrt und Datum",
       {{U"Hohenbostel", U"Hohenbostel", 0}},
       {"LOC Hohenbostel", "LOC Bad Wiesen"}},
      {U"Theater GmbH\nKiellinie 201 · 24106 Kiel",
       {{U"Theater", U"GmbH", 1}, {U"24106", U"Kiel", 2}},
       {"ORG Theater GmbH", "LOC Kiellinie 201 · 24106 Kiel"}},
      {U"Die Wohnungseigentümergemeinschaft Lützowstraße 31, 10785 Berlin zahlt.",
       {{U"Lützowstraße", U"Berlin", 2}},
       {"ORG Wohnungseigentümergemeinschaft Lützowstraße 31", "LOC 10785 Berlin"}},
      {U"die Häuser Am Brühl 14 und 16 sowie An der Bleiche 12 und An der Bleiche 14 und 30 Bäume",
       {{U"Am", U"14", 2}, {U"An", U"12", 2}},
       {"LOC Am Brühl 14 und 16", "LOC An der Bleiche 12", "LOC An der Bleiche 14"}},
      // A form's name field holds a name, also a common word; initials
      // before a name belong to it; a couple in a register row.
      {U"Geburtsname:   Regen\nName: Beck GmbH\nUnterschrift: V. D. Kowal\n42   Regen, Anna und "
       U"Thomas   Fulda\nBearbeitet: K. Regen\nErstellt: Schauer",
       {{U"D.", U"Kowal", 0}, {U"Anna", U"Anna", 0}, {U"Thomas", U"Thomas", 0}},
       {"PER Regen", "ORG Beck GmbH", "PER V. D. Kowal", "PER Regen, Anna", "PER Thomas",
        "PER K. Regen"}},
      // After a given name and an initial the surname follows, even a town.
      {U"Geschrieben von Thomas M. Fulda.",
       {{U"Thomas", U"M.", 0}, {U"Fulda", U"Fulda", 2}},
       {"PER Thomas M. Fulda"}},
      // A known given name alone inside a sentence is a person, but not
      // after a make, in quotes or after another capitalised word.
      {U"Er heißt eigentlich Murat.", {}, {"PER Murat"}},
      {U"Mit einem Murat nicht.", {}, {"PER Murat"}},
      {U"Ihre Schwester Murat.", {}, {"PER Murat"}},
      {U"Pkw Opel Murat. Die Katze („Murat“). Die Idee Murat. Köln, Murat", {}, {}},
      // A known given name beside a lone given name is a person; a word that
      // is a given name too is not.
      {U"Ich war mit Murat und Anna dort, Thomas oder Rose auch.",
       {{U"Murat", U"Murat", 0}, {U"Thomas", U"Thomas", 0}},
       {"PER Murat", "PER Anna", "PER Thomas"}},
      // A licence's name is nobody's.
      {U"Es gilt die GNU Frank\nPublic License.", {{U"Frank", U"Frank", 0}}, {}},
      // A role before the name it belongs to is no part of it.
      {U"mit Herrn Pfarrer Kowal und Anna Beck",
       {{U"Pfarrer", U"Pfarrer", 0}, {U"Kowal", U"Kowal", 0}, {U"Anna", U"Beck", 0}},
       {"PER Kowal", "PER Anna Beck"}},
      // A form of address ends a firm's name: the words before it are a
      // job, the name after it a person's.
      {U"gez. Pflegedienstleitung Frau Anna Regen und Praxis Dr. Thomas Beck",
       {{U"Anna", U"Regen", 0}, {U"Thomas", U"Beck", 0}},
       {"PER Anna Regen", "ORG Praxis Dr. Thomas Beck"}},
      {U"gez. Pflegedienstleitung Frau Anna Regen",
       {{U"Pflegedienstleitung", U"Regen", 1}},
       {"PER Anna Regen"}},
      // A short name that the text defines for a firm names it where it recurs.
      {U"Die Härterei Kurz GmbH, Zur Mühle 2, 50667 Köln (nachfolgend „Kurz“) liefert. Kurz zahlt "
       U"kurz.",
       {{U"Härterei", U"GmbH", 1}},
       {"ORG Härterei Kurz GmbH", "LOC Zur Mühle 2, 50667 Köln", "ORG Kurz", "ORG Kurz"}},
      {U"zwischen der\nNORDFELS MASCHINENBAU GMBH\nZur Mühle 2, 50667 Köln\nbeim Amtsgericht Köln, "
       U"vertreten durch Anna Beck,\n– nachfolgend „Nordfels“ –\nNordfels liefert. NORDFELS zahlt. "
       U"Die Kaiser "
       U"Rechtsanwälte GmbH,\n– nachfolgend „Rechtsanwälte“ – rät.",
       {{U"NORDFELS", U"GMBH", 1},
        {U"Amtsgericht", U"Köln", 1},
        {U"Anna", U"Beck", 0},
        {U"Kaiser", U"GmbH", 1}},
       {"ORG NORDFELS MASCHINENBAU GMBH", "LOC Zur Mühle 2, 50667 Köln", "ORG Amtsgericht Köln",
        "PER Anna Beck", "ORG Nordfels", "ORG Nordfels", "ORG NORDFELS",
        "ORG Kaiser Rechtsanwälte GmbH"}},
      {U"Die Beck AG (nachfolgend „Emittentin“) zahlt. Die Emittentin haftet. Anna Regen – "
       U"„Creatorin“ –",
       {{U"Beck", U"AG", 1},
        {U"Emittentin", U"Emittentin", 1},
        {U"Emittentin", U"Emittentin", 1},
        {U"Anna", U"Regen", 0},
        {U"Creatorin", U"Creatorin", 1}},
       {"ORG Beck AG", "PER Anna Regen"}},
      {U"Die Mietwelt GmbH (im Folgenden „Mietwelt“) vermietet. Mietwelt zahlt.",
       {{U"Mietwelt", U"GmbH", 1}},
       {"ORG Mietwelt GmbH", "ORG Mietwelt", "ORG Mietwelt"}},
      // A coined first word of a firm's name recurs for the firm; a trade
      // word recurs for any firm.
      {U"Die Gartenwelt GmbH liefert. Gartenwelt zahlt.",
       {{U"Gartenwelt", U"GmbH", 1}},
       {"ORG Gartenwelt GmbH", "ORG Gartenwelt"}},
      {U"Das Autohaus Beck GmbH liefert. Das Autohaus zahlt.",
       {{U"Autohaus", U"GmbH", 1}},
       {"ORG Autohaus Beck GmbH"}},
      // An owner's surname before a trade word is the firm's name; after a
      // given name the person's.
      {U"Lieferant: Beck Autohaus\nBeck Apotheke. Anna Beck Apotheke.",
       {{U"Beck", U"Beck", 0}},
       {"ORG Beck Autohaus", "ORG Beck Apotheke"}},
      // A body named for its purpose and a region's adjective opening a
      // line belong to the firm's name.
      {U"Gesellschaft für Wohneigentum GmbH\nHESSISCHE BANK AG\nRechnung für Beck AG",
       {{U"Wohneigentum", U"GmbH", 1}, {U"BANK", U"AG", 1}, {U"Beck", U"AG", 1}},
       {"ORG Gesellschaft für Wohneigentum GmbH", "ORG HESSISCHE BANK AG", "ORG Beck AG"}},
      // A sports club's abbreviation opens its name; before words of the
      // language alone it is none.
      {U"gegen den SC Beck-Fulda und den SV Heimdorf 1921 e.V., die SV Nummer",
       {},
       {"ORG SC Beck-Fulda", "ORG SV Heimdorf 1921 e.V."}},
      // An inn named by one noun; a time after it is none.
      {U"Das Hotel Nordstern ist voll, das Hotel Welt garni auch. Im Hotel Montag frei. "
       U"Halbpension Welt.",
       {},
       {"ORG Hotel Nordstern", "ORG Hotel Welt garni"}},
      // A fund or foundation of a firm is named with the firm; a department
      // of it is not.
      {U"Pensionskasse der Kaiser AG zahlt",
       {{U"Kaiser", U"AG", 1}},
       {"ORG Pensionskasse der Kaiser AG"}},
      {U"Buchhaltung der Kaiser AG zahlt", {{U"Kaiser", U"AG", 1}}, {"ORG Kaiser AG"}},
      // A short form in brackets names the firm where it recurs; a firm's
      // coined first word alone is the firm, after a form of address the
      // person.
      {U"Die Westbank AG (Wesba) zahlt. Wesba prüft.",
       {{U"Westbank", U"AG", 1}},
       {"ORG Westbank AG", "ORG Wesba", "ORG Wesba"}},
      {U"Die Kaiser GmbH (Köln) zahlt.",
       {{U"Kaiser", U"GmbH", 1}},
       {"ORG Kaiser GmbH", "LOC Köln"}},
      {U"Die Nordtec Ltd (Germany) zahlt.", {{U"Nordtec", U"Ltd", 1}}, {"ORG Nordtec Ltd"}},
      {U"Die Kolbe Haustechnik GmbH liefert. Kolbe zahlt. Herr Kolbe lacht.",
       {{U"Kolbe", U"GmbH", 1}, {U"Kolbe", U"Kolbe", 0}, {U"Kolbe", U"Kolbe", 0}},
       {"ORG Kolbe Haustechnik GmbH", "ORG Kolbe", "PER Kolbe"}},
      // A long dictionary word opening a firm's name recurs for the firm, a
      // short one does not; an opening adjective only where it stands alone.
      {U"Die Nordstern Versicherung AG zahlt. Die Nordstern prüft. Das Haus Beck AG baut. Das Haus "
       U"steht.",
       {{U"Nordstern", U"AG", 1}, {U"Haus", U"AG", 1}},
       {"ORG Nordstern Versicherung AG", "ORG Nordstern", "ORG Haus Beck AG"}},
      {U"Die Hanseatische Kasse AG zahlt. Ihre Hanseatische prüft. Hanseatische Kaufleute zahlen.",
       {{U"Hanseatische", U"AG", 1}},
       {"ORG Hanseatische Kasse AG", "ORG Hanseatische"}},
      // Towns the layout tells: with their country, in brackets after a
      // firm, with a state of the USA; a state's code alone is none.
      {U"Werk:   Verona, Italien", {}, {"LOC Verona, Italien"}},
      {U"die Kaiser AG (Verona, Italien)",
       {{U"Kaiser", U"AG", 1}, {U"Verona", U"Verona", 2}},
       {"ORG Kaiser AG", "LOC Verona, Italien"}},
      {U"Sitz: 4100 Research Parkway, Suite 12, Charlotte, NC 28262, USA",
       {},
       {"LOC 4100 Research Parkway, Suite 12, Charlotte, NC 28262, USA"}},
      {U"die Beck AG mit Sitz in Columbus, Ohio.",
       {{U"Beck", U"AG", 1}},
       {"ORG Beck AG", "LOC Columbus, Ohio"}},
      {U"Ergebnis: Beck, OK", {}, {}},
      // A compound after an article names nobody; after a verb it may.
      {U"Sie wählt die dritte Tastaturebene. Dazu sagte Tastaturebene, Rechtsanwalt, nichts.",
       {{U"Tastaturebene", U"Tastaturebene", 0}, {U"Tastaturebene", U"Tastaturebene", 0}},
       {"PER Tastaturebene"}},
      // A hyphenated word of no place and a language are no places.
      {U"Die Rechte Alt-Taste. Layout: Russisch (Deutschland)",
       {{U"Alt-Taste", U"Alt-Taste", 2}, {U"Russisch", U"Deutschland", 2}},
       {}},
      // Words in capitals inside a sentence are a quoted command, unless a
      // lexicon knows one of them.
      {U"Geben Sie innerhalb von ROWS FROM an. Die KAISER AG liefert.",
       {{U"ROWS", U"FROM", 1}, {U"KAISER", U"AG", 1}},
       {"ORG KAISER AG"}},
      // A compound after a word for a firm's trade is the firm's name.
      {U"Den Vertrag schlossen Sie über das Vergleichsportal Tarifheld. Lieferant: Pfalzstrom",
       {{U"Tarifheld", U"Tarifheld", 1}, {U"Pfalzstrom", U"Pfalzstrom", 1}},
       {"ORG Tarifheld", "ORG Pfalzstrom"}},
      {U"Den Vertrag schlossen Sie über das Vergleichsportal. Tarifheld",
       {{U"Tarifheld", U"Tarifheld", 1}},
       {}},
      {U"über das Vergleichsportal Tarifheld und den Lieferant Strom; Lieferant Kassenprofi24",
       {},
       {"ORG Tarifheld", "ORG Kassenprofi24"}},
      // An owner's particle, the brothers of a family firm and a founding
      // year belong to the firm's name.
      {U"an die Gebr. Beck GmbH", {{U"Beck", U"GmbH", 1}}, {"ORG Gebr. Beck GmbH"}},
      {U"an Van der Meulen Bouw B.V.", {{U"Meulen", U"B.V.", 1}}, {"ORG Van der Meulen Bouw B.V."}},
      {U"an de Vries Bouw B.V.", {{U"Vries", U"B.V.", 1}}, {"ORG de Vries Bouw B.V."}},
      {U"Kaiser AG     Van der Meulen B.V.",
       {{U"Kaiser", U"AG", 1}, {U"Meulen", U"B.V.", 1}},
       {"ORG Kaiser AG", "ORG Van der Meulen B.V."}},
      {U"Ruderclub Lüneburg von 1883 e.V. lädt ein",
       {{U"Ruderclub", U"Lüneburg", 1}},
       {"ORG Ruderclub Lüneburg von 1883 e.V."}},
      // A brand that texts name alone is a firm; a make before its model is
      // a car, and a brand that is also a surname counts only in capitals.
      {U"Zahlung über PayPal an die Deutsche Bank, den Opel Astra fuhr Herr Bosch. BOSCH liefert.",
       {{U"PayPal", U"PayPal", 2}, {U"Bosch", U"Bosch", 0}},
       {"ORG PayPal", "ORG Deutsche Bank", "PER Bosch", "ORG BOSCH"}},
      {U"Versichert bei der HUK-Coburg.", {{U"HUK-Coburg", U"HUK-Coburg", 1}}, {"ORG HUK-Coburg"}},
      // A single word that no name lexicon knows is a name only with a title,
      // a role or a name of the text behind it, or where it signs.
      {U"Aufruf: getprincipal [-terse] Principal. Redo und Herr Kowal. Nowak, "
       U"Rechtsanwalt\nHelmreich\n",
       {{U"Principal", U"Principal", 0},
        {U"Redo", U"Redo", 0},
        {U"Kowal", U"Kowal", 0},
        {U"Nowak", U"Nowak", 0},
        {U"Helmreich", U"Helmreich", 0}},
       {"PER Kowal", "PER Nowak", "PER Helmreich"}},
      {U"Genmask Flags Iface. Nachbar HW-Adresse Iface.",
       {{U"Iface", U"Iface", 0}, {U"HW-Adresse", U"Iface", 0}},
       {"PER HW-Adresse Iface"}},
      // A word that a domain of the text spells names the firm behind it; a
      // mail provider's domain and a person after a title do not.
      {U"Ware von Voltaro, Rücksendung an widerruf@voltaro.de. Die Hanse Collect "
       U"(www.hansecollect.de) mahnt. Im Web: anna@web.de. Herr Kühne: info@kuehne-bau.de",
       {{U"Kühne", U"Kühne", 0}},
       {"ORG Voltaro", "ORG Hanse Collect", "PER Kühne"}},
  };
  for (const Case& c : cases) {
    Analysis a;
    prepare_tokens(encode_utf8(c.text), index, &a);
    std::vector<Span> spans;
    for (const auto& [first, last, entity] : c.tagged) {
      spans.push_back(span_over(a.tokens, 0, first, last, entity));
      ASSERT_LT(spans.back().last, a.tokens.size()) << encode_utf8(c.text);
    }
    apply_rules(a, &spans);
    std::vector<std::string> got;
    for (const Span& s : spans) {
      got.push_back(std::string(kEntityNames[s.entity]) + " " +
                    encode_utf8(a.text.substr(a.tokens[s.first].start,
                                              a.tokens[s.last].end - a.tokens[s.first].start)));
    }
    EXPECT_THAT(got, ElementsAreArray(c.want)) << encode_utf8(c.text);
  }
}

}  // namespace
}  // namespace recogniser
