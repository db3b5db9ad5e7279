#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace tolvanic {

// A home of its own for a run of the built application: its data, settings and (owner-only) runtime folder in a
// temporary folder, named through the environment the application reads.
class ProgramHome {
 public:
  ProgramHome();

  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path runtime() const { return path() / "runtime"; }
  // HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR, for ServerProcessOptions::env.
  std::vector<std::pair<std::string, std::string>> environment() const;
  // The database file below the data folder, once the application has opened it.
  std::filesystem::path database() const;
  // Waits until the application has opened its database; false when `program` ended or `limit` passed first.
  bool waitForDatabase(ServerProcess& program, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  TempDir folder_;
};

}  // namespace tolvanic
