#pragma once
// A time-out for blocking work that cannot race a timer itself (a thread that waits on a child process): a token
// cancelled once `limit` of the sleeper's time has passed, which the work registers on. The sleep runs on `executor`,
// so a test's ManualClock drives it; dropping the alarm disarms it.

#include <asio/any_io_executor.hpp>

#include <chrono>

#include "async/cancellation.h"
#include "async/clock.h"

namespace tolvanic {

class Alarm {
 public:
  Alarm(const asio::any_io_executor& executor, Sleeper& sleeper, std::chrono::nanoseconds limit);
  ~Alarm();
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

  // Cancelled once the limit has passed.
  CancellationToken rung() const { return rung_.token(); }

 private:
  CancellationSource rung_;
  CancellationSource disarmed_;
};

}  // namespace tolvanic
