// Throughput and round-trip latency to a loopback echo server along three paths, for 1, 50 and 200 connections
// at once: direct; through microsocks with the client doing SOCKS5 itself (the bare hop); through the TCP forwarder
// and microsocks. Every client socket sends without delay, as the mail clients' do; the clients run on four threads
// and keep their buffers from one exchange to the next, so that neither the clients' single thread nor their
// allocations bound the figures at 50 and 200 connections (they did: direct fell from 1,100 to 210 MB/s). The bare hop
// and the forwarder path are timed in one benchmark, taking turns exchange by exchange; each figure is the median of
// five repetitions, and the benchmarks run interleaved. After the figures each ratio is printed against its goal: a round trip through
// forwarder and hop at most 1.25x the bare hop's, and throughput through them at least 95% of the bare hop's.

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "proxy/forwarded_connection.h"
#include "proxy/socks5_upstream_connector.h"
#include "proxy/tcp_forwarder.h"
#include "support/echo_server.h"
#include "support/event_loop_thread.h"
#include "support/microsocks_server.h"
#include "support/temp_dir.h"

namespace tolvanic {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

constexpr std::size_t kPayload = 64 * 1024;  // per connection and iteration, each way
constexpr std::size_t kPing = 64;
constexpr int kClientThreads = 4;

enum class Path { direct, socks, forwarder };

// A client connection with its buffers, made once: an exchange times the path, not the allocator.
struct Connection {
  Connection(std::unique_ptr<tcp::socket> socket, std::size_t size)
      : socket(std::move(socket)), out(size, 'x'), in(size) {}
  std::unique_ptr<tcp::socket> socket;
  std::vector<char> out;
  std::vector<char> in;
};

struct World {
  TempDir dir;
  EchoServer echo;
  MicrosocksServer socks{dir.path()};
  TCPForwarder forwarder{TCPForwarder::defaultThreadCount()};
  // The clients' side spreads its connections over a few threads, so that at 50 and 200 connections the paths are
  // timed, not one client thread's copying.
  std::vector<std::unique_ptr<EventLoopThread>> clients;
  std::size_t nextClient = 0;
  TCPForwarderHandle handle;

  World() {
    for (int i = 0; i < kClientThreads; ++i) {
      clients.push_back(std::make_unique<EventLoopThread>());
    }
    TCPForwarderPlan plan{"127.0.0.1", 0, "127.0.0.1", echo.port(), "", "127.0.0.1", socks.port(), std::nullopt};
    handle =
        clients[0]->run([&]() -> asio::awaitable<TCPForwarderHandle> { co_return co_await forwarder.start(plan); });
  }

  // Lives for the run; main ends it, so that the hop's process does not outlive the bench.
  static std::unique_ptr<World>& instance() {
    static std::unique_ptr<World> world;
    return world;
  }

  static World& get() {
    if (!instance()) {
      instance() = std::make_unique<World>();
    }
    return *instance();
  }

