/*
 * Tests the SOCKS5 connector over real loopback sockets, against a microsocks server, a peer that
 * follows a script, and bare kernel sockets that refuse or ignore a connect. The fixture starts
 * each attempt on its event loop thread, and the test thread waits for the result through the
 * loop. Time-outs run on a manual clock, so a test first waits until the sleep is armed and then
 * advances the clock. The last tests cover the probe that tells whether a node answers, and the
 * resolution of target hosts.
 */
#include "proxy/socks5_upstream_connector.h"

#include <gtest/gtest.h>

#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "async/manual_clock.h"
#include "async/timeout.h"
#include "proxy/node_reachability.h"
#include "support/echo_server.h"
#include "support/event_loop_thread.h"
#include "support/microsocks_server.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"

namespace tolvanic {
namespace {

using namespace socks5_bytes;
using Kind = SOCKS5UpstreamConnectorError::Kind;

// Shared setup: starts an attempt and turns its result into an echoed string or a connector error
// that a test can compare.
class SOCKS5UpstreamConnectorTest : public ::testing::Test {
 protected:
  Task<ConnectedChannel> connect(std::uint16_t proxyPort, std::string targetHost, std::int64_t targetPort,
                                 std::optional<SOCKS5Credentials> credentials = std::nullopt) {
    // The connector is local and is gone when this returns, while the task may still be running.
    // The task must therefore not depend on the connector object.
    SOCKS5UpstreamConnector connector(loop.executor(), &clock);
    return connector.connect("127.0.0.1", proxyPort, std::move(targetHost), targetPort, std::move(credentials));
  }

  // Sends `message` through the channel and returns what comes back (the echo server answers byte for byte).
  std::string roundTrip(Task<ConnectedChannel> pending, const std::string& message) {
    // The lambda may capture by reference because run hands back the coroutine's result, so the
    // locals here outlive it.
    return loop.run([&]() -> asio::awaitable<std::string> {
      ConnectedChannel channel = co_await pending.result();
      co_await asio::async_write(channel.socket, asio::buffer(message), asio::use_awaitable);
      // Sized in advance because the read completes only when the buffer is full. A connection
      // that closes early makes it throw instead of giving a short reply.
      std::string reply(message.size(), '\0');
      co_await asio::async_read(channel.socket, asio::buffer(reply), asio::use_awaitable);
      co_return reply;
    });
  }

  // The connector error the attempt fails with (caught on the loop, so no exception object crosses threads).
  std::optional<SOCKS5UpstreamConnectorError> connectorError(Task<ConnectedChannel> pending) {
    return loop.run([&]() -> asio::awaitable<std::optional<SOCKS5UpstreamConnectorError>> {
      try {
        co_await pending.result();
      } catch (const SOCKS5UpstreamConnectorError& error) {
        co_return error;
      }
      // No value means the attempt connected. Errors of other types are not caught, so they cannot
      // pass for success.
      co_return std::nullopt;
    });
  }

