/*
 * Checks the controller API client at three levels: helpers that build URLs and read JSON, single
 * requests to a scripted server, and a conversation with a fake engine started from a rendered
 * probe configuration. The request tests run the client's coroutines to completion on the
 * fixture's loop. Throughout, an answer without a usable delay becomes an empty optional, whereas
 * a path that makes no valid URL throws.
 */
#include "proxy/mihomo_api_client.h"

#include "proxy/mihomo_config_renderer.h"
#include "proxy/mihomo_process_controller.h"
#include "support/recording_http_server.h"
#include "proxy/sidecar_test_support.h"
#include "support/ports.h"
#include "support/temp_dir.h"

#include <asio/thread_pool.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvanic {
namespace {

namespace fs = std::filesystem;
using testing::RecordingHttpServer;

// The controller time-outs the client is given; each request is allowed 5 s more.
constexpr std::chrono::seconds kTwoSeconds{2};
constexpr std::chrono::seconds kFiveSeconds{5};

TEST(MihomoAPIClient, BuildsLoopbackURLsWithEveryReservedCharacterEncoded) {
  EXPECT_EQ(MihomoAPIClient::makeURL("/version", {}, 19001), "http://127.0.0.1:19001/version");
  EXPECT_EQ(
      MihomoAPIClient::makeURL("/x", {{"url", "https://www.google.com/generate_204"}, {"timeout", "5000"}}, 19001),
      "http://127.0.0.1:19001/x?url=https%3A%2F%2Fwww.google.com%2Fgenerate_204&timeout=5000");
  // A parameter without a value is written as an empty one. The space becomes %20 and not a plus
  // sign, é is encoded as its two UTF-8 bytes C3 A9, and ~ stays because it is unreserved.
  EXPECT_EQ(MihomoAPIClient::makeURL("/x", {{"flag", std::nullopt}, {"a b", "é~"}}, 1),
            "http://127.0.0.1:1/x?flag=&a%20b=%C3%A9~");
  // A node name is one path segment, so its own slash must become %2F; left bare it would split
  // the route.
  EXPECT_EQ(MihomoAPIClient::healthcheckPath("IMPORTED", "HK 01/a"),
            "/providers/proxies/IMPORTED/HK%2001%2Fa/healthcheck");
  // Unlike query values, the path is not encoded here, so a caller has to pass it already encoded,
  // as healthcheckPath returns it.
  EXPECT_THROW(MihomoAPIClient::makeURL("/bad path", {}, 1), MihomoAPIClientError);
  try {
    MihomoAPIClient::makeURL("/bad path", {}, 1);
  } catch (const MihomoAPIClientError& error) {
    EXPECT_EQ(error.text(), "http://127.0.0.1:1/bad path");
  }
}

TEST(MihomoAPIClient, ReadsOnlyAnIntegralDelayAndAProviderProxiesArray) {
  // Only a JSON integer under "delay" in an object counts. Text, fractions, other shapes and
  // broken JSON all give no value, and none of them throws.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> delays = {
      {R"({"delay":123})", 123},          {R"({"delay":"123"})", std::nullopt}, {R"({})", std::nullopt},
      {R"({"delay":1.5})", std::nullopt}, {"not json", std::nullopt},           {R"([123])", std::nullopt},
  };
  for (const auto& [body, expected] : delays) EXPECT_EQ(MihomoAPIClient::parseDelay(body), expected) << body;

  // Zero and no value differ: an empty array is a provider without nodes, while a missing provider
  // or a "proxies" that is no array says nothing about the count.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> listings = {
      {R"({"providers":{"IMPORTED":{"proxies":[{},{}]}}})", 2},
      {R"({"providers":{"IMPORTED":{"proxies":[]}}})", 0},
      {R"({"providers":{"OTHER":{"proxies":[{}]}}})", std::nullopt},
      {R"({"providers":{"IMPORTED":{"proxies":{}}}})", std::nullopt},
      {R"({"providers":[]})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [body, expected] : listings)
    EXPECT_EQ(ControllerReadiness::providerNodeCount(body, "IMPORTED"), expected) << body;
}

class MihomoAPIClientRequestTest : public ::testing::Test {
 protected:
  asio::thread_pool workers{2};
  // The HTTP client inside uses the pool's executor, so the pool is declared first and destroyed
  // last.
  MihomoAPIClient client{std::make_shared<HttpClient>(workers.get_executor())};
  testing::EventLoopThread loop;
};

TEST_F(MihomoAPIClientRequestTest, SendsTheSecretUntrimmedUnlessItIsBlank) {
  // " lead" gives two blanks after "Bearer", one from the scheme and one from the secret. A secret
  // of blanks or tabs alone sends no header at all.
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"s3cret", "Bearer s3cret"}, {" lead", "Bearer  lead"}, {"   ", std::nullopt},
      {"\t", std::nullopt},        {"", std::nullopt},
  };
  for (const auto& [secret, header] : rows) {
    // A new server for each row keeps its list of requests down to that row's single one.
    RecordingHttpServer controller({200, R"({"version":"x"})"});
    auto reply = loop.run(client.requestRaw("/version", {}, controller.port(), secret, kTwoSeconds));
    EXPECT_EQ(reply.status, 200);
    auto seen = controller.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestLine, "GET /version HTTP/1.1");
    auto found = seen[0].headers.find("authorization");
    // Looking the header up with find tells an absent header from one sent with an empty value.
    EXPECT_EQ(found == seen[0].headers.end() ? std::nullopt : std::optional(found->second), header)
        << "[" << secret << "]";
  }
  // 2 s for the controller plus the 5 s allowance makes 7000 ms.
  EXPECT_EQ(MihomoAPIClient::makeRequest("/version", {}, 1, "", kTwoSeconds).timeout, std::chrono::milliseconds(7000));
}

