// The daemon as a process: its command line, its log and what it leaves in
// it, a second daemon on the same port, and a stop with a request in flight.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/support/daemon_harness.h"

namespace zelvar::testing {
namespace {

using nlohmann::ordered_json;

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Large enough that detecting it takes well beyond the daemon's 10 s drain
// grace on a 2-core machine.
constexpr size_t LONG_DETECTION_BYTES = 16 << 20;

TEST(DaemonProcessTest, CommandLine) {
  std::string dir = make_temp_dir();
  const std::map<std::string, std::optional<std::string>> env = {{"ZELVAR_DB", dir + "/v.db"}};
  ExitResult version = run_daemon_until_exit(env, std::chrono::seconds(60), {"--version"});
  EXPECT_TRUE(version.exited);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.stderr_text, "zelvar-service 0.1.3\n");

  ExitResult help = run_daemon_until_exit(env, std::chrono::seconds(60), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* word : {"Usage: zelvar-service", "ZELVAR_HOST", "ZELVAR_PORT", "ZELVAR_DB",
                           "ZELVAR_LOG", "ZELVAR_EXTENSION_IDS", "ZELVAR_ALLOW_OTHER_USERS"}) {
    EXPECT_TRUE(contains(help.stderr_text, word)) << word;
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--port=1"}, {"serve"}, {"--version", "x"}, {""}}) {
    ExitResult refused = run_daemon_until_exit(env, std::chrono::seconds(60), args);
    EXPECT_EQ(refused.exit_code, 2) << args[0];
    EXPECT_TRUE(contains(refused.stderr_text, "Usage: zelvar-service")) << args[0];
  }
  ExitResult bad_level =
      run_daemon_until_exit({{"ZELVAR_DB", dir + "/v.db"}, {"ZELVAR_LOG", "loud"}});
  EXPECT_EQ(bad_level.exit_code, 2);
  EXPECT_TRUE(contains(bad_level.stderr_text, "ZELVAR_LOG"));
  // None of these started the daemon, so none made a vault.
  EXPECT_FALSE(std::filesystem::exists(dir + "/v.db"));
  std::filesystem::remove_all(dir);
}

// Detection, a vault search, a vault edit and reads by path parameter write
// their request lines, and not one of the texts, tokens or ids involved,
// even at the most talkative level.
TEST(DaemonProcessTest, LogNamesRoutesButNoContent) {
  DaemonOptions options;
  options.env["ZELVAR_LOG"] = "debug";
  Daemon d(options);
  ASSERT_TRUE(d.running());
  const std::string text =
      "Sehr geehrte Frau Friederike Quastenberg, bitte überweisen Sie auf "
      "DE89370400440532013000 oder schreiben Sie an quastenberg@kanzlei-beispiel.de.";
  Reply detected = d.post("/detect", {{"text", text}});
  ASSERT_EQ(detected.status, 200);
  std::string doc_id = detected.json["id"];
  std::vector<std::string> secrets = {"Quastenberg",      "DE89370400440532013000",
                                      "kanzlei-beispiel", doc_id,
                                      "Wunibald",         "Zwerchfell"};
  for (const auto& e : detected.json["entities"]) secrets.push_back(e["token"]);
  std::string token = detected.json["entities"][0]["token"];
  std::string entity_id = detected.json["entities"][0]["id"];
  secrets.push_back(entity_id);

  EXPECT_EQ(d.get("/vault?q=Quastenberg").status, 200);
  EXPECT_EQ(
      d.patch("/vault/entries/" + url_encode(token), {{"cleartext", "Wunibald Zwerchfell"}}).status,
      200);
  EXPECT_EQ(d.get("/docs/" + doc_id).status, 200);
  EXPECT_EQ(d.del("/entities/" + entity_id).status, 204);
  EXPECT_EQ(d.post("/reid", {{"text", "An " + token}}).status, 200);
  EXPECT_EQ(
      d.post("/vault/entries", {{"cleartext", "Zwerchfell"}, {"type", "NOPE Zwerchfell"}}).status,
      400);
  EXPECT_EQ(d.get("/nowhere/Zwerchfell").status, 404);
  d.stop();

  const std::string log = d.log();
  EXPECT_TRUE(contains(log, " info zelvar-service 0.1.3 listening on 127.0.0.1:" +
                                std::to_string(d.port()) + "; vault " + d.db_path() + "; model "))
      << log;
  EXPECT_TRUE(contains(log, "not loaded")) << log;
  for (const char* line :
       {"POST /detect 200 ", "GET /vault 200 ", "PATCH /vault/entries/{token} 200 ",
        "GET /docs/{doc_id} 200 ", "DELETE /entities/{entity_id} 204 ", "POST /reid 200 ",
        "POST /vault/entries 400 ", "GET - 404 "}) {
    EXPECT_TRUE(contains(log, line)) << line << "\n" << log;
  }
  for (const std::string& secret : secrets) {
    EXPECT_FALSE(contains(log, secret)) << secret << "\n" << log;
  }
  // One event per line, each with its time and level.
  std::istringstream lines(log);
  for (std::string l; std::getline(lines, l);) {
    EXPECT_TRUE(l.size() > 21 && l[4] == '-' && l[19] == 'Z') << l;
  }
}

TEST(DaemonProcessTest, WarnsOfANonLoopbackAddressAndLogsEvery500) {
  DaemonOptions options;
  options.env["ZELVAR_HOST"] = "0.0.0.0";
  Daemon d(options);
  ASSERT_TRUE(d.running());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(d.db_path().c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  ASSERT_EQ(
      sqlite3_exec(db, "ALTER TABLE wordlists RENAME TO wordlists_gone", nullptr, nullptr, nullptr),
      SQLITE_OK);
  EXPECT_EQ(d.get("/wordlists").status, 500);
  sqlite3_exec(db, "ALTER TABLE wordlists_gone RENAME TO wordlists", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::string log = d.log();
  EXPECT_TRUE(contains(log, " warn ZELVAR_HOST 0.0.0.0 is not a loopback address")) << log;
  EXPECT_TRUE(contains(log, " error GET /wordlists failed with 500: ")) << log;
  EXPECT_TRUE(contains(log, "no such table")) << log;
}

TEST(DaemonProcessTest, SecondDaemonOnTheSamePortExits) {
  Daemon first;
  ASSERT_TRUE(first.running());
  std::string dir = make_temp_dir();
  ExitResult second = run_daemon_until_exit({{"ZELVAR_DB", dir + "/second.db"},
                                             {"ZELVAR_HOST", "127.0.0.1"},
                                             {"ZELVAR_PORT", std::to_string(first.port())}});
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(second.exited);
  EXPECT_NE(second.exit_code, 0);
  EXPECT_TRUE(contains(second.stderr_text, "already in use")) << second.stderr_text;
  // The first daemon still answers every request, with its own vault.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(first.get("/vault").status, 200);
}

// Sends a whole request on a fresh connection and returns the connection.
int send_request(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  for (size_t done = 0; done < request.size();) {
    ssize_t n = send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return fd;
}

std::string read_to_end(int fd) {
  std::string got;
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 60000) > 0) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST(DaemonProcessTest, StopFinishesTheRequestInFlightAndClosesTheVault) {
  Daemon d;
  ASSERT_TRUE(d.running());
  // Large enough to be still in detection when the stop arrives, however
  // quick the machine.
  std::string text;
  while (text.size() < (6 << 20))
    text += "Herr Dr. Anton Weber, Tel. 030 1234567, am 3. Mai 2021. ";
  std::string body = ordered_json{{"text", text}}.dump();
  int fd = send_request(d.port(),
                        "POST /detect HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "X-Zelvar-Origin: web\r\nContent-Type: application/json\r\n"
                        "Content-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
  ASSERT_GE(fd, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(d.pid(), SIGTERM);
  std::string reply = read_to_end(fd);
  close(fd);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply.substr(0, 200);
  EXPECT_TRUE(contains(reply, "Connection: close"));
  int status = d.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(contains(d.log(), "stopped; vault closed")) << d.log();

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(d.db_path().c_str(), &db), SQLITE_OK);
  std::string check;
  sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0];
        return 0;
      },
      &check, nullptr);
  EXPECT_EQ(check, "ok");
  sqlite3_close(db);
}

// A text that names thousands of people, each again by surname: long work
// for the recogniser and for the expansion of name parts.
std::string many_names(size_t bytes) {
  static const char* const kGiven[] = {"Thomas", "Anna", "Jürgen", "Sabine", "Mehmet"};
  static const char* const kSyllable[] = {"Kra", "mü",   "ber",  "hof", "stein", "wald", "lin",
                                          "gen", "mann", "feld", "ger", "ner",   "zie"};
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    std::string surname = kSyllable[i % 13];
    surname[0] = static_cast<char>(surname[0] - 'a' + 'A');
    surname += std::string(kSyllable[i / 13 % 13]) + kSyllable[i / 169 % 13];
    text += "Herr " + std::string(kGiven[i % 5]) + " " + surname + " schrieb an Frau " +
            kGiven[(i + 2) % 5] + " " + surname + "er; " + surname + " war einverstanden.\n";
  }
  return text;
}

