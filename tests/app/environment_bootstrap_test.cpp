/*
 * Checks the decisions taken at start-up: which environment a build runs as, where user data
 * lives, and how a value is built once and shared. environmentSettings and userDataRoot throw on
 * input they cannot accept, while BuiltOnce turns a throwing builder into a message and a failing
 * process exit.
 */
#include "app/environment_bootstrap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace tolvanic {
namespace {

TEST(EnvironmentSettings, ProductionStagingOrStop) {
  const EnvironmentSettings production{AppEnvironmentKind::production, "Tolvanic", "Tolvanic", "Tolvanic"};
  const EnvironmentSettings staging{AppEnvironmentKind::staging, "Tolvanic-Staging", "Tolvanic.Staging",
                                    "Tolvanic-Staging"};
  EXPECT_EQ(environmentSettings(std::nullopt), production);
  EXPECT_EQ(environmentSettings("production"), production);
  EXPECT_EQ(environmentSettings("staging"), staging);
  // Matching is exact, so another case, a stray space or a short form throws. An absent value
  // means production, but an empty one does not.
  for (const std::string value : {"Staging", " staging", "staging ", "prod", "PRODUCTION", ""}) {
    EXPECT_THROW(environmentSettings(value), UnsupportedEnvironmentError) << '"' << value << '"';
  }
}

TEST(EnvironmentSettings, ThisBuildsValueIsSupported) { EXPECT_NO_THROW(environmentSettings(configuredEnvironment())); }

// EXPECT_EXIT runs the block in a child process, so the exit made by get does not end the test
// run.
TEST(EnvironmentBootstrap, AFailedStartStopsWithItsMessageOnStandardError) {
  EXPECT_EXIT(
      {
        BuiltOnce<int> value(
            []() -> int { return environmentSettings("Staging").kind == AppEnvironmentKind::staging; });
        value.get();
      },
      testing::ExitedWithCode(EXIT_FAILURE),
      "^Failed to bootstrap Tolvanic environment: unsupported environment \"Staging\"");
}

TEST(UserDataRoot, XdgDataHomeWhenAbsoluteElseHome) {
  struct Row {
    std::map<std::string, std::string> variables;
    std::optional<std::string> expected;
  };
  // An unusable XDG_DATA_HOME falls through to HOME, but a relative HOME has no further fallback
  // and throws.
  const std::vector<Row> rows{
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share"},
      {{{"HOME", "home"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& row : rows) {
    auto getenv = [&row](const char* name) -> const char* {
      const auto found = row.variables.find(name);
      return found == row.variables.end() ? nullptr : found->second.c_str();
    };
    if (row.expected) {
      EXPECT_EQ(userDataRoot(getenv), std::filesystem::path(*row.expected));
    } else {
      EXPECT_THROW(userDataRoot(getenv), std::runtime_error);
    }
  }
}

TEST(BuiltOnce, ConcurrentFirstReadersShareOneBuild) {
  std::atomic<int> builds{0};
  BuiltOnce<std::shared_ptr<int>> shared([&builds] {
    ++builds;
    // Gives other readers a chance to arrive while the build is still running.
    std::this_thread::yield();
    return std::make_shared<int>(42);
  });
  // Each thread writes its own slot, so the vector needs no lock; the joins come before the slots
  // are read.
  std::vector<std::shared_ptr<int>> seen(8);
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&, i] { seen[i] = shared.get(); });
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(builds.load(), 1);
  for (const auto& value : seen) EXPECT_EQ(value, seen.front());
}

}  // namespace
}  // namespace tolvanic
