#include "async/offload.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/event_loop_thread.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

class CustomError : public std::runtime_error {
 public:
  CustomError(int code) : std::runtime_error("custom"), code(code) {}
  int code;
};

TEST(Offload, RunsOnThePoolAndResumesOnTheCaller) {
  asio::io_context context;
  asio::thread_pool pool(2);
  const auto callerThread = std::this_thread::get_id();
  auto [workerThread, resumedThread] =
      runOnContext(context, [&]() -> asio::awaitable<std::pair<std::thread::id, std::thread::id>> {
        auto worker = co_await offload(pool.get_executor(), [] { return std::this_thread::get_id(); });
        co_return std::make_pair(worker, std::this_thread::get_id());
      });
  EXPECT_NE(workerThread, callerThread);
  EXPECT_EQ(resumedThread, callerThread);
}

TEST(Offload, ErrorsAreCarriedUnchanged) {
  asio::io_context context;
  asio::thread_pool pool(1);
  try {
    runOnContext(context, [&] { return offload(pool.get_executor(), []() -> int { throw CustomError(17); }); });
    FAIL() << "no exception";
  } catch (const CustomError& error) {
    EXPECT_EQ(error.code, 17);
  }
  EXPECT_THROW(runOnContext(context, [&] { return offload(pool.get_executor(), [] { throw CancellationError(); }); }),
               CancellationError);
}

TEST(Offload, MoveOnlyResultsAndVoidWork) {
  asio::io_context context;
  asio::thread_pool pool(1);
  auto value =
      runOnContext(context, [&] { return offload(pool.get_executor(), [] { return std::make_unique<int>(4); }); });
  EXPECT_EQ(*value, 4);
  int touched = 0;
  runOnContext(context, [&] { return offload(pool.get_executor(), [&] { touched = 1; }); });
  EXPECT_EQ(touched, 1);
}

TEST(Offload, CancelledTokenSkipsTheWork) {
  asio::io_context context;
  asio::thread_pool pool(1);
  CancellationSource source;
  source.cancel();
  bool ran = false;
  EXPECT_THROW(runOnContext(context,
                            [&] {
                              return offload(
                                  pool.get_executor(), [&] { ran = true; }, source.token());
                            }),
               CancellationError);
  EXPECT_FALSE(ran);
}

// The worker must be done with the caller's loop once the result is delivered: a loop torn down the moment its
// coroutine resumes must not be touched by the worker afterwards (seen as a crash on the writer's thread).
TEST(Offload, TheCallersLoopMayGoAsSoonAsTheResultArrives) {
  asio::thread_pool pool(1);
  for (int i = 0; i < 2000; ++i) {
    auto loop = std::make_unique<EventLoopThread>();
    EXPECT_EQ(
        loop->run([&]() -> asio::awaitable<int> { co_return co_await offload(pool.get_executor(), [] { return 7; }); }),
        7);
    loop.reset();
  }
}

// A loop that ends as soon as its last completion's handler has run may go at once: the worker that delivered the
// result must be done with the loop by then. Under ThreadSanitizer the worker was seen still waking the loop's
// destroyed condition variable.
TEST(Offload, ALoopEndingWithItsLastCompletionMayGoAtOnce) {
  asio::thread_pool pool(1);
  for (int i = 0; i < 300; ++i) {
    auto context = std::make_unique<asio::io_context>();
    // The pause lets the loop's thread fall asleep waiting, so the worker has to wake it.
    auto work = [] {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      return 7;
    };
    EXPECT_EQ(awaitOn(*context, offload(pool.get_executor(), work)), 7);
    context.reset();
  }
}

}  // namespace
}  // namespace tolvanic
