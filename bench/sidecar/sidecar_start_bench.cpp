// Time from startSidecar to a ready engine (SOCKS5 answered on its mixed port), one at a time and
// twenty accounts at once, as after a launch that prepares every bound account. Uses the fake
// engine, so the figures show the controller's own cost: spawn, probes and 200 ms poll steps.
#include <benchmark/benchmark.h>

#include "proxy/mihomo_config_renderer.h"
#include "proxy/mihomo_process_controller.h"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_future.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace tolvanic {
namespace {

namespace fs = std::filesystem;

// Binding to port 0 lets the kernel choose; the acceptor closes on return, so the number is no
// longer reserved once the caller has it.
std::uint16_t freePort() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

struct Bench {
  // Members initialise in declaration order, so `io` and `work` exist before the thread enters
  // run(); the guard keeps run() from returning while nothing is queued.
  Bench() : work(asio::make_work_guard(io)), thread([this] { io.run(); }) {
    fs::create_directories(root / "proxy-profiles");
    // The temporary stream closes at the semicolon, so the file is complete before the controller
    // is created. The node name must match the one writeConfig passes.
    std::ofstream(root / "proxy-profiles" / "nodes.yaml") << "proxies:\n  - {name: 'HK 01', type: ss}\n";
    controller = MihomoProcessController::create(io.get_executor(), MihomoLocator{{FAKE_PROXY_ENGINE_PATH}},
                                                 {(root / "proxy-profiles").string()});
  }
  ~Bench() {
    // The thread is joined before the directory goes and before `io` is destroyed, so no handler
    // is still running on either.
    work.reset();
    io.stop();
    thread.join();
    fs::remove_all(root);
  }
  // Index 3 gives runtime/ACCOUNT3-mihomo.yaml; a later iteration overwrites it with a new profile
  // id and newly picked ports.
  std::string writeConfig(int index) {
    ProxyProfile profile;
    profile.id = Uuid::random();
    profile.source = ProxySource::clashFile((root / "proxy-profiles" / "nodes.yaml").string());
    auto path = (root / "runtime" / ("ACCOUNT" + std::to_string(index) + "-mihomo.yaml")).string();
    fs::create_directories(root / "runtime");
    std::ofstream(path) << MihomoConfigRenderer{}.renderSessionConfig(profile, freePort(), std::string("HK 01"),
                                                                      freePort(), Uuid::random().text());
    return path;
  }
  // Runs the coroutine on the `io` thread; get() rethrows what it threw. Waiting on that same
  // thread would deadlock.
  template <typename T>
  std::future<T> spawn(asio::awaitable<T> operation) {
    return asio::co_spawn(io, std::move(operation), asio::use_future);
  }

  fs::path root = fs::temp_directory_path() / ("sidecar-bench-" + Uuid::random().text());
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::thread thread;
  std::shared_ptr<MihomoProcessController> controller;
};

void startSidecars(benchmark::State& state) {
  Bench bench;
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> configs;
    for (int i = 0; i < count; ++i) configs.push_back(bench.writeConfig(i));
    state.ResumeTiming();
    std::vector<std::future<ProcessHandle>> starts;
    // Every start is queued before the first get(), so twenty overlap and the timed span ends with
    // the slowest, not at their sum.
    for (const auto& config : configs)
      starts.push_back(bench.spawn(bench.controller->startSidecar(config, (bench.root / "runtime").string())));
    std::vector<ProcessHandle> handles;
    for (auto& start : starts) handles.push_back(start.get());
    state.PauseTiming();
    // Stops run one after another, untimed, before the next iteration rewrites the same config
    // paths.
    for (auto handle : handles) bench.spawn(bench.controller->stopSidecar(handle)).get();
    state.ResumeTiming();
  }
  state.counters["sidecars"] = count;
}
// Real time is needed because this thread mostly blocks in get() while the work happens elsewhere.
BENCHMARK(startSidecars)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace tolvanic

BENCHMARK_MAIN();
