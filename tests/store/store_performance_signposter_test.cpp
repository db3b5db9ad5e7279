/*
 * Exercises the log of timed store operations: an interval is begun with a kind, ended with a row
 * count, and leaves a sample that recentSamples() returns oldest first. Samples within a test
 * carry distinct counts, so the counts alone show which were kept and in what order.
 */
#include "store/store_performance_signposter.h"

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

std::vector<std::int64_t> rowCounts(const StorePerformanceSignposter& signposter) {
  std::vector<std::int64_t> counts;
  for (const auto& sample : signposter.recentSamples()) {
    counts.push_back(sample.rowCount);
  }
  return counts;
}

TEST(StorePerformanceSignposter, CapacityBelowOneKeepsOnlyTheLatestSample) {
  // Both values act as a capacity of 1: the second sample pushes out the first, leaving the count
  // 2.
  for (int capacity : {0, -5}) {
    StorePerformanceSignposter signposter(capacity);
    signposter.beginInterval(StoreOperationKind::queryMessages).end(1);
    signposter.beginInterval(StoreOperationKind::queryMessages).end(2);
    EXPECT_EQ(rowCounts(signposter), std::vector<std::int64_t>{2});
  }
}

TEST(StorePerformanceSignposter, RingDropsTheOldestSample) {
  StorePerformanceSignposter signposter;
  // The default capacity is 256, so of the counts 1 to 257 just the first is pushed out.
  for (int i = 1; i <= 257; ++i) {
    signposter.beginInterval(StoreOperationKind::reconciliationSnapshot).end(i);
  }
  const auto counts = rowCounts(signposter);
  ASSERT_EQ(counts.size(), 256u);
  EXPECT_EQ(counts.front(), 2);
  EXPECT_EQ(counts.back(), 257);
}

TEST(StorePerformanceSignposter, IntervalEndedTwiceGivesTwoSamplesAndUnsetCountIsMinusOne) {
  StorePerformanceSignposter signposter;
  auto interval = signposter.beginInterval(StoreOperationKind::queryMessages);
  // Ending through the state passes no row count, hence the -1. The interval can still be ended
  // again, and both durations run from the same beginning.
  signposter.endInterval(*interval.state);
  interval.end(7);
  const auto samples = signposter.recentSamples();
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].rowCount, -1);
  EXPECT_EQ(samples[1].rowCount, 7);
  EXPECT_EQ(samples[1].kind, StoreOperationKind::queryMessages);
  EXPECT_GE(samples[1].durationMilliseconds, samples[0].durationMilliseconds);
}

TEST(StorePerformanceSignposter, RecentSamplesIsACopyAndResetEmpties) {
  StorePerformanceSignposter signposter;
  signposter.beginInterval(StoreOperationKind::queryMessages).end(1);
  const auto copy = signposter.recentSamples();
  signposter.beginInterval(StoreOperationKind::queryMessages).end(2);
  EXPECT_EQ(copy.size(), 1u);
  signposter.resetSamples();
  EXPECT_TRUE(signposter.recentSamples().empty());
}

TEST(StoreOperationKind, RawTextsMatchExactly) {
  EXPECT_EQ(fromRawText<StoreOperationKind>("queryMessages"), StoreOperationKind::queryMessages);
  EXPECT_EQ(fromRawText<StoreOperationKind>("reconciliationSnapshot"), StoreOperationKind::reconciliationSnapshot);
  EXPECT_EQ(fromRawText<StoreOperationKind>("QueryMessages"), std::nullopt);
}

}  // namespace
}  // namespace tolvanic
