/*
 * Child processes are started with posix_spawn and followed through a pidfd, which becomes
 * readable when the child exits. launch() spawns the child and calls watch(); its handler calls
 * reap(), which collects the status, clears running_ and runs the exit handler. waitForExit() and
 * terminate() poll running_, so the event loop must keep running for them to notice the exit.
 * captureOutput() builds on this to run a program and return what it wrote to stdout.
 */
#include "proxy/child_process.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tolvanic {
namespace {

// glibc 2.36 declares these without C linkage, so go through the system calls themselves.
int pidfd_open(pid_t pid, unsigned int flags) { return static_cast<int>(syscall(SYS_pidfd_open, pid, flags)); }
int pidfd_send_signal(int pidfd, int signal, siginfo_t* info, unsigned int flags) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, info, flags));
}

// Ties the file actions to a scope so that they are destroyed also when spawning throws. Not
// copyable, as two copies would destroy the same actions twice.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    // The child starts with default dispositions and nothing blocked, whatever we changed
    // (SIGPIPE in particular).
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    // The two signal sets have no effect unless these flags are set.
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Builds the null-terminated array that argv and envp need. The pointers lead into texts, which
// must stay alive and unchanged while they are used.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A negative descriptor means the output is discarded.
void redirect(posix_spawn_file_actions_t* actions, int from, int to) {
  if (from >= 0) {
    posix_spawn_file_actions_adddup2(actions, from, to);
  } else {
    posix_spawn_file_actions_addopen(actions, to, "/dev/null", O_WRONLY, 0);
  }
}

// stdin from /dev/null, stdout and stderr to the given descriptors (or /dev/null), every other
// descriptor closed.
pid_t spawnChild(const std::string& executable, const std::vector<std::string>& arguments,
                 const std::optional<std::string>& workingDirectory,
                 const std::optional<std::vector<std::string>>& environment, int output, int errors) {
  SpawnActions actions;
  // The child carries out file actions in the order they are added, so the directory changes
  // first.
  if (workingDirectory) posix_spawn_file_actions_addchdir_np(actions.get(), workingDirectory->c_str());
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  redirect(actions.get(), output, 1);
  redirect(actions.get(), errors, 2);
  // Must come after the redirects, since it also closes the descriptors they copy from.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  SpawnAttributes attributes;

  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto argvPointers = pointersTo(argv);
  // An absent environment inherits the parent's, while a present but empty list starts the child
  // with no variables at all.
  std::vector<std::string> envCopy = environment.value_or(std::vector<std::string>{});
  auto envPointers = pointersTo(envCopy);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argvPointers.data(),
                       environment ? envPointers.data() : environ);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn " + executable);
  return pid;
}

int statusOf(const siginfo_t& info) {
  // An exit code when the child exited, the signal number when a signal ended it.
  return info.si_status;
}

}  // namespace

std::shared_ptr<ChildProcess> ChildProcess::launch(const asio::any_io_executor& executor,
                                                   const ChildProcessOptions& options, ExitHandler onExit) {
  pid_t pid = spawnChild(options.executable, options.arguments, options.workingDirectory, options.environment,
                         options.outputDescriptor, options.errorDescriptor);
  // The child has not been waited for yet, so its pid still belongs to it even if it has already
  // exited.
  int pidfd = pidfd_open(pid, 0);
  if (pidfd < 0) {
    // Saved first because kill and waitpid may overwrite errno.
    int error = errno;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw std::system_error(error, std::generic_category(), "pidfd_open");
  }
  std::shared_ptr<ChildProcess> child(new ChildProcess(executor, pid, pidfd, std::move(onExit)));
  // Has to wait until the shared_ptr exists, because watch() calls shared_from_this().
  child->watch();
  return child;
}

// signalFd_ is a duplicate of the pidfd, so it stays valid after reap() closes pidfd_ and until
// the destructor closes it.
ChildProcess::ChildProcess(const asio::any_io_executor& executor, pid_t pid, int pidfd, ExitHandler onExit)
    : executor_(executor),
      pid_(pid),
      pidfd_(executor, pidfd),
      signalFd_(fcntl(pidfd, F_DUPFD_CLOEXEC, 0)),
      onExit_(std::move(onExit)) {}

