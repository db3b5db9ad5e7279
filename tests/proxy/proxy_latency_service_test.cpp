/*
 * Checks ProxyLatencyService on its two routes, with real processes and sockets on loopback. A
 * Clash profile's node is measured by launching a fake engine and asking its controller for
 * delays; a manual node is measured by connecting to the targets through its SOCKS5 server. The
 * fixture writes a two-node import file and holds a configuration, which a test edits before
 * service() builds a service from it. A recording client sits in front of the real controller
 * client, so a test can tell how often targets were asked as well as what came back.
 */
#include "proxy/proxy_latency_service.h"

#include "support/recording_http_server.h"
#include "proxy/sidecar_test_support.h"
#include "support/echo_server.h"
#include "support/microsocks_server.h"
#include "support/ports.h"
#include "support/temp_dir.h"

#include <asio/ip/tcp.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace tolvanic {
namespace {

namespace fs = std::filesystem;
using testing::EventLoopThread;
using testing::RecordingHttpServer;
using testing::writeText;

const std::string kEngine = FAKE_PROXY_ENGINE_PATH;

// The real controller client, recording every health-check query; can hide the first answer for one target URL.
class RecordingDelayClient : public MihomoAPIFetching {
 public:
  RecordingDelayClient(std::shared_ptr<MihomoAPIClient> real, std::string hideFirstAnswerFor = {})
      : real_(std::move(real)), hideFirstAnswerFor_(std::move(hideFirstAnswerFor)) {}

  asio::awaitable<MihomoDelayResponse> requestDelay(std::string path, std::vector<URLQueryItem> query, NetworkPort port,
                                                    std::string secret, std::chrono::milliseconds timeout) override {
    std::string url = query.at(0).value.value_or("");
    bool hide = false;
    {
      // The lock covers only the bookkeeping and is released before the co_await below, so no
      // request holds it while suspended.
      std::lock_guard guard(lock_);
      calls_.push_back({path, query});
      // The counter moves only for the matching URL, because && stops at a mismatch: its first
      // request makes it 1 and is hidden, its second makes it 2 and passes.
      hide = url == hideFirstAnswerFor_ && ++hidden_ == 1;
    }
    // A hidden request still reaches the engine; only the delay in its reply is dropped
    // afterwards.
    auto reply = co_await real_->requestDelay(path, query, port, secret, timeout);
    if (hide) reply.delayMs.reset();
    co_return reply;
  }

  struct Call {
    std::string path;
    std::vector<URLQueryItem> query;
  };
  // Returns a copy made under the lock, so the caller can walk it without holding the lock.
  std::vector<Call> calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }

 private:
  std::shared_ptr<MihomoAPIClient> real_;
  std::string hideFirstAnswerFor_;
  std::mutex lock_;
  std::vector<Call> calls_;
  int hidden_ = 0;
};

std::map<PingTarget, std::string> loopbackTargets(std::uint16_t baidu, std::uint16_t google, std::uint16_t github) {
  auto url = [](std::uint16_t port, const char* path) { return "https://127.0.0.1:" + std::to_string(port) + path; };
  return {{PingTarget::baidu, url(baidu, "/")},
          {PingTarget::google, url(google, "/generate_204")},
          {PingTarget::github, url(github, "/")}};
}

class ProxyLatencyServiceTest : public ::testing::Test {
 protected:
  ProxyLatencyServiceTest() {
    fs::create_directories(importFolder);
    writeText(importFolder / "nodes.yaml",
              "proxies:\n  - {name: 'HK 01', type: ss}\n  - {name: 'JP 02', type: vmess}\n");
    controller = MihomoProcessController::create(loop.executor(), MihomoLocator{{kEngine}}, {importFolder.string()});
    configuration.targetURLs = loopbackTargets(9, 9, 9);
  }

  // Requests made through realClient directly are not recorded, so calls() counts delay requests
  // alone.
  std::shared_ptr<ProxyLatencyService> service(std::shared_ptr<RecordingDelayClient> delays) {
    return ProxyLatencyService::create(loop.executor(), controller, runtime.string(), delays, realClient,
                                       configuration);
  }

