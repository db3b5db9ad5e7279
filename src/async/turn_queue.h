#pragma once
// A first-come queue of turns: N permits handed out in strict arrival order.
//
// Contract:
// - acquire() completes on the awaiting coroutine's executor with a Permit once one is free and every earlier
//   waiter has been served. A newcomer is granted at once only when a permit is free and nobody waits, so it never
//   overtakes a queued waiter; a released permit passes straight to the first waiter.
// - A waiter whose token is cancelled (before it queues or while it waits) fails with CancellationError and leaves
//   the line without consuming a permit; the others keep their order. Cancellation after the grant does not take
//   the permit back. Cancellation is tested before the closed state.
// - close() fails every waiter and every later acquire with the close error (TurnQueueClosedError, or the error
//   given); the first close wins. Holders keep their permits and release them as usual. A closed queue never reopens.
// - A Permit is move-only and gives its turn back when released or destroyed, on every exit path, from any thread.
//   A grant whose waiter is gone before it resumes (its executor shut down) is given back the same way.
// - Permits may outlive the queue; destroying the queue closes it.
// - Every operation is safe from any thread; only acquire() suspends.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"

namespace tolvanic {

/// The default error of a closed TurnQueue.
class TurnQueueClosedError : public std::runtime_error {
 public:
  TurnQueueClosedError() : std::runtime_error("the turn queue is closed") {}
};

class TurnQueue {
 public:
  struct State;

  /// One held turn. Default-constructed and moved-from permits hold nothing.
  class Permit {
   public:
    Permit() noexcept = default;
    Permit(Permit&& other) noexcept = default;
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    explicit operator bool() const noexcept { return state_ != nullptr; }
    /// Gives the turn back now (to the first waiter, or frees it). Does nothing on an empty permit.
    void release() noexcept;

   private:
    friend struct State;
    friend class TurnQueue;
    explicit Permit(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  explicit TurnQueue(std::size_t permits = 1);
  TurnQueue(const TurnQueue&) = delete;
  TurnQueue& operator=(const TurnQueue&) = delete;
  ~TurnQueue();

  asio::awaitable<Permit> acquire(CancellationToken token);
  /// As acquire(token); `onEnqueued` runs (outside the queue's lock) when the waiter joins the line, and not at all
  /// when the permit is granted at once or the acquire fails before queueing.
  asio::awaitable<Permit> acquire(CancellationToken token, std::function<void()> onEnqueued);
  /// A permit if one is free and nobody waits; never queues.
  std::optional<Permit> tryAcquire();

  /// Fails every waiter and later acquire with TurnQueueClosedError. Idempotent.
  void close();
  /// As close(), failing them with `error` instead; a second close keeps the first error.
  void close(std::exception_ptr error);

  bool isClosed() const;
  /// The number of queued waiters (holders are not counted).
  std::size_t queueDepth() const;
  /// The number of permits free right now.
  std::size_t available() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvanic
