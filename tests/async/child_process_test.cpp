#include "async/child_process.h"

#include "support/event_loop_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <future>

#include <asio/io_context.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvanic {
namespace {

TEST(ChildProcess, ReportsTheExitCodeOrTheSignalThatEndedIt) {
  EventLoopThread loop;
  struct Row {
    std::vector<std::string> script;
    int signal;
    int status;
  };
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
    EXPECT_FALSE(child->sendSignal(SIGTERM));
  }
}

TEST(ChildProcess, PassesNoDescriptorOfOursButTheOutputItWasGiven) {
  EventLoopThread loop;
  int leaked = socket(AF_INET, SOCK_STREAM, 0);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 0);
  auto listing = loop.run(captureOutput("/bin/ls", {"/proc/self/fd"}));
  close(leaked);
  ASSERT_TRUE(listing.has_value());
  // 0, 1, 2 and the folder ls itself opened to list.
  EXPECT_EQ(*listing, "0\n1\n2\n3\n");
}

TEST(ChildProcess, RunsInTheGivenFolderWithTheGivenEnvironment) {
  EventLoopThread loop;
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ChildProcessOptions options{
      "/bin/sh", {"-c", "echo \"$(pwd) $ONLY\""}, "/tmp", std::vector<std::string>{"ONLY=this"}, fds[1]};
  std::promise<int> exited;
  auto child = ChildProcess::launch(loop.executor(), options, [&](pid_t, int status) { exited.set_value(status); });
  close(fds[1]);
  EXPECT_EQ(exited.get_future().get(), 0);
  char buffer[64] = {};
  auto n = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "/tmp this\n");
}

TEST(ChildProcess, DiesWithTheProcessThatStartedIt) {
  // A stand-in application in a process of its own starts a child, reports its pid and is killed outright, so none
  // of its clean-up runs.
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  const pid_t application = fork();
  ASSERT_GE(application, 0);
  if (application == 0) {
    asio::io_context context;
    auto child = ChildProcess::launch(context.get_executor(), {"/bin/sleep", {"60"}});
    const pid_t pid = child->pid();
    [[maybe_unused]] auto written = write(report[1], &pid, sizeof pid);
    pause();
    _exit(0);
  }
  close(report[1]);
  pid_t grandchild = 0;
  ASSERT_EQ(read(report[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
  close(report[0]);
  const int handle = static_cast<int>(syscall(SYS_pidfd_open, grandchild, 0));
  ASSERT_GE(handle, 0);
  kill(application, SIGKILL);
  waitpid(application, nullptr, 0);
  // The pidfd turns readable once the child has ended; reaped by init, not by us.
  pollfd ended{handle, POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, 10000), 1) << "the child outlived the process that started it";
  close(handle);
}

TEST(ChildProcess, FailsToLaunchAMissingProgramWithASystemError) {
  EventLoopThread loop;
  EXPECT_THROW(ChildProcess::launch(loop.executor(), {"/nonexistent/program", {}}), std::system_error);
}

}  // namespace
}  // namespace tolvanic
