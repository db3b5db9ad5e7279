// The SMTP client against a scripted peer: what aiosmtpd will not do on demand (refusal codes at each step, a
// stripped STARTTLS offer, dropped and silent connections, garbage).
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mailproto/message_composer.h"
#include "mailproto/smtp_client.h"
#include "mailproto/smtp_error.h"
#include "mailproto/smtp_sasl.h"
#include "mailproto/smtp_wire.h"
#include "async/manual_clock.h"
#include "imap_test_util.h"
#include "stream_fault_sweep.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;

// The composed Date header comes from this value: 1700000000 is Tue, 14 Nov 2023 22:13:20 +0000,
// the line one of the transcripts below spells out. It also influences the SIZE value, so the
// client must be given the same clock.
const auto fixedNow = std::chrono::system_clock::from_time_t(1700000000);
const std::string user = "me@peer.test";
const std::string password = "pw";

// The addresses and id here are matched by the fixed envelope lines below, so they must change
// together. The line ".dot" makes the data phase differ from the plain message text, since a
// leading dot is escaped on the wire.
SmtpMessage message() {
  return SmtpMessage{user, {"a@rcpt.test", "b@rcpt.test"}, "Subject", "Body\n.dot\n", "<id@peer.test>", {}};
}

// The client's lines of the DATA phase, as the peer must see them.
std::string dataLines() {
  // The expectation is built with the same functions the client code provides, so these
  // transcripts check the order of the dialogue rather than the encoding itself. A blank line,
  // such as the one between headers and body, becomes "C: " with nothing after it, which the peer
  // takes as an expected empty line. The transcripts put the server's final answer right after
  // this block, so it has to include the line that ends the data.
  std::istringstream in(encodeSmtpData(normalizeLineEndings(composeMessage(message(), fixedNow))));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += "C: " + line + "\n";
  }
  return out;
}

// These constants are initialised from top to bottom, and some call message(), which reads user.
// Moving one above something it uses would read an object that is not yet constructed.
const std::string greeting = "S: 220 peer.test ESMTP\nC: EHLO [127.0.0.1]\n";
// The three lines form one reply and go out in a single write. Both mechanisms are offered, so the
// same reply serves the password and the XOAUTH2 steps.
const std::string ehloAuth = "S+ 250-peer.test\nS+ 250-SIZE 100000\nS: 250 AUTH PLAIN XOAUTH2\n";
const std::string authPlain = "C: AUTH PLAIN " + *saslPlainResponse(user, password) + "\n";
const std::string loggedIn = greeting + ehloAuth + authPlain + "S: 235 ok\n";
// Counts the message with normalised line endings but before encodeSmtpData, so the dot added to
// ".dot" is not included.
const std::string size = std::to_string(normalizeLineEndings(composeMessage(message(), fixedNow)).size());
const std::string mailFrom = "C: MAIL FROM:<" + user + "> SIZE=" + size + "\n";
// Begins with the MAIL command, so a transcript uses either mailFrom or envelope after loggedIn,
// not both.
const std::string envelope =
    mailFrom + "S: 250 ok\nC: RCPT TO:<a@rcpt.test>\nS: 250 ok\nC: RCPT TO:<b@rcpt.test>\nS: 250 ok\n";
const std::string reset = "C: RSET\nS: 250 reset\n";
const std::string quit = "C: QUIT\nS: 221 bye\n";

enum class Step { connect, login, loginXOAuth2, send };

// Steps build on each other: login means connect and then the password, and send means both of
// these and then the message. Nothing here disconnects, so isConnected() afterwards shows what the
// failing operation itself left behind.
asio::awaitable<void> run(SmtpClient& client, Step step) {
  co_await client.connect();
  if (step == Step::loginXOAuth2) co_await client.authenticateXOAuth2(user, "tok");
  if (step == Step::login || step == Step::send) co_await client.authenticatePassword(user, password);
  if (step == Step::send) co_await client.send(message());
}

struct Outcome {
  std::optional<SmtpError> error;
  bool connectedAfterwards = false;
};

