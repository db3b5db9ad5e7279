/*
 * Finds the engine's executable by trying an ordered list of paths and returning the first that
 * can be run. defaultSearchPaths builds the list without checking that anything exists; locate
 * looks at the file system anew on each call, so an engine installed while the application runs is
 * found the next time. When nothing fits, the error carries the places that were tried, both as a
 * list and as readable text.
 */
#include "proxy/mihomo_locator.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace tolvanic {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> absoluteOnly(const std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  for (const auto& path : paths)
    if (fs::path(path).is_absolute()) kept.push_back(path);
  return kept;
}

std::string notFoundText(const std::vector<std::string>& searchedPaths) {
  std::string text =
      "The Clash-compatible proxy engine (mihomo) was not found. Tolvanic does not include it: install mihomo and "
      "place its executable at ";
  if (searchedPaths.empty()) return text + "<prefix>/libexec/tolvanic/mihomo.";
  for (std::size_t i = 0; i < searchedPaths.size(); ++i) {
    // Three paths read "a, b or c." and two read "a or b.".
    if (i > 0) text += i + 1 == searchedPaths.size() ? " or " : ", ";
    text += searchedPaths[i];
  }
  return text + ".";
}

}  // namespace

// The base class is initialised first, so the text is built before the member takes the paths by
// move.
MihomoLocatorError::MihomoLocatorError(std::vector<std::string> searchedPaths)
    : std::runtime_error(notFoundText(searchedPaths)), searchedPaths_(std::move(searchedPaths)) {}

std::vector<std::string> MihomoLocator::defaultSearchPaths(const std::optional<std::string>& configuredPath) {
  std::error_code error;
  auto self = fs::read_symlink("/proc/self/exe", error);
  // If the link cannot be read, the empty path is not absolute, which leaves only the configured
  // location.
  return defaultSearchPaths(configuredPath, error ? std::string() : self.string());
}

std::vector<std::string> MihomoLocator::defaultSearchPaths(const std::optional<std::string>& configuredPath,
                                                           const std::string& executablePath) {
  std::vector<std::string> paths;
  if (configuredPath && fs::path(*configuredPath).is_absolute()) paths.push_back(*configuredPath);
  fs::path executable(executablePath);
  if (executable.is_absolute()) {
    // For "/opt/app/bin/tolvanic" this adds "/opt/app/libexec/tolvanic/mihomo" and then
    // "/opt/app/bin/mihomo".
    auto folder = executable.parent_path();
    paths.push_back((folder.parent_path() / "libexec" / "tolvanic" / "mihomo").lexically_normal().string());
    paths.push_back((folder / "mihomo").string());
  }
  return paths;
}

std::string MihomoLocator::locate() const {
  for (const auto& candidate : searchPaths) {
    fs::path path(candidate);
    if (!path.is_absolute()) continue;
    std::error_code error;
    // status follows symbolic links: a link to an engine counts, a dangling one does not.
    auto status = fs::status(path, error);
    if (error || !fs::exists(status) || fs::is_directory(status)) continue;
    if (access(path.c_str(), X_OK) != 0) continue;
    return candidate;
  }
  throw MihomoLocatorError::binaryNotFound(absoluteOnly(searchPaths));
}

}  // namespace tolvanic
