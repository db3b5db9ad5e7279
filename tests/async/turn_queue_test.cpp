/*
 * Checks a queue that hands out a fixed number of permits in arrival order. A waiter leaves the
 * line by being granted, by cancellation, or by the queue closing, and after each of these the
 * number of available permits must add up again. Permits return when released or destroyed, which
 * passes the turn to the next waiter. Thread pools are used where real contention or racing
 * matters, and an io_context where a test needs to stop at an exact point, such as a grant posted
 * but not yet received.
 */
#include "async/turn_queue.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "async/task.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

// A type of its own shows that waiters receive the very error given to close() and not the default
// one.
class GateShut : public std::runtime_error {
 public:
  GateShut() : std::runtime_error("shut") {}
};

// A waiter on a multi-threaded executor that records its grant and gives the permit back at once.
struct Line {
  asio::thread_pool pool{4};
  TurnQueue queue{1};
  std::mutex mutex;
  std::vector<int> granted;

  // Starts waiter `id` and returns once it has joined the line.
  Task<void> join(int id, CancellationToken parent = {}) {
    // Shared ownership keeps the promise alive while the waiter's callback is still inside
    // set_value(), even if join() has already woken up and returned.
    auto enqueued = std::make_shared<std::promise<void>>();
    auto joined = enqueued->get_future();
    auto task = spawn(pool.get_executor(), parent,
                      [this, id, enqueued](CancellationToken token) { return wait(id, token, enqueued); });
    // Without this wait the pool's threads could enqueue successive waiters in a different order
    // from the calls, and the arrival order would be unknown to the test.
    joined.wait();
    return task;
  }

  asio::awaitable<void> wait(int id, CancellationToken token, std::shared_ptr<std::promise<void>> enqueued) {
    auto onEnqueued = [enqueued] { enqueued->set_value(); };
    auto permit = co_await queue.acquire(token, onEnqueued);
    // Declared after the permit and so destroyed before it: `granted` is written while the permit
    // is still held, which keeps its order the same as the order of the grants.
    std::lock_guard lock(mutex);
    granted.push_back(id);
  }

  template <typename T>
  void finish(Task<T>& task) {
    runOnExecutor(pool.get_executor(), [&]() -> asio::awaitable<void> { co_await task.result(); });
  }
};

