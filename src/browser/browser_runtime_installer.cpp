#include "browser/browser_runtime_installer.h"

#include <asio/post.hpp>

#include <system_error>

#include "browser/browser_launcher_location.h"
#include "browser/browser_runtime_files.h"
#include "common/text.h"

namespace tolvanic {
namespace fs = std::filesystem;
namespace {

using Phase = BrowserInstallPhase;
using Error = BrowserRuntimeInstallerError;

BrowserInstallProgress phaseReport(Phase phase) { return {BrowserInstallProgress::Phase{phase}}; }

std::string lowercased(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool isLowerHexDigest(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

const std::map<std::string, std::string> kNoEnvironment;

void removeIgnoringErrors(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Removes the staging folder when the offline route leaves, whatever way it leaves.
struct StagingCleanup {
  fs::path staging;
  ~StagingCleanup() { removeIgnoringErrors(staging); }
};

}  // namespace

std::shared_ptr<BrowserRuntimeInstaller> BrowserRuntimeInstaller::make(const asio::any_io_executor& executor,
                                                                       BrowserRuntimeDirectory layout,
                                                                       std::shared_ptr<BrowserShellRunning> shell,
                                                                       LauncherScriptLocator locateLauncherScript,
                                                                       bool allowNetworkInstallation,
                                                                       BrowserNetworkInstallSettings networkSettings) {
  return std::shared_ptr<BrowserRuntimeInstaller>(
      new BrowserRuntimeInstaller(executor, std::move(layout), std::move(shell), std::move(locateLauncherScript),
                                  allowNetworkInstallation, std::move(networkSettings)));
}

BrowserRuntimeInstaller::BrowserRuntimeInstaller(const asio::any_io_executor& executor, BrowserRuntimeDirectory layout,
                                                 std::shared_ptr<BrowserShellRunning> shell,
                                                 LauncherScriptLocator locateLauncherScript,
                                                 bool allowNetworkInstallation,
                                                 BrowserNetworkInstallSettings networkSettings)
    : Actor(executor),
      layout_(std::move(layout)),
      shell_(std::move(shell)),
      locateLauncherScript_(std::move(locateLauncherScript)),
      allowNetworkInstallation_(allowNetworkInstallation),
      network_(std::move(networkSettings)) {}

asio::awaitable<bool> BrowserRuntimeInstaller::isRuntimeInstalled() {
  auto self = shared_from_this();
  return callOnStrand([self] { return self->layout_.isRuntimeInstalled(); });
}

asio::awaitable<std::optional<BrowserRuntimeManifest>> BrowserRuntimeInstaller::installedManifest() {
  auto self = shared_from_this();
  return callOnStrand([self] { return self->layout_.readInstalledManifest(); });
}

asio::awaitable<std::size_t> BrowserRuntimeInstaller::subscriberCount() {
  auto self = shared_from_this();
  return callOnStrand([self] { return self->progressContinuations_.size(); });
}

asio::awaitable<BrowserInstallProgressStream> BrowserRuntimeInstaller::installProgress() {
  auto self = shared_from_this();
  return callOnStrand([self] {
    const Uuid id = Uuid::random();
    auto queue = std::make_shared<AsyncQueue<BrowserInstallProgress>>(kBufferedInstallReports);
    self->progressContinuations_[id] = queue;
    std::weak_ptr<BrowserRuntimeInstaller> weak = self;
    auto onEnd = [weak, id] {
      if (auto installer = weak.lock())
        asio::post(installer->strand(), [installer, id] { installer->progressContinuations_.erase(id); });
    };
    return BrowserInstallProgressStream(std::move(queue), std::move(onEnd));
  });
}

void BrowserRuntimeInstaller::publishProgress(const BrowserInstallProgress& progress) {
  for (auto& [id, queue] : progressContinuations_) queue->push(progress);
}

void BrowserRuntimeInstaller::log(std::string text) { publishProgress({BrowserInstallProgress::Log{std::move(text)}}); }

void BrowserRuntimeInstaller::logStep(const DeferredLocalizedText& step) { log(step.serializedString()); }

asio::awaitable<BrowserRuntimeManifest> BrowserRuntimeInstaller::installRuntime(bool force) {
  auto self = shared_from_this();
  auto body = [self, force]() -> asio::awaitable<BrowserRuntimeManifest> {
    if (!force) {
      auto installed = self->layout_.readInstalledManifest();
      if (installed && self->layout_.isRuntimeInstalled()) co_return *installed;
    }
    if (auto running = self->inFlightInstall_) co_return co_await running->result();
    if (self->inFlightInstallation_) throw Error::alreadyInProgress();
    self->inFlightInstallation_ = true;
    std::weak_ptr<BrowserRuntimeInstaller> weak = self;
    auto installation = [weak]() -> asio::awaitable<BrowserRuntimeManifest> {
      auto installer = weak.lock();
      if (!installer) throw CancellationError();
      try {
        auto manifest = co_await installer->performInstallation();
        installer->publishProgress({BrowserInstallProgress::Completed{manifest}});
        co_return manifest;
      } catch (const CancellationError&) {
        throw;
      } catch (const std::exception& error) {
        installer->publishProgress({BrowserInstallProgress::Failed{error.what()}});
        throw;
      }
    };
    // A root token: a caller that stops waiting does not cancel the installation.
    auto task =
        std::make_shared<Task<BrowserRuntimeManifest>>(spawn(self->strand(), CancellationToken{}, installation));
    self->inFlightInstall_ = task;
    struct Idle {
      BrowserRuntimeInstaller* installer;
      ~Idle() {
        installer->inFlightInstallation_ = false;
        installer->inFlightInstall_.reset();
      }
    } idle{self.get()};
    co_return co_await task->result();
  };
  return runOnStrand(std::move(body));
}

asio::awaitable<BrowserRuntimeManifest> BrowserRuntimeInstaller::performInstallation() {
  if (!locateLauncherScript_ || !locateLauncherScript_()) throw Error::launcherScriptMissing();
  if (layout_.bundledRuntime) co_return co_await installBundledRuntime(*layout_.bundledRuntime);
  if (allowNetworkInstallation_) co_return co_await installFromNetwork();
  throw Error::bundledRuntimeMissing();
}

asio::awaitable<void> BrowserRuntimeInstaller::runLoggedStep(std::vector<Command> commands, BrowserInstallPhase phase,
                                                             Environment environment) {
  std::weak_ptr<BrowserRuntimeInstaller> weak = weak_from_this();
  // Lines arrive on the reading thread; each is published on the strand, in arrival order.
  ShellLineHandler onLine = [weak](const std::string& line) {
    if (auto installer = weak.lock())
      asio::post(installer->strand(), [weak, line] {
        if (auto alive = weak.lock()) alive->log(line);
      });
  };
  for (auto& [executable, arguments] : commands) {
    try {
      const CancellationToken never;
      co_await shell_->run(executable, arguments, environment, onLine, never);
    } catch (const BrowserShellError& error) {
      throw Error::installFailed(phase, error.what());
    } catch (const CancellationError&) {
      throw;
    } catch (const Error&) {
      throw;
    } catch (const std::exception& error) {
      throw Error::installFailed(phase, error.what());
    }
  }
}

asio::awaitable<BrowserRuntimeManifest> BrowserRuntimeInstaller::installBundledRuntime(BrowserBundledRuntime runtime) {
  const auto& manifest = runtime.manifest;
  publishProgress(phaseReport(Phase::locatingPython));
  logStep("Checking the browser components that came with Tolvanic…");
  const fs::path archive = runtime.archiveURL();
  std::string digest;
  try {
    digest = fileSHA256Hex(archive);
  } catch (const std::system_error& error) {
    throw Error::bundledRuntimeInvalid("could not read " + archive.filename().string() + ": " + error.code().message());
  }
  if (digest != lowercased(manifest.archiveSHA256))
    throw Error::bundledRuntimeInvalid("archive checksum mismatch (expected " + manifest.archiveSHA256 + ", got " +
                                       digest + ")");
  const auto target = layout_.bundledRuntimeDirectory();
  if (!target) throw Error::bundledRuntimeInvalid("installation path is unavailable");
  const fs::path parent = target->parent_path();
  const fs::path staging = parent / ("." + manifest.runtimeVersion + ".staging-" + Uuid::random().text());
  try {
    fs::create_directories(parent);
    fs::permissions(layout_.root, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory(staging);
    fs::permissions(staging, fs::perms::owner_all, fs::perm_options::replace);
  } catch (const fs::filesystem_error& error) {
    throw Error::bundledRuntimeInvalid("could not prepare the local runtime directory: " + error.code().message());
  }
  StagingCleanup cleanup{staging};
  publishProgress(phaseReport(Phase::installingPackages));
  logStep("Unpacking the browser components on this computer; nothing is downloaded…");
  std::vector<Command> unpack{{"/usr/bin/tar", {"-xzf", archive.string(), "-C", staging.string()}}};
  co_await runLoggedStep(std::move(unpack), Phase::installingPackages, kNoEnvironment);
  auto installed = activateBundledRuntime(runtime, staging, *target);
  publishProgress(phaseReport(Phase::fetchingBrowser));
  logStep("The browser components are ready.");
  publishProgress(phaseReport(Phase::writingManifest));
  try {
    layout_.writeManifest(installed);
  } catch (const std::exception& error) {
    throw Error::installFailed(Phase::writingManifest, error.what());
  }
  co_return installed;
}

BrowserRuntimeManifest BrowserRuntimeInstaller::activateBundledRuntime(const BrowserBundledRuntime& runtime,
                                                                       const fs::path& staging,
                                                                       const fs::path& target) {
  const auto& manifest = runtime.manifest;
  const fs::path contents = runtime.contentsDirectory();
  const std::string stagingPrefix = fs::canonical(staging).string() + "/";
  // A destination inside the staging folder even after its links are resolved.
  auto destinationFor = [&](const BrowserBundledNativeFile& entry) -> std::optional<fs::path> {
    if (!isSafeRelativePath(entry.runtimeRelativePath)) return std::nullopt;
    const fs::path destination = staging / entry.runtimeRelativePath;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(destination, error);
    if (error || !resolved.string().starts_with(stagingPrefix)) return std::nullopt;
    return destination;
  };
  for (const auto& entry : manifest.nativeFiles.value_or(std::vector<BrowserBundledNativeFile>{})) {
    auto destination = destinationFor(entry);
    if (!destination || !isRegularFile(contents / entry.bundleRelativePath))
      throw Error::bundledRuntimeInvalid("invalid native code path");
    try {
      fs::create_directories(destination->parent_path());
      fs::copy_file(contents / entry.bundleRelativePath, *destination, fs::copy_options::overwrite_existing);
    } catch (const fs::filesystem_error& error) {
      throw Error::bundledRuntimeInvalid("could not restore native browser code: " + error.code().message());
    }
  }
  for (const auto& entry : manifest.nativeBundles.value_or(std::vector<BrowserBundledNativeFile>{})) {
    auto destination = destinationFor(entry);
    if (!destination || !isValidBrowserAppBundle(contents / entry.bundleRelativePath))
      throw Error::bundledRuntimeInvalid("invalid signed browser bundle");
    fs::create_directories(destination->parent_path());
    fs::copy(contents / entry.bundleRelativePath, *destination,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
  }
  if (!isExecutableFile(staging / manifest.pythonRelativePath) ||
      !pathExists(staging / manifest.camoufoxCacheRelativePath) ||
      !isExecutableFile(staging / manifest.browserExecutableRelativePath))
    throw Error::bundledRuntimeInvalid("the unpacked Camoufox " + manifest.browserVersion + " payload is incomplete");

  const fs::path backup = target.parent_path() / ("." + manifest.runtimeVersion + ".backup-" + Uuid::random().text());
  bool backedUp = false;
  std::error_code error;
  if (fs::exists(target, error)) {
    fs::rename(target, backup, error);
    if (error) throw Error::bundledRuntimeInvalid("could not activate the local runtime: " + error.message());
    backedUp = true;
  }
  fs::rename(staging, target, error);
  if (error) {
    std::error_code ignored;
    if (backedUp && !fs::exists(target, ignored) && fs::exists(backup, ignored)) fs::rename(backup, target, ignored);
    throw Error::bundledRuntimeInvalid("could not activate the local runtime: " + error.message());
  }
  if (backedUp) removeIgnoringErrors(backup);

  BrowserRuntimeManifest installed;
  installed.pythonVersion = manifest.pythonVersion;
  installed.camoufoxSource = "bundled:camoufox==" + manifest.camoufoxVersion;
  installed.installedAt = Timestamp::now();
  installed.venvPath = layout_.pythonExecutableURL().parent_path().parent_path().string();
  installed.runtimeVersion = runtime.installIdentifier();
  return installed;
}

// Network route.

BrowserRuntimeInstaller::Environment BrowserRuntimeInstaller::uvEnvironment() const {
  return {{"UV_PYTHON_INSTALL_DIR", layout_.managedPythonDirectory().string()}};
}

asio::awaitable<BrowserRuntimeManifest> BrowserRuntimeInstaller::installFromNetwork() {
  {
    std::error_code ignored;
    fs::create_directories(layout_.root, ignored);
    fs::permissions(layout_.root, fs::perms::owner_all, fs::perm_options::replace, ignored);
  }
  publishProgress(phaseReport(Phase::locatingPython));
  std::string pythonVersion;
  if (auto found = co_await detectPythonVersion()) {
    const auto& [path, version] = *found;
    log("using system Python " + version + " at " + path);
    publishProgress(phaseReport(Phase::creatingVenv));
    std::vector<Command> venv{{path, {"-m", "venv", layout_.venvDirectory().string()}}};
    co_await runLoggedStep(std::move(venv), Phase::creatingVenv, kNoEnvironment);
    co_await installPackages(true);
    pythonVersion = version;
  } else {
    log("no system Python >= 3.10 found; installing managed CPython via uv");
    publishProgress(phaseReport(Phase::installingPython));
    co_await downloadUV();
    const std::string uv = layout_.uvExecutableURL().string();
    std::vector<Command> python{{uv, {"python", "install", "3.12"}}};
    const auto uvVariables = uvEnvironment();
    co_await runLoggedStep(std::move(python), Phase::installingPython, uvVariables);
    publishProgress(phaseReport(Phase::creatingVenv));
    std::vector<Command> venv{{uv, {"venv", layout_.venvDirectory().string(), "--python", "3.12"}}};
    co_await runLoggedStep(std::move(venv), Phase::creatingVenv, uvVariables);
    co_await installPackages(false);
    pythonVersion = "3.12 (uv-managed)";
  }
  publishProgress(phaseReport(Phase::fetchingBrowser));
  std::vector<Command> fetch{{layout_.venvExecutable("bin/camoufox").string(), {"fetch"}}};
  co_await runLoggedStep(std::move(fetch), Phase::fetchingBrowser, kNoEnvironment);
  publishProgress(phaseReport(Phase::writingManifest));
  BrowserRuntimeManifest manifest{pythonVersion, camoufoxRequirement(network_.developmentDirectory), Timestamp::now(),
                                  layout_.venvDirectory().string(), std::nullopt};
  try {
    layout_.writeManifest(manifest);
  } catch (const std::exception& error) {
    throw Error::installFailed(Phase::writingManifest, error.what());
  }
  co_return manifest;
}

asio::awaitable<std::optional<std::pair<std::string, std::string>>> BrowserRuntimeInstaller::detectPythonVersion() {
  for (const auto& candidate : network_.pythonCandidates) {
    if (!isExecutableFile(candidate)) continue;
    std::vector<std::string> versionQuery{"-c", "import sys; print('{}.{}'.format(*sys.version_info[:2]))"};
    auto reported = co_await collectCommandOutput(candidate.string(), std::move(versionQuery));
    if (!reported) continue;
    auto version = parsePythonVersion(*reported);
    if (!version) continue;
    const auto [major, minor] = *version;
    if (!(major > 3 || (major == 3 && minor > 9))) continue;
    std::vector<std::string> versionFlag{"--version"};
    auto text = co_await collectCommandOutput(candidate.string(), std::move(versionFlag));
    co_return std::pair{candidate.string(), trimWhitespaceAndNewlines(text ? *text : *reported)};
  }
  co_return std::nullopt;
}

asio::awaitable<void> BrowserRuntimeInstaller::downloadUV() {
  {
    std::error_code ignored;
    fs::create_directories(layout_.uvExecutableURL().parent_path(), ignored);
  }
  const fs::path download = layout_.root / network_.uvAssetName;
  std::vector<Command> fetch{
      {network_.curl,
       {"-fsSL", "-o", download.string(), network_.uvDownloadBase + network_.uvRelease + "/" + network_.uvAssetName}}};
  co_await runLoggedStep(std::move(fetch), Phase::installingPython, kNoEnvironment);
  std::vector<std::string> digestArguments{download.string()};
  auto output = co_await collectCommandOutput(network_.sha256sum, std::move(digestArguments));
  const std::string reported = trimWhitespaceAndNewlines(output.value_or(""));
  // An unset or malformed pin never matches: nothing downloaded is unpacked unchecked.
  if (!isLowerHexDigest(network_.uvPinnedSHA256) || !reported.starts_with(network_.uvPinnedSHA256))
    throw Error::installFailed(Phase::installingPython, "uv tarball checksum mismatch: expected " +
                                                            network_.uvPinnedSHA256 + ", got " + reported);
  const std::string unpacked = network_.uvAssetName.substr(0, network_.uvAssetName.size() - 7);
  std::vector<Command> install{
      {"/usr/bin/tar", {"-xzf", download.string(), "-C", layout_.root.string()}},
      {network_.mv, {(layout_.root / unpacked / "uv").string(), layout_.uvExecutableURL().string()}}};
  co_await runLoggedStep(std::move(install), Phase::installingPython, kNoEnvironment);
}

asio::awaitable<void> BrowserRuntimeInstaller::installPackages(bool useVenvPip) {
  publishProgress(phaseReport(Phase::installingPackages));
  const std::string requirement = camoufoxRequirement(network_.developmentDirectory);
  log("installing " + requirement);
  const std::string python = layout_.pythonExecutableURL().string();
  if (useVenvPip) {
    std::vector<Command> pip{{python, {"-m", "pip", "install", "--upgrade", "pip"}},
                             {python, {"-m", "pip", "install", requirement}}};
    co_await runLoggedStep(std::move(pip), Phase::installingPackages, kNoEnvironment);
  } else {
    std::vector<Command> pip{{layout_.uvExecutableURL().string(), {"pip", "install", "--python", python, requirement}}};
    const auto uvVariables = uvEnvironment();
    co_await runLoggedStep(std::move(pip), Phase::installingPackages, uvVariables);
  }
}

asio::awaitable<std::optional<std::string>> BrowserRuntimeInstaller::collectCommandOutput(
    std::string executable, std::vector<std::string> arguments) {
  struct OutputBox {
    std::mutex lock;
    std::vector<std::string> lines;
  };
  auto box = std::make_shared<OutputBox>();
  ShellLineHandler onLine = [box](const std::string& line) {
    std::lock_guard guard(box->lock);
    box->lines.push_back(line);
  };
  try {
    const CancellationToken never;
    co_await shell_->run(executable, arguments, kNoEnvironment, onLine, never);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  std::lock_guard guard(box->lock);
  std::string text;
  for (std::size_t i = 0; i < box->lines.size(); ++i) text += (i ? "\n" : "") + box->lines[i];
  co_return text;
}

}  // namespace tolvanic
