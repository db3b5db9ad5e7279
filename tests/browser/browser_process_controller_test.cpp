/*
 * Runs the live process controller against a fake launcher that is a real child process. A test
 * picks a scenario before launching, takes the fake's handle from nextLaunch to read what it
 * received or tell it what to do, and follows the controller through a Recorder. The recorder
 * keeps events and the end in one log, so their order can be checked. Between them the tests cover
 * the command line and first input line, event delivery, the log file, stopping, and launches that
 * fail.
 */
#include "browser/browser_process_controller.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "browser/browser_wire_codec.h"
#include "launcher_fixture.h"
#include "runtime_fixture.h"

namespace tolvanic {
namespace {

using testing::kAccount;
using testing::Recorder;
using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr auto kGrace = 300ms;  // after SIGTERM

class ProcessControllerTest : public testing::LauncherFixture {
 protected:
  // The first time is the wait between SIGTERM and SIGKILL, which the escalation test measures
  // against the same constant.
  ProcessControllerTest() : LauncherFixture(LiveBrowserProcessController::StopTimes{kGrace, 2000ms}) {}

  BrowserSessionDescriptor descriptor(BrowserEgress egress = BrowserEgress::direct()) {
    return {kAccount, layout.profileDirectory(kAccount).string(), layout.fingerprintFile(kAccount).string(),
            std::move(egress), 12};
  }

  // Returns a future so that a test can work with the fake or the recorder while the launch is
  // still under way. The descriptor and URL are copied because the coroutine may run after this
  // call has returned; the recorder is held by reference and must outlive the callbacks.
  std::future<BrowserSessionProcess> launch(Recorder& recorder, BrowserSessionDescriptor d,
                                            std::optional<std::string> url = std::nullopt) {
    return start([this, &recorder, d, url]() -> asio::awaitable<BrowserSessionProcess> {
      co_return co_await controller->launch(d, url, recorder.onEvent(), recorder.onExit());
    });
  }

  // Waits for the stop request to complete; the launcher's end is waited for separately, through
  // the recorder.
  void terminate(std::int32_t pid) {
    loop.run([this, pid]() -> asio::awaitable<void> { co_await controller->terminate(pid); });
  }
};

TEST_F(ProcessControllerTest, StartsTheLauncherWithItsCommandLineAndTheRouteAsItsFirstLine) {
  fakes.setScenario("scripted");
  struct Case {
    BrowserEgress egress;
    std::optional<std::string> url;
    std::string configure;
  };
  const Case cases[] = {
      {BrowserEgress::direct(), std::nullopt, R"({"cmd":"configure"})"},
      {BrowserEgress::socks("socks5://127.0.0.1:1080"), "https://mail.test/inbox?a=1",
       R"({"cmd":"configure","proxy_server":"socks5://127.0.0.1:1080"})"},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    auto process = launch(recorder, descriptor(c.egress), c.url).get();
    auto fake = fakes.nextLaunch();
    // The proxy address is deliberately not in this list: it arrives only in the configure line on
    // the launcher's input, whereas a process's arguments can be listed by others on the machine.
    std::vector<std::string> expected{fakes.scriptPath().string(),
                                      "--account-id",
                                      kAccount.text(),
                                      "--profile-dir",
                                      layout.profileDirectory(kAccount).string(),
                                      "--fingerprint-file",
                                      layout.fingerprintFile(kAccount).string(),
                                      "--fps",
                                      "12"};
    if (c.url) expected.insert(expected.end(), {"--initial-url", *c.url});
    EXPECT_EQ(fake->argv(), expected);
    EXPECT_EQ(fake->hello()["cwd"], layout.root.string());
    EXPECT_TRUE(fake->hello()["offline"].is_null());
    // Compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(Json::parse(fake->waitForCommand("configure")), Json::parse(c.configure));
    // waitForCommand finds the line wherever it came; this makes sure nothing was sent before it.
    EXPECT_EQ(Json::parse(fake->received().front()), Json::parse(c.configure));
    EXPECT_EQ(process.logPath, layout.logFile(kAccount).string());
    EXPECT_EQ(process.processIdentifier, fake->pid());
    terminate(process.processIdentifier);
    EXPECT_TRUE(recorder.waitForEnd());
  }
  EXPECT_EQ(controller->runningCount(), 0u);
}

TEST_F(ProcessControllerTest, ReportsEveryEventBeforeTheEndAndSkipsBadLines) {
  fakes.setScenario("bad-lines");
  Recorder recorder;
  auto process = launch(recorder, descriptor()).get();
  auto fake = fakes.nextLaunch();
  // Four startups, ready and frame make six. The bad lines among them must add nothing to the log.
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.events.size() >= 6; }));
  // Lines written just before the launcher ends still come before its end.
  fake->emit({{"ev", "error"}, {"message", "last words"}});
  // The exit follows the last line at once, so the controller has to read the output to its end
  // before it reports that the launcher is gone.
  fake->exit(5);
  ASSERT_TRUE(recorder.waitForEnd());
  EXPECT_EQ(recorder.log,
            (std::vector<std::string>{"startup", "startup", "startup", "startup", "ready", "frame", "error", "end:5"}));
  EXPECT_EQ(recorder.ends, 1);
  EXPECT_EQ(controller->runningCount(), 0u);
  // The end leaves a sender that fails rather than writing nowhere.
  EXPECT_THROW(loop.run([&]() -> asio::awaitable<void> {
    BrowserCommand reload{BrowserCommand::Reload{}};
    co_await process.sendCommand(std::move(reload));
  }),
               std::system_error);
}