TEST(TurnQueue, ServesWaitersInArrivalOrderAndACancelledWaiterLeavesTheLine) {
  Line line;
  auto holder = line.queue.tryAcquire();
  ASSERT_TRUE(holder);
  EXPECT_FALSE(line.queue.tryAcquire()) << "a single permit is held";

  CancellationSource cancelB;
  std::vector<Task<void>> waiters;
  waiters.push_back(line.join(1));
  waiters.push_back(line.join(2, cancelB.token()));
  waiters.push_back(line.join(3));
  waiters.push_back(line.join(4));
  EXPECT_EQ(line.queue.queueDepth(), 4u);

  cancelB.cancel();
  // Awaiting the cancelled waiter first makes sure that it has left the line before the depth is
  // read.
  EXPECT_THROW(line.finish(waiters[1]), CancellationError);
  EXPECT_EQ(line.queue.queueDepth(), 3u);
  EXPECT_EQ(line.queue.available(), 0u) << "the cancelled waiter consumed nothing";

  holder->release();
  // Indices 0, 2 and 3 are waiters 1, 3 and 4. Each gives the permit back as its coroutine ends,
  // which lets the next one in.
  for (auto index : {0, 2, 3}) line.finish(waiters[index]);
  EXPECT_EQ(line.granted, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(line.queue.queueDepth(), 0u);
  EXPECT_EQ(line.queue.available(), 1u);
}

TEST(TurnQueue, NeverLetsMoreHoldersInThanPermitsUnderContention) {
  for (std::size_t permits : {1u, 3u}) {
    SCOPED_TRACE(permits);
    asio::thread_pool pool(4);
    TurnQueue queue(permits);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> turns{0};
    std::vector<Task<void>> workers;
    for (int w = 0; w < 8; ++w) {
      workers.push_back(spawn(pool.get_executor(), {}, [&]() -> asio::awaitable<void> {
        const CancellationToken never;
        for (int i = 0; i < 200; ++i) {
          auto permit = co_await queue.acquire(never);
          const int now = ++inside;
          int seen = most.load();
          // Raises `most` to `now` if that is higher. A failed exchange reloads `seen`: with now =
          // 3 and most = 2 the loop stores 3, but if another worker stored 3 first, `seen` becomes
          // 3 and the loop stops.
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          ++turns;
          // Lowered before the permit is destroyed at the end of the loop body, so a worker that
          // has given its permit back is no longer counted as inside.
          --inside;
        }
      }));
    }
    runOnExecutor(pool.get_executor(), [&]() -> asio::awaitable<void> {
      for (auto& worker : workers) co_await worker.result();
    });
    EXPECT_EQ(turns.load(), 8 * 200);
    // An upper bound and not an equality, since the scheduler need not bring three workers inside
    // together.
    EXPECT_LE(most.load(), static_cast<int>(permits));
    EXPECT_EQ(queue.available(), permits);
    EXPECT_EQ(queue.queueDepth(), 0u);
  }
}

// A cancellation that races the hand-over either leaves the waiter granted (it then gives the permit back) or
// removes it from the line; in neither case is the permit lost.
TEST(TurnQueue, CancellationRacingReleaseNeverLosesThePermit) {
  asio::thread_pool pool(4);
  TurnQueue queue(1);
  int granted = 0;
  int cancelled = 0;
  for (int round = 0; round < 300; ++round) {
    auto holder = queue.tryAcquire();
    ASSERT_TRUE(holder);
    CancellationSource source;
    auto enqueued = std::make_shared<std::promise<void>>();
    auto joined = enqueued->get_future();
    auto waiter = spawn(pool.get_executor(), source.token(), [&, enqueued](CancellationToken token) {
      auto onEnqueued = [enqueued] { enqueued->set_value(); };
      return queue.acquire(token, onEnqueued);
    });
    joined.wait();
    // Cancelling on a separate thread while this one releases lets either reach the queue first,
    // so repeated rounds can meet both orders.
    std::thread canceller([&] { source.cancel(); });
    holder->release();
    canceller.join();
    try {
      // A granted permit is destroyed at the end of the try block, so the check after it has to
      // find one available permit on both paths.
      auto permit = runOnExecutor(pool.get_executor(), [&] { return waiter.result(); });
      ++granted;
    } catch (const CancellationError&) {
      ++cancelled;
    }
    ASSERT_EQ(queue.available(), 1u) << "round " << round;
  }
  // How the rounds split depends on thread timing, so only the sum is fixed.
  EXPECT_EQ(granted + cancelled, 300);
}

TEST(TurnQueue, CloseFailsWaitersAndLaterAcquiresWhileTheHolderFinishes) {
  Line line;
  auto holder = line.queue.tryAcquire();
  std::vector<Task<void>> waiters;
  waiters.push_back(line.join(1));
  waiters.push_back(line.join(2));

  line.queue.close(std::make_exception_ptr(GateShut()));
  line.queue.close();  // the first error stays
  for (auto& waiter : waiters) EXPECT_THROW(line.finish(waiter), GateShut);
  EXPECT_EQ(line.queue.queueDepth(), 0u);
  EXPECT_TRUE(line.queue.isClosed());

  const CancellationToken never;
  EXPECT_THROW(runOnExecutor(line.pool.get_executor(), [&] { return line.queue.acquire(never); }), GateShut);
  CancellationSource cancelled;
  cancelled.cancel();
  const auto token = cancelled.token();
  EXPECT_THROW(runOnExecutor(line.pool.get_executor(), [&] { return line.queue.acquire(token); }), CancellationError)
      << "cancellation is tested before the closed state";
  EXPECT_FALSE(line.queue.tryAcquire());

  holder->release();
  // Closing does not take the permit from its holder, and a release after the close is still
  // counted.
  EXPECT_EQ(line.queue.available(), 1u);
  EXPECT_TRUE(line.granted.empty());
}

TEST(TurnQueue, DefaultCloseErrorAndDestroyedQueueFailWaiters) {
  asio::io_context context;
  auto queue = std::make_unique<TurnQueue>(1);
  auto holder = queue->tryAcquire();
  auto waiter = spawn(context.get_executor(), {}, [&](CancellationToken token) { return queue->acquire(token); });
  context.poll();
  ASSERT_EQ(queue->queueDepth(), 1u);
  // Destroying the queue must end the wait that is still in its line, here with the default close
  // error.
  queue.reset();
  EXPECT_THROW(runOnContext(context, [&] { return waiter.result(); }), TurnQueueClosedError);
  holder->release();  // the permit outlives its queue harmlessly
}

TEST(TurnQueue, PermitGoesBackOnEveryExitPath) {
  asio::io_context context;
  TurnQueue queue(1);
  const CancellationToken never;
  auto failing = [&]() -> asio::awaitable<void> {
    auto permit = co_await queue.acquire(never);
    throw std::runtime_error("body failed");
  };
  EXPECT_THROW(runOnContext(context, failing), std::runtime_error);
  EXPECT_EQ(queue.available(), 1u);

  auto moved = [&]() -> asio::awaitable<void> {
    auto first = co_await queue.acquire(never);
    // The permit moves from `first` to `second` and back. If a moved-from permit also gave it
    // back, the final count would exceed 1; if the assignment lost it, the count would stay at 0.
    TurnQueue::Permit second = std::move(first);
    EXPECT_FALSE(first);
    first = std::move(second);
    EXPECT_EQ(queue.available(), 0u);
  };
  runOnContext(context, moved);
  EXPECT_EQ(queue.available(), 1u);
}

// A waiter granted after its executor stopped never resumes; its grant is given back when the handler is destroyed.
TEST(TurnQueue, GrantToAWaiterThatNeverResumesIsGivenBack) {
  TurnQueue queue(1);
  auto holder = queue.tryAcquire();
  {
    asio::io_context abandoned;
    auto waiter = spawn(abandoned.get_executor(), {}, [&](CancellationToken token) { return queue.acquire(token); });
    abandoned.poll();
    ASSERT_EQ(queue.queueDepth(), 1u);
    holder->release();  // posts the grant to `abandoned`, which never runs again
    // The permit already belongs to the waiter although its coroutine has not resumed, so it is
    // not available to others.
    EXPECT_EQ(queue.available(), 0u);
    // Detached so that dropping the task does not cancel it. The context is destroyed after the
    // task, and the undelivered grant goes with it.
    waiter.detach("abandoned waiter");
  }
  EXPECT_EQ(queue.available(), 1u);
}

}  // namespace
}  // namespace tolvanic
