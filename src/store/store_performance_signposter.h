#pragma once

#include "common/timestamp.h"
#include "domain/enum_text.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvanic {

// The raw text is also the interval's name.
enum class StoreOperationKind { queryMessages, reconciliationSnapshot };

template <>
struct EnumTexts<StoreOperationKind> {
  static constexpr std::string_view name = "StoreOperationKind";
  static constexpr std::array<std::string_view, 2> texts{"queryMessages", "reconciliationSnapshot"};
};

struct StoreOperationMeasurement {
  StoreOperationKind kind;
  double durationMilliseconds = 0;
  std::int64_t rowCount = -1;
  Timestamp recordedAt;

  friend bool operator==(const StoreOperationMeasurement&, const StoreOperationMeasurement&) = default;
};

class StorePerformanceSignposter;

struct StoreOperationIntervalState {
  StoreOperationKind kind;
  std::chrono::steady_clock::time_point startedAt;
  StorePerformanceSignposter* owner;  // not owning: the signposter outlives its intervals
  std::int64_t rowCount = -1;
};

// The handle of one open measurement; copies share the state.
struct StoreOperationInterval {
  std::shared_ptr<StoreOperationIntervalState> state;

  void end(std::int64_t rowCount) const;
};

// Duration samples of the store's heaviest operations, kept in a small ring for benchmarks and diagnostics.
// Linux has no signpost facility, so the interval markers themselves are left out; the samples are still taken.
// Safe to use from any thread.
class StorePerformanceSignposter {
 public:
  static constexpr const char* subsystem = "com.tolvanic.store";
  static constexpr const char* category = "performance";
  static constexpr int defaultCapacity = 256;

  explicit StorePerformanceSignposter(int capacity = defaultCapacity);

  StoreOperationInterval beginInterval(StoreOperationKind kind);
  void endInterval(StoreOperationIntervalState& state);

  std::vector<StoreOperationMeasurement> recentSamples() const;
  void resetSamples();
  int capacity() const { return capacity_; }

 private:
  mutable std::mutex lock_;
  std::deque<StoreOperationMeasurement> samples_;
  int capacity_;
};

}  // namespace tolvanic
