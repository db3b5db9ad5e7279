#pragma once
// A stream of wake-ups that keeps only the newest: any number of notify() calls made while nobody is waiting
// collapse into one pending wake-up.
//
// Contract:
// - notify() and finish() may be called from any thread; next() from any coroutine on any executor.
// - next() completes on the awaiting coroutine's executor with true once a wake-up is pending (taking it), with false
//   once the signal is finished and no wake-up is pending, and with CancellationError if its token is cancelled
//   first (a wake-up it did not take stays pending).
// - notify() hands its wake-up to the first waiting next(), or leaves it pending (at most one is ever pending).
//   After finish() it does nothing and returns false.
// - finish() is idempotent; a wake-up pending at that moment is still delivered, then next() returns false.
// - The signal must outlive every next() in progress; destroying it completes pending ones with false.

#include <asio/awaitable.hpp>
#include <mutex>

#include "async/cancellation.h"
#include "async/detail/waiters.h"

namespace tolvanic {

class WakeSignal {
 public:
  WakeSignal() = default;
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  ~WakeSignal();

  bool notify();
  void finish();
  bool isFinished() const;
  asio::awaitable<bool> next();
  asio::awaitable<bool> next(CancellationToken token);

 private:
  mutable std::mutex mutex_;
  bool pending_ = false;
  bool finished_ = false;
  detail::WaiterQueue<std::exception_ptr, bool> waiters_{mutex_};
};

}  // namespace tolvanic
