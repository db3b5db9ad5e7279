// The trees the tests and the fuzz replay run in check the standard library's preconditions, so a read past the end
// of a list that stays within its memory, which runs on unnoticed otherwise, ends the process there.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace tolvanic {
namespace {

TEST(LibraryChecks, AReadPastTheEndOfAListEndsTheProcess) {
#ifdef NDEBUG
  GTEST_SKIP() << "a Release tree leaves the checks out";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<int> list;
  list.reserve(8);  // the element past the end is memory of the list's own
  list.push_back(1);
  const std::size_t past = list.size();
  EXPECT_DEATH(
      {
        volatile int read = list[past];
        static_cast<void>(read);
      },
      "");
}

}  // namespace
}  // namespace tolvanic
