/*
 * Exercises MailTransport against local TCP and TLS peers, scripted peers and in-memory streams.
 * Tests connect with a set of options, run reads and writes inside a coroutine, and check either
 * the text that came back or the kind of the MailTransportError. Time-outs run on a ManualClock,
 * which the options carry as their sleeper, so long limits pass without real waiting. The last
 * tests look at what a failed or cancelled connection leaves behind: it must be closed, and later
 * calls must not reach the stream.
 */
#include "mailproto/mail_transport.h"

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "async/manual_clock.h"
#include "async/task.h"
#include "imap_test_util.h"
#include "support/memory_stream.h"
#include "support/scripted_peer.h"
#include "support/echo_server.h"
#include "support/ports.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;

// The TLS server name is set although the connection is plain, so that tests which turn on TLS or
// upgrade later need to add little more than the CA file.
MailTransportOptions plainOptions(std::uint16_t port) {
  MailTransportOptions options;
  options.host = "127.0.0.1";
  options.port = port;
  options.security = MailTransportSecurity::plain;
  options.tlsServerName = "imap.test";
  return options;
}

// Goes on to write and read after connecting, so a failure that shows only at one of those later
// steps is classified too.
MailTransportErrorKind failureKind(const MailTransportOptions& options) {
  try {
    runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<void> {
      auto transport = co_await MailTransport::connect(ex, options);
      co_await transport->write("ping\r\n");
      co_await transport->readLine();
    });
  } catch (const MailTransportError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "connection did not fail";
  // Merely satisfies the return type; the failure recorded above has already failed the test.
  return MailTransportErrorKind::invalidState;
}

TEST(MailTransport, MixesLineAndExactReadsOverOneBuffer) {
  EchoServer echo;
  auto got = runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<std::vector<std::string>> {
    auto transport = co_await MailTransport::connect(ex, plainOptions(echo.port()));
    // A bare line feed ends a line just as a carriage return and line feed do. The five exact
    // bytes are a, b, carriage return, line feed and c, so the line end within them is data and
    // the next readLine() starts at "tail".
    co_await transport->write("first\r\nbare\n{5}\r\nab\r\nctail\r\n");
    std::vector<std::string> out;
    out.push_back(co_await transport->readLine());
    out.push_back(co_await transport->readLine());
    out.push_back(co_await transport->readLine());
    out.push_back(co_await transport->readExactly(5));
    out.push_back(co_await transport->readLine());
    co_return out;
  });
  EXPECT_EQ(got, (std::vector<std::string>{"first", "bare", "{5}", "ab\r\nc", "tail"}));
}

TEST(MailTransport, ConnectionFailuresAreClassified) {
  TempDir dir;
  TestCertificateAuthority ca(dir.path() / "ca");
  TlsEchoServer tlsEcho(ca.issue({"imap.test"}));
  asio::io_context io;
  asio::ip::tcp::acceptor silent(io, {asio::ip::make_address_v4("127.0.0.1"), 0});  // accepts, never answers

  const ClosedLoopbackPort closed;
  auto refused = plainOptions(closed.port());
  auto wrongName = plainOptions(tlsEcho.port());
  wrongName.security = MailTransportSecurity::implicitTls;
  wrongName.extraCaFile = ca.caCertificatePath();
  wrongName.tlsServerName = "other.test";
  // Takes over the TLS settings but corrects the name and drops the CA file, leaving the unknown
  // issuer as the sole reason to fail. In wrongName the issuer is known and the name alone is
  // wrong.
  auto untrusted = wrongName;
  untrusted.tlsServerName = "imap.test";
  untrusted.extraCaFile.reset();

  EXPECT_EQ(failureKind(refused), MailTransportErrorKind::connectionRefused);
  EXPECT_EQ(failureKind(wrongName), MailTransportErrorKind::tlsVerification);
  EXPECT_EQ(failureKind(untrusted), MailTransportErrorKind::tlsVerification);
}

