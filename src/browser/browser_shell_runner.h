#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "async/cancellation.h"
#include "async/clock.h"

namespace tolvanic {

class ChildProcess;

// A command that could not be started or did not succeed. what() is the user-visible description.
class BrowserShellError : public std::runtime_error {
 public:
  enum class Kind { nonZeroExit, launchFailed };

  // "<executable> exited with code <N>: " + the last 800 characters of the output tail.
  static BrowserShellError nonZeroExit(std::string executable, std::int32_t exitCode, std::string outputTail);
  // "Failed to launch <executable>: <underlying>".
  static BrowserShellError launchFailed(std::string executable, std::string underlying);

  Kind kind;
  std::string executable;
  std::int32_t exitCode = 0;
  std::string outputTail;
  std::string underlying;

  friend bool operator==(const BrowserShellError& a, const BrowserShellError& b) {
    return a.kind == b.kind && a.executable == b.executable && a.exitCode == b.exitCode &&
           a.outputTail == b.outputTail && a.underlying == b.underlying;
  }

 private:
  BrowserShellError(Kind kind, std::string executable, std::int32_t exitCode, std::string outputTail,
                    std::string underlying, const std::string& description);
};

using ShellLineHandler = std::function<void(const std::string& line)>;

// Cuts one output stream into lines (without their line feed; a carriage return stays). Ill-formed UTF-8
// becomes U+FFFD. Lines are handed out after the lock is released.
class ShellLineBuffer {
 public:
  explicit ShellLineBuffer(ShellLineHandler onLine) : onLine_(std::move(onLine)) {}
  void append(std::string_view bytes);
  // Hands out the unterminated rest, if any, as a last line.
  void flush();

 private:
  std::mutex lock_;
  std::string data_;
  ShellLineHandler onLine_;
};

// The most recent lines of both streams of one run, for error reports.
class ShellOutputTail {
 public:
  static constexpr std::size_t kMaxLines = 80;
  void append(const std::string& line);
  // The lines joined with line feeds.
  std::string joined() const;

 private:
  mutable std::mutex lock_;
  std::deque<std::string> lines_;
};

// Runs outside commands for the runtime installer.
class BrowserShellRunning {
 public:
  virtual ~BrowserShellRunning() = default;
  // Runs `executable` (an absolute path; no shell, no PATH search) with `arguments`, in our environment
  // plus `environment` (which wins over inherited names). Every line of standard output and standard
  // error goes to `onLine` as it arrives, from any thread. Returns 0; throws BrowserShellError for a launch
  // failure or a non-zero exit, CancellationError when `token` fired (the child is sent SIGTERM and awaited).
  virtual asio::awaitable<std::int32_t> run(std::string executable, std::vector<std::string> arguments,
                                            std::map<std::string, std::string> environment, ShellLineHandler onLine,
                                            CancellationToken token) = 0;
};

// Children get /dev/null as standard input, separate pipes for standard output and standard error, and
// no other descriptor of ours. Runs are issued one at a time.
class LiveBrowserShellRunner final : public BrowserShellRunning,
                                     public std::enable_shared_from_this<LiveBrowserShellRunner> {
 public:
  // The bound on reading after a child's exit, and the child's own waits, sleep on `sleeper`, which must outlive
  // the runner.
  explicit LiveBrowserShellRunner(Sleeper& sleeper = steadyTimerSleeper()) : sleeper_(sleeper) {}

  asio::awaitable<std::int32_t> run(std::string executable, std::vector<std::string> arguments,
                                    std::map<std::string, std::string> environment, ShellLineHandler onLine,
                                    CancellationToken token) override;

 private:
  void terminateCurrentProcess();
  void setCurrentProcess(std::shared_ptr<ChildProcess> process);

  Sleeper& sleeper_;
  std::mutex lock_;
  std::shared_ptr<ChildProcess> currentProcess_;
};

// Our environment with `overrides` set, as "NAME=value" entries.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides);

}  // namespace tolvanic
