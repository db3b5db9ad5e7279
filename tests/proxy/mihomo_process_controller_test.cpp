/*
 * Takes the process controller through start, stop, crash, cancellation and orphan clean-up, with
 * a fake engine running as a real child process. A test writes a configuration into the fixture's
 * temporary runtime folder, runs startSidecar on the loop and then checks files, processes and
 * errors. A comment line at the end of a configuration tells the fake engine how to misbehave.
 * Exits are reported through two handlers into a list guarded by a mutex, and tests poll that list
 * because a report may come after the call that caused it.
 */
#include "proxy/mihomo_process_controller.h"

#include "async/manual_clock.h"
#include "proxy/mihomo_config_renderer.h"

#include "proxy/sidecar_test_support.h"
#include "support/process_table.h"
#include "support/echo_server.h"
#include "support/foreign_listener.h"
#include "support/ports.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/run_coroutine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

#include <sys/stat.h>

namespace tolvanic {
namespace {

namespace fs = std::filesystem;
using testing::EventLoopThread;
using testing::eventually;
using ::testing::HasSubstr;
using testing::readText;
using ::testing::StartsWith;
using testing::writeText;

const std::string kEngine = FAKE_PROXY_ENGINE_PATH;

// The imported Clash file that every test profile points at.
fs::path importedFile(const fs::path& root) { return root / "proxy-profiles" / "nodes.yaml"; }

// A session configuration as the runtime manager writes it, for node "HK 01" of that file, with its controller on a
// free port.
std::string sessionConfig(const fs::path& root, std::uint16_t mixedPort, const std::string& marker = "",
                          std::uint16_t controllerPort = freeLoopbackPort()) {
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.source = ProxySource::clashFile(importedFile(root).string());
  std::string text = MihomoConfigRenderer{}.renderSessionConfig(profile, mixedPort, std::string("HK 01"),
                                                                controllerPort, Uuid::random().text());
  // The rendered text has no final line feed, so the marker brings its own. To a YAML reader the
  // line is a mere comment.
  if (!marker.empty()) text += "\n# fake-engine: " + marker;
  return text;
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  // The mask drops the file type, so a result can be compared with plain permissions such as 0600.
  return info.st_mode & 0777;
}

// One call of a termination handler. Entries are appended as the calls happen, so their order in
// the list is the order of the calls.
struct HandlerCall {
  std::string handler;
  std::int32_t pid;
  // The exit code if the engine ended by itself, such as 3 in the start-up failures, or the signal
  // number if it was killed.
  std::int32_t status;
};

class SidecarTest : public ::testing::Test {
 protected:
  SidecarTest() {
    fs::create_directories(runtime);
    fs::create_directories(importedFile(temp.path()).parent_path());
    // "HK 01" is the node that sessionConfig selects; the second node gives the filter something
    // to leave out.
    writeText(importedFile(temp.path()), "proxies:\n  - {name: 'HK 01', type: ss}\n  - {name: 'JP 02', type: vmess}\n");
  }

  std::string importFolder() const { return importedFile(temp.path()).parent_path().string(); }
  // The default argument is evaluated at each call, so every configuration asks for a controller
  // port of its own unless a test passes one.
  std::string sessionConfig(std::uint16_t mixedPort, const std::string& marker = "",
                            std::uint16_t controllerPort = freeLoopbackPort()) const {
    // The qualified name is required: inside the class, sessionConfig alone would find this member
    // and not the free function.
    return tolvanic::sessionConfig(temp.path(), mixedPort, marker, controllerPort);
  }

  // The engine as an earlier run of ours left it, on `config`; it announces when its mixed port listens.
  ServerProcessOptions leftoverEngine(const std::string& config) const {
    // This home lies outside the runtime folder, so of the engine's arguments only the
    // configuration path points into it.
    fs::create_directories(temp.path() / "old-home");
    return {
        kEngine,
        {"-d", (temp.path() / "old-home").string(), "-f", config},
        {{"SAFE_PATHS", importFolder()}, {"FAKE_PROXY_ENGINE_READY_FD", std::to_string(ServerProcess::kReadinessFd)}},
        {},
        temp.path(),
        "leftover",
        true};
  }

