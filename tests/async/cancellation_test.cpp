#include "async/cancellation.h"

#include <gtest/gtest.h>

#include "async/actor.h"
#include "async/asio_cancellation.h"
#include "async/async_event.h"
#include "async/async_queue.h"
#include "async/clock.h"
#include "async/manual_clock.h"
#include "async/offload.h"
#include "async/serial_executor.h"
#include "async/task.h"
#include "async/timeout.h"

namespace tolvanic {
namespace {

TEST(Cancellation, ChildSourceIsCancelledWithItsParent) {
  CancellationSource parent;
  CancellationSource child(parent.token());
  parent.cancel();
  EXPECT_TRUE(child.token().isCancelled());
  EXPECT_THROW(child.token().throwIfCancelled(), CancellationError);
}

}  // namespace
}  // namespace tolvanic
