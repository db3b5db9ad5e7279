/*
 * Launches real programs to check what a child process inherits and how its end is reported. The
 * exit callback fulfils a promise, and the test blocks on the matching future before it looks at
 * the result.
 */
#include "proxy/child_process.h"

#include "proxy/sidecar_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvanic {
namespace {

TEST(ChildProcess, ReportsTheExitCodeOrTheSignalThatEndedIt) {
  testing::EventLoopThread loop;
  // A signal of 0 means none is sent. The status is the exit code or the bare signal number, not
  // the packed value that waitpid gives.
  struct Row {
    std::vector<std::string> script;
    int signal;
    int status;
  };
  // With exec the shell becomes sleep, so the signal ends the sleeping program itself and leaves
  // no orphan behind.
  const std::vector<Row> rows = {
      {{"-c", "exit 7"}, 0, 7},
      {{"-c", "exec sleep 30"}, SIGKILL, SIGKILL},
      {{"-c", "exec sleep 30"}, SIGTERM, SIGTERM},
  };
  for (const auto& row : rows) {
    std::promise<std::pair<pid_t, int>> exited;
    auto child = ChildProcess::launch(loop.executor(), {"/bin/sh", row.script}, [&](pid_t pid, int status) {
      exited.set_value({pid, status});
    });
    if (row.signal) child->sendSignal(row.signal);
    auto [pid, status] = exited.get_future().get();
    EXPECT_EQ(pid, child->pid());
    EXPECT_EQ(status, row.status);
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(child->terminationStatus(), row.status);
    // Once the end is reported the pid may belong to another process, so a further signal has to
    // be refused.
    EXPECT_FALSE(child->sendSignal(SIGTERM));
  }
}

TEST(ChildProcess, PassesNoDescriptorOfOursButTheOutputItWasGiven) {
  testing::EventLoopThread loop;
  int leaked = socket(AF_INET, SOCK_STREAM, 0);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 0);
  auto listing = loop.run(captureOutput("/bin/ls", {"/proc/self/fd"}));
  close(leaked);
  ASSERT_TRUE(listing.has_value());
  // 0, 1, 2 and the folder ls itself opened to list.
  EXPECT_EQ(*listing, "0\n1\n2\n3\n");
}

TEST(ChildProcess, RunsInTheGivenFolderWithTheGivenEnvironment) {
  testing::EventLoopThread loop;
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ChildProcessOptions options{
      "/bin/sh", {"-c", "echo \"$(pwd) $ONLY\""}, "/tmp", std::vector<std::string>{"ONLY=this"}, fds[1]};
  std::promise<int> exited;
  auto child = ChildProcess::launch(loop.executor(), options, [&](pid_t, int status) { exited.set_value(status); });
  // Our copy of the write end must be closed, or the read below would block for ever if the child
  // wrote nothing.
  close(fds[1]);
  EXPECT_EQ(exited.get_future().get(), 0);
  char buffer[64] = {};
  // The child has already exited, so its short line lies complete in the pipe and one read is
  // enough.
  auto n = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "/tmp this\n");
}

TEST(ChildProcess, FailsToLaunchAMissingProgramWithASystemError) {
  testing::EventLoopThread loop;
  EXPECT_THROW(ChildProcess::launch(loop.executor(), {"/nonexistent/program", {}}), std::system_error);
}

}  // namespace
}  // namespace tolvanic
