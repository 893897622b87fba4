// The named-entity adapter driven by a fake recogniser: loading and the
// model handle, label mapping and trimming, name parts and name expansion.
#include "zelvar_service/detection_ner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "zelvar_service/text.h"

namespace zelvar {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stands in for a loaded model: analyse ignores the text and returns the entities given at
// construction. A test thereby fixes the recogniser's output exactly, and any difference in
// run_ner's result is the adapter's own work.
class FakeModel : public NerModel {
 public:
  explicit FakeModel(std::vector<RecognisedEntity> entities) : entities_(std::move(entities)) {}
  std::vector<RecognisedEntity> analyse(std::string_view,
                                        const PatternSpans& spans) const override {
    // Throws before last_spans_ is written, so after a failed call that field still holds the
    // spans of the last call that succeeded.
    if (fail_) throw std::runtime_error("analysis failed");
    last_spans_ = spans;
    return entities_;
  }
  bool fail_ = false;
  // Mutable because analyse is const. It is written without a lock, so a test must not read it
  // while another thread analyses.
  mutable PatternSpans last_spans_;

 private:
  std::vector<RecognisedEntity> entities_;
};

// Installs a loader that hands out a FakeModel with `entities`.
void use_entities(std::vector<RecognisedEntity> entities) {
  // Captures the entities by value, because the loader is kept and called after this function has
  // returned. Each load builds a new FakeModel; a test that must reach into the model installs its
  // own loader around a shared pointer instead.
  set_ner_loader_for_testing([entities](const std::string&, const std::vector<std::string>&) {
    return std::make_shared<FakeModel>(entities);
  });
}

// The loader and the loaded model are shared by all tests through free functions. Each test
// installs its loader first and relies on that also discarding a model loaded earlier; otherwise
// run_ner would go on answering with another test's entities.
class DetectionNerTest : public ::testing::Test {
 protected:
  // Lets the adapter load the model that set-up built; false when there is
  // none.
  static bool use_real_model() {
    // Checked before the loader is touched; callers turn false into a skipped test, so a machine
    // without the model file does not report failures.
    if (!std::filesystem::exists(ZELVAR_TEST_MODEL_PATH)) return false;
    set_ner_loader_for_testing([](const std::string&, const std::vector<std::string>& stages) {
      ::setenv("ZELVAR_NER_MODEL", ZELVAR_TEST_MODEL_PATH, 1);
      // The path travels through the environment variable set just above, with overwriting on so
      // that an inherited value does not win. This happens when the loader runs, not when it is
      // installed.
      return load_default_model(MODEL_NAME, stages);
    });
    return true;
  }

