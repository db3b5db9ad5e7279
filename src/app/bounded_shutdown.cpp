#include "app/bounded_shutdown.h"

#include <future>
#include <iostream>

#include "async/task.h"
#include "async/timeout.h"

namespace tolvanic {

ShutdownOutcome runStopWithBound(const asio::any_io_executor& executor, StopOperation stop,
                                 std::chrono::nanoseconds bound, Sleeper& sleeper, std::chrono::nanoseconds hardLimit) {
  auto done = std::make_shared<std::promise<ShutdownOutcome>>();
  auto outcome = done->get_future();
  auto body = [stop = std::move(stop), bound, &sleeper, done](CancellationToken token) -> asio::awaitable<void> {
    auto result = ShutdownOutcome::finished;
    try {
      co_await withTimeout(stop, bound, sleeper, token);
    } catch (const TimeoutError&) {
      result = ShutdownOutcome::timedOut;
    } catch (const std::exception& error) {
      std::cerr << "Stopping the services failed: " << error.what() << std::endl;
    }
    done->set_value(result);
  };
  const CancellationToken noParent;
  spawn(executor, noParent, std::move(body)).detach("bounded shutdown");
  if (outcome.wait_for(hardLimit) != std::future_status::ready) return ShutdownOutcome::timedOut;
  return outcome.get();
}

asio::awaitable<void> stopServices(AppEnvironment env, CancellationToken token) {
  token.throwIfCancelled();
  // Not built yet, and stopped here first when they are: the subscription refresh, every inbox watch (through the
  // coordinator).
  // Every account's proxy session: engine sidecars and loopback listeners.
  co_await env.proxyRuntime->stopAllSessions();
  // Not built yet, and stopped here when they are: the pending accounts' browser data (deleted, then discarded)
  // and every browser session, closed together rather than one after another so that the bound holds.
}

}  // namespace tolvanic
