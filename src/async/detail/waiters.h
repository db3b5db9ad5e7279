#pragma once
// Building blocks of the kit's awaitable primitives: a stored completion handler, and a queue of waiting handlers
// that a CancellationToken can take back out.
//
// Contract: a PendingCompletion is completed at most once, from any thread; the handler always runs through a post
// to its own associated executor (never inline), and that executor counts as busy until it has run. The handler
// starts only once the completing thread is done with the executor's context, so the context may go as soon as the
// handler has run. A WaiterQueue is
// guarded by its owner's mutex; registrations are only ever destroyed with that mutex released, so a cancellation
// callback blocked on the mutex can never deadlock against them.

#include <asio/associated_executor.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "async/cancellation.h"

namespace tolvanic::detail {

template <typename... Args>
class PendingCompletion {
 public:
  PendingCompletion() = default;

  template <typename Handler>
  explicit PendingCompletion(Handler&& handler)
      : impl_(std::make_unique<Impl<std::decay_t<Handler>>>(std::forward<Handler>(handler))) {}

  explicit operator bool() const noexcept { return impl_ != nullptr; }

  /// Posts the handler with `args`; `keep` is released on the handler's executor just before the handler runs.
  void complete(Args... args, CancellationRegistration keep = {}) {
    auto impl = std::move(impl_);
    impl->post(std::move(keep), std::move(args)...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void post(CancellationRegistration keep, Args&&... args) = 0;
  };

  template <typename Handler>
  struct Impl final : Base {
    explicit Impl(Handler h)
        : handler(std::move(h)),
          work(asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked)) {}

    void post(CancellationRegistration keep, Args&&... args) override {
      // Posted through an untracked copy, and the handler waits until this thread has left post(): asio wakes the
      // loop's thread only after unlocking its queue, so a loop that ran the handler and ended at once could
      // otherwise go while post() still signals it. Only the tracked copy inside the handler keeps the context busy,
      // and nothing of the context is touched here after the handler ran.
      auto left = std::make_shared<std::atomic<bool>>(false);
      auto executor = asio::prefer(work, asio::execution::outstanding_work.untracked);
      asio::post(executor, [handler = std::move(handler), work = std::move(work), keep = std::move(keep), left,
                            ... args = std::move(args)]() mutable {
        left->wait(false, std::memory_order_acquire);
        keep.reset();
        std::move(handler)(std::move(args)...);
      });
      left->store(true, std::memory_order_release);
      left->notify_one();
    }

    Handler handler;
    std::decay_t<decltype(asio::prefer(asio::get_associated_executor(std::declval<Handler&>()),
                                       asio::execution::outstanding_work.tracked))>
        work;
  };

  std::unique_ptr<Base> impl_;
};

/// Handlers waiting on an owner's condition, ordered by (key, arrival). The owner's mutex guards it.
/// Every handler's first argument is an std::exception_ptr: a cancelled waiter completes with CancellationError.
template <typename... Args>
class WaiterQueue {
 public:
  using Key = std::int64_t;

  class Waiter {
   public:
    Key key() const noexcept { return key_; }
    void complete(Args... args) { completion_.complete(std::move(args)..., std::move(registration_)); }

   private:
    friend class WaiterQueue;
    Key key_ = 0;
    PendingCompletion<Args...> completion_;
    CancellationRegistration registration_;
  };

  explicit WaiterQueue(std::mutex& mutex) : mutex_(mutex) {}
  WaiterQueue(const WaiterQueue&) = delete;
  WaiterQueue& operator=(const WaiterQueue&) = delete;

  /// Drops waiters that were never completed (their coroutines are destroyed unresumed). Owners complete their
  /// waiters before this runs where that matters.
  ~WaiterQueue() {
    std::unique_lock lock(mutex_);
    auto rest = std::move(waiters_);
    waiters_.clear();
    lock.unlock();
  }

  /// Adds a waiter; `lock` holds the owner's mutex and is held again on return (it is released in between to
  /// register on `token`, so call this last). If the token is already cancelled the handler completes with
  /// CancellationError.
  template <typename Handler>
  void add(std::unique_lock<std::mutex>& lock, Handler&& handler, const CancellationToken& token, Key key = 0) {
    const auto id = std::make_pair(key, next_++);
    Waiter waiter;
    waiter.key_ = key;
    waiter.completion_ = PendingCompletion<Args...>(std::forward<Handler>(handler));
    waiters_.emplace(id, std::move(waiter));
    if (!token.canBeCancelled()) return;
    lock.unlock();
    auto registration = token.onCancel([this, id] { cancel(id); });
    lock.lock();
    if (auto found = waiters_.find(id); found != waiters_.end()) {
      found->second.registration_ = std::move(registration);
    } else {
      lock.unlock();
      registration.reset();
      lock.lock();
    }
  }

  bool empty() const noexcept { return waiters_.empty(); }
  std::size_t size() const noexcept { return waiters_.size(); }
  /// True when a waiter with `key` is queued.
  bool contains(Key key) const {
    auto found = waiters_.lower_bound({key, 0});
    return found != waiters_.end() && found->first.first == key;
  }
  /// Key of the first waiter; only when not empty.
  Key firstKey() const { return waiters_.begin()->first.first; }

  /// Removes and returns the first waiter; only when not empty.
  Waiter takeFirst() {
    auto node = waiters_.extract(waiters_.begin());
    return std::move(node.mapped());
  }

  std::vector<Waiter> takeAll() {
    std::vector<Waiter> taken;
    taken.reserve(waiters_.size());
    for (auto& entry : waiters_) taken.push_back(std::move(entry.second));
    waiters_.clear();
    return taken;
  }

 private:
  void cancel(std::pair<Key, std::uint64_t> id) {
    std::unique_lock lock(mutex_);
    auto found = waiters_.find(id);
    if (found == waiters_.end()) return;
    auto node = waiters_.extract(found);
    lock.unlock();
    completeCancelled(node.mapped());
  }

  template <typename First, typename... Rest>
  struct Cancelled {
    // Values after the error are ignored by the receiver; they only have to be constructible.
    static void complete(Waiter& waiter) { waiter.complete(std::make_exception_ptr(CancellationError()), Rest{}...); }
  };

  static void completeCancelled(Waiter& waiter) { Cancelled<Args...>::complete(waiter); }

  std::mutex& mutex_;
  std::uint64_t next_ = 0;
  std::map<std::pair<Key, std::uint64_t>, Waiter> waiters_;
};

}  // namespace tolvanic::detail
