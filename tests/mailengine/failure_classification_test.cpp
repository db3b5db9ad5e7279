// How the interface classes the failures the real clients raise against real peers.
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "async/manual_clock.h"
#include "domain/mailbox_operation_failure.h"
#include "mailengine/mail_engine_error.h"
#include "mailproto/imap_client.h"
#include "mailproto/imap_test_util.h"
#include "mailproto/mail_transport.h"
#include "mailproto/smtp_client.h"
#include "proxy/http_client.h"
#include "proxy/socks5_upstream_connector.h"
#include "support/dovecot_server.h"
#include "support/echo_server.h"
#include "support/microsocks_server.h"
#include "support/ports.h"
#include "support/smtp_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace tolvanic {

void PrintTo(MailboxOperationFailure failure, std::ostream* os) { *os << rawText(failure); }

namespace {

using namespace std::chrono_literals;
using F = MailboxOperationFailure;

// What `body` threw when run to its end on a private event loop; null when it did not throw.
template <typename Body>
std::exception_ptr failureOf(Body body) {
  try {
    runAwaitable(body);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

class FailureClassificationTest : public ::testing::Test {
 protected:
  FailureClassificationTest() : ca_(dir_.path() / "ca"), dovecot_(dir_.path() / "dovecot", ca_.issue({"imap.test"})) {}

  ImapConnectionSettings imapSettings() const {
    ImapConnectionSettings s;
    s.host = "127.0.0.1";
    s.port = dovecot_.imapsPort();
    s.mode = ImapTransportMode::implicitTls;
    s.tlsServerName = "imap.test";
    s.extraCaFile = ca_.caCertificatePath();
    return s;
  }

  std::exception_ptr imapLogin(ImapConnectionSettings s, std::string password) {
    return failureOf([&](asio::any_io_executor ex) -> asio::awaitable<void> {
      auto client = ImapClient::create(ex, s);
      const ImapIdParameters id;
      co_await client->connect();
      co_await client->login(dovecot_.user(), password, id);
    });
  }

  SmtpClientOptions smtpOptions() const {
    SmtpClientOptions options;
    options.host = "127.0.0.1";
    options.port = smtp_.port();
    options.security = SmtpTransportSecurity::startTls;
    options.tlsServerName = "smtp.test";
    options.extraCaFile = smtp_.caCertificatePath();
    return options;
  }

  std::exception_ptr smtpLogin(SmtpClientOptions options, std::string password) {
    return failureOf([&](asio::any_io_executor ex) -> asio::awaitable<void> {
      SmtpClient client(ex, options);
      co_await client.connect();
      co_await client.authenticatePassword(smtp_.options().user, password);
    });
  }

  TempDir dir_;
  TestCertificateAuthority ca_;
  DovecotServer dovecot_;
  SmtpTestServer smtp_;
};

TEST_F(FailureClassificationTest, RealErrorsOfEveryClientGetTheirClass) {
  struct Row {
    std::string name;
    std::function<std::exception_ptr()> fail;
    F expected;
  };
  const std::uint16_t closedPort = freeLoopbackPort();
  MicrosocksServer socks(dir_.path(), SocksCredentials{"proxyuser", "proxypass"});
  EchoServer echo;

  const std::vector<Row> rows = {
      {"IMAP refused port",
       [&] {
         auto s = imapSettings();
         s.port = closedPort;
         return imapLogin(s, dovecot_.password());
       },
       F::offline},
      {"IMAP TLS name mismatch",
       [&] {
         auto s = imapSettings();
         s.tlsServerName = "other.test";
         return imapLogin(s, dovecot_.password());
       },
       F::unknown},
      {"IMAP login refused by Dovecot", [&] { return imapLogin(imapSettings(), "wrong"); }, F::authenticationRequired},
      {"SMTP refused port",
       [&] {
         auto options = smtpOptions();
         options.port = closedPort;
         return smtpLogin(options, smtp_.options().password);
       },
       F::offline},
      {"SMTP TLS name mismatch",
       [&] {
         auto options = smtpOptions();
         options.tlsServerName = "other.test";
         return smtpLogin(options, smtp_.options().password);
       },
       F::unknown},
      {"SMTP login refused by aiosmtpd", [&] { return smtpLogin(smtpOptions(), "wrong"); }, F::authenticationRequired},
      {"HTTP refused port",
       [&] {
         HttpRequest request;
         request.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
         try {
           const std::atomic<bool> cancelled{false};
           HttpClient::perform(request, cancelled);
         } catch (...) {
           return std::current_exception();
         }
         return std::exception_ptr();
       },
       F::offline},
      {"SOCKS5 login refused by microsocks",
       [&] {
         return failureOf([&](asio::any_io_executor ex) -> asio::awaitable<void> {
           SOCKS5UpstreamConnector connector(ex);
           const std::optional<SOCKS5Credentials> credentials = SOCKS5Credentials{"proxyuser", "wrong"};
           auto pending = connector.connect("127.0.0.1", socks.port(), "127.0.0.1", echo.port(), credentials);
           co_await pending.result();
         });
       },
       F::unknown},
      {"SOCKS5 proxy refusing the connection",
       [&] {
         return failureOf([&](asio::any_io_executor ex) -> asio::awaitable<void> {
           SOCKS5UpstreamConnector connector(ex);
           auto pending = connector.connect("127.0.0.1", closedPort, "127.0.0.1", echo.port(), std::nullopt);
           co_await pending.result();
         });
       },
       F::offline},
      {"stream closed by the peer (Asio eof)",
       [&] {
         asio::io_context io;
         asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
         asio::ip::tcp::socket client(io);
         client.connect(acceptor.local_endpoint());
         acceptor.accept().close();
         char byte = 0;
         try {
           asio::read(client, asio::buffer(&byte, 1));
         } catch (...) {
           return std::current_exception();
         }
         return std::exception_ptr();
       },
       F::offline},
      {"name that does not resolve (Asio resolver)",
       [&] {
         asio::io_context io;
         asio::ip::tcp::resolver resolver(io);
         try {
           resolver.resolve("no-such-host.invalid", "143");
         } catch (...) {
           return std::current_exception();
         }
         return std::exception_ptr();
       },
       F::offline},
      {"engine without a session", [] { return std::make_exception_ptr(MailEngineError::missingTunnels()); },
       F::unknown},
  };
  for (const auto& row : rows) {
    const std::exception_ptr error = row.fail();
    ASSERT_TRUE(error) << row.name << " did not fail";
    EXPECT_EQ(classifyMailboxOperationFailure(error), row.expected) << row.name;
  }
}

// The protocol time-outs, run out on the manual clock, are the offline class.
TEST_F(FailureClassificationTest, TimeOutsOnTheManualClockAreOffline) {
  asio::io_context io;
  asio::ip::tcp::acceptor silent(io, {asio::ip::make_address_v4("127.0.0.1"), 0});  // accepts, never answers
  ManualClock clock;

  auto imap = imapSettings();
  imap.port = silent.local_endpoint().port();
  imap.mode = ImapTransportMode::plain;
  imap.sleeper = &clock;
  imap.greetingTimeout = 9s;
  auto imapError = expireTimeout(clock, 9s, [&](asio::any_io_executor ex) -> asio::awaitable<void> {
    auto client = ImapClient::create(ex, imap);
    co_await client->connect();
  });
  ASSERT_TRUE(imapError);
  EXPECT_EQ(classifyMailboxOperationFailure(imapError), F::offline);

  auto smtp = smtpOptions();
  smtp.port = silent.local_endpoint().port();
  smtp.sleeper = &clock;
  smtp.replyTimeout = 13s;
  auto smtpError = expireTimeout(clock, 13s, [&](asio::any_io_executor ex) -> asio::awaitable<void> {
    SmtpClient client(ex, smtp);
    co_await client.connect();
  });
  ASSERT_TRUE(smtpError);
  EXPECT_EQ(classifyMailboxOperationFailure(smtpError), F::offline);
}

}  // namespace
}  // namespace tolvanic
