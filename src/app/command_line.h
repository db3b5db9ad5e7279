#pragma once

#include <optional>

// The options a desktop application answers without starting: --help (and --help-all) and --version, printed on
// standard output without a display or a window. Every other argument is left to the application (deep links, Qt's
// own options).
namespace tolvanic {

// Answers --help, --help-all or --version on standard output and ends the process; returns nothing when none of
// them is asked for, and the application starts.
std::optional<int> answerInformationOptions(int argc, char** argv);

}  // namespace tolvanic
