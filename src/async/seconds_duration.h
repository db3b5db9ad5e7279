#pragma once
// Seconds held as a double turned into whole nanoseconds and moved along a clock without undefined behaviour.
//
// Contract: every function is total. A fraction of a nanosecond is cut toward zero; a value beyond the range of
// std::chrono::nanoseconds is held at its end; NaN gives `whenNotANumber`. Adding to a point in time stops at the
// clock's largest (or smallest) point instead of wrapping.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tolvanic {

inline std::chrono::nanoseconds saturatingNanoseconds(double seconds,
                                                      std::chrono::nanoseconds whenNotANumber = {}) noexcept {
  using Limits = std::numeric_limits<std::int64_t>;
  if (std::isnan(seconds)) return whenNotANumber;
  const double nanoseconds = std::trunc(seconds * 1e9);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (nanoseconds >= 9223372036854775808.0) return std::chrono::nanoseconds(Limits::max());
  if (nanoseconds <= -9223372036854775808.0) return std::chrono::nanoseconds(Limits::min());
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

template <typename Clock, typename Duration>
std::chrono::time_point<Clock, Duration> saturatingAdd(std::chrono::time_point<Clock, Duration> point,
                                                       double seconds) noexcept {
  using Point = std::chrono::time_point<Clock, Duration>;
  const auto step = std::chrono::duration_cast<Duration>(saturatingNanoseconds(seconds));
  const auto since = point.time_since_epoch();
  if (step.count() > 0 && since > Duration::max() - step) return Point(Duration::max());
  if (step.count() < 0 && since < Duration::min() - step) return Point(Duration::min());
  return Point(since + step);
}

}  // namespace tolvanic
