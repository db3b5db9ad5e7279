/*
 * Runs the receiver against scripted IMAP peers on the loopback interface and checks both its
 * results and the exact commands it sends. In a script, C: lines are what the client must send and
 * S: lines are what the peer answers; an empty string from waitDone means the conversation
 * matched. The fixture owns the io_context and the account, and runOnContext drives each coroutine
 * on that context from the test body. A watch opens a second connection beside the primary one, so
 * the watch tests supply one script per connection, in the order in which the connections are
 * opened.
 */
#include "mailengine/postline_receiver.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_coroutine.h"
#include "mailengine/mail_engine_error.h"
#include "mailengine/microsoft_oauth_error.h"
#include "support/scripted_peer.h"
#include "common/base64.h"

namespace tolvanic {
namespace {

// Knows a single reference, the one the fixture puts into the account. Any other makes the
// coroutine throw, and the error surfaces where the receiver awaits it, which the missing
// credential case relies on.
struct Credentials final : CredentialLoading {
  asio::awaitable<std::string> loadCredential(std::string reference) override {
    if (reference != "alice-password") throw std::runtime_error("keychain item missing");
    co_return "pw";
  }
};

// Hands out "token-1", "token-2", ... and counts the requests.
struct CountingTokens final : OAuthAccessTokenProviding {
  asio::awaitable<std::string> accessToken(MailAccount account) override {
    EXPECT_EQ(account.emailAddress, "alice@example.test");
    co_return "token-" + std::to_string(++requests);
  }
  int requests = 0;
};

// Builds the initial response of the XOAUTH2 mechanism: the user and bearer fields, each closed by
// a 0x01 byte, then one more 0x01, all in base64.
std::string xoauth2(const std::string& token) {
  // The literal has to be split after the first \x01: a hex escape takes every hex digit that
  // follows, so the a of auth would become part of it.
  return base64Encode(
      "user=alice@example.test\x01"
      "auth=Bearer " +
      token + "\x01\x01");
}

// The ID command the receiver sends, as the wire shows it.
std::string idLine(const std::string& tag) {
  // Built from imapIdParameters rather than written out, since the application version and the
  // os-version value vary between builds and machines. For tag A2 the line starts with C: A2 ID
  // ("name" "Tolvanic" "version".
  std::string line = "C: " + tag + " ID (";
  bool first = true;
  for (const auto& [name, value] : imapIdParameters(buildApplicationVersion())) {
    line += (first ? "\"" : " \"") + name + "\" \"" + value + "\"";
    first = false;
  }
  return line + ")\n";
}

// Shared setup for the receiver tests. The context is a fixture member, so it outlives the
// receivers, which are local to the test bodies. The account starts out with a password login;
// tests that need another method change it before connecting.
class PostlineReceiverTest : public ::testing::Test {
 protected:
  PostlineReceiverTest() {
    account.emailAddress = "alice@example.test";
    account.credentialReference = "alice-password";
  }

  // Pass null for tokens when the login uses a password or when the missing provider is itself the
  // point of the test.
  std::shared_ptr<PostlineReceiver> receiverFor(const ScriptedPeer& peer,
                                                std::shared_ptr<OAuthAccessTokenProviding> tokens) {
    ImapConnectionSettings settings;
    settings.host = "127.0.0.1";
    settings.port = peer.port();
    // The peer speaks plain text, so there is no TLS handshake and the server name only fills its
    // field.
    settings.mode = ImapTransportMode::plain;
    settings.tlsServerName = "imap.test";
    // Keeps a command the peer never answers from holding up the test for long.
    settings.commandTimeout = std::chrono::seconds(2);
    auto client = ImapClient::create(context.get_executor(), settings);
    return std::make_shared<PostlineReceiver>(
        context.get_executor(), client, std::make_shared<Credentials>(), std::move(tokens),
        PostlineReceiverConnectionConfiguration{"127.0.0.1", peer.port(), "imap.test", "plain"});
  }

