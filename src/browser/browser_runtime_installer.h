#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "async/actor.h"
#include "async/task.h"
#include "browser/browser_install_progress.h"
#include "browser/browser_runtime_directory.h"
#include "browser/browser_shell_runner.h"
#include "domain/deferred_localized_text.h"

namespace tolvanic {

// What the windows read of the installer.
class BrowserRuntimeProviding {
 public:
  virtual ~BrowserRuntimeProviding() = default;
  virtual asio::awaitable<bool> isRuntimeInstalled() = 0;
  virtual asio::awaitable<std::optional<BrowserRuntimeManifest>> installedManifest() = 0;
  // Reports published after this call; see BrowserInstallProgressStream.
  virtual asio::awaitable<BrowserInstallProgressStream> installProgress() = 0;
};

class BrowserRuntimeManaging : public BrowserRuntimeProviding {
 public:
  // `force` false: make sure a runtime is installed; true: install again.
  virtual asio::awaitable<BrowserRuntimeManifest> installRuntime(bool force) = 0;
};

// The route that builds the runtime from the network. Switched off in the application; when used, the
// uv archive must match `uvPinnedSHA256` before it is unpacked.
struct BrowserNetworkInstallSettings {
  std::vector<std::filesystem::path> pythonCandidates{"/usr/local/bin/python3.13", "/usr/local/bin/python3.12",
                                                      "/usr/local/bin/python3.11", "/usr/local/bin/python3.10",
                                                      "/usr/local/bin/python3",    "/usr/bin/python3.13",
                                                      "/usr/bin/python3.12",       "/usr/bin/python3.11",
                                                      "/usr/bin/python3.10",       "/usr/bin/python3"};
  std::string uvRelease = "0.12.7";
  std::string uvAssetName = "uv-x86_64-unknown-linux-gnu.tar.gz";
  std::string uvDownloadBase = "https://github.com/astral-sh/uv/releases/download/";
  // 64 lower-case hexadecimal digits; the download is refused while it is not set.
  std::string uvPinnedSHA256;
  std::string curl = "/usr/bin/curl";
  std::string sha256sum = "/usr/bin/sha256sum";
  std::string mv = "/bin/mv";
  std::optional<std::filesystem::path> developmentDirectory;
};

// Puts the browser runtime in place: offline from the archive shipped with the application (checksum,
// unpack into a staging folder, restore native code, check, swap in with a backup, "runtime.json"), or
// from the network when allowed. One installation at a time: callers arriving meanwhile join it, and a
// caller that stops waiting does not stop it. Every report goes to every current subscriber.
class BrowserRuntimeInstaller final : public Actor,
                                      public BrowserRuntimeManaging,
                                      public std::enable_shared_from_this<BrowserRuntimeInstaller> {
 public:
  using LauncherScriptLocator = std::function<std::optional<std::filesystem::path>()>;

  static std::shared_ptr<BrowserRuntimeInstaller> make(const asio::any_io_executor& executor,
                                                       BrowserRuntimeDirectory layout,
                                                       std::shared_ptr<BrowserShellRunning> shell,
                                                       LauncherScriptLocator locateLauncherScript,
                                                       bool allowNetworkInstallation,
                                                       BrowserNetworkInstallSettings networkSettings);

  asio::awaitable<bool> isRuntimeInstalled() override;
  asio::awaitable<std::optional<BrowserRuntimeManifest>> installedManifest() override;
  asio::awaitable<BrowserInstallProgressStream> installProgress() override;
  asio::awaitable<BrowserRuntimeManifest> installRuntime(bool force) override;

  // The number of current subscribers.
  asio::awaitable<std::size_t> subscriberCount();

 private:
  using Command = std::pair<std::string, std::vector<std::string>>;
  using Environment = std::map<std::string, std::string>;

  BrowserRuntimeInstaller(const asio::any_io_executor& executor, BrowserRuntimeDirectory layout,
                          std::shared_ptr<BrowserShellRunning> shell, LauncherScriptLocator locateLauncherScript,
                          bool allowNetworkInstallation, BrowserNetworkInstallSettings networkSettings);

  void publishProgress(const BrowserInstallProgress& progress);
  void log(std::string text);
  // A step of the installer's own, told in the user's words: the report carries the text's plain-string form.
  void logStep(const DeferredLocalizedText& step);
  asio::awaitable<BrowserRuntimeManifest> performInstallation();
  asio::awaitable<BrowserRuntimeManifest> installBundledRuntime(BrowserBundledRuntime runtime);
  BrowserRuntimeManifest activateBundledRuntime(const BrowserBundledRuntime& runtime,
                                                const std::filesystem::path& staging,
                                                const std::filesystem::path& target);
  asio::awaitable<void> runLoggedStep(std::vector<Command> commands, BrowserInstallPhase phase,
                                      Environment environment);

  asio::awaitable<BrowserRuntimeManifest> installFromNetwork();
  asio::awaitable<std::optional<std::pair<std::string, std::string>>> detectPythonVersion();
  asio::awaitable<void> downloadUV();
  asio::awaitable<void> installPackages(bool useVenvPip);
  asio::awaitable<std::optional<std::string>> collectCommandOutput(std::string executable,
                                                                   std::vector<std::string> arguments);
  Environment uvEnvironment() const;

  const BrowserRuntimeDirectory layout_;
  const std::shared_ptr<BrowserShellRunning> shell_;
  const LauncherScriptLocator locateLauncherScript_;
  const bool allowNetworkInstallation_;
  const BrowserNetworkInstallSettings network_;
  bool inFlightInstallation_ = false;
  std::shared_ptr<Task<BrowserRuntimeManifest>> inFlightInstall_;
  std::unordered_map<Uuid, std::shared_ptr<AsyncQueue<BrowserInstallProgress>>> progressContinuations_;
};

}  // namespace tolvanic
