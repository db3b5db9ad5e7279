#pragma once
// Names (README): `Mihomo…` is the proxy engine child process (a Clash-compatible engine).

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvanic {

// Tolvanic does not ship the engine: the text names it and every place it was looked for, which is where the user
// puts it.
class MihomoLocatorError : public std::runtime_error {
 public:
  enum class Kind { binaryNotFound };
  static MihomoLocatorError binaryNotFound(std::vector<std::string> searchedPaths) {
    return MihomoLocatorError(std::move(searchedPaths));
  }
  Kind kind() const { return Kind::binaryNotFound; }
  const std::vector<std::string>& searchedPaths() const { return searchedPaths_; }
  friend bool operator==(const MihomoLocatorError& a, const MihomoLocatorError& b) { return a.kind() == b.kind(); }

 private:
  explicit MihomoLocatorError(std::vector<std::string> searchedPaths);
  std::vector<std::string> searchedPaths_;
};

// Where the proxy engine is looked for: absolute paths, tried in order. Relative entries are never
// used, so the engine cannot be picked up from whatever folder the application was started in.
struct MihomoLocator {
  std::vector<std::string> searchPaths;

  // The engine's location from the application's settings (when set), then the engine installed
  // with the application: "../libexec/tolvanic/mihomo" and "mihomo" beside its executable.
  static std::vector<std::string> defaultSearchPaths(const std::optional<std::string>& configuredPath);
  // The same, relative to the given executable path (for tests).
  static std::vector<std::string> defaultSearchPaths(const std::optional<std::string>& configuredPath,
                                                     const std::string& executablePath);

  // The first absolute search path naming an existing, executable file that is not a directory.
  // Throws MihomoLocatorError::binaryNotFound with the absolute search paths.
  std::string locate() const;
};

}  // namespace tolvanic
