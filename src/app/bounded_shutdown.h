#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>

#include "app/app_environment.h"
#include "async/cancellation.h"
#include "async/clock.h"

// Quitting stops the services that hold outside resources (proxy engines, loopback listeners) and waits for them,
// but never longer than a bound: a stop that hangs must not keep a quitting application alive.
namespace tolvanic {

using StopOperation = std::function<asio::awaitable<void>(CancellationToken)>;

enum class ShutdownOutcome { finished, timedOut };

// Runs `stop` on `executor` and blocks the calling thread until it ends or `bound` has passed on `sleeper` (its
// token is then cancelled); `hardLimit` of real time ends the wait even when a stop ignores cancellation. Errors of
// `stop` are reported and count as finished. After a hard-limit return the stop may still run: `sleeper` must then
// live until the process ends.
ShutdownOutcome runStopWithBound(const asio::any_io_executor& executor, StopOperation stop,
                                 std::chrono::nanoseconds bound, Sleeper& sleeper, std::chrono::nanoseconds hardLimit);

// The application's stop steps, in order (services not built yet get their step where the comment says).
asio::awaitable<void> stopServices(AppEnvironment env, CancellationToken token);

// Quitting: stopServices() within composition::shutdownBound (real time); when it ended in time, joinEnvironment(),
// so nothing reads or writes any more. On timedOut the executors are left running and the caller ends the process.
ShutdownOutcome stopEnvironment(AppEnvironment& env);

// The end of every environment: its executors stop and join, then the database lets the accesses it still holds
// finish and closes. An access's result goes to an executor that has stopped but still exists, and ends with it;
// without the close, a read still queued would keep the database's threads past the executors and hand its result
// to one that is gone. Before the environment's objects go; not from one of its threads.
void joinEnvironment(AppEnvironment& env);

}  // namespace tolvanic
