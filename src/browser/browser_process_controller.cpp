#include "browser/browser_process_controller.h"

#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <cerrno>
#include <csignal>
#include <system_error>

#include <unistd.h>

#include "async/child_process.h"
#include "async/turn_queue.h"
#include "browser/browser_line_parser.h"
#include "browser/browser_runtime_files.h"
#include "browser/browser_shell_runner.h"
#include "browser/browser_wire_codec.h"
#include "proxy/private_files.h"

namespace tolvanic {
namespace {

void ignoreSigpipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

BrowserCommand configureCommand(const BrowserEgress& egress) {
  BrowserCommand::Configure configure;
  if (const auto* socks = egress.socksServer()) {
    configure.proxyServer = socks->server;
    configure.proxyUsername = socks->username;
    configure.proxyPassword = socks->password;
  }
  return {configure};
}

std::string describe(const std::exception& error) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
  return error.what();
}

struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

BrowserProcessControllerError::BrowserProcessControllerError(Kind kind, std::string detail,
                                                             const std::string& description)
    : std::runtime_error(description), kind(kind), detail(std::move(detail)) {}

BrowserProcessControllerError BrowserProcessControllerError::venvPythonMissing(const std::string& path) {
  return {Kind::venvPythonMissing, path, "Browser runtime venv python missing at " + path + ". Run install first."};
}
BrowserProcessControllerError BrowserProcessControllerError::logFileCreationFailed(const std::string& path) {
  return {Kind::logFileCreationFailed, path, "Could not create browser launcher log file at " + path};
}
BrowserProcessControllerError BrowserProcessControllerError::launchFailed(const std::string& underlying) {
  return {Kind::launchFailed, underlying, "Failed to launch browser launcher: " + underlying};
}
BrowserProcessControllerError BrowserProcessControllerError::configureHandshakeWriteFailed(
    const std::string& underlying) {
  return {Kind::configureHandshakeWriteFailed, underlying,
          "Failed to deliver proxy credentials to the browser launcher: " + underlying};
}
BrowserProcessControllerError BrowserProcessControllerError::launcherScriptMissing() {
  return {Kind::launcherScriptMissing, {}, "camoufox_launcher.py not found."};
}

// One running launcher. Its output, its input and its end are all handled on its own strand, so the
// line parser needs no lock and the end is reported only after every line read before it.
class LiveBrowserProcessController::Launcher : public std::enable_shared_from_this<Launcher> {
 public:
  Launcher(const asio::any_io_executor& executor, BrowserEventCallback onEvent, BrowserExitCallback onExit,
           std::string logPath, std::weak_ptr<LiveBrowserProcessController> controller)
      : strand(asio::make_strand(executor)),
        onEvent_(std::move(onEvent)),
        onExit_(std::move(onExit)),
        logPath_(std::move(logPath)),
        controller_(std::move(controller)) {}

  // On the strand: starts the child with the pipes' far ends and starts reading its output.
  void start(ChildProcessOptions options, Pipe& output, Pipe& input) {
    options.outputDescriptor = output.write;
    options.inputDescriptor = input.read;
    std::weak_ptr<Launcher> weak = shared_from_this();
    child = ChildProcess::launch(strand, options, [weak](pid_t, int status) {
      if (auto self = weak.lock()) self->ended(status);
    });
    output_.emplace(strand, output.takeRead());
    output_->non_blocking(true);
    input_.emplace(strand, input.takeWrite());
    input_->non_blocking(true);
    waitForOutput();
  }

  std::int32_t pid() const { return static_cast<std::int32_t>(child->pid()); }

  // On the strand, one line at a time, in call order.
  asio::awaitable<void> write(std::string line) {
    const CancellationToken never;
    auto turn = co_await writeTurns_.acquire(never);
    if (!input_ || !input_->is_open()) throw std::system_error(std::make_error_code(std::errc::broken_pipe));
    co_await asio::async_write(*input_, asio::buffer(line), asio::use_awaitable);
  }

  asio::strand<asio::any_io_executor> strand;
  std::shared_ptr<ChildProcess> child;