  std::shared_ptr<MihomoProcessController> makeController(MihomoProcessTiming timing = {}) {
    // Allows the folder of the imported file. Without that permission the engine refuses the file
    // and exits, which a test below shows.
    return makeController(timing, {importFolder()});
  }
  std::shared_ptr<MihomoProcessController> makeController(MihomoProcessTiming timing,
                                                          std::vector<std::string> safePaths) {
    auto controller =
        MihomoProcessController::create(loop.executor(), MihomoLocator{{kEngine}}, std::move(safePaths), timing);
    // Two handlers with different names let a test check that both are called and in the order
    // they were added. Both capture the fixture, so its list and mutex must outlive the loop.
    controller->addTerminationHandler([this](ProcessHandle handle, std::int32_t status) {
      std::lock_guard guard(lock);
      calls.push_back({"first", handle.processIdentifier, status});
    });
    controller->addTerminationHandler([this](ProcessHandle handle, std::int32_t status) {
      std::lock_guard guard(lock);
      calls.push_back({"second", handle.processIdentifier, status});
    });
    return controller;
  }

  std::string writeConfig(const std::string& name, const std::string& text) {
    auto path = runtime / name;
    writeText(path, text);
    return path.string();
  }

  // Returns a copy made under the lock, so the caller can examine it while further reports are
  // being added.
  std::vector<HandlerCall> callsFor(std::int32_t pid) {
    std::lock_guard guard(lock);
    std::vector<HandlerCall> result;
    for (const auto& call : calls)
      if (call.pid == pid) result.push_back(call);
    return result;
  }

  // Waits until both reports are in, then demands exactly two, so a handler called twice by then
  // fails the check. The function returns void because the ASSERT macros leave it with a plain
  // return.
  void expectBothHandlersOnce(std::int32_t pid, std::int32_t status) {
    ASSERT_TRUE(eventually([&] { return callsFor(pid).size() >= 2; }));
    auto seen = callsFor(pid);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].handler, "first");
    EXPECT_EQ(seen[1].handler, "second");
    EXPECT_EQ(seen[0].status, status);
    EXPECT_EQ(seen[1].status, status);
  }

  // Looks only at the top of the runtime folder, where the logs lie; the engines' homes below it
  // are not searched.
  std::vector<fs::path> logFiles() {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(runtime))
      if (entry.path().extension() == ".log") logs.push_back(entry.path());
    return logs;
  }

  TempDir temp;
  // Built from temp, so it has to be declared after it.
  fs::path runtime = temp.path() / "runtime";
  std::mutex lock;
  std::vector<HandlerCall> calls;
  ManualClock clock;     // for the tests that give the controller this sleeper
  EventLoopThread loop;  // stopped first: its handlers use the members above
};