TEST(MailTransport, StalledHandshakeReadAndStartTlsTimeOutOnTheInjectedClock) {
  asio::io_context io;
  // The system completes connections to a listening socket by itself, so connecting succeeds
  // although accept() is never called, and the stall begins after that.
  asio::ip::tcp::acceptor silent(io, {asio::ip::make_address_v4("127.0.0.1"), 0});  // accepts, never answers
  ManualClock clock;
  auto options = plainOptions(silent.local_endpoint().port());
  options.sleeper = &clock;
  // expireTimeout() finds a sleep by its length, so the limits differ to show which one applies: 7
  // s for the handshake and for startTls(), 11 s for a read, and 3 s for a read that brings its
  // own limit.
  options.connectTimeout = 7s;
  options.ioTimeout = 11s;
  enum class Stall { handshake, read, explicitRead, startTls };
  struct Row {
    Stall stall;
    std::chrono::milliseconds limit;
  };
  for (const Row& row :
       {Row{Stall::handshake, 7s}, Row{Stall::read, 11s}, Row{Stall::explicitRead, 3s}, Row{Stall::startTls, 7s}}) {
    SCOPED_TRACE(static_cast<int>(row.stall));
    auto rowOptions = options;
    // With implicit TLS the handshake is part of connect(), so this row stalls there and never
    // gets as far as the read.
    if (row.stall == Stall::handshake) rowOptions.security = MailTransportSecurity::implicitTls;
    auto error = expireTimeout(clock, row.limit, [&](asio::any_io_executor ex) -> asio::awaitable<void> {
      auto transport = co_await MailTransport::connect(ex, rowOptions);
      if (row.stall == Stall::startTls) co_await transport->startTls();
      std::optional<std::chrono::milliseconds> readLimit;
      if (row.stall == Stall::explicitRead) readLimit = 3s;
      // Reached by the two read rows. Without an explicit limit the 11 s from the options must
      // apply.
      co_await transport->readLine(readLimit);
    });
    // Needed before the rethrow: rethrowing a null exception pointer is undefined behaviour.
    ASSERT_TRUE(error);
    try {
      std::rethrow_exception(error);
    } catch (const MailTransportError& e) {
      EXPECT_EQ(e.kind(), MailTransportErrorKind::timedOut) << e.what();
    }
  }
}

// An echo server over TLS for "imap.test", and the options that reach it.
struct TlsEchoPeer {
  // The order of these members matters: they are built from top to bottom, the authority needs the
  // directory and the server needs a certificate from the authority. They are destroyed in
  // reverse.
  TempDir dir;
  TestCertificateAuthority ca{dir.path() / "ca"};
  TlsEchoServer echo{ca.issue({"imap.test"})};

  MailTransportOptions options() const {
    auto options = plainOptions(echo.port());
    options.security = MailTransportSecurity::implicitTls;
    options.extraCaFile = ca.caCertificatePath();
    return options;
  }
};

// A write may still be in flight when the next one is asked for (a command going out while IDLE's DONE is being
// written): each reaches the peer whole, never interleaved with the other or lost.
TEST(MailTransport, WritesThatOverlapEachReachThePeerWhole) {
  TlsEchoPeer peer;
  const auto options = peer.options();
  // 1 MiB (1048576 bytes) is more than a socket usually accepts at once, so the first write is
  // likely to be unfinished when the second starts. Different letters make any mixing visible.
  const std::string first(1 << 20, 'a');
  const std::string second(1 << 20, 'b');
  auto echoed = runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<std::string> {
    // Held by shared_ptr so that each spawned write can keep the transport alive through its own
    // copy.
    std::shared_ptr<MailTransport> transport = co_await MailTransport::connect(ex, options);
    const CancellationToken never;
    auto writeFirst = [transport, &first] { return transport->write(first, std::nullopt); };
    auto writeSecond = [transport, &second] { return transport->write(second, std::nullopt); };
    auto one = spawn(ex, never, std::move(writeFirst));
    auto two = spawn(ex, never, std::move(writeSecond));
    // Reads while both writes are under way. The peer echoes what it gets, so 2 MiB of unread echo
    // could fill the socket buffers and stall both sides.
    auto got = co_await transport->readExactly(first.size() + second.size(), std::nullopt);
    // Awaiting both results brings out an exception from either write.
    co_await one.result();
    co_await two.result();
    co_return got;
  });
  // Either write may go first; what counts is that one is complete before the other begins.
  EXPECT_TRUE(echoed == first + second || echoed == second + first)
      << "the writes were interleaved: " << echoed.find('b') << " bytes before the first 'b'";
}