Outcome play(ScriptedPeer& peer, SmtpTransportSecurity security, Step step,
             std::optional<std::filesystem::path> ca = std::nullopt) {
  SmtpClientOptions options;
  options.host = "127.0.0.1";
  options.port = peer.port();
  options.security = security;
  options.tlsServerName = "smtp.test";
  options.extraCaFile = ca;
  options.now = [] { return fixedNow; };
  asio::io_context io;
  SmtpClient client(io.get_executor(), options);
  Outcome outcome;
  try {
    // Just SmtpError becomes part of the outcome; an exception of another type escapes and fails
    // the test. A run without an error leaves the optional empty.
    awaitOn(io, run(client, step));
  } catch (const SmtpError& smtpError) {
    outcome.error = smtpError;
  }
  // Read while the client still exists, and after the failure has been handled, so it tells
  // whether the error cost the connection.
  outcome.connectedAfterwards = client.isConnected();
  return outcome;
}

struct Row {
  std::string name;
  Step step;
  std::string transcript;
  std::string expected;  // caseDescription() of the error
  // Rows that leave this out expect the connection to be gone.
  bool staysConnected = false;
};

// The options of a plain client of `peer` timed by `clock`.
SmtpClientOptions clockedOptions(const TranscriptPeer& peer, ManualClock& clock) {
  SmtpClientOptions options;
  options.host = "127.0.0.1";
  options.port = peer.port();
  options.security = SmtpTransportSecurity::plain;
  options.tlsServerName = "smtp.test";
  options.now = [] { return fixedNow; };
  // A plain pointer is handed over, so the clock must outlive the client built from these options.
  options.sleeper = &clock;
  return options;
}

TEST(SmtpClientTranscripts, ASilentServerTimesOutAfterTheFullReplyTime) {
  // The peer takes the MAIL command and then never answers, which leaves the client waiting for a
  // reply in the middle of a transaction.
  TranscriptPeer peer({loggedIn + mailFrom + "HANG\n"});
  ManualClock clock;
  SmtpClientOptions options = clockedOptions(peer, clock);
  // The two limits differ so that a failure after 13 seconds can be put down to the reply timeout
  // and not to the one for connecting.
  options.connectTimeout = 5s;
  options.replyTimeout = 13s;
  // Created inside the callback, because the executor is known just there, but owned out here so
  // that its state can be checked after the run.
  std::unique_ptr<SmtpClient> client;
  // Names the last line the peer takes before it goes quiet. Time must not be moved on earlier, or
  // the timeout could hit a previous step.
  auto stalled = [&] { waitUntilReceived(peer, "MAIL FROM:<" + user + "> SIZE=" + size); };
  auto error = expireTimeout(
      clock, 13s,
      [&](asio::any_io_executor ex) {
        client = std::make_unique<SmtpClient>(ex, options);
        return run(*client, Step::send);
      },
      {}, stalled);
  ASSERT_TRUE(error);
  try {
    // The failure comes back as an exception_ptr, so it has to be rethrown to regain its type.
    // Anything but an SmtpError leaves this block and fails the test.
    std::rethrow_exception(error);
  } catch (const SmtpError& e) {
    EXPECT_EQ(e.caseDescription(), "connectionFailed") << e.what();
  }
  EXPECT_FALSE(client->isConnected());
  EXPECT_EQ(peer.waitDone(), "");
}

// Closing a connection whose peer went silent (a proxy node that froze under it) waits for the answer to QUIT a
// short while, not the full reply time.
TEST(SmtpClientTranscripts, DisconnectWaitsForASilentPeersGoodbyeOnlyAShortWhile) {
  TranscriptPeer peer({loggedIn + "C: QUIT\nHANG\n"});
  ManualClock clock;
  const SmtpClientOptions options = clockedOptions(peer, clock);
  std::unique_ptr<SmtpClient> client;
  // The period handed over is the goodbye wait and not the reply timeout. The absence of an error
  // afterwards shows that disconnect() treats the missing answer as a normal end.
  auto error = expireTimeout(
      clock, SmtpClient::kGoodbyeWait,
      [&](asio::any_io_executor ex) -> asio::awaitable<void> {
        client = std::make_unique<SmtpClient>(ex, options);
        co_await run(*client, Step::login);
        co_await client->disconnect();
      },
      {}, [&] { waitUntilReceived(peer, "QUIT"); });
  EXPECT_FALSE(error);
  EXPECT_FALSE(client->isConnected());
  EXPECT_EQ(peer.waitDone(), "");
}

