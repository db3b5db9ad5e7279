/*
 * Drives SmtpClient against a real SMTP server process or object wrapped by SmtpTestServer and
 * checks both the error the client reports and what the server recorded. Each server-backed test
 * derives the client options from the server through optionsFor, runs a coroutine body through
 * withClient, and then looks at the returned SmtpError and at server.received(). The cancellation
 * test also uses a bare acceptor to hold a client in mid-wait.
 */
#include "mailproto/smtp_client.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mailproto/message_composer.h"
#include "mailproto/smtp_error.h"
#include "mailproto/smtp_wire.h"
#include "support/run_coroutine.h"
#include "support/smtp_server.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;
using Tls = SmtpTestServerOptions::Tls;

// Client and expectation must share this instant, because the composed message depends on the time
// and is compared byte for byte.
const auto fixedNow = std::chrono::system_clock::from_time_t(1700000000);

// Runs `body` with a client for the server on a private io_context; returns the SmtpError it ended with, if any.
std::optional<SmtpError> withClient(SmtpClientOptions options, std::function<asio::awaitable<void>(SmtpClient&)> body) {
  // The context is declared before the client so that it outlives it. The body must also live
  // until awaitOn returns, because a coroutine lambda reads its captures from the closure object.
  // Exceptions other than SmtpError pass through to the caller.
  asio::io_context io;
  SmtpClient client(io.get_executor(), std::move(options));
  try {
    awaitOn(io, body(client));
  } catch (const SmtpError& smtpError) {
    return smtpError;
  }
  return std::nullopt;
}

SmtpTransportSecurity securityFor(Tls tls) {
  switch (tls) {
    case Tls::startTls:
      return SmtpTransportSecurity::startTls;
    case Tls::implicit:
      return SmtpTransportSecurity::implicitTls;
    case Tls::none:
      return SmtpTransportSecurity::plain;
  }
  return SmtpTransportSecurity::plain;
}

SmtpClientOptions optionsFor(const SmtpTestServer& server) {
  SmtpClientOptions options;
  options.host = "127.0.0.1";
  options.port = server.port();
  // The security mode follows the server's own setting, so a test changes it in one place, the
  // server options.
  options.security = securityFor(server.options().tls);
  // The client connects to an IP address but checks the certificate against this name. Changing it
  // alone is enough to make the TLS connection fail, as a test below does.
  options.tlsServerName = "smtp.test";
  options.extraCaFile = server.caCertificatePath();
  options.replyTimeout = 10s;
  options.now = [] { return fixedNow; };
  return options;
}

// The text holds the awkward cases: non-ASCII letters in subject and body, a line that starts with
// a dot, and a line that is a single dot. Sent unescaped, that last one would end the SMTP data
// early and cut off the final line.
SmtpMessage sampleMessage(const SmtpTestServer& server) {
  return SmtpMessage{
      server.options().user, {"first@rcpt.test", "second@rcpt.test"},
      "Grüße, weiter",       "Hello,\n.a line starting with a dot\n.\nÄrger und Freude\n",
      "<msg-1@smtp.test>",   {{"In-Reply-To", "<parent@x.test>"}, {"References", "<root@x.test> <parent@x.test>"}}};
}

// The returned closure keeps a reference to the server, and its coroutine reads that reference
// through the closure. Both must therefore live until the awaitable has finished.
auto passwordLogin(const SmtpTestServer& server) {
  return [&server](SmtpClient& client) -> asio::awaitable<void> {
    co_await client.connect();
    co_await client.authenticatePassword(server.options().user, server.options().password);
  };
}

