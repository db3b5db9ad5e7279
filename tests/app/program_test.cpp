// The built program, run as a user runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tolvanic {
namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program with `arguments` where there is no display at all.
Outcome runWithoutDisplay(const std::string& arguments) {
  TempDir folder;
  const auto out = folder.path() / "out";
  const auto err = folder.path() / "err";
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME='" +
                              (folder.path() / "data").string() + "' XDG_CONFIG_HOME='" +
                              (folder.path() / "config").string() + "' '" + TOLVANIC_PROGRAM + "' " + arguments +
                              " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int raw = std::system(command.c_str());
  Outcome outcome;
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  outcome.out = fileText(out);
  outcome.err = fileText(err);
  // Answering the command line touches nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "data")) << arguments;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "config")) << arguments;
  return outcome;
}

TEST(Program, AnswersHelpAndVersionOnStandardOutputWithoutADisplay) {
  const std::string version = std::string("Tolvanic ") + TOLVANIC_VERSION + "\n";
  struct Row {
    std::string arguments;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows{
      {"--version", {version}},
      {"-v", {version}},
      {"--help", {"Usage: ", "tolvanic [options] [links...]", "--help", "--version", "tolvanic:// links to open."}},
      {"-h", {"Usage: ", "--version"}},
      {"--help-all", {"Usage: ", "--version"}},
      {"tolvanic://message --help", {"Usage: "}},
      {"-platform xcb --version", {version}},
  };
  for (const auto& row : rows) {
    const auto outcome = runWithoutDisplay(row.arguments);
    EXPECT_EQ(outcome.status, 0) << row.arguments << ": " << outcome.err;
    EXPECT_EQ(outcome.err, "") << row.arguments;
    for (const auto& text : row.expected) EXPECT_NE(outcome.out.find(text), std::string::npos) << row.arguments;
  }
  EXPECT_EQ(runWithoutDisplay("--version").out, version);
}

}  // namespace
}  // namespace tolvanic