TEST(SmtpClientTranscripts, EachRefusalAndBreakdownHasItsKind) {
  // A refusal with an ordinary code keeps the connection, and if it comes inside a transaction
  // before the data, RSET must follow so that the next message starts afresh. After the data no
  // RSET is expected. Reply 421, a dropped connection, an unreadable reply and a failure while
  // connecting leave the client disconnected. Code 535 becomes authenticationFailed, whereas 454
  // keeps its number, so a caller can tell wrong credentials from a temporary fault. A connection
  // lost during the data gives sendingFailed instead of connectionFailed.
  const std::vector<Row> rows = {
      {"greeting refused", Step::connect, "S: 554 no service here\nCLOSE\n", "unexpectedReply(554)"},
      {"greeting busy", Step::connect, "S: 421 too busy\nCLOSE\n", "unexpectedReply(421)"},
      {"EHLO refused", Step::connect, greeting + "S: 550 go away\n" + quit, "unexpectedReply(550)"},
      {"credentials refused", Step::login, greeting + ehloAuth + authPlain + "S: 535 5.7.8 bad credentials\n",
       "authenticationFailed", true},
      {"temporary auth failure keeps its code", Step::login,
       greeting + ehloAuth + authPlain + "S: 454 4.7.0 try later\n", "unexpectedReply(454)", true},
      {"no password mechanism", Step::login, greeting + "S+ 250-peer.test\nS: 250 AUTH CRAM-MD5\n",
       "authenticationFailed", true},
      {"XOAUTH2 error challenge answered with an empty line", Step::loginXOAuth2,
       greeting + ehloAuth + "C: AUTH XOAUTH2 " + *xoauth2Response(user, "tok") + "\n" +
           "S: 334 eyJzdGF0dXMiOiI0MDEifQ==\nC: \nS: 535 5.7.8 token expired\n",
       "authenticationFailed", true},
      {"sender refused, then RSET", Step::send, loggedIn + mailFrom + "S: 451 4.3.0 try again\n" + reset,
       "unexpectedReply(451)", true},
      {"second recipient refused, then RSET", Step::send,
       loggedIn + mailFrom + "S: 250 ok\nC: RCPT TO:<a@rcpt.test>\nS: 250 ok\nC: RCPT TO:<b@rcpt.test>\n" +
           "S: 550 5.1.1 no such user\n" + reset,
       "unexpectedReply(550)", true},
      {"DATA refused, then RSET", Step::send, loggedIn + envelope + "C: DATA\nS: 554 no\n" + reset,
       "unexpectedReply(554)", true},
      {"message refused after its data", Step::send,
       loggedIn + envelope + "C: DATA\nS: 354 go ahead\n" + dataLines() + "S: 552 5.3.4 too big after all\n",
       "unexpectedReply(552)", true},
      {"server closing mid-transaction", Step::send, loggedIn + mailFrom + "S: 421 shutting down\nCLOSE\n",
       "unexpectedReply(421)"},
      {"connection dropped after the greeting", Step::connect, "S: 220 peer.test\nCLOSE\n", "connectionFailed"},
      {"connection dropped during the data", Step::send,
       loggedIn + envelope + "C: DATA\nS: 354 go ahead\nC: Date: Tue, 14 Nov 2023 22:13:20 +0000\nCLOSE\n",
       "sendingFailed"},
      {"garbage instead of a reply", Step::connect, greeting + "S: hello there\n", "invalidReply"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own peer, since a transcript serves a single connection.
    TranscriptPeer peer({row.transcript});
    auto outcome = play(peer, SmtpTransportSecurity::plain, row.step);
    // The error is dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(outcome.error) << "no failure";
    EXPECT_EQ(outcome.error->caseDescription(), row.expected) << outcome.error->what();
    EXPECT_EQ(outcome.connectedAfterwards, row.staysConnected);
    // The error alone cannot show whether RSET or QUIT was sent; that follows from the transcript
    // having matched.
    EXPECT_EQ(peer.waitDone(), "");
  }
}

// The connection breaks after every step of a whole submission in turn: each run fails exactly once with an
// SmtpError, leaves the client disconnected and ends (nothing waits for a reply that cannot come).
TEST(SmtpClientTranscripts, AConnectionBrokenAtAnyStepFailsTheOperationOnce) {
  // Split into steps so that it can be cut at any point. It stops at the server's final answer and
  // has no QUIT, because run() does not disconnect.
  const auto whole =
      ScriptedPeer::transcript(loggedIn + envelope + "C: DATA\nS: 354 go ahead\n" + dataLines() + "S: 250 queued\n");
  {
    // The uncut script must succeed first. Otherwise the failures expected below might come from a
    // wrong transcript and not from the cut.
    ScriptedPeer peer(whole);
    EXPECT_FALSE(play(peer, SmtpTransportSecurity::plain, Step::send).error);
    EXPECT_EQ(peer.waitDone(), "");
  }
  // Runs from 0 to whole.size() - 1. The full length is left out because that is the successful
  // run above.
  for (std::size_t steps = 0; steps < whole.size(); ++steps) {
    SCOPED_TRACE("broken after step " + std::to_string(steps));
    ScriptedPeer peer(ScriptedPeer::cutAfter(whole, steps));
    auto outcome = play(peer, SmtpTransportSecurity::plain, Step::send);
    // The kind is left open here because it depends on where the cut falls: before the data it is
    // a lost connection, later the message may already be with the server.
    EXPECT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.connectedAfterwards);
    EXPECT_EQ(peer.waitDone(), "");
  }
}