// A detection that outlasts the drain grace does not hold the daemon: the
// recogniser and the name expansion give up at their next check, the
// request is answered 503, and the daemon closes the vault and exits 0
// instead of leaving the request behind. On a machine quick enough to end
// the detection within the grace, the reply is 200 and the rest the same.
TEST(DaemonProcessTest, StopDoesNotWaitForALongDetection) {
  DaemonOptions options;
  options.real_model = true;
  Daemon d(options);
  ASSERT_TRUE(d.running());
  std::string body = ordered_json{{"text", many_names(LONG_DETECTION_BYTES)}}.dump();
  int fd = send_request(d.port(),
                        "POST /detect HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "X-Zelvar-Origin: web\r\nContent-Type: application/json\r\n"
                        "Content-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
  ASSERT_GE(fd, 0);
  // Stop once the body is read and the detection runs.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  int status = d.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << d.log();
  std::string reply = read_to_end(fd);
  close(fd);
  EXPECT_TRUE(reply.rfind("HTTP/1.1 200 ", 0) == 0 || reply.rfind("HTTP/1.1 503 ", 0) == 0)
      << reply.substr(0, 200);
  EXPECT_TRUE(contains(d.log(), "stopped; vault closed")) << d.log();
  EXPECT_FALSE(contains(d.log(), "did not stop")) << d.log();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(d.db_path().c_str(), &db), SQLITE_OK);
  std::string check;
  sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0];
        return 0;
      },
      &check, nullptr);
  EXPECT_EQ(check, "ok");
  sqlite3_close(db);
}

}  // namespace
}  // namespace zelvar::testing
