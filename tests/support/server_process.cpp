/*
 * Spawns a child program with chosen descriptors, signal settings and environment, and lets a test
 * wait until it serves or exits, or stop it. The constructor gathers what posix_spawnp needs, then
 * opens a pidfd, which turns the child's exit into something poll() can wait for. The waits for
 * service work against a deadline and look for either an accepted connection backed by the tables
 * in /proc or a line on the readiness pipe. They learn of an exit through reap(), which alone
 * calls waitpid and sets exited_ and status_. A wait that ends badly goes through fail(), which
 * attaches the child's log.
 */
#include "support/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

// The C library's list of "NAME=value" strings, ended by a null pointer; POSIX leaves its
// declaration to the program.
extern char** environ;

namespace tolvanic {
namespace {

// Going through a map leaves one entry per name, with additions replacing inherited values: an
// inherited PATH=/bin and the addition {"PATH", "/x"} give just "PATH=/x". Entries without an
// equals sign are dropped.
std::vector<std::string> mergedEnvironment(const std::vector<std::pair<std::string, std::string>>& additions) {
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    if (equals != std::string::npos) {
      // Splits at the first equals sign only, so "A=b=c" becomes the name "A" with the value
      // "b=c".
      values[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  for (const auto& [key, value] : additions) {
    values[key] = value;
  }
  std::vector<std::string> result;
  for (const auto& [key, value] : values) {
    result.push_back(key + "=" + value);
  }
  return result;
}

// The result points into the strings of `texts`, so these must stay alive and unchanged until the
// spawn call has returned. The closing null pointer is how exec finds the end of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) {
    result.push_back(text.data());
  }
  result.push_back(nullptr);
  return result;
}

// Makes a real connection and drops it at once, so the probed server sees a client that connects
// and says nothing.
bool acceptsConnection(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

// The ports `pid` listens on at 127.0.0.1 or every address over IPv4 TCP; empty when the tables cannot be read.
std::vector<std::uint16_t> listeningPorts(pid_t pid) {
  std::vector<std::string> own;
  std::error_code error;
  std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error);
  // The error_code forms keep a vanished or unreadable /proc directory from throwing; the loop
  // then ends with what it has collected.
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    std::error_code readError;
    auto target = std::filesystem::read_symlink(entry->path(), readError).string();
    // The link target reads like "socket:[12345]": 14 characters, less the 8 of the prefix and the
    // closing bracket, leave the inode "12345".
    if (!readError && target.starts_with("socket:[")) own.push_back(target.substr(8, target.size() - 9));
  }
  std::vector<std::uint16_t> ports;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const bool reachable = local.starts_with("0100007F:") || local.starts_with("00000000:");
    // 0A is the LISTEN state. The table does not name processes, so the inode is what ties a row
    // to the descriptors of `pid`.
    if (state == "0A" && reachable && std::find(own.begin(), own.end(), inode) != own.end()) {
      // Address and colon take 9 characters, so "0100007F:1F90" leaves "1F90", which is port 8080.
      ports.push_back(static_cast<std::uint16_t>(std::stoi(local.substr(9), nullptr, 16)));
    }
  }
  return ports;
}

// True when the process holds a socket listening on the port. Between freeLoopbackPort() and the child's bind,
// another test's server may take the port; it then accepts connections that were meant for the child.
bool listensOn(pid_t pid, std::uint16_t port) {
  if (!std::filesystem::exists("/proc/net/tcp")) return true;  // no socket table: trust whoever accepts
  const auto ports = listeningPorts(pid);
  return std::find(ports.begin(), ports.end(), port) != ports.end();
}

// Waits up to `timeout` for `fd` to become readable; false when the time passed first.
bool readable(int fd, std::chrono::milliseconds timeout) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    // A negative time-out would make poll() wait forever, so a deadline already passed is clamped
    // to 0, a mere check.
    int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(timeout.count(), 0)));
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
  }
}

// Rounds up so that 0.4 ms left becomes 1 ms; cut to 0, it would end waitForReadiness() early and
// make the port loops spin.
std::chrono::milliseconds until(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

}  // namespace