TEST_F(SidecarTest, LaunchesAReadySidecarThatRelaysAndStopsCleanly) {
  // The folder is allowed with a trailing slash, yet the engine's SAFE_PATHS is expected without
  // one further down.
  auto controller = makeController({}, {importFolder() + "/"});
  auto port = freeLoopbackPort();
  auto config = writeConfig("ACCOUNT-mihomo.yaml", sessionConfig(port));

  auto handle = loop.run(controller->startSidecar(config, runtime.string()));

  // Ready means the pid file exists, privately, and the mixed port relays for real.
  ASSERT_GT(handle.processIdentifier, 0);
  EXPECT_EQ(readText(config + ".pid"), std::to_string(handle.processIdentifier));
  EXPECT_EQ(modeOf(config + ".pid"), 0600u);
  EchoServer echo;
  asio::io_context io;
  auto socket = testing::socksConnect(io, port, echo.port());
  std::string ping = "a OK IMAP4rev1\r\n";
  asio::write(socket, asio::buffer(ping));
  // The buffer is sized in advance because asio::read waits until it is full, here for exactly as
  // many bytes as were sent.
  std::string back(ping.size(), '\0');
  asio::read(socket, asio::buffer(back));
  EXPECT_EQ(back, ping);

  // The engine ran in its own home with the command line and environment it expects.
  auto home = runtime / "sidecars" / "ACCOUNT-mihomo";
  // The home takes the configuration's file name without ".yaml". The fake engine records there
  // how it was started.
  auto invocation = readText(home / "fake-engine-invocation.txt");
  EXPECT_THAT(invocation, HasSubstr("arg=-d\narg=" + home.string() + "\narg=-f\narg=" + config + "\n"));
  EXPECT_THAT(invocation, HasSubstr("cwd=" + home.string() + "\n"));
  EXPECT_THAT(invocation, HasSubstr("SAFE_PATHS=" + importFolder() + "\n"));
  EXPECT_THAT(invocation, HasSubstr("node=HK 01\n"));
  // A rendered subscription keeps its nodes under "./providers", relative to the engine's home.
  // The link sends that to the shared folder, so the copies survive when the home is removed.
  EXPECT_EQ(fs::read_symlink(home / "providers"), fs::absolute(runtime / "providers"));
  EXPECT_EQ(modeOf(runtime), 0700u);
  EXPECT_EQ(modeOf(home), 0700u);
  auto logs = logFiles();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(modeOf(logs[0]), 0600u);
  EXPECT_THAT(logs[0].filename().string(), StartsWith("mihomo-"));
  EXPECT_THAT(loop.run(controller->logTail(handle.processIdentifier, 4096)).value_or(""),
              HasSubstr("selected node HK 01"));

  loop.run(controller->stopSidecar(handle));

  EXPECT_FALSE(processRunning(handle.processIdentifier));
  EXPECT_FALSE(fs::exists(config + ".pid"));
  EXPECT_FALSE(fs::exists(home));
  // A stop removes the pid file and the home but keeps the log and the shared providers folder.
  EXPECT_TRUE(fs::exists(logs[0]));
  EXPECT_TRUE(fs::is_directory(runtime / "providers"));
  // Status 0 shows that the engine ended by itself when asked and did not have to be killed.
  expectBothHandlersOnce(handle.processIdentifier, 0);
  // The log file is still there, but the controller finds logs by process and no longer knows this
  // one.
  EXPECT_EQ(loop.run(controller->logTail(handle.processIdentifier, 4096)), std::nullopt);
}

struct StartupFailure {
  std::string name;
  std::string configText;  // "{port}" is replaced by the mixed port
  MihomoProcessControllerError::Kind kind;
  // Compared as a prefix once "{port}" is filled in. For a missing port the path of the
  // configuration is expected right after it.
  std::string descriptionStart;
};