  void TearDown() override {
    // Some tests install loaders that capture their locals by reference. Those locals are gone
    // once the test body returns, so the loader must be replaced here before anything can call it
    // again. The return type is spelled out because a lambda that only throws would be deduced as
    // returning void.
    set_ner_loader_for_testing(
        [](const std::string&, const std::vector<std::string>&) -> std::shared_ptr<const NerModel> {
          throw std::runtime_error("no model");
        });
  }
};

TEST_F(DetectionNerTest, WithoutModelEverythingIsEmptyUntilALoadSucceeds) {
  bool loadable = false;
  std::string seen_name;
  std::vector<std::string> seen_stages;
  set_ner_loader_for_testing(
      [&](const std::string& name,
          const std::vector<std::string>& stages) -> std::shared_ptr<const NerModel> {
        seen_name = name;
        seen_stages = stages;
        if (!loadable) throw std::runtime_error("model missing");
        return std::make_shared<FakeModel>(std::vector<RecognisedEntity>{{"PER", 0, 4, "Anna"}});
      });
  // One failing loader shows three outcomes: warm reports false, run_ner yields no hits, and
  // load_model alone lets the exception through.
  EXPECT_FALSE(warm());
  EXPECT_FALSE(is_ready());
  EXPECT_THAT(run_ner("Anna kommt"), IsEmpty());
  EXPECT_THROW(load_model(), std::runtime_error);
  EXPECT_EQ(seen_name, MODEL_NAME);
  EXPECT_THAT(seen_stages, ElementsAre("parser", "tagger", "lemmatizer", "attribute_ruler"));

  // Flipping the flag without installing a new loader proves that a failed load is not remembered:
  // the next run_ner tries again and succeeds.
  loadable = true;
  EXPECT_FALSE(is_ready());  // is_ready never loads
  EXPECT_THAT(run_ner("Anna kommt"), ElementsAre(Detection{"PERSON", "Anna", 0, 4, 0.92, "ner"}));
  EXPECT_TRUE(is_ready());
  EXPECT_TRUE(warm());
}

TEST_F(DetectionNerTest, MapsLabelsTrimsAndDropsShortSurfaces) {
  // Offsets count code points: "Köln" starts at 15 here, though at byte 16, because the Ö before
  // it takes two bytes. Trimming must move the offsets with the surface, so the ORG entity 1 to 12
  // comes out as 2 to 11. MISC has no counterpart among the detection types and vanishes.
  const std::u32string text = U"X \u00d6zil GmbH\nin Köln, Ab und Q. ";
  use_entities({
      {"ORG", 1, 12, encode_utf8(text.substr(1, 11))},  // " Özil GmbH\n"
      {"LOC", 15, 19, "Köln"},
      {"MISC", 15, 19, "Köln"},
      {"PER", 21, 23, "Ab"},
      {"PER", 28, 31, "Q. "},  // trims to "Q." (two code points): kept
      {"PER", 27, 29, " Q"},   // trims to "Q": dropped
      {"PER", 23, 24, " "},
  });
  EXPECT_THAT(run_ner(encode_utf8(text)),
              ElementsAre(Detection{"COMPANY", "Özil GmbH", 2, 11, 0.88, "ner"},
                          Detection{"ADDRESS", "Köln", 15, 19, 0.78, "ner"},
                          Detection{"PERSON", "Ab", 21, 23, 0.92, "ner"},
                          Detection{"PERSON", "Q.", 28, 30, 0.92, "ner"}));
}

TEST_F(DetectionNerTest, PersonsTheRecogniserIsUnsureOfGoToReview) {
  // The threshold is inclusive: a person exactly at kConfirmCertainty keeps 0.92, and one half a
  // point below drops to 0.85. The organisation keeps 0.88 even at certainty 0, so the rule
  // touches persons only.
  use_entities({
      {"PER", 0, 4, "Anna", kConfirmCertainty},
      {"PER", 5, 10, "Regen", kConfirmCertainty - 0.5f},
      {"ORG", 11, 15, "Acme", 0.0f},
  });
  EXPECT_THAT(run_ner("Anna Regen Acme"),
              ElementsAre(Detection{"PERSON", "Anna", 0, 4, 0.92, "ner"},
                          Detection{"PERSON", "Regen", 5, 10, 0.85, "ner"},
                          Detection{"COMPANY", "Acme", 11, 15, 0.88, "ner"}));
}

TEST_F(DetectionNerTest, AnalysisErrorsPassThroughAndKeepTheModel) {
  auto model = std::make_shared<FakeModel>(std::vector<RecognisedEntity>{});
  model->fail_ = true;
  set_ner_loader_for_testing(
      [model](const std::string&, const std::vector<std::string>&) { return model; });
  // Unlike a failed load, which run_ner turns into an empty result, a failed analysis reaches the
  // caller. The model stays loaded afterwards.
  EXPECT_THROW(run_ner("text"), std::runtime_error);
  EXPECT_TRUE(is_ready());
}

TEST_F(DetectionNerTest, RacingLoadsBothSucceed) {
  std::atomic<int> loads{0};
  set_ner_loader_for_testing([&](const std::string&, const std::vector<std::string>&) {
    ++loads;
    // The pause holds a load open long enough for the other threads to arrive while it is still
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::make_shared<FakeModel>(std::vector<RecognisedEntity>{});
  });
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { ok += warm() ? 1 : 0; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 4);
  // Only a lower bound: several threads may each run the loader, as long as every warm call ends
  // with a model.
  EXPECT_GE(loads.load(), 1);
  EXPECT_TRUE(is_ready());
}

TEST(PersonNameParts, KeepsCapitalisedWordsWithoutTitlesAndEndPunctuation) {
  struct Case {
    const char* surface;
    std::vector<std::string> parts;
  };
  // Less obvious rows: a word opening with a bracket does not count as capitalised, while a
  // closing bracket is not stripped as end punctuation. Two-letter words are dropped, inner
  // hyphens and full stops stay, and a repeated name is returned twice.
  const Case cases[] = {
      {"Herr Dr. Thomas Wolf", {"Thomas", "Wolf"}},
      {"Wolf, Thomas", {"Wolf", "Thomas"}},
      {"Prof. von Hohenau", {"Hohenau"}},
      {"Anna-Lena St.Clair", {"Anna-Lena", "St.Clair"}},
      {"(Anna Wolf)", {"Wolf)"}},
      {"  Li Wu  Yılmaz ", {"Yılmaz"}},
      {"Émile Ögür Ab", {"Émile", "Ögür"}},
      {"Meier Meier", {"Meier", "Meier"}},
      {"de Luca", {"Luca"}},
      {"..;:", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(person_name_parts(c.surface), c.parts) << c.surface;
}

std::vector<Detection> person(const std::u32string& text, const std::u32string& surface,
                              size_t from = 0) {
  // The surface must occur in the text at or after `from`; otherwise find returns npos, which
  // becomes the offset -1.
  auto pos = static_cast<int64_t>(text.find(surface, from));
  return {{"PERSON", encode_utf8(surface), pos, pos + static_cast<int64_t>(surface.size()), 0.92,
           "ner"}};
}

TEST(ExpandPersonNames, FindsBareWholeWordMentionsOnce) {
  const std::u32string text =
      U"Wolf schrieb. Herr Thomas Wolf zahlte; Wolfs Zusage, WOLF, Wolfgang, Wolf-Meier und Frau "
      U"Anna "
      U"Wolf. Später Wolf.";
  // Both hits share a surname, so its mentions are looked for twice but must be reported once.
  std::vector<Detection> hits = person(text, U"Thomas Wolf");
  auto anna = person(text, U"Anna Wolf");
  hits.insert(hits.end(), anna.begin(), anna.end());
  std::vector<Detection> got = expand_person_names(hits, encode_utf8(text));
  std::vector<int64_t> starts;
  for (const Detection& d : got) {
    EXPECT_EQ(d.surface, encode_utf8(text.substr(d.start, d.end - d.start)));
    EXPECT_EQ(d.type, "PERSON");
    EXPECT_DOUBLE_EQ(d.confidence, 0.9);
    starts.push_back(d.start);
  }
  // rfind is needed for the last mention, because the surname followed by a full stop also ends
  // the second hit.
  const int64_t first = 0, hyphen = static_cast<int64_t>(text.find(U"Wolf-Meier")),
                later = static_cast<int64_t>(text.rfind(U"Wolf."));
  // "Thomas" and "Anna" lie inside their own hits; the surname is found
  // before, after and before a hyphen, never in capitals or inside words.
  EXPECT_THAT(starts, ElementsAre(first, hyphen, later));
}

TEST(ExpandPersonNames, RespectsSeenSpansAndSingleNames) {
  const std::u32string text = U"Max Weber und Weber KG sowie Weber GmbH, Herr Weber.";
  std::vector<Detection> hits = person(text, U"Max Weber");
  // The surname stands alone at 14, 29 and 46. The hit covering exactly 14 to 19 blocks that
  // mention, while the longer company hit from 29 does not block the one inside it, leaving 29 and
  // 46.
  const auto kg = static_cast<int64_t>(text.find(U"Weber KG"));
  const auto gmbh = static_cast<int64_t>(text.find(U"Weber GmbH"));
  hits.push_back({"COMPANY", "Weber", kg, kg + 5, 0.88, "ner"});            // same span: skipped
  hits.push_back({"COMPANY", "Weber GmbH", gmbh, gmbh + 10, 0.88, "ner"});  // holds it: found
  auto got = expand_person_names(hits, encode_utf8(text));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].start, gmbh);
  EXPECT_EQ(got[1].start, static_cast<int64_t>(text.rfind(U"Weber")));

  EXPECT_THAT(expand_person_names(person(text, U"Weber"), encode_utf8(text)), IsEmpty());
  EXPECT_THAT(expand_person_names({}, encode_utf8(text)), IsEmpty());
  // Without its titles this hit has a single name part, so it is treated like a bare surname and
  // spreads nothing.
  auto titled = person(U"Herr Dr. Weber sagt: Weber", U"Herr Dr. Weber");
  EXPECT_THAT(expand_person_names(titled, "Herr Dr. Weber sagt: Weber"), IsEmpty());
  // A hit sent to review spreads nothing.
  auto unsure = person(text, U"Max Weber");
  unsure[0].confidence = 0.85;
  EXPECT_THAT(expand_person_names(unsure, encode_utf8(text)), IsEmpty());
}

TEST(ExpandPersonNames, LeavesTheCommonWordAfterAnArticleOrPreposition) {
  // Found: after a particle, a title, a verb, a line break or a word that
  // merely ends like a cue. Left: after the cues, in either case.
  const struct {
    const char32_t* text;
    bool expanded;
  } cases[] = {
      {U"Im Winter ruhte die Baustelle.", false},
      {U"Die Frist läuft bis zum Winter.", false},
      {U"Seit einem  Winter wartet er.", false},
      {U"Seit dem letzten Winter wartet er.", false},
      {U"Die Sperre gilt bis Winter.", false},
      {U"Jeder Winter ist kalt.", false},
      {U"Das Winter-Quartier. Das Winter und Sommer.", false},
      {U"Gegen Winter- und Frostschäden.", false},
      {U"Frau von der Winter schrieb.", true},
      {U"Geschrieben hat Winter.", true},
      {U"gez.\nWinter", true},
      {U"Mustermannim Winter", true},
      {U"Laut Dr. Winter gilt das.", true},
  };
  for (const auto& c : cases) {
    // The prefix supplies the full name that makes the surname searchable. Its own mention is
    // already covered by the hit, so anything found comes from the case's text.
    const std::u32string text = U"Ulrike Winter, Architektin. " + std::u32string(c.text);
    auto got = expand_person_names(person(text, U"Ulrike Winter"), encode_utf8(text));
    EXPECT_EQ(got.size(), c.expanded ? 1u : 0u) << encode_utf8(std::u32string(c.text));
  }
}

TEST(ExpandPersonNames, CountsCodePointsAndUsesTheHitsConfidence) {
  const std::u32string text = U"Ünal Öztürk; später Öztürk";
  auto hits = person(text, U"Ünal Öztürk");
  hits[0].confidence = 0.97;
  auto got = expand_person_names(hits, encode_utf8(text));
  ASSERT_EQ(got.size(), 1u);
  // Four umlauts precede the second mention, so code point 20 is byte 24. The hit's 0.97 gives
  // 0.95, just as 0.92 gives 0.9 above: the mention follows its hit, 0.02 lower.
  EXPECT_EQ(got[0].start, 20);
  EXPECT_EQ(got[0].end, 26);
  EXPECT_DOUBLE_EQ(got[0].confidence, 0.95);
}

// The recogniser is handed the spans of the pattern pack's hits, as the
// pack found them: the one pack, not a copy of it.
TEST_F(DetectionNerTest, HandsTheRegexSpansToTheRecogniser) {
  auto model = std::make_shared<FakeModel>(std::vector<RecognisedEntity>{});
  set_ner_loader_for_testing(
      [model](const std::string&, const std::vector<std::string>&) { return model; });
  const std::string text = "Anna, Tel. 0611 123456, am 1.2.2024";
  run_ner(text, detect_regex(text, PatternPack::kDefault));
  // Spans are half-open and start at the number itself, after "Tel. ".
  EXPECT_EQ(model->last_spans_, (PatternSpans{{11, 22}, {27, 35}}));
}

// With the real model: no entity reaches into text that the pattern pack
// claims, or resolution would drop the entity whole and the name leak.
TEST_F(DetectionNerTest, RealModelKeepsEntitiesOffRegexHits) {
  if (!use_real_model()) GTEST_SKIP() << "no model at " << ZELVAR_TEST_MODEL_PATH;
  // Some literals are split after a hex escape because the next letter, such as f or e, is itself
  // a hex digit and would be read into the escape.
  const std::vector<std::string> texts = {
      "Die Nordhang Bau GmbH, Gartenweg 7, 34117 Kassel, HRB 4711, vertreten durch den "
      "Gesch\xC3\xA4"
      "ftsf\xC3\xBChrer J\xC3\xBCrgen Albers, schlie\xC3\x9Ft folgenden Vertrag.",
      "Verk\xC3\xA4ufer: Herr G\xC3\xBCnter Feldkamp, Am M\xC3\xBChlbach 3, 88131 Lindau, Tel. "
      "08382 945612, E-Mail g.feldkamp@posteo.de",
      "Frau Ingrid Sommerfeld, geb. 14.07.1958, wohnhaft Lerchenweg 22, 79098 Freiburg, IBAN DE12 "
      "5001 0517 0648 4898 90",
      "Kl\xC3\xA4gerin: Ostwind Logistik GmbH, Hafenstra\xC3\x9F"
      "e 9\n28217 Bremen, AG Bremen HRB "
      "33211, Az. 2 O 417/25",
  };
  for (PatternPack pack : {PatternPack::kDefault, PatternPack::kExtended}) {
    for (const std::string& text : texts) {
      const std::vector<Detection> regex = detect_regex(text, pack);
      for (const Detection& e : run_ner(text, regex)) {
        for (const Detection& r : regex) {
          // Half-open overlap test: an entity ending at 9 and a pattern hit starting at 9 only
          // touch, which is allowed.
          EXPECT_FALSE(e.start < r.end && r.start < e.end) << e.surface << " / " << r.surface;
        }
      }
    }
  }
  // The loops above would also pass if the model found nothing. This requires street, number,
  // postal code and town to come out as one address.
  const std::vector<Detection> first = run_ner(texts[0], detect_regex(texts[0]));
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const Detection& d) {
    return d.type == "ADDRESS" && d.surface.ends_with("Gartenweg 7, 34117 Kassel");
  }));
}

