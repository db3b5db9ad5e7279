/*
 * Keeps a flag and a queue of suspended coroutines under one mutex; waiters are taken out under
 * the lock and completed after its release.
 */
#include "async/async_event.h"

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>

namespace tolvanic {

AsyncEvent::~AsyncEvent() {
  std::unique_lock lock(mutex_);
  auto pending = waiters_.takeAll();
  lock.unlock();
  for (auto& waiter : pending) waiter.complete(std::make_exception_ptr(CancellationError()));
}

void AsyncEvent::set() {
  std::unique_lock lock(mutex_);
  set_ = true;
  auto woken = waiters_.takeAll();
  lock.unlock();
  for (auto& waiter : woken) waiter.complete(nullptr);
}

// Waiters that set() has already taken still complete normally; only later wait() calls suspend.
void AsyncEvent::reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool AsyncEvent::isSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

asio::awaitable<void> AsyncEvent::wait() {
  const CancellationToken never;
  return wait(never);
}

asio::awaitable<void> AsyncEvent::wait(CancellationToken token) {
  token.throwIfCancelled();
  auto initiation = [this, &token](auto handler) {
    // The flag is tested and the waiter handed to the queue under one lock, so a set() on another
    // thread cannot slip in between and miss it.
    std::unique_lock lock(mutex_);
    if (set_) {
      lock.unlock();
      detail::PendingCompletion<std::exception_ptr>(std::move(handler)).complete(nullptr);
      return;
    }
    waiters_.add(lock, std::move(handler), token);
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(initiation,
                                                                                          asio::use_awaitable);
}

}  // namespace tolvanic