TEST_F(SidecarTest, ReportsEachStartupFailureAndLeavesNothingRunning) {
  // Only a mixed-port at the start of a line and within range counts. 85536 is a telling value:
  // cut to 16 bits it would become 20000, a valid but wrong port.
  const std::vector<StartupFailure> cases = {
      {"no mixed-port line", "mode: rule\nsocks-port: {port}", MihomoProcessControllerError::Kind::portNotFoundInConfig,
       "Could not find mixed-port in mihomo config: "},
      {"indented mixed-port", "mode: rule\n  mixed-port: {port}",
       MihomoProcessControllerError::Kind::portNotFoundInConfig, "Could not find mixed-port in mihomo config: "},
      {"mixed-port beyond the TCP range", "mixed-port: 85536", MihomoProcessControllerError::Kind::portNotFoundInConfig,
       "Could not find mixed-port in mihomo config: "},
      {"mixed-port 0", "mixed-port: 0", MihomoProcessControllerError::Kind::portNotFoundInConfig,
       "Could not find mixed-port in mihomo config: "},
      {"engine exits at start", "mixed-port: {port}\n# fake-engine: exit-at-start",
       MihomoProcessControllerError::Kind::processExitedDuringStartup,
       "mihomo exited during startup (code 3): time=\"now\" level=fatal msg=\"Parse config error: the fake engine was told to fail\""},
      {"engine logs a taken port", "mixed-port: {port}\n# fake-engine: port-conflict",
       MihomoProcessControllerError::Kind::sidecarPortConflict,
       "mihomo could not bind local port {port}: already in use by another process"},
  };
  auto controller = makeController();
  for (const auto& failure : cases) {
    SCOPED_TRACE(failure.name);
    auto port = freeLoopbackPort();
    auto replace = [&](std::string text) {
      auto at = text.find("{port}");
      // Replaces the first placeholder, six characters long, and returns a text without one
      // unchanged. No text in the table holds more than one.
      if (at != std::string::npos) text.replace(at, 6, std::to_string(port));
      return text;
    };
    // The rows share one file name, so a failed start must not stand in the way of the next on the
    // same configuration.
    auto config = writeConfig("FAIL-mihomo.yaml", replace(failure.configText));
    try {
      loop.run(controller->startSidecar(config, runtime.string()));
      ADD_FAILURE() << "start succeeded";
    } catch (const MihomoProcessControllerError& error) {
      EXPECT_EQ(error.kind(), failure.kind);
      auto expected = replace(failure.descriptionStart);
      if (failure.kind == MihomoProcessControllerError::Kind::portNotFoundInConfig) expected += config;
      EXPECT_THAT(std::string(error.what()), StartsWith(expected));
    }
    EXPECT_FALSE(fs::exists(config + ".pid"));
    EXPECT_FALSE(fs::exists(runtime / "sidecars" / "FAIL-mihomo"));
  }
  // Both engines that were launched reached both handlers; the one that failed kept its exit code.
  ASSERT_TRUE(eventually([&] {
    // The lock is taken anew for each poll and released in between; if it were held throughout,
    // the handlers could never add their calls.
    std::lock_guard guard(lock);
    return calls.size() == 4u;
  }));
  std::lock_guard guard(lock);
  // The row with "exit-at-start" is the first to launch an engine, so its report comes first. The
  // four rows before it are refused while the configuration is read.
  EXPECT_EQ(calls[0].status, 3);
}

TEST_F(SidecarTest, RefusesAPortAlreadyTakenBeforeStartingAnything) {
  asio::io_context io;
  // The acceptor stays open for the whole test and so holds the port that each row runs into.
  asio::ip::tcp::acceptor taken(io, {asio::ip::address_v4::loopback(), 0});
  const auto port = taken.local_endpoint().port();
  struct Row {
    const char* name;
    std::string config;
    MihomoProcessControllerError expected;
  };
  // In the second row the mixed port is free and only the controller's is taken, so the error has
  // to name the right one of the two.
  const Row rows[] = {
      {"the mixed port", sessionConfig(port), MihomoProcessControllerError::sidecarPortConflict(port)},
      {"the controller's port", sessionConfig(freeLoopbackPort(), "", port),
       MihomoProcessControllerError::controllerPortConflict(port)},
  };
  auto controller = makeController();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto config = writeConfig("TAKEN-mihomo.yaml", row.config);
    try {
      loop.run(controller->startSidecar(config, runtime.string()));
      ADD_FAILURE() << "start succeeded";
    } catch (const MihomoProcessControllerError& error) {
      EXPECT_EQ(error, row.expected) << error.what();
    }
    // Neither a log nor a sidecars folder exists, so the ports are checked before anything is
    // created or launched.
    EXPECT_TRUE(logFiles().empty());
    EXPECT_FALSE(fs::exists(runtime / "sidecars"));
  }
}

