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

BrowserInstallProgressStream::BrowserInstallProgressStream(std::shared_ptr<AsyncQueue<BrowserInstallProgress>> queue,
                                                           std::function<void()> onEnd)
    : queue_(std::move(queue)), onEnd_(std::move(onEnd)) {}

BrowserInstallProgressStream& BrowserInstallProgressStream::operator=(BrowserInstallProgressStream&& other) noexcept {
  if (this != &other) {
    if (auto onEnd = std::exchange(onEnd_, nullptr)) onEnd();
    queue_ = std::move(other.queue_);
    onEnd_ = std::exchange(other.onEnd_, nullptr);
  }
  return *this;
}

BrowserInstallProgressStream::~BrowserInstallProgressStream() {
  if (auto onEnd = std::exchange(onEnd_, nullptr)) onEnd();
}

asio::awaitable<std::optional<BrowserInstallProgress>> BrowserInstallProgressStream::next(CancellationToken token) {
  return queue_->pop(std::move(token));
}

}  // namespace tolvanic
