/*
 * Exercises cancellation as a tree: a source built from another's token is cancelled with it,
 * while its own cancel stays below it. Tokens are the view handed to the work, which can ask,
 * throw or register a callback. A callback lives as long as its registration object, so the tests
 * keep that object in a variable while the callback is meant to fire.
 */
#include "async/cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tolvanic {
namespace {

TEST(Cancellation, DefaultTokenIsNeverCancelled) {
  CancellationToken token;
  EXPECT_FALSE(token.canBeCancelled());
  EXPECT_FALSE(token.isCancelled());
  EXPECT_NO_THROW(token.throwIfCancelled());
  bool ran = false;
  auto registration = token.onCancel([&] { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(Cancellation, CancelReachesGrandchildrenButNotParents) {
  CancellationSource root;
  CancellationSource child(root.token());
  CancellationSource grandchild(child.token());
  CancellationSource sibling(root.token());

  child.cancel();
  EXPECT_TRUE(grandchild.token().isCancelled());
  EXPECT_THROW(grandchild.token().throwIfCancelled(), CancellationError);
  EXPECT_FALSE(root.isCancelled());
  EXPECT_FALSE(sibling.isCancelled());

  root.cancel();
  EXPECT_TRUE(sibling.isCancelled());
}

TEST(Cancellation, LinkToParentOutlivesTheChildSource) {
  CancellationSource parent;
  int runs = 0;
  // Declared outside the block so that leaving it destroys the child source alone. The parent's
  // cancel must still reach the token and the callback.
  CancellationRegistration registration;
  CancellationToken childToken;
  {
    CancellationSource child(parent.token());
    childToken = child.token();
    registration = childToken.onCancel([&] { ++runs; });
  }
  parent.cancel();
  EXPECT_TRUE(childToken.isCancelled());
  EXPECT_EQ(runs, 1);
}

TEST(Cancellation, CallbackRunsOnceAndAtOnceWhenAlreadyCancelled) {
  CancellationSource source;
  int early = 0;
  auto first = source.token().onCancel([&] { ++early; });
  source.cancel();
  source.cancel();
  EXPECT_EQ(early, 1);

  int late = 0;
  auto second = source.token().onCancel([&] { ++late; });
  // No cancel follows this registration: the callback has already run inside onCancel().
  EXPECT_EQ(late, 1);
}

TEST(Cancellation, ResetRegistrationNeverRuns) {
  CancellationSource source;
  bool ran = false;
  auto registration = source.token().onCancel([&] { ran = true; });
  registration.reset();
  source.cancel();
  EXPECT_FALSE(ran);
}

// The started flag proves that the callback is running on the other thread before the registration
// is destroyed. Destruction then has to block for the rest of the 50 ms; returning sooner would
// let a callback use captures its owner has already torn down.
TEST(Cancellation, DestroyingARegistrationWaitsForItsRunningCallback) {
  CancellationSource source;
  std::atomic<bool> started = false;
  std::atomic<bool> finished = false;
  auto registration = std::make_unique<CancellationRegistration>(source.token().onCancel([&] {
    started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  }));
  std::thread canceller([&] { source.cancel(); });
  while (!started) std::this_thread::yield();
  // This resets the unique_ptr and so runs the registration's destructor, unlike the
  // registration's own reset() in the test above.
  registration.reset();
  EXPECT_TRUE(finished);
  canceller.join();
}

}  // namespace
}  // namespace tolvanic
