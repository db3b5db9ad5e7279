/*
 * Runs engine processes: starts one for a configuration file, waits until it answers, stops it,
 * and kills leftovers of earlier runs. Starting, stopping, log reading and exit handling run on
 * the actor's strand, which is what protects the maps keyed by pid; the list of termination
 * handlers has a lock of its own because it is changed from outside the strand. The strand is free
 * for other work at every co_await, so the coroutines update the maps before they suspend and hold
 * their own shared pointer to a process across the wait. A pid that is missing from a map means
 * its clean-up is already done or under way.
 */
#include "proxy/mihomo_process_controller.h"

#include "async/attempt.h"
#include "async/clock.h"
#include "async/timeout.h"
#include "common/text.h"
#include "common/uuid.h"
#include "proxy/orphan_processes.h"
#include "proxy/private_files.h"
#include "proxy/sidecar_launch_support.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace tolvanic {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLogTailBytes = 4096;
// Limits only the message; the error object keeps the whole log tail in stderr_.
constexpr std::size_t kStartupStderrCharacters = 500;

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> variables;
  // environ itself can be null, for example after clearenv, hence the test before the dereference.
  for (char** entry = environ; entry && *entry; ++entry) variables.emplace_back(*entry);
  return variables;
}

std::string readWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw fs::filesystem_error("cannot read", path, std::error_code(errno ? errno : ENOENT, std::generic_category()));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw fs::filesystem_error("cannot read", path, std::make_error_code(std::errc::io_error));
  return text.str();
}