ServerProcess::ServerProcess(ServerProcessOptions options) : options_(std::move(options)) {
  if (options_.logDirectory.empty()) {
    throw std::invalid_argument("ServerProcess needs a log directory");
  }
  logPath_ = options_.logDirectory / (options_.name + ".log");

  int readinessWrite = -1;
  if (options_.announcesReadiness) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "readiness pipe");
    readiness_ = ends[0];
    // Kept above the child's descriptor, so that the child's dup2 always copies it (and drops close-on-exec).
    readinessWrite = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kReadinessFd + 1);
    ::close(ends[1]);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the child in the order they are added. Standard input at /dev/null gives
  // the child end of file instead of the test runner's input.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Appending keeps the log of an earlier process with the same name and directory.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // The test's own sockets (listeners of scripted peers and forwarders) stay out of the server: an inherited
  // listener would keep its port open after the test closed it, and look like the server's own.
  if (readinessWrite >= 0) posix_spawn_file_actions_adddup2(&actions, readinessWrite, kReadinessFd);
  // Has to follow the dup2 above, whose source descriptor it closes. The lowest descriptor closed
  // is 4 with a readiness pipe and 3 without.
  posix_spawn_file_actions_addclosefrom_np(&actions, (readinessWrite >= 0 ? kReadinessFd : STDERR_FILENO) + 1);
  // Comes after the log was opened, so a relative log path is still resolved against the test's
  // own directory.
  if (!options_.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options_.workingDirectory.c_str());
  }

  // The test runner's signal mask and handlers must not leak into the server (it has to die on SIGTERM).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The two sets above take effect only through these flags.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv{options_.program.string()};
  argv.insert(argv.end(), options_.args.begin(), options_.args.end());
  std::vector<std::string> envp = mergedEnvironment(options_.env);
  auto argvPointers = pointers(argv);
  auto envpPointers = pointers(envp);

  // posix_spawnp returns the error number instead of setting errno, hence strerror(error) below.
  int error =
      ::posix_spawnp(&pid_, options_.program.c_str(), &actions, &attributes, argvPointers.data(), envpPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (readinessWrite >= 0) ::close(readinessWrite);  // the child holds the only write end: its exit ends the pipe
  // The destructor does not run when the constructor throws, so both failure paths close the pipe
  // themselves.
  if (error != 0) {
    pid_ = -1;
    if (readiness_ >= 0) ::close(readiness_);
    throw std::runtime_error("could not start " + options_.program.string() + ": " + std::strerror(error));
  }
  // Nothing has waited for the child yet, so its pid still names it even if it has already exited.
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidFd_ < 0) {
    // Saved first, because kill() and waitpid() may overwrite errno.
    const int openError = errno;
    ::kill(pid_, SIGKILL);
    reap(true);
    if (readiness_ >= 0) ::close(readiness_);
    throw std::system_error(openError, std::generic_category(), "pidfd_open for " + options_.name);
  }
}

ServerProcess::~ServerProcess() {
  // Must come before the pidfd is closed, since stop() waits on it.
  stop();
  if (pidFd_ >= 0) ::close(pidFd_);
  if (readiness_ >= 0) ::close(readiness_);
}

void ServerProcess::fail(const std::string& what) const {
  throw std::runtime_error(options_.name + " " + what + "; log:\n" + logText());
}

// Returns true once there is no child left to wait for. WNOHANG makes waitpid return 0 while the
// child runs. ECHILD means the status was collected elsewhere: the child counts as exited and
// status_ becomes 0. After that the pid is not used again, as the system may give it to another
// process.
bool ServerProcess::reap(bool block) {
  if (pid_ <= 0 || exited_) {
    return true;
  }
  int status = 0;
  pid_t result = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (result == pid_ || (result < 0 && errno == ECHILD)) {
    exited_ = true;
    status_ = status;
  }
  return exited_;
}

bool ServerProcess::running() { return !reap(false); }

// Third-party servers (Dovecot, microsocks, the keyring's tools, openssl) say nothing when they start listening, so
// their port is probed; the pause between probes ends at once when the child exits.
void ServerProcess::waitForPort(std::uint16_t port, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (reap(false)) {
      // This is the raw wait status, so a child that ran "exit 3" is reported as 768 (3 * 256).
      fail("exited (status " + std::to_string(status_) + ") before listening on port " + std::to_string(port));
    }
    if (acceptsConnection(port) && listensOn(pid_, port)) {
      return;
    }
    // Checked after the probe, so even a zero time-out gets one attempt.
    if (std::chrono::steady_clock::now() >= deadline) {
      fail("did not listen on port " + std::to_string(port) + " in time");
    }
    // The result can be ignored: if the child exited, reap() at the top of the loop notices.
    readable(pidFd_, std::min(until(deadline), std::chrono::milliseconds(20)));
  }
}

