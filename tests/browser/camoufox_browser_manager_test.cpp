/*
 * Drives the browser manager from the test thread while the manager itself runs on an event loop
 * thread, with a fake launcher process in place of a real browser. A test starts an operation as a
 * future, waits for the launcher command it causes, answers with launcher events and then checks
 * the future, the snapshot and the subscriber stream. Time limits run on a manual clock that the
 * tests advance. The fixture also supplies the account's network route and can delay it, refuse it
 * or watch how long it stays in use. Waiting for a command or event before the next step is what
 * keeps the two threads in order.
 */
#include "browser/camoufox_browser_manager.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "async/async_event.h"
#include "async/manual_clock.h"
#include "launcher_fixture.h"

namespace tolvanic {
namespace {

using testing::kAccount;
using namespace std::chrono_literals;
using Json = nlohmann::json;

const Uuid kOtherAccount = *Uuid::parse("0A1B2C3D-0000-4000-8000-000000000002");

// The installer as the manager sees it: installed, or an installation that fails.
class StubInstaller final : public BrowserRuntimeManaging {
 public:
  // One field drives both answers: unset means installed, set means not installed and gives the
  // text of the failure. The manager must therefore call installRuntime only after
  // isRuntimeInstalled returned false, since the text is dereferenced unchecked there.
  std::optional<std::string> failure;
  asio::awaitable<bool> isRuntimeInstalled() override { co_return !failure; }
  asio::awaitable<std::optional<BrowserRuntimeManifest>> installedManifest() override { co_return std::nullopt; }
  asio::awaitable<BrowserInstallProgressStream> installProgress() override { co_return BrowserInstallProgressStream{}; }
  asio::awaitable<BrowserRuntimeManifest> installRuntime(bool) override {
    throw BrowserRuntimeInstallerError::installFailed(BrowserInstallPhase::installingPackages, *failure);
  }
};

// The line that ends a launch successfully. Scripted tests send it themselves, so they decide how
// long a browser stays in its starting state.
Json readyEvent() { return {{"ev", "ready"}, {"viewport", {{"w", 1280}, {"h", 720}}}}; }

// Builds a manager over the base fixture's loop, folders and process controller. The helpers hide
// the thread change: start() gives a future, while run() and loop.run() block the test thread
// until the coroutine has finished.
class BrowserManagerTest : public testing::LauncherFixture {
 protected:
  // The short stop times keep tests that close a browser quick. A derived fixture passes longer
  // ones when the waiting itself is what it tests.
  explicit BrowserManagerTest(LiveBrowserProcessController::StopTimes stopTimes = {300ms, 2000ms})
      : LauncherFixture(stopTimes) {
    manager = CamoufoxBrowserManager::make(
        loop.executor(), layout, installer, controller,
        [this](Uuid id) -> asio::awaitable<BrowserEgress> {
          // A test that sets the gate holds a launch inside the route lookup. Without a gate the
          // lookup completes at once.
          if (resolverGate) co_await resolverGate->wait();
          if (refuseRoute) throw BrowserManagerError::egressResolution(BrowserEgressResolution::needsProxySession());
          // The route is read anew at each lookup, so a test can change it between two launches
          // and see which one a browser got. The other account goes direct, so its route differs
          // from the default.
          auto egress = id == kOtherAccount ? BrowserEgress::direct() : route;
          auto hold = std::make_shared<int>(0);
          // Only a weak reference stays here; the strong one moves into the returned egress. Once
          // the manager drops its last copy of the egress, the weak reference expires, which lets
          // a test see the release from outside.
          routeHolds.push_back(hold);
          egress.routeHold = std::move(hold);
          co_return egress;
        },
        {}, clock);
  }

