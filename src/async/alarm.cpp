/*
 * Races a detached sleep against the alarm's destruction; whichever comes first decides whether
 * the rung token is cancelled.
 */
#include "async/alarm.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace tolvanic {

Alarm::Alarm(const asio::any_io_executor& executor, Sleeper& sleeper, std::chrono::nanoseconds limit) {
  // The coroutine holds its own copies of the source and token, so it may outlive the Alarm; the
  // sleeper must outlive the coroutine.
  auto ring = [](Sleeper& sleeper, std::chrono::nanoseconds limit, CancellationSource rung,
                 CancellationToken disarmed) -> asio::awaitable<void> {
    try {
      co_await sleeper.sleep(limit, disarmed);
    } catch (const CancellationError&) {
      co_return;
    }
    rung.cancel();
  };
  const CancellationToken disarmed = disarmed_.token();  // named first: g++ 12 and temporaries passed to coroutines
  asio::co_spawn(executor, ring(sleeper, limit, rung_, disarmed), asio::detached);
}

Alarm::~Alarm() { disarmed_.cancel(); }

}  // namespace tolvanic
