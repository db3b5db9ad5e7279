#include "proxy/tcp_forwarder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <variant>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "async/manual_clock.h"
#include "support/echo_server.h"
#include "support/event_loop_thread.h"
#include "support/microsocks_server.h"
#include "support/ports.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/tls_client.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

using namespace socks5_bytes;

// A plain blocking client on 127.0.0.1 whose reads give up after a few seconds.
class LoopbackClient {
 public:
  explicit LoopbackClient(std::int64_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~LoopbackClient() { close(); }

  bool connected() const { return connected_; }
  // The client's own port, under which the relay keeps what it learnt of this connection.
  NetworkPort localPort() const {
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }
  void send(const std::string& text) { ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
  void close() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  // Reads `size` bytes, fewer when the connection ends (or the wait gives up) first.
  std::string read(std::size_t size) {
    std::string text;
    char buffer[4096];
    while (text.size() < size) {
      ssize_t n = ::recv(fd_, buffer, std::min(sizeof(buffer), size - text.size()), 0);
      if (n <= 0) {
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  // True when the connection ends (orderly or reset) with no further byte.
  bool endsWithoutData() {
    char byte;
    ssize_t n = ::recv(fd_, &byte, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class TCPForwarderTest : public ::testing::Test {
 protected:
  TCPForwarderPlan planVia(std::uint16_t socksPort, std::uint16_t targetPort,
                           std::optional<SOCKS5Credentials> credentials = std::nullopt) {
    return TCPForwarderPlan{"127.0.0.1", 0,           "127.0.0.1", targetPort,
                            "imap.test", "127.0.0.1", socksPort,   std::move(credentials)};
  }
  TCPForwarderHandle start(const TCPForwarderPlan& plan) {
    return loop.run([&]() -> asio::awaitable<TCPForwarderHandle> { co_return co_await forwarder.start(plan); });
  }
  void stop(const TCPForwarderHandle& handle) {
    loop.run([&]() -> asio::awaitable<void> { co_await forwarder.stop(handle); });
  }
  // Caught on the loop, so that no exception object crosses threads.
  asio::awaitable<std::variant<TCPForwarderHandle, std::error_code>> startCatching(TCPForwarderPlan plan) {
    try {
      co_return co_await forwarder.start(plan);
    } catch (const std::system_error& error) {
      co_return error.code();
    }
  }
  // Starts every plan at the same time and gathers the handles (or the errors), in plan order.
  std::vector<std::variant<TCPForwarderHandle, std::error_code>> startTogether(std::vector<TCPForwarderPlan> plans) {
    using Result = std::variant<TCPForwarderHandle, std::error_code>;
    std::vector<std::future<Result>> futures;
    for (auto& plan : plans) {
      futures.push_back(startOn(loop.executor(), startCatching(plan)));
    }
    std::vector<Result> results;
    for (auto& future : futures) {
      results.push_back(future.get());
    }
    return results;
  }

  TempDir dir;
  ManualClock clock;
  EventLoopThread loop;  // outlives the forwarder, whose threads finish handing results back to it
  TCPForwarder forwarder{1, &clock};
};

TEST_F(TCPForwarderTest, RelaysThroughMicrosocksWithAndWithoutCredentials) {
  EchoServer echo;
  struct Row {
    std::optional<SocksCredentials> server;
    std::optional<SOCKS5Credentials> client;
  };
  for (const Row& row :
       {Row{std::nullopt, std::nullopt}, Row{SocksCredentials{"u1", "p1"}, SOCKS5Credentials{"u1", "p1"}}}) {
    MicrosocksServer socks(dir.path(), row.server);
    auto handle = start(planVia(socks.port(), echo.port(), row.client));
    LoopbackClient client(handle.localPort);
    ASSERT_TRUE(client.connected());
    const std::string message(200000, 'x');
    client.send(message);
    EXPECT_EQ(client.read(message.size()), message);
    stop(handle);
  }
}

// Connections accepted by a forwarder with several threads run on different threads than their listener; each
// relays its own bytes, whole and in order, in both directions at once, larger than the socket buffers take.
TEST(TCPForwarderThreads, ConnectionsOnSeveralThreadsEachRelayTheirOwnBytes) {
  TempDir dir;
  EchoServer echo;
  MicrosocksServer socks(dir.path());
  EventLoopThread loop;
  TCPForwarder forwarder{3};
  const TCPForwarderPlan plan{"127.0.0.1", 0, "127.0.0.1", echo.port(), "", "127.0.0.1", socks.port(), std::nullopt};
  const auto handle =
      loop.run([&]() -> asio::awaitable<TCPForwarderHandle> { co_return co_await forwarder.start(plan); });
  constexpr int clients = 8;
  std::vector<std::string> sent(clients);
  std::vector<std::string> received(clients);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    for (std::size_t at = 0; at < 200000; ++at) {
      sent[i].push_back(static_cast<char>('a' + (at * 7 + static_cast<std::size_t>(i)) % 26));
    }
    threads.emplace_back([&, i] {
      LoopbackClient client(handle.localPort);
      client.send(sent[i]);
      received[i] = client.read(sent[i].size());
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (int i = 0; i < clients; ++i) {
    EXPECT_TRUE(received[i] == sent[i]) << "client " << i << " got " << received[i].size() << " bytes back";
  }
  loop.run([&]() -> asio::awaitable<void> { co_await forwarder.stop(handle); });
}

TEST_F(TCPForwarderTest, TlsStaysEndToEndAndIsVerifiedAgainstTheServerName) {
  TestCertificateAuthority ca(dir.path() / "ca");
  TlsEchoServer tlsEcho(ca.issue({"imap.test"}));
  MicrosocksServer socks(dir.path());
  auto handle = start(planVia(socks.port(), tlsEcho.port()));

  auto port = static_cast<std::uint16_t>(handle.localPort);
  EXPECT_EQ(tlsRoundTrip(ca.caCertificatePath(), port, "imap.test", "a1 NOOP\r\n"), "a1 NOOP\r\n");
  EXPECT_EQ(tlsRoundTrip(ca.caCertificatePath(), port, "other.test", "a1 NOOP\r\n"), std::nullopt);
}

TEST_F(TCPForwarderTest, ListenersAreSharedAndClosedByTheLastStop) {
  EchoServer echo;
  MicrosocksServer socks(dir.path(), SocksCredentials{"u", "p"});
  auto plan = planVia(socks.port(), echo.port(), SOCKS5Credentials{"u", "p"});
  auto sameKey = plan;
  sameKey.tlsServerName = "other.test";
  sameKey.upstreamCredentials->password = "not used";

  auto first = start(plan);
  auto second = start(plan);
  auto third = start(sameKey);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, third);
  EXPECT_NE(first.localPort, 0);

  LoopbackClient early(first.localPort);
  early.send("ping");
  EXPECT_EQ(early.read(4), "ping");  // the password of the plan that opened the listener is used

  stop(first);
  stop(first);  // references are counted per call, not per handle
  LoopbackClient stillAccepted(first.localPort);
  stillAccepted.send("pong");
  EXPECT_EQ(stillAccepted.read(4), "pong");

  stop(third);
  EXPECT_TRUE(early.endsWithoutData());
  EXPECT_TRUE(stillAccepted.endsWithoutData());
  EXPECT_FALSE(LoopbackClient(first.localPort).connected());
  stop(third);  // a handle of a closed listener is ignored

  auto reopened = start(plan);
  EXPECT_NE(reopened.channelID, nullptr);
  stop(reopened);
}

TEST_F(TCPForwarderTest, ConcurrentStartsShareOneBindAndItsError) {
  EchoServer echo;
  MicrosocksServer socks(dir.path());
  auto plan = planVia(socks.port(), echo.port());
  plan.localHost = "localhost";  // resolved off the loop, so the second start finds the bind under way

  auto results = startTogether({plan, plan});
  ASSERT_TRUE(std::holds_alternative<TCPForwarderHandle>(results[0]));
  EXPECT_EQ(results[0], results[1]);
  auto handle = std::get<TCPForwarderHandle>(results[0]);
  stop(handle);
  LoopbackClient client(handle.localPort);
  client.send("x");
  EXPECT_EQ(client.read(1), "x");  // one reference left
  stop(handle);
  EXPECT_FALSE(LoopbackClient(handle.localPort).connected());

  // A port held by someone else: every waiting start gets the same error, and a later start binds again.
  EchoServer occupant;
  auto blocked = plan;
  blocked.localPort = occupant.port();
  auto failures = startTogether({blocked, blocked});
  EXPECT_EQ(failures[0], (std::variant<TCPForwarderHandle, std::error_code>(asio::error::address_in_use)));
  EXPECT_EQ(failures[0], failures[1]);
}

TEST_F(TCPForwarderTest, SameAddressWithAnotherTargetIsAddressInUse) {
  EchoServer echo;
  MicrosocksServer socks(dir.path());
  auto handle = start(planVia(socks.port(), echo.port()));
  auto other = planVia(socks.port(), echo.port());
  other.localPort = handle.localPort;
  other.targetPort = echo.port() + 1;
  EXPECT_EQ(startTogether({other})[0],
            (std::variant<TCPForwarderHandle, std::error_code>(asio::error::address_in_use)));
}

TEST_F(TCPForwarderTest, LocalPortOutsideTheTcpRangeIsRefusedInsteadOfWrapping) {
  EchoServer echo;
  MicrosocksServer socks(dir.path());
  const std::int64_t taken = echo.port();
  // Cut to 16 bits these would be "any free port", 65535 and the echo server's own port.
  for (std::int64_t localPort : {std::int64_t{65536}, std::int64_t{-1}, taken + 65536}) {
    SCOPED_TRACE(localPort);
    auto plan = planVia(socks.port(), echo.port());
    plan.localPort = localPort;
    EXPECT_EQ(startTogether({plan})[0],
              (std::variant<TCPForwarderHandle, std::error_code>(asio::error::invalid_argument)));
  }
}

// The scripted SOCKS5 server's part up to a successful CONNECT to 127.0.0.1:143.
std::vector<ScriptedPeer::Step> handshakeUpTo143() {
  return {ScriptedPeer::expect(of({0x05, 0x01, 0x00})), ScriptedPeer::send(of({0x05, 0x00})),
          ScriptedPeer::expect(connectIPv4Loopback(143))};
}

TEST_F(TCPForwarderTest, EarlyClientBytesGoFirstAndTheBannerWithTheReplyReachesTheClientFirst) {
  auto script = handshakeUpTo143();
  script.push_back(ScriptedPeer::send(concat({successReply(), text("* OK banner\r\n")})));
  script.push_back(ScriptedPeer::expect(text("a1 CAPABILITY\r\n")));
  script.push_back(ScriptedPeer::send(text("* CAPABILITY IMAP4rev1\r\n")));
  script.push_back(ScriptedPeer::recordUntilClosed());
  ScriptedPeer peer(script);
  auto handle = start(planVia(peer.port(), 143));

  LoopbackClient client(handle.localPort);
  client.send("a1 CAPABILITY\r\n");  // before the upstream exists
  EXPECT_EQ(client.read(13), "* OK banner\r\n");
  EXPECT_EQ(client.read(24), "* CAPABILITY IMAP4rev1\r\n");
  client.send("a2 LOGOUT\r\n");
  EXPECT_TRUE(peer.waitForSteps(6));
  client.close();
  EXPECT_EQ(peer.waitDone(), "");
  EXPECT_EQ(peer.recorded(), text("a2 LOGOUT\r\n"));
}

TEST_F(TCPForwarderTest, FailedSetUpShowsOnlyAsAClosedConnection) {
  auto rejecting = handshakeUpTo143();
  rejecting.push_back(ScriptedPeer::send(of({0x05, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0})));
  rejecting.push_back(ScriptedPeer::recordUntilClosed());
  auto closingEarly =
      std::vector<ScriptedPeer::Step>{ScriptedPeer::expect(of({0x05, 0x01, 0x00})), ScriptedPeer::close()};
  for (const auto& script : {rejecting, closingEarly}) {
    ScriptedPeer peer(script);
    auto handle = start(planVia(peer.port(), 143));
    LoopbackClient client(handle.localPort);
    client.send("a1 NOOP\r\n");
    EXPECT_TRUE(client.endsWithoutData());
    EXPECT_EQ(peer.waitDone(), "");
    stop(handle);
  }
}

TEST_F(TCPForwarderTest, ClientLeavingDuringTheHandshakeClosesTheUpstreamAndSendsNothing) {
  ScriptedPeer peer({ScriptedPeer::expect(of({0x05, 0x01, 0x00})), ScriptedPeer::recordUntilClosed()});
  auto handle = start(planVia(peer.port(), 143));
  {
    LoopbackClient client(handle.localPort);
    client.send("a1 LOGIN user secret\r\n");
    ASSERT_TRUE(peer.waitForSteps(1));
  }
  EXPECT_EQ(peer.waitDone(), "");
  EXPECT_TRUE(peer.recorded().empty());
}

TEST_F(TCPForwarderTest, ClientBytesHeldBeforeTheUpstreamIsReadyAreBounded) {
  ScriptedPeer peer({ScriptedPeer::expect(of({0x05, 0x01, 0x00})), ScriptedPeer::recordUntilClosed()});
  auto handle = start(planVia(peer.port(), 143));
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int small = 64 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(handle.localPort));
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ASSERT_TRUE(peer.waitForSteps(1));

  // Push until the connection stops taking bytes for a while; an unbounded relay would swallow everything.
  constexpr std::size_t kOffered = 32 * 1024 * 1024;
  const std::vector<char> chunk(64 * 1024, 'x');
  std::size_t accepted = 0;
  int idleRounds = 0;
  while (accepted < kOffered && idleRounds < 20) {
    ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n > 0) {
      accepted += static_cast<std::size_t>(n);
      idleRounds = 0;
    } else {
      ++idleRounds;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_LT(accepted, kOffered / 2);
  // The relay reads no further, so it cannot see this close behind the unread bytes; stopping the listener ends it.
  ::close(fd);
  stop(handle);
  EXPECT_EQ(peer.waitDone(), "");
  EXPECT_TRUE(peer.recorded().empty());
}

TEST_F(TCPForwarderTest, StopClosesAConnectionStillWaitingForItsUpstream) {
  ScriptedPeer peer({ScriptedPeer::expect(of({0x05, 0x01, 0x00})), ScriptedPeer::recordUntilClosed()});
  auto handle = start(planVia(peer.port(), 143));
  LoopbackClient client(handle.localPort);
  ASSERT_TRUE(peer.waitForSteps(1));
  stop(handle);
  EXPECT_TRUE(client.endsWithoutData());
  EXPECT_EQ(peer.waitDone(), "");
}

TEST_F(TCPForwarderTest, TargetClosingClosesTheClient) {
  auto script = handshakeUpTo143();
  script.push_back(ScriptedPeer::send(successReply()));
  script.push_back(ScriptedPeer::send(text("* BYE\r\n")));
  script.push_back(ScriptedPeer::close());
  ScriptedPeer peer(script);
  auto handle = start(planVia(peer.port(), 143));
  LoopbackClient client(handle.localPort);
  EXPECT_EQ(client.read(7), "* BYE\r\n");
  EXPECT_TRUE(client.endsWithoutData());
}

}  // namespace
}  // namespace tolvanic

namespace tolvanic {
namespace {

using namespace socks5_bytes;

// The relay accepts a client before it dials the node, so the client sees only a closed (or silent) connection; what
// the node said, or that it said nothing, is kept under the connection's two ports until the upstream opens. Every
// SOCKS5 reply the relay can meet, a silent node, a node that is gone and a real microsocks in each of its failures.
TEST_F(TCPForwarderTest, WhatTheNodeSaidIsKeptForItsClientByTheConnectionsPorts) {
  EchoServer echo;
  MicrosocksServer open(dir.path());
  MicrosocksServer guarded(dir.path(), SocksCredentials{"u1", "p1"});
  const auto reply = [](int code) {
    auto script = handshakeUpTo143();
    script.push_back(ScriptedPeer::send(of({0x05, code, 0x00, 0x01, 0, 0, 0, 0, 0, 0})));
    script.push_back(ScriptedPeer::recordUntilClosed());
    return script;
  };
  auto greetingOnly = std::vector<ScriptedPeer::Step>{ScriptedPeer::expect(of({0x05, 0x01, 0x00}))};
  auto silent = greetingOnly;
  silent.push_back(ScriptedPeer::recordUntilClosed());
  auto closingEarly = greetingOnly;
  closingEarly.push_back(ScriptedPeer::close());
  auto serverSilent = handshakeUpTo143();
  serverSilent.push_back(ScriptedPeer::recordUntilClosed());

  using Steps = std::vector<ScriptedPeer::Step>;
  struct Row {
    const char* name;
    std::optional<Steps> script;  // a scripted node; otherwise `socksPort`
    std::uint16_t socksPort = 0;
    std::string targetHost = "127.0.0.1";
    std::uint16_t targetPort = 143;
    std::optional<SOCKS5Credentials> credentials;
    std::optional<RelayFailure> expected;
    std::size_t clientGivesUpAfter =
        0;  // the node says nothing more after these steps of its script: the client leaves
  };
  const ClosedLoopbackPort closed;
  const std::uint16_t nobody = closed.port();
  const Row rows[] = {
      {"node stopped", std::nullopt, nobody, "127.0.0.1", 143, std::nullopt, RelayFailure::nodeNotAnswering},
      {"node silent", silent, 0, "127.0.0.1", 143, std::nullopt, RelayFailure::nodeNotAnswering, 1},
      {"node closes", closingEarly, 0, "127.0.0.1", 143, std::nullopt, RelayFailure::nodeNotAnswering},
      {"general failure", reply(1), 0, "127.0.0.1", 143, std::nullopt, RelayFailure::nodeRefused},
      {"not allowed", reply(2), 0, "127.0.0.1", 143, std::nullopt, RelayFailure::nodeRefused},
      {"network unreachable", reply(3), 0, "127.0.0.1", 143, std::nullopt, RelayFailure::serverUnreachable},
      {"host unreachable", reply(4), 0, "127.0.0.1", 143, std::nullopt, RelayFailure::serverUnreachable},
      {"connection refused", reply(5), 0, "127.0.0.1", 143, std::nullopt, RelayFailure::serverUnreachable},
      {"TTL expired", reply(6), 0, "127.0.0.1", 143, std::nullopt, RelayFailure::serverNotAnswering},
      {"server silent", serverSilent, 0, "127.0.0.1", 143, std::nullopt, RelayFailure::serverNotAnswering, 3},
      {"microsocks: server down", std::nullopt, open.port(), "127.0.0.1", nobody, std::nullopt,
       RelayFailure::serverUnreachable},
      {"microsocks: name not found", std::nullopt, open.port(), "no-such-host.invalid", 993, std::nullopt,
       RelayFailure::serverNameNotFound},
      {"microsocks: login refused", std::nullopt, guarded.port(), "127.0.0.1", echo.port(),
       SOCKS5Credentials{"u1", "wrong"}, RelayFailure::nodeRefused},
      {"microsocks: relayed", std::nullopt, open.port(), "127.0.0.1", echo.port(), std::nullopt, std::nullopt},
  };
  const auto found = [&](const TCPForwarderHandle& handle, const LoopbackClient& client) {
    return forwarder.relayFailures().find(static_cast<NetworkPort>(handle.localPort), client.localPort());
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<ScriptedPeer> peer;
    if (row.script) peer.emplace(*row.script);
    auto plan = planVia(peer ? peer->port() : row.socksPort, row.targetPort, row.credentials);
    plan.targetHost = row.targetHost;
    auto handle = start(plan);
    LoopbackClient client(handle.localPort);
    ASSERT_TRUE(client.connected());
    if (!row.expected) {
      client.send("ping");
      EXPECT_EQ(client.read(4), "ping");
      EXPECT_EQ(found(handle, client), std::nullopt);
    } else if (row.clientGivesUpAfter > 0) {
      // Noted as it happens: the client that gives up finds the stage the setup had reached.
      ASSERT_TRUE(peer->waitForSteps(row.clientGivesUpAfter));
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (found(handle, client) != RelayFailureRecord{*row.expected, row.targetHost} &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto ports = client.localPort();
      client.close();
      EXPECT_EQ(forwarder.relayFailures().find(static_cast<NetworkPort>(handle.localPort), ports),
                (RelayFailureRecord{*row.expected, row.targetHost}));
    } else {
      // Noted before the client's connection closes, and kept after the listener has gone: a route is often
      // stopped before its failure is told.
      EXPECT_TRUE(client.endsWithoutData());
      EXPECT_EQ(found(handle, client), (RelayFailureRecord{*row.expected, row.targetHost}));
      stop(handle);
      EXPECT_EQ(found(handle, client), (RelayFailureRecord{*row.expected, row.targetHost}));
      if (peer) {
        EXPECT_EQ(peer->waitDone(), "");
      }
      continue;
    }
    stop(handle);
    if (peer) {
      EXPECT_EQ(peer->waitDone(), "");
    }
  }
}

TEST(RelayFailureLog, KeepsTheNewestEntriesAndForgetsAConnectionWhoseUpstreamOpened) {
  RelayFailureLog log;
  log.note(19000, 40000, {RelayFailure::nodeNotAnswering, "imap.test"});
  log.note(19000, 40000, {RelayFailure::serverNotAnswering, "imap.test"});
  log.note(19001, 40000, {RelayFailure::nodeRefused, "smtp.test"});
  EXPECT_EQ(log.find(19000, 40000), (RelayFailureRecord{RelayFailure::serverNotAnswering, "imap.test"}));
  EXPECT_EQ(log.find(19001, 40000), (RelayFailureRecord{RelayFailure::nodeRefused, "smtp.test"}));
  log.forget(19000, 40000);
  EXPECT_EQ(log.find(19000, 40000), std::nullopt);
  // Noted again after being forgotten, it lives as long as a new entry.
  log.note(19000, 40000, {RelayFailure::nodeNotAnswering, "imap.test"});
  for (NetworkPort port = 1; port < RelayFailureLog::kCapacity; ++port)
    log.note(20000, port, {RelayFailure::nodeNotAnswering, "imap.test"});
  EXPECT_EQ(log.find(19001, 40000), std::nullopt) << "the oldest entry outlived the capacity";
  EXPECT_NE(log.find(19000, 40000), std::nullopt);
  log.note(20000, RelayFailureLog::kCapacity, {RelayFailure::nodeNotAnswering, "imap.test"});
  EXPECT_EQ(log.find(19000, 40000), std::nullopt);
  EXPECT_NE(log.find(20000, 1), std::nullopt);
}

}  // namespace
}  // namespace tolvanic