TEST(SmtpClientTranscripts, AStrippedStartTlsOfferStopsBeforeAnyCredentials) {
  TempDir dir;
  TestCertificateAuthority ca(dir.path());
  // Two ways to be denied encryption: the offer is missing from the EHLO reply, or it is made and
  // then refused with 454. In both the client has to say QUIT and give up, not carry on in the
  // clear.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"not offered", greeting + ehloAuth + quit},
      {"refused", greeting + "S+ 250-peer.test\nS: 250 STARTTLS\nC: STARTTLS\nS: 454 4.7.0 TLS not available\n" + quit},
  };
  for (const auto& [name, transcript] : rows) {
    SCOPED_TRACE(name);
    TranscriptPeer peer({transcript}, ca.issue({"smtp.test"}));
    // The step asks for a login, and the first transcript does announce AUTH PLAIN, so a client
    // that carried on without TLS would have the chance to send the password.
    auto outcome = play(peer, SmtpTransportSecurity::startTls, Step::login, ca.caCertificatePath());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), SmtpErrorKind::tlsFailed) << outcome.error->what();
    EXPECT_EQ(peer.waitDone(), "");
    // rfind with position 0 returns 0 just when the line begins with "AUTH", so this rejects such
    // a line whatever mechanism or data follows.
    for (const auto& line : peer.received()) EXPECT_NE(line.rfind("AUTH", 0), 0u) << line;
  }
}