// With the real model: a surname that is also a common noun ("Licht",
// "Morgen") is found on its own later in the text, because the name with
// its given name is sure enough to be looked for.
TEST_F(DetectionNerTest, RealModelFindsACommonNounSurnameAgainAfterItsGivenName) {
  if (!use_real_model()) GTEST_SKIP() << "no model at " << ZELVAR_TEST_MODEL_PATH;
  const std::string text =
      "Anna Licht wurde 1978 in Kassel geboren. Nach dem Studium arbeitete sie bei Professor "
      "Ulrich Morgen am Institut.\nSp\xC3\xA4ter wechselte Licht in die Industrie. Ihr Doktorvater "
      "Morgen blieb ihr verbunden.";
  const std::vector<Detection> hits = run_ner(text, detect_regex(text));
  for (const std::string part : {"Licht", "Morgen"}) {
    // rfind picks the bare later mention, not the one after the given name. Its byte offset is
    // converted because detections count code points and an umlaut precedes both mentions.
    const int64_t start = codepoint_length(std::string_view(text).substr(0, text.rfind(part)));
    EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [&](const Detection& d) {
      return d.type == "PERSON" && d.surface == part && d.start == start;
    })) << part;
  }
}

// A text longer than the recogniser is handed at once is analysed in
// pieces: names at the start, around the first cut and at the end are found
// at their code point offsets in the whole text, and none runs into what the
// pattern pack claims in a later piece.
TEST_F(DetectionNerTest, RealModelFindsNamesAtTheirOffsetsInALongText) {
  if (!use_real_model()) GTEST_SKIP() << "no model at " << ZELVAR_TEST_MODEL_PATH;
  const std::string filler =
      "Die Pr\xC3\xBC"
      "fung der Unterlagen ergab keine Beanstandung.\n";
  const std::string name = "G\xC3\xBCnter Feldkamp";
  const std::string line = "Verk\xC3\xA4ufer: Herr " + name + ", Tel. 08382 945612\n";
  std::string text = line;
  std::vector<size_t> name_bytes = {line.find(name)};
  for (size_t cut : {size_t{128} << 10, size_t{256} << 10, size_t{600} << 10}) {
    while (text.size() + line.size() / 2 < cut) text += filler;
    // Recorded before the line is appended, while text.size() is still the offset at which it will
    // start.
    name_bytes.push_back(text.size() + line.find(name));
    text += line;
  }
  const std::vector<Detection> regex = detect_regex(text);
  const std::vector<Detection> hits = run_ner(text, regex);
  for (size_t at : name_bytes) {
    const int64_t start = codepoint_length(std::string_view(text).substr(0, at));
    EXPECT_TRUE(std::any_of(hits.begin(), hits.end(),
                            [&](const Detection& d) {
                              // Checking the end as well catches a name cut short or extended; it
                              // spans 15 code points but 16 bytes.
                              return d.type == "PERSON" && d.surface == name && d.start == start &&
                                     d.end == start + codepoint_length(name);
                            }))
        << "name at byte " << at;
  }
  for (const Detection& e : hits) {
    for (const Detection& r : regex) {
      EXPECT_FALSE(e.start < r.end && r.start < e.end) << e.surface << " / " << r.surface;
    }
  }
}

}  // namespace
}  // namespace zelvar
