/*
 * Delivers wake-ups to coroutines, remembering at most one when nobody waits. notify() either
 * completes the first parked next() or sets `pending_`, which a later next() consumes. finish()
 * releases the parked ones with false, and one mutex guards both flags and the waiter list.
 */
#include "async/wake_signal.h"

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>

namespace tolvanic {

WakeSignal::~WakeSignal() { finish(); }

bool WakeSignal::notify() {
  std::unique_lock lock(mutex_);
  if (finished_) return false;
  if (waiters_.empty()) {
    // Three calls with nobody waiting still leave one flag, so one next() returns true and the
    // following one waits.
    pending_ = true;
    return true;
  }
  auto waiter = waiters_.takeFirst();
  lock.unlock();
  waiter.complete(nullptr, true);
  return true;
}

void WakeSignal::finish() {
  std::unique_lock lock(mutex_);
  // `pending_` is left untouched, so a wake-up stored earlier can still be taken.
  finished_ = true;
  auto woken = waiters_.takeAll();
  lock.unlock();
  for (auto& waiter : woken) waiter.complete(nullptr, false);
}

bool WakeSignal::isFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

asio::awaitable<bool> WakeSignal::next() {
  CancellationToken never;
  co_return co_await next(never);
}

asio::awaitable<bool> WakeSignal::next(CancellationToken token) {
  token.throwIfCancelled();
  auto initiation = [this, &token](auto handler) {
    std::unique_lock lock(mutex_);
    if (pending_ || finished_) {
      // A pending wake-up wins over the finished state: with both set, this call yields true and
      // the next one false.
      const bool woken = pending_;
      pending_ = false;
      lock.unlock();
      detail::PendingCompletion<std::exception_ptr, bool>(std::move(handler)).complete(nullptr, woken);
      return;
    }
    // The lock is held from the flag test into the queueing; a gap would let notify() store a
    // wake-up while this waiter goes to sleep.
    waiters_.add(lock, std::move(handler), token);
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, bool)>(
      initiation, asio::use_awaitable);
}

}  // namespace tolvanic