// Another program takes a port of the engine after the check, before the engine binds it. The mixed port: whatever
// answers SOCKS5 there, the engine's own controller says that its listener is not up, and its log says why. The
// controller's port: the engine runs on without its controller, and its log names the controller's address, so the
// clash is the controller's and not the mixed port's.
TEST_F(SidecarTest, APortTakenBeforeTheEngineBindsItIsNeverTakenForTheEnginesAndIsNamed) {
  const auto go = temp.path() / "go";
  const auto mixedPort = freeLoopbackPort();
  const auto controllerPort = freeLoopbackPort();
  struct Row {
    const char* name;
    std::string mode;  // the engine binds that listener only once `go` exists
    std::uint16_t taken;
    MihomoProcessControllerError expected;
  };
  const Row rows[] = {
      {"the mixed port", "listen-after-file=", mixedPort, MihomoProcessControllerError::sidecarPortConflict(mixedPort)},
      {"the controller's port", "controller-after-file=", controllerPort,
       MihomoProcessControllerError::controllerPortConflict(controllerPort)},
  };
  auto controller = makeController();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The file is left over from the row before. If it stayed, the engine would bind its port at
    // once and the other program would come too late.
    fs::remove(go);
    auto config = writeConfig("RACE-mihomo.yaml", sessionConfig(mixedPort, row.mode + go.string(), controllerPort));
    // startOn returns at once, which lets the test step in while the start is still under way.
    auto start = startOn(loop.executor(), controller->startSidecar(config, runtime.string()));
    ASSERT_TRUE(
        eventually([&] { return fs::exists(runtime / "sidecars" / "RACE-mihomo" / "fake-engine-invocation.txt"); }));
    // The order matters: the engine is already running, so the port check is behind it; the other
    // program binds next, and only then does the file let the engine try.
    ForeignSocksListener foreign(temp.path(), row.taken);
    writeText(go, "");

    try {
      start.get();
      ADD_FAILURE() << "the start took the other program's listener for the engine's";
    } catch (const MihomoProcessControllerError& error) {
      EXPECT_EQ(error, row.expected) << error.what();
    }
    EXPECT_FALSE(fs::exists(config + ".pid"));
    // Nothing was relayed to it (on the controller's port it only ever saw the readiness probe's request).
    if (row.taken == mixedPort) {
      // An empty list means that no connection was requested through the other program, so no
      // traffic was mistaken for the engine's.
      EXPECT_EQ(foreign.connects(), "");
    }
  }
}

TEST_F(SidecarTest, GivesUpOnAnEngineThatNeverAnswersAfterFiftyProbes) {
  auto port = freeLoopbackPort();
  auto config = writeConfig("SLOW-mihomo.yaml", sessionConfig(port, "never-ready"));
  auto controller = makeController();  // the application's timing: 10 s, a probe every 200 ms

  auto started = std::chrono::steady_clock::now();
  try {
    loop.run(controller->startSidecar(config, runtime.string()));
    FAIL() << "start succeeded";
  } catch (const MihomoProcessControllerError& error) {
    EXPECT_EQ(error, MihomoProcessControllerError::readinessTimeout(port));
    EXPECT_EQ(std::string(error.what()),
              "mihomo did not become ready on port " + std::to_string(port) + " within timeout");
  }
  // 50 probes with 200 ms each make 10 s, and the start must not give up sooner.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_FALSE(fs::exists(config + ".pid"));
  EXPECT_FALSE(fs::exists(runtime / "sidecars" / "SLOW-mihomo"));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(lock);
    return calls.size() == 2u;
  }));
  // One engine was launched and two handlers reported it, so either entry holds its pid.
  EXPECT_FALSE(processRunning(calls[0].pid));
}

