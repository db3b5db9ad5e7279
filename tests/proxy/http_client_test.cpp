/*
 * Runs the HTTP client against live servers on the loopback interface and checks both ends of each
 * exchange. The fixture's send() blocks the test until the request coroutine has finished, so a
 * test can inspect the response and then what the recording server saw. A reply of whatever status
 * comes back as a value, a transport failure as an exception carrying a kind, and a cancellation
 * as an exception of another type.
 */
#include "proxy/http_client.h"

#include "support/recording_http_server.h"
#include "proxy/sidecar_test_support.h"
#include "support/ports.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <asio/thread_pool.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace tolvanic {
namespace {

using ::testing::Contains;
using ::testing::Pair;
using testing::RecordingHttpServer;

class HttpClientTest : public ::testing::Test {
 protected:
  HttpResponse send(HttpRequest request, CancellationToken token = {}) {
    return loop.run(client.send(std::move(request), token));
  }
  std::string url(std::uint16_t port, const std::string& path = "/") {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  // Members are destroyed in reverse order: first the loop, then the client, and last the pool
  // whose executor the client was given.
  asio::thread_pool workers{2};
  HttpClient client{workers.get_executor()};
  testing::EventLoopThread loop;
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReturnsTheResponseWhateverItsStatus) {
  // An error status is used on purpose: it has to come back as an ordinary response, and an
  // exception here would fail the test.
  RecordingHttpServer server({503, "busy"});
  HttpRequest request;
  request.method = "POST";
  request.url = url(server.port(), "/token?x=1");
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Authorization", "Bearer s"}};
  // The body must arrive byte for byte. If the client decoded or encoded it again, "%20" would
  // reach the server as a space or as "%2520".
  request.body = "a=1&b=%20";

  auto response = send(request);

  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.body, "busy");
  EXPECT_THAT(response.headers, Contains(Pair("X-Scripted", "yes")));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].requestLine, "POST /token?x=1 HTTP/1.1");
  EXPECT_EQ(seen[0].headers["authorization"], "Bearer s");
  EXPECT_EQ(seen[0].headers["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].body, "a=1&b=%20");
}

TEST_F(HttpClientTest, ReportsEachTransportFailureByKind) {
  // Over the cap: announced and held back (refused on its headers, never waited for), or unannounced (cut off at the
  // cap). The slow one never answers while the test runs.
  RecordingHttpServer large({.body = std::string(2048, 'x'), .bodyDelay = std::chrono::hours(1)});
  // Without an announced length the client can notice the excess only while it reads: 2048 bytes
  // are sent against the cap of 1024 set below.
  RecordingHttpServer unannounced({.body = std::string(2048, 'x'), .announceLength = false});
  RecordingHttpServer slow({200, "late", std::chrono::hours(1)});
  asio::io_context io;
  // Port 0 lets the system pick a free port. Once its number is read and the acceptor closed,
  // nobody listens there and a connection is refused.
  asio::ip::tcp::acceptor closed(io, {asio::ip::address_v4::loopback(), 0});
  auto closedPort = closed.local_endpoint().port();
  closed.close();

  struct Row {
    std::string name;
    HttpRequest request;
    HttpTransportError::Kind kind;
  };
  HttpRequest tooLarge{.url = url(large.port()), .maxResponseBytes = 1024};
  HttpRequest unannouncedTooLarge{.url = url(unannounced.port()), .maxResponseBytes = 1024};
  // The server waits an hour, so the 300 ms limit is what ends this request.
  HttpRequest timedOut{.url = url(slow.port()), .timeout = std::chrono::milliseconds(300)};
  HttpRequest refused{.url = url(closedPort)};
  HttpRequest notHttp{.url = "file:///etc/passwd"};
  const std::vector<Row> rows = {
      {"announced length over the cap", tooLarge, HttpTransportError::Kind::responseTooLarge},
      {"unannounced body over the cap", unannouncedTooLarge, HttpTransportError::Kind::responseTooLarge},
      {"no reply in time", timedOut, HttpTransportError::Kind::timedOut},
      {"nobody listening", refused, HttpTransportError::Kind::cannotConnect},
      {"not http", notHttp, HttpTransportError::Kind::invalidRequest},
  };
  // One client serves the rows in turn, so a failed request must also leave it usable for the
  // next.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      send(row.request);
      ADD_FAILURE() << "succeeded";
    } catch (const HttpTransportError& error) {
      EXPECT_EQ(error.kind(), row.kind) << error.what();
    }
  }
}

