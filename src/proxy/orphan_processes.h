#pragma once

#include <asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

// Finding proxy engine processes left behind by an earlier run of the application.
namespace tolvanic {

// The pids of "/bin/ps -eo pid= -o command=" lines whose command contains `configPath`, in
// listing order. Empty when ps cannot be run.
asio::awaitable<std::vector<pid_t>> processIDsUsingConfig(std::string configPath);

// The same filter over an already captured listing.
std::vector<pid_t> processIDsInListing(std::string_view listing, std::string_view configPath);

// True only when the process runs `enginePath` (the same file, or the same path when the file was
// replaced since) and was given "-f" followed by exactly `configPath`. A process that merely
// mentions the path (an editor, "tail -f", a shell loop) is never ours.
bool isEngineProcessUsingConfig(pid_t pid, const std::string& enginePath, const std::string& configPath);

}  // namespace tolvanic
