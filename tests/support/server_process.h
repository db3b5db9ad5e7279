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
};

// A child process for a test: spawned at construction, stopped (SIGTERM, grace, SIGKILL) by stop() or the destructor.
class ServerProcess {
 public:
  explicit ServerProcess(ServerProcessOptions options);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits until 127.0.0.1:port accepts a connection on a socket this process listens on (another process that
  // took the port does not count). Throws std::runtime_error carrying the log text when the process exits first
  // or the time-out passes.
  void waitForPort(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  void stop(std::chrono::milliseconds grace = std::chrono::seconds(3));
  bool running();
  pid_t pid() const { return pid_; }
  std::string logText() const;
  const std::filesystem::path& logPath() const { return logPath_; }

 private:
  bool reap(bool block);

  ServerProcessOptions options_;
  std::filesystem::path logPath_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

}  // namespace tolvanic
