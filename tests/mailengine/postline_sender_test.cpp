/*
 * Drives a PostlineSender against a local SMTP test server and checks what the server received or
 * which error reached the caller. The Fixture copies the server's password and access token into
 * fake sources, builds a sender that matches the server's TLS mode, and runs coroutines on its own
 * two-thread pool. Tests connect before they send and look at the server's record only once the
 * coroutine has ended. The identifier parser, the header composition and the endpoint mapping are
 * plain functions and are checked without a server.
 */
#include "mailengine/postline_sender.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "async/cancellation.h"
#include "mailengine/microsoft_oauth_error.h"
#include "mailproto/smtp_error.h"
#include "support/composed_mail_reading.h"
#include "support/smtp_server.h"
#include "support/run_coroutine.h"
#include "support/eventually.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;
using Tls = SmtpTestServerOptions::Tls;

// A type of its own, so that a test can tell that the exception thrown inside the credential
// source came out of connect itself and was not wrapped or replaced on the way.
class KeychainMissing : public std::runtime_error {
 public:
  KeychainMissing() : std::runtime_error("item not found") {}
};

class FakeCredentials : public CredentialLoading {
 public:
  std::map<std::string, std::string> secrets;
  int loads = 0;
  asio::awaitable<std::string> loadCredential(std::string reference) override {
    // Counted before the lookup, so a load that fails counts too, and zero means that nobody asked
    // at all.
    ++loads;
    auto found = secrets.find(reference);
    if (found == secrets.end()) throw KeychainMissing();
    co_return found->second;
  }
};

class FakeTokens : public OAuthAccessTokenProviding {
 public:
  std::string token;
  // One entry for each request, so comparing the whole vector checks both the address and that the
  // token was asked for exactly once.
  std::vector<std::string> askedFor;
  asio::awaitable<std::string> accessToken(MailAccount account) override {
    askedFor.push_back(account.emailAddress);
    co_return token;
  }
};

// One sender for a test server, on a small thread pool like the application's core executor.
struct Fixture {
  // The pool and both fakes have default initialisers and so exist before this body runs, which
  // lets the sender be built from them here.
  explicit Fixture(const SmtpTestServer& server, bool withTokens = true) : server(server) {
    credentials->secrets["ref-1"] = server.options().password;
    tokens->token = server.options().accessToken;
    // The connection goes to the loopback address and the test server's port. The host name and
    // 587 after them are not dialled, as LabelsAndDialsTheTunnelEndpoint shows for
    // smtpClientOptions.
    MailTunnelEndpoint endpoint{MailProtocol::smtp, "127.0.0.1", server.port(), "smtp.example.com", 587, "smtp.test"};
    auto security = server.options().tls == Tls::implicit   ? MailConnectionSecurity::implicitTLS
                    : server.options().tls == Tls::startTls ? MailConnectionSecurity::startTLS
                                                            : MailConnectionSecurity::plain;
    auto options = smtpClientOptions(endpoint, security);
    // The test server's certificate comes from a CA that the system does not know, so the client
    // is given that CA or verification would fail.
    options.extraCaFile = server.caCertificatePath();
    // Bounds the wait for a reply, so a server that stays silent turns into a failed test, not one
    // that hangs.
    options.replyTimeout = 10s;
    sender = std::make_shared<PostlineSender>(pool.get_executor(), options, senderConfiguration(endpoint, security),
                                              credentials, withTokens ? tokens : nullptr);
  }
  // Waits for the work still on the pool while the sender and the fakes are alive, since members
  // are destroyed only after this body. A coroutine that never ends would block here.
  ~Fixture() { pool.join(); }

  // The reference equals the key stored by the constructor, so a password login finds its secret.
  // The OAuth account carries it as well, which gives the check that no credential was loaded its
  // meaning.
  MailAccount account(bool oauth = false) const {
    MailAccount account;
    account.id = Uuid::random();
    account.emailAddress = server.options().user;
    account.credentialReference = "ref-1";
    account.authentication = oauth ? MailAuthentication::microsoftOAuth("client") : MailAuthentication::password();
    return account;
  }

