#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Which environment this build runs in, and where that puts its data, settings and secrets. The environment is a
// build setting (TOLVANIC_ENVIRONMENT) baked into the binary; any value but "production" or "staging" stops the
// program at start, before anything is touched on disk.
namespace tolvanic {

enum class AppEnvironmentKind { production, staging };

struct EnvironmentSettings {
  AppEnvironmentKind kind = AppEnvironmentKind::production;
  std::string dataFolderName;   // under the user's data folder
  std::string keychainService;  // the Secret Service attribute of our secrets
  std::string settingsName;     // the preferences file and the single-instance names
  friend bool operator==(const EnvironmentSettings&, const EnvironmentSettings&) = default;
};

class UnsupportedEnvironmentError : public std::runtime_error {
 public:
  explicit UnsupportedEnvironmentError(const std::string& value);
};

// The build's environment value, as configured.
std::optional<std::string> configuredEnvironment();

// Absent means production; otherwise exactly "production" or "staging" (no trimming, no change of case).
// Throws UnsupportedEnvironmentError for any other text, the empty one included.
EnvironmentSettings environmentSettings(const std::optional<std::string>& configured);

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share. Throws
// std::runtime_error when neither gives one.
std::filesystem::path userDataRoot(const std::function<const char*(const char*)>& getenv = std::getenv);

// The message of a failed start.
std::string bootstrapFailureMessage(const std::exception& error);
// Writes the message to standard error and ends the process with a failure status.
[[noreturn]] void stopWithBootstrapFailure(const std::exception& error);

// A value built once, by the first reader, from whichever thread; readers that come meanwhile wait for that build.
// A build that throws stops the program (there is no retry).
template <typename T>
class BuiltOnce {
 public:
  using Builder = std::function<T()>;
  explicit BuiltOnce(Builder builder) : builder_(std::move(builder)) {}

  T& get() {
    std::call_once(once_, [this] {
      try {
        value_.emplace(builder_());
      } catch (const std::exception& error) {
        stopWithBootstrapFailure(error);
      }
    });
    return *value_;
  }
  // Ends the value's life before the process does (the application shuts its services down first).
  void reset() { value_.reset(); }

 private:
  Builder builder_;
  std::once_flag once_;
  std::optional<T> value_;
};

}  // namespace tolvanic