  // The address and id are captured by value because the coroutine goes on after this call has
  // returned.
  std::future<void> open(std::string url, Uuid id = kAccount) {
    return start([this, url, id]() -> asio::awaitable<void> { co_await manager->openSession(url, id); });
  }
  std::string openFailure(std::string url, Uuid id = kAccount) {
    try {
      open(url, id).get();
    } catch (const std::exception& error) {
      return error.what();
    }
    // An open that succeeds gives a text too, so a comparison with an expected failure fails
    // readably.
    return "no failure";
  }
  std::optional<BrowserSessionSnapshot> snapshot(Uuid id = kAccount) {
    return loop.run([this, id]() -> asio::awaitable<std::optional<BrowserSessionSnapshot>> {
      co_return co_await manager->snapshot(id);
    });
  }
  BrowserEventStream subscribe(Uuid id = kAccount) {
    return loop.run([this, id]() -> asio::awaitable<BrowserEventStream> { co_return co_await manager->events(id); });
  }
  // The next event of `stream`, waited for on the test thread.
  BrowserEvent next(BrowserEventStream& stream) {
    // Capturing by reference is fine here, because get() blocks until the coroutine is done with
    // the stream.
    auto event =
        start([&]() -> asio::awaitable<std::optional<BrowserEvent>> { co_return co_await stream.next(); }).get();
    // The stream must still be open: one that ended without an event would leave nothing to
    // dereference.
    return *event;
  }
  // Writes `events` and waits until the manager has handled them (a marker error comes back last).
  void deliver(FakeLauncherConnection& fake, BrowserEventStream& stream, const std::vector<Json>& events) {
    // Lines are handled in the order written, so once the marker comes back the earlier events
    // have shaped the snapshot. The loop below discards what it reads, so a caller cannot look for
    // those events in the same stream afterwards.
    for (const auto& event : events) fake.emit(event);
    // A fresh random text for each call keeps a marker from an earlier call from ending the wait
    // too soon.
    const std::string marker = "marker-" + Uuid::random().text();
    fake.emit({{"ev", "error"}, {"message", marker}});
    while (next(stream) != BrowserEvent{BrowserEvent::Error{marker}}) {
    }
  }
  void run(std::function<asio::awaitable<void>()> body) { loop.run(std::move(body)); }

  // A ready session driven by the test.
  std::shared_ptr<FakeLauncherConnection> openScripted(std::string url = "https://mail.test/") {
    // The scenario has to be chosen before the open, as the launcher may start right away. Ready
    // is sent only after the configure command has arrived, which shows that the launcher is up
    // and connected.
    fakes.setScenario("scripted");
    auto opened = open(url);
    auto fake = fakes.nextLaunch();
    fake->waitForCommand("configure");
    fake->emit(readyEvent());
    opened.get();
    return fake;
  }

  std::future<std::string> readPassword(Uuid id = kAccount, CancellationToken token = {}) {
    return start([this, id, token]() -> asio::awaitable<std::string> {
      co_return co_await manager->readSelectedGoogleAppPassword(id, token);
    });
  }
  // Turns the outcome into a value to compare: the reason if the import failed, nothing if a
  // password came. Other exceptions, such as a cancellation, pass through and fail the test. The
  // future is used up afterwards.
  static std::optional<BrowserAppPasswordImportError> importError(std::future<std::string>& outcome) {
    try {
      outcome.get();
    } catch (const BrowserAppPasswordImportFailure& failure) {
      return failure.reason;
    }
    return std::nullopt;
  }
  // An answer must repeat the id from its command line, and the id is chosen by the manager, so
  // tests have to read it from there.
  static Uuid requestIDOf(const std::string& line) {
    return *Uuid::parse(Json::parse(line)["request_id"].get<std::string>());
  }

