#include "async/child_process.h"

#include "support/event_loop_thread.h"
#include "support/eventually.h"
#include "support/process_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <new>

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

// Whatever throws between a child's start and its reap, its owner kills and reaps it: no child waits on its input for
// ever, none is left a zombie.
TEST(OwnedChild, KillsAndReapsItsChildWhenAThrowLeavesIt) {
  Pipe input;
  pid_t pid = -1;
  try {
    ChildProcessOptions options;
    options.executable = "/bin/cat";
    options.inputDescriptor = input.read;
    OwnedChild child(startChildBySpawn(options));
    pid = child.pid();
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  ASSERT_GT(pid, 0);
  siginfo_t info{};
  EXPECT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// A child that writes before it reads, with a request far larger than a socket's buffer: the exchange reads while it
// writes, and a cancel from another thread reaches a child that closed its output and kept running.
TEST(OwnedChild, ExchangesWithAChildThatWritesFirstAndIsKilledWhileItIsWaitedFor) {
  {
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    Pipe output;
    ChildProcessOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", "/usr/bin/head -c 1000000 /dev/zero; /usr/bin/wc -c"};
    options.inputDescriptor = sockets[1];
    options.outputDescriptor = output.write;
    OwnedChild child(startChildBySpawn(options));
    close(sockets[1]);
    output.closeWrite();
    const std::string request(std::size_t(8) << 20, 'r');
    const ChildExchange exchange = exchangeWithChild(child, sockets[0], request, output.takeRead(), 2'000'000);
    EXPECT_EQ(exchange.ended.si_code, CLD_EXITED);
    EXPECT_EQ(exchange.output.size(), 1'000'000u + std::to_string(request.size()).size() + 1);
    EXPECT_TRUE(exchange.output.ends_with(std::to_string(request.size()) + "\n"));
  }
  {
    Pipe output;
    ChildProcessOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", "exec >&-; exec /bin/sleep 1000"};
    options.outputDescriptor = output.write;
    OwnedChild child(startChildBySpawn(options));
    output.closeWrite();
    auto killer = std::async(std::launch::async, [&] {
      // Once its program is sleep its output has closed: the exchange then waits for the child alone.
      const bool asleep = testing::eventually([&] {
        const auto process = processEntry(child.pid());
        return process && process->command == "sleep";
      });
      child.kill();
      return asleep;
    });
    const ChildExchange exchange = exchangeWithChild(child, -1, {}, output.takeRead(), 1000);
    EXPECT_EQ(exchange.ended.si_code, CLD_KILLED);
    EXPECT_TRUE(child.wasKilled());
    EXPECT_TRUE(killer.get());
  }
}

}  // namespace
}  // namespace tolvanic
