// A token from the token service signs in to Dovecot with XOAUTH2; Dovecot checks it against a local introspection
// server, and the token itself comes from a refresh against a local server playing the identity platform.
#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <map>
#include <memory>
#include <string>

#include "async/manual_clock.h"
#include "mailengine/microsoft_oauth_access_token_service.h"
#include "mailengine/microsoft_oauth_client.h"
#include "mailproto/imap_client.h"
#include "mailproto/imap_error.h"
#include "support/dovecot_server.h"
#include "support/recording_http_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;
using Server = testing::RecordingHttpServer;

TEST(MicrosoftOAuthXOAuth2, ARefreshedTokenSignsInToDovecotAndAStaleOneDoesNot) {
  const std::string user = "alice@example.test";
  // The reply has no refresh token, so the stored rt-1 has to survive the refresh; the keychain is
  // checked for it at the end.
  Server identity(Server::Reply{200, R"({"access_token":"fresh-token","expires_in":3600})", 0ms});
  Server introspection(Server::Responder([&](const Server::Request& request) {
    // A prefix test that includes the ampersand, so the whole token value has to match:
    // fresh-token2 would be reported inactive.
    const bool good = request.body.rfind("token=fresh-token&", 0) == 0;
    return Server::Reply{200, good ? R"({"active":true,"email":")" + user + "\"}" : R"({"active":false})", 0ms};
  }));

  TempDir dir;
  TestCertificateAuthority ca(dir.path() / "ca");
  DovecotOptions options;
  options.user = user;
  options.oauth2IntrospectionUrl = "http://127.0.0.1:" + std::to_string(introspection.port()) + "/introspect";
  DovecotServer dovecot(dir.path() / "dovecot", ca.issue({"imap.test"}), options);

  asio::thread_pool pool(2);
  auto clock = std::make_shared<ManualClock>();
  auto now = [clock] { return Timestamp::fromSystemClock(clock->now()); };
  MicrosoftOAuthEndpoints endpoints;
  endpoints.loginBaseUrl = "http://127.0.0.1:" + std::to_string(identity.port()) + "/";
  auto client = std::make_shared<MicrosoftOAuthClient>(
      std::make_shared<URLSessionMicrosoftOAuthHTTPTransport>(std::make_shared<HttpClient>(pool.get_executor())), now,
      clock, endpoints);
  // The stored token has 30 seconds left on the manual clock, less than the 60 given to the
  // service, and the test expects it to be refreshed although it has not expired yet.
  std::map<std::string, std::string> keychain{
      {"ms-1", MicrosoftOAuthCredential{"stale-token", "rt-1", now().advanced(30)}.jsonString()}};
  auto load = [&keychain](std::string reference) -> asio::awaitable<std::string> { co_return keychain.at(reference); };
  // Text and reference are taken by value, so they live in the coroutine itself across a
  // suspension. The keychain is only referenced and has to outlive the service's use of it.
  auto save = [&keychain](std::string text, std::string reference) -> asio::awaitable<void> {
    keychain[reference] = std::move(text);
    co_return;
  };
  auto tokens = std::make_shared<MicrosoftOAuthAccessTokenService>(pool.get_executor(), client, load, save, now, 60);

  MailAccount account;
  account.emailAddress = user;
  account.credentialReference = "ms-1";
  account.authentication = MailAuthentication::microsoftOAuth("app-1", "organizations");

  ImapConnectionSettings settings;
  settings.host = "127.0.0.1";
  settings.port = dovecot.imapsPort();
  settings.mode = ImapTransportMode::implicitTls;
  settings.tlsServerName = "imap.test";
  settings.extraCaFile = ca.caCertificatePath();
  const ImapIdParameters id{{"name", "Tolvanic"}};
  auto signIn = [&](std::string token) {
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine. Here
    // runOnExecutor blocks until the sign-in ends, so body and token stay alive for it.
    auto body = [&, token]() -> asio::awaitable<void> {
      auto imap = ImapClient::create(pool.get_executor(), settings);
      co_await imap->connect();
      co_await imap->authenticateXOAuth2(user, token, id);
    };
    return runOnExecutor(pool.get_executor(), body);
  };

  // The stale token is presented directly, bypassing the service, which shows that Dovecot really
  // consults the introspection server before the refreshed token is tried.
  EXPECT_THROW(signIn("stale-token"), ImapError) << "Dovecot accepted a token its introspection refused";
  const auto token = runOnExecutor(pool.get_executor(), tokens->accessToken(account));
  EXPECT_EQ(token, "fresh-token");
  EXPECT_NO_THROW(signIn(token)) << dovecot.logText();
  EXPECT_EQ(MicrosoftOAuthCredential::fromJsonString(keychain.at("ms-1")).refreshToken, "rt-1");
  // One request means the service refreshed once; its path carries the tenant from the account's
  // authentication.
  ASSERT_EQ(identity.requests().size(), 1u);
  EXPECT_EQ(identity.requests()[0].requestLine, "POST /organizations/oauth2/v2.0/token HTTP/1.1");
  pool.join();
}

}  // namespace
}  // namespace tolvanic
