#include "proxy/port_allocator.h"

#include "proxy/loopback_ports.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace tolvanic {
namespace {

// The arithmetic alone: no port is held by anyone.
const PortAllocator::PortIsFree everyPortFree = [](std::int64_t) { return true; };

TEST(PortAllocator, HandsOutPairsInFirstUseOrderAndKeepsThem) {
  PortAllocator allocator(19000, everyPortFree);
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
  PortAllocator allocator(19000, everyPortFree);
  const std::int64_t firstMixedPort = allocator.port("key-0", true) + 1000;
  for (int i = 1; i < 500; ++i) {
    allocator.port("key-" + std::to_string(i), false);
  }
  EXPECT_EQ(allocator.port("key-500", true), firstMixedPort);
}

TEST(PortAllocator, ConcurrentFirstRequestsGiveEveryKeyItsOwnIndex) {
  PortAllocator allocator(1000, everyPortFree);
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

// Ports another program holds: an index whose IMAP, SMTP or mixed port is taken is skipped as a whole, and a key
// keeps what it got even once its old ports come free.
TEST(PortAllocator, SkipsAnIndexWithAnyOfItsThreePortsTakenAndKeepsWhatItGave) {
  struct Row {
    const char* name;
    std::set<std::int64_t> taken;
    std::int64_t expectedImap;
  };
  const std::vector<Row> rows = {
      {"nothing taken", {}, 19000},
      {"IMAP port", {19000}, 19002},
      {"SMTP port", {19001}, 19002},
      {"mixed port", {20001}, 19002},
      {"a port of each of three indices", {19000, 19003, 20005}, 19006},
      {"ports beside the scheme", {19999, 20000, 20002}, 19000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::set<std::int64_t> taken = row.taken;
    PortAllocator allocator(19000, [&taken](std::int64_t port) { return taken.count(port) == 0; });
    EXPECT_EQ(allocator.port("A", false), row.expectedImap);
    EXPECT_EQ(allocator.port("A", true), row.expectedImap + 1);
    taken.clear();
    EXPECT_EQ(allocator.port("A", false), row.expectedImap) << "a key keeps its ports";
    EXPECT_EQ(allocator.port("B", false), row.expectedImap + 2) << "skipped indices are never handed out";
  }
}

TEST(PortAllocator, AKeyWhosePortsTurnOutTakenMovesOnAndKeepsItsNewPorts) {
  std::set<std::int64_t> taken;
  PortAllocator allocator(19000, [&taken](std::int64_t port) { return taken.count(port) == 0; });
  EXPECT_EQ(allocator.port("A", false), 19000);
  EXPECT_EQ(allocator.port("B", false), 19002);

  taken = {19004, 20007};  // the next two indices, held by now
  allocator.skipTakenPorts("A");
  EXPECT_EQ(allocator.port("A", false), 19008);
  EXPECT_EQ(allocator.port("A", true), 19009);
  EXPECT_EQ(allocator.port("B", true), 19003);  // others keep theirs
  taken.clear();
  EXPECT_EQ(allocator.port("A", false), 19008);
  EXPECT_EQ(allocator.port("C", false), 19010);  // A's old index is never given to another key
}

TEST(PortAllocator, WithNothingFreeWithinItsSearchItHandsOutTheNextIndexAnyway) {
  PortAllocator allocator(19000, [](std::int64_t) { return false; });
  EXPECT_EQ(allocator.port("A", false), 19000);
  EXPECT_EQ(allocator.port("B", false), 19002);
  allocator.skipTakenPorts("A");
  EXPECT_EQ(allocator.port("A", false), 19004);
}

TEST(PortAllocator, TheRealCheckSkipsAPortThatAListenerHolds) {
  asio::io_context io;
  asio::ip::tcp::acceptor holder(io, {asio::ip::address_v4::loopback(), 0});
  const std::int64_t held = holder.local_endpoint().port();
  EXPECT_FALSE(loopbackPortIsFree(held));
  EXPECT_FALSE(loopbackPortIsFree(0));
  EXPECT_FALSE(loopbackPortIsFree(65536));
  PortAllocator allocator(held);
  const std::int64_t given = allocator.port("A", false);
  EXPECT_GT(given, held);  // the ports above may be held by others too: only the skip is certain
  EXPECT_EQ((given - held) % 2, 0);
  holder.close();
  EXPECT_TRUE(loopbackPortIsFree(held));
}

}  // namespace
}  // namespace tolvanic