  // The default nodes match nodes.yaml. Passing another list makes the stored nodes disagree with
  // what the engine loads.
  ProxyProfile profile(std::vector<ImportedProxyNode> nodes = {{"HK 01", "ss"}, {"JP 02", "vmess"}}) {
    ProxyProfile result;
    result.id = Uuid::random();
    result.source = ProxySource::clashFile((importFolder / "nodes.yaml").string());
    result.availableNodes = std::move(nodes);
    return result;
  }

  // A runtime folder that was never created counts as no files, since iterating over it would
  // throw. rfind with position 0 matches only at the start of the name.
  std::vector<fs::path> probeFiles() {
    std::vector<fs::path> files;
    if (!fs::exists(runtime)) return files;
    for (const auto& entry : fs::directory_iterator(runtime))
      if (entry.path().filename().string().rfind("latency-probe-", 0) == 0) files.push_back(entry.path());
    return files;
  }

  // Declaration order matters: both paths are derived from temp, and the loop must exist before
  // realClient takes its executor.
  TempDir temp;
  fs::path runtime = temp.path() / "runtime";
  fs::path importFolder = temp.path() / "proxy-profiles";
  EventLoopThread loop;
  std::shared_ptr<MihomoProcessController> controller;
  std::shared_ptr<MihomoAPIClient> realClient =
      std::make_shared<MihomoAPIClient>(std::make_shared<HttpClient>(loop.executor()));
  LatencyServiceConfiguration configuration;
};

TEST_F(ProxyLatencyServiceTest, ClashNodeIsMeasuredThroughAProbeSidecarsController) {
  const std::string googleUrl = configuration.targetURLs[PingTarget::google];
  auto delays = std::make_shared<RecordingDelayClient>(realClient, googleUrl);

  auto result = loop.run(service(delays)->measureNodeLatency(profile(), "HK 01"));

  // Google's 42 can only come from its second request, as the first reply had its delay removed.
  EXPECT_EQ(result,
            (NodePingResult{"HK 01", {{PingTarget::baidu, 42}, {PingTarget::google, 42}, {PingTarget::github, 42}}}));
  auto calls = delays->calls();
  ASSERT_EQ(calls.size(), 4u);  // the hidden first answer for google was asked again
  for (const auto& call : calls) {
    EXPECT_EQ(call.path, MihomoAPIClient::healthcheckPath("IMPORTED", "HK 01"));
    ASSERT_EQ(call.query.size(), 2u);
    EXPECT_EQ(call.query[1].name, "timeout");
    EXPECT_EQ(call.query[1].value, "5000");
  }
  EXPECT_TRUE(probeFiles().empty());
}

TEST_F(ProxyLatencyServiceTest, TargetsWithoutADelayMapToNothing) {
  // Set before the engine is launched and removed right after the run, because the variable
  // belongs to the whole test process and would reach later engines too.
  setenv("FAKE_PROXY_ENGINE_MODE", "delay=none", 1);
  auto delays = std::make_shared<RecordingDelayClient>(realClient);
  auto result = loop.run(service(delays)->measureNodeLatency(profile(), "JP 02"));
  unsetenv("FAKE_PROXY_ENGINE_MODE");

  // Each target keeps its key with an empty value; a missing key would fail the comparison.
  EXPECT_EQ(result.latencyMs, (std::map<PingTarget, std::optional<std::int64_t>>{{PingTarget::baidu, std::nullopt},
                                                                                 {PingTarget::google, std::nullopt},
                                                                                 {PingTarget::github, std::nullopt}}));
  EXPECT_EQ(delays->calls().size(), 6u);  // each target asked twice
}

