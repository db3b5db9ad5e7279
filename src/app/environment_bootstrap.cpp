/*
 * Turns the build's environment value into the folder, secret and settings names, finds the user's
 * data root and ends the process when a start fails. Staging differs from production in all three
 * names, which keeps their data, secrets and settings apart.
 */
#include "app/environment_bootstrap.h"

#include <iostream>

namespace tolvanic {

UnsupportedEnvironmentError::UnsupportedEnvironmentError(const std::string& value)
    : std::runtime_error("unsupported environment \"" + value + "\" (expected \"production\" or \"staging\")") {}

std::optional<std::string> configuredEnvironment() {
#ifdef TOLVANIC_ENVIRONMENT_NAME
  return std::string(TOLVANIC_ENVIRONMENT_NAME);
#else
  return std::nullopt;
#endif
}

EnvironmentSettings environmentSettings(const std::optional<std::string>& configured) {
  const std::string value = configured.value_or("production");
  if (value == "production") return {AppEnvironmentKind::production, "Tolvanic", "Tolvanic", "Tolvanic"};
  if (value == "staging") {
    return {AppEnvironmentKind::staging, "Tolvanic-Staging", "Tolvanic.Staging", "Tolvanic-Staging"};
  }
  throw UnsupportedEnvironmentError(value);
}

std::filesystem::path userDataRoot(const std::function<const char*(const char*)>& getenv) {
  // An unset, empty or relative value falls through to HOME, because an empty path is not
  // absolute.
  if (const char* xdg = getenv("XDG_DATA_HOME"); xdg && std::filesystem::path(xdg).is_absolute()) {
    return std::filesystem::path(xdg);
  }
  if (const char* home = getenv("HOME"); home && std::filesystem::path(home).is_absolute()) {
    return std::filesystem::path(home) / ".local" / "share";
  }
  throw std::runtime_error("no user data folder: neither XDG_DATA_HOME nor HOME is an absolute path");
}

std::string bootstrapFailureMessage(const std::exception& error) {
  return std::string("Failed to bootstrap Tolvanic environment: ") + error.what();
}

void stopWithBootstrapFailure(const std::exception& error) {
  std::cerr << bootstrapFailureMessage(error) << std::endl;
  // Skips static destructors and exit handlers and need not flush streams, so the message above is
  // flushed by std::endl first.
  std::_Exit(EXIT_FAILURE);
}

}  // namespace tolvanic
