/*
 * Drives the device-code sign-in, the token polling and the refresh of the OAuth client over real
 * HTTP to a local server that answers with prepared replies, and checks both the requests it
 * recorded and the result or error. The client reads the time and sleeps on one manual clock, so
 * waits of minutes pass at once and expiry dates can be compared exactly. A polling test starts
 * the poll on a pool, lets it fall asleep, moves the clock, and then collects the future. The last
 * tests exercise the form encoding and the transport on its own, including SOCKS5 routes.
 */
#include "mailengine/microsoft_oauth_client.h"

#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "async/manual_clock.h"
#include "common/json.h"
#include "mailengine/microsoft_oauth_error.h"
#include "support/recording_http_server.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;
using Server = testing::RecordingHttpServer;
using Reply = Server::Reply;
using Kind = MicrosoftOAuthError::Kind;

// The scopes as they appear in a form body: the fixture's mail resource precedes each mail
// permission, and the separating spaces are sent as %20, not as a plus sign.
const std::string expectedScope =
    "offline_access%20https%3A%2F%2Fmail.test%2FIMAP.AccessAsUser.All%20https%3A%2F%2Fmail.test%2FSMTP.Send";

Reply json(int status, std::string body) { return Reply{status, std::move(body), 0ms}; }
Reply pending() { return json(400, R"({"error":"authorization_pending"})"); }
Reply slowDown() { return json(400, R"({"error":"slow_down"})"); }
Reply tokens() { return json(200, R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600})"); }

// The client against a local server that plays the identity platform, on a small pool like the core executor.
struct OAuthFixture {
  // The server has to exist first because its port goes into the login address. Plain http is
  // accepted here since the host is loopback; EndpointAddresses shows it refused for another host.
  explicit OAuthFixture(std::vector<Reply> replies) : server(std::move(replies)) {
    MicrosoftOAuthEndpoints endpoints;
    endpoints.loginBaseUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    endpoints.mailResource = "https://mail.test";
    auto transport =
        std::make_shared<URLSessionMicrosoftOAuthHTTPTransport>(std::make_shared<HttpClient>(pool.get_executor()));
    // The time source and the sleeper share one clock, so an advance moves expiry dates and waits
    // together. The lambda holds its own shared pointer to the clock rather than a reference to
    // the fixture.
    client = std::make_shared<MicrosoftOAuthClient>(
        transport, [clock = clock] { return Timestamp::fromSystemClock(clock->now()); }, clock, endpoints);
  }
  // Lets the pool's threads finish while the client and the server still exist; members are
  // destroyed only after this body, in reverse order of declaration.
  ~OAuthFixture() { pool.join(); }

  // Returns a future at once, unlike run, which blocks for the result. A poll needs this one: the
  // test thread must stay free to advance the clock the poll sleeps on.
  template <typename Body>
  auto start(Body body) {
    return startOn(pool, std::move(body));
  }
  template <typename Body>
  auto run(Body body) {
    return runOnExecutor(pool.get_executor(), std::move(body));
  }
  Timestamp now() const { return Timestamp::fromSystemClock(clock->now()); }
  // The expiry is dated from the manual clock at the time of the call, so a test that advances the
  // clock afterwards uses up this lifetime.
  MicrosoftDeviceAuthorization authorization(int interval, double expiresIn = 900) const {
    return {"dc-1", "ABCD-EFGH", "https://login.test/device", now().advanced(expiresIn),
            std::chrono::seconds(interval)};
  }
  std::future<MicrosoftOAuthCredential> poll(MicrosoftDeviceAuthorization authorization, CancellationToken token = {}) {
    // The authorization and the token are captured by value because the poll goes on after this
    // function has returned. The fixture is captured by pointer and must outlive the future.
    auto body = [this, authorization, token]() {
      return client->pollDeviceAuthorization(authorization, "app-1", "contoso", MicrosoftOAuthNetworkRoute::system(),
                                             token);
    };
    return start(std::move(body));
  }
  // The poll waits exactly `seconds` before its next request.
  void expectWait(int seconds, std::size_t requestsBefore) {
    // The poll must be asleep before the clock moves. Otherwise the advance would come first, the
    // sleep would be measured from the later time, and the poll would never wake.
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Stops one second short to catch an early request: for a wait of 5 the clock moves 4 seconds,
    // the count is compared, and the last second then releases the poll.
    clock->advance(std::chrono::seconds(seconds - 1));
    EXPECT_EQ(server.requests().size(), requestsBefore) << "polled before the wait of " << seconds << " s ended";
    clock->advance(1s);
  }