void removeIgnoringErrors(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

// ---- errors ----

MihomoProcessControllerError MihomoProcessControllerError::logFileCreationFailed(std::string path) {
  // The message is built from `path` before the member takes it by move; the other way round it
  // would name a moved-from string.
  MihomoProcessControllerError error(Kind::logFileCreationFailed, "Could not create mihomo stderr log file at " + path);
  error.path_ = std::move(path);
  return error;
}

MihomoProcessControllerError MihomoProcessControllerError::portNotFoundInConfig(std::string configPath) {
  MihomoProcessControllerError error(Kind::portNotFoundInConfig,
                                     "Could not find mixed-port in mihomo config: " + configPath);
  error.path_ = std::move(configPath);
  return error;
}

MihomoProcessControllerError MihomoProcessControllerError::processExitedDuringStartup(std::int32_t exitCode,
                                                                                      std::string stderrText) {
  MihomoProcessControllerError error(Kind::processExitedDuringStartup,
                                     "mihomo exited during startup (code " + std::to_string(exitCode) +
                                         "): " + graphemePrefix(stderrText, kStartupStderrCharacters));
  error.exitCode_ = exitCode;
  error.stderr_ = std::move(stderrText);
  return error;
}

MihomoProcessControllerError MihomoProcessControllerError::readinessTimeout(NetworkPort port) {
  MihomoProcessControllerError error(Kind::readinessTimeout,
                                     "mihomo did not become ready on port " + std::to_string(port) + " within timeout");
  error.port_ = port;
  return error;
}

MihomoProcessControllerError MihomoProcessControllerError::sidecarPortConflict(NetworkPort port) {
  MihomoProcessControllerError error(
      Kind::sidecarPortConflict,
      "mihomo could not bind local port " + std::to_string(port) + ": already in use by another process");
  error.port_ = port;
  return error;
}

MihomoProcessControllerError MihomoProcessControllerError::controllerPortConflict(NetworkPort port) {
  MihomoProcessControllerError error(
      Kind::controllerPortConflict,
      "mihomo could not bind its controller port " + std::to_string(port) + ": already in use by another process");
  error.port_ = port;
  return error;
}

namespace {

// A port the engine's log says it could not bind: the controller's only when that is the only one named.
MihomoProcessControllerError takenPortError(const std::vector<NetworkPort>& taken, NetworkPort mixedPort,
                                            const std::optional<EngineController>& controller) {
  // With mixed port 7890 and controller port 9090, {9090} blames the controller, while {7890,
  // 9090} blames the mixed port. `taken` must not be empty, since all_of is true for an empty
  // range.
  const bool onlyController =
      controller && std::all_of(taken.begin(), taken.end(), [&](NetworkPort port) { return port == controller->port; });
  return onlyController ? MihomoProcessControllerError::controllerPortConflict(controller->port)
                        : MihomoProcessControllerError::sidecarPortConflict(mixedPort);
}

}  // namespace

// ---- controller ----

asio::awaitable<ProcessHandle> SidecarProcessControlling::startSidecar(std::string configPath,
                                                                       std::string workingDirectory) {
  const CancellationToken never;
  co_return co_await startSidecar(std::move(configPath), std::move(workingDirectory), never);
}

// Instances have to be owned by a shared_ptr, because the coroutines keep the object alive through
// shared_from_this, which throws otherwise.
std::shared_ptr<MihomoProcessController> MihomoProcessController::create(const asio::any_io_executor& executor,
                                                                         MihomoLocator locator,
                                                                         std::vector<std::string> additionalSafePaths,
                                                                         Timing timing) {
  return std::shared_ptr<MihomoProcessController>(
      new MihomoProcessController(executor, std::move(locator), std::move(additionalSafePaths), timing));
}

MihomoProcessController::MihomoProcessController(const asio::any_io_executor& executor, MihomoLocator locator,
                                                 std::vector<std::string> additionalSafePaths, Timing timing)
    : Actor(executor),
      locator_(std::move(locator)),
      additionalSafePaths_(std::move(additionalSafePaths)),
      timing_(timing) {}

void MihomoProcessController::addTerminationHandler(TerminationHandler handler) {
  // A handler added after an exit has been handled is not called for that exit.
  std::lock_guard guard(terminationHandlers_->lock);
  terminationHandlers_->handlers.push_back(std::move(handler));
}

asio::awaitable<ProcessHandle> MihomoProcessController::startSidecar(std::string configPath,
                                                                     std::string workingDirectory,
                                                                     CancellationToken token) {
  return runOnStrand(&MihomoProcessController::startOnStrand, std::move(configPath), std::move(workingDirectory),
                     std::move(token));
}

// The engine path and the ports are settled before anything is touched, so a missing engine or an
// unusable configuration throws without killing a process or deleting a file. From the launch on,
// a failed wait undoes the start before the error reaches the caller.
asio::awaitable<ProcessHandle> MihomoProcessController::startOnStrand(std::string configPath,
                                                                      std::string workingDirectory,
                                                                      CancellationToken token) {
  auto self = shared_from_this();
  const std::string enginePath = locator_.locate();
  const std::string configText = readWholeFile(configPath);
  const auto mixedPort = readMixedPort(configText);
  const auto checked = mixedPort ? networkPort(*mixedPort) : std::nullopt;
  // Port 0 is refused like a missing one: it would let the system choose, and nobody would know
  // where to connect.
  if (!checked || *checked == 0) throw MihomoProcessControllerError::portNotFoundInConfig(configPath);
  const NetworkPort port = *checked;

  const auto controller = readEngineController(configText);

  // Must come before the port checks, or an orphan of this same configuration still holding the
  // port would be reported as a conflict. Sidecars this object is running are spared.
  co_await terminateOnStrand(configPath);
  if (co_await isPortInUse(port)) throw MihomoProcessControllerError::sidecarPortConflict(port);
  if (controller && co_await isPortInUse(controller->port))
    throw MihomoProcessControllerError::controllerPortConflict(controller->port);

  const fs::path working(workingDirectory);
  const fs::path dataDirectory = prepareDataDirectory(configPath, working);
  // The random name gives every launch its own log. Stopping a sidecar forgets the path but leaves
  // the file.
  const fs::path logPath = working / ("mihomo-" + Uuid::random().text() + ".log");
  const int logFd = createPrivateFile(logPath);
  if (logFd < 0) throw MihomoProcessControllerError::logFileCreationFailed(logPath.string());

  ChildProcessOptions options;
  options.executable = enginePath;
  options.arguments = {"-d", dataDirectory.string(), "-f", configPath};
  options.workingDirectory = dataDirectory.string();
  options.environment = environmentWithSafePaths(currentEnvironment(), additionalSafePaths_);
  options.outputDescriptor = logFd;
  options.errorDescriptor = logFd;
  options.sleeper = timing_.sleeper;
  std::weak_ptr<MihomoProcessController> weak = self;
  // The callback holds only a weak pointer, so a running child does not keep the controller alive.
  // Posting to the strand also settles the order: this coroutine occupies the strand and does not
  // suspend between the launch and the map entries below, so even a child that exits at once is
  // handled after it has been recorded.
  auto onExit = [weak, home = strand()](pid_t pid, int status) {
    asio::post(home, [weak, pid, status] {
      if (auto controller = weak.lock()) controller->handleTermination(pid, status);
    });
  };
  std::shared_ptr<ChildProcess> child;
  try {
    child = ChildProcess::launch(strand(), options, onExit);
  } catch (...) {
    // Nothing is recorded under a pid yet, so the folder is removed by its path and not through
    // removeDataDirectory.
    removeIgnoringErrors(dataDirectory);
    close(logFd);
    throw;
  }
  const std::int32_t pid = child->pid();
  runningProcesses_[pid] = child;
  logPathsByPID_[pid] = logPath;
  dataDirectoriesByPID_[pid] = dataDirectory;

  auto readiness = waitUntilReady(port, controller, child, logPath, token);
  // attempt turns an exception into a value because the clean-up has to co_await, which C++ does
  // not allow inside a catch block.
  const auto ready = co_await attempt(std::move(readiness));
  if (const auto& failure = ready.error) {
    // The entries go before the wait, so a stop or log request that arrives meanwhile finds
    // nothing. The data folder goes only after terminate, since the engine may be using it until
    // then. Cancellation during the wait takes this path too.
    runningProcesses_.erase(pid);
    logPathsByPID_.erase(pid);
    co_await child->terminate(timing_.terminationGrace, timing_.killWait);
    removeDataDirectory(pid);
    close(logFd);
    std::rethrow_exception(failure);
  }

  const fs::path pidfile = configPath + ".pid";
  try {
    writePrivateFileAtomically(pidfile, std::to_string(pid));
  } catch (const std::system_error&) {
    // The pid file only helps the next launch's clean-up; the sidecar itself is fine.
  }
  // Recorded even when the write failed; removing a file that is not there is harmless, as
  // removePidfile ignores errors.
  pidfileByPID_[pid] = pidfile;
  close(logFd);  // the child keeps its own copy
  co_return ProcessHandle{pid};
}

fs::path MihomoProcessController::prepareDataDirectory(const fs::path& configPath, const fs::path& workingDirectory) {
  // For "abc-mihomo.yaml" the folder is "sidecars/abc-mihomo". Configurations sharing a working
  // directory therefore need different stems, or one start would wipe the other's folder.
  const fs::path dataDirectory = workingDirectory / "sidecars" / configPath.stem();
  // symlink_status looks at the entry itself, so a dangling link is found and removed as well, and
  // a link's target is left alone.
  if (fs::exists(fs::symlink_status(dataDirectory))) fs::remove_all(dataDirectory);
  ensurePrivateDirectory(workingDirectory);
  ensurePrivateDirectory(workingDirectory / "sidecars");
  ensurePrivateDirectory(dataDirectory);
  const fs::path providers = workingDirectory / "providers";
  ensurePrivateDirectory(providers);
  // The target has to be absolute, because a relative one would be resolved from inside the data
  // folder. Through this link, provider files written to "./providers" outlive the data folder.
  fs::create_directory_symlink(fs::absolute(providers), dataDirectory / "providers");
  return dataDirectory;
}

asio::awaitable<void> MihomoProcessController::waitUntilReady(NetworkPort port,
                                                              std::optional<EngineController> controller,
                                                              std::shared_ptr<ChildProcess> process, fs::path logPath,
                                                              CancellationToken token) {
  // The captures are copies and probeUntilReady takes its arguments by value, so the probe owns
  // what it uses. `this` stays valid because startOnStrand holds a shared pointer while it waits.
  auto probe = [this, port, controller, process, logPath](CancellationToken probeToken) {
    return probeUntilReady(port, controller, process, logPath, probeToken);
  };
  auto bounded =
      withTimeout(std::move(probe), timing_.readinessTimeout, *timing_.sleeper, token);  // named (g++ 12 rule)
  try {
    co_await std::move(bounded);
  } catch (const TimeoutError&) {
    throw MihomoProcessControllerError::readinessTimeout(port);
  }
}

// Polls without a limit of its own: it ends by success, by an exception, or through the token that
// withTimeout hands in. The exit check comes first in each round, so a dead engine is reported
// with its log and not as a timeout.
asio::awaitable<void> MihomoProcessController::probeUntilReady(NetworkPort port,
                                                               std::optional<EngineController> controller,
                                                               std::shared_ptr<ChildProcess> process, fs::path logPath,
                                                               CancellationToken token) {
  for (;;) {
    if (!process->isRunning())
      throw MihomoProcessControllerError::processExitedDuringStartup(process->terminationStatus(),
                                                                     readFileTail(logPath, kLogTailBytes));
    // A listener another program put on the mixed port before the engine could bind it answers SOCKS5 too: only the
    // engine's own controller can say whose it is.
    bool answered = true;
    if (controller) answered = co_await probeEngineController(*controller, port, *timing_.sleeper, token);
    // Without a controller in the configuration, the SOCKS5 answer alone decides.
    if (answered) answered = co_await probeSOCKS5(port, *timing_.sleeper, token);
    if (answered) co_return;
    // An engine may log a failed bind and keep running. Reading the log after each unanswered
    // round reports the conflict at once and does not let the wait run into the timeout.
    if (const auto taken = portsLoggedAsTaken(readFileTail(logPath, kLogTailBytes)); !taken.empty())
      throw takenPortError(taken, port, controller);
    co_await timing_.sleeper->sleep(timing_.readinessInterval, token);
  }
}

asio::awaitable<void> MihomoProcessController::stopSidecar(ProcessHandle handle) {
  return runOnStrand(&MihomoProcessController::stopOnStrand, handle);
}

asio::awaitable<void> MihomoProcessController::stopOnStrand(ProcessHandle handle) {
  auto self = shared_from_this();
  const auto pid = handle.processIdentifier;
  auto found = runningProcesses_.find(pid);
  // An unknown pid, or one that has already exited, is not an error.
  if (found == runningProcesses_.end()) co_return;
  // The copy keeps the process object alive once its map entry is gone. Erasing before the wait
  // means that a second stop for the same pid returns immediately, without waiting for the exit.
  auto process = found->second;
  runningProcesses_.erase(found);
  logPathsByPID_.erase(pid);
  removePidfile(pid);
  co_await process->terminate(timing_.terminationGrace, timing_.killWait);
  removeDataDirectory(pid);
}

// Like removeDataDirectory, this drops its map entry and does nothing when there is none, so the
// stop and exit paths can both call it for one pid.
void MihomoProcessController::removePidfile(std::int32_t pid) {
  auto found = pidfileByPID_.find(pid);
  if (found == pidfileByPID_.end()) return;
  std::error_code ignored;
  fs::remove(found->second, ignored);
  pidfileByPID_.erase(found);
}

void MihomoProcessController::removeDataDirectory(std::int32_t pid) {
  auto found = dataDirectoriesByPID_.find(pid);
  if (found == dataDirectoriesByPID_.end()) return;
  // remove_all does not follow the "providers" symbolic link: the shared folder stays.
  removeIgnoringErrors(found->second);
  dataDirectoriesByPID_.erase(found);
}

// Copes with a pid that a stop has already dropped: the removals find nothing and the handlers
// still run.
void MihomoProcessController::handleTermination(std::int32_t pid, std::int32_t status) {
  runningProcesses_.erase(pid);
  logPathsByPID_.erase(pid);
  removePidfile(pid);
  removeDataDirectory(pid);
  std::vector<TerminationHandler> handlers;
  {
    std::lock_guard guard(terminationHandlers_->lock);
    // The handlers are called on a copy, outside the lock, so one of them may add another handler,
    // which then waits for the next exit. They run on the strand, and a slow one holds up starts
    // and stops.
    handlers = terminationHandlers_->handlers;
  }
  for (const auto& handler : handlers) handler(ProcessHandle{pid}, status);
}

asio::awaitable<std::optional<std::string>> MihomoProcessController::logTail(std::int32_t pid, std::size_t maxBytes) {
  return runOnStrand(&MihomoProcessController::logTailOnStrand, pid, maxBytes);
}

asio::awaitable<std::optional<std::string>> MihomoProcessController::logTailOnStrand(std::int32_t pid,
                                                                                     std::size_t maxBytes) {
  // The path is forgotten when a sidecar stops or exits, before the termination handlers run, so
  // from then on the answer is nullopt although the log file is still there.
  auto found = logPathsByPID_.find(pid);
  if (found == logPathsByPID_.end()) co_return std::nullopt;
  co_return readFileTail(found->second, maxBytes);
}

asio::awaitable<void> MihomoProcessController::cleanupOrphans(std::string directory) {
  static const std::string suffix = "-mihomo.yaml.pid";
  // The names are gathered first because handling each one deletes its pid file from the directory
  // being listed. A directory that cannot be read leaves the list empty.
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  for (const auto& name : names) {
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    // Cutting the four characters of ".pid" turns "abc-mihomo.yaml.pid" into the configuration
    // path. The number stored in the file is not read; processes are found by the configuration
    // they use.
    co_await terminateProcessesUsingConfig((fs::path(directory) / name.substr(0, name.size() - 4)).string());
  }
}

asio::awaitable<void> MihomoProcessController::terminateProcessesUsingConfig(std::string configPath) {
  return runOnStrand(&MihomoProcessController::terminateOnStrand, std::move(configPath));
}

asio::awaitable<void> MihomoProcessController::terminateOnStrand(std::string configPath) {
  auto self = shared_from_this();
  auto candidates = co_await processIDsUsingConfig(configPath);
  std::optional<std::string> enginePath;
  try {
    enginePath = locator_.locate();
  } catch (const MihomoLocatorError&) {
    // Without the engine nothing can be recognised as ours, so nothing is killed.
  }
  // Each candidate is pinned with a pidfd before it is checked, so the kill reaches the process
  // that was checked even if its pid is recycled in between.
  std::vector<int> leftovers;
  for (auto pid : candidates) {
    // Engines this object started itself are not leftovers, even when they use the same
    // configuration.
    if (runningProcesses_.count(pid) || !enginePath) continue;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // The process may have ended since it was listed; there is then nothing to kill.
    if (pidfd < 0) continue;
    if (isEngineProcessUsingConfig(pid, *enginePath, configPath)) {
      leftovers.push_back(pidfd);
    } else {
      close(pidfd);
    }
  }
  // Nothing here waits for the exit itself, so a fixed pause follows the kill. It is skipped when
  // nothing was killed.
  if (!leftovers.empty()) {
    for (int pidfd : leftovers) {
      syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
      close(pidfd);
    }
    // Not cut short by the caller's cancellation: the leftovers must be gone before their files are.
    const CancellationToken never;
    co_await timing_.sleeper->sleep(timing_.orphanKillSettle, never);
  }
  std::error_code ignored;
  // The pid file goes last: cleanupOrphans finds configurations by these files, so an interruption
  // before this point leaves the entry for the next run.
  fs::remove(configPath + ".pid", ignored);
}

}  // namespace tolvanic
