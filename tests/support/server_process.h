#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tolvanic {

struct ServerProcessOptions {
  std::filesystem::path program;                         // absolute, or looked up on PATH
  std::vector<std::string> args;                         // without argv[0]
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) the current environment
  std::filesystem::path workingDirectory;                // empty: the current one
  std::filesystem::path logDirectory;                    // stdout and stderr go to <logDirectory>/<name>.log
  std::string name = "server";
  // The child gets the write end of a pipe as descriptor ServerProcess::kReadinessFd and writes one line there once it
  // serves (waitForReadiness() reads it). For servers of our own; the caller tells the child the descriptor.
  bool announcesReadiness = false;
};

// Python's file server serving `directory` on a port of 127.0.0.1 it picks itself and announces on its readiness
// pipe (ServerProcess::waitForAnnouncedPort), logging into `logDirectory` as "site".
ServerProcessOptions staticSiteServer(const std::filesystem::path& directory,
                                      const std::filesystem::path& logDirectory);

// A child process for a test: spawned at construction, stopped (SIGTERM, grace, SIGKILL) by stop() or the destructor.
class ServerProcess {
 public:
  static constexpr int kReadinessFd = 3;

  explicit ServerProcess(ServerProcessOptions options);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits until 127.0.0.1:port accepts a connection on a socket this process listens on (another process that
  // took the port does not count). Throws std::runtime_error carrying the log text when the process exits first
  // or the time-out passes.
  void waitForPort(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The line the child wrote on its readiness pipe (without the line break). Throws std::runtime_error carrying the
  // log text when the child exits or closes the pipe first, or the time-out passes.
  std::string waitForReadiness(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The port a child of our own bound itself and announced as its readiness line.
  std::uint16_t waitForAnnouncedPort(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The port of 127.0.0.1 (or every address) a third-party child told to pick its own port (port 0) listens on, read
  // from the socket table once it listens. Throws as waitForPort does.
  std::uint16_t waitForListeningPort(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // SIGTERM, then SIGKILL once `grace` passed; returns when the child has exited.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(3));
  // Whether the child exited within `timeout` (woken by its exit, not by polling).
  bool waitForExit(std::chrono::milliseconds timeout);
  bool running();
  // The wait status (as waitpid gives it) once the child has exited.
  int waitStatus() const { return status_; }
  pid_t pid() const { return pid_; }
  std::string logText() const;
  const std::filesystem::path& logPath() const { return logPath_; }

 private:
  bool reap(bool block);
  [[noreturn]] void fail(const std::string& what) const;

  ServerProcessOptions options_;
  std::filesystem::path logPath_;
  pid_t pid_ = -1;
  int pidFd_ = -1;      // readable once the child has exited
  int readiness_ = -1;  // read end of the readiness pipe
  bool exited_ = false;
  int status_ = 0;
};

}  // namespace tolvanic
