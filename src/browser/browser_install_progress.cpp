#include "browser/browser_install_progress.h"

namespace tolvanic {

BrowserRuntimeInstallerError::BrowserRuntimeInstallerError(Kind kind, std::optional<BrowserInstallPhase> phase,
                                                           std::string detail, const std::string& description)
    : std::runtime_error(description), kind(kind), phase(phase), detail(std::move(detail)) {}

BrowserRuntimeInstallerError BrowserRuntimeInstallerError::installFailed(BrowserInstallPhase phase,
                                                                         const std::string& underlying) {
  return {Kind::installFailed, phase, underlying,
          "Browser runtime install failed at " + std::string(rawText(phase)) + ": " + underlying};
}

BrowserRuntimeInstallerError BrowserRuntimeInstallerError::bundledRuntimeInvalid(const std::string& reason) {
  return {Kind::bundledRuntimeInvalid, std::nullopt, reason, "The bundled browser runtime is invalid: " + reason};
}

BrowserRuntimeInstallerError BrowserRuntimeInstallerError::alreadyInProgress() {
  return {Kind::alreadyInProgress, std::nullopt, {}, "A browser runtime installation is already in progress."};
}

BrowserRuntimeInstallerError BrowserRuntimeInstallerError::launcherScriptMissing() {
  return {Kind::launcherScriptMissing, std::nullopt, {}, "camoufox_launcher.py not found in bundle resources."};
}

BrowserRuntimeInstallerError BrowserRuntimeInstallerError::bundledRuntimeMissing() {
  return {Kind::bundledRuntimeMissing,
          std::nullopt,
          {},
          "The bundled browser runtime is missing from Tolvanic. Reinstall the app."};
}

}  // namespace tolvanic
