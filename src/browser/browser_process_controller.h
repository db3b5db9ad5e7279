#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "browser/browser_command.h"
#include "browser/browser_egress.h"
#include "browser/browser_event.h"
#include "browser/browser_runtime_directory.h"
#include "common/uuid.h"

namespace tolvanic {

// What one launcher is started for.
struct BrowserSessionDescriptor {
  Uuid accountID;
  std::string profileDirectoryPath;
  std::string fingerprintFilePath;
  BrowserEgress egress;
  std::int64_t fps = 12;
  friend bool operator==(const BrowserSessionDescriptor&, const BrowserSessionDescriptor&) = default;
};

// Writes one command line to a launcher's standard input; completes once the whole line is written.
// Throws EncodingError for a command that cannot be written, std::system_error when the launcher's
// input is gone. Never blocks a thread: a launcher that stops reading only holds up its own writers.
using BrowserCommandSender = std::function<asio::awaitable<void>(BrowserCommand)>;

// A started launcher. Equality looks at the process identifier and the log path only.
struct BrowserSessionProcess {
  std::int32_t processIdentifier = 0;
  BrowserCommandSender sendCommand;
  std::string logPath;
  friend bool operator==(const BrowserSessionProcess& a, const BrowserSessionProcess& b) {
    return a.processIdentifier == b.processIdentifier && a.logPath == b.logPath;
  }
};

class BrowserProcessControllerError : public std::runtime_error {
 public:
  enum class Kind {
    venvPythonMissing,
    logFileCreationFailed,
    launchFailed,
    configureHandshakeWriteFailed,
    launcherScriptMissing
  };

  // "Browser runtime venv python missing at <path>. Run install first."
  static BrowserProcessControllerError venvPythonMissing(const std::string& path);
  // "Could not create browser launcher log file at <path>"
  static BrowserProcessControllerError logFileCreationFailed(const std::string& path);
  // "Failed to launch browser launcher: <underlying>"
  static BrowserProcessControllerError launchFailed(const std::string& underlying);
  // "Failed to deliver proxy credentials to the browser launcher: <underlying>"
  static BrowserProcessControllerError configureHandshakeWriteFailed(const std::string& underlying);
  // "camoufox_launcher.py not found."
  static BrowserProcessControllerError launcherScriptMissing();

  Kind kind;
  std::string detail;  // the path or the underlying description

  friend bool operator==(const BrowserProcessControllerError& a, const BrowserProcessControllerError& b) {
    return a.kind == b.kind && a.detail == b.detail;
  }

 private:
  BrowserProcessControllerError(Kind kind, std::string detail, const std::string& description);
};

// Called once per event, in the order the launcher wrote them, on a thread of the controller.
using BrowserEventCallback = std::function<void(BrowserEvent)>;
// Called once when the launcher has ended, after the last event callback of that launcher has returned.
// The record's sender does nothing.
using BrowserExitCallback = std::function<void(BrowserSessionProcess, std::int32_t status)>;

// Starts and stops browser launchers.
class BrowserProcessControlling {
 public:
  virtual ~BrowserProcessControlling() = default;
  // Starts a launcher and writes the proxy route (`configure`) as its first line. Throws
  // BrowserProcessControllerError. A launch that fails after the start still reports the exit.
  virtual asio::awaitable<BrowserSessionProcess> launch(BrowserSessionDescriptor descriptor,
                                                        std::optional<std::string> initialURL,
                                                        BrowserEventCallback onEvent, BrowserExitCallback onExit) = 0;
  // Stops a launcher this controller started and still holds: SIGTERM, up to 3 s, SIGKILL, up to 2 s.
  // Anything else is ignored. Returns when it has ended or the waits ran out.
  virtual asio::awaitable<void> terminate(std::int32_t processIdentifier) = 0;
};

// Launchers are the runtime's Python running the launcher script, with the account's log file as
// standard error, started in the runtime folder. Every signal goes through a pidfd, so a process
// identifier reused by another program is never hit. The first controller made sets SIGPIPE to be
// ignored process-wide, so a write to a launcher that has gone fails instead of ending the program.
class LiveBrowserProcessController final : public BrowserProcessControlling,
                                           public std::enable_shared_from_this<LiveBrowserProcessController> {
 public:
  using LauncherScriptLocator = std::function<std::optional<std::filesystem::path>()>;

  struct StopTimes {
    std::chrono::milliseconds grace{3000};     // after SIGTERM
    std::chrono::milliseconds killWait{2000};  // after SIGKILL
  };

  static std::shared_ptr<LiveBrowserProcessController> make(const asio::any_io_executor& executor,
                                                            BrowserRuntimeDirectory layout,
                                                            LauncherScriptLocator locateLauncherScript,
                                                            StopTimes stopTimes);

  asio::awaitable<BrowserSessionProcess> launch(BrowserSessionDescriptor descriptor,
                                                std::optional<std::string> initialURL, BrowserEventCallback onEvent,
                                                BrowserExitCallback onExit) override;
  asio::awaitable<void> terminate(std::int32_t processIdentifier) override;

  // The launcher's command line after the interpreter, and its environment (absent: ours, unchanged).
  std::vector<std::string> launcherArguments(const std::filesystem::path& script,
                                             const BrowserSessionDescriptor& descriptor,
                                             const std::optional<std::string>& initialURL) const;
  std::optional<std::vector<std::string>> launcherEnvironment() const;

  // The number of launchers started here and not yet ended or stopped.
  std::size_t runningCount() const;

  class Launcher;

 private:
  LiveBrowserProcessController(const asio::any_io_executor& executor, BrowserRuntimeDirectory layout,
                               LauncherScriptLocator locateLauncherScript, StopTimes stopTimes);
  void forget(std::int32_t processIdentifier);

  asio::any_io_executor executor_;
  const BrowserRuntimeDirectory layout_;
  const LauncherScriptLocator locateLauncherScript_;
  const StopTimes stopTimes_;
  mutable std::mutex lock_;
  std::map<std::int32_t, std::shared_ptr<Launcher>> runningProcesses_;
};

}  // namespace tolvanic