std::uint16_t ServerProcess::waitForListeningPort(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (reap(false)) fail("exited (status " + std::to_string(status_) + ") before listening");
    // A child listening on several ports is judged by the first one in the table's order.
    if (const auto ports = listeningPorts(pid_); !ports.empty() && acceptsConnection(ports.front())) {
      return ports.front();
    }
    if (std::chrono::steady_clock::now() >= deadline) fail("did not listen in time");
    readable(pidFd_, std::min(until(deadline), std::chrono::milliseconds(20)));
  }
}

std::uint16_t ServerProcess::waitForAnnouncedPort(std::chrono::milliseconds timeout) {
  const std::string line = waitForReadiness(timeout);
  // stoi throws invalid_argument or out_of_range, both logic errors, and these end in the same
  // failure as a number outside 1 to 65535, such as "70000".
  try {
    const int port = std::stoi(line);
    if (port > 0 && port <= 65535) return static_cast<std::uint16_t>(port);
  } catch (const std::logic_error&) {
  }
  fail("announced \"" + line + "\" instead of a port");
}

// With -c, Python's sys.argv[0] is "-c", so argv[1] is the descriptor and argv[2] the directory.
// The server object already listens once constructed, so a client connecting between the
// announcement and serve_forever() waits in the backlog.
ServerProcessOptions staticSiteServer(const std::filesystem::path& directory,
                                      const std::filesystem::path& logDirectory) {
  ServerProcessOptions site;
  site.program = "/usr/bin/python3";
  site.args = {"-c",
               "import functools, http.server, os, sys\n"
               "handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[2])\n"
               "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)\n"
               "os.write(int(sys.argv[1]), b'%d\\n' % server.server_address[1])\n"
               "server.serve_forever()\n",
               std::to_string(ServerProcess::kReadinessFd), directory.string()};
  site.announcesReadiness = true;
  site.logDirectory = logDirectory;
  site.name = "site";
  return site;
}

std::string ServerProcess::waitForReadiness(std::chrono::milliseconds timeout) {
  if (readiness_ < 0) throw std::logic_error(options_.name + " was not started with a readiness pipe");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  for (;;) {
    pollfd entries[2] = {{readiness_, POLLIN, 0}, {pidFd_, POLLIN, 0}};
    const auto left = until(deadline);
    if (left.count() <= 0) fail("did not announce that it serves in time");
    if (::poll(entries, 2, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    // The pipe is looked at before the exit, so a line written just before the child died still
    // counts. Any event will do: a closed write end may show as POLLHUP without POLLIN, and read()
    // then returns 0.
    if (entries[0].revents != 0) {
      char buffer[256];
      const ssize_t count = ::read(readiness_, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) fail("closed its readiness pipe before announcing that it serves");
      line.append(buffer, static_cast<std::size_t>(count));
      // A line may arrive in pieces, so they are gathered until a line break. What was read beyond
      // it is dropped.
      if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    } else if (entries[1].revents != 0) {
      // The pipe is quiet though the child is gone, for instance because a process it started
      // still holds the write end. Reaping fills status_ for the message.
      reap(false);
      fail("exited (status " + std::to_string(status_) + ") before announcing that it serves");
    }
  }
}

bool ServerProcess::waitForExit(std::chrono::milliseconds timeout) {
  if (reap(false)) return true;
  // The pidfd only tells of the exit; reap() then collects the status, so waitStatus() is valid
  // after true.
  return readable(pidFd_, timeout) && reap(false);
}

// A child already reaped is not signalled. The last wait may block because SIGKILL cannot be
// caught or ignored. Signals go to the child alone, not to processes it started.
void ServerProcess::stop(std::chrono::milliseconds grace) {
  if (reap(false)) {
    return;
  }
  ::kill(pid_, SIGTERM);
  if (waitForExit(grace)) {
    return;
  }
  ::kill(pid_, SIGKILL);
  reap(true);
}

std::string ServerProcess::logText() const {
  std::ifstream in(logPath_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tolvanic
