/*
 * Runs real /bin/sh children through the live runner and checks what comes back: output lines,
 * exit codes, errors, the environment, open descriptors and the effect of cancelling. The runner
 * works on an event loop thread while the test thread waits, so collected lines are guarded by a
 * mutex, and promises mark the moment when a child has reached a known point. Scripts are written
 * so that each outcome follows from an event or a generous time limit.
 */
#include "browser/browser_shell_runner.h"

#include <csignal>
#include <future>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "async/task.h"
#include "support/event_loop_thread.h"
#include "support/temp_dir.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

// Collects lines from the runner's thread for the test thread. The handler keeps a pointer to this
// object, so it must outlive the run.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
  ShellLineHandler handler() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

class ShellRunnerTest : public ::testing::Test {
 protected:
  // Runs `/bin/sh -c script` to its end.
  std::int32_t sh(const std::string& script, Lines& lines, std::map<std::string, std::string> environment = {}) {
    // Returns only when the run is over, so the captured references stay valid and the collected
    // lines are complete afterwards.
    return loop.run([&]() -> asio::awaitable<std::int32_t> {
      std::vector<std::string> arguments{"-c", script};
      const CancellationToken never;
      co_return co_await runner->run("/bin/sh", arguments, environment, lines.handler(), never);
    });
  }

  EventLoopThread loop;
  std::shared_ptr<LiveBrowserShellRunner> runner = std::make_shared<LiveBrowserShellRunner>();
};

TEST_F(ShellRunnerTest, DeliversEachLineOfBothStreams) {
  struct Case {
    std::string script;
    std::vector<std::string> lines;
  };
  // Expected lines are given in bytes: \303 and \251 must be joined to C3 A9 before decoding, and
  // the invalid byte \377 becomes EF BF BD, the replacement character U+FFFD.
  const Case cases[] = {
      {"printf 'a\\nb'", {"a", "b"}},                       // the unterminated rest comes at the end
      {"printf 'crlf\\r\\n\\n'", {"crlf\r", ""}},           // a carriage return stays, an empty line counts
      {"printf '\\303'; printf '\\251\\n'", {"\xC3\xA9"}},  // a character split across writes
      {"printf 'x\\377y\\n'", {"x\xEF\xBF\xBDy"}},          // ill-formed UTF-8
      {"echo out; echo err >&2; exit 0", {"out", "err"}},   // standard error lines, success
      {"printf ''", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Lines lines;
    EXPECT_EQ(sh(c.script, lines), 0);
    auto got = lines.get();
    // The two streams are separate pipes, so their lines may arrive in either order. Sorting
    // downwards puts "out" before "err", as the case expects.
    if (c.script.find(">&2") != std::string::npos) std::sort(got.begin(), got.end(), std::greater<>());
    EXPECT_EQ(got, c.lines);
  }
}

TEST_F(ShellRunnerTest, StreamsLinesWhileTheChildRuns) {
  TempDir temp;
  const auto fifo = (temp.path() / "go").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::promise<void> firstLine;
  std::mutex mutex;
  std::vector<std::string> lines;
  ShellLineHandler onLine = [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
    // A promise can be set only once; the script prints this line a single time.
    if (line == "first") firstLine.set_value();
  };
  auto body = [&]() -> asio::awaitable<std::int32_t> {
    // The shell cannot get past the read until someone writes to the fifo, so "second" cannot be
    // printed before the check below. It has no line break and arrives as the unfinished rest.
    std::vector<std::string> arguments{"-c", "echo first; read x < " + fifo + "; printf second"};
    const std::map<std::string, std::string> environment;
    const CancellationToken never;
    co_return co_await runner->run("/bin/sh", arguments, environment, onLine, never);
  };
  // Starts the run and returns at once with a future; loop.run would block here and the fifo would
  // never be written.
  auto result = startOn(loop.executor(), body);
  firstLine.get_future().wait();  // the child is now blocked on the fifo
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(lines, std::vector<std::string>{"first"});
  }
  // Opening a fifo for writing waits until a reader has it open, so this also works if the shell
  // has not reached its read yet.
  int fd = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "go\n", 3), 3);
  ::close(fd);
  EXPECT_EQ(result.get(), 0);
  // Read without the lock, because the run has ended and the handler is no longer called.
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
}

TEST_F(ShellRunnerTest, NonZeroExitCarriesTheLastEightyLines) {
  Lines lines;
  try {
    sh("i=1; while [ $i -le 100 ]; do echo \"line $i of the output\"; i=$((i+1)); done; exit 3", lines);
    ADD_FAILURE() << "no error";
  } catch (const BrowserShellError& error) {
    std::string expectedTail;
    // 100 lines minus the last 80 leaves 21 as the first one kept.
    for (int i = 21; i <= 100; ++i)
      expectedTail += (i > 21 ? "\n" : "") + ("line " + std::to_string(i) + " of the output");
    EXPECT_EQ(error.kind, BrowserShellError::Kind::nonZeroExit);
    EXPECT_EQ(error.exitCode, 3);
    EXPECT_EQ(error.outputTail, expectedTail);
    // The message is cut further than outputTail: it shows only the last 800 characters of the
    // 1760 that the 80 lines make up.
    EXPECT_EQ(std::string(error.what()),
              "/bin/sh exited with code 3: " + expectedTail.substr(expectedTail.size() - 800));
  }
  // The limit concerns the error only; the handler still got every line.
  EXPECT_EQ(lines.get().size(), 100u);
}

