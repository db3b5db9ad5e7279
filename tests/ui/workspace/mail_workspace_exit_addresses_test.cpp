/*
 * Checks the public IP lookup that the workspace model keeps for an account. A refresh sets the
 * account's state to loading, raises its generation and starts a task, and the answer is applied
 * only while that lookup is still the latest one. State, generation and task sit in separate maps
 * keyed by account, so the tests check them side by side. The fake loading holds each call until
 * the test answers or fails it by its index, which lets answers arrive late or in the wrong order.
 */
#include "workspace_fixture.h"

namespace tolvanic::workspace_test {
namespace {

using IP = AccountPublicIPState;

class ExitAddresses : public WorkspaceFixture {
 protected:
  const Uuid a = uuid(1);
  const Uuid b = uuid(2);
};

TEST_F(ExitAddresses, OnlyTheLatestLookupOfAnAccountIsShownWhateverOrderAnswersComeIn) {
  model->refreshPublicIP(a);
  EXPECT_EQ(model->publicIPStatesByAccount().at(a), IP::loading());
  EXPECT_EQ(model->publicIPLookupGenerations().at(a), 1);
  model->refreshPublicIP(b);
  model->refreshPublicIP(a);
  EXPECT_EQ(model->publicIPLookupGenerations().at(a), 2);
  awaitCalls(3);
  // Calls are numbered in the order they were started: 0 is the first lookup of a, 1 the one of b,
  // 2 the second of a. Starting call 2 cancelled call 0 but not b's.
  EXPECT_TRUE(loading->wasCancelled(0));

  loading->answer(2, std::string("203.0.113.2"));
  runPendingEvents();
  EXPECT_EQ(model->publicIPStatesByAccount().at(a), IP::available("203.0.113.2"));
  EXPECT_FALSE(model->publicIPLookupTasks().contains(a));
  loading->answer(0, std::string("203.0.113.1"));
  runPendingEvents();
  EXPECT_EQ(model->publicIPStatesByAccount().at(a), IP::available("203.0.113.2"));
  EXPECT_EQ(model->publicIPLookupGenerations().at(a), 2);

  // The other account's lookup runs under its own number.
  EXPECT_EQ(model->publicIPStatesByAccount().at(b), IP::loading());
  loading->answer(1, std::string("198.51.100.7"));
  runPendingEvents();
  EXPECT_EQ(model->publicIPStatesByAccount().at(b), IP::available("198.51.100.7"));
  EXPECT_EQ(model->publicIPLookupGenerations().at(b), 1);
}

// Any error shows the address as unavailable, an abort raised by the core itself included (the lookup was not
// cancelled by the model, so it must not stay loading); a later success shows the new address.
TEST_F(ExitAddresses, AFailedLookupShowsUnavailableUntilALaterOneSucceeds) {
  const std::exception_ptr errors[] = {std::make_exception_ptr(std::runtime_error("proxy refused")),
                                       std::make_exception_ptr(CancellationError())};
  std::size_t calls = 0;
  for (const auto& error : errors) {
    model->refreshPublicIP(a);
    awaitCalls(++calls);
    // The newest call has index calls - 1: the two failures are calls 0 and 1, the success after
    // the loop is call 2.
    loading->fail(calls - 1, error);
    runPendingEvents();
    EXPECT_EQ(model->publicIPStatesByAccount().at(a), IP::unavailable());
    EXPECT_TRUE(model->publicIPLookupTasks().empty());
  }
  model->refreshPublicIP(a);
  awaitCalls(++calls);
  loading->answer(calls - 1, std::string("192.0.2.9"));
  runPendingEvents();
  EXPECT_EQ(model->publicIPStatesByAccount().at(a), IP::available("192.0.2.9"));
}

TEST_F(ExitAddresses, ACancelledLookupLeavesTheStateAsItWas) {
  model->refreshPublicIP(a);
  awaitCalls(1);
  const auto task = model->publicIPLookupTasks().at(a);
  // Cancelled through the task, not by a newer refresh, so the generation stays at 1 and the
  // lookup is still the latest. The cancelled task alone tells this case from an abort raised by
  // the core, which shows unavailable.
  task.cancel();
  loading->fail(0, std::make_exception_ptr(CancellationError()));
  awaitTask(task);
  EXPECT_EQ(model->publicIPStatesByAccount().at(a), IP::loading());
  EXPECT_EQ(model->publicIPLookupGenerations().at(a), 1);
}

TEST_F(ExitAddresses, AForgottenAccountGetsNoEntryBackFromALateAnswer) {
  model->refreshPublicIP(a);
  awaitCalls(1);
  // Taken before the account is forgotten, since that empties the task map and the test still has
  // to wait for the lookup to end.
  const auto task = model->publicIPLookupTasks().at(a);
  model->forgetPublicIPLookup(a);
  EXPECT_TRUE(loading->wasCancelled(0));
  loading->answer(0, std::string("203.0.113.1"));
  awaitTask(task);
  EXPECT_TRUE(model->publicIPStatesByAccount().empty());
  EXPECT_TRUE(model->publicIPLookupGenerations().empty());
  EXPECT_TRUE(model->publicIPLookupTasks().empty());

  model->refreshPublicIP(a);  // numbering starts again
  EXPECT_EQ(model->publicIPLookupGenerations().at(a), 1);
}

}  // namespace
}  // namespace tolvanic::workspace_test
