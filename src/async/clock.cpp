/*
 * Supplies the real clocks and sleepers behind the injected time interfaces. Both sleeps take the
 * same path: check the token, return at once for a duration that is not positive, then run the
 * wait as a coroutine on a fresh strand. They differ in what they wait on, an asio timer or a
 * boot-time timerfd. The two sleeper singletons are function-local statics, built on first use.
 */
#include "async/clock.h"

#include <asio/co_spawn.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <cerrno>
#include <system_error>

#include <sys/timerfd.h>

#include "async/asio_cancellation.h"

namespace tolvanic {

NowFunction systemNow() {
  return [] { return std::chrono::system_clock::now(); };
}

NowFunction steadyNow() {
  return [] {
    // Only the type is the system clock's: the value counts from the steady clock's epoch, so
    // compare it only with other values from this function.
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::steady_clock::now().time_since_epoch()));
  };
}

Sleeper& boottimeSleeper() {
  static BoottimeSleeper sleeper;
  return sleeper;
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
  // Resumes the caller on its own executor, not on the strand, and rethrows whatever the wait
  // threw, CancellationError included.
  co_await asio::co_spawn(strand, std::move(wait), asio::use_awaitable);
}

asio::awaitable<void> BoottimeSleeper::sleep(std::chrono::nanoseconds duration, CancellationToken token) {
  token.throwIfCancelled();
  if (duration <= std::chrono::nanoseconds::zero()) co_return;
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto wait = [duration, token]() -> asio::awaitable<void> {
    const int descriptor = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (descriptor < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
    // Owns the descriptor from here on, so it is closed on every exit, a failed timerfd_settime
    // included.
    asio::posix::stream_descriptor timer(co_await asio::this_coro::executor, descriptor);
    itimerspec due{};
    // Splits the duration, as tv_nsec must stay below one second: 1,500,000,000 ns gives 1 s and
    // 500,000,000 ns. Both parts zero would disarm the timer, which the early return above rules
    // out.
    due.it_value.tv_sec = static_cast<time_t>(duration.count() / 1'000'000'000);
    due.it_value.tv_nsec = static_cast<long>(duration.count() % 1'000'000'000);
    if (::timerfd_settime(descriptor, 0, &due, nullptr) != 0)
      throw std::system_error(errno, std::generic_category(), "timerfd_settime");
    auto start = [&timer](auto use) { return timer.async_wait(asio::posix::stream_descriptor::wait_read, use); };
    co_await cancellable(token, start);
  };
  co_await asio::co_spawn(strand, std::move(wait), asio::use_awaitable);
}

}  // namespace tolvanic
