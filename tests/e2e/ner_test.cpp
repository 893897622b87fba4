// End-to-end: the daemon with the real recogniser model reports it loaded
// and finds a person, a company and an address in a short letter, also
// beside the numbers and dates that the pattern detectors own.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "e2e/support/daemon_harness.h"

namespace zelvar::testing {
namespace {

DaemonOptions real_model_options() {
  DaemonOptions options;
  options.real_model = true;
  return options;
}

class NerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(ZELVAR_TEST_MODEL_PATH)) {
      GTEST_SKIP() << "no recogniser model at " << ZELVAR_TEST_MODEL_PATH;
    }
  }
};

TEST_F(NerEndToEnd, LoadsTheModelAndDetectsNamesCompaniesAndAddresses) {
  Daemon daemon(real_model_options());
  ASSERT_TRUE(daemon.running());
  Reply health = daemon.get("/health");
  ASSERT_EQ(health.status, 200) << health.body;
  EXPECT_EQ(health.json["ner_loaded"], true) << health.body;

  const std::string text =
      "Rheinblick Wohnbau GmbH & Co. KG\n"
      "Gohliser Straße 21\n"
      "04155 Leipzig\n\n"
      "Sehr geehrter Herr Jürgen Brinkmann,\n\n"
      "wir kündigen das Mietverhältnis. Herr Brinkmann möge die Wohnung räumen.\n";
  Reply reply = daemon.post("/detect", {{"text", text}, {"filename", "brief.txt"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  std::set<std::pair<std::string, std::string>> found;
  for (const auto& entity : reply.json["entities"]) {
    found.emplace(entity["type"].get<std::string>(), entity["surface"].get<std::string>());
  }
  EXPECT_TRUE(found.count({"COMPANY", "Rheinblick Wohnbau GmbH & Co. KG"})) << reply.body;
  EXPECT_TRUE(found.count({"ADDRESS", "Gohliser Straße 21\n04155 Leipzig"})) << reply.body;
  EXPECT_TRUE(found.count({"PERSON", "Jürgen Brinkmann"})) << reply.body;
  EXPECT_TRUE(found.count({"PERSON", "Brinkmann"})) << reply.body;  // the expansion's bare mention
}

// A recogniser span that ran on over a register or phone number would
// overlap the pattern hit and be dropped whole, leaking the address or name.
TEST_F(NerEndToEnd, AddressesAndNamesNextToNumbersSurviveBesideTheNumbers) {
  Daemon daemon(real_model_options());
  ASSERT_TRUE(daemon.running());
  const std::string text =
      "Die Nordhang Bau GmbH, Gartenweg 7, 34117 Kassel, HRB 4711, vertreten durch den "
      "Geschäftsführer "
      "Jürgen Albers, Tel. 0561 7654321, schließt folgenden Vertrag.";
  Reply reply = daemon.post("/detect", {{"text", text}, {"filename", "vertrag.txt"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  std::set<std::pair<std::string, std::string>> found;
  for (const auto& entity : reply.json["entities"]) {
    found.emplace(entity["type"].get<std::string>(), entity["surface"].get<std::string>());
  }
  EXPECT_TRUE(found.count({"ADDRESS", "Gartenweg 7, 34117 Kassel"})) << reply.body;
  EXPECT_TRUE(found.count({"ID", "HRB 4711"})) << reply.body;
  EXPECT_TRUE(found.count({"PERSON", "Jürgen Albers"})) << reply.body;
  EXPECT_TRUE(found.count({"PHONE", "0561 7654321"})) << reply.body;
}

}  // namespace
}  // namespace zelvar::testing
