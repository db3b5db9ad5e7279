/*
 * Drives the subscription refresh through single cycles and, in the last test, through its own
 * polling loop. A cycle loads the profiles, picks the due subscriptions, downloads each one's
 * nodes, reads the profile again and stores the nodes on that copy, then posts one notification if
 * something was stored. The account store and the downloader write to the same call log, so a
 * failure or action armed there before a cycle strikes in the middle of it. Results are read back
 * from that log, the stored profiles, the posted notifications and the captured log lines.
 */
#include "coordinator/subscription_refresh_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/notification_spy.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "proxy/http_client.h"
#include "support/log_capture.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

// Answers each address with its scripted nodes, logging "downloader.downloadNodes(<address>)" into the kit's log
// (where failures and actions during the call are armed). With `hold` set, every download waits for it.
class ScriptedDownloader final : public SubscriptionDownloading {
 public:
  explicit ScriptedDownloader(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  std::map<std::string, std::vector<ImportedProxyNode>> nodes;
  // Null lets downloads through at once. Set it before the cycle starts, and set the event before
  // waiting for that cycle to end.
  std::shared_ptr<AsyncEvent> hold;

  // Waits before it logs, so a held download does not show in the call log yet. An armed failure
  // throws out of `record`, before any nodes are returned. An address without a script yields an
  // empty node list.
  asio::awaitable<std::vector<ImportedProxyNode>> downloadNodes(std::string url) override {
    if (hold) co_await hold->wait();
    log_->record("downloader.downloadNodes", url);
    co_return nodes[url];
  }

 private:
  std::shared_ptr<CallLog> log_;
};

// In seconds, the unit of the service's intervals and of the ages given to `subscription`.
constexpr double day = 86400;

// Deletes a stored profile from inside a call of the fakes, where the test executor is busy.
void removeNow(CoordinatorTestKit& kit, Uuid id) {
  asio::io_context context;
  runOnContext(context, [&] { return kit.accounts->deleteProxyProfile(id); });
}

// `kit` is declared first because the members below are built from it, and so it is also destroyed
// last. `logs` captures from construction on, so its lines cover the whole test.
struct SubscriptionRefreshTest : ::testing::Test {
  CoordinatorTestKit kit;
  std::shared_ptr<PrototypeCoordinator> coordinator = kit.makeCoordinator();
  std::shared_ptr<ScriptedDownloader> downloader = std::make_shared<ScriptedDownloader>(kit.log);
  std::shared_ptr<NotificationCenter> center = NotificationCenter::make();
  NotificationSpy posted{*center};
  LogCapture logs;
  // Readings the service's clock hands out before it falls back to the kit's clock.
  std::shared_ptr<std::deque<TimePoint>> readings = std::make_shared<std::deque<TimePoint>>();
  // Guards `readings` while the service's clock takes from it. Both are held by shared pointers,
  // so the copies inside the clock function stay valid however long the service keeps it.
  std::shared_ptr<std::mutex> readingsMutex = std::make_shared<std::mutex>();

  // Builds a service on the fixture's clock, downloader and notification center. The center is
  // passed as a bare pointer, so the fixture has to outlive the service's use of it.
  std::shared_ptr<SubscriptionRefreshService> makeService(double refreshInterval = day, double pollInterval = 900) {
    NowFunction now = [readings = readings, mutex = readingsMutex, fallback = kit.clock.nowFunction()] {
      std::lock_guard lock(*mutex);
      // An empty queue is the normal case: a test that scripts no readings runs on the kit's clock
      // alone.
      if (readings->empty()) return fallback();
      auto next = readings->front();
      readings->pop_front();
      return next;
    };
    return SubscriptionRefreshService::create(kit.executor.executor(), coordinator, downloader,
                                              {.refreshInterval = refreshInterval,
                                               .pollInterval = pollInterval,
                                               .now = std::move(now),
                                               .sleeper = &kit.clock,
                                               .center = center.get()});
  }

