/*
 * Runs an outside command and turns its output into lines. Bytes from the child's two pipes pass
 * through one line buffer each, and both buffers feed a shared tail and then the caller's handler.
 * A run is over when the child has exited and both pipes have ended or been cut off; then the
 * unterminated rests are flushed and the outcome becomes a return value or an exception. The
 * current child is kept under a lock so that a cancellation can signal it.
 */
#include "browser/browser_shell_runner.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "async/asio_cancellation.h"
#include "async/async_event.h"
#include "async/child_process.h"
#include "async/clock.h"
#include "common/text.h"

extern char** environ;

namespace tolvanic {
namespace {

using namespace asio::experimental::awaitable_operators;

constexpr std::size_t kDescriptionTailCharacters = 800;
// How long output may still arrive once the child has exited: a background process it left behind can hold the
// pipes open for ever.
constexpr std::chrono::seconds kDrainAfterExit{2};

// The last `count` user-perceived characters.
std::string lastCharacters(const std::string& text, std::size_t count) {
  // Counts characters but cuts at a byte offset: with 1000 characters and a `count` of 800, the
  // bytes of the first 200 are skipped, so no character is split.
  const std::size_t total = graphemeCount(text);
  if (total <= count) return text;
  return text.substr(graphemePrefix(text, total - count).size());
}

asio::awaitable<void> readUntilEnd(asio::posix::stream_descriptor& stream, ShellLineBuffer& lines) {
  char buffer[16384];
  for (;;) {
    std::error_code error;
    auto count =
        co_await stream.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
    // The bytes are handed on before the error is looked at. End of file arrives as an error too,
    // so this is the normal way out, and a closed descriptor ends the loop the same way.
    if (count > 0) lines.append(std::string_view(buffer, count));
    if (error) co_return;
  }
}

}  // namespace

BrowserShellError::BrowserShellError(Kind kind, std::string executable, std::int32_t exitCode, std::string outputTail,
                                     std::string underlying, const std::string& description)
    : std::runtime_error(description),
      kind(kind),
      executable(std::move(executable)),
      exitCode(exitCode),
      outputTail(std::move(outputTail)),
      underlying(std::move(underlying)) {}

BrowserShellError BrowserShellError::nonZeroExit(std::string executable, std::int32_t exitCode,
                                                 std::string outputTail) {
  // Built before the return statement, which moves `executable` and `outputTail` away.
  std::string description = executable + " exited with code " + std::to_string(exitCode) + ": " +
                            lastCharacters(outputTail, kDescriptionTailCharacters);
  return {Kind::nonZeroExit, std::move(executable), exitCode, std::move(outputTail), {}, description};
}

BrowserShellError BrowserShellError::launchFailed(std::string executable, std::string underlying) {
  std::string description = "Failed to launch " + executable + ": " + underlying;
  // A command that never started has no exit code or output, so these stay 0 and empty; `kind`
  // tells the two cases apart.
  return {Kind::launchFailed, std::move(executable), 0, {}, std::move(underlying), description};
}

// A chunk may end anywhere: "ab\ncd" hands out "ab" and keeps "cd", and a following "ef\n" gives
// "cdef". Repairing UTF-8 on whole lines keeps a character split between two chunks intact.
void ShellLineBuffer::append(std::string_view bytes) {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(lock_);
    data_.append(bytes);
    std::size_t start = 0;
    for (std::size_t lineFeed; (lineFeed = data_.find('\n', start)) != std::string::npos; start = lineFeed + 1)
      lines.push_back(replacingInvalidUtf8(std::string_view(data_).substr(start, lineFeed - start)));
    data_.erase(0, start);
  }
  for (const auto& line : lines) onLine_(line);
}

void ShellLineBuffer::flush() {
  std::string rest;
  {
    std::lock_guard lock(lock_);
    // The swap empties the buffer, so a second flush hands out nothing.
    rest.swap(data_);
  }
  if (!rest.empty()) onLine_(replacingInvalidUtf8(rest));
}

void ShellOutputTail::append(const std::string& line) {
  std::lock_guard lock(lock_);
  lines_.push_back(line);
  while (lines_.size() > kMaxLines) lines_.pop_front();
}

std::string ShellOutputTail::joined() const {
  std::lock_guard lock(lock_);
  std::string text;
  for (const auto& line : lines_) {
    // Comparing addresses keeps leading empty lines: "" followed by "a" gives "\na", which a test
    // for empty text alone would lose.
    if (!text.empty() || &line != &lines_.front()) text += '\n';
    text += line;
  }
  return text;
}

