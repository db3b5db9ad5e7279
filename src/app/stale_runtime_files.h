#pragma once

#include <filesystem>
#include <string_view>

namespace tolvanic {

// True for the files an earlier run leaves in the runtime folder that no later run reads: engine configurations
// ("-mihomo.yaml"), logs (".log") and latency probes ("latency-probe-"). Pid files stay for the orphan clean-up.
bool isStaleRuntimeFileName(std::string_view name);

// Removes those files from the folder itself (not below it). A folder that cannot be listed (the first run has
// none) and an entry that cannot be removed are passed over silently.
void removeStaleRuntimeFiles(const std::filesystem::path& runtimeFolder);

}  // namespace tolvanic