  // Seeds a subscription together with the nodes its address will answer with. The age is taken
  // off the present time, so 5 stamps it five seconds ago and -10 ten seconds ahead; without an
  // age it has no stamp. The returned profile is a copy: a later change to it counts only once it
  // is seeded again.
  ProxyProfile subscription(std::string name, std::optional<double> ageSeconds) {
    ProxyProfile profile;
    profile.id = Uuid::random();
    profile.name = name;
    // The address carries a token so that tests can tell from the log lines whether an address
    // leaked into them.
    profile.source = ProxySource::clashSubscription("https://sub.example.org/" + name + "?token=secret-" + name);
    // Differs from the scripted answer in names and number, so one look at the stored nodes tells
    // whether a refresh replaced them.
    profile.availableNodes = {{"old", "ss"}};
    if (ageSeconds)
      profile.lastSubscriptionUpdatedAt = Timestamp::fromSystemClock(kit.clock.now()).advanced(-*ageSeconds);
    kit.accounts->seedProfile(profile);
    downloader->nodes[url(profile)] = {{name + "-1", "vmess"}, {name + "-2", "trojan"}};
    return profile;
  }
  static std::string url(const ProxyProfile& profile) {
    return std::get<ProxySource::ClashSubscription>(profile.source.value).urlString;
  }
  void cycle(const std::shared_ptr<SubscriptionRefreshService>& service) {
    kit.executor.run([service] { return service->runCycle(); });
  }
  // Counts from the last time the log was cleared, over all cycles since, not just the latest one.
  std::vector<std::string> downloads() { return kit.log->callsNamed("downloader.downloadNodes"); }
  std::vector<std::string> saves() { return kit.log->callsNamed("accounts.saveProxyProfile"); }
};

struct DueCase {
  std::string name;
  double refreshInterval;
  std::optional<double> age;  // seconds since the last download; none: never downloaded
  bool refreshed;
};

class SubscriptionDueRule : public SubscriptionRefreshTest, public ::testing::WithParamInterface<DueCase> {};

// With a single profile seeded, download, save and notification each happen once or not at all, so
// the three counts must agree.
TEST_P(SubscriptionDueRule, RefreshesExactlyTheDueSubscriptions) {
  const auto& c = GetParam();
  auto profile = subscription("hk", c.age);
  cycle(makeService(c.refreshInterval));
  EXPECT_EQ(downloads().size(), c.refreshed ? 1u : 0u);
  EXPECT_EQ(saves().size(), c.refreshed ? 1u : 0u);
  EXPECT_EQ(posted.names().size(), c.refreshed ? 1u : 0u);
}

// A subscription is due when its age has reached the interval, or when it has no stamp. With a day
// of 86400 seconds, an age of 86399 is too young and 86400 is due. A negative interval follows the
// same comparison: for -1, an age of 5 is due, while -5, a stamp five seconds ahead, is still
// below it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubscriptionDueRule,
    ::testing::Values(DueCase{"oneSecondShort", day, day - 1, false}, DueCase{"exactlyADay", day, day, true},
                      DueCase{"neverDownloaded", day, std::nullopt, true}, DueCase{"stampInTheFuture", day, -10, false},
                      DueCase{"zeroIntervalJustNow", 0, 0, true}, DueCase{"negativeIntervalOld", -1, 5, true},
                      DueCase{"negativeIntervalFuture", -1, -5, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(SubscriptionRefreshTest, StoresTheDownloadedNodesOnTheLatestCopyAndPostsOnce) {
  auto alpha = subscription("alpha", std::nullopt);
  alpha.activeNodeName = "gone";  // not in the new list; kept all the same
  alpha.rotationInterval = 600;
  // `subscription` already stored a copy without these two fields, so the changed profile has to
  // be seeded again under the same id.
  kit.accounts->seedProfile(alpha);
  auto beta = subscription("beta", 2 * day);
  // Renamed while alpha downloads: the rename is kept.
  kit.log->onCall("downloader.downloadNodes", [&] {
    // Starts from the stored copy and changes the name alone, so any other field that differs
    // afterwards was changed by the cycle.
    auto renamed = *kit.accounts->storedProfile(alpha.id);
    renamed.name = "alpha renamed";
    kit.accounts->seedProfile(renamed);
  });
  // The readings lie one second apart, so a stored stamp shows which reading it came from.
  const auto base = kit.clock.now();
  *readings = {base, base + 1s, base + 2s, base + 3s, base + 4s, base + 5s, base + 6s};
  cycle(makeService());

  EXPECT_EQ(downloads(), (std::vector<std::string>{"downloader.downloadNodes(" + url(alpha) + ")",
                                                   "downloader.downloadNodes(" + url(beta) + ")"}));
  EXPECT_EQ(posted.names(), std::vector<std::string>{std::string(didUpdateProxyProfilesNotification)});
  // The notification names no profile, so a listener has to load the profiles again to learn what
  // changed.
  EXPECT_FALSE(posted.notifications().front().userInfo.has_value());
  auto stored = *kit.accounts->storedProfile(alpha.id);
  EXPECT_EQ(stored.name, "alpha renamed");
  EXPECT_EQ(stored.availableNodes, (std::vector<ImportedProxyNode>{{"alpha-1", "vmess"}, {"alpha-2", "trojan"}}));
  EXPECT_EQ(stored.activeNodeName, "gone");
  EXPECT_EQ(stored.rotationInterval, 600);
  // Readings: 0 picks the candidates, 1 re-checks alpha, 2 stamps it; 3 and 4 serve beta.
  EXPECT_EQ(stored.lastSubscriptionUpdatedAt, Timestamp::fromSystemClock(base + 2s));
  EXPECT_EQ(kit.accounts->storedProfile(beta.id)->lastSubscriptionUpdatedAt, Timestamp::fromSystemClock(base + 4s));
  EXPECT_TRUE(logs.lines().empty());
}

// None of the three has a stamp, so age would make each of them due; the source alone keeps them
// out. They are passed over silently, without a log line, since nothing has failed.
TEST_F(SubscriptionRefreshTest, LeavesFilesManualNodesAndAddressesThatAreNoURLAlone) {
  ProxyProfile file;
  file.id = Uuid::random();
  file.name = "file";
  file.source = ProxySource::clashFile("/tmp/x.yaml");
  ProxyProfile manual;
  manual.id = Uuid::random();
  manual.name = "manual";
  manual.source = ProxySource::manual({"127.0.0.1", 1080});
  ProxyProfile notURL;
  notURL.id = Uuid::random();
  notURL.name = "not a url";
  notURL.source = ProxySource::clashSubscription("not a url");
  for (const auto& p : {file, manual, notURL}) kit.accounts->seedProfile(p);
  cycle(makeService());
  EXPECT_TRUE(downloads().empty());
  EXPECT_TRUE(saves().empty());
  EXPECT_TRUE(posted.names().empty());
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(SubscriptionRefreshTest, AFailedProfileIsLoggedWithoutItsAddressAndKeepsItsNodes) {
  auto alpha = subscription("alpha", std::nullopt);
  auto beta = subscription("beta", std::nullopt);
  // Strikes the first download, alpha's, and leaves beta's alone. The error text holds the full
  // address with its token, while the expected line carries a fixed wording for the kind of error.
  kit.log->failOn("downloader.downloadNodes",
                  HttpTransportError(HttpTransportError::Kind::cannotConnect, 7, "Failed to connect to " + url(alpha)));
  cycle(makeService());
  EXPECT_EQ(kit.accounts->storedProfile(alpha.id)->availableNodes, alpha.availableNodes);
  EXPECT_EQ(kit.accounts->storedProfile(beta.id)->availableNodes.size(), 2u);
  EXPECT_EQ(posted.names().size(), 1u);
  EXPECT_EQ(logs.lines(), std::vector<std::string>{"proxy error: automatic subscription refresh failed for profile " +
                                                   alpha.id.text() + ": the server could not be reached"});

  // Every due one failing: lines only, nothing posted. A failed profile is tried again in the next cycle.
  kit.log->failAlways("downloader.downloadNodes", SubscriptionHttpStatusError(404));
  // Beta was stamped in the first cycle and the clock has not moved, so its age is 0 and alpha
  // alone is due. The notification count therefore stays at the 1 of the first cycle.
  cycle(makeService());
  EXPECT_EQ(posted.names().size(), 1u);
  // One line from each cycle: a failure leaves the profile without a stamp, which keeps it due.
  EXPECT_EQ(logs.linesStartingWith("proxy error: automatic subscription refresh failed for profile " + alpha.id.text())
                .size(),
            2u);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("token"), std::string::npos) << line;
}

TEST_F(SubscriptionRefreshTest, ChangesMadeDuringTheDownloadWin) {
  struct Change {
    std::string what;
    std::function<void(CoordinatorTestKit&, ProxyProfile)> apply;
  };
  // Each change lands after the profile was picked and before it is read again, so the second
  // reading must notice it. A profile that is gone, has another source or is no longer due has its
  // download dropped.
  const std::vector<Change> changes{
      {"deleted", [](CoordinatorTestKit& kit, ProxyProfile p) { removeNow(kit, p.id); }},
      {"re-pointed",
       [](CoordinatorTestKit& kit, ProxyProfile p) {
         p.source = ProxySource::clashSubscription("https://other.example.org/");
         kit.accounts->seedProfile(p);
       }},
      {"turned into a file",
       [](CoordinatorTestKit& kit, ProxyProfile p) {
         p.source = ProxySource::clashFile("/tmp/p.yaml");
         kit.accounts->seedProfile(p);
       }},
      {"refreshed",
       [](CoordinatorTestKit& kit, ProxyProfile p) {
         // The new stamp gives an age of 0, below the one-day interval, so the repeated due check
         // turns the profile down.
         p.lastSubscriptionUpdatedAt = Timestamp::fromSystemClock(kit.clock.now());
         kit.accounts->seedProfile(p);
       }},
  };
  for (const auto& change : changes) {
    auto profile = subscription("p", std::nullopt);
    kit.log->onCall("downloader.downloadNodes", [&] { change.apply(kit, profile); });
    cycle(makeService());
    EXPECT_TRUE(saves().empty()) << change.what;
    EXPECT_TRUE(posted.names().empty()) << change.what;
    // A download overtaken by a change is not a failure and leaves no line.
    EXPECT_TRUE(logs.lines().empty()) << change.what;
    // Clears the way for the next round, which seeds a new profile of the same name under a new
    // id; a leftover one could be due there and spoil the empty counts.
    removeNow(kit, profile.id);
    kit.log->clear();
  }
}

TEST_F(SubscriptionRefreshTest, LoadAndSaveFailuresAreLoggedAndTheNextCycleRuns) {
  auto alpha = subscription("alpha", std::nullopt);
  auto service = makeService();
  // Fails the first load of the cycle. Without a list of profiles there is nothing to download,
  // and the line names no profile.
  kit.log->failOn("accounts.loadProxyProfiles", std::runtime_error("database is locked"));
  cycle(service);
  EXPECT_EQ(logs.lines(),
            std::vector<std::string>{
                "proxy error: automatic subscription refresh could not load profiles: database is locked"});
  EXPECT_TRUE(downloads().empty());

  // A cycle loads once to pick the candidates and again after the download. Failing the second
  // load lets the pick succeed, so the error is logged against the profile and not against the
  // whole cycle.
  kit.log->failOn("accounts.loadProxyProfiles", std::runtime_error("disk I/O error"), 2);  // the re-read
  cycle(service);
  kit.log->failOn("accounts.saveProxyProfile", std::runtime_error("disk full"));
  cycle(service);
  EXPECT_EQ(
      logs.linesStartingWith("proxy error: automatic subscription refresh failed for profile " + alpha.id.text()),
      (std::vector<std::string>{
          "proxy error: automatic subscription refresh failed for profile " + alpha.id.text() + ": disk I/O error",
          "proxy error: automatic subscription refresh failed for profile " + alpha.id.text() + ": disk full"}));
  EXPECT_TRUE(posted.names().empty());
  // Neither failure stamped the profile, so it is still due, and with nothing armed any more this
  // cycle stores it and posts.
  cycle(service);
  EXPECT_EQ(posted.names().size(), 1u);
}

TEST_F(SubscriptionRefreshTest, ACycleStartedWhileOneRunsReturnsAtOnce) {
  subscription("alpha", std::nullopt);
  downloader->hold = std::make_shared<AsyncEvent>();
  auto service = makeService();
  auto first = kit.executor.start([service] { return service->runCycle(); });
  // Makes sure the first cycle is under way before the second starts. It waits for the load
  // because the held download is not logged until it is released.
  ASSERT_TRUE(kit.log->waitForCount("accounts.loadProxyProfiles", 1));
  cycle(service);  // returns although the first still downloads
  // The second cycle turned back before loading anything, and the first is still held in its
  // download, short of its second load.
  EXPECT_EQ(kit.log->callsNamed("accounts.loadProxyProfiles").size(), 1u);
  downloader->hold->set();
  first.get();
  EXPECT_EQ(saves().size(), 1u);
}

TEST_F(SubscriptionRefreshTest, TheLoopCyclesAtOnceThenPausesAtLeastOneSecond) {
  // The pause is the poll interval in seconds, but at least one second: 0.5 and -3 both become 1.
  // Not-a-number, which no comparison could order, falls back to 900 seconds, and 1e300 stops at
  // the longest duration that nanoseconds can hold.
  EXPECT_EQ(SubscriptionRefreshService::pauseFor(900), 900s);
  EXPECT_EQ(SubscriptionRefreshService::pauseFor(0.5), 1s);
  EXPECT_EQ(SubscriptionRefreshService::pauseFor(-3), 1s);
  EXPECT_EQ(SubscriptionRefreshService::pauseFor(std::numeric_limits<double>::quiet_NaN()), 900s);
  EXPECT_EQ(SubscriptionRefreshService::pauseFor(1e300), std::chrono::nanoseconds::max());

  subscription("alpha", std::nullopt);
  auto service = makeService(day, 0.5);
  kit.executor.run([service] { return service->start(); });
  // A second start must not add a second loop, which would show below as a second sleeper.
  kit.executor.run([service] { return service->start(); });
  // The loop sleeps after its cycle, so once a sleeper is there the first download is already
  // logged.
  ASSERT_TRUE(kit.clock.waitForSleepers(1));
  EXPECT_EQ(kit.clock.sleeperCount(), 1u);
  EXPECT_TRUE(kit.clock.hasSleepDueIn(1s));
  EXPECT_EQ(downloads().size(), 1u);
  kit.executor.run([service] { return service->stop(); });
  EXPECT_FALSE(kit.executor.run([service] { return service->isStarted(); }));
  // A full day makes alpha due again, at an age of 86400 seconds, and is far beyond the one-second
  // pause. A loop that had survived the stop would therefore download a second time.
  kit.clock.advance(24h);
  EXPECT_EQ(downloads().size(), 1u);
  EXPECT_EQ(kit.clock.sleeperCount(), 0u);
}

}  // namespace
}  // namespace tolvanic
