/*
 * Exercises a gate that gives its permit to one holder at a time while other callers wait in a
 * queue. The tests drive an io_context by hand: runOnContext takes a coroutine to its end, spawn
 * starts waiters, and settle lets them run until they are parked, so the queue depth is read at a
 * known point. Closing the gate fails those in the queue but leaves the current holder to finish.
 */
#include "mailengine/account_imap_command_gate.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <stdexcept>

#include "async/task.h"
#include "support/run_coroutine.h"

namespace tolvanic {
namespace {

using Reason = AccountIMAPCommandGateClosedError::Reason;

// Runs what is ready on `context` (which an earlier run may have left stopped).
void settle(asio::io_context& context) {
  // poll returns at once on a stopped context without running a handler, so restart has to come
  // first.
  context.restart();
  context.poll();
}

// The pointer must not be null, as rethrowing a null one is undefined. An exception of another
// type passes out of here and fails the calling test.
Reason closedReason(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AccountIMAPCommandGateClosedError& closed) {
    return closed.reason();
  }
}

TEST(AccountIMAPCommandGate, CloseFailsWaitersWithTheFirstReasonAndTheHolderFinishes) {
  asio::io_context context;
  AccountIMAPCommandGate gate;
  const CancellationToken never;
  auto holder = runOnContext(context, [&] { return gate.acquire(never); });
  auto first = spawn(context.get_executor(), {}, [&](CancellationToken token) { return gate.acquire(token); });
  auto second = spawn(context.get_executor(), {}, [&](CancellationToken token) { return gate.acquire(token); });
  // Lets both tasks reach the gate. The depth of 2 then counts the waiters and not the holder.
  settle(context);
  EXPECT_EQ(gate.queueDepth(), 2u);

  gate.close(Reason::sessionDisconnected);
  // The second close must not replace the reason that the waiters are given.
  gate.close(Reason::accountDeleting);
  for (auto* waiter : {&first, &second}) {
    try {
      runOnContext(context, [&] { return waiter->result(); });
      ADD_FAILURE() << "a waiter was granted on a closed gate";
    } catch (...) {
      EXPECT_EQ(closedReason(std::current_exception()), Reason::sessionDisconnected);
    }
  }
  EXPECT_EQ(gate.queueDepth(), 0u);
  EXPECT_THROW(runOnContext(context, [&] { return gate.acquire(never); }), AccountIMAPCommandGateClosedError);
  holder.release();
}

TEST(AccountIMAPCommandGate, WithPermitReleasesWhenTheBodyThrowsAndHoldsNothingWhenAcquireFails) {
  asio::io_context context;
  AccountIMAPCommandGate gate;
  const CancellationToken never;
  // Without a co_ keyword this is no coroutine, so the exception leaves the call itself and not
  // the awaiting of its result. The permit must come back in that case too.
  auto failing = []() -> asio::awaitable<int> { throw std::runtime_error("server said NO"); };
  EXPECT_THROW(runOnContext(context, [&] { return gate.withPermit(never, failing); }), std::runtime_error);
  auto value = []() -> asio::awaitable<int> { co_return 7; };
  EXPECT_EQ(runOnContext(context, [&] { return gate.withPermit(never, value); }), 7) << "the permit came back";

  // A cancelled caller neither runs its body nor releases the permit someone else holds.
  auto holder = runOnContext(context, [&] { return gate.acquire(never); });
  CancellationSource source;
  source.cancel();
  const auto cancelled = source.token();
  bool ran = false;
  auto marks = [&]() -> asio::awaitable<int> {
    ran = true;
    co_return 0;
  };
  EXPECT_THROW(runOnContext(context, [&] { return gate.withPermit(cancelled, marks); }), CancellationError);
  EXPECT_FALSE(ran);
  auto waiter = spawn(context.get_executor(), {}, [&](CancellationToken token) { return gate.acquire(token); });
  settle(context);
  // Had the cancelled call released a permit it did not own, the waiter would have been granted it
  // and the depth would be 0.
  EXPECT_EQ(gate.queueDepth(), 1u) << "the holder still has the permit";
  holder.release();
  // Comes to an end only when the release has passed the permit on to the waiter.
  runOnContext(context, [&] { return waiter.result(); });
}

}  // namespace
}  // namespace tolvanic
