// How the interface classes the failures the real clients raise against real peers.
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/thread_pool.hpp>
#include <SQLiteCpp/Database.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "async/manual_clock.h"
#include "coordinator_faces/mailbox_operation_failure_classification.h"
#include "domain/classified_error.h"
#include "mailengine/mail_engine_error.h"
#include "mailengine/microsoft_oauth_client.h"
#include "mailengine/microsoft_oauth_http_transport.h"
#include "mailengine/postline_account_client.h"
#include "mailengine/send_failure_classifier.h"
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
#include "support/recording_http_server.h"
#include "support/run_coroutine.h"
#include "support/smtp_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "store/app_database.h"

namespace tolvanic {

// The test library finds these through the namespace of the printed type, which is why they stand
// outside the unnamed namespace below. They make a failed comparison show the name of a class.
void PrintTo(MailboxOperationFailure failure, std::ostream* os) { *os << rawText(failure); }
void PrintTo(RetryClass retryClass, std::ostream* os) { *os << rawText(retryClass); }
void PrintTo(SendFailureClass sendClass, std::ostream* os) { *os << toString(sendClass); }

namespace {

using namespace std::chrono_literals;
using F = MailboxOperationFailure;

// What `body` threw when run to its end on a private event loop; null when it did not throw.
template <typename Body>
std::exception_ptr failureOf(Body body) {
  try {
    runAwaitable(body);
  } catch (...) {
    // Keeps the exception object itself, so the classifiers see its real type and not a copy cut
    // down to a base class.
    return std::current_exception();
  }
  return nullptr;
}

class FailureClassificationTest : public ::testing::Test {
 protected:
  // The certificate is issued for "imap.test" alone, which the rows with a mismatching name depend
  // on.
  FailureClassificationTest() : ca_(dir_.path() / "ca"), dovecot_(dir_.path() / "dovecot", ca_.issue({"imap.test"})) {}

  ImapConnectionSettings imapSettings() const {
    ImapConnectionSettings s;
    // The client connects to the loopback address but checks the certificate against
    // tlsServerName. The extra CA file makes it accept a certificate that the test authority
    // signed.
    s.host = "127.0.0.1";
    s.port = dovecot_.imapsPort();
    s.mode = ImapTransportMode::implicitTls;
    s.tlsServerName = "imap.test";
    s.extraCaFile = ca_.caCertificatePath();
    return s;
  }

  // Runs connect and then login, so the settings decide where it fails: a closed port or a wrong
  // name stops it in connect, and a wrong password in login.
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
    // The SMTP server brings its own CA file, separate from the authority used for IMAP.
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

  // Built from top to bottom: the authority writes below the directory, and the IMAP server needs
  // a certificate from the authority. Changing the order would use a member before it exists.
  TempDir dir_;
  TestCertificateAuthority ca_;
  DovecotServer dovecot_;
  SmtpTestServer smtp_;
};

TEST_F(FailureClassificationTest, RealErrorsOfEveryClientGetTheirClass) {
  // A row holds a function and not a ready error, so its failure is produced only when the loop
  // below comes to it.
  struct Row {
    std::string name;
    std::function<std::exception_ptr()> fail;
    F expected;
  };
  const ClosedLoopbackPort closed;
  // One port serves the IMAP, SMTP, HTTP and SOCKS5 rows that need a refused connection, and its
  // owner stays in scope until the last of them has run.
  const std::uint16_t closedPort = closed.port();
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
         // The server is reached and answers, but its certificate does not carry this name. That
         // is expected to be unknown and not offline, unlike the refused port above.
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
         // This call runs on the current thread without an event loop, so its exception is caught
         // here and not by failureOf. A null pointer, returned when nothing was thrown, fails the
         // loop's assertion.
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
           // The user name is right and the password is not. The login refused here is the proxy's
           // and not the mailbox's, so authenticationRequired is not the expected class.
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
           // The closed port stands in the proxy's place. The connection fails before a target is
           // asked for, so the echo server plays no part.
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
         // One thread can play both sides because the system completes the connection from the
         // listen queue before accept is called.
         client.connect(acceptor.local_endpoint());
         // The accepted socket is closed at once without sending, so the read of a single byte
         // meets the end of the stream.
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
           // Names under .invalid are reserved and do not resolve, so the lookup fails whatever
           // network the machine is on.
           resolver.resolve("no-such-host.invalid", "143");
         } catch (...) {
           return std::current_exception();
         }
         return std::exception_ptr();
       },
       F::offline},
      {"engine without tunnels", [] { return std::make_exception_ptr(MailEngineError::missingTunnels()); },
       F::proxyUnavailable},
  };
  for (const auto& row : rows) {
    const std::exception_ptr error = row.fail();
    // A row that did not fail ends the test here, since there is nothing to classify. A wrong
    // class is only recorded, and the remaining rows still run.
    ASSERT_TRUE(error) << row.name << " did not fail";
    EXPECT_EQ(classifyMailboxOperationFailure(error), row.expected) << row.name;
  }
}

