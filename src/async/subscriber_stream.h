#pragma once
// One subscriber's stream of published values, read from a queue that keeps the newest undelivered items.
//
// Contract:
// - The publisher holds the queue and pushes without waiting (a full queue drops its oldest item); the subscriber
//   reads with next() or tryNext(). Nothing published before the stream was made is in it.
// - Dropping the stream (or moving another one into it) ends the subscription: `onEnd` runs once, on the thread that
//   drops it, and must only hand the removal to the publisher (post to its strand), never touch its state directly.

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "async/async_queue.h"
#include "async/cancellation.h"

namespace tolvanic {

template <typename T>
class SubscriberStream {
 public:
  SubscriberStream() = default;  // an empty stream, for moving into
  SubscriberStream(std::shared_ptr<AsyncQueue<T>> queue, std::function<void()> onEnd)
      : queue_(std::move(queue)), onEnd_(std::move(onEnd)) {}
  SubscriberStream(SubscriberStream&&) noexcept = default;
  SubscriberStream& operator=(SubscriberStream&& other) noexcept {
    if (this != &other) {
      end();
      queue_ = std::move(other.queue_);
      onEnd_ = std::exchange(other.onEnd_, nullptr);
    }
    return *this;
  }
  SubscriberStream(const SubscriberStream&) = delete;
  SubscriberStream& operator=(const SubscriberStream&) = delete;
  ~SubscriberStream() { end(); }

  /// The next value (waits for one); CancellationError when `token` fires first.
  asio::awaitable<std::optional<T>> next(CancellationToken token) { return queue_->pop(std::move(token)); }
  asio::awaitable<std::optional<T>> next() {
    const CancellationToken never;
    return next(never);
  }
  std::optional<T> tryNext() { return queue_->tryPop(); }

 private:
  void end() {
    if (auto onEnd = std::exchange(onEnd_, nullptr)) onEnd();
  }

  std::shared_ptr<AsyncQueue<T>> queue_;
  std::function<void()> onEnd_;
};

}  // namespace tolvanic
