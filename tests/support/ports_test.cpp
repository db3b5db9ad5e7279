#include "support/ports.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace tolvanic {
namespace {

// Test processes run side by side and each takes account ports from its base: no two live processes, nor two calls
// in one, may be given bases whose ports or +1000 mixed ports meet.
TEST(RandomAccountBasePort, ProcessesAliveTogetherNeverShareAPort) {
  constexpr int kProcesses = 8;
  constexpr int kBasesEach = 20;
  int release[2];
  ASSERT_EQ(::pipe(release), 0);
  std::vector<pid_t> children;
  std::vector<int> readers;
  for (int i = 0; i < kProcesses; ++i) {
    int bases[2];
    ASSERT_EQ(::pipe(bases), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(release[1]);
      ::close(bases[0]);
      for (int n = 0; n < kBasesEach; ++n) {
        const std::int64_t base = randomAccountBasePort();
        if (::write(bases[1], &base, sizeof(base)) != sizeof(base)) ::_exit(1);
      }
      ::close(bases[1]);
      char ignored;
      (void)::read(release[0], &ignored, 1);  // holds its bases until the parent has them all
      ::_exit(0);
    }
    ::close(bases[1]);
    children.push_back(child);
    readers.push_back(bases[0]);
  }
  std::vector<std::int64_t> all;
  for (int reader : readers) {
    std::int64_t base = 0;
    while (::read(reader, &base, sizeof(base)) == sizeof(base)) all.push_back(base);
    ::close(reader);
  }
  ::close(release[0]);
  ::close(release[1]);
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  ASSERT_EQ(all.size(), static_cast<std::size_t>(kProcesses * kBasesEach));
  const auto meet = [](std::int64_t a, std::int64_t b) { return a < b + 16 && b < a + 16; };
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i] % 2, 0) << all[i];
    EXPECT_FALSE(meet(all[i], 19000) || meet(all[i] + 1000, 19000) || meet(all[i], 20000) || meet(all[i] + 1000, 20000))
        << all[i] << " meets the application's own ports";
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      const bool shared = meet(all[i], all[j]) || meet(all[i] + 1000, all[j]) || meet(all[i], all[j] + 1000) ||
                          meet(all[i] + 1000, all[j] + 1000);
      EXPECT_FALSE(shared) << all[i] << " and " << all[j];
    }
  }
}

}  // namespace
}  // namespace tolvanic
