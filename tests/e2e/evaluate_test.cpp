// zelvar-evaluate against a running daemon and in its own process: both run
// the same detection, so they must give the same figures.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e/support/daemon_harness.h"

namespace zelvar::testing {
namespace {

const std::string EXAMPLE = std::string(ZELVAR_SOURCE_DIR) + "/evaluation/examples/example.jsonl";

struct ToolRun {
  int exit_code = -1;
  std::string out;
};

// Runs zelvar-evaluate through the shell with `args` (already quoted).
ToolRun evaluate(const std::string& args) {
  std::string command = "ZELVAR_NER_MODEL='" + std::string(ZELVAR_TEST_MODEL_PATH) + "' '" +
                        ZELVAR_EVALUATE_PATH + "' " + args;
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  size_t n = 0;
  while ((n = ::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(EvaluateTest, TheDaemonScoresLikeTheInProcessDetector) {
  if (!std::filesystem::exists(ZELVAR_TEST_MODEL_PATH)) {
    GTEST_SKIP() << "no recogniser model at " << ZELVAR_TEST_MODEL_PATH;
  }
  DaemonOptions options;
  options.real_model = true;
  Daemon daemon(options);
  ASSERT_TRUE(daemon.running());
  const std::string url = "http://127.0.0.1:" + std::to_string(daemon.port());

  ToolRun remote = evaluate("--data '" + EXAMPLE + "' --json --url " + url);
  ToolRun local = evaluate("--data '" + EXAMPLE + "' --json");
  ASSERT_EQ(remote.exit_code, 0) << remote.out;
  ASSERT_EQ(local.exit_code, 0) << local.out;
  nlohmann::json r = nlohmann::json::parse(remote.out);
  nlohmann::json l = nlohmann::json::parse(local.out);
  EXPECT_EQ(r["overall"], l["overall"]);
  EXPECT_EQ(r["per_type"], l["per_type"]);
  EXPECT_EQ(r["failed"], nlohmann::json::array());
  EXPECT_EQ(l["overall"]["gold"], 36);  // the required spans of the example corpus
  EXPECT_EQ(r["speed"]["documents"], 3);
  // The patterns alone find the IBANs, e-mail and phone numbers.
  EXPECT_EQ(l["per_type"]["IBAN"]["covered"], 2);
  EXPECT_EQ(l["per_type"]["EMAIL"]["covered"], 1);
}

TEST(EvaluateTest, ReportsAnUnreachableDaemonAndBadArguments) {
  const std::string url = "http://127.0.0.1:" + std::to_string(free_port());
  EXPECT_EQ(evaluate("--data '" + EXAMPLE + "' --url " + url + " 2>/dev/null").exit_code, 2);
  EXPECT_EQ(evaluate("--url " + url + " 2>/dev/null").exit_code, 2);
  EXPECT_EQ(evaluate("--data /nonexistent.jsonl 2>/dev/null").exit_code, 2);
}

}  // namespace
}  // namespace zelvar::testing