TEST(SmtpClientTranscripts, StartTlsThrowsAwayWhatWasAnnouncedInTheClear) {
  TempDir dir;
  TestCertificateAuthority ca(dir.path());
  // In the clear the peer claims PLAIN; under TLS it offers only XOAUTH2, so the password is never sent.
  TranscriptPeer peer({greeting + "S+ 250-peer.test\nS+ 250-AUTH PLAIN\nS: 250 STARTTLS\nC: STARTTLS\nS: 220 go\n" +
                       "TLS\nC: EHLO [127.0.0.1]\nS+ 250-peer.test\nS: 250 AUTH XOAUTH2\n"},
                      ca.issue({"smtp.test"}));
  // A client that kept the earlier announcement would send AUTH PLAIN. One that relies on the
  // second EHLO reply finds no password mechanism and reports authenticationFailed without another
  // command, which is why the script ends there.
  auto outcome = play(peer, SmtpTransportSecurity::startTls, Step::login, ca.caCertificatePath());
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->kind(), SmtpErrorKind::authenticationFailed) << outcome.error->what();
  EXPECT_EQ(peer.waitDone(), "");
}

TEST(SmtpClientTranscripts, AfterALostConnectionTheNextSendFailsAsConnectionFailed) {
  // There is one transcript and so one accepted connection: the second send cannot succeed by
  // quietly connecting again.
  TranscriptPeer peer({loggedIn + mailFrom + "CLOSE\n"});
  SmtpClientOptions options;
  options.host = "127.0.0.1";
  options.port = peer.port();
  options.security = SmtpTransportSecurity::plain;
  options.now = [] { return fixedNow; };
  asio::io_context io;
  SmtpClient client(io.get_executor(), options);
  std::vector<std::string> kinds;
  awaitOn(io, [&]() -> asio::awaitable<void> {
    co_await client.connect();
    co_await client.authenticatePassword(user, password);
    // The first attempt loses the connection after its MAIL command, the second starts without
    // one. Both must be reported alike, and as no message data was sent, neither is a
    // sendingFailed.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        co_await client.send(message());
      } catch (const SmtpError& error) {
        kinds.push_back(error.caseDescription());
      }
    }
    co_await client.disconnect();  // never fails, even with the connection gone
  });
  EXPECT_EQ(kinds, (std::vector<std::string>{"connectionFailed", "connectionFailed"}));
  EXPECT_EQ(peer.waitDone(), "");
}

// A whole submission over a stream that breaks at each read and at each write in turn: the operation the break hits
// fails as a lost connection (a send whose data went out fails as sendingFailed: the server may have the message),
// never as a time-out or something unknown; the later ones fail at once; nothing waits on.
TEST(SmtpClientTranscripts, AStreamBrokenAtAnyReadOrWriteFailsOneOperation) {
  // Includes QUIT, unlike the script of the step-by-step test, because the calls below end with
  // disconnect().
  const auto script = ScriptedPeer::transcript(loggedIn + envelope + "C: DATA\nS: 354 go ahead\n" + dataLines() +
                                               "S: 250 queued\n" + quit);
  // Builds a new client with its list of calls, so that a fault in one run leaves no state behind
  // for another.
  auto factory = [](asio::any_io_executor executor, MailStreamOpener opener, Sleeper& clock) {
    SmtpClientOptions options;
    options.security = SmtpTransportSecurity::plain;
    options.now = [] { return fixedNow; };
    useMemoryStream(options, std::move(opener), clock, "smtp.test");
    // Shared ownership, because each call in the returned list keeps the client alive after this
    // function has returned.
    auto client = std::make_shared<SmtpClient>(executor, options);
    return std::vector<SessionCall>{
        {"connect", [client] { return client->connect(); }},
        {"login", [client] { return client->authenticatePassword(user, password); }},
        {"send", [client] { return client->send(message()); }},
        {"disconnect", [client] { return client->disconnect(); }, true},
    };
  };
  sweepStreamFaults(script, factory, [](const std::exception_ptr& error, bool struck) {
    try {
      std::rethrow_exception(error);
    } catch (const SmtpError& e) {
      // sendingFailed is accepted just for the operation the fault hit. From a later call it falls
      // through to the check below and fails, since that call sent no data of its own.
      if (struck && e.kind() == SmtpErrorKind::sendingFailed) return;
      EXPECT_EQ(e.kind(), SmtpErrorKind::connectionFailed) << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not an SmtpError: " << e.what();
    }
  });
}

}  // namespace
}  // namespace tolvanic