TEST_F(ProxyLatencyServiceTest, FewerProxiesThanStoredNodesTimesOutAndCleansUp) {
  configuration.readinessBudget = std::chrono::milliseconds(800);
  std::mutex lock;
  std::vector<std::int32_t> exited;
  controller->addTerminationHandler([&](ProcessHandle handle, std::int32_t) {
    std::lock_guard guard(lock);
    exited.push_back(handle.processIdentifier);
  });
  auto delays = std::make_shared<RecordingDelayClient>(realClient);

  try {
    // Three stored nodes against the two in nodes.yaml: SG 03 never appears, so the wait uses up
    // its 800 ms.
    loop.run(
        service(delays)->measureNodeLatency(profile({{"HK 01", "ss"}, {"JP 02", "vmess"}, {"SG 03", "ss"}}), "HK 01"));
    FAIL() << "readiness passed with fewer proxies than nodes";
  } catch (const LatencyProbeError& error) {
    EXPECT_EQ(error.kind(), LatencyProbeError::Kind::readinessTimedOut);
    EXPECT_STREQ(error.what(), "Latency probe sidecar did not become ready within the time budget.");
  }
  EXPECT_TRUE(probeFiles().empty());
  EXPECT_TRUE(delays->calls().empty());
  // The exit is reported asynchronously, hence the polling. Exactly one exit also shows that no
  // second engine was tried.
  EXPECT_TRUE(testing::eventually([&] {
    std::lock_guard guard(lock);
    return exited.size() == 1;
  }));
}

TEST_F(ProxyLatencyServiceTest, UnknownNodeFailsBeforeAnythingExists) {
  auto delays = std::make_shared<RecordingDelayClient>(realClient);
  try {
    // Node names match by exact text, so "hk 01" is not "HK 01".
    loop.run(service(delays)->measureNodeLatency(profile(), "hk 01"));
    FAIL() << "a node differing in letter case was measured";
  } catch (const LatencyProbeError& error) {
    EXPECT_EQ(error, LatencyProbeError::nodeNotFoundInPool("hk 01"));
    EXPECT_STREQ(error.what(), "Node \"hk 01\" was not found in the subscription pool.");
  }
  // The fixture creates only the import folder, so a runtime folder here would mean that the probe
  // began before the name was checked.
  EXPECT_FALSE(fs::exists(runtime));
}

TEST_F(ProxyLatencyServiceTest, ManualNodeIsTimedBySocksConnects) {
  MicrosocksServer socks(temp.path());
  EchoServer reachable;
  const ClosedLoopbackPort closed;
  auto closedPort = closed.port();
  // Baidu and github share the echo server, while google gets a port where nothing listens. That
  // is why two connections are expected at the end, and why one failed target must not spoil the
  // others.
  configuration.targetURLs = loopbackTargets(reachable.port(), closedPort, reachable.port());
  auto delays = std::make_shared<RecordingDelayClient>(realClient);

  // A user name with an empty password connects without authentication.
  auto result = loop.run(service(delays)->measureManualNodeLatency({"127.0.0.1", socks.port(), "mailer", ""}));

  EXPECT_EQ(result.nodeName, "127.0.0.1:" + std::to_string(socks.port()));
  ASSERT_EQ(result.latencyMs.size(), 3u);
  EXPECT_TRUE(result.latencyMs[PingTarget::baidu].has_value());
  // Zero is allowed: a loopback connect can take less than a millisecond.
  EXPECT_GE(*result.latencyMs[PingTarget::baidu], 0);
  EXPECT_FALSE(result.latencyMs[PingTarget::google].has_value());
  EXPECT_TRUE(result.latencyMs[PingTarget::github].has_value());
  EXPECT_TRUE(testing::eventually([&] { return reachable.acceptedConnections() == 2; }));
}

TEST_F(ProxyLatencyServiceTest, ManualNodeThatNeverAnswersGivesNothingAfterTheTimeOut) {
  // Accepts connections into its backlog and never speaks SOCKS5.
  asio::io_context io;
  // Port 0 lets the system choose a free one. The kernel completes the TCP handshake by itself, so
  // connecting succeeds and only the time limit can end the wait for a SOCKS5 reply.
  asio::ip::tcp::acceptor silent(io, {asio::ip::address_v4::loopback(), 0});
  configuration.perRequestTimeout = std::chrono::milliseconds(300);
  auto delays = std::make_shared<RecordingDelayClient>(realClient);

  auto started = std::chrono::steady_clock::now();
  auto result = loop.run(service(delays)->measureManualNodeLatency({"127.0.0.1", silent.local_endpoint().port()}));

  for (auto target : kAllPingTargets) EXPECT_FALSE(result.latencyMs.at(target).has_value());
  EXPECT_EQ(result.latencyMs.size(), 3u);
  // A loose bound for slow machines: even three targets tried twice in turn would need only 6 ×
  // 300 ms = 1.8 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace tolvanic