TEST_F(HttpClientTest, CancellingTheTokenAbortsARequestInFlight) {
  // The server holds its answer back; the token is cancelled once the request has reached it.
  auto arrived = std::make_shared<std::promise<void>>();
  auto inFlight = arrived->get_future();
  RecordingHttpServer slow(RecordingHttpServer::Responder([arrived](const RecordingHttpServer::Request&) mutable {
    // A promise can be set only once, and a second set_value would throw. Exchanging the captured
    // pointer for null makes a repeated call skip this step.
    if (arrived) std::exchange(arrived, nullptr)->set_value();
    return RecordingHttpServer::Reply{200, "late", std::chrono::hours(1)};
  }));
  CancellationSource source;
  // Cancelling needs a thread of its own because send() below blocks the test thread until the
  // request ends.
  std::thread canceller([&] {
    inFlight.wait_for(std::chrono::seconds(30));  // a bound, never a pause
    source.cancel();
  });
  // Without the abort the request would end with its own time-out instead.
  EXPECT_THROW(send({.url = url(slow.port()), .timeout = std::chrono::seconds(30)}, source.token()), CancellationError);
  // The thread uses inFlight and source by reference, so it must be joined before they go out of
  // scope; destroying a joinable thread would also end the program.
  canceller.join();
}

TEST_F(HttpClientTest, ASocksProxyResolvesTheHostNameItselfAndAnEnvironmentProxyIsNeverUsed) {
  RecordingHttpServer proxy({200, "203.0.113.7"}, /*socks5=*/true);
  setenv("http_proxy", "http://127.0.0.1:9", 1);  // would break the direct request below if honoured
  setenv("ALL_PROXY", "http://127.0.0.1:9", 1);

  HttpRequest viaProxy{.url = "http://ip-echo.test/", .socksProxy = HttpSocksProxy{"127.0.0.1", proxy.port()}};
  auto response = send(viaProxy);

  EXPECT_EQ(response.body, "203.0.113.7");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // The proxy receives the name and not an address, with port 80 filled in from the http scheme.
  // Names under .test are reserved and do not resolve publicly, so a lookup by the client would
  // fail.
  EXPECT_EQ(proxy.requests()[0].socksTarget, "ip-echo.test:80");
  EXPECT_EQ(proxy.requests()[0].headers["host"], "ip-echo.test");

  RecordingHttpServer direct({200, "direct"});
  EXPECT_EQ(send({.url = url(direct.port())}).body, "direct");
  // The environment belongs to the whole process, so the variables are removed before other tests
  // run in it.
  unsetenv("http_proxy");
  unsetenv("ALL_PROXY");
}

TEST_F(HttpClientTest, TrustsTheGivenCertificateAuthorityAndChecksTheServerName) {
  TempDir temp;
  TestCertificateAuthority authority(temp.path());
  // Starts an openssl server on a free port and waits for that port before returning, so the
  // requests below do not race its start. The caller owns the process through the returned pointer
  // and must keep it while sending.
  auto serve = [&](const IssuedCertificate& certificate, const std::string& name) {
    auto port = freeLoopbackPort();
    auto server = std::make_unique<ServerProcess>(
        ServerProcessOptions{"openssl",
                             {"s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                              certificate.certificatePath.string(), "-key", certificate.keyPath.string()},
                             {},
                             {},
                             temp.path(),
                             name});
    server->waitForPort(port);
    return std::make_pair(std::move(server), port);
  };
  auto [matching, matchingPort] = serve(authority.issue({"ip-echo.test"}, /*includeLoopbackAddress=*/true), "matching");
  auto [otherName, otherPort] = serve(authority.issue({"other.test"}), "other");
  auto https = [](std::uint16_t port) { return "https://127.0.0.1:" + std::to_string(port) + "/"; };
  auto ca = authority.caCertificatePath().string();

  EXPECT_EQ(send({.url = https(matchingPort), .caFile = ca}).status, 200);
  struct Row {
    std::string name;
    HttpRequest request;
  };
  // The first row repeats the successful request without caFile and fails because the system does
  // not know the test authority. The second trusts the authority but meets the wrong name.
  const std::vector<Row> refused = {
      {"system roots only", {.url = https(matchingPort)}},
      {"certificate for another name", {.url = https(otherPort), .caFile = ca}},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    try {
      send(row.request);
      ADD_FAILURE() << "succeeded";
    } catch (const HttpTransportError& error) {
      EXPECT_EQ(error.kind(), HttpTransportError::Kind::tlsFailure) << error.what();
    }
  }
}

}  // namespace
}  // namespace tolvanic
