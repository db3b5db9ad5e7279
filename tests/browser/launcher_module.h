#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/server_process.h"

namespace tolvanic::testing {

// python3 running `body` with the launcher script imported as `launcher` and `args` as sys.argv[2:] (sys.argv[1] is
// the launcher's path), its output in `<logDirectory>/<name>.log`. Needs TOLVANIC_LAUNCHER_SCRIPT.
inline ServerProcessOptions launcherModuleRun(const std::string& body, std::vector<std::string> args,
                                              const std::filesystem::path& logDirectory, std::string name) {
  std::vector<std::string> arguments{"-c",
                                     "import importlib.util, sys\n"
                                     "spec = importlib.util.spec_from_file_location(\"launcher\", sys.argv[1])\n"
                                     "launcher = importlib.util.module_from_spec(spec)\n"
                                     "spec.loader.exec_module(launcher)\n" +
                                         body,
                                     TOLVANIC_LAUNCHER_SCRIPT};
  arguments.insert(arguments.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return {.program = "python3", .args = std::move(arguments), .logDirectory = logDirectory, .name = std::move(name)};
}

}  // namespace tolvanic::testing
