/*
 * Hands out a fixed number of turns in arrival order. The queue object and the permits it grants
 * share one State through shared_ptr, so a permit can still be returned after the queue is gone.
 * acquire() suspends its coroutine and passes the completion handler to State::enqueue, which
 * completes it at once or parks it in the waiter list; a later release or close takes it from
 * there. One mutex guards the whole State, and handlers are completed only after it is unlocked.
 */
#include "async/turn_queue.h"

#include <mutex>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>

#include "async/detail/waiters.h"

namespace tolvanic {

struct TurnQueue::State : std::enable_shared_from_this<TurnQueue::State> {
  explicit State(std::size_t permits) : free(permits) {}

  // Grants at once, fails at once, or queues `handler`; `onEnqueued` runs after the lock is released.
  template <typename Handler>
  void enqueue(Handler&& handler, const CancellationToken& token, const std::function<void()>& onEnqueued) {
    std::unique_lock lock(mutex);
    std::exception_ptr failure;
    if (token.isCancelled()) {
      // The failure is only noted here, so that the handler completes below, after the unlock.
      failure = std::make_exception_ptr(CancellationError());
    } else if (closed) {
      // Being closed is tested before the free count, so a closed queue refuses newcomers even
      // with permits left.
      failure = closed;
    } else if (free > 0 && waiters.empty()) {
      --free;
      lock.unlock();
      // The permit exists before the handler runs, so if the handler is dropped, the permit's
      // destructor returns the turn. That destructor locks `mutex`, hence the unlock first.
      Completion(std::forward<Handler>(handler)).complete(nullptr, Permit(shared_from_this()));
      return;
    }
    if (failure) {
      lock.unlock();
      Completion(std::forward<Handler>(handler)).complete(failure, Permit());
      return;
    }
    waiters.add(lock, std::forward<Handler>(handler), token);
    lock.unlock();
    // The mutex is free here, so the callback may call queueDepth(); the waiter may already have
    // been served by then.
    if (onEnqueued) onEnqueued();
  }

  // With one permit: A acquires (`free` 1 to 0) and B queues. A's release hands the turn to B with
  // `free` still 0; B's release finds no waiter and sets `free` to 1.
  void release() {
    std::unique_lock lock(mutex);
    if (waiters.empty()) {
      ++free;
      return;
    }
    auto next = waiters.takeFirst();
    lock.unlock();
    // The permit passes straight on: `free` never rises in between, so no newcomer can take it.
    next.complete(nullptr, Permit(shared_from_this()));
  }

  void close(std::exception_ptr error) {
    std::unique_lock lock(mutex);
    if (closed) return;
    closed = std::move(error);
    auto failed = waiters.takeAll();
    // Copied under the lock, because `closed` must not be read once the mutex is released.
    auto reason = closed;
    lock.unlock();
    for (auto& waiter : failed) waiter.complete(reason, Permit());
  }

  using Completion = detail::PendingCompletion<std::exception_ptr, Permit>;

  mutable std::mutex mutex;
  std::size_t free;
  // Null while the queue is open, then the first close error: both the flag and the reason given
  // to waiters.
  std::exception_ptr closed;
  detail::WaiterQueue<std::exception_ptr, Permit> waiters{mutex};
};

// The turn already held is given back before the other is taken over; without the self-check, a
// self-move would lose it.
TurnQueue::Permit& TurnQueue::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void TurnQueue::Permit::release() noexcept {
  // Emptying `state_` first makes a second release do nothing, and the local pointer keeps the
  // State alive through the call even if this permit was its last owner.
  if (auto state = std::exchange(state_, nullptr)) state->release();
}

TurnQueue::TurnQueue(std::size_t permits) : state_(std::make_shared<State>(permits)) {}

TurnQueue::~TurnQueue() { close(); }

asio::awaitable<TurnQueue::Permit> TurnQueue::acquire(CancellationToken token) {
  const std::function<void()> none;  // named (g++ 12 rule, async/actor.h)
  co_return co_await acquire(std::move(token), none);
}

asio::awaitable<TurnQueue::Permit> TurnQueue::acquire(CancellationToken token, std::function<void()> onEnqueued) {
  token.throwIfCancelled();
  // Held until this coroutine resumes, so the state outlives the waiter's cancellation registration even when the
  // queue goes first.
  auto state = state_;
  // The references stay valid because `token` and `onEnqueued` live in this coroutine's frame,
  // which is suspended until the handler completes.
  auto initiation = [raw = state.get(), &token, &onEnqueued](auto handler) {
    raw->enqueue(std::move(handler), token, onEnqueued);
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, Permit)>(
      initiation, asio::use_awaitable);
}

std::optional<TurnQueue::Permit> TurnQueue::tryAcquire() {
  std::lock_guard lock(state_->mutex);
  if (state_->closed || state_->free == 0 || !state_->waiters.empty()) return std::nullopt;
  --state_->free;
  return Permit(state_);
}

void TurnQueue::close() { close(std::make_exception_ptr(TurnQueueClosedError())); }

void TurnQueue::close(std::exception_ptr error) { state_->close(std::move(error)); }

bool TurnQueue::isClosed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed != nullptr;
}

std::size_t TurnQueue::queueDepth() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiters.size();
}

std::size_t TurnQueue::available() const {
  std::lock_guard lock(state_->mutex);
  return state_->free;
}

}  // namespace tolvanic