TEST_F(SidecarTest, GivesUpWhenTheReadinessTimePassesOnItsSleeper) {
  auto port = freeLoopbackPort();
  auto config = writeConfig("SLOW-mihomo.yaml", sessionConfig(port, "never-ready"));
  MihomoProcessTiming timing;
  // The controller keeps time on this clock through a pointer. The clock is a fixture member and
  // so outlives the controller made in the test.
  timing.sleeper = &clock;
  auto controller = makeController(timing);
  auto start = startOn(loop.executor(), controller->startSidecar(config, runtime.string()));

  // One time-out for the whole wait, however many probes it takes; the probes and their pauses sleep on it too.
  ASSERT_TRUE(clock.waitForSleepDueIn(timing.readinessTimeout));
  // Time may move only after the time-out is asleep on the clock. Moved earlier, the step would be
  // lost and the start would wait on.
  clock.advance(timing.readinessTimeout);
  // This limit runs on real time, so the test ends even if the start hangs on the manual clock.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (start.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < giveUp) {
    // Nothing else moves the clock, so a stop that sleeps on it would never wake. Each round of
    // about 10 ms grants it one second.
    if (clock.sleeperCount() > 0) clock.advance(std::chrono::seconds(1));  // the engine's stop, should it linger
  }
  try {
    resultWithin(std::move(start), std::chrono::seconds(1));
    FAIL() << "start succeeded";
  } catch (const MihomoProcessControllerError& error) {
    EXPECT_EQ(error, MihomoProcessControllerError::readinessTimeout(port));
  }
  EXPECT_FALSE(fs::exists(runtime / "sidecars" / "SLOW-mihomo"));
}

TEST_F(SidecarTest, CancellingAStartStopsTheEngineAndLeavesNothingBehind) {
  // An engine that never becomes ready keeps the start waiting, so the cancellation is sure to
  // meet it half-way.
  auto config = writeConfig("CANCEL-mihomo.yaml", sessionConfig(freeLoopbackPort(), "never-ready"));
  auto controller = makeController();
  CancellationSource source;
  auto start = startOn(loop.executor(), controller->startSidecar(config, runtime.string(), source.token()));
  ASSERT_TRUE(
      eventually([&] { return fs::exists(runtime / "sidecars" / "CANCEL-mihomo" / "fake-engine-invocation.txt"); }));

  // Comes only after the engine has written its invocation file, so there is a running process to
  // stop.
  source.cancel();

  // The exception arrives after the clean-up: the home and the pid file are checked at once, while
  // the handlers' reports are waited for.
  EXPECT_THROW(start.get(), CancellationError);
  EXPECT_FALSE(fs::exists(runtime / "sidecars" / "CANCEL-mihomo"));
  EXPECT_FALSE(fs::exists(config + ".pid"));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(lock);
    return calls.size() == 2u;
  }));
  EXPECT_FALSE(processRunning(calls[0].pid));
}

TEST_F(SidecarTest, ReportsAMissingEngineWithoutTouchingTheRuntimeFolder) {
  // The locator gets a single candidate, a path in the temporary folder where nothing exists.
  auto controller =
      MihomoProcessController::create(loop.executor(), MihomoLocator{{(temp.path() / "none").string()}}, {});
  auto config = writeConfig("NONE-mihomo.yaml", sessionConfig(freeLoopbackPort()));
  try {
    loop.run(controller->startSidecar(config, runtime.string()));
    FAIL() << "start succeeded";
  } catch (const MihomoLocatorError& error) {
    EXPECT_EQ(std::string(error.what()),
              "The Clash-compatible proxy engine (mihomo) was not found. Tolvanic does not include it: install "
              "mihomo and place its executable at " +
                  (temp.path() / "none").string() + ".");
  }
  // The engine is looked for before any folder is made, so a missing one leaves the runtime folder
  // as it was.
  EXPECT_FALSE(fs::exists(runtime / "sidecars"));
}

TEST_F(SidecarTest, AnEngineNotAllowedToReadTheImportedFileExitsWithItsLogInTheError) {
  auto controller = makeController({}, {});  // the import folder is not a safe path
  auto config = writeConfig("UNSAFE-mihomo.yaml", sessionConfig(freeLoopbackPort()));
  try {
    loop.run(controller->startSidecar(config, runtime.string()));
    FAIL() << "start succeeded";
  } catch (const MihomoProcessControllerError& error) {
    EXPECT_EQ(error.kind(), MihomoProcessControllerError::Kind::processExitedDuringStartup);
    EXPECT_EQ(error.exitCode(), 1);
    // The engine's own log line is part of the message, so the caller learns which path was
    // refused and not just the exit code.
    EXPECT_THAT(std::string(error.what()), HasSubstr("path is not subpath of home directory or SAFE_PATHS: " +
                                                     importedFile(temp.path()).string()));
  }
}