  // Runs `body` to its end on the pool and rethrows what it threw.
  void run(std::function<asio::awaitable<void>()> body) { runOnExecutor(pool.get_executor(), body()); }

  // Held by reference, so a test must declare its server before the fixture.
  const SmtpTestServer& server;
  asio::thread_pool pool{2};
  std::shared_ptr<FakeCredentials> credentials = std::make_shared<FakeCredentials>();
  std::shared_ptr<FakeTokens> tokens = std::make_shared<FakeTokens>();
  std::shared_ptr<PostlineSender> sender;
};

OutgoingMessage outgoing(const std::string& from) {
  OutgoingMessage message;
  message.subject = "Re: plans";
  // Ends in a bare line feed on purpose: the StartTLS test expects CRLF in what the server
  // received.
  message.textBody = "See you there.\n";
  message.fromAddress = from;
  message.toAddresses = {"first@rcpt.test", "second@rcpt.test"};
  return message;
}

// The header block of a received message, unfolded, as "Name: value" lines.
std::vector<std::string> headers(const std::string& data) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    auto end = data.find("\r\n", start);
    // An empty line has its CRLF right at `start` and ends the header block. Leaving the loop here
    // also means that `line` below is never empty, so reading line[0] is valid.
    if (end == std::string::npos || end == start) break;
    auto line = data.substr(start, end - start);
    if ((line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
      // Only the line break is removed and the leading blank stays: "To: a,\r\n b" becomes "To: a,
      // b".
      lines.back() += line;
    } else {
      lines.push_back(line);
    }
    start = end + 2;
  }
  return lines;
}

// Gives the first field whose name matches exactly, including case, or nullopt. For "Subject" the
// value of "Subject: Re: plans" starts at 7 + 2 = 9, which leaves "Re: plans".
std::optional<std::string> header(const std::string& data, const std::string& name) {
  for (const auto& line : headers(data)) {
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
  }
  return std::nullopt;
}

TEST(MessageIdentifier, ParsesAndRewritesIntoAngleBrackets) {
  // Outer blanks and one missing bracket are repaired, but an empty side of the at sign, inner
  // blanks, doubled brackets, control characters and invalid UTF-8 are refused. The row with a NUL
  // passes its length of 7, since the constructor would otherwise stop at the NUL. The two long
  // rows are 1 + 970 + 8 = 979 and 989 bytes, so the limit lies between them.
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"<a@b.test>", "<a@b.test>"},
      {"  \t<a@b.test> \t", "<a@b.test>"},
      {"a@b.test", "<a@b.test>"},
      {"<a@b.test", "<a@b.test>"},
      {"a@b.test>", "<a@b.test>"},
      {"no-at-sign", std::nullopt},
      {"<@b.test>", std::nullopt},
      {"<a@>", std::nullopt},
      {"", std::nullopt},
      {"<>", std::nullopt},
      {"<a@b.test>\r\nBcc: evil@x.test", std::nullopt},
      {"<a@b.test\nBcc: evil@x.test>", std::nullopt},
      {std::string("<a@b\0c>", 7), std::nullopt},
      {"<a b@c.test>", std::nullopt},
      {"<<a@b.test>>", std::nullopt},
      {"<a@b.test> <c@d.test>", std::nullopt},
      {"<\xC3\xA4@b.test>", "<\xC3\xA4@b.test>"},
      {"<a\xFF@b.test>", std::nullopt},
      {"<" + std::string(970, 'i') + "@b.test>", "<" + std::string(970, 'i') + "@b.test>"},
      {"<" + std::string(980, 'i') + "@b.test>", std::nullopt},
  };
  for (const auto& [input, expected] : rows) EXPECT_EQ(parseMessageIdentifier(input), expected) << input;
}

