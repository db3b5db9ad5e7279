#pragma once
// Names (README): `Mihomo…` is the proxy engine child process (a Clash-compatible engine).

#include "async/actor.h"
#include "async/cancellation.h"
#include "async/child_process.h"
#include "async/clock.h"
#include "common/network_port.h"
#include "domain/classified_error.h"
#include "proxy/mihomo_locator.h"
#include "proxy/sidecar_launch_support.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvanic {

// A running proxy engine child, by its process id.
struct ProcessHandle {
  std::int32_t processIdentifier = 0;
  friend bool operator==(const ProcessHandle&, const ProcessHandle&) = default;
};

// The engine sidecar could not start: its proxy is unavailable. A configuration without its port is permanent; the
// rest (a log file, an early exit, a slow or taken port) may pass.
class MihomoProcessControllerError : public std::runtime_error, public ClassifiedError {
 public:
  enum class Kind {
    logFileCreationFailed,
    portNotFoundInConfig,
    processExitedDuringStartup,
    readinessTimeout,
    sidecarPortConflict,
    controllerPortConflict
  };

  static MihomoProcessControllerError logFileCreationFailed(std::string path);
  static MihomoProcessControllerError portNotFoundInConfig(std::string configPath);
  // The description shows the first 500 characters (grapheme clusters) of `stderrText`.
  static MihomoProcessControllerError processExitedDuringStartup(std::int32_t exitCode, std::string stderrText);
  static MihomoProcessControllerError readinessTimeout(NetworkPort port);
  // The mixed port, which the account's ports decide.
  static MihomoProcessControllerError sidecarPortConflict(NetworkPort port);
  // The port of the engine's controller, which the configuration picked at random.
  static MihomoProcessControllerError controllerPortConflict(NetworkPort port);

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }  // log path or configuration path
  std::int32_t exitCode() const { return exitCode_; }
  const std::string& stderrText() const { return stderr_; }
  NetworkPort port() const { return port_; }

  MailboxOperationFailure failureClass() const noexcept override { return MailboxOperationFailure::proxyUnavailable; }
  RetryClass retryClass() const noexcept override {
    return kind_ == Kind::portNotFoundInConfig ? RetryClass::permanent : RetryClass::temporary;
  }

  friend bool operator==(const MihomoProcessControllerError& a, const MihomoProcessControllerError& b) {
    return a.kind_ == b.kind_ && a.path_ == b.path_ && a.exitCode_ == b.exitCode_ && a.stderr_ == b.stderr_ &&
           a.port_ == b.port_;
  }

 private:
  MihomoProcessControllerError(Kind kind, const std::string& description)
      : std::runtime_error(description), kind_(kind) {}
  Kind kind_;
  std::string path_;
  std::int32_t exitCode_ = 0;
  std::string stderr_;
  NetworkPort port_ = 0;
};

// What the runtime manager and the latency service hold of the process controller.
class SidecarProcessControlling {
 public:
  // Called with the child's handle and its termination status (exit code, or the signal number).
  using TerminationHandler = std::function<void(ProcessHandle, std::int32_t)>;

  virtual ~SidecarProcessControlling() = default;
  // `configPath` must already hold a rendered configuration. Returns once the engine answers
  // SOCKS5 on the configuration's mixed port and, when the configuration names a controller, once
  // that controller, asked with the secret, names the mixed port as its own listener's: until then
  // whatever answers there may be another program. Cancelling `token` ends the readiness wait with
  // CancellationError after the child has been stopped.
  virtual asio::awaitable<ProcessHandle> startSidecar(std::string configPath, std::string workingDirectory,
                                                      CancellationToken token) = 0;
  asio::awaitable<ProcessHandle> startSidecar(std::string configPath, std::string workingDirectory);
  // Never fails; a handle this controller does not run is ignored.
  virtual asio::awaitable<void> stopSidecar(ProcessHandle handle) = 0;
  // Callable from any thread. Handlers are never removed and are called in registration order,
  // on the controller's strand, once for every exit of a child this controller launched.
  virtual void addTerminationHandler(TerminationHandler handler) = 0;
};