ChildProcess::~ChildProcess() {
  // Only reached with the child still running when the event loop went away: do not leave it behind.
  if (running_.load() && signalFd_ >= 0) {
    pidfd_send_signal(signalFd_, SIGKILL, nullptr, 0);
    siginfo_t info{};
    // Blocks until the killed child is collected, so no zombie remains.
    waitid(P_PIDFD, static_cast<id_t>(signalFd_), &info, WEXITED);
  }
  if (signalFd_ >= 0) close(signalFd_);
}

// The handler holds a reference to this object, so the object outlives the caller's pointer for as
// long as the wait is pending.
void ChildProcess::watch() {
  pidfd_.async_wait(asio::posix::stream_descriptor::wait_read,
                    [self = shared_from_this()](const std::error_code& error) {
                      if (error == asio::error::operation_aborted && !self->pidfd_.is_open()) return;
                      self->reap();
                    });
}

void ChildProcess::reap() {
  siginfo_t info{};
  int rc;
  do {
    // WNOHANG keeps the event loop from blocking; si_pid stays 0 if the child has not exited.
    rc = waitid(P_PIDFD, static_cast<id_t>(pidfd_.native_handle()), &info, WEXITED | WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0 && info.si_pid == 0) {  // woken early: not exited yet
    watch();
    return;
  }
  // The status is stored before running_ is cleared, so whoever sees running_ false can read the
  // final status. It is -1 if waitid fails.
  status_.store(rc == 0 ? statusOf(info) : -1);
  running_.store(false);
  std::error_code ignored;
  pidfd_.close(ignored);
  if (onExit_) {
    // The handler runs last, when the status is final and pidfd_ is closed.
    auto handler = std::move(onExit_);
    handler(pid_, status_.load());
  }
}

bool ChildProcess::sendSignal(int signal) {
  // Once the child is reaped the pidfd answers ESRCH: a recycled pid is never hit.
  if (!running_.load()) return false;
  // True means that the signal was sent, not that the child has acted on it.
  return pidfd_send_signal(signalFd_, signal, nullptr, 0) == 0;
}

// Checks every 50 ms and returns nothing, so callers look at running_ afterwards. The last wait is
// not shortened: a limit of 120 ms with a child that keeps running ends after about 150 ms.
asio::awaitable<void> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (running_.load() && std::chrono::steady_clock::now() < deadline) {
    timer.expires_after(std::chrono::milliseconds(50));
    // An empty slot: a cancelled caller still gets its full wait.
    std::error_code ignored;
    co_await timer.async_wait(
        asio::bind_cancellation_slot(asio::cancellation_slot(), asio::redirect_error(asio::use_awaitable, ignored)));
  }
}

asio::awaitable<void> ChildProcess::terminate(std::chrono::milliseconds grace, std::chrono::milliseconds killWait) {
  // Keeps the object alive across the waits below, even if the exit handler or the caller lets go
  // of it.
  auto self = shared_from_this();
  if (!running_.load()) co_return;
  sendSignal(SIGTERM);
  co_await waitForExit(grace);
  if (!running_.load()) co_return;
  sendSignal(SIGKILL);
  // The call takes roughly grace plus killWait at most, and may return with the child still
  // running.
  co_await waitForExit(killWait);
}

asio::awaitable<std::optional<std::string>> captureOutput(std::string executable, std::vector<std::string> arguments) {
  int out[2];
  int err[2];
  // Close-on-exec keeps these ends out of programs that other code starts meanwhile; the child
  // gets its own copies through dup2.
  if (pipe2(out, O_CLOEXEC) != 0) co_return std::nullopt;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    co_return std::nullopt;
  }
  auto executor = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor reader(executor, out[0]);
  asio::posix::stream_descriptor errors(executor, err[0]);  // held open so the child never sees EPIPE
  std::shared_ptr<ChildProcess> child;
  try {
    child = ChildProcess::launch(executor, {executable, arguments, std::nullopt, std::nullopt, out[1], err[1]});
  } catch (const std::system_error&) {
    // The read ends belong to the stream descriptors above, so just the write ends are closed by
    // hand.
    close(out[1]);
    close(err[1]);
    co_return std::nullopt;
  }
  // While the parent holds a write end, the pipe has no end of file and the read loop below would
  // not finish.
  close(out[1]);
  close(err[1]);
  std::string output;
  char buffer[8192];
  for (;;) {
    std::error_code error;
    auto n = co_await reader.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
    output.append(buffer, n);
    if (error) break;
  }
  // The child can close stdout before it exits, so it gets up to ten seconds more. Its exit status
  // does not affect the result.
  co_await child->waitForExit(std::chrono::seconds(10));
  co_return output;
}

}  // namespace tolvanic
