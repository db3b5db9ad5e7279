#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tolvanic {

// One started fake launcher (tests/support/fake_launcher.py), seen through its control socket: what it
// reports in order (its hello, every line it read, signals, the end of its input) and the actions it is
// told to take. Every wait has a bound and throws std::runtime_error when it passes.
class FakeLauncherConnection {
 public:
  using Json = nlohmann::json;
  explicit FakeLauncherConnection(int fd) : fd_(fd) {}
  ~FakeLauncherConnection();

  // The fake's command line, pid, working folder and the environment variables it looked at.
  Json hello() const;
  std::vector<std::string> argv() const;
  int pid() const { return hello()["pid"].get<int>(); }

  // The next report, in order.
  Json next(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reports are skipped until one matches; it is returned.
  Json waitFor(const std::function<bool(const Json&)>& matches,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits until the fake has read a command line with this "cmd"; returns the line.
  std::string waitForCommand(std::string_view cmd, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Every line the fake has read so far, in order.
  std::vector<std::string> received() const;

  void send(const Json& action);
  // Writes `text` as it stands to the fake's standard output.
  void write(std::string_view text) { send({{"write", std::string(text)}}); }
  void emit(const Json& event) { write(event.dump() + "\n"); }
  void exit(int code) { send({{"exit", code}}); }

 private:
  friend class FakeLauncherHarness;
  void deliver(Json message);
  void markClosed();

  int fd_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Json> reports_;
  std::vector<std::string> received_;
  Json hello_;
  bool closed_ = false;
};

// Puts the fake launcher under the launcher's file name in `directory`, with a control socket beside
// it, and hands out the launches as they connect. The scenario set last is played by later launches.
class FakeLauncherHarness {
 public:
  explicit FakeLauncherHarness(std::filesystem::path directory, std::string scenario = "normal");
  ~FakeLauncherHarness();
  FakeLauncherHarness(const FakeLauncherHarness&) = delete;
  FakeLauncherHarness& operator=(const FakeLauncherHarness&) = delete;

  std::filesystem::path scriptPath() const { return directory_ / "camoufox_launcher.py"; }
  void setScenario(std::string scenario);
  // The next launch that has said hello.
  std::shared_ptr<FakeLauncherConnection> nextLaunch(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  void serve();

  std::filesystem::path directory_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string scenario_;
  std::deque<std::shared_ptr<FakeLauncherConnection>> launches_;
  std::thread thread_;
};

}  // namespace tolvanic
