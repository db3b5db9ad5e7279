#pragma once
// Names (README): `Camoufox…` is the account browser, which runs Debian's Chromium.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvanic {

// Where the launcher script may come from. Code is never chosen by the directory the program was started
// from: `developmentDirectory` is filled only in development builds (TOLVANIC_DEV_PATHS).
struct LauncherScriptSearch {
  std::optional<std::filesystem::path> mainResourceDirectory;
  // Whether the program runs from its installed prefix; the browser module's own resources are then
  // not consulted.
  bool isPackagedApp = true;
  std::optional<std::filesystem::path> moduleResourceDirectory;
  std::optional<std::filesystem::path> developmentDirectory;
};

inline constexpr const char* kLauncherScriptName = "camoufox_launcher.py";
// Below a development checkout.
inline constexpr const char* kDevelopmentLauncherScriptPath = "resources/browser/camoufox_launcher.py";

// The first existing candidate: main resources; then, unpackaged only, the module's "Resources/" and
// root; then the development checkout.
std::optional<std::filesystem::path> locateLauncherScript(const LauncherScriptSearch& search);

// The current directory in a development build; nothing in a build for users.
std::optional<std::filesystem::path> developmentDirectory();

// Local Camoufox package sources (development checkouts only): <dir>/camoufox/pythonlib and the same
// under the parent, each counted when it holds "pyproject.toml".
std::vector<std::filesystem::path> localCamoufoxSources(const std::optional<std::filesystem::path>& developmentDir);
// The first local source + "[geoip]", else "camoufox[geoip]==0.5.5".
std::string camoufoxRequirement(const std::optional<std::filesystem::path>& developmentDir);

}  // namespace tolvanic