TEST_F(MihomoAPIClientRequestTest, TurnsEveryControllerAnswerIntoAValue) {
  // The 503 row carries a valid delay on purpose: the status alone must make it count for nothing.
  const std::vector<std::tuple<int, std::string, std::optional<std::int64_t>>> rows = {
      {200, R"({"delay":123})", 123},
      {503, R"({"delay":123})", std::nullopt},
      {200, R"({"message":"x"})", std::nullopt},
  };
  for (const auto& [status, body, expected] : rows) {
    RecordingHttpServer controller({status, body});
    // The path is already encoded and must not be encoded twice, which would turn "%20" into
    // "%2520"; the query values are encoded during this call.
    auto delay = loop.run(client.requestDelay(MihomoAPIClient::healthcheckPath("IMPORTED", "HK 01"),
                                              {{"url", "https://example.test/"}, {"timeout", "5000"}},
                                              controller.port(), "k", kFiveSeconds));
    EXPECT_EQ(delay.delayMs, expected);
    ASSERT_EQ(controller.requests().size(), 1u);
    EXPECT_EQ(
        controller.requests()[0].requestLine,
        "GET /providers/proxies/IMPORTED/HK%2001/healthcheck?url=https%3A%2F%2Fexample.test%2F&timeout=5000 HTTP/1.1");
  }
}

TEST_F(MihomoAPIClientRequestTest, TalksToAProbeEngineController) {
  TempDir temp;
  auto runtime = temp.path() / "runtime";
  fs::create_directories(runtime);
  // The engine fetches its nodes from this server, so it has to be up before the engine starts.
  RecordingHttpServer subscription({200, "proxies:\n  - {name: 'HK 01', type: ss}\n  - {name: 'JP 02', type: ss}\n"});
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.source = ProxySource::clashSubscription("http://127.0.0.1:" + std::to_string(subscription.port()) + "/sub");
  auto controllerPort = freeLoopbackPort();
  auto config = runtime / "latency-probe-1.yaml";
  // To YAML the appended line is a comment; the fake engine reads it as the order to report 87 ms,
  // the value expected below.
  testing::writeText(config,
                     MihomoConfigRenderer{}.renderProbeConfig(profile, freeLoopbackPort(), controllerPort, "k1") +
                         "\n# fake-engine: delay=87");
  auto engines = MihomoProcessController::create(loop.executor(), MihomoLocator{{FAKE_PROXY_ENGINE_PATH}}, {});
  auto handle = loop.run(engines->startSidecar(config.string(), runtime.string()));

  EXPECT_EQ(loop.run(client.requestRaw("/version", {}, controllerPort, "k1", kTwoSeconds)).status, 200);
  EXPECT_EQ(loop.run(client.requestRaw("/version", {}, controllerPort, "wrong", kTwoSeconds)).status, 401);
  auto listing = loop.run(client.requestRaw("/providers/proxies", {}, controllerPort, "k1", kTwoSeconds));
  // The two nodes are those of the subscription served above, so the engine has loaded it by now.
  EXPECT_EQ(ControllerReadiness::providerNodeCount(listing.body, "IMPORTED"), 2);
  auto delay = loop.run(client.requestDelay(MihomoAPIClient::healthcheckPath("IMPORTED", "HK 01"),
                                            {{"url", "https://example.test/"}, {"timeout", "5000"}}, controllerPort,
                                            "k1", kFiveSeconds));
  EXPECT_EQ(delay.delayMs, 87);
  auto unknown = loop.run(client.requestDelay(MihomoAPIClient::healthcheckPath("IMPORTED", "nowhere"), {},
                                              controllerPort, "k1", kFiveSeconds));
  EXPECT_EQ(unknown.delayMs, std::nullopt);

  loop.run(engines->stopSidecar(handle));
  // The engine fetched the subscription into the probe's own provider copy.
  EXPECT_TRUE(fs::exists(runtime / "providers" / (profile.id.text() + "-probe.yaml")));
}

}  // namespace
}  // namespace tolvanic