TEST(PostlineSenderRules, ComposesOnlyTheIdentifiersThatParse) {
  OutgoingMessage message = outgoing("me@example.test");
  message.messageIDHeader = "<@no-local-part>";
  message.inReplyToHeader = "  <parent@x.test>  ";
  // The entry that does not parse is dropped without losing its neighbours; the other two are
  // joined by a single space, and the bare one gains its brackets.
  message.referencesHeaders = {"<root@x.test>", "not an id", "parent@x.test"};
  auto smtp = composeSmtpMessage(message);
  EXPECT_EQ(smtp.messageID, std::nullopt);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(smtp.additionalHeaders,
            (Headers{{"In-Reply-To", "<parent@x.test>"}, {"References", "<root@x.test> <parent@x.test>"}}));

  message.inReplyToHeader.reset();
  message.referencesHeaders.clear();
  EXPECT_TRUE(composeSmtpMessage(message).additionalHeaders.empty());
  // When nothing parses, the field has to be left out altogether, not written with an empty value.
  message.inReplyToHeader = "no-at-sign";
  message.referencesHeaders = {"bad", "<a@b>\r\nBcc: evil@x.test"};
  EXPECT_TRUE(composeSmtpMessage(message).additionalHeaders.empty());
}

TEST(PostlineSenderRules, LabelsAndDialsTheTunnelEndpoint) {
  MailTunnelEndpoint endpoint{MailProtocol::smtp, "127.0.0.1", 19001, "smtp.example.com", 587, "smtp.example.com"};
  const std::vector<std::tuple<MailConnectionSecurity, std::string, SmtpTransportSecurity>> rows = {
      {MailConnectionSecurity::implicitTLS, "implicitTLS", SmtpTransportSecurity::implicitTls},
      {MailConnectionSecurity::startTLS, "startTLS", SmtpTransportSecurity::startTls},
      {MailConnectionSecurity::plain, "plain", SmtpTransportSecurity::plain},
  };
  // The endpoint is the same for all rows, so only the label and the transport mode may differ
  // between them.
  for (const auto& [security, label, mode] : rows) {
    EXPECT_EQ(senderConfiguration(endpoint, security),
              (PostlineSenderConnectionConfiguration{"127.0.0.1", 19001, "smtp.example.com", label}));
    auto options = smtpClientOptions(endpoint, security);
    EXPECT_EQ(options.host, "127.0.0.1");
    EXPECT_EQ(options.port, 19001);
    EXPECT_EQ(options.tlsServerName, "smtp.example.com");
    EXPECT_EQ(options.security, mode);
  }
}

TEST(PostlineSender, SendsARepliesHeadersOverStartTlsWithThePassword) {
  SmtpTestServer server;
  Fixture fixture(server);
  auto message = outgoing(server.options().user);
  message.messageIDHeader = " <own-id@example.test> ";
  message.inReplyToHeader = "  <parent@x.test>  ";
  // Two of the four entries survive. The last one would start a Bcc line of its own if it were
  // copied as it stands, which is what the check for a missing Bcc below looks for.
  message.referencesHeaders = {"<root@x.test>", "no-at-sign", "parent@x.test", "<a@b>\r\nBcc: evil@x.test"};
  fixture.run([&]() -> asio::awaitable<void> {
    co_await fixture.sender->connect(fixture.account());
    co_await fixture.sender->send(message);
    co_await fixture.sender->disconnect();
  });
  auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  const auto& data = received[0].data;
  EXPECT_TRUE(received[0].overTls);
  EXPECT_EQ(received[0].user, server.options().user);
  EXPECT_EQ(received[0].recipients, message.toAddresses);
  EXPECT_EQ(header(data, "From"), server.options().user);
  EXPECT_EQ(header(data, "To"), "first@rcpt.test, second@rcpt.test");
  EXPECT_EQ(header(data, "Subject"), "Re: plans");
  EXPECT_EQ(header(data, "Message-ID"), "<own-id@example.test>");
  EXPECT_EQ(header(data, "In-Reply-To"), "<parent@x.test>");
  EXPECT_EQ(header(data, "References"), "<root@x.test> <parent@x.test>");
  EXPECT_EQ(header(data, "Bcc"), std::nullopt);
  EXPECT_EQ(header(data, "Cc"), std::nullopt);
  // The blank line must be followed directly by the body, whose line feed has become CRLF.
  EXPECT_NE(data.find("\r\n\r\nSee you there.\r\n"), std::string::npos) << data;
}