// The controller's waits. Tests shorten them; the application uses these values.
struct MihomoProcessTiming {
  std::chrono::milliseconds readinessTimeout{10000};  // for the engine to answer SOCKS5, probed every interval
  std::chrono::milliseconds readinessInterval{200};
  std::chrono::milliseconds terminationGrace{3000};
  std::chrono::milliseconds killWait{2000};
  std::chrono::milliseconds orphanKillSettle{300};
  // Every wait above sleeps on it, and so do the children's; it must outlive the controller.
  Sleeper* sleeper = &steadyTimerSleeper();
};

// Launches proxy engine sidecars, watches them, stops them, and cleans up ones left over from an
// earlier run. An actor: its state is only touched on its strand, and it is reentrant at every await.
//
// Files of one sidecar, for a configuration C in the working folder W (all private to the user):
//   W/sidecars/<C's name without extension>/   the engine's home, fresh for every start
//     providers -> W/providers                 one provider folder shared by every sidecar
//   W/mihomo-<UUID>.log                        the engine's output, kept after it ends
//   C.pid                                      the pid, written once the engine is ready
class MihomoProcessController : public Actor,
                                public SidecarProcessControlling,
                                public std::enable_shared_from_this<MihomoProcessController> {
 public:
  using Timing = MihomoProcessTiming;

  static std::shared_ptr<MihomoProcessController> create(const asio::any_io_executor& executor, MihomoLocator locator,
                                                         std::vector<std::string> additionalSafePaths,
                                                         Timing timing = {});

  using SidecarProcessControlling::startSidecar;
  asio::awaitable<ProcessHandle> startSidecar(std::string configPath, std::string workingDirectory,
                                              CancellationToken token) override;
  asio::awaitable<void> stopSidecar(ProcessHandle handle) override;
  void addTerminationHandler(TerminationHandler handler) override;

  // Kills leftover account sidecars recorded by "-mihomo.yaml.pid" files in the folder.
  asio::awaitable<void> cleanupOrphans(std::string directory);
  // Kills leftover engine processes started on this configuration (never a child of this
  // controller, never a process that is not the engine) and removes the configuration's pid file.
  asio::awaitable<void> terminateProcessesUsingConfig(std::string configPath);
  // The end of a running child's log, or nullopt for a pid this controller does not run.
  asio::awaitable<std::optional<std::string>> logTail(std::int32_t pid, std::size_t maxBytes);

 private:
  MihomoProcessController(const asio::any_io_executor& executor, MihomoLocator locator,
                          std::vector<std::string> additionalSafePaths, Timing timing);

  asio::awaitable<ProcessHandle> startOnStrand(std::string configPath, std::string workingDirectory,
                                               CancellationToken token);
  asio::awaitable<void> stopOnStrand(ProcessHandle handle);
  asio::awaitable<void> terminateOnStrand(std::string configPath);
  asio::awaitable<std::optional<std::string>> logTailOnStrand(std::int32_t pid, std::size_t maxBytes);
  asio::awaitable<void> waitUntilReady(NetworkPort port, std::optional<EngineController> controller,
                                       std::shared_ptr<ChildProcess> process, std::filesystem::path logPath,
                                       CancellationToken token);
  // Probes until the engine answers (its controller first, then SOCKS5); ends only when it does, fails or `token`
  // is cancelled.
  asio::awaitable<void> probeUntilReady(NetworkPort port, std::optional<EngineController> controller,
                                        std::shared_ptr<ChildProcess> process, std::filesystem::path logPath,
                                        CancellationToken token);
  std::filesystem::path prepareDataDirectory(const std::filesystem::path& configPath,
                                             const std::filesystem::path& workingDirectory);
  void removePidfile(std::int32_t pid);
  void removeDataDirectory(std::int32_t pid);
  void handleTermination(std::int32_t pid, std::int32_t status);

  MihomoLocator locator_;
  std::vector<std::string> additionalSafePaths_;
  Timing timing_;

  std::map<std::int32_t, std::shared_ptr<ChildProcess>> runningProcesses_;
  std::map<std::int32_t, std::filesystem::path> logPathsByPID_;
  std::map<std::int32_t, std::filesystem::path> dataDirectoriesByPID_;
  std::map<std::int32_t, std::filesystem::path> pidfileByPID_;

  struct TerminationHandlerBox {
    std::mutex lock;
    std::vector<TerminationHandler> handlers;
  };
  std::shared_ptr<TerminationHandlerBox> terminationHandlers_ = std::make_shared<TerminationHandlerBox>();
};

}  // namespace tolvanic
