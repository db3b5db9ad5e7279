#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "browser/browser_process_controller.h"
#include "browser/browser_runtime_installer.h"
#include "browser/browser_runtime_directory.h"
#include "support/event_loop_thread.h"
#include "support/fake_launcher.h"
#include "support/temp_dir.h"
#include "support/run_coroutine.h"

namespace tolvanic::testing {

// A runtime folder whose interpreter is Debian's Python and whose launcher is the fake one, and a live
// process controller over it.
class LauncherFixture : public ::testing::Test {
 protected:
  explicit LauncherFixture(LiveBrowserProcessController::StopTimes stopTimes = {}) {
    std::filesystem::create_directories(layout.venvDirectory() / "bin");
    std::filesystem::create_symlink("/usr/bin/python3", layout.pythonExecutableURL());
    controller = LiveBrowserProcessController::make(
        loop.executor(), layout, [this] { return std::optional<std::filesystem::path>(fakes.scriptPath()); },
        stopTimes);
  }

  // Starts `body()` on the loop; the test thread keeps going.
  template <typename Body>
  auto start(Body body) {
    return startOn(loop.executor(), std::move(body));
  }

  TempDir temp;
  BrowserRuntimeDirectory layout{temp.path() / "browser", std::nullopt};
  FakeLauncherHarness fakes{temp.path() / "app"};
  EventLoopThread loop;
  std::shared_ptr<LiveBrowserProcessController> controller;
};

// What a launcher reported, in arrival order; the end is recorded as one more entry.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> log;  // "ev" names, then "end:<status>"
  std::vector<BrowserEvent> events;
  int ends = 0;

  BrowserEventCallback onEvent() {
    return [this](BrowserEvent event) {
      std::lock_guard lock(mutex);
      log.emplace_back(event.ev());
      events.push_back(std::move(event));
      changed.notify_all();
    };
  }
  BrowserExitCallback onExit() {
    return [this](BrowserSessionProcess, std::int32_t status) {
      std::lock_guard lock(mutex);
      log.push_back("end:" + std::to_string(status));
      ++ends;
      changed.notify_all();
    };
  }
  bool waitFor(std::function<bool()> done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, done);
  }
  // Waits until `done` holds for as long as the launcher keeps reporting (start stages, pages, titles, frames): false
  // only once `quiet` passed without a new event, a browser that stalled, however long a busy machine makes the way.
  bool waitForProgress(std::function<bool()> done, std::chrono::milliseconds quiet = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex);
    for (;;) {
      const std::size_t reported = log.size();
      if (!changed.wait_for(lock, quiet, [&] { return done() || log.size() != reported; })) return false;
      if (done()) return true;
    }
  }
  bool waitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return waitFor([this] { return ends > 0; }, limit);
  }
  // Whether an event satisfying `matches` has come (call under waitFor).
  bool seen(const std::function<bool(const BrowserEvent&)>& matches) const {
    for (const auto& event : events)
      if (matches(event)) return true;
    return false;
  }
};

// An installer whose runtime is always there, for managers that must never install.
class InstalledRuntime final : public BrowserRuntimeManaging {
 public:
  asio::awaitable<bool> isRuntimeInstalled() override { co_return true; }
  asio::awaitable<std::optional<BrowserRuntimeManifest>> installedManifest() override { co_return std::nullopt; }
  asio::awaitable<BrowserInstallProgressStream> installProgress() override { co_return BrowserInstallProgressStream{}; }
  asio::awaitable<BrowserRuntimeManifest> installRuntime(bool) override { throw std::logic_error("installed"); }
};

inline const Uuid kAccount = *Uuid::parse("0A1B2C3D-0000-4000-8000-000000000001");

}  // namespace tolvanic::testing