  std::unique_ptr<Connection> open(Path path, std::size_t size) {
    auto& loop = *clients[nextClient++ % clients.size()];
    auto socket = loop.run([&]() -> asio::awaitable<std::unique_ptr<tcp::socket>> {
      auto executor = co_await asio::this_coro::executor;
      std::unique_ptr<tcp::socket> socket;
      if (path == Path::socks) {
        SOCKS5UpstreamConnector connector(executor);
        auto pending = connector.connect("127.0.0.1", socks.port(), "127.0.0.1", echo.port(), std::nullopt);
        ConnectedChannel channel = co_await pending.result();
        socket = std::make_unique<tcp::socket>(std::move(channel.socket));
      } else {
        const auto port = path == Path::direct ? echo.port() : static_cast<std::uint16_t>(handle.localPort);
        socket = std::make_unique<tcp::socket>(executor);
        co_await socket->async_connect({asio::ip::make_address_v4("127.0.0.1"), port}, asio::use_awaitable);
      }
      // Without it a 64 KiB exchange ends in a delayed acknowledgement, and every path measures that stall.
      socket->set_option(tcp::no_delay(true));
      co_return socket;
    });
    return std::make_unique<Connection>(std::move(socket), size);
  }
};

asio::awaitable<void> writeAll(tcp::socket& socket, const std::vector<char>& data) {
  co_await asio::async_write(socket, asio::buffer(data), asio::use_awaitable);
}

// With `acknowledgeAtOnce`, acknowledges each read at once. The bare hop needs it: microsocks writes 1 KiB at a
// time with Nagle's algorithm, and would otherwise hold its last write of each exchange until the reader's delayed
// acknowledgement, 40 ms, and the figure would time that wait. The echo server and the forwarder send without
// delay (the forwarder acknowledges the hop itself), so a client of theirs, like the mail client, leaves the
// acknowledgements to the kernel: an extra acknowledgement per read there would only add a packet to the path.
asio::awaitable<void> readAll(tcp::socket& socket, std::vector<char>& data, bool acknowledgeAtOnce) {
  std::size_t got = 0;
  while (got < data.size()) {
    got += co_await socket.async_read_some(asio::buffer(data.data() + got, data.size() - got), asio::use_awaitable);
    if (acknowledgeAtOnce) {
      const int on = 1;
      ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
  }
}

using Connections = std::vector<std::unique_ptr<Connection>>;

// Each connection sends its buffer and reads the echo back, all connections at once.
void exchangeOnAll(Connections& connections, Path path) {
  std::vector<std::future<void>> done;
  for (auto& connection : connections) {
    done.push_back(asio::co_spawn(
        connection->socket->get_executor(),
        [connection = connection.get(), acknowledgeAtOnce = path == Path::socks]() -> asio::awaitable<void> {
          co_await (writeAll(*connection->socket, connection->out) &&
                    readAll(*connection->socket, connection->in, acknowledgeAtOnce));
        },
        asio::use_future));
  }
  for (auto& future : done) {
    future.get();
  }
}

Connections openAll(World& world, Path path, std::int64_t count, std::size_t size) {
  Connections connections;
  for (std::int64_t i = 0; i < count; ++i) {
    connections.push_back(world.open(path, kPing));
  }
  exchangeOnAll(connections, path);  // every route is set up before timing starts
  for (auto& connection : connections) {
    connection->out.assign(size, 'x');
    connection->in.resize(size);
  }
  return connections;
}

void closeAll(Connections& connections) {
  for (auto& connection : connections) {
    asio::post(connection->socket->get_executor(), asio::use_future([socket = connection->socket.get()] {
                 std::error_code ignored;
                 socket->close(ignored);
               }))
        .get();
  }
}

void run(benchmark::State& state, Path path, std::size_t size) {
  World& world = World::get();
  auto connections = openAll(world, path, state.range(0), size);
  for (auto _ : state) {
    exchangeOnAll(connections, path);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) *
                          static_cast<std::int64_t>(size));
  closeAll(connections);
}

// The bare hop and the forwarder take turns exchange by exchange, so that both meet the machine's load of the same
// moment; run one after the other, a burst of load elsewhere during one path's turn moved their ratio by a factor of
// two from one run to the next. Each path's time per exchange is a counter (microseconds); real time is their sum.
void runPaired(benchmark::State& state, std::size_t size) {
  World& world = World::get();
  auto hopConnections = openAll(world, Path::socks, state.range(0), size);
  auto forwardedConnections = openAll(world, Path::forwarder, state.range(0), size);
  double hopSeconds = 0;
  double forwardedSeconds = 0;
  auto timed = [&](Connections& connections, Path path) {
    const auto start = std::chrono::steady_clock::now();
    exchangeOnAll(connections, path);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  bool hopFirst = true;
  for (auto _ : state) {
    if (hopFirst) {
      hopSeconds += timed(hopConnections, Path::socks);
      forwardedSeconds += timed(forwardedConnections, Path::forwarder);
    } else {
      forwardedSeconds += timed(forwardedConnections, Path::forwarder);
      hopSeconds += timed(hopConnections, Path::socks);
    }
    hopFirst = !hopFirst;
  }
  state.counters["hop_us"] = benchmark::Counter(hopSeconds * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["forwarder_us"] = benchmark::Counter(forwardedSeconds * 1e6, benchmark::Counter::kAvgIterations);
  closeAll(hopConnections);
  closeAll(forwardedConnections);
}

void BM_Throughput_Direct(benchmark::State& state) { run(state, Path::direct, kPayload); }
void BM_Throughput_HopAndForwarder(benchmark::State& state) { runPaired(state, kPayload); }
void BM_RoundTrip_Direct(benchmark::State& state) { run(state, Path::direct, kPing); }
void BM_RoundTrip_HopAndForwarder(benchmark::State& state) { runPaired(state, kPing); }

#define CONNECTIONS \
  ->Arg(1)->Arg(50)->Arg(200)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly()
BENCHMARK(BM_Throughput_Direct) CONNECTIONS;
BENCHMARK(BM_Throughput_HopAndForwarder) CONNECTIONS;
BENCHMARK(BM_RoundTrip_Direct) CONNECTIONS;
BENCHMARK(BM_RoundTrip_HopAndForwarder) CONNECTIONS;

// Keeps each benchmark's median real time per iteration so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.aggregate_name != "median") {
        continue;
      }
      const std::string& name = run.run_name.function_name;
      const std::string suffix = "/" + run.run_name.args;
      if (name.ends_with("_HopAndForwarder")) {
        const std::string kind = name.substr(0, name.size() - std::string("HopAndForwarder").size());
        times_[kind + "Socks" + suffix] = run.counters.at("hop_us").value;
        times_[kind + "Forwarder" + suffix] = run.counters.at("forwarder_us").value;
      } else {
        times_[name + suffix] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // False when a goal is missed.
  bool printAgainstGoals() const {
    bool met = true;
    std::printf("\nAgainst the goals (medians; the bare hop is the client doing SOCKS5 itself through microsocks)\n");
    for (const char* connections : {"1", "50", "200"}) {
      auto at = [&](const char* kind, const char* path) {
        auto found = times_.find(std::string("BM_") + kind + "_" + path + "/" + connections);
        return found == times_.end() ? 0.0 : found->second;
      };
      const double hopTrip = at("RoundTrip", "Socks"), forwardedTrip = at("RoundTrip", "Forwarder");
      if (hopTrip > 0 && forwardedTrip > 0) {
        const double ratio = forwardedTrip / hopTrip;
        met = met && ratio <= kRoundTripGoal;
        std::printf(
            "round trip %3s connections: forwarder+hop %7.0f us, bare hop %7.0f us, direct %7.0f us: %.2fx the "
            "bare hop (goal <= %.2fx) %s\n",
            connections, forwardedTrip, hopTrip, at("RoundTrip", "Direct"), ratio, kRoundTripGoal,
            ratio <= kRoundTripGoal ? "met" : "MISSED");
      }
      const double hopBulk = at("Throughput", "Socks"), forwardedBulk = at("Throughput", "Forwarder");
      if (hopBulk > 0 && forwardedBulk > 0) {
        const double share = hopBulk / forwardedBulk;  // throughput is bytes over time: the inverse ratio
        met = met && share >= kThroughputGoal;
        std::printf(
            "throughput %3s connections: forwarder+hop %6.0f MB/s, bare hop %6.0f MB/s, direct %6.0f MB/s: %3.0f%% "
            "of the bare hop (goal >= %.0f%%) %s\n",
            connections, megabytesPerSecond(forwardedBulk, connections), megabytesPerSecond(hopBulk, connections),
            megabytesPerSecond(at("Throughput", "Direct"), connections), share * 100, kThroughputGoal * 100,
            share >= kThroughputGoal ? "met" : "MISSED");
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
  static constexpr double kRoundTripGoal = 1.25;
  static constexpr double kThroughputGoal = 0.95;

  // Both ways: every connection sends kPayload and reads it back per iteration.
  static double megabytesPerSecond(double microsecondsPerIteration, const char* connections) {
    const double bytes = 2.0 * static_cast<double>(kPayload) * std::stod(connections);
    return microsecondsPerIteration > 0 ? bytes / microsecondsPerIteration : 0;
  }

  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace tolvanic

int main(int argc, char** argv) {
  // The paths take turns, so that a burst of load elsewhere on the machine does not fall on one of them alone.
  std::vector<char*> args(argv, argv + argc);
  char interleaved[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleaved);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  tolvanic::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool met = reporter.printAgainstGoals();
  std::printf("goals: %s\n", met ? "met" : "missed");
  tolvanic::World::instance().reset();
  benchmark::Shutdown();
  return 0;
}
