#include "async/clock.h"

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "async/asio_cancellation.h"

namespace tolvanic {

NowFunction systemNow() {
  return [] { return std::chrono::system_clock::now(); };
}

Sleeper& steadyTimerSleeper() {
  static SteadyTimerSleeper sleeper;
  return sleeper;
}

asio::awaitable<void> SteadyTimerSleeper::sleep(std::chrono::nanoseconds duration, CancellationToken token) {
  token.throwIfCancelled();
  if (duration <= std::chrono::nanoseconds::zero()) co_return;
  // The wait runs on a strand of its own so that cancelling it is serialised with the timer, whatever executor the
  // caller runs on.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto wait = [duration, token]() -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    auto start = [&timer](auto use) { return timer.async_wait(use); };
    co_await cancellable(token, start);
  };
  co_await asio::co_spawn(strand, std::move(wait), asio::use_awaitable);
}

}  // namespace tolvanic
