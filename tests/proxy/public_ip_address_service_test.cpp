/*
 * Looks up a public IP address against loopback servers, once through a SOCKS5 route and once
 * directly, and checks both the answer and what went over the wire. Each test starts a scripted
 * echo server, builds a lookup from the fixture and runs its coroutine on the loop's thread while
 * the test thread waits. The client and the forwarder share that loop, so it has to be stopped
 * before either can go.
 */
#include "proxy/public_ip_address_service.h"

#include "proxy/listening_sockets.h"
#include "support/recording_http_server.h"
#include "proxy/sidecar_test_support.h"
#include "support/microsocks_server.h"
#include "support/ports.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvanic {
namespace {

using testing::EventLoopThread;
using testing::RecordingHttpServer;

class PublicIPAddressServiceTest : public ::testing::Test {
 protected:
  // The loop stops first: a lookup left on it uses the forwarder, which goes before the loop, whose executor its
  // threads hand their results to.
  ~PublicIPAddressServiceTest() override { loop.stop(); }

  // The timeout is overwritten here, so a value set by a test has no effect.
  PublicIPAddressService service(PublicIPAddressServiceSettings settings) {
    settings.timeout = std::chrono::seconds(5);
    return PublicIPAddressService(std::make_shared<HttpClient>(loop.executor()), forwarder, std::move(settings));
  }

  TempDir temp;
  EventLoopThread loop;
  TCPForwarder forwarder{1};
};

TEST_F(PublicIPAddressServiceTest, LooksUpThroughTheRouteToALocalEcho) {
  MicrosocksServer socks(temp.path());
  // The body ends in a newline that the expected address lacks, so this also covers trimming on
  // the routed path.
  RecordingHttpServer echo({200, "198.51.100.7\n"});
  auto lookup = service({.host = "127.0.0.1", .httpPort = echo.port()});

  auto address = loop.run(lookup.fetchPublicIPAddress(ProxyEgressRoute{"127.0.0.1", socks.port(), std::nullopt}));

  EXPECT_EQ(address, "198.51.100.7");
  ASSERT_EQ(echo.requests().size(), 1u);
  auto request = echo.requests()[0];
  EXPECT_EQ(request.requestLine, "GET / HTTP/1.1");
  // The port is part of the Host header because it is not 80, the HTTP default.
  EXPECT_EQ(request.headers["host"], "127.0.0.1:" + std::to_string(echo.port()));
  EXPECT_EQ(request.headers["connection"], "close");
}

TEST_F(PublicIPAddressServiceTest, RouteCarriesTheEchoHostOnPortEighty) {
  // A scripted SOCKS5 server that answers HTTP itself shows what the route was asked to reach.
  RecordingHttpServer proxy({200, "2001:db8::1"}, /*socks5=*/true);
  // With no httpPort set the target falls to port 80. Nothing has to listen there, since the proxy
  // answers in its place.
  auto lookup = service({.host = "127.0.0.1"});

  EXPECT_EQ(loop.run(lookup.fetchPublicIPAddress(ProxyEgressRoute{"127.0.0.1", proxy.port(), std::nullopt})),
            "2001:db8::1");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].socksTarget, "127.0.0.1:80");
  EXPECT_EQ(proxy.requests()[0].headers["host"], "127.0.0.1");
}

TEST_F(PublicIPAddressServiceTest, DirectAnswersAreValidated) {
  // A row fills either address or error, never both.
  struct Row {
    int status;
    std::string body;
    std::optional<std::string> address;
    std::string error;
  };
  // Surrounding white space goes but the spelling stays: the IPv6 row keeps its capitals and zero
  // groups. Status 299 passes and 302 does not. The padded row is 9 + 120 = 129 bytes and is
  // refused although trimming would leave a valid address.
  const Row rows[] = {
      {200, "203.0.113.5\r\n", "203.0.113.5", ""},
      {200, " 2001:DB8:0:0::1 \n", "2001:DB8:0:0::1", ""},
      {299, "192.0.2.1", "192.0.2.1", ""},
      {302, "192.0.2.1", std::nullopt, "The public IP service returned HTTP status 302."},
      {500, "", std::nullopt, "The public IP service returned HTTP status 500."},
      {200, "your address is 192.0.2.1", std::nullopt, "The public IP service returned an invalid IP address."},
      {200, "", std::nullopt, "The public IP service returned an invalid IP address."},
      {200, "192.0.2.1" + std::string(120, ' '), std::nullopt, "The public IP service returned an invalid IP address."},
      {200, "192.0.2.\xff", std::nullopt, "The public IP service returned an invalid IP address."},
  };
  for (const auto& row : rows) {
    RecordingHttpServer echo({row.status, row.body});
    auto lookup = service({.host = "echo.test", .directUrl = "http://127.0.0.1:" + std::to_string(echo.port()) + "/"});
    // The error is read on the loop, so its text crosses threads as a plain value.
    auto outcome = loop.run([&]() -> asio::awaitable<std::pair<std::optional<std::string>, std::string>> {
      try {
        co_return std::pair(std::optional(co_await lookup.fetchDirectPublicIPAddress()), std::string());
      } catch (const PublicIPAddressLookupError& error) {
        // Another exception type is not caught here, so it would leave the coroutine instead of
        // being compared as a row's outcome.
        co_return std::pair(std::optional<std::string>(), std::string(error.what()));
      }
    }());
    EXPECT_EQ(outcome.first, row.address) << row.status << " " << row.body;
    EXPECT_EQ(outcome.second, row.error) << row.status << " " << row.body;
  }
}

TEST_F(PublicIPAddressServiceTest, UnreachableUpstreamFailsAndLeavesNoListener) {
  RecordingHttpServer echo({200, "198.51.100.7"});
  auto lookup = service({.host = "127.0.0.1", .httpPort = echo.port()});
  const ClosedLoopbackPort closed;
  // Taken after the echo server is up, so that its listener is in both lists and a difference can
  // come from the lookup.
  auto before = listeningSocketsOfThisProcess();

  EXPECT_THROW(loop.run(lookup.fetchPublicIPAddress(ProxyEgressRoute{"127.0.0.1", closed.port(), std::nullopt})),
               HttpTransportError);
  // Polled, because the forwarder's listener may close on the loop shortly after the lookup has
  // failed.
  EXPECT_TRUE(testing::eventually([&] { return listeningSocketsOfThisProcess() == before; }));
  // A dead route must not fall back to a direct connection, which would report the wrong address.
  EXPECT_TRUE(echo.requests().empty());
}

}  // namespace
}  // namespace tolvanic
