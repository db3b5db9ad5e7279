// The subscription refresh service on the real road: the live downloader over libcurl against a loopback HTTP
// server, and the coordinator over a real SQLite store.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "coordinator/subscription_refresh_service.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/notification_spy.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "support/log_capture.h"
#include "support/recording_http_server.h"
#include "support/temp_dir.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;
using testing::RecordingHttpServer;

TEST(SubscriptionRefreshRoad, StoresGoodAnswersAndKeepsNodesOfEveryFailure) {
  // One server per answer: each serves one connection at a time, and the stall must not hold up the others.
  RecordingHttpServer good({200, "proxies:\n  - {name: HK-01, type: ss}\n  - {name: JP-02, type: vmess}\n"});
  RecordingHttpServer missing({404, "<html>Not Found</html>"});
  // Over the cap: one that announces its length and holds its body back (refused on its headers, never waited
  // for), one that announces nothing and sends on (cut off at the cap).
  const std::string oversized = "proxies: []\n# " + std::string(16 * 1024 * 1024, 'x') + "\n";
  RecordingHttpServer huge({.body = oversized, .bodyDelay = 1h});
  RecordingHttpServer unannounced({.body = oversized, .announceLength = false});
  // Never answers while the test runs: it times out on any machine.
  RecordingHttpServer stalled({200, "proxies: []\n", 1h});
  auto at = [](RecordingHttpServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
  };

  // The kit's executor outlives the database, whose threads post their answers to it.
  CoordinatorTestKit kit;
  TempDir temp;
  AppDatabase database = AppDatabase::open(temp.path() / AppDatabase::fileName);
  auto store = std::make_shared<AccountRepository>(database.writer);
  auto coordinator = PrototypeCoordinator::create(
      kit.executor.executor(), PrototypeCoordinatorCollaborators{
                                   .accounts = store,
                                   .credentials = kit.credentials,
                                   .runtime = kit.runtime,
                                   .client = kit.client,
                                   .sync = kit.sync,
                                   .messages = kit.messages,
                                   .newMailEventHandler = [](NewMailEvent) -> asio::awaitable<void> { co_return; },
                                   .now = kit.clock.nowFunction(),
                                   .sleeper = &kit.clock,
                               });

  std::vector<ProxyProfile> profiles;
  const std::vector<std::pair<std::string, std::string>> sources{
      {"a", at(good, "/sub?token=a")},    {"b", at(missing, "/sub?token=b")}, {"c", at(huge, "/sub?token=c")},
      {"d", at(stalled, "/sub?token=d")}, {"e", at(good, "/sub?token=e")},    {"f", at(unannounced, "/sub?token=f")}};
  for (const auto& [name, url] : sources) {
    ProxyProfile profile;
    profile.id = Uuid::random();
    profile.name = name;
    profile.source = ProxySource::clashSubscription(url);
    profile.availableNodes = {{"old-" + name, "trojan"}};
    profiles.push_back(profile);
    kit.executor.run([&] { return coordinator->saveProxyProfile(profile); });
  }

  URLSessionHTTPFetcher::Settings settings;
  // Long enough for any loaded machine to fetch the small answers; only the stalled one reaches it.
  settings.timeout = 5s;
  settings.maxResponseBytes = 1024 * 1024;
  auto http = std::make_shared<HttpClient>(kit.executor.executor());
  auto downloader = std::make_shared<LiveSubscriptionDownloader>(
      std::make_shared<URLSessionHTTPFetcher>(http, settings), kit.executor.executor());
  auto center = NotificationCenter::make();
  NotificationSpy posted(*center);
  LogCapture logs;
  auto service = SubscriptionRefreshService::create(
      kit.executor.executor(), coordinator, downloader,
      {.now = kit.clock.nowFunction(), .sleeper = &kit.clock, .center = center.get()});
  kit.executor.run([service] { return service->runCycle(); });

  const auto stored = kit.executor.run([&] { return coordinator->loadProxyProfiles(); });
  ASSERT_EQ(stored.size(), 6u);
  const std::vector<ImportedProxyNode> fresh{{"HK-01", "ss"}, {"JP-02", "vmess"}};
  EXPECT_EQ(stored[0].availableNodes, fresh);
  EXPECT_EQ(stored[0].lastSubscriptionUpdatedAt, Timestamp::fromSystemClock(kit.clock.now()));
  for (int kept : {1, 2, 3, 5}) {
    EXPECT_EQ(stored[kept].availableNodes, profiles[kept].availableNodes) << stored[kept].name;
    EXPECT_FALSE(stored[kept].lastSubscriptionUpdatedAt.has_value()) << stored[kept].name;
  }
  EXPECT_EQ(stored[4].availableNodes, fresh);
  EXPECT_EQ(posted.names(), std::vector<std::string>{std::string(didUpdateProxyProfilesNotification)});

  const std::string failed = "proxy error: automatic subscription refresh failed for profile ";
  EXPECT_EQ(logs.linesStartingWith(failed),
            (std::vector<std::string>{
                failed + profiles[1].id.text() + ": The subscription server answered with HTTP status 404.",
                failed + profiles[2].id.text() + ": the answer was too large",
                failed + profiles[3].id.text() + ": the request timed out",
                failed + profiles[5].id.text() + ": the answer was too large"}));
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("token"), std::string::npos) << line;
}

}  // namespace
}  // namespace tolvanic
