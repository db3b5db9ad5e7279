// Round trip (64-byte echoes) and throughput (64 KiB each way) to a loopback echo server along four paths, for 1, 50
// and 200 connections at once: direct; through microsocks with the client doing SOCKS5 itself (the bare hop); through
// a minimal relay written here and microsocks (the reference: one thread per direction, blocking reads and writes, its
// SOCKS5 to microsocks done once per connection, as the forwarder's upstream); through the TCP forwarder and
// microsocks. Every client connection is a plain blocking socket on a thread of its own that sends without delay, as
// the mail clients' do, and times its own exchanges: nothing passes between threads within an exchange, so the figures
// time the paths and not the client (a client handing each exchange to an event loop thread added 30-60 us to every
// path and pulled every ratio toward 1). The four paths take turns round by round in one benchmark, so that each meets
// the machine's load of the same moment; each figure is the median of the repetitions. After the figures each ratio
// is printed against its goal: the forwarder no worse than the minimal relay, round trip and throughput.

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "proxy/forwarded_connection.h"
#include "proxy/tcp_forwarder.h"
#include "support/echo_server.h"
#include "support/event_loop_thread.h"
#include "support/microsocks_server.h"
#include "support/temp_dir.h"

namespace tolvanic {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kPayload = 64 * 1024;  // per connection and exchange, each way
constexpr std::size_t kPing = 64;

enum class Path { direct, hop, relay, forwarder };
constexpr std::array kPaths{Path::direct, Path::hop, Path::relay, Path::forwarder};

const char* nameOf(Path path) {
  switch (path) {
    case Path::direct:
      return "direct";
    case Path::hop:
      return "hop";
    case Path::relay:
      return "relay";
    case Path::forwarder:
      return "forwarder";
  }
  return "";
}

// A socket descriptor, closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

void sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    check(sent > 0, "send failed");
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
}

void receiveAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(fd, data, size, 0);
    check(got > 0, "the connection ended");
    data += got;
    size -= static_cast<std::size_t>(got);
  }
}

void sendWithoutDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// microsocks writes with Nagle's algorithm, 1 KiB at a time: a reader of it that leaves acknowledgements to the
// kernel makes its last write of each 64 KiB wait out a delayed acknowledgement, 40 ms. The forwarder acknowledges
// its upstream so; the bare hop's client and the minimal relay do the same. The kernel drops back to delayed
// acknowledgements by itself, so it is set again after each read.
void acknowledgeAtOnce(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

Descriptor connectLoopback(std::uint16_t port) {
  Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  check(socket.get() >= 0, "socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  check(::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "connect failed");
  sendWithoutDelay(socket.get());
  return socket;
}

// SOCKS5 without authentication to 127.0.0.1:`port`, blocking.
void socksConnect(int fd, std::uint16_t port) {
  const char greeting[] = {5, 1, 0};
  sendAll(fd, greeting, sizeof greeting);
  char choice[2];
  receiveAll(fd, choice, sizeof choice);
  check(choice[0] == 5 && choice[1] == 0, "the SOCKS5 server refused the method");
  const char request[] = {5, 1, 0, 1, 127, 0, 0, 1, static_cast<char>(port >> 8), static_cast<char>(port & 0xff)};
  sendAll(fd, request, sizeof request);
  char reply[10];  // an IPv4 bound address
  receiveAll(fd, reply, sizeof reply);
  check(reply[1] == 0 && reply[3] == 1, "the SOCKS5 server refused the connection");
}

// The reference relay: what a relay costs with nothing of its own in the way. Each accepted client gets a thread
// that connects to microsocks, does SOCKS5 once, then copies client to upstream while a second thread copies back,
// both with blocking reads and writes and one 32 KiB buffer each, like the forwarder's.
class MinimalRelay {
 public:
  MinimalRelay(std::uint16_t socksPort, std::uint16_t targetPort) : socksPort_(socksPort), targetPort_(targetPort) {
    listener_ = Descriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind failed");
    check(::listen(listener_.get(), 256) == 0, "listen failed");
    socklen_t length = sizeof address;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~MinimalRelay() {
    ::shutdown(listener_.get(), SHUT_RDWR);  // wakes the blocked accept
    acceptor_.join();
    {
      std::lock_guard guard(lock_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& thread : connections_) thread.join();
  }

  std::uint16_t port() const { return port_; }

 private:
  void acceptLoop() {
    while (true) {
      const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard guard(lock_);
      open_.push_back(fd);
      connections_.emplace_back([this, fd] { serve(Descriptor(fd)); });
    }
  }

  void serve(Descriptor client) {
    sendWithoutDelay(client.get());
    try {
      Descriptor upstream = connectLoopback(socksPort_);
      socksConnect(upstream.get(), targetPort_);
      std::thread back([&] { copy(upstream.get(), client.get(), true); });
      copy(client.get(), upstream.get(), false);
      back.join();
    } catch (const std::exception&) {
    }
    std::lock_guard guard(lock_);
    std::erase(open_, client.get());
  }

  // Until either side ends; then both go, so that the other direction's read returns too.
  static void copy(int from, int to, bool acknowledge) {
    std::vector<char> buffer(ForwardedConnection::kReadBufferSize);
    while (true) {
      const ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
      if (got <= 0) break;
      if (acknowledge) acknowledgeAtOnce(from);
      try {
        sendAll(to, buffer.data(), static_cast<std::size_t>(got));
      } catch (const std::exception&) {
        break;
      }
    }
    ::shutdown(from, SHUT_RDWR);
    ::shutdown(to, SHUT_RDWR);
  }

  std::uint16_t socksPort_;
  std::uint16_t targetPort_;
  std::uint16_t port_ = 0;
  Descriptor listener_;
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<int> open_;
  std::vector<std::thread> connections_;
};

struct World {
  TempDir dir;
  EchoServer echo;
  MicrosocksServer socks{dir.path()};
  MinimalRelay relay{socks.port(), echo.port()};
  TCPForwarder forwarder{TCPForwarder::defaultThreadCount()};
  std::uint16_t forwarderPort = 0;

  World() {
    EventLoopThread loop;
    TCPForwarderPlan plan{"127.0.0.1", 0, "127.0.0.1", echo.port(), "", "127.0.0.1", socks.port(), std::nullopt};
    auto handle = loop.run([&]() -> asio::awaitable<TCPForwarderHandle> { co_return co_await forwarder.start(plan); });
    forwarderPort = static_cast<std::uint16_t>(handle.localPort);
  }

  // Lives for the run; main ends it, so that the hop's process does not outlive the bench.
  static std::unique_ptr<World>& instance() {
    static std::unique_ptr<World> world;
    return world;
  }

  static World& get() {
    if (!instance()) instance() = std::make_unique<World>();
    return *instance();
  }

  Descriptor open(Path path) {
    switch (path) {
      case Path::direct:
        return connectLoopback(echo.port());
      case Path::hop: {
        Descriptor socket = connectLoopback(socks.port());
        socksConnect(socket.get(), echo.port());
        return socket;
      }
      case Path::relay:
        return connectLoopback(relay.port());
      case Path::forwarder:
        return connectLoopback(forwarderPort);
    }
    return Descriptor();
  }
};

// One blocking exchange: `out` goes out and comes back into `in`, timed by the caller.
void pingPong(int fd, const std::vector<char>& out, std::vector<char>& in) {
  sendAll(fd, out.data(), out.size());
  receiveAll(fd, in.data(), in.size());
}

// A bulk exchange: writes and reads at once on the one thread, so that neither side's buffers fill while the other
// waits. With `acknowledge` every read is acknowledged at once (see acknowledgeAtOnce).
void bulkExchange(int fd, const std::vector<char>& out, std::vector<char>& in, bool acknowledge) {
  std::size_t sent = 0;
  std::size_t got = 0;
  while (got < in.size()) {
    bool moved = false;
    if (sent < out.size()) {
      const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      check(n > 0 || errno == EAGAIN || errno == EWOULDBLOCK, "send failed");
      if (n > 0) sent += static_cast<std::size_t>(n), moved = true;
    }
    const ssize_t n = ::recv(fd, in.data() + got, in.size() - got, MSG_DONTWAIT);
    check(n != 0 && (n > 0 || errno == EAGAIN || errno == EWOULDBLOCK), "the connection ended");
    if (n > 0) {
      got += static_cast<std::size_t>(n), moved = true;
      if (acknowledge) acknowledgeAtOnce(fd);
    }
    if (!moved) {
      pollfd wait{fd, static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
      ::poll(&wait, 1, -1);
    }
  }
}

// One path's connections, each with a thread of its own that waits for a round, makes its exchanges back to back,
// timing each, and reports when done. Only the start and end of a round pass between threads.
class Crew {
 public:
  struct Round {
    std::vector<double> tripSeconds;  // every exchange of every connection
    double seconds = 0;               // first exchange started to last one ended
  };

  Crew(World& world, Path path, std::int64_t count, std::size_t size, int exchanges) {
    for (std::int64_t i = 0; i < count; ++i) {
      members_.push_back(std::make_unique<Member>(world.open(path), size));
      Member& member = *members_.back();
      pingPong(member.socket.get(), std::vector<char>(kPing, 'x'), member.warmUp);  // the route is set up before timing
    }
    const bool bulk = size > kPing;
    const bool acknowledge = bulk && path == Path::hop;
    for (auto& member : members_) {
      member->thread = std::thread([this, member = member.get(), bulk, acknowledge, exchanges] {
        for (std::uint64_t seen = 0;;) {
          {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return generation_ != seen; });
            seen = generation_;
            if (stopping_) return;
          }
          member->trips.clear();
          member->started = Clock::now();
          for (int n = 0; n < exchanges; ++n) {
            const auto start = Clock::now();
            if (bulk) {
              bulkExchange(member->socket.get(), member->out, member->in, acknowledge);
            } else {
              pingPong(member->socket.get(), member->out, member->in);
            }
            member->trips.push_back(std::chrono::duration<double>(Clock::now() - start).count());
          }
          member->ended = Clock::now();
          std::lock_guard guard(lock_);
          if (--running_ == 0) done_.notify_one();
        }
      });
    }
  }

  ~Crew() {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
      ++generation_;
    }
    wake_.notify_all();
    for (auto& member : members_) member->thread.join();
  }

  Round round() {
    {
      std::lock_guard guard(lock_);
      running_ = members_.size();
      ++generation_;
    }
    wake_.notify_all();
    std::unique_lock guard(lock_);
    done_.wait(guard, [&] { return running_ == 0; });
    Round round;
    auto first = Clock::time_point::max();
    auto last = Clock::time_point::min();
    for (auto& member : members_) {
      round.tripSeconds.insert(round.tripSeconds.end(), member->trips.begin(), member->trips.end());
      first = std::min(first, member->started);
      last = std::max(last, member->ended);
    }
    round.seconds = std::chrono::duration<double>(last - first).count();
    return round;
  }

 private:
  struct Member {
    Member(Descriptor socket, std::size_t size) : socket(std::move(socket)), out(size, 'x'), in(size), warmUp(kPing) {}
    Descriptor socket;
    std::vector<char> out;
    std::vector<char> in;
    std::vector<char> warmUp;
    std::vector<double> trips;
    Clock::time_point started;
    Clock::time_point ended;
    std::thread thread;
  };

  std::vector<std::unique_ptr<Member>> members_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::uint64_t generation_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Every path makes a round in turn, the order turning each iteration, so that a burst of load elsewhere does not
// fall on one path alone. Round trip: each path's counter is the median exchange of its rounds, in microseconds.
// Throughput: megabytes moved both ways per second of its rounds.
void runPaths(benchmark::State& state, std::size_t size) {
  World& world = World::get();
  const std::int64_t connections = state.range(0);
  const bool bulk = size > kPing;
  const int exchanges = static_cast<int>(std::max<std::int64_t>(bulk ? 64 / connections : 500 / connections, 4));
  std::vector<std::unique_ptr<Crew>> crews;
  for (Path path : kPaths) crews.push_back(std::make_unique<Crew>(world, path, connections, size, exchanges));
  std::array<double, kPaths.size()> medianSum{};
  std::array<double, kPaths.size()> seconds{};
  std::size_t turn = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kPaths.size(); ++i) {
      const std::size_t p = (turn + i) % kPaths.size();
      auto round = crews[p]->round();
      medianSum[p] += median(std::move(round.tripSeconds));
      seconds[p] += round.seconds;
    }
    ++turn;
  }
  const double iterations = static_cast<double>(state.iterations());
  const double bytes = 2.0 * static_cast<double>(size) * static_cast<double>(connections) * exchanges * iterations;
  for (std::size_t p = 0; p < kPaths.size(); ++p) {
    state.counters[std::string(nameOf(kPaths[p])) + (bulk ? "_MBps" : "_us")] =
        bulk ? bytes / seconds[p] / 1e6 : medianSum[p] * 1e6 / iterations;
  }
  crews.clear();
}

void BM_RoundTrip(benchmark::State& state) { runPaths(state, kPing); }
void BM_Throughput(benchmark::State& state) { runPaths(state, kPayload); }

#define CONNECTIONS \
  ->Arg(1)->Arg(50)->Arg(200)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly()
BENCHMARK(BM_RoundTrip)->Iterations(20) CONNECTIONS;
BENCHMARK(BM_Throughput)->Iterations(10) CONNECTIONS;

// Keeps each benchmark's median counters so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.aggregate_name != "median") continue;
      for (const auto& [name, counter] : run.counters) {
        figures_[run.run_name.function_name + "/" + run.run_name.args + "/" + name] = counter.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // False when a goal is missed.
  bool printAgainstGoals() const {
    bool met = true;
    std::printf(
        "\nAgainst the goals (medians; the bare hop is the client doing SOCKS5 itself through microsocks, the minimal "
        "relay a thread per direction with blocking reads and writes in front of microsocks)\n");
    for (const char* connections : {"1", "50", "200"}) {
      auto at = [&](const char* benchmark, const char* path, const char* unit) {
        auto found = figures_.find(std::string("BM_") + benchmark + "/" + connections + "/" + path + unit);
        return found == figures_.end() ? 0.0 : found->second;
      };
      const double direct = at("RoundTrip", "direct", "_us"), hop = at("RoundTrip", "hop", "_us");
      const double relay = at("RoundTrip", "relay", "_us"), forwarder = at("RoundTrip", "forwarder", "_us");
      if (hop > 0 && relay > 0 && forwarder > 0) {
        const bool ok = forwarder <= relay;
        met = met && ok;
        std::printf(
            "round trip %3s connections: forwarder %6.1f us, minimal relay %6.1f us, bare hop %6.1f us, direct %6.1f "
            "us: forwarder %.2fx and minimal relay %.2fx the bare hop; forwarder %.2fx the minimal relay (goal <= "
            "1.00x) %s\n",
            connections, forwarder, relay, hop, direct, forwarder / hop, relay / hop, forwarder / relay,
            ok ? "met" : "MISSED");
      }
      const double directBulk = at("Throughput", "direct", "_MBps"), hopBulk = at("Throughput", "hop", "_MBps");
      const double relayBulk = at("Throughput", "relay", "_MBps");
      const double forwarderBulk = at("Throughput", "forwarder", "_MBps");
      if (hopBulk > 0 && relayBulk > 0 && forwarderBulk > 0) {
        const bool ok = forwarderBulk >= relayBulk;
        met = met && ok;
        std::printf(
            "throughput %3s connections: forwarder %6.0f MB/s, minimal relay %6.0f MB/s, bare hop %6.0f MB/s, direct "
            "%6.0f MB/s: forwarder %3.0f%% and minimal relay %3.0f%% of the bare hop; forwarder %3.0f%% of the "
            "minimal relay (goal >= 100%%) %s\n",
            connections, forwarderBulk, relayBulk, hopBulk, directBulk, 100 * forwarderBulk / hopBulk,
            100 * relayBulk / hopBulk, 100 * forwarderBulk / relayBulk, ok ? "met" : "MISSED");
      }
    }
    std::printf(
        "Per-connection relay memory: %zu + %zu bytes of read buffers, at most %zu bytes held before "
        "the upstream is ready\n",
        ForwardedConnection::kReadBufferSize, ForwardedConnection::kReadBufferSize,
        ForwardedConnection::kMaxEarlyBytes);
    return met;
  }

 private:
  std::map<std::string, double> figures_;
};

}  // namespace
}  // namespace tolvanic

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tolvanic::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool met = reporter.printAgainstGoals();
  std::printf("goals: %s\n", met ? "met" : "missed");
  tolvanic::World::instance().reset();
  benchmark::Shutdown();
  return 0;
}
