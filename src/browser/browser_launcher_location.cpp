#include "browser/browser_launcher_location.h"

#include <system_error>

#include "browser/browser_runtime_files.h"

namespace tolvanic {
namespace fs = std::filesystem;

std::optional<fs::path> locateLauncherScript(const LauncherScriptSearch& search) {
  std::vector<fs::path> candidates;
  if (search.mainResourceDirectory) candidates.push_back(*search.mainResourceDirectory / kLauncherScriptName);
  if (!search.isPackagedApp && search.moduleResourceDirectory) {
    candidates.push_back(*search.moduleResourceDirectory / "Resources" / kLauncherScriptName);
    candidates.push_back(*search.moduleResourceDirectory / kLauncherScriptName);
  }
  if (search.developmentDirectory) candidates.push_back(*search.developmentDirectory / kDevelopmentLauncherScriptPath);
  for (const auto& candidate : candidates)
    if (pathExists(candidate)) return candidate;
  return std::nullopt;
}

std::optional<fs::path> developmentDirectory() {
#ifdef TOLVANIC_DEV_PATHS
  std::error_code error;
  auto current = fs::current_path(error);
  if (!error) return current;
#endif
  return std::nullopt;
}

std::vector<fs::path> localCamoufoxSources(const std::optional<fs::path>& developmentDir) {
  std::vector<fs::path> sources;
  if (!developmentDir) return sources;
  for (const auto& base : {*developmentDir, developmentDir->parent_path()}) {
    auto candidate = base / "camoufox/pythonlib";
    if (pathExists(candidate / "pyproject.toml")) sources.push_back(candidate);
  }
  return sources;
}

std::string camoufoxRequirement(const std::optional<fs::path>& developmentDir) {
  auto sources = localCamoufoxSources(developmentDir);
  if (!sources.empty()) return sources.front().string() + "[geoip]";
  return "camoufox[geoip]==0.5.5";
}

}  // namespace tolvanic
