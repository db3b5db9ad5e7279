#include "async/child_process.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "async/clock.h"
#include "async/timeout.h"

#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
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

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Between fork and exec only system calls run: the parent has other threads whose locks the child inherits. Any
// failure is written to `report` as an errno and the child ends.
[[noreturn]] void becomeChild(const char* executable, char* const* argv, char* const* envp, const char* directory,
                              int input, int output, int errors, const std::vector<ChildResourceLimit>& limits,
                              pid_t parent, int report) {
  auto fail = [report] [[noreturn]] {
    const int error = errno;
    [[maybe_unused]] auto written = write(report, &error, sizeof error);
    _exit(127);
  };
  // The child dies with us, also when we are killed; a parent already gone before this line is caught below.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  if (getppid() != parent) _exit(127);
  // Default dispositions and nothing blocked, whatever we changed (SIGPIPE in particular).
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (directory && chdir(directory) != 0) fail();
  for (const ChildResourceLimit& limit : limits) {  // the vector was filled before the fork: only reads here
    const rlimit value{limit.soft, limit.hard};
    if (setrlimit(limit.resource, &value) != 0) fail();
  }
  // The standard streams from the given descriptors, or /dev/null.
  const int null = open("/dev/null", O_RDWR);  // closed below unless it is one of the three
  if (null < 0) fail();
  if (dup2(input >= 0 ? input : null, 0) < 0) fail();
  if (dup2(output >= 0 ? output : null, 1) < 0) fail();
  if (dup2(errors >= 0 ? errors : null, 2) < 0) fail();
  // Every other descriptor stays with us; the report pipe closes itself on exec.
  for (int fd = 3; fd < report; ++fd) close(fd);
  syscall(SYS_close_range, report + 1, ~0U, 0);
  execve(executable, argv, envp);
  fail();
}

// The three standard streams from the given descriptors (or /dev/null), every other descriptor closed.
pid_t spawnChild(const std::string& executable, const std::vector<std::string>& arguments,
                 const std::optional<std::string>& workingDirectory,
                 const std::optional<std::vector<std::string>>& environment, int input, int output, int errors,
                 const std::vector<ChildResourceLimit>& limits) {
  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto argvPointers = pointersTo(argv);
  std::vector<std::string> envCopy = environment.value_or(std::vector<std::string>{});
  auto envPointers = pointersTo(envCopy);
  const char* directory = workingDirectory ? workingDirectory->c_str() : nullptr;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    becomeChild(executable.c_str(), argvPointers.data(), environment ? envPointers.data() : environ, directory, input,
                output, errors, limits, parent, report[1]);
  }
  const int forkError = errno;
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    throw std::system_error(forkError, std::generic_category(), "fork " + executable);
  }
  // The pipe closes without a word once exec succeeded.
  int childError = 0;
  ssize_t got;
  do {
    got = read(report[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof childError)) {
    waitpid(pid, nullptr, 0);
    throw std::system_error(childError, std::generic_category(), "exec " + executable);
  }
  return pid;
}

int statusOf(const siginfo_t& info) {
  // An exit code when the child exited, the signal number when a signal ended it.
  return info.si_status;
}

}  // namespace

Pipe::Pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  read = fds[0];
  write = fds[1];
}

Pipe::~Pipe() {
  closeRead();
  closeWrite();
}

void Pipe::closeRead() {
  if (read >= 0) ::close(read);
  read = -1;
}

void Pipe::closeWrite() {
  if (write >= 0) ::close(write);
  write = -1;
}

StartedChild startChild(const ChildProcessOptions& options) {
  const pid_t pid =
      spawnChild(options.executable, options.arguments, options.workingDirectory, options.environment,
                 options.inputDescriptor, options.outputDescriptor, options.errorDescriptor, options.limits);
  const int pidfd = pidfd_open(pid, 0);
  if (pidfd < 0) {
    int error = errno;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw std::system_error(error, std::generic_category(), "pidfd_open");
  }
  return StartedChild{pid, pidfd};
}

StartedChild startChildBySpawn(const ChildProcessOptions& options) {
  std::vector<std::string> argv{options.executable};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  auto argvPointers = pointersTo(argv);
  std::vector<std::string> envCopy = options.environment.value_or(std::vector<std::string>{});
  auto envPointers = pointersTo(envCopy);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The standard streams from the given descriptors, or /dev/null; every other descriptor stays with us.
  const int streams[] = {options.inputDescriptor, options.outputDescriptor, options.errorDescriptor};
  for (int fd = 0; fd < 3; ++fd) {
    if (streams[fd] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, streams[fd], fd);
    } else {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    }
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (options.workingDirectory) posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());
  // Default dispositions and nothing blocked, whatever we changed (SIGPIPE in particular).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, options.executable.c_str(), &actions, &attributes, argvPointers.data(),
                                options.environment ? envPointers.data() : environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::system_error(error, std::generic_category(), "spawn " + options.executable);
  const int pidfd = pidfd_open(pid, 0);
  int failure = pidfd < 0 ? errno : 0;
  for (const ChildResourceLimit& limit : options.limits) {
    const rlimit value{limit.soft, limit.hard};
    if (failure == 0 && prlimit(pid, static_cast<__rlimit_resource>(limit.resource), &value, nullptr) != 0)
      failure = errno;
  }
  if (failure != 0) {
    kill(pid, SIGKILL);  // not reaped yet: the pid is still this child's
    waitpid(pid, nullptr, 0);
    if (pidfd >= 0) close(pidfd);
    throw std::system_error(failure, std::generic_category(), "limits of " + options.executable);
  }
  return StartedChild{pid, pidfd};
}