  // Members are destroyed in reverse order, so the loop goes first, before the clock that attempts
  // on it point to.
  TempDir dir;
  ManualClock clock;  // times the connect time-out; never advanced unless a test says so
  EventLoopThread loop;
};

TEST_F(SOCKS5UpstreamConnectorTest, RelaysThroughMicrosocksWithoutAuthentication) {
  MicrosocksServer socks(dir.path());
  EchoServer echo;
  EXPECT_EQ(roundTrip(connect(socks.port(), "127.0.0.1", echo.port()), "hello through socks"), "hello through socks");
}

TEST_F(SOCKS5UpstreamConnectorTest, ResolvesTheTargetLocallyBeforeConnecting) {
  MicrosocksServer socks(dir.path());
  EchoServer echo;
  // Only the proxy host is fixed in the helper. The target is given by name here and must still
  // reach the echo server on IPv4 loopback.
  EXPECT_EQ(roundTrip(connect(socks.port(), "localhost", echo.port()), "by name"), "by name");
}

TEST_F(SOCKS5UpstreamConnectorTest, MicrosocksWithUserNameAndPassword) {
  MicrosocksServer socks(dir.path(), SocksCredentials{"mailuser", "s3cret"});
  EchoServer echo;
  EXPECT_EQ(roundTrip(connect(socks.port(), "127.0.0.1", echo.port(), SOCKS5Credentials{"mailuser", "s3cret"}), "ok"),
            "ok");
  EXPECT_EQ(connectorError(connect(socks.port(), "127.0.0.1", echo.port(), SOCKS5Credentials{"mailuser", "wrong"})),
            SOCKS5UpstreamConnectorError(Kind::authenticationRejected));
  // Without credentials the client offers only the no-authentication method, which this server
  // does not accept, so it fails at method selection and not at authentication.
  EXPECT_EQ(connectorError(connect(socks.port(), "127.0.0.1", echo.port())),
            SOCKS5UpstreamConnectorError(Kind::invalidMethodSelection));
  // Only the first attempt got as far as the target. The two failed ones must not have opened a
  // connection to it.
  EXPECT_EQ(echo.acceptedConnections(), 1);
}

TEST_F(SOCKS5UpstreamConnectorTest, TargetBytesThatCameWithTheReplyAreHeld) {
  // The reply and the IMAP line go out in one send, so one read of the client can take in both.
  ScriptedPeer peer({ScriptedPeer::expect(of({0x05, 0x01, 0x00})), ScriptedPeer::send(of({0x05, 0x00})),
                     ScriptedPeer::expect(connectIPv4Loopback(143)),
                     ScriptedPeer::send(concat({successReply(), text("* OK IMAP ready\r\n")})),
                     ScriptedPeer::send(text("later")), ScriptedPeer::recordUntilClosed()});
  auto pending = connect(peer.port(), "127.0.0.1", 143);
  auto [held, later] = loop.run([&]() -> asio::awaitable<std::pair<std::string, std::string>> {
    ConnectedChannel channel = co_await pending.result();
    // Five bytes, the length of "later". The socket yields only what was not read during the
    // handshake, so a user of the channel must consume the held bytes first and then read the
    // socket.
    std::string rest(5, '\0');
    co_await asio::async_read(channel.socket, asio::buffer(rest), asio::use_awaitable);
    co_return std::pair{std::string(channel.heldBytes.begin(), channel.heldBytes.end()), rest};
  });
  EXPECT_EQ(held, "* OK IMAP ready\r\n");
  EXPECT_EQ(later, "later");
  EXPECT_EQ(peer.waitDone(), "");
}

TEST_F(SOCKS5UpstreamConnectorTest, ServerClosingAfterTheGreetingFailsTheHandshake) {
  ScriptedPeer peer({ScriptedPeer::expect(of({0x05, 0x01, 0x00})), ScriptedPeer::close()});
  // A close in mid-handshake is reported as the connector's own error kind and not as a bare
  // end-of-file from the socket.
  EXPECT_EQ(connectorError(connect(peer.port(), "127.0.0.1", 143)),
            SOCKS5UpstreamConnectorError(Kind::connectionClosedDuringHandshake));
  EXPECT_EQ(peer.waitDone(), "");
}

TEST_F(SOCKS5UpstreamConnectorTest, RejectedConnectClosesTheConnection) {
  ScriptedPeer peer({ScriptedPeer::expect(of({0x05, 0x01, 0x00})), ScriptedPeer::send(of({0x05, 0x00})),
                     ScriptedPeer::expect(connectIPv4Loopback(25)),
                     ScriptedPeer::send(of({0x05, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0})),
                     ScriptedPeer::recordUntilClosed()});
  // The second byte of the scripted reply is the code that the error carries, here 5.
  EXPECT_EQ(connectorError(connect(peer.port(), "127.0.0.1", 25)), SOCKS5UpstreamConnectorError::connectRejected(5));
  EXPECT_EQ(peer.waitDone(), "");  // the peer saw the close
}

TEST_F(SOCKS5UpstreamConnectorTest, CancelFromAnotherThreadDuringTheHandshakeClosesTheConnection) {
  ScriptedPeer peer({ScriptedPeer::expect(of({0x05, 0x01, 0x00})), ScriptedPeer::recordUntilClosed()});
  auto pending = connect(peer.port(), "127.0.0.1", 143);
  ASSERT_TRUE(peer.waitForSteps(1));  // the greeting arrived; the client now waits for the method selection
  // The second call checks that cancelling again does no harm. Joining the thread puts both calls
  // before the wait for the result.
  std::thread([&] {
    pending.cancel();
    pending.cancel();
  }).join();
  EXPECT_THROW(loop.run([&]() -> asio::awaitable<void> { co_await pending.result(); }), CancellationError);
  EXPECT_EQ(peer.waitDone(), "");
  // Nothing was sent after the greeting, which the script's first step had already consumed.
  EXPECT_TRUE(peer.recorded().empty());
}

// The cancel races with the connect running on the loop, so the peer may or may not see a
// connection. Both are allowed, but one that was made must not stay open.
TEST_F(SOCKS5UpstreamConnectorTest, CancelBeforeTheConnectLeavesNoConnection) {
  ScriptedPeer peer({ScriptedPeer::recordUntilClosed()});
  auto pending = connect(peer.port(), "127.0.0.1", 143);
  pending.cancel();
  EXPECT_THROW(loop.run([&]() -> asio::awaitable<void> { co_await pending.result(); }), CancellationError);
  if (peer.accepted()) {
    EXPECT_EQ(peer.waitDone(), "");  // a connection that was made is closed again
  }
}

TEST_F(SOCKS5UpstreamConnectorTest, RefusedConnectionPassesTheNetworkError) {
  // Port 0 lets the kernel pick a free port, and getsockname reads it back. The descriptor stays
  // open until the end of the test so that no other process can take the port and start listening
  // on it.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t unusedPort = ntohs(address.sin_port);  // bound but not listening: refuses
  auto error = loop.run([&]() -> asio::awaitable<std::error_code> {
    try {
      auto pending = connect(unusedPort, "127.0.0.1", 143);  // named (g++ 12 rule)
      co_await pending.result();
    } catch (const std::system_error& failure) {
      co_return failure.code();
    }
    // Reached only if the connect succeeds. The empty code then differs from connection_refused
    // and fails the test.
    co_return std::error_code();
  });
  EXPECT_EQ(error, asio::error::connection_refused);
  ::close(fd);
}

// Each port is a running proxy's port moved by 65536, or -1. With a live port of 1080, 1080 +
// 65536 = 66616, whose low 16 bits are 1080 again, so a silent narrowing would reach the real
// proxy and succeed.
TEST_F(SOCKS5UpstreamConnectorTest, ProxyPortOutsideTheTcpRangeFailsInsteadOfWrappingOntoAnotherPort) {
  MicrosocksServer socks(dir.path());
  EchoServer echo;
  const std::int64_t live = socks.port();
  struct Case {
    std::string proxyHost;
    std::int64_t proxyPort;
  };
  // The localhost case takes a proxy host that needs resolving, so the range check must hold for
  // names as well as for literal addresses.
  const Case cases[] = {
      {"127.0.0.1", live + 65536}, {"127.0.0.1", live - 65536}, {"localhost", live + 65536}, {"127.0.0.1", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxyHost + " " + std::to_string(c.proxyPort));
    SOCKS5UpstreamConnector connector(loop.executor(), &clock);
    auto error = loop.run([&]() -> asio::awaitable<std::error_code> {
      try {
        auto pending = connector.connect(c.proxyHost, c.proxyPort, "127.0.0.1", echo.port(), std::nullopt);
        co_await pending.result();
      } catch (const std::system_error& failure) {
        co_return failure.code();
      }
      // Stands for a successful connect, which is how a wrapped port would show up in the
      // comparison below.
      co_return std::error_code();
    });
    EXPECT_EQ(error, asio::error::invalid_argument);
  }
}

// A listener whose accept queue is full: further connects get no answer at all.
class BlackHoleListener {
 public:
  // Never calls accept, so completed connections stay in the queue and keep it full for the life
  // of the object.
  BlackHoleListener() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listenFd_, 0);
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // More connects than the smallest backlog should need. They are non-blocking because those
    // beyond the queue get no answer and would hang the constructor.
    for (int i = 0; i < 4; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
      // The descriptors are kept open, since closing them would give up the connections that
      // occupy the queue.
      fillers_.push_back(fd);
    }
    // The first filler's handshake completing fills the accept queue.
    pollfd first{fillers_.front(), POLLOUT, 0};
    ::poll(&first, 1, 10000);
  }
  // Closes the fillers and then the listener, which ends the silence on the port. Attempts under
  // test should be finished by then.
  ~BlackHoleListener() {
    for (int fd : fillers_) {
      ::close(fd);
    }
    ::close(listenFd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listenFd_;
  std::uint16_t port_;
  std::vector<int> fillers_;
};

// Checks both sides of the limit: 9 seconds leave the sleep armed with 1 to go, and the tenth ends
// the attempt with a time-out error.
TEST_F(SOCKS5UpstreamConnectorTest, ConnectThatGetsNoAnswerTimesOutAfterTenSeconds) {
  BlackHoleListener blackHole;
  auto pending = connect(blackHole.port(), "127.0.0.1", 143);
  // Waits until the loop thread has armed the sleep. Advancing earlier would not count toward it,
  // because the sleep would start from the later time.
  ASSERT_TRUE(clock.waitForSleepDueIn(std::chrono::seconds(10)));
  clock.advance(std::chrono::seconds(9));
  EXPECT_TRUE(clock.hasSleepDueIn(std::chrono::seconds(1)));  // still armed a second before it is due
  clock.advance(std::chrono::seconds(1));
  EXPECT_THROW(loop.run([&]() -> asio::awaitable<void> { co_await pending.result(); }), TimeoutError);
}

// Asked of a node once a connection through it has failed or gone silent: a running node answers; a frozen one,
// whose kernel still takes the connection, does not, once the probe's time-out has run out; nor does a stopped one
// or a port outside the TCP range.
TEST_F(SOCKS5UpstreamConnectorTest, NodeReachabilityTellsARunningNodeFromAFrozenOrStoppedOne) {
  MicrosocksServer node(dir.path());
  // Blocks the calling thread until the probe has finished. With a node that never answers,
  // another thread has to advance the clock.
  const auto answers = [&](std::int64_t port) {
    return loop.run([&] { return nodeAnswers("127.0.0.1", port, clock); });
  };
  EXPECT_TRUE(answers(node.port()));

  ASSERT_EQ(::kill(node.process().pid(), SIGSTOP), 0);
  // Runs on its own thread because this one must advance the clock while the probe is waiting.
  auto frozen = std::async(std::launch::async, [&] { return answers(node.port()); });
  ASSERT_TRUE(clock.waitForSleepDueIn(std::chrono::seconds(5)));
  // Real time, unlike the probe's own limit. It gives a wrong early answer the chance to appear
  // before the clock moves.
  EXPECT_EQ(frozen.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "answered while frozen";
  clock.advance(std::chrono::seconds(5));
  EXPECT_FALSE(frozen.get());
  ASSERT_EQ(::kill(node.process().pid(), SIGCONT), 0);
  // The same node counts as running again once resumed, so the earlier negative answer is not
  // remembered.
  EXPECT_TRUE(answers(node.port()));

  node.process().stop();
  EXPECT_FALSE(answers(node.port()));
  // Above 65535, and reported as no answer, not as an exception.
  EXPECT_FALSE(answers(70000));
}

TEST(SOCKS5UpstreamConnectorResolution, TargetsResolveToIPv4OrStayNames) {
  EXPECT_EQ(SOCKS5UpstreamConnector::resolveTargetHost("192.0.2.10"), "192.0.2.10");
  EXPECT_EQ(SOCKS5UpstreamConnector::resolveTargetHost("localhost"), "127.0.0.1");
  // An address that is IPv6 only gives no value, while an IPv4 literal comes back unchanged and a
  // name is replaced by its IPv4 address.
  EXPECT_EQ(SOCKS5UpstreamConnector::resolveTargetHost("::1"), std::nullopt);  // never IPv6
}

}  // namespace
}  // namespace tolvanic
