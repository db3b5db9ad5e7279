/*
 * Times store operations on the steady clock and keeps the latest samples in a deque guarded by a
 * mutex. beginInterval hands out a handle with the start time and a pointer back to the
 * signposter, and ending the handle appends one sample.
 */
#include "store/store_performance_signposter.h"

#include <algorithm>

namespace tolvanic {

void StoreOperationInterval::end(std::int64_t rowCount) const {
  state->rowCount = rowCount;
  state->owner->endInterval(*state);
}

// A capacity of 0 or less becomes 1, so the newest sample is kept.
StorePerformanceSignposter::StorePerformanceSignposter(int capacity) : capacity_(std::max(capacity, 1)) {}

StoreOperationInterval StorePerformanceSignposter::beginInterval(StoreOperationKind kind) {
  return StoreOperationInterval{std::make_shared<StoreOperationIntervalState>(
      StoreOperationIntervalState{kind, std::chrono::steady_clock::now(), this, -1})};
}

void StorePerformanceSignposter::endInterval(StoreOperationIntervalState& state) {
  // The clock is read before the lock is taken, so waiting for it doesn't lengthen the sample.
  const auto elapsed = std::chrono::steady_clock::now() - state.startedAt;
  const double milliseconds = std::chrono::duration<double, std::milli>(elapsed).count();
  StoreOperationMeasurement sample{state.kind, milliseconds, state.rowCount, Timestamp::now()};
  std::lock_guard guard(lock_);
  samples_.push_back(sample);
  while (static_cast<int>(samples_.size()) > capacity_) {
    samples_.pop_front();
  }
}

std::vector<StoreOperationMeasurement> StorePerformanceSignposter::recentSamples() const {
  std::lock_guard guard(lock_);
  return {samples_.begin(), samples_.end()};
}

void StorePerformanceSignposter::resetSamples() {
  std::lock_guard guard(lock_);
  samples_.clear();
}

}  // namespace tolvanic
