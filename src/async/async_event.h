#pragma once
// A manual-reset event: coroutines wait until it is set.
//
// Contract: set(), reset() and isSet() from any thread; wait() from any coroutine. wait() completes on the awaiting
// coroutine's executor once the event is set (at once if it is), or throws CancellationError if its token is
// cancelled first. set() wakes every waiter present at that moment. The event must outlive every wait in progress;
// destroying it wakes pending waiters with CancellationError.

#include <asio/awaitable.hpp>
#include <mutex>

#include "async/cancellation.h"
#include "async/detail/waiters.h"

namespace tolvanic {

class AsyncEvent {
 public:
  AsyncEvent() = default;
  AsyncEvent(const AsyncEvent&) = delete;
  AsyncEvent& operator=(const AsyncEvent&) = delete;
  ~AsyncEvent();

  void set();
  void reset();
  bool isSet() const;
  asio::awaitable<void> wait(CancellationToken token);
  asio::awaitable<void> wait();

 private:
  mutable std::mutex mutex_;
  bool set_ = false;
  detail::WaiterQueue<std::exception_ptr> waiters_{mutex_};
};

}  // namespace tolvanic