// A reply's subject is "Re: " and the subject of a received message, which its sender shaped: bytes that are not
// UTF-8 amid text that looks like encoded words once made the composer fold a line that is no field. The reply
// arrives with exactly the fields meant, and a recipient a reader would take for another is refused before any
// of it goes out.
TEST(PostlineSender, AReplyToAShapedSubjectArrivesWithExactlyTheFieldsMeant) {
  SmtpTestServer server;
  Fixture fixture(server);
  // The pieces are split for the compiler's sake: an "a" right after \xA9 would be read as another
  // hex digit, and "q?" joined to "?=" would contain a trigraph in standards before C++17. The
  // first \xC3 and the last \xA9 stand alone and are not valid UTF-8, while the \xC3\xA9 between
  // them is.
  const std::string received = std::string("=?utf-8?q? =?utf-8?q?\xC3\xC3\xA9") + "a\xA9=?utf-8?q?" + "?=?=";
  auto reply = outgoing(server.options().user);
  // The text that looks like a Bcc field belongs to the subject and must stay there; the empty
  // `reading.bcc` below checks this.
  reply.subject = "Re: " + received + " Bcc: hidden@rcpt.test";
  reply.messageIDHeader = "<reply@example.test>";
  reply.inReplyToHeader = "<parent@x.test>";
  reply.referencesHeaders = {"<root@x.test>", "<parent@x.test>"};
  auto misread = reply;
  // The first address is fine and only the second, with its two at signs, is not, so the message
  // has to be refused as a whole and not sent to the valid recipient.
  misread.toAddresses = {"first@rcpt.test", "bob@rcpt.te@st"};
  try {
    fixture.run([&]() -> asio::awaitable<void> {
      co_await fixture.sender->connect(fixture.account());
      co_await fixture.sender->send(misread);
    });
    FAIL() << "send succeeded";
  } catch (const SmtpError& error) {
    EXPECT_EQ(error.kind(), SmtpErrorKind::invalidEmailAddress);
  }
  // There is no second connect: the send relies on the connection opened above, so a refused
  // message must leave the session usable. The single message received shows that nothing of the
  // refused one arrived.
  fixture.run([&]() -> asio::awaitable<void> { co_await fixture.sender->send(reply); });

  const auto messages = server.received();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].recipients, reply.toAddresses);
  EXPECT_THAT(compositionFaults(composeSmtpMessage(reply), messages[0].data), ::testing::IsEmpty()) << messages[0].data;
  const auto reading = readComposedMail(messages[0].data);
  EXPECT_EQ(reading.subject, outgoingHeaderText(reply.subject));
  EXPECT_EQ(reading.to, reply.toAddresses);
  EXPECT_TRUE(reading.bcc.empty());
}

