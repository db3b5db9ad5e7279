// The launcher's desktop for a new account, picked from real files in a real folder: one that no other account has
// while the table has one free, kept once written.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "launcher_module.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace tolvanic {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Loads each named account file in turn, as launchers started one after another do.
constexpr const char* kLoadInTurn = R"(
for path in sys.argv[2:]:
    launcher.load_fingerprint(path)
)";

void runLauncher(const std::string& body, std::vector<std::string> args, const fs::path& logs) {
  ServerProcess python(testing::launcherModuleRun(body, std::move(args), logs, "launcher-check"));
  ASSERT_TRUE(python.waitForExit(std::chrono::seconds(60))) << python.logText();
  ASSERT_EQ(python.waitStatus(), 0) << python.logText();
}

Json readJson(const fs::path& path) {
  Json value;
  std::ifstream(path) >> value;
  return value;
}

// The launcher's table of desktops, each with the launcher's own verdict on it.
struct Table {
  Json desktops;
  Json valid;
};

Table launcherTable() {
  TempDir folder;
  runLauncher(R"(
import json
with open(sys.argv[2], "w") as out:
    json.dump({"desktops": launcher.DESKTOPS, "valid": [launcher.valid_desktop(d) for d in launcher.DESKTOPS]}, out)
)",
              {(folder.path() / "table.json").string()}, folder.path());
  const Json table = readJson(folder.path() / "table.json");
  return {table["desktops"], table["valid"]};
}

// What a page reads of a desktop; 1 and 1.0 are one pixel ratio.
using DesktopKey = std::tuple<int, int, int, int, double, int, double>;
DesktopKey keyOf(const Json& values) {
  return {values["screen"]["w"].get<int>(),
          values["screen"]["h"].get<int>(),
          values["window"]["w"].get<int>(),
          values["window"]["h"].get<int>(),
          values["device_scale_factor"].get<double>(),
          values["hardware_concurrency"].get<int>(),
          values["device_memory"].get<double>()};
}

std::string text(const Json& values) { return values.dump(); }

// A desktop with the account fields a file also holds.
Json accountFile(const Json& desktop) {
  Json file = desktop;
  file["locale"] = "de-DE";
  file["timezone"] = "Europe/Berlin";
  return file;
}

TEST(DesktopPicking, TheTableHoldsAtLeastFortyDifferentDesktopsTheLauncherAccepts) {
  const Table table = launcherTable();
  ASSERT_GE(table.desktops.size(), 40u);
  std::set<DesktopKey> distinct;
  for (std::size_t i = 0; i < table.desktops.size(); ++i) {
    distinct.insert(keyOf(table.desktops[i]));
    EXPECT_TRUE(table.valid[i].get<bool>()) << table.desktops[i].dump();
  }
  EXPECT_EQ(distinct.size(), table.desktops.size());
}

TEST(DesktopPicking, ANewAccountTakesADesktopTheFewestOtherAccountsHave) {
  const Table table = launcherTable();
  const std::vector<Json> all(table.desktops.begin(), table.desktops.end());
  const std::size_t n = all.size();
  const auto slice = [&](std::size_t from, std::size_t to) {
    std::vector<std::string> texts;
    for (std::size_t i = from; i < to; ++i) texts.push_back(text(accountFile(all[i])));
    return texts;
  };
  const auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  Json firstAsFloat = accountFile(all[0]);
  firstAsFloat["device_scale_factor"] = all[0]["device_scale_factor"].get<double>();
  firstAsFloat["device_memory"] = all[0]["device_memory"].get<double>();
  const Json earlierTable = R"({"screen": {"w": 2560, "h": 1440}, "window": {"w": 1600, "h": 1200},
      "device_scale_factor": 1, "hardware_concurrency": 16, "device_memory": 8, "locale": "en-US",
      "timezone": "UTC"})"_json;
  Json windowBeyondScreen = accountFile(all[0]);
  windowBeyondScreen["window"] = {{"w", 4000}, {"h", 800}};
  // true is no number, though Python counts it as 1.
  const auto withTrue = [&](const char* key) {
    Json file = accountFile(all[0]);
    file[key] = true;
    return text(file);
  };
  const std::string nestedTooDeep = std::string(3000, '[') + std::string(3000, ']');

  struct Case {
    const char* name;
    std::vector<std::string> others;  // the other accounts' files
    std::optional<std::string> own;   // the account's file before, if any
    std::vector<Json> allowed;        // desktops the account may end with
  };
  const Case cases[] = {
      {"no other account: any desktop of the table", {}, std::nullopt, all},
      {"all but the last taken: the last", slice(0, n - 1), std::nullopt, {all[n - 1]}},
      {"all taken, the first half twice: one of the second half", join(slice(0, n), slice(0, n / 2)), std::nullopt,
       std::vector<Json>(all.begin() + n / 2, all.end())},
      {"files that are no desktop count for nothing",
       join(slice(0, n - 1), {"not json", R"({"locale": "fr-CA"})", "[]", "", nestedTooDeep}),
       std::nullopt,
       {all[n - 1]}},
      {"a desktop written with decimal points is the one written without",
       join(slice(2, n), {text(firstAsFloat)}),
       std::nullopt,
       {all[1]}},
      {"a file with only a locale and a time zone gets a free desktop",
       slice(0, n - 1),
       R"({"locale": "fr-CA", "timezone": "America/Toronto"})",
       {all[n - 1]}},
      {"a window larger than its screen is replaced by a free desktop",
       slice(0, n - 1),
       text(windowBeyondScreen),
       {all[n - 1]}},
      {"an account's desktop stays though another account has it",
       {text(accountFile(all[0]))},
       text(accountFile(all[0])),
       {all[0]}},
      {"a desktop of the earlier, smaller table stays", slice(0, n - 1), text(earlierTable), {earlierTable}},
      {"true as processors is replaced by a free desktop", slice(1, n), withTrue("hardware_concurrency"), {all[0]}},
      {"true as memory is replaced by a free desktop", slice(1, n), withTrue("device_memory"), {all[0]}},
      {"true as pixel ratio is replaced by a free desktop", slice(1, n), withTrue("device_scale_factor"), {all[0]}},
      {"an account file nested too deep to read gets a free desktop", slice(0, n - 1), nestedTooDeep, {all[n - 1]}},
  };
  TempDir root;
  std::vector<std::string> owns;
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    const fs::path folder = root.path() / std::to_string(c) / "fingerprints";
    fs::create_directories(folder);
    for (std::size_t i = 0; i < cases[c].others.size(); ++i)
      std::ofstream(folder / ("other-" + std::to_string(i) + ".json")) << cases[c].others[i];
    if (cases[c].own) std::ofstream(folder / "own.json") << *cases[c].own;
    owns.push_back((folder / "own.json").string());
  }
  runLauncher(kLoadInTurn, owns, root.path());
  std::vector<Json> picked;
  for (const auto& own : owns) picked.push_back(readJson(own));
  // Written once: loading again changes nothing.
  runLauncher(kLoadInTurn, owns, root.path());
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(cases[c].name);
    bool found = false;
    for (const auto& desktop : cases[c].allowed) found = found || keyOf(desktop) == keyOf(picked[c]);
    EXPECT_TRUE(found) << picked[c].dump();
    EXPECT_EQ(readJson(owns[c]), picked[c]);
  }
}

