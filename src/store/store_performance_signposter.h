#pragma once

#include "common/timestamp.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvanic {

enum class StoreOperationKind { queryMessages, reconciliationSnapshot };

std::string_view rawText(StoreOperationKind kind);
std::optional<StoreOperationKind> storeOperationKindFromRawText(std::string_view text);
inline constexpr StoreOperationKind allStoreOperationKinds[] = {
    StoreOperationKind::queryMessages, StoreOperationKind::reconciliationSnapshot};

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