TEST(PostlineSender, WithoutReplyIdentifiersWritesNoExtraHeadersAndGeneratesTheMessageId) {
  SmtpTestServer server;
  Fixture fixture(server);
  auto message = outgoing(server.options().user);
  // An identifier that does not parse counts as none, so the composer has to generate one and must
  // not pass this text on.
  message.messageIDHeader = "<@no-local-part>";
  fixture.run([&]() -> asio::awaitable<void> {
    co_await fixture.sender->connect(fixture.account());
    co_await fixture.sender->send(message);
  });
  auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  std::vector<std::string> names;
  for (const auto& line : headers(received[0].data)) names.push_back(line.substr(0, line.find(':')));
  // Compares the full list in order, so a stray In-Reply-To or References field would fail here
  // too.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Date", "From", "Subject", "To", "Message-ID", "MIME-Version", "Content-Type"}));
  auto id = header(received[0].data, "Message-ID");
  ASSERT_TRUE(id);
  EXPECT_NE(*id, "<@no-local-part>");
  // The generated identifier ends in the last name of the fixture's endpoint.
  EXPECT_NE(id->find("@smtp.test>"), std::string::npos) << *id;
}

TEST(PostlineSender, MicrosoftAccountsSignInWithXOAuth2) {
  SmtpTestServerOptions options;
  options.tls = Tls::implicit;
  SmtpTestServer server(options);
  Fixture fixture(server);
  fixture.run([&]() -> asio::awaitable<void> {
    co_await fixture.sender->connect(fixture.account(true));
    co_await fixture.sender->send(outgoing(server.options().user));
  });
  // Together these two checks show that sign-in used one token for this address and never touched
  // the stored password.
  EXPECT_EQ(fixture.tokens->askedFor, std::vector<std::string>{server.options().user});
  EXPECT_EQ(fixture.credentials->loads, 0);
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0].user, server.options().user);
}

TEST(PostlineSender, AMicrosoftAccountWithoutATokenProviderFailsBeforeAnyAuth) {
  SmtpTestServer server;
  Fixture fixture(server, false);
  try {
    fixture.run([&]() -> asio::awaitable<void> { co_await fixture.sender->connect(fixture.account(true)); });
    FAIL() << "connect succeeded";
  } catch (const MicrosoftOAuthError& error) {
    EXPECT_EQ(error.kind(), MicrosoftOAuthError::Kind::invalidServerResponse);
    EXPECT_STREQ(error.what(), "Microsoft returned an invalid OAuth response.");
  }
  // A missing token provider must not make the sender fall back to the stored password, even
  // though the account has a valid reference.
  EXPECT_EQ(fixture.credentials->loads, 0);
}

// Each block has a fixture of its own, so a failed connection cannot affect the next case. They
// share the server, which lets one check at the end cover all three failures.
TEST(PostlineSender, PassesEveryFailureOnUnchanged) {
  SmtpTestServer server;
  {
    Fixture fixture(server);
    fixture.credentials->secrets.clear();
    EXPECT_THROW(fixture.run([&]() -> asio::awaitable<void> { co_await fixture.sender->connect(fixture.account()); }),
                 KeychainMissing);
  }
  {
    Fixture fixture(server);
    fixture.credentials->secrets["ref-1"] = "wrong password";
    try {
      fixture.run([&]() -> asio::awaitable<void> { co_await fixture.sender->connect(fixture.account()); });
      FAIL() << "connect succeeded";
    } catch (const SmtpError& error) {
      EXPECT_EQ(error.kind(), SmtpErrorKind::authenticationFailed);
    }
  }
  {
    Fixture fixture(server);
    auto message = outgoing(server.options().user);
    // The line break would turn the second recipient into a further RCPT command if it reached the
    // wire.
    message.toAddresses = {"first@rcpt.test", "second@rcpt.test>\r\nRCPT TO:<evil@x.test"};
    try {
      fixture.run([&]() -> asio::awaitable<void> {
        co_await fixture.sender->connect(fixture.account());
        co_await fixture.sender->send(message);
      });
      FAIL() << "send succeeded";
    } catch (const SmtpError& error) {
      EXPECT_EQ(error.kind(), SmtpErrorKind::invalidEmailAddress);
    }
  }
  EXPECT_TRUE(server.received().empty());
}

