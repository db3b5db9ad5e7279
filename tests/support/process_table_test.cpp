#include "support/process_table.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <fstream>

namespace tolvanic {
namespace {

// A child that sleeps until it is killed.
pid_t sleeper() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::pause();
    ::_exit(0);
  }
  return pid;
}

void killAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(HeldProcess, ASignalReachesTheHeldProcessWhileItRuns) {
  const pid_t child = sleeper();
  ASSERT_GT(child, 0);
  const auto entry = processEntry(child);
  ASSERT_TRUE(entry);
  auto held = HeldProcess::hold(*entry);
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->signal(SIGKILL));
  EXPECT_TRUE(held->waitForExit(std::chrono::seconds(10)));
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(held->signal(SIGKILL)) << "a process that ended took a signal";
  EXPECT_FALSE(HeldProcess::hold(*entry)) << "an ended process was held";
}

// The id of a process that ended comes round again: a kill by id would end the newcomer (on a busy machine another
// test's process), a signal through the held process reaches nobody. The id is made to come round at once through
// the kernel's last handed-out id, which only a privileged test may set.
TEST(HeldProcess, ASignalNeverReachesAProcessThatTookTheIdOfTheHeldOne) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const pid_t first = sleeper();
    ASSERT_GT(first, 0);
    auto held = HeldProcess::hold(*processEntry(first));
    ASSERT_TRUE(held);
    killAndReap(first);
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    if (!(last << (first - 1) << std::flush)) GTEST_SKIP() << "the last handed-out process id cannot be set here";
    last.close();
    const pid_t second = sleeper();
    ASSERT_GT(second, 0);
    if (second != first) {  // another process on the machine took the id first: try again
      killAndReap(second);
      continue;
    }
    EXPECT_FALSE(held->signal(SIGKILL));
    EXPECT_TRUE(processEntry(second).has_value());
    EXPECT_NE(processEntry(second)->state, 'Z') << "the newcomer with the old id was killed";
    killAndReap(second);
    return;
  }
  GTEST_SKIP() << "the id never came round to this test";
}

}  // namespace
}  // namespace tolvanic
