/*
 * Checks that a queue hands each item to one taker, in push order, and what closing, a size limit
 * and cancellation change. Coroutines take items with pop(), which waits, while plain code uses
 * tryPop(), which does not; both give an empty optional when there is nothing to return. One test
 * shares the queue between real threads and a pool, and the others step a single io_context so
 * that the order of events is fixed.
 */
#include "async/async_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "async/task.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

TEST(AsyncQueue, ItemsPushedFromManyThreadsArePoppedExactlyOnce) {
  constexpr int producers = 4;
  constexpr int itemsEach = 500;
  asio::thread_pool pool(4);
  AsyncQueue<int> queue;
  std::mutex mutex;
  // One slot for each value: producer 3's last push is 3 * 500 + 499 = 1999, the last index. A
  // lost item leaves a 0 and a duplicate a 2, and the count of ones below notices both.
  std::vector<int> seen(producers * itemsEach, 0);

  std::vector<Task<void>> consumers;
  for (int c = 0; c < 3; ++c) {
    consumers.push_back(spawn(pool.get_executor(), {}, [&]() -> asio::awaitable<void> {
      while (auto item = co_await queue.pop()) {
        std::lock_guard lock(mutex);
        ++seen[*item];
      }
    }));
  }
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < itemsEach; ++i) EXPECT_TRUE(queue.push(p * itemsEach + i));
    });
  }
  for (auto& thread : threads) thread.join();
  // A closed queue refuses pushes, so this has to follow the joins. The consumers then drain what
  // is left and leave their loops on the empty optional.
  queue.close();
  // The count below reads seen without the mutex, so the consumers must have finished first.
  runOnExecutor(pool.get_executor(), [&]() -> asio::awaitable<void> {
    for (auto& consumer : consumers) co_await consumer.result();
  });
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), producers * itemsEach);
}

TEST(AsyncQueue, DeliversInPushOrderAndDrainsAfterClose) {
  asio::io_context context;
  AsyncQueue<std::unique_ptr<int>> queue;
  queue.push(std::make_unique<int>(1));
  queue.push(std::make_unique<int>(2));
  queue.close();
  EXPECT_FALSE(queue.push(std::make_unique<int>(3)));
  auto drained = runOnContext(context, [&]() -> asio::awaitable<std::vector<int>> {
    std::vector<int> values;
    while (auto item = co_await queue.pop()) values.push_back(**item);
    co_return values;
  });
  EXPECT_EQ(drained, (std::vector<int>{1, 2}));
}

TEST(AsyncQueue, BoundedQueueKeepsTheNewestItems) {
  asio::io_context context;
  AsyncQueue<int> queue(3);
  // Ten pushes into three places drop 1 to 7 from the front, yet a push that displaces an older
  // item still returns true.
  for (int i = 1; i <= 10; ++i) EXPECT_TRUE(queue.push(i));
  EXPECT_EQ(queue.size(), 3u);
  std::vector<int> popped;
  while (auto item = queue.tryPop()) popped.push_back(*item);
  EXPECT_EQ(popped, (std::vector<int>{8, 9, 10}));
  // A waiting popper takes the item at once; nothing is dropped for it.
  auto waiting = [&]() -> asio::awaitable<std::optional<int>> { co_return co_await queue.pop(); };
  auto task = spawn(context.get_executor(), {}, waiting);
  context.poll();
  queue.push(11);
  EXPECT_EQ(runOnContext(context, [&]() -> asio::awaitable<std::optional<int>> { co_return co_await task.result(); }),
            11);
}

TEST(AsyncQueue, CancelledPopLeavesTheNextItemQueued) {
  asio::io_context context;
  AsyncQueue<int> queue;
  CancellationSource source;
  auto popper =
      spawn(context.get_executor(), source.token(), [&](CancellationToken token) { return queue.pop(token); });
  context.poll();
  source.cancel();
  // The context has not run since the cancel, so the popper's coroutine may still be waiting to
  // resume. The item must not be handed to it, or it would be lost with the exception.
  queue.push(5);
  EXPECT_THROW(runOnContext(context, [&] { return popper.result(); }), CancellationError);
  EXPECT_EQ(queue.tryPop(), 5);
}

TEST(AsyncQueue, CloseWakesWaitingPoppers) {
  asio::io_context context;
  AsyncQueue<int> queue;
  auto popper = spawn(context.get_executor(), {}, [&] { return queue.pop(); });
  context.poll();
  queue.close();
  EXPECT_EQ(runOnContext(context, [&] { return popper.result(); }), std::nullopt);
}

}  // namespace
}  // namespace tolvanic
