#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <exception>
#include <functional>
#include <future>
#include <initializer_list>
#include <optional>
#include <utility>

#include <asio/io_context.hpp>

#include "async/manual_clock.h"
#include "support/event_loop_thread.h"
#include "support/run_coroutine.h"

namespace tolvanic {

// Runs one coroutine to completion on a private io_context and returns its value (or rethrows its exception).
template <typename Factory>
auto runAwaitable(Factory&& factory) {
  asio::io_context io;
  return awaitOn(io, factory(io.get_executor()));
}

// Waits until `peer` has received `line` from the client (for at most 10 s).
template <typename Peer>
void waitUntilReceived(const Peer& peer, const std::string& line) {
  if (!peer.waitForReceived(line)) ADD_FAILURE() << "the peer never received " << line;
}

// Runs `body(executor)` on a thread of its own while this thread drives `clock` through one time-out of `limit`.
// It waits until a sleep of exactly `limit` is armed (and the sleeps in `alsoArmed`), moves the clock to 1 ms before
// it is due and checks that it is still pending, then lets it run out. A sleep of the same length that ends by
// itself meanwhile (a write's time-out, say) is passed over for the next one. A time-out shorter or longer than
// `limit` fails the test. `waitUntilStalled`, when given, runs first on this thread (e.g. until the peer has the line
// it will not answer), so that earlier sleeps of the same length are not taken for the one under test. Returns what `body` threw (null when it ended normally).
template <typename Body>
std::exception_ptr expireTimeout(ManualClock& clock, std::chrono::nanoseconds limit, Body body,
                                 std::initializer_list<std::chrono::nanoseconds> alsoArmed = {},
                                 const std::function<void()>& waitUntilStalled = nullptr) {
  using namespace std::chrono_literals;
  EventLoopThread loop;
  auto outcome = startOn(loop.executor(), body(loop.executor()));
  if (waitUntilStalled) waitUntilStalled();  // e.g. until the peer got the line it will not answer
  bool armed = true;
  for (auto other : alsoArmed) armed = clock.waitForSleepDueIn(other) && armed;
  armed = armed && clock.waitForSleepDueIn(limit);
  EXPECT_TRUE(armed) << "no time-out of " << std::chrono::duration<double>(limit).count() << " s was armed";
  // The sleep found may belong to an operation that ends by itself (a write's time-out); its successor then takes
  // its place, found again by its length. The operation must end after a sleep that was still pending 1 ms before
  // it was due.
  bool lastRanItsFullTime = false;
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  bool done = false;
  while (armed && !done && std::chrono::steady_clock::now() < giveUp) {
    if (clock.hasSleepDueIn(limit)) {
      clock.advance(limit - 1ms);
      lastRanItsFullTime = clock.hasSleepDueIn(1ms);
      if (lastRanItsFullTime) clock.advance(1ms);
    }
    done = outcome.wait_for(0s) == std::future_status::ready ||
           (!clock.waitForSleepDueIn(limit, 20ms) && outcome.wait_for(0s) == std::future_status::ready);
  }
  if (!armed) clock.advance(limit * 1000);  // release whatever was armed instead
  done = done || outcome.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(!armed || lastRanItsFullTime) << "the time-out ran out early";
  EXPECT_TRUE(done) << "the operation did not end when its time-out ran out";
  return done ? failureOf(std::move(outcome)) : nullptr;
}

}  // namespace tolvanic