  asio::thread_pool pool{2};
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  Server server;
  std::shared_ptr<MicrosoftOAuthClient> client;
};

// Blocks until the poll ends and uses up the future. An exception of another type passes through
// and fails the calling test.
MicrosoftOAuthError oauthErrorOf(std::future<MicrosoftOAuthCredential>& result) {
  try {
    result.get();
  } catch (const MicrosoftOAuthError& error) {
    return error;
  }
  ADD_FAILURE() << "no MicrosoftOAuthError";
  // Reached only when the poll returned a credential; the failure is already recorded, and this
  // value just satisfies the return type.
  return MicrosoftOAuthError::invalidServerResponse();
}

TEST(MicrosoftOAuthClient, StartSendsTheClientAndScopesAndReadsTheDeviceCode) {
  // The reply leaves out the interval, for which the client takes 5 seconds, and carries a message
  // member it has to tolerate.
  OAuthFixture fixture({json(200, R"({"device_code":"dc","user_code":"UC-1","verification_uri":)"
                                  R"("https://login.test/device","expires_in":900,"message":"ignored"})")});
  auto authorization = fixture.run([&] {
    // Blanks and line breaks around the client id and the tenant are trimmed before they reach the
    // form and the address.
    return fixture.client->startDeviceAuthorization("  app-1\n", " contoso ", MicrosoftOAuthNetworkRoute::system());
  });
  EXPECT_EQ(authorization, (MicrosoftDeviceAuthorization{"dc", "UC-1", "https://login.test/device",
                                                         fixture.now().advanced(900), std::chrono::seconds(5)}));
  const auto requests = fixture.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, "POST /contoso/oauth2/v2.0/devicecode HTTP/1.1");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body, "client_id=app-1&scope=" + expectedScope);
}

// Durations a server states are bounded before they date or delay anything: polling waits at most ten minutes,
// and codes and tokens live from now to 90 days from now.
TEST(MicrosoftOAuthClient, DurationsFromTheServerAreBounded) {
  const double longest = 90.0 * 24 * 60 * 60;
  // The replies serve the start, the poll and the refresh in that order. The huge values would
  // overflow 64-bit arithmetic if they were added to a time or turned into nanoseconds before
  // being bounded.
  OAuthFixture fixture({json(200, R"({"device_code":"dc","user_code":"UC-1","verification_uri":)"
                                  R"("https://login.test/device","expires_in":9223372036854775807,)"
                                  R"("interval":10000000000000})"),
                        json(200, R"({"access_token":"a","refresh_token":"r","expires_in":-9223372036854775807})"),
                        json(200, R"({"access_token":"a","refresh_token":"r","expires_in":10000000000000})")});
  const auto now = fixture.now();
  auto authorization = fixture.run([&] {
    return fixture.client->startDeviceAuthorization("app-1", "contoso", MicrosoftOAuthNetworkRoute::system());
  });
  EXPECT_EQ(authorization.pollingInterval, std::chrono::seconds(600));
  EXPECT_EQ(authorization.expiresAt, now.advanced(longest));

  // The interval is bounded again when polling, since a caller can pass an authorization that
  // startDeviceAuthorization did not produce. The count before this wait is 1 because the start
  // already made a request.
  authorization.pollingInterval = std::chrono::seconds(10'000'000'000'000);
  auto result = fixture.poll(authorization);
  fixture.expectWait(600, 1);
  // The clock now stands 600 seconds after the start, and a negative lifetime counts as zero, so
  // the credential expires at that moment and not in the past.
  EXPECT_EQ(result.get().expiresAt, now.advanced(600)) << "a lifetime below zero ends now";

  const MicrosoftOAuthCredential old{"old-at", "old-rt", fixture.now()};
  EXPECT_EQ(fixture.run([&] { return fixture.client->refreshCredential(old, "app-1", ""); }).expiresAt,
            fixture.now().advanced(longest));
}

TEST(MicrosoftOAuthClient, StartFailures) {
  struct Case {
    const char* name;
    std::string clientID;
    Reply reply;
    Kind kind;
    std::size_t requests;
  };
  // A blank client id is refused before anything is sent, hence 0 requests and a reply that goes
  // unused. The other cases fail on what the server answered, even with status 200 when the
  // address in it is unusable.
  const std::vector<Case> cases{
      {"client id of blanks", "   ", tokens(), Kind::missingClientID, 0},
      {"error reply", "app", json(400, R"({"error":"invalid_client","error_description":"Unknown app"})"), Kind::server,
       1},
      {"error reply that is no JSON", "app", json(502, "<html>bad gateway</html>"), Kind::invalidServerResponse, 1},
      {"verification address that is no URL", "app",
       json(200, R"({"device_code":"d","user_code":"u","verification_uri":"not a url","expires_in":5})"),
       Kind::invalidServerResponse, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OAuthFixture fixture({c.reply});
    try {
      fixture.run([&] {
        return fixture.client->startDeviceAuthorization(c.clientID, "", MicrosoftOAuthNetworkRoute::system());
      });
      ADD_FAILURE() << "started";
    } catch (const MicrosoftOAuthError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      if (c.kind == Kind::server) {
        // The server's description is preferred to its error code as the message.
        EXPECT_STREQ(error.what(), "Unknown app");
      }
    }
    EXPECT_EQ(fixture.server.requests().size(), c.requests);
  }
}

TEST(MicrosoftOAuthClient, AStartReplyMissingAMemberIsADecodingError) {
  // expires_in is missing here. The absent interval is no error, as it has a default.
  OAuthFixture fixture({json(200, R"({"device_code":"d","user_code":"u","verification_uri":"https://x.test/"})")});
  EXPECT_THROW(fixture.run([&] {
    return fixture.client->startDeviceAuthorization("app", "", MicrosoftOAuthNetworkRoute::system());
  }),
               DecodingError);
}

TEST(MicrosoftOAuthClient, EndpointAddresses) {
  OAuthFixture fixture({tokens()});
  const std::string base = "http://127.0.0.1:" + std::to_string(fixture.server.port()) + "/";
  // An empty or blank tenant falls back to common.
  EXPECT_EQ(fixture.client->endpointURL("", "token"), base + "common/oauth2/v2.0/token");
  EXPECT_EQ(fixture.client->endpointURL(" \n\t", "devicecode"), base + "common/oauth2/v2.0/devicecode");
  EXPECT_EQ(fixture.client->endpointURL("  contoso.example  ", "token"), base + "contoso.example/oauth2/v2.0/token");
  // A tenant stays one path segment.
  EXPECT_EQ(fixture.client->endpointURL("a/../b?x", "token"), base + "a%2F..%2Fb%3Fx/oauth2/v2.0/token");
  // Percent-encoding leaves dots alone, so this tenant would remain a parent-directory segment and
  // change the path; it is refused instead of encoded.
  EXPECT_THROW(fixture.client->endpointURL("..", "token"), MicrosoftOAuthError);

  for (const char* insecure : {"http://login.example/", "ftp://127.0.0.1/", "not a base"}) {
    MicrosoftOAuthEndpoints endpoints;
    endpoints.loginBaseUrl = insecure;
    // No transport is needed, because endpointURL only builds an address. Construction accepts a
    // bad base; the error comes when an address is asked for.
    MicrosoftOAuthClient client(nullptr, Timestamp::now, fixture.clock, endpoints);
    EXPECT_THROW(client.endpointURL("common", "token"), MicrosoftOAuthError) << insecure;
  }
  MicrosoftOAuthClient defaults(nullptr, Timestamp::now, fixture.clock);
  EXPECT_EQ(defaults.endpointURL("common", "token"), "https://login.microsoftonline.com/common/oauth2/v2.0/token");
}

TEST(MicrosoftOAuthClient, PollingWaitsBeforeEveryPollAndReturnsTheCredential) {
  OAuthFixture fixture({pending(), pending(), tokens()});
  auto result = fixture.poll(fixture.authorization(5));
  for (std::size_t request = 0; request < 3; ++request) {
    // The loop index is also the number of requests made so far. The first round expects 0, which
    // shows that the client waits before its first poll too.
    fixture.expectWait(5, request);
  }
  const auto credential = result.get();
  // The lifetime counts from the reply that brought the tokens, 15 seconds after polling began.
  EXPECT_EQ(credential, (MicrosoftOAuthCredential{"at-1", "rt-1", fixture.now().advanced(3600)}));
  const auto requests = fixture.server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].requestLine, "POST /contoso/oauth2/v2.0/token HTTP/1.1");
  EXPECT_EQ(requests[0].body,
            "client_id=app-1&device_code=dc-1&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
}

TEST(MicrosoftOAuthClient, SlowDownAddsFiveSecondsToEveryLaterWait) {
  // Each slow_down lengthens the current wait instead of restarting from the original one: 5, then
  // 10, then 15 seconds.
  OAuthFixture fixture({slowDown(), slowDown(), tokens()});
  auto result = fixture.poll(fixture.authorization(5));
  fixture.expectWait(5, 0);
  fixture.expectWait(10, 1);
  fixture.expectWait(15, 2);
  EXPECT_EQ(result.get().accessToken, "at-1");
}

TEST(MicrosoftOAuthClient, PollingOutcomes) {
  struct Case {
    const char* name;
    Reply reply;
    Kind kind;
    std::string description;
  };
  // An empty description means the text is not compared. Codes are matched exactly, so a
  // differently capitalised authorization_pending ends the poll as a server error rather than
  // prolonging it. Without a description, the code itself becomes the message.
  const std::vector<Case> cases{
      {"declined", json(400, R"({"error":"authorization_declined"})"), Kind::authorizationDeclined,
       "Microsoft sign-in was declined."},
      {"expired token", json(400, R"({"error":"expired_token"})"), Kind::authorizationExpired,
       "Microsoft sign-in expired. Start sign-in again."},
      {"bad verification code", json(400, R"({"error":"bad_verification_code"})"), Kind::authorizationExpired, ""},
      {"other code with description", json(400, R"({"error":"invalid_grant","error_description":"Grant gone"})"),
       Kind::server, "Grant gone"},
      {"other code alone", json(401, R"({"error":"invalid_client"})"), Kind::server, "invalid_client"},
      {"case matters", json(400, R"({"error":"Authorization_Pending"})"), Kind::server, ""},
      {"error reply that is no JSON", json(500, "oops"), Kind::invalidServerResponse, ""},
      {"tokens without a refresh token", json(200, R"({"access_token":"a","expires_in":60})"),
       Kind::refreshTokenMissing, "Microsoft did not return a refresh token. Ensure offline_access is permitted."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OAuthFixture fixture({c.reply});
    auto result = fixture.poll(fixture.authorization(0));  // no wait at all
    const auto error = oauthErrorOf(result);
    EXPECT_EQ(error.kind(), c.kind);
    if (!c.description.empty()) {
      EXPECT_EQ(error.what(), c.description);
    }
    // A single request shows that the outcome ended the polling.
    EXPECT_EQ(fixture.server.requests().size(), 1u);
  }
}

TEST(MicrosoftOAuthClient, PollingEndsAtTheExpiry) {
  {
    OAuthFixture fixture({tokens()});
    // The code expires at the current time, so the poll fails without sleeping and the clock need
    // not move.
    auto result = fixture.poll(fixture.authorization(5, 0));
    EXPECT_EQ(oauthErrorOf(result).kind(), Kind::authorizationExpired);
    EXPECT_TRUE(fixture.server.requests().empty()) << "polled a sign-in that had already expired";
  }
  {
    OAuthFixture fixture({pending()});
    // The expiry is tested before a wait, not after it. At 5 seconds the code is still valid, so
    // another wait starts and a second request goes out at 10 seconds; the next test of the expiry
    // then ends the poll.
    auto result = fixture.poll(fixture.authorization(5, 10));
    fixture.expectWait(5, 0);
    fixture.expectWait(5, 1);
    EXPECT_EQ(oauthErrorOf(result).kind(), Kind::authorizationExpired);
    EXPECT_EQ(fixture.server.requests().size(), 2u);
  }
}

TEST(MicrosoftOAuthClient, CancellingAPollEndsItDuringTheWait) {
  OAuthFixture fixture({pending()});
  CancellationSource source;
  auto result = fixture.poll(fixture.authorization(5), source.token());
  // Makes sure the cancel meets a sleeping poll. The clock is never advanced, so the wait cannot
  // end by itself.
  ASSERT_TRUE(fixture.clock->waitForSleepers(1));
  source.cancel();
  EXPECT_THROW(result.get(), CancellationError);
  EXPECT_TRUE(fixture.server.requests().empty());
}

TEST(MicrosoftOAuthClient, RefreshKeepsOrReplacesTheRefreshToken) {
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> refreshToken;  // absent: refreshTokenMissing
  };
  // A missing refresh token and an empty one differ: the first keeps the stored token, the second
  // is an error and does not fall back to it.
  const std::vector<Case> cases{
      {"reply without one keeps the old", json(200, R"({"access_token":"new","expires_in":3600})"), "old-rt"},
      {"reply with one replaces it", json(200, R"({"access_token":"new","refresh_token":"new-rt","expires_in":3600})"),
       "new-rt"},
      {"an empty one is refused", json(200, R"({"access_token":"new","refresh_token":"","expires_in":3600})"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OAuthFixture fixture({c.reply});
    const MicrosoftOAuthCredential old{"old-at", "old-rt", fixture.now()};
    auto body = [&] { return fixture.client->refreshCredential(old, " app-1 ", ""); };
    if (c.refreshToken) {
      EXPECT_EQ(fixture.run(body), (MicrosoftOAuthCredential{"new", *c.refreshToken, fixture.now().advanced(3600)}));
    } else {
      try {
        fixture.run(body);
        ADD_FAILURE() << "refreshed";
      } catch (const MicrosoftOAuthError& error) {
        EXPECT_EQ(error.kind(), Kind::refreshTokenMissing);
      }
    }
    // The request is checked in the refused case as well, since the refusal depends on the reply.
    const auto requests = fixture.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /common/oauth2/v2.0/token HTTP/1.1");
    // The client id is sent as given here.
    EXPECT_EQ(requests[0].body,
              "client_id=%20app-1%20&grant_type=refresh_token&refresh_token=old-rt&scope=" + expectedScope);
  }
}

TEST(MicrosoftOAuthClient, ARefreshErrorIsAServerErrorWhateverItsCode) {
  // While polling, this code has a kind of its own; a refresh reports it as a plain server error
  // with code and description kept.
  OAuthFixture fixture({json(400, R"({"error":"authorization_declined","error_description":"no"})")});
  const MicrosoftOAuthCredential old{"a", "r", fixture.now()};
  try {
    fixture.run([&] { return fixture.client->refreshCredential(old, "app", "t"); });
    ADD_FAILURE() << "refreshed";
  } catch (const MicrosoftOAuthError& error) {
    EXPECT_EQ(error, MicrosoftOAuthError::server("authorization_declined", "no"));
  }
}

TEST(MicrosoftOAuthHTTPTransport, FormBodySortsNamesAndEncodesSpaces) {
  // Escaping & and = keeps a value from splitting into further fields, and a literal plus becomes
  // %2B so that it is not read as a space. The accented letter is encoded as its two UTF-8 bytes.
  EXPECT_EQ(microsoftOAuthFormBody({{"scope", "a b"}, {"client_id", "x&y=z"}, {"grant_type", "é+/"}}),
            "client_id=x%26y%3Dz&grant_type=%C3%A9%2B%2F&scope=a%20b");
}

TEST(MicrosoftOAuthHTTPTransport, ASocks5RouteSendsThroughTheProxyWithNamesResolvedThere) {
  asio::thread_pool pool(1);
  // One server plays both the proxy and the host behind it, so it records the SOCKS target as well
  // as the HTTP request.
  Server proxy(Reply{200, "{}", 0ms}, /*socks5=*/true);
  URLSessionMicrosoftOAuthHTTPTransport transport(std::make_shared<HttpClient>(pool.get_executor()));
  std::map<std::string, std::string> form{{"a", "b"}};
  auto route = MicrosoftOAuthNetworkRoute::socks5("127.0.0.1", proxy.port());
  auto reply = startOn(pool, transport.postForm("http://login.test:8080/t/oauth2/v2.0/token", form, route)).get();
  EXPECT_EQ(reply.status, 200);
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The target is still a host name, which shows that the client passed it on without resolving
  // it.
  EXPECT_EQ(requests[0].socksTarget, "login.test:8080");
  EXPECT_EQ(requests[0].body, "a=b");
  pool.join();
}

TEST(MicrosoftOAuthHTTPTransport, ASocks5RouteOnPortZeroIsNoRoute) {
  asio::thread_pool pool(1);
  URLSessionMicrosoftOAuthHTTPTransport transport(std::make_shared<HttpClient>(pool.get_executor()));
  std::map<std::string, std::string> form{{"a", "b"}};
  // Building the route succeeds; the error appears when the form is posted. A proxy route that
  // cannot be used must fail and not turn into a direct connection.
  auto route = MicrosoftOAuthNetworkRoute::socks5("127.0.0.1", 0);
  auto reply =
      asio::co_spawn(pool, transport.postForm("http://login.test/t/oauth2/v2.0/token", form, route), asio::use_future);
  try {
    reply.get();
    ADD_FAILURE() << "sent";
  } catch (const MicrosoftOAuthError& error) {
    EXPECT_EQ(error, MicrosoftOAuthError::invalidServerResponse());
  }
  pool.join();
}

}  // namespace
}  // namespace tolvanic