OwnedChild::OwnedChild(StartedChild child) : pid_(child.pid), pidfd_(child.pidfd) {}

OwnedChild::~OwnedChild() {
  if (!ended_) {
    kill();
    reap();
  }
  ::close(pidfd_);
}

void OwnedChild::kill() noexcept {
  killed_.store(true);
  pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0);
}

const siginfo_t& OwnedChild::reap() {
  if (!ended_) {
    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED) < 0 && errno == EINTR) {
    }
    ended_ = info;
  }
  return *ended_;
}

ChildExchange exchangeWithChild(OwnedChild& child, int inputDescriptor, std::string_view input, int outputDescriptor,
                                std::size_t maxOutput) {
  struct Descriptor {
    int fd;
    ~Descriptor() { close(); }
    void close() {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  };
  Descriptor in{inputDescriptor};
  Descriptor out{outputDescriptor};
  ChildExchange exchange;
  if (input.empty()) in.close();
  char buffer[1 << 16];
  while (out.fd >= 0) {
    pollfd watched[2] = {{out.fd, POLLIN, 0}, {in.fd, POLLOUT, 0}};
    if (::poll(watched, in.fd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (in.fd >= 0 && watched[1].revents != 0) {
      // The request in pieces the socket takes now; a child that stopped reading ends the writing.
      const ssize_t sent = ::send(in.fd, input.data(), input.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) input.remove_prefix(static_cast<std::size_t>(sent));
      if ((sent < 0 && errno != EINTR && errno != EAGAIN) || input.empty()) in.close();
    }
    if (watched[0].revents != 0) {
      const ssize_t got = ::read(out.fd, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) break;
      if (exchange.output.size() + static_cast<std::size_t>(got) > maxOutput) {
        exchange.outputTooLarge = true;
        child.kill();
        break;
      }
      exchange.output.append(buffer, static_cast<std::size_t>(got));
    }
  }
  in.close();
  out.close();
  exchange.ended = child.reap();
  return exchange;
}

std::shared_ptr<ChildProcess> ChildProcess::launch(const asio::any_io_executor& executor,
                                                   const ChildProcessOptions& options, ExitHandler onExit) {
  const auto [pid, pidfd] = startChild(options);
  std::shared_ptr<ChildProcess> child(new ChildProcess(executor, pid, pidfd, std::move(onExit), *options.sleeper));
  child->watch();
  return child;
}

ChildProcess::ChildProcess(const asio::any_io_executor& executor, pid_t pid, int pidfd, ExitHandler onExit,
                           Sleeper& sleeper)
    : executor_(executor),
      pid_(pid),
      pidfd_(executor, pidfd),
      signalFd_(fcntl(pidfd, F_DUPFD_CLOEXEC, 0)),
      onExit_(std::move(onExit)),
      sleeper_(sleeper) {}

ChildProcess::~ChildProcess() {
  // Only reached with the child still running when the event loop went away: do not leave it behind.
  if (running_.load() && signalFd_ >= 0) {
    pidfd_send_signal(signalFd_, SIGKILL, nullptr, 0);
    siginfo_t info{};
    waitid(P_PIDFD, static_cast<id_t>(signalFd_), &info, WEXITED);
  }
  if (signalFd_ >= 0) close(signalFd_);
}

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
    rc = waitid(P_PIDFD, static_cast<id_t>(pidfd_.native_handle()), &info, WEXITED | WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0 && info.si_pid == 0) {  // woken early: not exited yet
    watch();
    return;
  }
  status_.store(rc == 0 ? statusOf(info) : -1);
  running_.store(false);
  exited_.set();
  std::error_code ignored;
  pidfd_.close(ignored);
  if (onExit_) {
    auto handler = std::move(onExit_);
    handler(pid_, status_.load());
  }
}

bool ChildProcess::sendSignal(int signal) {
  // Once the child is reaped the pidfd answers ESRCH: a recycled pid is never hit.
  if (!running_.load()) return false;
  return pidfd_send_signal(signalFd_, signal, nullptr, 0) == 0;
}

asio::awaitable<void> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
  auto self = shared_from_this();
  if (!running_.load()) co_return;
  // The caller's cancellation is deliberately not linked: a stop still gets its full wait.
  auto exit = [self](CancellationToken token) { return self->exited_.wait(std::move(token)); };
  try {
    co_await withTimeout(std::move(exit), limit, self->sleeper_);
  } catch (const TimeoutError&) {
  }
}

asio::awaitable<void> ChildProcess::terminate(std::chrono::milliseconds grace, std::chrono::milliseconds killWait) {
  auto self = shared_from_this();
  if (!running_.load()) co_return;
  sendSignal(SIGTERM);
  co_await waitForExit(grace);
  if (!running_.load()) co_return;
  sendSignal(SIGKILL);
  co_await waitForExit(killWait);
}

asio::awaitable<std::optional<std::string>> captureOutput(std::string executable, std::vector<std::string> arguments) {
  int out[2];
  int err[2];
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
    close(out[1]);
    close(err[1]);
    co_return std::nullopt;
  }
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
  co_await child->waitForExit(std::chrono::seconds(10));
  co_return output;
}

}  // namespace tolvanic