TEST_F(SidecarTest, KillsAnEngineThatIgnoresSigtermAfterTheGracePeriod) {
  auto port = freeLoopbackPort();
  auto config = writeConfig("STUBBORN-mihomo.yaml", sessionConfig(port, "ignore-sigterm"));
  auto controller = makeController();
  auto handle = loop.run(controller->startSidecar(config, runtime.string()));

  auto started = std::chrono::steady_clock::now();
  loop.run(controller->stopSidecar(handle));
  auto elapsed = std::chrono::steady_clock::now() - started;

  // The lower bound proves that the engine was given time after the polite request, the upper one
  // that the wait has an end, with half a second of slack.
  EXPECT_GE(elapsed, std::chrono::seconds(3));
  EXPECT_LT(elapsed, std::chrono::seconds(5) + std::chrono::milliseconds(500));
  EXPECT_FALSE(processRunning(handle.processIdentifier));
  // The status is the signal's number, in contrast to the 0 of a clean stop.
  expectBothHandlersOnce(handle.processIdentifier, SIGKILL);
}

TEST_F(SidecarTest, ACrashedSidecarIsForgottenAndReportedToEveryHandlerInOrder) {
  auto port = freeLoopbackPort();
  auto config = writeConfig("CRASH-mihomo.yaml", sessionConfig(port));
  auto controller = makeController();
  auto handle = loop.run(controller->startSidecar(config, runtime.string()));

  // The signal is sent past the controller, so to it this is an exit that nobody asked for.
  kill(handle.processIdentifier, SIGKILL);

  // Waiting for the reports comes first. The files are then checked without a further wait, so
  // they must be gone by the time the handlers have been called.
  expectBothHandlersOnce(handle.processIdentifier, SIGKILL);
  EXPECT_FALSE(fs::exists(config + ".pid"));
  EXPECT_FALSE(fs::exists(runtime / "sidecars" / "CRASH-mihomo"));
  EXPECT_EQ(loop.run(controller->logTail(handle.processIdentifier, 4096)), std::nullopt);
  // Stopping it afterwards sends nothing and reports nothing more.
  loop.run(controller->stopSidecar(handle));
  EXPECT_EQ(callsFor(handle.processIdentifier).size(), 2u);
}

TEST_F(SidecarTest, StoppingAProcessItDidNotStartChangesNothing) {
  // Sleeps for 30 s, so it would still be running at the checks below unless something stopped it.
  ServerProcess stranger({"/bin/sleep", {"30"}, {}, {}, temp.path(), "stranger"});
  auto controller = makeController();

  // The handle holds a real pid that this controller never launched. A stop has to go by the
  // controller's own children and not signal whatever process the number names.
  loop.run(controller->stopSidecar(ProcessHandle{stranger.pid()}));

  EXPECT_TRUE(stranger.running());
  EXPECT_TRUE(callsFor(stranger.pid()).empty());
}

TEST_F(SidecarTest, TwoSidecarsGetTheirOwnHomesAndLogsAndShareOneProviderFolder) {
  auto controller = makeController();
  auto first = loop.run(
      controller->startSidecar(writeConfig("A-mihomo.yaml", sessionConfig(freeLoopbackPort())), runtime.string()));
  // Started while the first is still running, so the two need separate ports, homes and logs at
  // the same time.
  auto second = loop.run(
      controller->startSidecar(writeConfig("B-mihomo.yaml", sessionConfig(freeLoopbackPort())), runtime.string()));

  EXPECT_NE(first, second);
  EXPECT_EQ(logFiles().size(), 2u);
  // The links hold absolute targets, so the expected path is made absolute before it is compared.
  auto shared = fs::absolute(runtime / "providers");
  EXPECT_EQ(fs::read_symlink(runtime / "sidecars" / "A-mihomo" / "providers"), shared);
  EXPECT_EQ(fs::read_symlink(runtime / "sidecars" / "B-mihomo" / "providers"), shared);
  loop.run(controller->stopSidecar(first));
  loop.run(controller->stopSidecar(second));
}