// Overridden names keep their inherited place, repeats of them are dropped, and new names follow
// at the end. Inherited A=1, B=2, A=3 with overrides A=9, C=4 gives A=9, B=2, C=4.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> entries;
  std::map<std::string, std::string> pending = overrides;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto name = std::string(text.substr(0, text.find('=')));
    if (auto found = pending.find(name); found != pending.end()) {
      entries.push_back(name + "=" + found->second);
      pending.erase(found);
    } else if (!overrides.contains(name)) {
      entries.emplace_back(text);
    }
  }
  for (const auto& [name, value] : pending) entries.push_back(name + "=" + value);
  return entries;
}

void LiveBrowserShellRunner::setCurrentProcess(std::shared_ptr<ChildProcess> process) {
  std::lock_guard lock(lock_);
  currentProcess_ = std::move(process);
}

void LiveBrowserShellRunner::terminateCurrentProcess() {
  std::lock_guard lock(lock_);
  if (currentProcess_ && currentProcess_->isRunning()) currentProcess_->sendSignal(SIGTERM);
}

asio::awaitable<std::int32_t> LiveBrowserShellRunner::run(std::string executable, std::vector<std::string> arguments,
                                                          std::map<std::string, std::string> environment,
                                                          ShellLineHandler onLine, CancellationToken token) {
  auto self = shared_from_this();
  // A token that has already fired stops the run before a child is launched.
  token.throwIfCancelled();
  auto executor = co_await asio::this_coro::executor;
  auto tail = std::make_shared<ShellOutputTail>();
  ShellLineHandler handler = [tail, onLine](const std::string& line) {
    tail->append(line);
    if (onLine) onLine(line);
  };
  ShellLineBuffer output(handler);
  ShellLineBuffer errors(handler);
  Pipe outputPipe;
  Pipe errorPipe;
  auto exited = std::make_shared<AsyncEvent>();
  ChildProcessOptions options{executable,       arguments,       std::nullopt, mergedEnvironment(environment),
                              outputPipe.write, errorPipe.write, -1,           &sleeper_};
  std::shared_ptr<ChildProcess> child;
  try {
    child = ChildProcess::launch(executor, options, [exited](pid_t, int) { exited->set(); });
  } catch (const std::system_error& error) {
    throw BrowserShellError::launchFailed(executable, error.code().message());
  }
  // Our copies of the write ends must go, or the readers would never see end of file.
  outputPipe.closeWrite();
  errorPipe.closeWrite();
  setCurrentProcess(child);
  // Clears the current child on exceptions too, so a later cancellation does not find a finished
  // run's process.
  struct ClearCurrent {
    LiveBrowserShellRunner* runner;
    ~ClearCurrent() { runner->setCurrentProcess(nullptr); }
  } clearCurrent{this};

  std::weak_ptr<LiveBrowserShellRunner> weak = self;
  // Registered once the child is current, so the handler has a process to signal. The weak pointer
  // keeps the registration from prolonging the runner's life.
  auto registration = token.onCancel([weak] {
    if (auto runner = weak.lock()) runner->terminateCurrentProcess();
  });

  asio::posix::stream_descriptor outputReader(executor, outputPipe.takeRead());
  asio::posix::stream_descriptor errorReader(executor, errorPipe.takeRead());
  // Read while the child runs; once it has exited, the rest gets a bounded time, then the pipes are let go.
  CancellationSource drained;
  CancellationSource cutOff;
  {
    // Closed, not cancelled: a cut that lands between two reads of the loop must end it too.
    auto cutOutput = closeOnCancellation(cutOff.token(), outputReader);
    auto cutErrors = closeOnCancellation(cutOff.token(), errorReader);
    auto readAll = [&]() -> asio::awaitable<void> {
      // Both pipes are read at once, since a child blocked on one full pipe would stall if we were
      // waiting on the other.
      co_await (readUntilEnd(outputReader, output) && readUntilEnd(errorReader, errors));
      drained.cancel();
    };
    // The limit starts at the exit, so a long run is not cut short. If a background process holds
    // a pipe open, reading stops two seconds later; if reading finishes first, `drained` ends the
    // sleep and nothing is cut.
    auto boundAfterExit = [&]() -> asio::awaitable<void> {
      co_await exited->wait();
      const auto readingDone = drained.token();
      try {
        co_await sleeper_.sleep(kDrainAfterExit, readingDone);
      } catch (const CancellationError&) {
        co_return;
      }
      cutOff.cancel();
    };
    co_await (readAll() && boundAfterExit());
  }
  // Flushed after both read loops have ended and before the tail is joined, so a last line without
  // a line feed still appears in the error.
  output.flush();
  errors.flush();
  registration.reset();

  // Checked before the exit status, because a child ended by our SIGTERM would otherwise be
  // reported as a failed command.
  if (token.isCancelled()) throw CancellationError();
  const auto status = static_cast<std::int32_t>(child->terminationStatus());
  if (status != 0) throw BrowserShellError::nonZeroExit(executable, status, tail->joined());
  co_return status;
}

}  // namespace tolvanic
