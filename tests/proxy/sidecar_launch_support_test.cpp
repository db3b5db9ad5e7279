#include "proxy/sidecar_launch_support.h"

#include "proxy/mihomo_locator.h"
#include "proxy/orphan_processes.h"
#include "proxy/private_files.h"
#include "proxy/sidecar_test_support.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tolvanic {
namespace {

namespace fs = std::filesystem;

TEST(ReadMixedPort, FindsOnlyALineLeadingKeyFollowedByDigits) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> rows = {
      {"mixed-port: 20001\nmode: rule", 20001},
      {"mode: rule\nmixed-port:20003", 20003},  // no space after the colon
      {"mixed-port:\t 7890", 7890},
      {"mixed-port:\n20005", 20005},          // white space includes line breaks
      {"  mixed-port: 20001", std::nullopt},  // indented
      {"# mixed-port: 1\nmixed-port: 2", 2},
      {"socks-port: 20001", std::nullopt},
      {"mixed-port: abc\nmixed-port: 9", 9},               // the first line that matches
      {"mixed-port: 99999999999999999999", std::nullopt},  // does not fit
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(readMixedPort(text), expected) << text;
}

TEST(EnvironmentWithSafePaths, AppendsNormalisedNewFoldersAndKeepsEverythingElse) {
  struct Row {
    std::vector<std::string> environment;
    std::vector<std::string> additional;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {{"HOME=/root"}, {"/data/proxy-profiles/"}, {"HOME=/root", "SAFE_PATHS=/data/proxy-profiles"}},
      {{"SAFE_PATHS=/a:/data/./x"}, {"/data/x"}, {"SAFE_PATHS=/a:/data/./x"}},  // already there once normalised
      {{"SAFE_PATHS=::/a"}, {"", "/b", "/b/"}, {"SAFE_PATHS=/a:/b"}},
      {{"SAFE_PATHS="}, {}, {}},
      {{"PATH=/bin"}, {}, {"PATH=/bin"}},
  };
  for (const auto& row : rows) EXPECT_EQ(environmentWithSafePaths(row.environment, row.additional), row.expected);
}

TEST(ProcessListing, KeepsNumericFirstFieldsOfLinesMentioningThePath) {
  std::string listing =
      "    1 /sbin/init\n"
      "  812 /opt/tolvanic/mihomo -d /r/sidecars/A-mihomo -f /r/A-mihomo.yaml\n"
      "  x13 /opt/tolvanic/mihomo -f /r/A-mihomo.yaml\n"
      "\n"
      " 9001 tail -f /r/A-mihomo.yaml.pid\n"
      "  77 vim /r/B-mihomo.yaml\n";
  EXPECT_EQ(processIDsInListing(listing, "/r/A-mihomo.yaml"), (std::vector<pid_t>{812, 9001}));
}

TEST(ProcessListing, FindsARunningProcessByAPathInItsCommandLine) {
  TempDir temp;
  auto marker = (temp.path() / "X-mihomo.yaml").string();
  ServerProcess process({"/bin/sh", {"-c", "sleep 30; true", marker}, {}, {}, temp.path(), "marked"});
  testing::EventLoopThread loop;
  EXPECT_EQ(loop.run(processIDsUsingConfig(marker)), std::vector<pid_t>{process.pid()});
}

TEST(MihomoLocator, TakesTheFirstExecutableFileAndNeverARelativePath) {
  TempDir temp;
  auto folder = temp.path() / "folder";
  fs::create_directories(folder);
  auto plain = temp.path() / "plain";
  testing::writeText(plain, "not a program");
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  auto engine = temp.path() / "mihomo";
  testing::writeText(engine, "#!/bin/sh\n");
  fs::permissions(engine, fs::perms::owner_all);
  auto previous = fs::current_path();
  fs::current_path(temp.path());  // a planted "mihomo" right here must not be picked up

  MihomoLocator locator{
      {"mihomo", folder.string(), plain.string(), (temp.path() / "missing").string(), engine.string()}};
  EXPECT_EQ(locator.locate(), engine.string());
  EXPECT_THROW((MihomoLocator{{"mihomo", "./mihomo"}}.locate()), MihomoLocatorError);
  fs::current_path(previous);
}

TEST(MihomoLocator, DefaultPathsAreTheSettingThenBesideTheApplication) {
  EXPECT_EQ(MihomoLocator::defaultSearchPaths(std::string("/etc/engine/mihomo"), "/usr/bin/tolvanic"),
            (std::vector<std::string>{"/etc/engine/mihomo", "/usr/libexec/tolvanic/mihomo", "/usr/bin/mihomo"}));
  // A relative setting would depend on the current folder: ignored.
  EXPECT_EQ(MihomoLocator::defaultSearchPaths(std::string("Resources/mihomo"), "/opt/t/bin/tolvanic"),
            (std::vector<std::string>{"/opt/t/libexec/tolvanic/mihomo", "/opt/t/bin/mihomo"}));
}

TEST(ReadFileTail, ReturnsTheLastBytesWithACutCharacterReplaced) {
  TempDir temp;
  auto log = temp.path() / "engine.log";
  EXPECT_EQ(readFileTail(log, 4096), "");
  testing::writeText(log, "ab\xC3\xA9z");  // "abéz": the last 2 bytes cut "é" in half
  EXPECT_EQ(readFileTail(log, 2), "\xEF\xBF\xBDz");
  EXPECT_EQ(readFileTail(log, 4096), "ab\xC3\xA9z");
}

}  // namespace
}  // namespace tolvanic
