/*
 * Runs ServerProcess against short /bin/sh scripts that die, linger, stay silent or announce
 * themselves. Scripts echo a word that the tests then look for in the exception text, which shows
 * that the log was captured and attached. They write to descriptor 3 literally, so they depend on
 * kReadinessFd keeping that value. Each log directory is declared before the process using it and
 * so outlives it.
 */
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <optional>
#include <string>
#include <vector>

#include "support/ports.h"
#include "support/temp_dir.h"

namespace tolvanic {
namespace {

// "boom-42" can appear only if the added variable reached the shell, its output reached the log
// and the log reached the message.
TEST(ServerProcess, ProcessThatDiesBeforeListeningFailsWithItsLog) {
  TempDir dir;
  ServerProcess process({.program = "/bin/sh",
                         .args = {"-c", "echo boom-$MARK; exit 3"},
                         .env = {{"MARK", "42"}},
                         .logDirectory = dir.path(),
                         .name = "dies"});
  try {
    process.waitForPort(freeLoopbackPort(), std::chrono::seconds(5));
    FAIL() << "waitForPort returned for a dead process";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("boom-42"), std::string::npos) << error.what();
  }
}

// Another server (the test itself here) took the port before the child could bind it: its connections do not
// count as the child's.
TEST(ServerProcess, PortListenedOnByAnotherProcessDoesNotCount) {
  TempDir dir;
  asio::io_context context;
  // Port 0 lets the system choose. The kernel completes connections to a listening socket without
  // accept() being called, so the probes succeed and only the check of the socket's owner makes
  // the wait time out.
  asio::ip::tcp::acceptor other(context, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  ServerProcess process(
      {.program = "/bin/sh", .args = {"-c", "while :; do sleep 1; done"}, .logDirectory = dir.path(), .name = "late"});
  EXPECT_THROW(process.waitForPort(other.local_endpoint().port(), std::chrono::milliseconds(300)), std::runtime_error);
}

// The script sets its trap before it writes "ready", so SIGTERM cannot arrive while it would still
// be fatal. stop() therefore has to use up the 200 ms and send SIGKILL.
TEST(ServerProcess, StopEndsAProcessThatIgnoresSigterm) {
  TempDir dir;
  ServerProcess process({.program = "/bin/sh",
                         .args = {"-c", "trap '' TERM; echo ready >&3; exec 3>&-; while :; do sleep 1; done"},
                         .logDirectory = dir.path(),
                         .name = "stubborn",
                         .announcesReadiness = true});
  EXPECT_EQ(process.waitForReadiness(), "ready");
  process.stop(std::chrono::milliseconds(200));
  EXPECT_FALSE(process.running());
}

TEST(ServerProcess, ReadinessIsTheFirstLineOnThePipeOrAFailureWithTheLog) {
  struct Row {
    std::string script;
    std::optional<std::string> line;  // nullopt: the wait fails, showing the log (what the script echoes first)
  };
  // In order: a line split over two writes with more text after it, an exit without a line, a pipe
  // closed by a living child, an exit in mid-line, and silence until the time-out. "exec" makes
  // sleep replace the shell, so stop() ends the sleep itself.
  const std::vector<Row> rows = {
      {"printf 'listening on 4' >&3; printf '2\\nmore\\n' >&3; exec sleep 30", "listening on 42"},
      {"echo said-goodbye; exit 4", std::nullopt},
      {"echo closed-early; exec 3>&-; exec sleep 30", std::nullopt},
      {"echo cut-short; printf 'no line end' >&3; exit 0", std::nullopt},
      {"echo stays-silent; exec sleep 30", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.script);
    TempDir dir;
    ServerProcess process({.program = "/bin/sh",
                           .args = {"-c", row.script},
                           .logDirectory = dir.path(),
                           .name = "announcer",
                           .announcesReadiness = true});
    try {
      // A line returned for a nullopt row also fails here, since a string never equals an empty
      // optional.
      EXPECT_EQ(process.waitForReadiness(std::chrono::milliseconds(500)), row.line);
    } catch (const std::runtime_error& error) {
      EXPECT_FALSE(row.line) << error.what();
      // Skips the 5 characters of "echo " and stops before the semicolon: "echo said-goodbye; exit
      // 4" gives "said-goodbye".
      const auto echoed = row.script.substr(5, row.script.find(';') - 5);
      EXPECT_NE(std::string(error.what()).find(echoed), std::string::npos) << error.what();
    }
  }
}

TEST(ServerProcess, WaitForExitReturnsWhenTheChildEnds) {
  TempDir dir;
  ServerProcess lasting({.program = "/bin/sh", .args = {"-c", "exec sleep 30"}, .logDirectory = dir.path()});
  EXPECT_FALSE(lasting.waitForExit(std::chrono::milliseconds(50)));
  // Named, because `lasting` already logs under the default name in the same directory.
  ServerProcess ending(
      {.program = "/bin/sh", .args = {"-c", "read line; exit 0"}, .logDirectory = dir.path(), .name = "ending"});
  EXPECT_TRUE(ending.waitForExit(std::chrono::seconds(10)));  // standard input is /dev/null: it ends at once
  EXPECT_FALSE(ending.running());
}

}  // namespace
}  // namespace tolvanic