TEST_F(SidecarTest, OrphanCleanUpKillsOnlyOurOwnLeftoverEngines) {
  // A leftover of ours: the engine, started on an account configuration by an earlier run.
  auto leftoverPort = freeLoopbackPort();
  auto leftoverConfig = writeConfig("LEFTOVER-mihomo.yaml", sessionConfig(leftoverPort));
  // Started by the test and not through the controller, so to the controller it is a process from
  // elsewhere, as after a restart.
  ServerProcess leftover(leftoverEngine(leftoverConfig));
  leftover.waitForReadiness();
  // Written by hand because the controller, which normally leaves this file, did not start the
  // process.
  writeText(leftoverConfig + ".pid", std::to_string(leftover.pid()));
  // Decoys that merely mention the path.
  ServerProcess tail({"/usr/bin/tail", {"-f", leftoverConfig}, {}, {}, temp.path(), "tail"});
  ServerProcess shell({"/bin/sh", {"-c", "sleep 30; echo -f " + leftoverConfig}, {}, {}, temp.path(), "shell"});
  // A latency probe's pid file is not an account sidecar's.
  auto probeConfig = writeConfig("latency-probe-1.yaml", sessionConfig(freeLoopbackPort()));
  // The configuration's name does not end in "-mihomo.yaml" as the account ones do, and its pid
  // file must still be there afterwards.
  writeText(probeConfig + ".pid", "1");
  // A running child of this controller on a configuration of the same kind.
  auto controller = makeController();
  auto ownPort = freeLoopbackPort();
  auto ownConfig = writeConfig("OWN-mihomo.yaml", sessionConfig(ownPort));
  // Runs before the clean-up and uses the same engine with the same kind of arguments as the
  // leftover, so it can be spared only because the controller knows it as its own child.
  auto own = loop.run(controller->startSidecar(ownConfig, runtime.string()));

  loop.run(controller->cleanupOrphans(runtime.string()));

  // The process may take a moment to end after the clean-up returns, hence the wait with a limit
  // of 10 s.
  EXPECT_TRUE(leftover.waitForExit(std::chrono::seconds(10)));
  EXPECT_FALSE(fs::exists(leftoverConfig + ".pid"));
  EXPECT_TRUE(tail.running());
  EXPECT_TRUE(shell.running());
  EXPECT_TRUE(fs::exists(probeConfig + ".pid"));
  EXPECT_TRUE(processRunning(own.processIdentifier));
  loop.run(controller->stopSidecar(own));
}

TEST_F(SidecarTest, StartingAgainOnTheSameConfigurationReplacesALeftoverOfOurs) {
  auto port = freeLoopbackPort();
  auto config = writeConfig("AGAIN-mihomo.yaml", sessionConfig(port));
  // Holds the very port that the new start needs, so it must be gone before the ports are checked
  // or the start would end in a conflict. The test writes no pid file for it, unlike in the
  // clean-up test.
  ServerProcess leftover(leftoverEngine(config));
  leftover.waitForReadiness();
  auto controller = makeController();

  auto handle = loop.run(controller->startSidecar(config, runtime.string()));

  // Checked without waiting: by the time the start returns, the old engine has ended and the pid
  // file names the new one.
  EXPECT_FALSE(leftover.running());
  EXPECT_EQ(readText(config + ".pid"), std::to_string(handle.processIdentifier));
  loop.run(controller->stopSidecar(handle));
}

}  // namespace
}  // namespace tolvanic