TEST(MailTransport, VerifiesTheTlsServerNameNotTheDialledHost) {
  TlsEchoPeer peer;
  const auto options = peer.options();
  auto line = runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<std::string> {
    auto transport = co_await MailTransport::connect(ex, options);
    EXPECT_TRUE(transport->isTls());
    co_await transport->write("over tls\r\n");
    co_return co_await transport->readLine();
  });
  EXPECT_EQ(line, "over tls");
}

TEST(MailTransport, UpgradesToTlsAfterStartTls) {
  TempDir dir;
  TestCertificateAuthority ca(dir.path() / "ca");
  // "S:" lines are sent by the peer, "C:" lines are what it expects to receive, and "TLS" marks
  // the point where both sides start the handshake.
  TranscriptPeer peer({"S: hello\nC: STARTTLS\nS: go ahead\nTLS\nC: secret\nS: ok\n"}, ca.issue({"imap.test"}));
  auto options = plainOptions(peer.port());
  options.extraCaFile = ca.caCertificatePath();
  auto line = runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<std::string> {
    auto transport = co_await MailTransport::connect(ex, options);
    // The greeting and the answer to STARTTLS are both read before the upgrade, because startTls()
    // refuses to run while plain bytes are still buffered.
    co_await transport->readLine();
    co_await transport->write("STARTTLS\r\n");
    co_await transport->readLine();
    co_await transport->startTls();
    co_await transport->write("secret\r\n");
    co_return co_await transport->readLine();
  });
  EXPECT_EQ(line, "ok");
  EXPECT_EQ(peer.waitDone(), "");
}

TEST(MailTransport, RefusesTlsUpgradeWhenPlainBytesAreAlreadyBuffered) {
  TempDir dir;
  TestCertificateAuthority ca(dir.path() / "ca");
  // The injected line arrives in the same segment as the STARTTLS answer, before the handshake.
  TranscriptPeer peer({"C: STARTTLS\nS+ go ahead\nS: * injected\nHANG\n"}, ca.issue({"imap.test"}));
  auto options = plainOptions(peer.port());
  options.extraCaFile = ca.caCertificatePath();
  try {
    runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<void> {
      auto transport = co_await MailTransport::connect(ex, options);
      co_await transport->write("STARTTLS\r\n");
      // Takes "go ahead" and leaves the injected line in the transport's buffer. Were the upgrade
      // to go on, that line, sent before any encryption, would later be read as if it had come
      // over TLS.
      co_await transport->readLine();
      co_await transport->startTls();
    });
    FAIL() << "upgrade accepted";
  } catch (const MailTransportError& e) {
    EXPECT_EQ(e.kind(), MailTransportErrorKind::invalidState);
  }
}

TEST(MailTransport, ReportsPeerCloseAsConnectionLost) {
  TranscriptPeer peer({"S: partial\nCLOSE\n"});
  try {
    runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<void> {
      auto transport = co_await MailTransport::connect(ex, plainOptions(peer.port()));
      EXPECT_EQ(co_await transport->readLine(), "partial");
      // The peer has sent its one line and closed, so this read finds the end of the stream
      // instead of a line.
      co_await transport->readLine();
    });
    FAIL() << "read past the close";
  } catch (const MailTransportError& e) {
    EXPECT_EQ(e.kind(), MailTransportErrorKind::connectionLost);
  }
}

}  // namespace
}  // namespace tolvanic