TEST(SmtpClientAgainstAiosmtpd, DeliversTheExactMessageForEachSecurityAndMechanism) {
  struct Row {
    std::string name;
    Tls tls;
    std::vector<std::string> excluded;
    bool oauth;
  };
  // Excluding PLAIN in the second row makes the same authenticatePassword call use another
  // mechanism, so both password paths are covered without the test choosing one directly.
  const std::vector<Row> rows = {
      {"STARTTLS with AUTH PLAIN", Tls::startTls, {}, false},
      {"STARTTLS with AUTH LOGIN", Tls::startTls, {"PLAIN"}, false},
      {"implicit TLS with XOAUTH2", Tls::implicit, {}, true},
      {"plain with AUTH PLAIN", Tls::none, {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SmtpTestServerOptions serverOptions;
    serverOptions.tls = row.tls;
    serverOptions.excludedAuthMechanisms = row.excluded;
    serverOptions.sizeLimit = 100000;
    SmtpTestServer server(serverOptions);
    auto message = sampleMessage(server);
    auto error = withClient(optionsFor(server), [&](SmtpClient& client) -> asio::awaitable<void> {
      co_await client.connect();
      if (row.oauth) {
        co_await client.authenticateXOAuth2(server.options().user, server.options().accessToken);
      } else {
        co_await client.authenticatePassword(server.options().user, server.options().password);
      }
      co_await client.send(message);
      co_await client.disconnect();
    });
    // A fatal assertion leaves the whole test, so the rows after a failing one do not run. The
    // server log is added because the client's error shows just one side of the exchange.
    ASSERT_FALSE(error) << error->what() << "\n" << server.logText();

    auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    // Composed again with the same time and with normalised line endings. Equality with the
    // received data shows that dot escaping was undone exactly and that nothing was added or lost.
    const auto expectedData = normalizeLineEndings(composeMessage(message, fixedNow));
    EXPECT_EQ(received[0].data, expectedData);
    EXPECT_EQ(received[0].ehloName, "[127.0.0.1]");
    EXPECT_EQ(received[0].overTls, row.tls != Tls::none);
    EXPECT_EQ(received[0].user, server.options().user);
    EXPECT_EQ(received[0].mailFrom, server.options().user);
    EXPECT_EQ(received[0].recipients, message.to);
    // The announced size is that of the normalised message before dot escaping, so the extra dots
    // put on the wire are not counted.
    EXPECT_EQ(received[0].mailOptions, std::vector<std::string>{"SIZE=" + std::to_string(expectedData.size())});
  }
}

TEST(SmtpClientAgainstAiosmtpd, RefusedCredentialsAreAuthenticationFailures) {
  // Two servers are used so that a refused password and a refused token, each over a different
  // kind of TLS, are shown to give the same error kind.
  SmtpTestServerOptions implicit;
  implicit.tls = Tls::implicit;
  SmtpTestServer startTlsServer;
  SmtpTestServer implicitServer(implicit);
  auto wrongPassword = withClient(optionsFor(startTlsServer), [&](SmtpClient& client) -> asio::awaitable<void> {
    co_await client.connect();
    co_await client.authenticatePassword(startTlsServer.options().user, "wrong");
  });
  auto wrongToken = withClient(optionsFor(implicitServer), [&](SmtpClient& client) -> asio::awaitable<void> {
    co_await client.connect();
    co_await client.authenticateXOAuth2(implicitServer.options().user, "expired-token");
  });
  ASSERT_TRUE(wrongPassword);
  EXPECT_EQ(wrongPassword->kind(), SmtpErrorKind::authenticationFailed) << wrongPassword->what();
  ASSERT_TRUE(wrongToken);
  EXPECT_EQ(wrongToken->kind(), SmtpErrorKind::authenticationFailed) << wrongToken->what();
}

TEST(SmtpClientAgainstAiosmtpd, ACertificateForAnotherNameIsATlsFailure) {
  for (Tls tls : {Tls::startTls, Tls::implicit}) {
    SmtpTestServerOptions serverOptions;
    serverOptions.tls = tls;
    SmtpTestServer server(serverOptions);
    auto options = optionsFor(server);
    options.tlsServerName = "other.test";
    // The body does nothing but connect, so the name check has to fail there, before a caller
    // could send credentials.
    auto error = withClient(options, [](SmtpClient& client) -> asio::awaitable<void> { co_await client.connect(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), SmtpErrorKind::tlsFailed) << error->what();
  }
}

TEST(SmtpClientAgainstAiosmtpd, RefusalsLeaveTheConnectionUsableForTheNextMessage) {
  SmtpTestServerOptions serverOptions;
  // The ordinary sample must fit in 2000 bytes, as it is sent last and has to be accepted, while a
  // 5000-character body must not.
  serverOptions.sizeLimit = 2000;
  serverOptions.refusedRecipients = {"nobody@rcpt.test"};
  SmtpTestServer server(serverOptions);
  std::vector<SmtpError> failures;
  auto error = withClient(optionsFor(server), [&](SmtpClient& client) -> asio::awaitable<void> {
    // The temporary closure lives until the end of this full expression, which includes the wait,
    // so calling it in place is valid.
    co_await passwordLogin(server)(client);
    auto tooLarge = sampleMessage(server);
    tooLarge.textBody = std::string(5000, 'x');
    auto refusedRecipient = sampleMessage(server);
    refusedRecipient.to = {"first@rcpt.test", "nobody@rcpt.test"};
    auto injected = sampleMessage(server);
    // The line break inside the address would turn one recipient into two SMTP commands if it were
    // written as it stands. The client has to reject it as an invalid address.
    injected.to = {"first@rcpt.test\r\nRCPT TO:<evil@x.test>"};
    // The order here fixes the meaning of failures[0], [1] and [2] below. Each error is caught
    // inside the loop so that the same connection goes on to the next message.
    for (const auto& bad : {tooLarge, refusedRecipient, injected}) {
      try {
        co_await client.send(bad);
      } catch (const SmtpError& failure) {
        failures.push_back(failure);
      }
    }
    co_await client.send(sampleMessage(server));
    co_await client.disconnect();
  });
  ASSERT_FALSE(error) << error->what();
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].kind(), SmtpErrorKind::messageTooLarge);
  EXPECT_EQ(failures[0].serverMaximum(), 2000u);
  // The reported size covers headers as well as the body, so it must exceed the 5000 body
  // characters.
  EXPECT_GT(failures[0].messageSize(), 5000u);
  EXPECT_EQ(failures[1].caseDescription(), "unexpectedReply(550)");
  EXPECT_EQ(failures[2].kind(), SmtpErrorKind::invalidEmailAddress);
  auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].recipients, sampleMessage(server).to);
}

