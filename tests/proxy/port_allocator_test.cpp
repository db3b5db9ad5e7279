#include "proxy/port_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace tolvanic {
namespace {

TEST(PortAllocator, HandsOutPairsInFirstUseOrderAndKeepsThem) {
  PortAllocator allocator(19000);
  struct Row {
    std::string key;
    bool secondary;
    std::int64_t expected;
  };
  const std::vector<Row> rows = {
      {"A", false, 19000}, {"A", true, 19001},
      {"B", true, 19003},  // first asked for its secondary port: still takes the next index
      {"B", false, 19002}, {"C", false, 19004},
      {"A", true, 19001},   // unchanged however many keys came after
      {"a", false, 19006},  // exact text: lower case is another key
  };
  for (const auto& row : rows) {
    EXPECT_EQ(allocator.port(row.key, row.secondary), row.expected) << row.key << " secondary=" << row.secondary;
  }
}

TEST(PortAllocator, IndexFiveHundredMeetsTheFirstMixedPort) {
  PortAllocator allocator(19000);
  const std::int64_t firstMixedPort = allocator.port("key-0", true) + 1000;
  for (int i = 1; i < 500; ++i) {
    allocator.port("key-" + std::to_string(i), false);
  }
  EXPECT_EQ(allocator.port("key-500", true), firstMixedPort);
}

TEST(PortAllocator, ConcurrentFirstRequestsGiveEveryKeyItsOwnIndex) {
  PortAllocator allocator(1000);
  constexpr int kThreads = 8;
  constexpr int kKeysPerThread = 200;
  std::vector<std::vector<std::int64_t>> ports(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeysPerThread; ++k) {
        ports[t].push_back(allocator.port(std::to_string(t) + "/" + std::to_string(k), false));
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  std::vector<std::int64_t> all;
  for (const auto& list : ports) {
    all.insert(all.end(), list.begin(), list.end());
  }
  std::sort(all.begin(), all.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(all[i], 1000 + 2 * static_cast<std::int64_t>(i));
  }
}

}  // namespace
}  // namespace tolvanic
