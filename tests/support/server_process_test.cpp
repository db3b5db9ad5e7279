#include "support/server_process.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "support/ports.h"
#include "support/temp_dir.h"

namespace tolvanic {
namespace {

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
  asio::ip::tcp::acceptor other(context, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  ServerProcess process(
      {.program = "/bin/sh", .args = {"-c", "while :; do sleep 1; done"}, .logDirectory = dir.path(), .name = "late"});
  EXPECT_THROW(process.waitForPort(other.local_endpoint().port(), std::chrono::milliseconds(300)), std::runtime_error);
}

TEST(ServerProcess, StopEndsAProcessThatIgnoresSigterm) {
  TempDir dir;
  ServerProcess process({.program = "/bin/sh",
                         .args = {"-c", "trap '' TERM; echo ready; while :; do sleep 1; done"},
                         .logDirectory = dir.path(),
                         .name = "stubborn"});
  while (process.logText().find("ready") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  process.stop(std::chrono::milliseconds(200));
  EXPECT_FALSE(process.running());
}

}  // namespace
}  // namespace tolvanic