namespace tolvanic {
namespace {

TEST(MailTransport, CancelledReadThrowsCancellationErrorAndCloses) {
  TranscriptPeer peer({"HANG\n"});
  CancellationSource source;
  bool closedAfterwards = false;
  EXPECT_THROW(runAwaitable([&](asio::any_io_executor ex) -> asio::awaitable<void> {
                 auto transport = co_await MailTransport::connect(ex, plainOptions(peer.port()));
                 asio::steady_timer timer(ex, std::chrono::milliseconds(50));
                 // Fires after 50 ms of real time, when the read below is expected to be waiting
                 // for a peer that says nothing.
                 timer.async_wait([&](std::error_code) { source.cancel(); });
                 try {
                   co_await transport->readLine(std::nullopt, source.token());
                 } catch (...) {
                   // The state has to be noted here: the transport belongs to this coroutine and
                   // is gone once the exception has left it.
                   closedAfterwards = !transport->isOpen();
                   throw;
                 }
               }),
               CancellationError);
  EXPECT_TRUE(closedAfterwards);
}

// The transport over a memory stream: how each way a connection ends reaches the caller, and that a connection that
// failed stays failed without touching the stream again.
TEST(MailTransport, OverAMemoryStreamEachEndReachesTheCallerOnce) {
  using Op = MemoryStreamPeer::Operation;
  struct Row {
    std::string name;
    std::string transcript;
    // The operation that fails and its number counting from 1, so {read, 2} lets the greeting
    // through and breaks the wait for the reply.
    std::optional<MemoryStreamPeer::Fault> fault;
    std::string failure;  // the first failing call and the error kind, or "" when all pass
    std::string peerFailures = "";
  };
  const std::string exchange = "S: * OK hello\nC: A1 NOOP\nS: A1 OK done\n";
  const std::vector<Row> rows = {
      {"whole exchange", exchange + "C: A2 LOGOUT\n", std::nullopt, ""},
      {"first read reset", exchange, MemoryStreamPeer::Fault{Op::read, 1}, "read 1: connectionLost"},
      {"reset while a reply is awaited", exchange, MemoryStreamPeer::Fault{Op::read, 2}, "read 2: connectionLost"},
      {"first write reset", exchange, MemoryStreamPeer::Fault{Op::write, 1}, "write 1: connectionLost"},
      {"peer closes after the greeting", "S: * OK hello\nCLOSE\n", std::nullopt, "read 2: connectionLost"},
      {"STARTTLS over memory", exchange + "C: A2 LOGOUT\n", std::nullopt, "tls: invalidState"},
      {"a line the peer did not expect", "S: * OK hello\nC: A1 CAPABILITY\n", std::nullopt, "read 2: connectionLost",
       "line 2: expected \"A1 CAPABILITY\", got \"A1 NOOP\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryStreamPeer peer(ScriptedPeer::transcript(row.transcript), row.fault);
    ManualClock clock;
    // The port is a mere filler, as the stream comes from openStream.
    auto options = plainOptions(1);
    options.sleeper = &clock;
    options.openStream = peer.opener();
    // Tied to the row's name: renaming that row without changing this line would drop the
    // startTls() call from its run.
    const bool upgrade = row.name == "STARTTLS over memory";
    std::string failure;
    bool liveAfterGreeting = false;
    asio::io_context io;
    runUntilQuiet(io, [&]() -> asio::awaitable<void> {
      auto transport = co_await MailTransport::connect(io.get_executor(), options);
      // Each call in turn; after the first failure every later one must fail at once as closed.
      using Call = std::pair<std::string, std::function<asio::awaitable<void>()>>;
      // These labels are the ones used in the rows' `failure` texts. With {read, 2}, "read 1" and
      // "write 1" pass, "read 2" gives "read 2: connectionLost", and "write 2" must then fail
      // without using the stream.
      std::vector<Call> calls = {{"read 1", [&]() -> asio::awaitable<void> { co_await transport->readLine(); }}};
      if (upgrade) calls.push_back({"tls", [&]() -> asio::awaitable<void> { co_await transport->startTls(); }});
      calls.push_back({"write 1", [&]() -> asio::awaitable<void> { co_await transport->write("A1 NOOP\r\n"); }});
      calls.push_back({"read 2", [&]() -> asio::awaitable<void> { co_await transport->readLine(); }});
      calls.push_back({"write 2", [&]() -> asio::awaitable<void> { co_await transport->write("A2 LOGOUT\r\n"); }});
      for (auto& [name, call] : calls) {
        // The stream's operation count before the call, to tell a call refused at once from one
        // that tried the stream again.
        const std::size_t before = peer.reads() + peer.writes();
        try {
          co_await call();
          // Taken right after the greeting, before a later step can break the connection.
          if (name == "read 1") liveAfterGreeting = transport->isLive();
          EXPECT_TRUE(failure.empty()) << name << " passed after the connection failed";
        } catch (const MailTransportError& e) {
          if (!failure.empty()) {
            // Later calls report connectionLost whatever came first; in the STARTTLS row the first
            // failure was invalidState.
            EXPECT_EQ(e.kind(), MailTransportErrorKind::connectionLost) << name << ": " << e.what();
            EXPECT_EQ(peer.reads() + peer.writes(), before) << name << " used the stream after the failure";
            continue;
          }
          failure = name + ": " + std::string(toString(e.kind()));
          EXPECT_FALSE(transport->isOpen());
          EXPECT_FALSE(transport->isLive());
        }
      }
      // Also runs after a failure, when the transport is already closed, and must not throw then.
      transport->close();
    });
    EXPECT_EQ(failure, row.failure);
    // False when the greeting was never read, and also when the script closes after the greeting:
    // isLive() must notice that close although no call has run into it yet.
    EXPECT_EQ(liveAfterGreeting,
              row.failure != "read 1: connectionLost" && row.transcript.find("CLOSE") == std::string::npos);
    EXPECT_TRUE(peer.closedByClient());
    EXPECT_EQ(peer.failures(), row.peerFailures);
    // The other rows stop early and leave part of the script unplayed, so the full report is
    // checked only for the complete exchange.
    if (row.failure.empty()) {
      EXPECT_EQ(peer.report(), "");
    }
  }
}

// A read waiting on a memory stream ends with CancellationError when its token is cancelled, and the connection
// is closed; nothing stays pending.
TEST(MailTransport, CancellingAWaitingMemoryReadClosesTheConnection) {
  MemoryStreamPeer peer(ScriptedPeer::transcript("S: * OK hello\nHANG\n"));
  auto options = plainOptions(1);
  options.openStream = peer.opener();
  // Never advanced in this test, so no time-out on this clock can end the read in place of the
  // cancellation.
  ManualClock clock;
  options.sleeper = &clock;
  CancellationSource source;
  bool cancelled = false;
  asio::io_context io;
  runUntilQuiet(io, [&]() -> asio::awaitable<void> {
    auto transport = co_await MailTransport::connect(io.get_executor(), options);
    co_await transport->readLine();
    // Posted, so it runs once the read below waits (a token cancelled before the read leaves the connection open).
    asio::post(io, [&] { source.cancel(); });
    try {
      co_await transport->readLine(MailTransport::unbounded, source.token());
    } catch (const CancellationError&) {
      cancelled = true;
    }
    // Checked while the transport still exists, so the closing comes from the cancelled read and
    // not from its destructor.
    EXPECT_FALSE(transport->isOpen());
  });
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(peer.closedByClient());
  EXPECT_EQ(peer.report(), "");  // HANG ends when the client closes
  // poll() stops the context only when no work is left, so stopped() is true below only if the
  // cancelled read left no pending operation. restart() clears the stopped state of the earlier
  // run first, which would otherwise make the check pass by itself.
  io.restart();
  io.poll();
  EXPECT_TRUE(io.stopped());
}

}  // namespace
}  // namespace tolvanic
