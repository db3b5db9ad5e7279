#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include "async/async_event.h"
#include "async/clock.h"

namespace tolvanic {

// A limit the child starts under (setrlimit), set before its program runs.
struct ChildResourceLimit {
  int resource = 0;  // RLIMIT_CPU, RLIMIT_AS, ...
  rlim_t soft = RLIM_INFINITY;
  rlim_t hard = RLIM_INFINITY;
};

// What to run. The child gets the given descriptors (or /dev/null for -1) as standard input, output
// and error. No other descriptor of ours leaks in.
struct ChildProcessOptions {
  std::string executable;              // absolute path; PATH is never searched
  std::vector<std::string> arguments;  // without argv[0]
  std::optional<std::string> workingDirectory;
  std::optional<std::vector<std::string>> environment;  // "NAME=value" entries; absent = ours
  int outputDescriptor = -1;
  int errorDescriptor = -1;
  int inputDescriptor = -1;
  // The waits for the child's exit sleep on it; it must outlive the child.
  Sleeper* sleeper = &steadyTimerSleeper();
  std::vector<ChildResourceLimit> limits;
};

// Both ends of a close-on-exec pipe, closed when dropped unless taken. Throws std::system_error.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void closeRead();
  void closeWrite();
  int takeRead() { return std::exchange(read, -1); }
  int takeWrite() { return std::exchange(write, -1); }
};

// A child started with fork and exec as ChildProcess::launch starts it, for a caller that waits for it on a thread of
// its own: its pid, and a close-on-exec pidfd to signal it and reap it through (waitid with P_PIDFD), which the caller
// closes. It dies with the thread that started it. Throws std::system_error when it cannot be started.
struct StartedChild {
  pid_t pid = -1;
  int pidfd = -1;
};
StartedChild startChild(const ChildProcessOptions& options);
// The same without copying this process: posix_spawn shares the memory with the child until its exec, where fork
// copies the page tables of a large process (tens of milliseconds for a few hundred megabytes) and leaves it a
// copy-on-write fault for each page it writes next. For children started often. The child does not die with the
// thread that started it, and its limits are set once its program runs: give it its input only after this returns.
StartedChild startChildBySpawn(const ChildProcessOptions& options);

// The one owner of a child started by startChild or startChildBySpawn, for a caller that waits for it on a thread of
// its own: the child is killed (SIGKILL) and reaped when the owner goes, on every path (a throw between the start and
// the reap included), unless it was reaped before. kill() may be called from any thread (a cancellation's callback)
// until the owner is gone: once the child is reaped it reaches nothing, as the pidfd never names a recycled pid.
class OwnedChild {
 public:
  explicit OwnedChild(StartedChild child);
  ~OwnedChild();
  OwnedChild(const OwnedChild&) = delete;
  OwnedChild& operator=(const OwnedChild&) = delete;

  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_; }
  // SIGKILL; wasKilled() tells afterwards that the end came from here.
  void kill() noexcept;
  bool wasKilled() const noexcept { return killed_.load(); }
  // Blocks until the child ends and reaps it; the second call returns what the first did.
  const siginfo_t& reap();

 private:
  pid_t pid_;
  int pidfd_;
  std::atomic<bool> killed_{false};
  std::optional<siginfo_t> ended_;
};

// A child's answer to one request: what it wrote and how it ended. `outputTooLarge`: it wrote more than it may,
// and was killed there.
struct ChildExchange {
  std::string output;
  bool outputTooLarge = false;
  siginfo_t ended{};
};

// Writes `input` to `inputDescriptor` and reads `outputDescriptor` to its end, both at once (a child that writes
// before it reads never holds the caller), then reaps the child. Both descriptors are ours, and closed here. Past
// `maxOutput` bytes of output the child is killed. Whatever throws (the output's memory), the owner kills and reaps.
ChildExchange exchangeWithChild(OwnedChild& child, int inputDescriptor, std::string_view input, int outputDescriptor,
                                std::size_t maxOutput);

// One child started with fork and exec and watched through a pidfd on the event loop. The kernel kills it when the
// thread that started it ends, so no child outlives the application (the executors' threads live as long as it
// does); a child started from a short-lived thread dies with that thread. The child is
// reaped as soon as it exits, so no zombie is left; its exit handler is called once, on the
// executor, with the pid and the termination status (the exit code, or the signal number when a
// signal ended it). Signals go through the pidfd, so they never reach a recycled pid.
class ChildProcess : public std::enable_shared_from_this<ChildProcess> {
 public:
  using ExitHandler = std::function<void(pid_t pid, int status)>;

  // Throws std::system_error when the child cannot be started.
  static std::shared_ptr<ChildProcess> launch(const asio::any_io_executor& executor, const ChildProcessOptions& options,
                                              ExitHandler onExit = {});

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool isRunning() const { return running_.load(); }
  // Valid once isRunning() is false.
  int terminationStatus() const { return status_.load(); }

  // False when the child has already exited.
  bool sendSignal(int signal);

  // Waits until the child has exited or `limit` has passed. Cancellation of the awaiting task does not cut the wait
  // short.
  asio::awaitable<void> waitForExit(std::chrono::milliseconds limit);

  // SIGTERM and up to `grace` to exit; then SIGKILL and up to `killWait`.
  asio::awaitable<void> terminate(std::chrono::milliseconds grace = std::chrono::seconds(3),
                                  std::chrono::milliseconds killWait = std::chrono::seconds(2));

 private:
  ChildProcess(const asio::any_io_executor& executor, pid_t pid, int pidfd, ExitHandler onExit, Sleeper& sleeper);
  void watch();
  void reap();

  asio::any_io_executor executor_;
  pid_t pid_;
  asio::posix::stream_descriptor pidfd_;  // watched on the executor, closed once reaped
  int signalFd_;                          // a second pidfd for signals from any thread
  ExitHandler onExit_;
  std::atomic<bool> running_{true};
  std::atomic<int> status_{0};
  AsyncEvent exited_;  // set once reaped
  Sleeper& sleeper_;
};

// Runs a program to its end and returns its standard output; standard error goes to a pipe that is
// never read. Nullopt when the program cannot be started.
asio::awaitable<std::optional<std::string>> captureOutput(std::string executable, std::vector<std::string> arguments);

}  // namespace tolvanic