 private:
  void waitForOutput() {
    output_->async_wait(asio::posix::stream_descriptor::wait_read,
                        asio::bind_executor(strand, [self = shared_from_this()](const std::error_code& error) {
                          if (!self->output_ || !self->output_->is_open()) return;
                          if (error) {
                            self->closeOutput();
                          } else if (self->readAvailable()) {
                            self->waitForOutput();
                          }
                        }));
  }

  // Reads what is there now and hands out the completed events. False once the output has ended.
  bool readAvailable() {
    char buffer[65536];
    for (;;) {
      auto count = ::read(output_->native_handle(), buffer, sizeof buffer);
      if (count > 0) {
        for (auto& event : parser_.append(std::string_view(buffer, static_cast<std::size_t>(count))))
          onEvent_(std::move(event));
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      closeOutput();
      return false;
    }
  }

  void closeOutput() {
    std::error_code ignored;
    if (output_) output_->close(ignored);
  }

  void ended(int status) {
    // What the launcher wrote before it ended is in the pipe now: deliver it before the end.
    if (output_ && output_->is_open()) readAvailable();
    closeOutput();
    std::error_code ignored;
    if (input_) input_->close(ignored);
    const auto processIdentifier = pid();
    if (auto controller = controller_.lock()) controller->forget(processIdentifier);
    BrowserSessionProcess record{processIdentifier, [](BrowserCommand) -> asio::awaitable<void> { co_return; },
                                 logPath_};
    if (auto onExit = std::exchange(onExit_, nullptr)) onExit(std::move(record), static_cast<std::int32_t>(status));
  }

  BrowserEventCallback onEvent_;
  BrowserExitCallback onExit_;
  std::string logPath_;
  std::weak_ptr<LiveBrowserProcessController> controller_;
  BrowserEventLineParser parser_;
  std::optional<asio::posix::stream_descriptor> output_;
  std::optional<asio::posix::stream_descriptor> input_;
  TurnQueue writeTurns_{1};
};

namespace {

using Launcher = LiveBrowserProcessController::Launcher;

asio::awaitable<void> writeLine(std::shared_ptr<Launcher> launcher, std::string line) {
  auto body = launcher->write(std::move(line));  // named (g++ 12 rule)
  co_await asio::co_spawn(launcher->strand, std::move(body), asio::use_awaitable);
}

asio::awaitable<void> sendTo(std::weak_ptr<Launcher> weak, BrowserCommand command) {
  auto line = BrowserWireCodec::encodeCommand(command);
  auto launcher = weak.lock();
  if (!launcher) throw std::system_error(std::make_error_code(std::errc::broken_pipe));
  co_await writeLine(std::move(launcher), std::move(line));
}

}  // namespace

LiveBrowserProcessController::LiveBrowserProcessController(const asio::any_io_executor& executor,
                                                           BrowserRuntimeDirectory layout,
                                                           LauncherScriptLocator locateLauncherScript,
                                                           StopTimes stopTimes)
    : executor_(executor),
      layout_(std::move(layout)),
      locateLauncherScript_(std::move(locateLauncherScript)),
      stopTimes_(stopTimes) {
  ignoreSigpipeOnce();
}

std::shared_ptr<LiveBrowserProcessController> LiveBrowserProcessController::make(
    const asio::any_io_executor& executor, BrowserRuntimeDirectory layout, LauncherScriptLocator locateLauncherScript,
    StopTimes stopTimes) {
  return std::shared_ptr<LiveBrowserProcessController>(
      new LiveBrowserProcessController(executor, std::move(layout), std::move(locateLauncherScript), stopTimes));
}

std::vector<std::string> LiveBrowserProcessController::launcherArguments(
    const std::filesystem::path& script, const BrowserSessionDescriptor& descriptor,
    const std::optional<std::string>& initialURL) const {
  std::vector<std::string> arguments;
  if (layout_.bundledRuntime) arguments = {"-I", "-B"};
  arguments.insert(arguments.end(), {script.string(), "--account-id", descriptor.accountID.text(), "--profile-dir",
                                     descriptor.profileDirectoryPath, "--fingerprint-file",
                                     descriptor.fingerprintFilePath, "--fps", std::to_string(descriptor.fps)});
  if (initialURL) arguments.insert(arguments.end(), {"--initial-url", *initialURL});
  return arguments;
}

std::optional<std::vector<std::string>> LiveBrowserProcessController::launcherEnvironment() const {
  auto cache = layout_.camoufoxCacheDirectory();
  if (!layout_.bundledRuntime || !cache) return std::nullopt;
  return mergedEnvironment({{"TOLVANIC_CAMOUFOX_CACHE_DIR", cache->string()}, {"TOLVANIC_CAMOUFOX_OFFLINE", "1"}});
}

std::size_t LiveBrowserProcessController::runningCount() const {
  std::lock_guard lock(lock_);
  return runningProcesses_.size();
}

void LiveBrowserProcessController::forget(std::int32_t processIdentifier) {
  std::lock_guard lock(lock_);
  runningProcesses_.erase(processIdentifier);
}

asio::awaitable<BrowserSessionProcess> LiveBrowserProcessController::launch(BrowserSessionDescriptor descriptor,
                                                                            std::optional<std::string> initialURL,
                                                                            BrowserEventCallback onEvent,
                                                                            BrowserExitCallback onExit) {
  auto self = shared_from_this();
  auto script = locateLauncherScript_ ? locateLauncherScript_() : std::nullopt;
  if (!script) throw BrowserProcessControllerError::launcherScriptMissing();
  const auto python = layout_.pythonExecutableURL();
  if (!pathExists(python)) throw BrowserProcessControllerError::venvPythonMissing(python.string());
  layout_.prepareAccountDirectories();
  const auto logPath = layout_.logFile(descriptor.accountID).string();
  FileDescriptor log{createPrivateFile(logPath)};
  if (log.fd < 0) throw BrowserProcessControllerError::logFileCreationFailed(logPath);

  ChildProcessOptions options;
  options.executable = python.string();
  options.arguments = launcherArguments(*script, descriptor, initialURL);
  options.workingDirectory = layout_.root.string();
  options.environment = launcherEnvironment();
  options.errorDescriptor = log.fd;

  auto launcher = std::make_shared<Launcher>(executor_, std::move(onEvent), std::move(onExit), logPath, self);
  // Started and recorded on the launcher's strand, so its end (reported there too) always finds the record.
  auto start = [self, launcher, options]() -> asio::awaitable<void> {
    try {
      Pipe output;
      Pipe input;
      launcher->start(options, output, input);
    } catch (const std::system_error& error) {
      throw BrowserProcessControllerError::launchFailed(error.code().message());
    }
    std::lock_guard lock(self->lock_);
    self->runningProcesses_[launcher->pid()] = launcher;
    co_return;
  };
  co_await asio::co_spawn(launcher->strand, std::move(start), asio::use_awaitable);
  const auto processIdentifier = launcher->pid();

  std::exception_ptr failure;
  try {
    auto route = BrowserWireCodec::encodeCommand(configureCommand(descriptor.egress));
    co_await writeLine(launcher, std::move(route));
  } catch (const std::exception& error) {
    failure = std::make_exception_ptr(BrowserProcessControllerError::configureHandshakeWriteFailed(describe(error)));
  }
  if (failure) {
    // Stopped like any other launcher: one that ignores SIGTERM must not outlive a launch that failed.
    co_await terminate(processIdentifier);
    std::rethrow_exception(failure);
  }
  std::weak_ptr<Launcher> weak = launcher;
  BrowserSessionProcess process{processIdentifier,
                                [weak](BrowserCommand command) { return sendTo(weak, std::move(command)); }, logPath};
  co_return process;
}

asio::awaitable<void> LiveBrowserProcessController::terminate(std::int32_t processIdentifier) {
  auto self = shared_from_this();
  std::shared_ptr<Launcher> launcher;
  {
    std::lock_guard lock(lock_);
    auto found = runningProcesses_.find(processIdentifier);
    if (found == runningProcesses_.end()) co_return;
    launcher = std::move(found->second);
    runningProcesses_.erase(found);
  }
  co_await launcher->child->terminate(stopTimes_.grace, stopTimes_.killWait);
}

}  // namespace tolvanic
