// Throughput and round-trip latency to a loopback echo server along three paths, for 1, 50 and 200 connections
// at once: direct; through microsocks with the client doing SOCKS5 itself; through the TCP forwarder and microsocks.
// Prints the ratios forwarder/direct and forwarder/socks after the figures.

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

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

enum class Path { direct, socks, forwarder };

struct World {
  TempDir dir;
  EchoServer echo;
  MicrosocksServer socks{dir.path()};
  TCPForwarder forwarder{1};
  EventLoopThread clients;
  TCPForwarderHandle handle;

  World() {
    TCPForwarderPlan plan{"127.0.0.1", 0, "127.0.0.1", echo.port(), "", "127.0.0.1", socks.port(), std::nullopt};
    handle = clients.run([&]() -> asio::awaitable<TCPForwarderHandle> { co_return co_await forwarder.start(plan); });
  }

  static World& get() {
    static World* world = new World();  // lives for the run
    return *world;
  }

  std::unique_ptr<tcp::socket> open(Path path) {
    return clients.run([&]() -> asio::awaitable<std::unique_ptr<tcp::socket>> {
      auto executor = co_await asio::this_coro::executor;
      if (path == Path::socks) {
        SOCKS5UpstreamConnector connector(executor);
        auto pending = connector.connect("127.0.0.1", socks.port(), "127.0.0.1", echo.port(), std::nullopt);
        ConnectedChannel channel = co_await pending.result();
        co_return std::make_unique<tcp::socket>(std::move(channel.socket));
      }
      const auto port = path == Path::direct ? echo.port() : static_cast<std::uint16_t>(handle.localPort);
      auto socket = std::make_unique<tcp::socket>(executor);
      co_await socket->async_connect({asio::ip::make_address_v4("127.0.0.1"), port}, asio::use_awaitable);
      socket->set_option(tcp::no_delay(true));
      co_return socket;
    });
  }
};

asio::awaitable<void> writeAll(tcp::socket& socket, const std::vector<char>& data) {
  co_await asio::async_write(socket, asio::buffer(data), asio::use_awaitable);
}

asio::awaitable<void> readAll(tcp::socket& socket, std::vector<char>& data) {
  co_await asio::async_read(socket, asio::buffer(data), asio::use_awaitable);
}

// Each connection sends `size` bytes and reads the echo back, all connections at once.
void exchangeOnAll(World& world, std::vector<std::unique_ptr<tcp::socket>>& sockets, std::size_t size) {
  std::vector<std::future<void>> done;
  for (auto& socket : sockets) {
    done.push_back(asio::co_spawn(
        world.clients.executor(),
        [socket = socket.get(), size]() -> asio::awaitable<void> {
          std::vector<char> out(size, 'x');
          std::vector<char> in(size);
          co_await (writeAll(*socket, out) && readAll(*socket, in));
        },
        asio::use_future));
  }
  for (auto& future : done) {
    future.get();
  }
}

void run(benchmark::State& state, Path path, std::size_t size) {
  World& world = World::get();
  std::vector<std::unique_ptr<tcp::socket>> sockets;
  for (int i = 0; i < state.range(0); ++i) {
    sockets.push_back(world.open(path));
  }
  exchangeOnAll(world, sockets, kPing);  // every route is set up before timing starts
  for (auto _ : state) {
    exchangeOnAll(world, sockets, size);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) *
                          static_cast<std::int64_t>(size));
  world.clients.run([&]() -> asio::awaitable<void> {
    for (auto& socket : sockets) {
      std::error_code ignored;
      socket->close(ignored);
    }
    co_return;
  });
}

void BM_Throughput_Direct(benchmark::State& state) { run(state, Path::direct, kPayload); }
void BM_Throughput_Socks(benchmark::State& state) { run(state, Path::socks, kPayload); }
void BM_Throughput_Forwarder(benchmark::State& state) { run(state, Path::forwarder, kPayload); }
void BM_RoundTrip_Direct(benchmark::State& state) { run(state, Path::direct, kPing); }
void BM_RoundTrip_Socks(benchmark::State& state) { run(state, Path::socks, kPing); }
void BM_RoundTrip_Forwarder(benchmark::State& state) { run(state, Path::forwarder, kPing); }

#define CONNECTIONS ->Arg(1)->Arg(50)->Arg(200)->UseRealTime()->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Throughput_Direct) CONNECTIONS;
BENCHMARK(BM_Throughput_Socks) CONNECTIONS;
BENCHMARK(BM_Throughput_Forwarder) CONNECTIONS;
BENCHMARK(BM_RoundTrip_Direct) CONNECTIONS;
BENCHMARK(BM_RoundTrip_Socks) CONNECTIONS;
BENCHMARK(BM_RoundTrip_Forwarder) CONNECTIONS;

// Keeps each run's real time per iteration so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios() const {
    std::printf("\nRatios of time per iteration (above 1: slower than the reference)\n");
    for (const char* kind : {"Throughput", "RoundTrip"}) {
      for (const char* connections : {"1", "50", "200"}) {
        auto at = [&](const char* path) {
          auto found = times_.find(std::string("BM_") + kind + "_" + path + "/" + connections + "/real_time");
          return found == times_.end() ? 0.0 : found->second;
        };
        if (at("Direct") > 0 && at("Socks") > 0) {
          std::printf("%-10s %3s connections: forwarder/direct %.2f   forwarder/socks %.2f\n", kind, connections,
                      at("Forwarder") / at("Direct"), at("Forwarder") / at("Socks"));
        }
      }
    }
    std::printf(
        "Per-connection relay memory: %zu + %zu bytes of read buffers, at most %zu bytes held before "
        "the upstream is ready\n",
        ForwardedConnection::kReadBufferSize, ForwardedConnection::kReadBufferSize,
        ForwardedConnection::kMaxEarlyBytes);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace tolvanic

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tolvanic::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