TEST_F(ProcessControllerTest, AHalfLineWaitsForItsRest) {
  fakes.setScenario("split-lines");
  Recorder recorder;
  auto process = launch(recorder, descriptor()).get();
  auto fake = fakes.nextLaunch();
  // The fake tells when the first half is written, so the count of four below is taken with half a
  // line pending.
  fake->waitFor([](const auto& m) { return m.contains("half"); });
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.events.size() == 4; }));
  fake->send({{"continue", true}});
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.events.size() >= 5; }));
  {
    // The launcher is still running and may add to the log, so it is read under the lock; the
    // other tests read it after waitForEnd.
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.log[4], "ready");
  }
  terminate(process.processIdentifier);
}

TEST_F(ProcessControllerTest, StandardErrorGoesToAFreshLogPerLaunch) {
  fakes.setScenario("exit-at-start:3");
  // Both rounds write to the same account's log. If the second launch appended instead of starting
  // afresh, the message would be there twice.
  for (int round = 0; round < 2; ++round) {
    Recorder recorder;
    auto outcome = launch(recorder, descriptor());
    fakes.nextLaunch();
    ASSERT_TRUE(recorder.waitForEnd());
    EXPECT_EQ(recorder.log.back(), "end:3");
    try {
      // Either result is accepted: the route line may get into the pipe before the launcher exits,
      // or find it already gone.
      outcome.get();
    } catch (const BrowserProcessControllerError& error) {
      // A launcher gone before its route was written is a failed launch; its end is still reported once.
      EXPECT_EQ(error.kind, BrowserProcessControllerError::Kind::configureHandshakeWriteFailed);
    }
    std::ifstream log(layout.logFile(kAccount));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str(), "launcher failed: no display\n");
    EXPECT_EQ(recorder.ends, 1);
  }
}

TEST_F(ProcessControllerTest, AStopEscalatesToSigkillAndASecondStopDoesNothing) {
  fakes.setScenario("ignore-sigterm");
  Recorder recorder;
  auto process = launch(recorder, descriptor()).get();
  auto fake = fakes.nextLaunch();
  // Makes sure the fake is up, since a process still starting could die of the SIGTERM itself.
  fake->waitForCommand("configure");
  // Taken before the request, so the measured time cannot come out shorter than the grace.
  const auto asked = std::chrono::steady_clock::now();
  terminate(process.processIdentifier);
  // It ignores SIGTERM: only the SIGKILL sent once the grace ran out ends it. (Whether the fake got round to telling
  // of the SIGTERM before that depends on how busy the machine is.)
  ASSERT_TRUE(recorder.waitForEnd());
  EXPECT_GE(std::chrono::steady_clock::now() - asked, kGrace);
  // For a launcher killed by a signal the end carries the signal's number, where a normal exit
  // carries its exit code.
  EXPECT_EQ(recorder.log.back(), "end:" + std::to_string(SIGKILL));
  // The process has ended by now; stopping it again must neither throw nor report a second end.
  terminate(process.processIdentifier);
  EXPECT_EQ(recorder.ends, 1);
}

TEST_F(ProcessControllerTest, ARouteThatCannotBeWrittenFailsTheLaunchAndStopsTheLauncherForGood) {
  // An interpreter that starts with SIGTERM ignored.
  std::filesystem::remove(layout.pythonExecutableURL());
  // An ignored signal stays ignored across exec, so the Python that replaces the shell ignores
  // SIGTERM from its very first moment.
  testing::writeFile(layout.pythonExecutableURL(), "#!/bin/sh\ntrap '' TERM\nexec /usr/bin/python3 \"$@\"\n", true);
  Recorder recorder;
  // Not UTF-8: the route line cannot be encoded.
  auto outcome = launch(recorder, descriptor(BrowserEgress::socks("socks5://\xff:1")));
  try {
    outcome.get();
    FAIL() << "the launch succeeded";
  } catch (const BrowserProcessControllerError& error) {
    EXPECT_EQ(error.kind, BrowserProcessControllerError::Kind::configureHandshakeWriteFailed);
    // Only the fixed start is compared, as the rest is the encoder's own message.
    EXPECT_TRUE(std::string(error.what()).starts_with("Failed to deliver proxy credentials to the browser launcher: "));
  }
  // It ignored SIGTERM, so only SIGKILL could end it.
  ASSERT_TRUE(recorder.waitForEnd());
  // The launch failed but a process had been started, so its end is still reported, once.
  EXPECT_EQ(recorder.ends, 1);
  EXPECT_EQ(controller->runningCount(), 0u);
}

TEST_F(ProcessControllerTest, RefusesToStartWithoutScriptInterpreterOrLog) {
  Recorder recorder;
  std::filesystem::remove(layout.pythonExecutableURL());
  try {
    launch(recorder, descriptor()).get();
    FAIL();
  } catch (const BrowserProcessControllerError& error) {
    EXPECT_EQ(std::string(error.what()), "Browser runtime venv python missing at " +
                                             layout.pythonExecutableURL().string() + ". Run install first.");
  }
  // The interpreter removed above is still missing here, yet the error names the script: the
  // script is looked for first.
  auto noScript = LiveBrowserProcessController::make(loop.executor(), layout,
                                                     [] { return std::optional<std::filesystem::path>(); }, {});
  try {
    loop.run([&]() -> asio::awaitable<void> {
      co_await noScript->launch(descriptor(), std::nullopt, recorder.onEvent(), recorder.onExit());
    });
    FAIL();
  } catch (const BrowserProcessControllerError& error) {
    EXPECT_EQ(std::string(error.what()), "camoufox_launcher.py not found.");
  }
}

}  // namespace
}  // namespace tolvanic
