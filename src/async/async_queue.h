#pragma once
// An unbounded multi-producer, multi-consumer queue whose pop is awaited.
//
// Contract:
// - push() and close() may be called from any thread; pop() from any coroutine on any executor.
// - Every pushed item is delivered exactly once: to one pop(), or it stays queued. Items are delivered in push order.
// - pop() completes on the awaiting coroutine's executor with the next item; with std::nullopt once the queue is
//   closed and drained; with CancellationError if its token is cancelled first (the item it did not take stays queued).
// - close() refuses further pushes (push returns false) but leaves queued items to be popped.
// - The queue must outlive every pop() in progress; destroying it completes pending pops with std::nullopt.

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "async/cancellation.h"
#include "async/detail/waiters.h"

namespace tolvanic {

template <typename T>
class AsyncQueue {
 public:
  AsyncQueue() = default;
  /// A queue that keeps at most the newest `keepNewest` undelivered items: a push onto a full queue drops the
  /// oldest one (for subscribers that may fall behind a publisher that must never wait).
  explicit AsyncQueue(std::size_t keepNewest) : limit_(keepNewest) {}
  AsyncQueue(const AsyncQueue&) = delete;
  AsyncQueue& operator=(const AsyncQueue&) = delete;
  ~AsyncQueue() { close(); }

  /// Adds `value`, handing it straight to the longest-waiting pop if there is one. Returns false when the queue is
  /// closed; the value is then discarded.
  bool push(T value) {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    if (poppers_.empty()) {
      if (items_.size() >= limit_) items_.pop_front();
      items_.push_back(std::move(value));
      return true;
    }
    auto popper = poppers_.takeFirst();
    lock.unlock();
    popper.complete(nullptr, std::optional<T>(std::move(value)));
    return true;
  }

  /// The next item; std::nullopt when closed and drained.
  asio::awaitable<std::optional<T>> pop() {
    const CancellationToken never;
    return pop(never);
  }
  asio::awaitable<std::optional<T>> pop(CancellationToken token) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, std::optional<T>)>(
        [this, token = std::move(token)](auto handler) {
          std::unique_lock lock(mutex_);
          if (!items_.empty() || closed_ || token.isCancelled()) {
            auto result = takeNowLocked(token);
            lock.unlock();
            detail::PendingCompletion<std::exception_ptr, std::optional<T>>(std::move(handler))
                .complete(result.first, std::move(result.second));
            return;
          }
          poppers_.add(lock, std::move(handler), token);
        },
        asio::use_awaitable);
  }

  /// The next item if one is queued now.
  std::optional<T> tryPop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  /// Refuses further pushes; pending pops of an empty queue complete with std::nullopt. Idempotent.
  void close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    auto woken = poppers_.takeAll();
    lock.unlock();
    for (auto& popper : woken) popper.complete(nullptr, std::nullopt);
  }

  bool isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  std::pair<std::exception_ptr, std::optional<T>> takeNowLocked(const CancellationToken& token) {
    if (token.isCancelled()) return {std::make_exception_ptr(CancellationError()), std::nullopt};
    if (items_.empty()) return {nullptr, std::nullopt};
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return {nullptr, std::move(item)};
  }

  mutable std::mutex mutex_;
  std::deque<T> items_;
  bool closed_ = false;
  std::size_t limit_ = static_cast<std::size_t>(-1);
  detail::WaiterQueue<std::exception_ptr, std::optional<T>> poppers_{mutex_};
};

}  // namespace tolvanic
