/*
 * Clears leftovers of earlier runs out of one folder, choosing entries by file name alone, so it
 * has to run before this process writes files with such names there.
 */
#include "app/stale_runtime_files.h"

#include <system_error>

namespace tolvanic {

bool isStaleRuntimeFileName(std::string_view name) {
  return name.ends_with("-mihomo.yaml") || name.ends_with(".log") || name.starts_with("latency-probe-");
}

void removeStaleRuntimeFiles(const std::filesystem::path& runtimeFolder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(runtimeFolder, error);
  if (error) return;
  for (const auto& entry : entries) {
    if (!isStaleRuntimeFileName(entry.path().filename().string())) continue;
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace tolvanic