TEST_F(ShellRunnerTest, MissingProgramFailsToLaunchWithoutOutput) {
  Lines lines;
  try {
    // Calls the runner directly, since sh() would start a shell that does exist and report the
    // missing tool as an exit code.
    loop.run([&]() -> asio::awaitable<std::int32_t> {
      std::vector<std::string> arguments{"x"};
      const std::map<std::string, std::string> environment;
      const CancellationToken never;
      co_return co_await runner->run("/nonexistent/tool", arguments, environment, lines.handler(), never);
    });
    ADD_FAILURE() << "launched";
  } catch (const BrowserShellError& error) {
    EXPECT_EQ(error.kind, BrowserShellError::Kind::launchFailed);
    EXPECT_STREQ(error.what(), "Failed to launch /nonexistent/tool: No such file or directory");
  }
  EXPECT_TRUE(lines.get().empty());
}

TEST_F(ShellRunnerTest, ExtraEnvironmentWinsAndTheRestIsInherited) {
  ::setenv("TOLVANIC_SHELL_TEST_KEPT", "kept", 1);
  ::setenv("TOLVANIC_SHELL_TEST_SET", "old", 1);
  Lines lines;
  // The child shell expands the names, so the line shows its own environment: one value inherited,
  // one replaced and one added.
  sh("echo \"$TOLVANIC_SHELL_TEST_KEPT $TOLVANIC_SHELL_TEST_SET $TOLVANIC_SHELL_TEST_NEW\"", lines,
     {{"TOLVANIC_SHELL_TEST_SET", "new"}, {"TOLVANIC_SHELL_TEST_NEW", "added"}});
  EXPECT_EQ(lines.get(), std::vector<std::string>{"kept new added"});
}

TEST_F(ShellRunnerTest, NoDescriptorOfOursReachesTheChild) {
  // Descriptors opened without close-on-exec, as a library might.
  int leaky = ::open("/dev/null", O_RDONLY);
  // With the descriptor above, both pipe ends make three that a child would inherit unless the
  // runner closes them.
  int pipes[2];
  ASSERT_EQ(::pipe(pipes), 0);
  Lines lines;
  // ls lists the shell's descriptors: what the child was started with.
  sh("ls /proc/$$/fd", lines);
  // Only the three standard streams may be there; ls sorts the names, so the exact list can be
  // compared.
  EXPECT_EQ(lines.get(), (std::vector<std::string>{"0", "1", "2"}));
  ::close(leaky);
  ::close(pipes[0]);
  ::close(pipes[1]);
}

TEST_F(ShellRunnerTest, ABackgroundChildHoldingTheOutputDoesNotHoldTheRun) {
  // The shell exits at once; its background child keeps both pipes open for a minute, and a second one writes a
  // line shortly after the exit, which the bounded drain still delivers.
  Lines lines;
  // Runs on another thread so that the wait below can have a limit: 30 seconds is well under the
  // sleep of 60, so a run that waits for the background child fails the check.
  auto run = std::async(std::launch::async,
                        [&] { return sh("sleep 60 & echo $!; (sleep 0.2; echo late) & echo done", lines); });
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the run waited for the child";
  EXPECT_EQ(run.get(), 0);
  auto got = lines.get();
  // The process number, "done" and "late". The count is asserted first because the lines below
  // index into the list, and the last one takes the number to end the sleeping child.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], "done");
  EXPECT_EQ(got[2], "late");
  ::kill(std::stoi(got[0]), SIGKILL);
}

TEST_F(ShellRunnerTest, CancellationSendsSigtermAndEndsCancelledEvenOnExitZero) {
  TempDir temp;
  std::promise<void> ready;
  // Setting a promise twice throws, so the flag lets only the first "ready" through.
  std::once_flag once;
  ShellLineHandler onLine = [&](const std::string& line) {
    if (line == "ready") std::call_once(once, [&] { ready.set_value(); });
  };
  auto body = [&](CancellationToken token) -> asio::awaitable<std::int32_t> {
    // The trap is set before "ready" is printed, so a signal sent after that line finds it in
    // place. A shell runs a trap only after its current command ends, hence the short sleeps.
    std::vector<std::string> arguments{"-c",
                                       "trap 'echo terminated; exit 0' TERM; echo ready; while :; do sleep 0.05; done"};
    const std::map<std::string, std::string> environment;
    co_return co_await runner->run("/bin/sh", arguments, environment, onLine, token);
  };
  auto task = spawn(loop.executor(), CancellationToken{}, body);
  ready.get_future().wait();
  task.cancel();
  // The script answers the signal with exit code 0, yet the result must be the cancellation and
  // not a success.
  EXPECT_THROW(loop.run([&]() -> asio::awaitable<std::int32_t> { co_return co_await task.result(); }),
               CancellationError);
}

}  // namespace
}  // namespace tolvanic