// A cancelled token stops each operation with CancellationError: mid-wait on a silent peer (the connection is
// closed), and before any command is written (the server receives no message).
TEST(SmtpClientAgainstAiosmtpd, CancelledTokenStopsEachOperation) {
  {
    asio::io_context io;
    asio::ip::tcp::acceptor silent(io, {asio::ip::make_address_v4("127.0.0.1"), 0});  // accepts, never answers
    // Kept in the outer scope so that the accepted connection stays open. If it were closed, the
    // client could see a lost connection instead of the cancellation.
    asio::ip::tcp::socket peer(io);
    CancellationSource source;
    // Cancelled once the peer holds the connection, while the client waits for the greeting.
    silent.async_accept(peer, [&](std::error_code) { source.cancel(); });
    SmtpClientOptions options;
    options.host = "127.0.0.1";
    options.port = silent.local_endpoint().port();
    options.security = SmtpTransportSecurity::plain;
    SmtpClient client(io.get_executor(), options);
    const CancellationToken token = source.token();
    EXPECT_THROW(awaitOn(io, client.connect(token)), CancellationError);
    EXPECT_FALSE(client.isConnected());
  }

  SmtpTestServer server;
  std::vector<std::string> cancelled;
  auto error = withClient(optionsFor(server), [&](SmtpClient& client) -> asio::awaitable<void> {
    CancellationSource source;
    // Cancelled before first use. Each operation is tried with this token, and connect and login
    // are then repeated without it, which brings the session to the state the next step needs and
    // shows that the cancelled call did no lasting harm.
    source.cancel();
    const CancellationToken token = source.token();
    const auto user = server.options().user;
    const auto password = server.options().password;
    try {
      co_await client.connect(token);
    } catch (const CancellationError&) {
      cancelled.push_back("connect");
    }
    co_await client.connect();
    try {
      co_await client.authenticatePassword(user, password, token);
    } catch (const CancellationError&) {
      cancelled.push_back("authenticatePassword");
    }
    co_await client.authenticatePassword(user, password);
    try {
      // This send is not repeated without the token, so a message on the server could only come
      // from the cancelled call.
      co_await client.send(sampleMessage(server), token);
    } catch (const CancellationError&) {
      cancelled.push_back("send");
    }
    co_await client.disconnect();
  });
  ASSERT_FALSE(error) << error->what();
  // An operation that ignored its token would not throw and its name would be absent from the
  // list.
  EXPECT_EQ(cancelled, (std::vector<std::string>{"connect", "authenticatePassword", "send"}));
  EXPECT_TRUE(server.received().empty());
}

}  // namespace
}  // namespace tolvanic