TEST(PostlineSender, ConcurrentSendsTakeTurnsOnTheConnection) {
  SmtpTestServer server;
  Fixture fixture(server);
  fixture.run([&]() -> asio::awaitable<void> { co_await fixture.sender->connect(fixture.account()); });
  std::vector<std::future<void>> sends;
  // All four sends are started before any is awaited, on a pool with two threads, so they compete
  // for the one connection. get() below rethrows whatever a send threw.
  for (int i = 0; i < 4; ++i) {
    auto message = outgoing(server.options().user);
    message.subject = "message " + std::to_string(i);
    sends.push_back(startOn(fixture.pool, fixture.sender->send(message)));
  }
  for (auto& send : sends) EXPECT_NO_THROW(send.get());
  EXPECT_EQ(server.received().size(), 4u);
}

// The account's session ends (its sender is disconnected) while a send waits to let the end of its data go: the
// end never goes out, the server keeps nothing, and the failure says the message was not sent.
TEST(PostlineSender, ASendWhoseConnectionThisSideClosedBeforeTheEndOfTheDataSaysItWasNotSent) {
  SmtpTestServer server;
  Fixture fixture(server);
  fixture.run([&]() -> asio::awaitable<void> { co_await fixture.sender->connect(fixture.account()); });
  std::promise<void> atTheEnd;
  AsyncEvent goOn;
  // Tells the test that the send has come as far as the end of its data, then holds it there until
  // `goOn` is set. The promise can be fulfilled only once, so the gate suits a single send.
  SmtpDataEndGate gate = [&]() -> asio::awaitable<void> {
    atTheEnd.set_value();
    co_await goOn.wait();
  };
  const CancellationToken never;
  auto send = startOn(fixture.pool, fixture.sender->send(outgoing(server.options().user), never, gate));
  // Blocks until the send stands at the gate; without this the disconnect could run before any
  // data was under way.
  atTheEnd.get_future().get();
  // Started but not awaited, because the send is still held at the gate. Its own failure, if there
  // is one, comes out of the get() after the send's.
  auto disconnecting = startOn(fixture.pool, fixture.sender->disconnect());
  // The connection is closed before the send goes on, which a QUIT in the middle of the data could not do.
  ASSERT_TRUE(
      testing::eventually([&] { return !runOnExecutor(fixture.pool.get_executor(), fixture.sender->isConnected()); }));
  goOn.set();
  try {
    send.get();
    FAIL() << "the send went through";
  } catch (const SmtpError& error) {
    EXPECT_TRUE(error.dataEndUnsent()) << error.what();
  }
  disconnecting.get();
  EXPECT_TRUE(server.received().empty());
}

TEST(PostlineSender, CancellingAConnectThatGetsNoAnswerEndsItAtOnce) {
  asio::io_context silentIo;
  // Port 0 lets the system choose a free port, which local_endpoint() then gives to the client.
  asio::ip::tcp::acceptor silent(silentIo, {asio::ip::make_address_v4("127.0.0.1"), 0});  // accepts, never answers
  asio::thread_pool pool(1);
  MailTunnelEndpoint endpoint{MailProtocol::smtp, "127.0.0.1", silent.local_endpoint().port(), "x", 25, "smtp.test"};
  auto sender = PostlineSender::make(pool.get_executor(), endpoint, MailConnectionSecurity::plain,
                                     std::make_shared<FakeCredentials>(), nullptr);
  CancellationSource source;
  MailAccount account;
  auto started = std::chrono::steady_clock::now();
  auto connect = startOn(pool, sender->connect(account, source.token()));
  // Kept in a variable because dropping the socket would close it, and the client would then see a
  // closed connection, not a silent one.
  auto accepted = silent.accept();  // the client is connected and waits for a greeting that never comes
  source.cancel();
  EXPECT_THROW(connect.get(), CancellationError);
  // Far above what a cancellation needs, so only a connect that waited for some timeout would
  // exceed it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // The sender is still usable: a later disconnect completes.
  runOnExecutor(pool.get_executor(), sender->disconnect());
  pool.join();
}

}  // namespace
}  // namespace tolvanic