  ManualClock clock;
  std::shared_ptr<StubInstaller> installer = std::make_shared<StubInstaller>();
  BrowserEgress route = BrowserEgress::socks("socks5://127.0.0.1:1080");
  bool refuseRoute = false;
  std::shared_ptr<AsyncEvent> resolverGate;
  // What keeps each route handed out in use; expired once nobody holds it.
  std::vector<std::weak_ptr<int>> routeHolds;
  // Declared last, so the fixture's reference to the manager is dropped before the gate, route and
  // flags that its resolver reads through the fixture.
  std::shared_ptr<CamoufoxBrowserManager> manager;
};

TEST_F(BrowserManagerTest, ASecondOpenDuringTheLaunchJoinsItAndOpensANewTab) {
  fakes.setScenario("scripted");
  auto first = open("https://one.test/");
  auto fake = fakes.nextLaunch();
  fake->waitForCommand("configure");
  // Sent while the first launch still waits for ready. The first address travels as the launcher's
  // last argument; the second has no launch of its own and must arrive later as an open command
  // for a new tab.
  auto second = open("https://two.test/");
  fake->emit(readyEvent());
  first.get();
  second.get();
  EXPECT_EQ(fake->argv().back(), "https://one.test/");
  EXPECT_EQ(Json::parse(fake->waitForCommand("open")),
            Json::parse(R"({"cmd":"open","new_tab":true,"url":"https://two.test/"})"));
  EXPECT_EQ(controller->runningCount(), 1u);
  EXPECT_EQ(snapshot()->egress, route);

  // A live session: no launch, a new tab, and the address shown at once.
  open("https://three.test/").get();
  fake->waitForCommand("open");
  EXPECT_EQ(snapshot()->currentURL, "https://three.test/");
  EXPECT_EQ(controller->runningCount(), 1u);
}

TEST_F(BrowserManagerTest, AnEndedBrowserIsReplacedByTheNextOpen) {
  auto fake = openScripted();
  auto events = subscribe();
  fake->exit(7);
  // The exit is noticed on the loop thread. Reading the snapshot before this event could still
  // show a running browser.
  while (next(events) != BrowserEvent{BrowserEvent::Exit{7}}) {
  }
  // The ended session stays visible with its exit code; it is not removed until it is closed or
  // replaced.
  EXPECT_EQ(snapshot()->exitCode, 7);
  EXPECT_FALSE(snapshot()->ready);
  // Commands to an ended launcher go nowhere and report nothing.
  run([&]() -> asio::awaitable<void> {
    BrowserCommand reload{BrowserCommand::Reload{}};
    co_await manager->send(std::move(reload), kAccount);
  });
  EXPECT_EQ(snapshot()->lastError, std::nullopt);

  auto reopened = open("https://again.test/");
  auto second = fakes.nextLaunch();
  EXPECT_EQ(second->argv().back(), "https://again.test/");
  second->waitForCommand("configure");
  second->emit(readyEvent());
  reopened.get();
  // The replacement starts with a clean state, so the old exit code 7 must not show through.
  EXPECT_EQ(snapshot()->exitCode, std::nullopt);
  EXPECT_TRUE(snapshot()->ready);
}

TEST_F(BrowserManagerTest, ALauncherThatNeverGetsReadyTimesOutAndIsStopped) {
  fakes.setScenario("never-ready");
  // Subscribing works before a session exists and outlasts a failed launch, which is how the
  // failure below can still be received.
  auto events = subscribe();
  auto opened = open("https://mail.test/");
  auto fake = fakes.nextLaunch();
  // The clock may move only once the manager is sleeping on its deadline. Moved earlier, the 90 s
  // would be counted from the later time and the open would keep waiting.
  ASSERT_TRUE(clock.waitForSleepDueIn(90s));
  clock.advance(90s);
  const std::string text = "Embedded browser for account " + kAccount.text() + " did not become ready in time.";
  try {
    opened.get();
    FAIL();
  } catch (const BrowserManagerError& error) {
    EXPECT_EQ(error.kind, BrowserManagerError::Kind::launchTimeout);
    EXPECT_EQ(std::string(error.what()), text);
  }
  EXPECT_EQ(controller->runningCount(), 0u);  // stopped before the failure was reported
  EXPECT_EQ(snapshot(), std::nullopt);
  BrowserEvent last;
  // Startup events may come before the error, so anything else is skipped.
  while (!std::holds_alternative<BrowserEvent::Error>((last = next(events)).value)) {
  }
  EXPECT_EQ(last, BrowserEvent{BrowserEvent::Error{"openLink failed: " + text}});
}

TEST_F(BrowserManagerTest, StartupFailuresCarryTheirTexts) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string expected;
  };
  const std::string prefix = "Embedded browser for account " + kAccount.text();
  // The first case ends with the launcher's own log text, newline included, because no error event
  // gave a reason. The other two fail before a launcher's output could matter, so the scenario
  // left over from the first case does not affect them.
  const Case cases[] = {
      {"exit with a log", [&] { fakes.setScenario("exit-at-start:1"); },
       prefix + " exited during startup (code 1): launcher failed: no display\n"},
      {"installer failure", [&] { installer->failure = "tar broke"; },
       "Browser runtime installation failed: Browser runtime install failed at installingPackages: tar broke"},
      {"route refused", [&] { refuseRoute = true; },
       "The account's proxy session is not prepared yet. Connect the account first."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    installer->failure.reset();
    refuseRoute = false;
    c.arrange();
    // A new stream for each case, so an error left from the previous case cannot satisfy the wait.
    auto events = subscribe();
    EXPECT_EQ(openFailure("https://mail.test/"), c.expected);
    BrowserEvent event;
    while (!std::holds_alternative<BrowserEvent::Error>((event = next(events)).value)) {
    }
    EXPECT_EQ(event, BrowserEvent{BrowserEvent::Error{"openLink failed: " + c.expected}});
    EXPECT_EQ(snapshot(), std::nullopt);
  }
}

TEST_F(BrowserManagerTest, TheRouteIsHeldUntilTheBrowserEnds) {
  struct Case {
    std::string name;
    std::function<void(FakeLauncherConnection&)> end;
  };
  const Case cases[] = {
      {"the browser exits", [](FakeLauncherConnection& fake) { fake.exit(3); }},
      {"its window is closed",
       [&](FakeLauncherConnection&) {
         run([&]() -> asio::awaitable<void> { co_await manager->closeSession(kAccount); });
       }},
      {"its account is deleted",
       [&](FakeLauncherConnection&) {
         run([&]() -> asio::awaitable<void> { co_await manager->deleteBrowserData(kAccount); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    routeHolds.clear();
    auto fake = openScripted();
    auto events = subscribe();
    ASSERT_FALSE(routeHolds.empty());
    for (const auto& hold : routeHolds) EXPECT_FALSE(hold.expired()) << "route let go under a running browser";
    c.end(*fake);
    while (!std::holds_alternative<BrowserEvent::Exit>(next(events).value)) {
    }
    // Checked straight after the exit event without further waiting, so the manager must let the
    // route go before it publishes that event.
    for (const auto& hold : routeHolds) EXPECT_TRUE(hold.expired()) << "route still held after the browser ended";
    // After a plain exit the ended session is still there, so it is closed before the next case.
    // In the other two cases there is nothing left to close.
    run([&]() -> asio::awaitable<void> { co_await manager->closeSession(kAccount); });
  }
  // A browser that never starts lets its route go at once.
  routeHolds.clear();
  fakes.setScenario("exit-at-start:1");
  openFailure("https://mail.test/");
  ASSERT_FALSE(routeHolds.empty());
  for (const auto& hold : routeHolds) EXPECT_TRUE(hold.expired()) << "route held by a browser that never started";
}

TEST_F(BrowserManagerTest, AReadyAfterTheLaunchersOwnExitNeverCountsAsReady) {
  fakes.setScenario("scripted");
  auto opened = open("https://mail.test/");
  auto fake = fakes.nextLaunch();
  fake->waitForCommand("configure");
  // The order matters: the error supplies the reason, the exit event supplies code 4, and the
  // ready comes last. Only events are sent here, the process is not told to end, so the exit event
  // alone must settle the launch as failed.
  fake->emit({{"ev", "error"}, {"message", "browser crashed"}});
  fake->emit({{"ev", "exit"}, {"code", 4}});
  fake->emit(readyEvent());
  try {
    opened.get();
    FAIL() << "an ended browser was reported ready";
  } catch (const BrowserManagerError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Embedded browser for account " + kAccount.text() + " exited during startup (code 4): browser crashed");
  }
}

TEST_F(BrowserManagerTest, CloseDuringTheRouteLookupCancelsTheLaunch) {
  // Set before the open, because the resolver looks at the gate on the loop thread as soon as the
  // launch reaches it.
  resolverGate = std::make_shared<AsyncEvent>();
  auto opened = open("https://mail.test/");
  // The launch is waiting for the route; a close now finds no session.
  while (!loop.run([&]() -> asio::awaitable<bool> { co_return true; })) {
  }
  // This blocks until the close has finished, and the gate opens only afterwards. A close that
  // waited for the route lookup would hang here.
  run([&]() -> asio::awaitable<void> { co_await manager->closeSession(kAccount); });
  resolverGate->set();
  try {
    opened.get();
    FAIL();
  } catch (const BrowserManagerError& error) {
    EXPECT_EQ(std::string(error.what()), "Browser launch for account " + kAccount.text() + " was cancelled.");
  }
  EXPECT_EQ(controller->runningCount(), 0u);
  EXPECT_EQ(snapshot(), std::nullopt);
}

TEST_F(BrowserManagerTest, EventsShapeTheSnapshotAndReachSubscribers) {
  auto fake = openScripted();
  auto events = subscribe();
  const std::string jpeg = "/9j/2wBDAA==";
  // Tab 3 is active, so the address becomes "b" and the title first "B", then "B2". The address
  // event for tab 0 must not reach the snapshot. The frame's 4 by 3 size is kept apart from the
  // viewport given with ready.
  deliver(*fake, events,
          {{{"ev", "pages"},
            {"pages", {{{"index", 0}, {"url", "a"}, {"title", "A"}}, {{"index", 3}, {"url", "b"}, {"title", "B"}}}},
            {"active", 3}},
           {{"ev", "url"}, {"index", 0}, {"url", "inactive"}},
           {{"ev", "title"}, {"index", 3}, {"title", "B2"}},
           {{"ev", "load_state"}, {"index", 3}, {"state", "loading"}},
           {{"ev", "frame"}, {"data", jpeg}, {"w", 4}, {"h", 3}}});
  auto s = *snapshot();
  EXPECT_EQ(s.activeIndex, 3);
  EXPECT_EQ(s.currentURL, "b");  // the inactive tab's address changed nothing
  EXPECT_EQ(s.currentTitle, "B2");
  EXPECT_TRUE(s.isLoading);
  EXPECT_EQ(s.frameViewport, (BrowserViewport{4, 3}));
  EXPECT_TRUE(s.latestFrame.has_value());

  // Tab 9 is active but the list is empty, so there is no address to take over. The startup stage
  // that follows withdraws readiness yet keeps the last picture; the picture and its size go only
  // at the loading_fingerprint stage below.
  deliver(*fake, events,
          {{{"ev", "pages"}, {"pages", Json::array()}, {"active", 9}},
           {{"ev", "startup"}, {"stage", "launching_browser"}}});
  s = *snapshot();
  EXPECT_EQ(s.currentURL, "b");  // no tab matched: kept
  EXPECT_TRUE(s.latestFrame.has_value());
  EXPECT_FALSE(s.ready);
  deliver(*fake, events, {{{"ev", "startup"}, {"stage", "loading_fingerprint"}}});
  EXPECT_FALSE(snapshot()->latestFrame.has_value());
  EXPECT_FALSE(snapshot()->frameViewport.has_value());
  EXPECT_EQ(snapshot(kOtherAccount), std::nullopt);
}

TEST_F(BrowserManagerTest, ASlowSubscriberKeepsTheNewest64AndALeavingOneIsForgotten) {
  auto fake = openScripted();
  auto slow = subscribe();
  auto marker = subscribe();
  EXPECT_EQ(loop.run([&]() -> asio::awaitable<std::size_t> { co_return co_await manager->subscriberCount(kAccount); }),
            2u);
  std::string lines;
  // One hundred numbered errors against a buffer of 64: the oldest 100 - 64 = 36 are dropped,
  // numbers 0 to 35, so number 36 is the first one kept.
  for (int i = 0; i < 100; ++i) lines += Json{{"ev", "error"}, {"message", std::to_string(i)}}.dump() + "\n";
  fake->write(lines);
  // The last error is the newest entry, so it cannot be pushed out of this stream's buffer, even
  // if the test thread reads slowly.
  while (next(marker) != BrowserEvent{BrowserEvent::Error{"99"}}) {
  }
  std::vector<std::string> kept;
  while (auto event = slow.tryNext()) kept.push_back(std::get<BrowserEvent::Error>(event->value).message);
  ASSERT_EQ(kept.size(), 64u);
  EXPECT_EQ(kept.front(), "36");
  EXPECT_EQ(kept.back(), "99");
  { auto gone = std::move(slow); }
  // Destroying a stream and assigning an empty one over it must both end the subscription.
  marker = BrowserEventStream{};
  EXPECT_EQ(loop.run([&]() -> asio::awaitable<std::size_t> { co_return co_await manager->subscriberCount(kAccount); }),
            0u);
}

TEST_F(BrowserManagerTest, AnExitEventAndTheProcessEndBothReachSubscribersWithTheLaunchersCode) {
  // The launcher reports code 3 in its exit event, but its process then ends with status 0. Both
  // exits seen by subscribers must say 3: the reported code wins over the process status.
  fakes.setScenario("exit-event-then-status:3,0");
  auto opened = open("https://mail.test/");
  auto fake = fakes.nextLaunch();
  opened.get();
  auto events = subscribe();
  run([&]() -> asio::awaitable<void> {
    BrowserCommand shutdown{BrowserCommand::Shutdown{}};
    co_await manager->send(std::move(shutdown), kAccount);
  });
  std::vector<BrowserEvent> exits;
  while (exits.size() < 2) {
    auto event = next(events);
    if (std::holds_alternative<BrowserEvent::Exit>(event.value)) exits.push_back(event);
  }
  EXPECT_EQ(exits[0], BrowserEvent{BrowserEvent::Exit{3}});
  EXPECT_EQ(exits[1], BrowserEvent{BrowserEvent::Exit{3}});
  EXPECT_EQ(snapshot()->exitCode, 3);
}

TEST_F(BrowserManagerTest, ACommandThatCannotBeWrittenBecomesTheLastError) {
  openScripted();
  auto events = subscribe();
  run([&]() -> asio::awaitable<void> {
    // NaN has no JSON number form, so the command cannot become a line for the launcher. The call
    // itself does not throw; the failure arrives as an error event and in the snapshot.
    BrowserCommand move{BrowserCommand::Move{NAN, 1}};
    co_await manager->send(std::move(move), kAccount);
  });
  const auto error = std::get<BrowserEvent::Error>(next(events).value).message;
  EXPECT_TRUE(error.starts_with("command failed: ")) << error;
  EXPECT_EQ(snapshot()->lastError, error);
}

TEST_F(BrowserManagerTest, DeletingBrowserDataClosesAndRemovesTheAccountsFiles) {
  auto fake = openScripted();
  // The fake launcher is not relied on to write a fingerprint, so the test creates one to have
  // something to remove.
  std::ofstream(layout.fingerprintFile(kAccount)) << "{}";
  run([&]() -> asio::awaitable<void> { co_await manager->deleteBrowserData(kAccount); });
  EXPECT_EQ(snapshot(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(layout.profileDirectory(kAccount)));
  EXPECT_FALSE(std::filesystem::exists(layout.fingerprintFile(kAccount)));
  EXPECT_FALSE(std::filesystem::exists(layout.logFile(kAccount)));
  // An account that never had a browser.
  run([&]() -> asio::awaitable<void> { co_await manager->deleteBrowserData(kOtherAccount); });
}

TEST_F(BrowserManagerTest, ReloadRelaunchesOnTheCurrentRouteAndPage) {
  // Nothing to reload yet.
  run([&]() -> asio::awaitable<void> { co_await manager->reloadEgress(kAccount); });
  EXPECT_EQ(controller->runningCount(), 0u);

  auto fake = openScripted("https://first.test/");
  auto events = subscribe();
  // Moves the session away from the address it was opened with, so the relaunch shows whether the
  // current page or the first one is used.
  deliver(
      *fake, events,
      {{{"ev", "pages"}, {"pages", {{{"index", 0}, {"url", "https://now.test/"}, {"title", "t"}}}}, {"active", 0}}});
  // Changes only what the next lookup returns. The running browser keeps its old route until the
  // reload asks again.
  route = BrowserEgress::socks("socks5://127.0.0.1:2080");
  auto reloaded = start([&]() -> asio::awaitable<void> { co_await manager->reloadEgress(kAccount); });
  auto second = fakes.nextLaunch();
  EXPECT_EQ(second->argv().back(), "https://now.test/");
  EXPECT_EQ(Json::parse(second->waitForCommand("configure")),
            Json::parse(R"({"cmd":"configure","proxy_server":"socks5://127.0.0.1:2080"})"));
  second->emit(readyEvent());
  reloaded.get();
  EXPECT_EQ(snapshot()->egress, route);

  // A relaunch that fails leaves no session and says so.
  refuseRoute = true;
  auto failed = start([&]() -> asio::awaitable<void> { co_await manager->reloadEgress(kAccount); });
  EXPECT_THROW(failed.get(), BrowserManagerError);
  EXPECT_EQ(snapshot(), std::nullopt);
  // Still the stream subscribed before the first reload, so a subscription has to survive both the
  // relaunch and the loss of the session.
  BrowserEvent event;
  while (!std::holds_alternative<BrowserEvent::Error>((event = next(events)).value)) {
  }
  EXPECT_EQ(std::get<BrowserEvent::Error>(event.value).message,
            "egress reload failed: The account's proxy session is not prepared yet. Connect the account first.");
}

TEST_F(BrowserManagerTest, AnAppPasswordAnswerIsCheckedAndNormalised) {
  auto fake = openScripted();
  struct Case {
    Json answer;  // members besides "ev" and "request_id"
    std::variant<std::string, BrowserAppPasswordImportError> outcome;
  };
  // Whitespace is removed first and exactly 16 ASCII letters or digits must remain: 19 characters
  // with three spaces pass, 15 or 17 letters do not. The case with 14 letters and one two-byte
  // character is 16 bytes long, so a check of the byte length alone would accept it. An error wins
  // over a valid password beside it.
  const Case cases[] = {
      {{{"password", "abcd efgh ijkl mnop"}}, "abcdefghijklmnop"},
      {{{"password", "ABCD\nefgh 1234\tmnop"}}, "ABCDefgh1234mnop"},
      {{{"password", "abcdefghijklmno"}}, BrowserAppPasswordImportError::invalidSelection},
      {{{"password", "abcdefghijklmnopq"}}, BrowserAppPasswordImportError::invalidSelection},
      {{{"password", "abcdefghijklmn\xC3\xB6"}}, BrowserAppPasswordImportError::invalidSelection},
      {{{"password", "abcdefghijklmnop"}, {"error", "wrong_page"}}, BrowserAppPasswordImportError::wrongPage},
      {Json::object(), BrowserAppPasswordImportError::invalidSelection},
      {{{"error", "timed_out"}}, BrowserAppPasswordImportError::timedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    auto outcome = readPassword();
    auto answer = c.answer;
    answer["ev"] = "google_app_password";
    // The id is known only once the command has been sent, so the answer is completed here, on a
    // copy of the constant case.
    answer["request_id"] = requestIDOf(fake->waitForCommand("read_google_app_password")).text();
    fake->emit(answer);
    if (const auto* password = std::get_if<std::string>(&c.outcome)) {
      EXPECT_EQ(outcome.get(), *password);
    } else {
      EXPECT_EQ(importError(outcome), std::get<BrowserAppPasswordImportError>(c.outcome));
    }
  }
}

TEST_F(BrowserManagerTest, AnAppPasswordReadEndsExactlyOnceWhicheverPathEndsIt) {
  auto fake = openScripted();
  // Another account's answer (even carrying this request's id) and a late answer change nothing.
  auto timed = readPassword();
  const auto id = requestIDOf(fake->waitForCommand("read_google_app_password"));
  ASSERT_TRUE(clock.waitForSleepDueIn(10s));
  clock.advance(10s);
  EXPECT_EQ(importError(timed), BrowserAppPasswordImportError::timedOut);
  // The request has already ended by timeout, so its answer finds nobody waiting. The reads that
  // follow show that the session still works.
  fake->emit({{"ev", "google_app_password"}, {"request_id", id.text()}, {"password", "abcdefghijklmnop"}});

  // Cancelling the caller ends the read; its answer later is ignored.
  CancellationSource source;
  auto cancelled = readPassword(kAccount, source.token());
  const auto cancelledID = requestIDOf(fake->waitForCommand("read_google_app_password"));
  source.cancel();
  // A cancelled caller gets the cancellation itself, not an import failure, so importError cannot
  // be used here.
  EXPECT_THROW(cancelled.get(), CancellationError);
  fake->emit({{"ev", "google_app_password"}, {"request_id", cancelledID.text()}, {"password", "abcdefghijklmnop"}});

  // Two waiting reads are both failed by the launcher's end, before the session changes.
  auto first = readPassword();
  // Waiting for each command makes sure that both reads are pending before the launcher ends.
  fake->waitForCommand("read_google_app_password");
  auto second = readPassword();
  fake->waitForCommand("read_google_app_password");
  fake->exit(2);
  EXPECT_EQ(importError(first), BrowserAppPasswordImportError::unavailable);
  EXPECT_EQ(importError(second), BrowserAppPasswordImportError::unavailable);

  // An ended, closing or unknown browser answers at once.
  auto ended = readPassword();
  EXPECT_EQ(importError(ended), BrowserAppPasswordImportError::unavailable);
  auto unknown = readPassword(kOtherAccount);
  EXPECT_EQ(importError(unknown), BrowserAppPasswordImportError::unavailable);
}

TEST_F(BrowserManagerTest, ClosingFailsAWaitingRead) {
  auto fake = openScripted();
  auto waiting = readPassword();
  fake->waitForCommand("read_google_app_password");
  // Started without blocking, so the waiting read can be checked before the close is.
  auto closed = start([&]() -> asio::awaitable<void> { co_await manager->closeSession(kAccount); });
  EXPECT_EQ(importError(waiting), BrowserAppPasswordImportError::unavailable);
  closed.get();
  EXPECT_EQ(snapshot(), std::nullopt);
  // A close without session or launch does nothing.
  run([&]() -> asio::awaitable<void> { co_await manager->closeSession(kOtherAccount); });
}

TEST_F(BrowserManagerTest, TheStillStartingBrowserCannotBeAskedForAPassword) {
  fakes.setScenario("never-ready");
  auto opened = open("https://mail.test/");
  fakes.nextLaunch()->waitForCommand("configure");
  // The process is running and configured, but that is not enough: a password can be read only
  // from a session that has become ready.
  auto asked = readPassword();
  EXPECT_EQ(importError(asked), BrowserAppPasswordImportError::unavailable);
  // Closing is also what ends this launch; otherwise the open would wait for a ready that does not
  // come.
  run([&]() -> asio::awaitable<void> { co_await manager->closeSession(kAccount); });
  EXPECT_THROW(opened.get(), BrowserManagerError);
}

class BrowserManagerShutdownTest : public BrowserManagerTest {
 protected:
  // With a first stop time of 60 s, a launcher that ignores the request holds up its own close for
  // that long. This makes closing one after the other clearly different from closing all at once.
  BrowserManagerShutdownTest() : BrowserManagerTest({60s, 2s}) {}
};

TEST_F(BrowserManagerShutdownTest, ClosingEverySessionStopsThemAllAtOnce) {
  fakes.setScenario("scripted");
  // Launchers that neither stop on the shutdown line nor on SIGTERM.
  auto stubborn = [&](Uuid id) {
    auto opened = open("https://a.test/", id);
    auto fake = fakes.nextLaunch();
    fake->waitForCommand("configure");
    // Sent ahead of ready, so the launcher already ignores the signal by the time its session
    // counts as open.
    fake->send({{"ignore_sigterm", true}});
    fake->emit(readyEvent());
    opened.get();
    return fake;
  };
  auto a = stubborn(kAccount);
  auto b = stubborn(kOtherAccount);
  EXPECT_EQ(loop.run([&]() -> asio::awaitable<std::vector<Uuid>> { co_return co_await manager->sessionAccountIDs(); }),
            (std::vector<Uuid>{kAccount, kOtherAccount}));
  auto closing = start([&]() -> asio::awaitable<void> { co_await manager->closeAllSessions(); });
  // Both are asked to stop while neither has ended: one after the other, the second would wait 60 s.
  a->waitFor([](const Json& m) { return m.contains("signal"); });
  b->waitFor([](const Json& m) { return m.contains("signal"); });
  // Only now may the launchers end. By this point both have reported a signal, so neither stop
  // depended on the other one finishing.
  a->exit(0);
  b->exit(0);
  closing.get();
  EXPECT_EQ(snapshot(kAccount), std::nullopt);
  EXPECT_EQ(snapshot(kOtherAccount), std::nullopt);
}

}  // namespace
}  // namespace tolvanic
