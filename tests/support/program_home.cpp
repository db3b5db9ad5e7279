/*
 * Gives a program under its own directory tree the environment that points there, and finds the
 * database it creates by polling the data folder.
 */
#include "support/program_home.h"

#include <thread>

namespace tolvanic {

ProgramHome::ProgramHome() {
  std::filesystem::create_directories(runtime());
  // XDG requires mode 0700 here; create_directories alone leaves it to the umask.
  std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
}

std::vector<std::pair<std::string, std::string>> ProgramHome::environment() const {
  return {{"HOME", path().string()},
          {"XDG_DATA_HOME", (path() / "data").string()},
          {"XDG_CONFIG_HOME", (path() / "config").string()},
          {"XDG_RUNTIME_DIR", runtime().string()}};
}

std::filesystem::path ProgramHome::database() const {
  std::error_code error;
  // With the error code, a data folder not yet created gives an empty path, not an exception.
  for (std::filesystem::recursive_directory_iterator it(path() / "data", error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".sqlite") return it->path();
  }
  return {};
}

bool ProgramHome::waitForDatabase(ServerProcess& program, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (database().empty()) {
    // Checked after the lookup, so even a zero limit looks once.
    if (!program.running() || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace tolvanic