// A locale or time zone the browser cannot take, one ending in a line feed too, gives way to the default.
TEST(DesktopPicking, ALocaleOrTimeZoneEndingInALineFeedGivesWayToTheDefault) {
  const Table table = launcherTable();
  struct Case {
    const char* locale;
    const char* timezone;
    const char* keptLocale;
    const char* keptTimezone;
  };
  const Case cases[] = {
      {"de-DE", "Europe/Berlin", "de-DE", "Europe/Berlin"},
      {"de-DE\n", "Europe/Berlin", "en-US", "Europe/Berlin"},
      {"de-DE", "Europe/Berlin\n", "de-DE", "UTC"},
  };
  TempDir root;
  std::vector<std::string> paths;
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    Json file = table.desktops[0];
    file["locale"] = cases[c].locale;
    file["timezone"] = cases[c].timezone;
    const fs::path folder = root.path() / std::to_string(c);
    fs::create_directories(folder);
    paths.push_back((folder / "own.json").string());
    std::ofstream(paths.back()) << text(file);
  }
  runLauncher(kLoadInTurn, paths, root.path());
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    const Json written = readJson(paths[c]);
    EXPECT_EQ(written["locale"], cases[c].keptLocale) << written.dump();
    EXPECT_EQ(written["timezone"], cases[c].keptTimezone) << written.dump();
  }
}

TEST(DesktopPicking, AccountsMadeOneAfterAnotherShareNoDesktopUntilTheTableIsUsedUp) {
  const std::size_t n = launcherTable().desktops.size();
  TempDir root;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i <= n; ++i)
    paths.push_back((root.path() / ("account-" + std::to_string(i) + ".json")).string());
  runLauncher(kLoadInTurn, paths, root.path());
  std::multiset<DesktopKey> desktops;
  for (std::size_t i = 0; i < n; ++i) desktops.insert(keyOf(readJson(paths[i])));
  EXPECT_EQ(std::set<DesktopKey>(desktops.begin(), desktops.end()).size(), n);
  // One more than the table holds shares with exactly one.
  EXPECT_EQ(desktops.count(keyOf(readJson(paths[n]))), 1u);
}

// Released together through a barrier, each launcher checks, where it reads the other accounts' desktops, that
// another open of the pick's lock file is refused: a pick that the lock does not cover shows, whatever the timing.
constexpr const char* kPickOnGo = R"(
import fcntl, os, time
read_others = launcher.other_accounts_desktops
def others_under_lock(path):
    probe = os.open(os.path.join(os.path.dirname(path), ".picking"), os.O_RDWR | os.O_CREAT, 0o600)
    try:
        fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
        open(path + ".unlocked", "w").close()
    except BlockingIOError:
        pass
    finally:
        os.close(probe)
    return read_others(path)
launcher.other_accounts_desktops = others_under_lock
while not os.path.exists(sys.argv[3]):
    time.sleep(0.01)
launcher.load_fingerprint(sys.argv[2])
)";

TEST(DesktopPicking, LaunchersStartingTogetherPickApart) {
  TempDir root;
  const std::string go = (root.path() / "go").string();
  std::vector<std::string> paths;
  std::vector<std::unique_ptr<ServerProcess>> launchers;
  for (int i = 0; i < 8; ++i) {
    paths.push_back((root.path() / ("account-" + std::to_string(i) + ".json")).string());
    launchers.push_back(std::make_unique<ServerProcess>(
        testing::launcherModuleRun(kPickOnGo, {paths.back(), go}, root.path(), "launcher-" + std::to_string(i))));
  }
  std::ofstream{go};
  for (auto& launcher : launchers) {
    ASSERT_TRUE(launcher->waitForExit(std::chrono::seconds(60))) << launcher->logText();
    ASSERT_EQ(launcher->waitStatus(), 0) << launcher->logText();
  }
  std::set<DesktopKey> desktops;
  for (const auto& path : paths) {
    EXPECT_FALSE(fs::exists(path + ".unlocked")) << "picked without holding the lock: " << path;
    desktops.insert(keyOf(readJson(path)));
  }
  EXPECT_EQ(desktops.size(), paths.size());
}

}  // namespace
}  // namespace tolvanic