  // Connects, then disconnects whatever happened; returns connect's failure.
  std::exception_ptr connectAndDisconnect(PostlineReceiver& receiver) {
    std::exception_ptr failure;
    try {
      runOnContext(context, [&] { return receiver.connect(account); });
    } catch (...) {
      failure = std::current_exception();
    }
    // Stands outside the try block, so a disconnect that throws escapes and fails the test instead
    // of passing for a failure of connect.
    runOnContext(context, [&] { return receiver.disconnect(); });
    return failure;
  }

  asio::io_context context;
  MailAccount account;
};

// A password login on a server announcing ID, through its ID command.
std::string passwordLoginWithId() {
  // ID has to be announced for the A2 command to be expected; kPrimaryLogin further down leaves it
  // out, and no ID command follows there.
  return "S: * OK [CAPABILITY IMAP4rev1 ID] ready\n"
         "C: A1 LOGIN \"alice@example.test\" \"pw\"\n"
         "S: A1 OK [CAPABILITY IMAP4rev1 ID] in\n" +
         idLine("A2") + "S: A2 OK\n";
}
// The tag is A3 because LOGIN took A1 and ID took A2. kLogout is the counterpart for logins
// without ID and uses A2.
const std::string kLogoutAfterId = "C: A3 LOGOUT\nS: * BYE\nS: A3 OK\n";

TEST_F(PostlineReceiverTest, PasswordLoginIsFollowedByIdWhenAnnounced) {
  TranscriptPeer peer({passwordLoginWithId() + kLogoutAfterId});
  auto receiver = receiverFor(peer, nullptr);
  EXPECT_FALSE(connectAndDisconnect(*receiver));
  EXPECT_EQ(peer.waitDone(), "");
}

// The IMAP connection breaks after every step of a password login in turn: connect fails exactly once while the
// login is unfinished and succeeds once it is done; the disconnect after it never fails, and nothing waits on.
TEST_F(PostlineReceiverTest, AConnectionBrokenAtAnyStepOfTheLoginFailsConnectOnce) {
  // Counts the steps up to and including the answer to ID, so a connection lost between LOGIN and
  // that answer still counts as an unfinished login.
  const auto loginSteps = ScriptedPeer::transcript(passwordLoginWithId()).size();
  const auto whole = ScriptedPeer::transcript(passwordLoginWithId() + kLogoutAfterId);
  // Begins with a peer that breaks off before the first step and stops one short of the whole
  // script, which the previous test plays uncut.
  for (std::size_t steps = 0; steps < whole.size(); ++steps) {
    SCOPED_TRACE("broken after step " + std::to_string(steps));
    ScriptedPeer peer(ScriptedPeer::cutAfter(whole, steps));
    auto receiver = receiverFor(peer, nullptr);
    // From loginSteps onward the break falls into the logout, so connect must have succeeded. A
    // disconnect that threw would escape from the helper and fail the test.
    EXPECT_EQ(connectAndDisconnect(*receiver) != nullptr, steps < loginSteps);
    EXPECT_EQ(peer.waitDone(), "");
  }
}

// Failures before any credential goes out: the error passes unchanged and the caller's disconnect logs out.
TEST_F(PostlineReceiverTest, FailuresBeforeAuthenticationSendNoCredentials) {
  struct Case {
    const char* what;
    MailAuthentication authentication;
    std::string reference;
    std::function<void(const std::exception_ptr&)> check;
  };
  const std::vector<Case> cases{
      {"credential missing", MailAuthentication::password(), "unknown",
       [](const std::exception_ptr& error) { EXPECT_THROW(std::rethrow_exception(error), std::runtime_error); }},
      {"no token provider", MailAuthentication::microsoftOAuth("client"), "alice-password",
       [](const std::exception_ptr& error) {
         // An exception of any other type leaves this lambda uncaught and fails the test.
         try {
           std::rethrow_exception(error);
         } catch (const MicrosoftOAuthError& oauth) {
           EXPECT_EQ(oauth.kind(), MicrosoftOAuthError::Kind::invalidServerResponse);
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // LOGOUT carries tag A1, which proves that no command, and so no credential, was sent before
    // it.
    TranscriptPeer peer(
        {"S: * OK [CAPABILITY IMAP4rev1 AUTH=XOAUTH2 SASL-IR] ready\n"
         "C: A1 LOGOUT\n"
         "S: * BYE\nS: A1 OK\n"});
    auto receiver = receiverFor(peer, nullptr);
    // The account lives in the fixture and keeps its values between rows, so every row sets both
    // fields.
    account.authentication = c.authentication;
    account.credentialReference = c.reference;
    auto failure = connectAndDisconnect(*receiver);
    // Must be fatal: the checks rethrow the pointer, and rethrowing a null exception_ptr is
    // undefined behaviour.
    ASSERT_TRUE(failure);
    c.check(failure);
    EXPECT_EQ(peer.waitDone(), "");
  }
}

TEST_F(PostlineReceiverTest, FurtherConnectionsAskTheTokenProviderAgain) {
  // With SASL-IR announced, the token travels on the AUTHENTICATE line itself instead of after a
  // server prompt. ID is not announced, so no ID command follows the login.
  const std::string greeting = "S: * OK [CAPABILITY IMAP4rev1 AUTH=XOAUTH2 SASL-IR] ready\n";
  // One script for each connection, both starting at A1 because tags are counted per connection.
  // The two differ only in the token, so reusing token-1 would break the second script.
  TranscriptPeer peer(
      {greeting + "C: A1 AUTHENTICATE XOAUTH2 " + xoauth2("token-1") + "\nS: A1 OK [CAPABILITY IMAP4rev1] ok\n",
       greeting + "C: A1 AUTHENTICATE XOAUTH2 " + xoauth2("token-2") + "\nS: A1 OK [CAPABILITY IMAP4rev1] ok\n"});
  auto tokens = std::make_shared<CountingTokens>();
  auto receiver = receiverFor(peer, tokens);
  account.authentication = MailAuthentication::microsoftOAuth("client");
  runOnContext(context, [&] { return receiver->connect(account); });
  EXPECT_EQ(tokens->requests, 1);
  // Goes through the receiver's client directly: connect has already set up the login, and the new
  // connection has to obtain its own token from the provider.
  auto second = runOnContext(context, [&] {
    const ImapIdParameters id = imapIdParameters(std::nullopt);
    return receiver->client()->openAuthenticatedConnection(id);
  });
  EXPECT_TRUE(second->isOpen());
  EXPECT_EQ(tokens->requests, 2) << "the second connection got a fresh token, not the first one";
  EXPECT_EQ(peer.waitDone(), "");
}

}  // namespace
}  // namespace tolvanic

namespace tolvanic {
namespace {

// Login of the primary connection, without ID. It must stay above kIdleStart, which is built from
// it, because constants in one file are initialised in the order they are defined.
const std::string kPrimaryLogin =
    "S: * OK [CAPABILITY IMAP4rev1 IDLE] ready\n"
    "C: A1 LOGIN \"alice@example.test\" \"pw\"\n"
    "S: A1 OK [CAPABILITY IMAP4rev1 IDLE] in\n";
// The watch's own connection up to IDLE.
const std::string kIdleStart = kPrimaryLogin +
                               "C: A2 SELECT \"INBOX\"\nS: * 2 EXISTS\nS: * OK [UIDVALIDITY 3] x\nS: A2 OK x\n"
                               "C: A3 IDLE\nS: + idling\n";
const std::string kLogout = "C: A2 LOGOUT\nS: * BYE\nS: A2 OK\n";

class ReceiverWatchTest : public PostlineReceiverTest {
 protected:
  // Collects events until next() yields an empty optional. It returns only once the stream has
  // ended, so the script or an earlier call must bring about that end.
  std::vector<MailboxWatchEvent> drain(MailboxWatchEvents& events) {
    std::vector<MailboxWatchEvent> seen;
    while (auto event = runOnContext(context, [&] { return events.next(); })) seen.push_back(*event);
    return seen;
  }
};

TEST_F(ReceiverWatchTest, EveryServerChangeIsItsOwnEventAndByeEndsTheStream) {
  std::string changes;
  // Adds ten EXISTS lines, for 3 to 12 messages, in one burst, so that events merged or dropped
  // under load would change the count.
  for (int n = 3; n <= 12; ++n) changes += "S: * " + std::to_string(n) + " EXISTS\n";
  // The first script is the primary connection, which stays idle until disconnect sends its
  // logout; the second is the watch, which the server ends with BYE and a close.
  TranscriptPeer peer(
      {kPrimaryLogin + kLogout, kIdleStart + changes +
                                    "S: * FLAGS (\\Seen \\Flagged)\nS: * OK [ALERT] quota nearly full\n"
                                    "S: * 4 FETCH (FLAGS (\\Seen))\nS: * 2 EXPUNGE\nS: * BYE shutting down\nCLOSE\n"});
  auto receiver = receiverFor(peer, nullptr);
  runOnContext(context, [&] { return receiver->connect(account); });
  auto events = runOnContext(context, [&] { return receiver->watchInbox(); });
  // Ten EXISTS lines plus the FETCH and the EXPUNGE make 12 changes. The FLAGS and OK lines add
  // none, and neither does the EXISTS in the SELECT reply, which comes before IDLE.
  std::vector<MailboxWatchEvent> expected(12, MailboxWatchEvent::changed);
  expected.push_back(MailboxWatchEvent::terminated);
  EXPECT_EQ(drain(events), expected);
  runOnContext(context, [&] { return receiver->disconnect(); });
  EXPECT_EQ(peer.waitDone(), "");
}

TEST_F(ReceiverWatchTest, StoppingEndsTheIdleAndTerminatesTheStream) {
  TranscriptPeer peer({kPrimaryLogin + kLogout,
                       kIdleStart + "S: * 3 EXISTS\nC: DONE\nS: A3 OK done\nC: A4 LOGOUT\nS: * BYE\nS: A4 OK\n"});
  auto receiver = receiverFor(peer, nullptr);
  runOnContext(context, [&] { return receiver->connect(account); });
  runOnContext(context, [&] { return receiver->stopWatchingInbox(); });  // nothing to stop yet
  auto events = runOnContext(context, [&] { return receiver->watchInbox(); });
  // Waiting for this event first makes sure the EXISTS has arrived before the stop sends DONE, as
  // the script demands.
  EXPECT_EQ(runOnContext(context, [&] { return events.next(); }), MailboxWatchEvent::changed);
  runOnContext(context, [&] { return receiver->stopWatchingInbox(); });
  // Stopping does not just cut the stream off: the reader still gets one terminated event and then
  // the end.
  EXPECT_EQ(drain(events), std::vector<MailboxWatchEvent>{MailboxWatchEvent::terminated});
  runOnContext(context, [&] { return receiver->disconnect(); });
  EXPECT_EQ(peer.waitDone(), "");
}

TEST_F(ReceiverWatchTest, ANewWatchEndsTheOldOneFirst) {
  const std::string ended = "C: DONE\nS: A3 OK done\nC: A4 LOGOUT\nS: * BYE\nS: A4 OK\n";
  // Three connections: the primary, the first watch and the second watch. Both watches end with
  // the same tags, since each counts from A1 on its own connection.
  TranscriptPeer peer({kPrimaryLogin + kLogout, kIdleStart + ended, kIdleStart + "S: * 3 EXISTS\n" + ended});
  auto receiver = receiverFor(peer, nullptr);
  runOnContext(context, [&] { return receiver->connect(account); });
  auto first = runOnContext(context, [&] { return receiver->watchInbox(); });
  auto second = runOnContext(context, [&] { return receiver->watchInbox(); });
  // Starting the second watch has already ended the first, so its stream can be drained here
  // without an explicit stop.
  EXPECT_EQ(drain(first), std::vector<MailboxWatchEvent>{MailboxWatchEvent::terminated});
  EXPECT_EQ(runOnContext(context, [&] { return second.next(); }), MailboxWatchEvent::changed);
  // The second watch is still running. Disconnect has to end it too, with DONE and LOGOUT on its
  // own connection, besides logging out the primary one.
  runOnContext(context, [&] { return receiver->disconnect(); });
  EXPECT_EQ(drain(second), std::vector<MailboxWatchEvent>{MailboxWatchEvent::terminated});
  EXPECT_EQ(peer.waitDone(), "");
}

TEST_F(ReceiverWatchTest, AServerWithoutIdleCannotBeWatched) {
  const std::string withoutIdle =
      "S: * OK [CAPABILITY IMAP4rev1] ready\n"
      "C: A1 LOGIN \"alice@example.test\" \"pw\"\n"
      "S: A1 OK [CAPABILITY IMAP4rev1] in\n" +
      kLogout;
  // The same script fits both connections because the watch gives up before SELECT, which leaves
  // A2 free for its LOGOUT.
  TranscriptPeer peer({withoutIdle, withoutIdle});  // the watch's connection finds no IDLE and logs out
  auto receiver = receiverFor(peer, nullptr);
  runOnContext(context, [&] { return receiver->connect(account); });
  try {
    runOnContext(context, [&] { return receiver->watchInbox(); });
    // Reached only if no exception was thrown; without it the test would pass silently in that
    // case.
    ADD_FAILURE() << "watching a server without IDLE";
  } catch (const MailEngineError& error) {
    EXPECT_EQ(error, MailEngineError::mailboxWatchUnsupported());
    EXPECT_STREQ(error.what(), "IMAP IDLE is not supported by this mail server");
  }
  // The failed watch leaves the primary connection usable, so it can still log out in the ordinary
  // way.
  runOnContext(context, [&] { return receiver->disconnect(); });
  EXPECT_EQ(peer.waitDone(), "");
}

TEST_F(PostlineReceiverTest, SummariesAfterAUidStopBelowUidNext) {
  // The script holds a single UID FETCH for two calls, so a command sent by the first call would
  // break it. The range starts at afterUID + 1, here 11, and runs to the largest 32-bit UID.
  TranscriptPeer peer(
      {kPrimaryLogin +
       "C: A2 UID FETCH 11:4294967295 (UID FLAGS INTERNALDATE ENVELOPE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS "
       "(REFERENCES X-TOLVANIC-SNIPPET)])\n"
       "S: * 1 FETCH (UID 11 FLAGS () ENVELOPE (NIL \"late\" NIL NIL NIL NIL NIL NIL NIL NIL))\n"
       "S: A2 OK done\n"
       "C: A3 LOGOUT\nS: * BYE\nS: A3 OK\n"});
  auto receiver = receiverFor(peer, nullptr);
  runOnContext(context, [&] { return receiver->connect(account); });
  // afterUID equal to UIDNEXT sends nothing; 10 and 11 ask from 11 upward and keep nothing at or above 11.
  const CancellationToken never;
  EXPECT_TRUE(
      runOnContext(context, [&] { return receiver->fetchMailboxSummariesAfterUID("INBOX", 11, 11, never); }).empty());
  // The server does return UID 11, a message that came in after UIDNEXT was read. It is not below
  // the limit of 11, so it is dropped and the result stays empty.
  EXPECT_TRUE(
      runOnContext(context, [&] { return receiver->fetchMailboxSummariesAfterUID("INBOX", 10, 11, never); }).empty());
  runOnContext(context, [&] { return receiver->disconnect(); });
  EXPECT_EQ(peer.waitDone(), "");
}

}  // namespace
}  // namespace tolvanic