// The protocol time-outs, run out on the manual clock, are the offline class.
TEST_F(FailureClassificationTest, TimeOutsOnTheManualClockAreOffline) {
  asio::io_context io;
  // accept is never called. The system completes the connection from the listen queue, so
  // connecting works and only the wait for the server's first line can run out.
  asio::ip::tcp::acceptor silent(io, {asio::ip::make_address_v4("127.0.0.1"), 0});  // accepts, never answers
  ManualClock clock;

  auto imap = imapSettings();
  imap.port = silent.local_endpoint().port();
  // With TLS from the start the client would be held up in the handshake and would not get as far
  // as waiting for the greeting.
  imap.mode = ImapTransportMode::plain;
  imap.sleeper = &clock;
  imap.greetingTimeout = 9s;
  // The clock is moved by the same 9 seconds that the greeting is allowed, so the time-out falls
  // due without real waiting.
  auto imapError = expireTimeout(clock, 9s, [&](asio::any_io_executor ex) -> asio::awaitable<void> {
    auto client = ImapClient::create(ex, imap);
    co_await client->connect();
  });
  ASSERT_TRUE(imapError);
  EXPECT_EQ(classifyMailboxOperationFailure(imapError), F::offline);

  // The security mode can stay as it is: with STARTTLS the server speaks first in plain text, so
  // the wait for its reply comes before any handshake.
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

// What a write through the store's writer ends with.
std::exception_ptr writeFailureOf(DatabaseWriter& writer, std::function<void(SQLite::Database&)> statement) {
  // An error thrown by the statement inside the writer comes out of the co_await, the same way a
  // caller of the store would meet it.
  return failureOf([&](asio::any_io_executor) -> asio::awaitable<void> {
    auto body = [&](SQLite::Database& db) { statement(db); };
    co_await writer.write(body);
  });
}

// What refreshing a Microsoft credential ends with when a local server plays the identity platform with `reply`.
std::exception_ptr oauthRefreshFailure(testing::RecordingHttpServer::Reply reply) {
  testing::RecordingHttpServer server(std::move(reply));
  asio::thread_pool pool(2);
  MicrosoftOAuthEndpoints endpoints;
  endpoints.loginBaseUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  auto transport =
      std::make_shared<URLSessionMicrosoftOAuthHTTPTransport>(std::make_shared<HttpClient>(pool.get_executor()));
  auto clock = std::make_shared<ManualClock>();
  MicrosoftOAuthClient client(transport, Timestamp::now, clock, endpoints);
  const MicrosoftOAuthCredential old{"at", "rt", Timestamp::now()};
  auto result = startOn(pool, [&] { return client.refreshCredential(old, "app", "contoso"); });
  // The qualified name picks the failureOf of the enclosing namespace, which takes work that has
  // already been started. Unqualified, the template above would hide it.
  auto error = tolvanic::failureOf(std::move(result));
  // Waits for the pool's threads to finish before the client, the transport and the server they
  // may still use go out of scope.
  pool.join();
  return error;
}

// Real failures of the store, Microsoft sign-in and the mail engine name their failure class, their retry class, and
// through it the class the outbox gives them.
TEST(FailureAndRetryClasses, RealFailuresNameTheirClasses) {
  struct Row {
    std::string name;
    std::function<std::exception_ptr()> fail;
    F failure;
    // Empty when the error names no retry class, which is different from naming a permanent one.
    std::optional<RetryClass> retry;
    SendFailureClass send;
  };
  TempDir dir;
  const auto databasePath = dir.path() / "locked.sqlite";
  auto database = AppDatabase::open(databasePath);

  // The last row puts a text that reads like a database lock into a plain runtime_error. It gets
  // no retry class, so the wording of a message does not decide the class.
  const std::vector<Row> rows = {
      {"store locked by a second connection",
       [&] {
         SQLite::Database other(databasePath.string(), SQLite::OPEN_READWRITE);
         // The exclusive transaction of the second connection keeps the writer's statement from
         // getting its lock. The error is taken before the rollback, which then frees the file for
         // later use.
         other.exec("BEGIN EXCLUSIVE");
         auto error = writeFailureOf(*database.writer, [](SQLite::Database& db) { db.exec("CREATE TABLE probe (x)"); });
         other.exec("ROLLBACK");
         return error;
       },
       F::persistenceFailure, RetryClass::temporary, SendFailureClass::temporary},
      {"store at its file size limit",
       [&] {
         auto connection = std::make_unique<SQLite::Database>((dir.path() / "full.sqlite").string(),
                                                              SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
         connection->exec("CREATE TABLE filler (x BLOB)");
         // The limit belongs to the connection and not to the file, so it is set on the one that
         // is moved into the writer, after the table exists. Even at SQLite's largest page size of
         // 65,536 bytes, four pages hold 262,144 bytes, far less than the 1,000,000 of the insert.
         connection->exec("PRAGMA max_page_count = 4");
         DatabaseWriter writer(std::move(connection));
         return writeFailureOf(writer,
                               [](SQLite::Database& db) { db.exec("INSERT INTO filler VALUES (zeroblob(1000000))"); });
       },
       F::persistenceFailure, RetryClass::temporary, SendFailureClass::temporary},
      {"store file that is no database",
       [&] {
         const auto path = dir.path() / "garbage.sqlite";
         // The temporary stream is flushed and closed at the end of this statement, so the whole
         // file is on disk before it is opened. Its content lacks the header of a SQLite file,
         // which trying again cannot change, hence permanent.
         std::ofstream(path) << std::string(4096, 'x');
         try {
           AppDatabase::open(path);
         } catch (...) {
           return std::current_exception();
         }
         return std::exception_ptr();
       },
       F::persistenceFailure, RetryClass::permanent, SendFailureClass::permanent},
      {"Microsoft refusing a refresh token",
       [] {
         // invalid_grant means that the refresh token is no longer accepted, so repeating the
         // request is no use and the user has to sign in again.
         return oauthRefreshFailure({400, R"({"error":"invalid_grant","error_description":"revoked"})"});
       },
       F::authenticationRequired, RetryClass::permanent, SendFailureClass::permanent},
      {"Microsoft temporarily unavailable",
       [] {
         // The two classifications are independent: the failure has no class of its own and is
         // unknown, yet the retry class says that a later attempt may work.
         return oauthRefreshFailure({503, R"({"error":"temporarily_unavailable"})"});
       },
       F::unknown, RetryClass::temporary, SendFailureClass::temporary},
      {"engine sending for an account it has no session for",
       [] {
         return failureOf([](asio::any_io_executor ex) -> asio::awaitable<void> {
           auto client = PostlineAccountClient::create(ex, nullptr);
           const OutgoingMessage message;
           const CancellationToken never;
           // No account was connected on this client, so the random id has no session behind it.
           // The row expects offline and temporary.
           auto sending = client->send(Uuid::random(), message, never);  // named first: the g++ 12 rule
           co_await std::move(sending);
         });
       },
       F::offline, RetryClass::temporary, SendFailureClass::temporary},
      {"plain error naming no class", [] { return std::make_exception_ptr(std::runtime_error("database is locked")); },
       F::unknown, std::nullopt, SendFailureClass::unknown},
  };
  for (const auto& row : rows) {
    const std::exception_ptr error = row.fail();
    ASSERT_TRUE(error) << row.name << " did not fail";
    EXPECT_EQ(classifyMailboxOperationFailure(error), row.failure) << row.name;
    // The outbox class follows the retry class through all the rows: temporary gives temporary,
    // permanent gives permanent, and an empty one gives unknown.
    EXPECT_EQ(retryClassOf(error), row.retry) << row.name;
    EXPECT_EQ(SendFailureClassifier::classify(error), row.send) << row.name;
  }
}

}  // namespace
}  // namespace tolvanic
