/*
 * Checks that the gate passes from holder to waiter in arrival order and is free at the end. One
 * coroutine holds it while three others queue, then releases it and starts a fourth before a
 * waiter has resumed. The shared order list shows who got in when.
 */
#include "coordinator/profile_node_operation_gate.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <vector>

#include "coordinator/support/test_executor.h"

namespace tolvanic {
namespace {

// The shared pointers are taken by value because the detached coroutine keeps them in its own
// frame. The hold frees the gate when it goes out of scope.
asio::awaitable<void> takeTurn(std::shared_ptr<ProfileNodeOperationGate> gate, std::shared_ptr<std::vector<int>> order,
                               int who) {
  auto hold = co_await gate->acquire();
  order->push_back(who);
}

asio::awaitable<void> letOthersRun() {
  auto executor = co_await asio::this_coro::executor;
  // Posting puts this coroutine behind the work already queued, so waiters can take their turns.
  for (int i = 0; i < 8; ++i) co_await asio::post(executor, asio::use_awaitable);
}

TEST(ProfileNodeOperationGate, HandsOverInArrivalOrderAndFreesWhenNobodyWaits) {
  TestExecutor executor(TestExecutorKind::singleThread);
  auto gate = std::make_shared<ProfileNodeOperationGate>();
  auto order = std::make_shared<std::vector<int>>();
  executor.run([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto first = co_await gate->acquire();
    EXPECT_TRUE(gate->isHeld());
    for (int who : {1, 2, 3}) asio::co_spawn(ex, takeTurn(gate, order, who), asio::detached);
    co_await letOthersRun();
    EXPECT_EQ(gate->waiterCount(), 3u);

    first.release();
    // Arrives between the release and the first waiter's resumption: it queues behind everyone.
    asio::co_spawn(ex, takeTurn(gate, order, 4), asio::detached);
    EXPECT_TRUE(gate->isHeld());
    co_await letOthersRun();
    EXPECT_EQ(*order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(gate->isHeld());

    auto again = co_await gate->acquire();  // at once
    EXPECT_TRUE(gate->isHeld());
  });
  EXPECT_FALSE(gate->isHeld());
}

}  // namespace
}  // namespace tolvanic
