#include "app/bounded_shutdown.h"

#include <future>
#include <iostream>

#include "app/composition_constants.h"
#include "async/attempt.h"
#include "async/clock.h"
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
  const CancellationToken never;
  spawn(executor, never, std::move(body)).detach("bounded shutdown");
  if (outcome.wait_for(hardLimit) != std::future_status::ready) return ShutdownOutcome::timedOut;
  return outcome.get();
}

asio::awaitable<void> stopServices(AppEnvironment env, CancellationToken token) {
  token.throwIfCancelled();
  // No new tick or cycle; one under way finishes against services that are still up.
  if (env.scheduler) co_await env.scheduler->stop();
  if (env.subscriptionRefresh) co_await env.subscriptionRefresh->stop();
  // The outbox next: a send cut off by quitting would be sent again at the next start.
  if (env.outboxDrain) co_await env.outboxDrain->stopForQuit(composition::outboxQuitGrace, token);
  co_await env.coordinator->stopAllInboxWatches();
  // The servers hear LOGOUT while the routes still stand.
  if (env.mailClient) co_await env.mailClient->disconnectAll();
  // Every account's proxy session: engine sidecars and loopback listeners.
  co_await env.coordinator->stopAllProxySessions();
  // A browser opened for an account that was never saved leaves no data behind.
  for (const auto& accountID : co_await env.pendingAccountBrowsers->pendingAccountIDs()) {
    auto deleting = env.browsers->deleteBrowserData(accountID);
    co_await attempt(std::move(deleting));
    co_await env.pendingAccountBrowsers->discard(accountID);
  }
  // Closed together rather than one after another, so that the bound holds.
  co_await env.browsers->closeAllSessions();
}

ShutdownOutcome stopEnvironment(AppEnvironment& env) {
  StopOperation stop = [env](CancellationToken token) { return stopServices(env, token); };
  const auto limit = composition::shutdownBound;
  // The process's own sleeper: a stop cut off at the hard limit may still use it.
  const auto outcome =
      runStopWithBound(env.core->get_executor(), stop, limit, steadyTimerSleeper(), limit + std::chrono::seconds(2));
  if (outcome == ShutdownOutcome::timedOut) return outcome;
  joinEnvironment(env);
  return outcome;
}

void joinEnvironment(AppEnvironment& env) {
  env.core->stop();
  env.core->join();
  env.blocking->stop();
  env.blocking->join();
  // The database becomes one file again, without its log (services kept alive elsewhere keep the writer, not its
  // connections).
  env.database.writer->close();
}

}  // namespace tolvanic
