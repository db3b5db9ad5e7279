#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <future>
#include <initializer_list>
#include <optional>
#include <thread>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "async/manual_clock.h"

namespace tolvanic {

// Runs one coroutine to completion on a private io_context and returns its value (or rethrows its exception).
template <typename Factory>
auto runAwaitable(Factory&& factory) {
  asio::io_context io;
  using Awaitable = decltype(factory(io.get_executor()));
  using T = typename Awaitable::value_type;
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(io, factory(io.get_executor()), [&](std::exception_ptr e) { error = e; });
    io.run();
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> value;
    asio::co_spawn(io, factory(io.get_executor()), [&](std::exception_ptr e, T v) {
      error = e;
      if (!e) value = std::move(v);
    });
    io.run();
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
}

// Runs `body(executor)` on a thread of its own while this thread drives `clock` through one time-out of `limit`.
// It waits until a sleep of exactly `limit` is armed (and the sleeps in `alsoArmed`), checks that the time-out is
// still pending 1 ms before it is due, then lets it run out. A time-out shorter or longer than `limit` fails the
// test. Returns what `body` threw (null when it ended normally).
template <typename Body>
std::exception_ptr expireTimeout(ManualClock& clock, std::chrono::nanoseconds limit, Body body,
                                 std::initializer_list<std::chrono::nanoseconds> alsoArmed = {}) {
  using namespace std::chrono_literals;
  asio::io_context io;
  std::promise<std::exception_ptr> ended;
  auto outcome = ended.get_future();
  asio::co_spawn(io, body(io.get_executor()), [&](std::exception_ptr error) { ended.set_value(error); });
  std::thread runner([&] { io.run(); });
  bool armed = clock.waitForSleepDueIn(limit);
  for (auto other : alsoArmed) armed = clock.waitForSleepDueIn(other) && armed;
  EXPECT_TRUE(armed) << "no time-out of " << std::chrono::duration<double>(limit).count() << " s was armed";
  if (armed) {
    clock.advance(limit - 1ms);
    EXPECT_TRUE(clock.hasSleepDueIn(1ms)) << "the time-out ran out early";
    clock.advance(1ms);
  } else {
    clock.advance(limit * 1000);  // release whatever was armed instead
  }
  const bool done = outcome.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(done) << "the operation did not end when its time-out ran out";
  if (!done) io.stop();
  runner.join();
  return done ? outcome.get() : nullptr;
}

}  // namespace tolvanic
