/*
 * Pins down the account operation registry, which gives each account a lifecycle state, a
 * generation that a deletion raises, and a set of open operations with cancel actions. Table tests
 * put a fresh registry into a known condition, apply one call and compare everything observable
 * before and after. Story tests then follow tokens, handles, tracked tasks and the scoped wrapper
 * through several calls. The last test races operations against a deletion on a single thread and
 * on a thread pool.
 */
#include "coordinator/account_operation_registry.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/manual_clock.h"
#include "async/task.h"
#include "coordinator/support/test_executor.h"

namespace tolvanic {
namespace {

using Kind = AccountOperationRegistryError::Kind;
using State = AccountLifecycleState;

// Fixed ids let the tables below spell out the exact errors they expect, account included.
const Uuid accountA = *Uuid::parse("00000000-0000-0000-0000-00000000000A");
const Uuid accountB = *Uuid::parse("00000000-0000-0000-0000-00000000000B");

// What the registry shows of one account.
struct Observed {
  std::optional<State> state;
  std::optional<std::uint64_t> generation;
  std::size_t openOperations = 0;
  // The defaults describe an account the registry has not seen, which counts as active although it
  // has no state. Observed{} can therefore stand for an untouched account.
  bool isActive = true;
  friend bool operator==(const Observed&, const Observed&) = default;
};

Observed observe(const AccountOperationRegistry& registry, const Uuid& id) {
  // Four separate calls, so the result is one consistent snapshot only while no other thread
  // changes the registry.
  return Observed{registry.state(id), registry.generation(id), registry.openOperationCount(id), registry.isActive(id)};
}

// GoogleTest finds this by argument-dependent lookup and uses it to print readable values when a
// comparison fails.
void PrintTo(const Observed& o, std::ostream* os) {
  *os << "{state " << (o.state ? std::string(rawText(*o.state)) : "none") << ", generation "
      << (o.generation ? std::to_string(*o.generation) : "none") << ", open " << o.openOperations << ", active "
      << o.isActive << "}";
}

// Catches registry errors alone; another exception type passes through and fails the test. An
// empty result means the call was accepted.
template <typename Call>
std::optional<AccountOperationRegistryError> refusalOf(Call call) {
  try {
    call();
  } catch (const AccountOperationRegistryError& error) {
    return error;
  }
  return std::nullopt;
}

// ---- The lifecycle table: every condition an account can be in, every operation that changes it. ----

enum class Condition { unseen, deletedAt3, activeWithOneOperation, deleting, awaitingReauthentication };

// Brings `id` into `condition` on a fresh registry; returns the open handle of the active condition.
std::optional<AccountOperationHandle> prepare(AccountOperationRegistry& registry, const Uuid& id, Condition condition) {
  switch (condition) {
    case Condition::unseen:
      return std::nullopt;
    case Condition::deletedAt3:
      // Each round raises the generation by one and completing keeps it as a tombstone, so the
      // account ends with no state and generation 3.
      for (int i = 0; i < 3; ++i) {
        registry.beginDeletion(id);
        registry.completeDeletion(id);
      }
      return std::nullopt;
    case Condition::activeWithOneOperation:
      // The only condition with an operation to close, hence the only one that returns a handle.
      return registry.beginOperation(id);
    case Condition::deleting:
      registry.beginDeletion(id);
      return std::nullopt;
    case Condition::awaitingReauthentication:
      registry.beginDeletion(id);
      // Reached only through a deletion, so this condition starts at generation 1, not 0.
      registry.failDeletion(id, DeletionFailureStage::afterCredentialDestruction);
      return std::nullopt;
  }
  // Reached only by a value outside the enumerators; it gives every path a return value.
  return std::nullopt;
}

enum class Operation { beginOperation, endOperation, beginDeletion, failBefore, failAfter, completeDeletion };

// Runs `operation`; returns the generation it hands back (a handle's, or the new one of a deletion).
std::optional<std::uint64_t> apply(AccountOperationRegistry& registry, const Uuid& id, Operation operation,
                                   const std::optional<AccountOperationHandle>& handle) {
  switch (operation) {
    case Operation::beginOperation:
      // The handle is dropped without being closed, so the operation stays counted: one open
      // operation plus this one gives the 2 in ActiveBegin.
      return registry.beginOperation(id).token.generation;
    case Operation::endOperation:
      // Without an open handle of its own the account is closed with one that was never issued.
      registry.endOperation(handle.value_or(AccountOperationHandle{AccountOperationToken{id, 0}, 99}));
      return std::nullopt;
    case Operation::beginDeletion:
      return registry.beginDeletion(id);
    case Operation::failBefore:
      registry.failDeletion(id, DeletionFailureStage::beforeCredentialDestruction);
      return std::nullopt;
    case Operation::failAfter:
      registry.failDeletion(id, DeletionFailureStage::afterCredentialDestruction);
      return std::nullopt;
    case Operation::completeDeletion:
      registry.completeDeletion(id);
      return std::nullopt;
  }
  return std::nullopt;
}

// One row of the table: a starting condition, one operation, and either the refusal or the
// resulting state. A refused row can stop after the kind, since the remaining members have usable
// defaults.
struct LifecycleRow {
  std::string name;
  Condition condition;
  Operation operation;
  std::optional<Kind> refusal;                 // refused: the registry must be left exactly as it was
  std::optional<State> refusalState;           // deletionNotInProgress's currentState
  // Ignored for refused rows, where the snapshot taken before the call is the expectation instead.
  Observed after;                              // when not refused
  std::optional<std::uint64_t> returned = {};  // generation handed back
};

class RegistryLifecycle : public testing::TestWithParam<LifecycleRow> {};

// Runs one row on its own registry, so rows cannot influence each other and generations start
// afresh.
TEST_P(RegistryLifecycle, MovesOrRefusesExactly) {
  const auto& row = GetParam();
  AccountOperationRegistry registry;
  auto handle = prepare(registry, accountA, row.condition);
  // Taken after prepare, so a refused call is measured against the prepared condition and not
  // against an empty registry.
  const auto before = observe(registry, accountA);

  std::optional<std::uint64_t> returned;
  // The assignment happens only if apply returns; after a refusal, returned stays empty.
  auto refusal = refusalOf([&] { returned = apply(registry, accountA, row.operation, handle); });

  if (row.refusal) {
    ASSERT_TRUE(refusal.has_value());
    // Rebuilt as a complete error, so the comparison covers the account and the current state as
    // well as the kind.
    std::optional<AccountOperationRegistryError> expected;
    switch (*row.refusal) {
      case Kind::accountDeleting:
        expected = AccountOperationRegistryError::accountDeleting(accountA);
        break;
      case Kind::awaitingReauthentication:
        expected = AccountOperationRegistryError::awaitingReauthentication(accountA);
        break;
      case Kind::deletionAlreadyInProgress:
        expected = AccountOperationRegistryError::deletionAlreadyInProgress(accountA);
        break;
      case Kind::deletionNotInProgress:
        expected = AccountOperationRegistryError::deletionNotInProgress(accountA, row.refusalState);
        break;
      // The remaining kinds come from validation, which this table does not exercise. FAIL also
      // leaves the test, so expected is set when it is dereferenced below.
      default:
        FAIL() << "no such refusal in the table";
    }
    EXPECT_EQ(*refusal, *expected) << refusal->what();
    EXPECT_EQ(observe(registry, accountA), before);
  } else {
    ASSERT_FALSE(refusal.has_value()) << refusal->what();
    EXPECT_EQ(observe(registry, accountA), row.after);
    // Operations that hand nothing back leave this empty, which matches the default of the row's
    // returned member.
    EXPECT_EQ(returned, row.returned);
  }
  EXPECT_EQ(observe(registry, accountB), Observed{}) << "another account is never touched";
}

// Short names that keep the table's rows readable; they serve both as refusalState and as the
// first member of Observed.
constexpr auto active = State::active;
constexpr auto deleting = State::deleting;
constexpr auto awaiting = State::awaitingReauthentication;

// Columns are name, condition, operation, refusal, refusalState, after as state, generation, open
// count and active flag, then the returned generation. DeletedDelete shows the counting: the
// tombstone is 3, so the new deletion returns 4. DeletedBegin resumes at 3 instead of 0, which
// keeps numbers from an earlier life of the account from becoming current again. ActiveDelete
// drops the open count from 1 to 0, because beginning a deletion discards the account's
// operations. DeletingComplete removes the state but keeps generation 1.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistryLifecycle,
    testing::Values(
        LifecycleRow{"UnseenBegin", Condition::unseen, Operation::beginOperation, {}, {}, {active, 0, 1, true}, 0},
        LifecycleRow{"DeletedBegin", Condition::deletedAt3, Operation::beginOperation, {}, {}, {active, 3, 1, true}, 3},
        LifecycleRow{"ActiveBegin",
                     Condition::activeWithOneOperation,
                     Operation::beginOperation,
                     {},
                     {},
                     {active, 0, 2, true},
                     0},
        LifecycleRow{"DeletingBegin", Condition::deleting, Operation::beginOperation, Kind::accountDeleting},
        LifecycleRow{"AwaitingBegin", Condition::awaitingReauthentication, Operation::beginOperation,
                     Kind::awaitingReauthentication},
        LifecycleRow{
            "ActiveEnd", Condition::activeWithOneOperation, Operation::endOperation, {}, {}, {active, 0, 0, true}},
        LifecycleRow{"DeletingEnd", Condition::deleting, Operation::endOperation, {}, {}, {deleting, 1, 0, false}},
        LifecycleRow{"UnseenEnd", Condition::unseen, Operation::endOperation, {}, {}, {{}, {}, 0, true}},
        LifecycleRow{"DeletedEnd", Condition::deletedAt3, Operation::endOperation, {}, {}, {{}, 3, 0, true}},
        LifecycleRow{"UnseenDelete", Condition::unseen, Operation::beginDeletion, {}, {}, {deleting, 1, 0, false}, 1},
        LifecycleRow{
            "DeletedDelete", Condition::deletedAt3, Operation::beginDeletion, {}, {}, {deleting, 4, 0, false}, 4},
        LifecycleRow{"ActiveDelete",
                     Condition::activeWithOneOperation,
                     Operation::beginDeletion,
                     {},
                     {},
                     {deleting, 1, 0, false},
                     1},
        LifecycleRow{"AwaitingDelete",
                     Condition::awaitingReauthentication,
                     Operation::beginDeletion,
                     {},
                     {},
                     {deleting, 2, 0, false},
                     2},
        LifecycleRow{"DeletingDelete", Condition::deleting, Operation::beginDeletion, Kind::deletionAlreadyInProgress},
        LifecycleRow{"DeletingFailBefore", Condition::deleting, Operation::failBefore, {}, {}, {active, 1, 0, true}},
        LifecycleRow{"DeletingFailAfter", Condition::deleting, Operation::failAfter, {}, {}, {awaiting, 1, 0, false}},
        LifecycleRow{"UnseenFail", Condition::unseen, Operation::failBefore, Kind::deletionNotInProgress},
        LifecycleRow{"DeletedFail", Condition::deletedAt3, Operation::failAfter, Kind::deletionNotInProgress},
        LifecycleRow{"ActiveFail", Condition::activeWithOneOperation, Operation::failBefore,
                     Kind::deletionNotInProgress, active},
        LifecycleRow{"AwaitingFail", Condition::awaitingReauthentication, Operation::failAfter,
                     Kind::deletionNotInProgress, awaiting},
        LifecycleRow{"DeletingComplete", Condition::deleting, Operation::completeDeletion, {}, {}, {{}, 1, 0, true}},
        LifecycleRow{"UnseenComplete", Condition::unseen, Operation::completeDeletion, Kind::deletionNotInProgress},
        LifecycleRow{"DeletedComplete", Condition::deletedAt3, Operation::completeDeletion,
                     Kind::deletionNotInProgress},
        LifecycleRow{"ActiveComplete", Condition::activeWithOneOperation, Operation::completeDeletion,
                     Kind::deletionNotInProgress, active},
        LifecycleRow{"AwaitingComplete", Condition::awaitingReauthentication, Operation::completeDeletion,
                     Kind::deletionNotInProgress, awaiting}),
    [](const testing::TestParamInfo<LifecycleRow>& info) { return info.param.name; });

// ---- Validation: the state is tested before the generation, and every token of a deleted account is stale. ----

struct ValidateRow {
  std::string name;
  Condition condition;
  // Set by hand, so a row can present a generation the registry did not issue.
  std::uint64_t tokenGeneration;
  // Empty when the token has to pass.
  std::optional<AccountOperationRegistryError> refusal;
};

class RegistryValidate : public testing::TestWithParam<ValidateRow> {};

TEST_P(RegistryValidate, RefusesInOrder) {
  const auto& row = GetParam();
  AccountOperationRegistry registry;
  // The returned handle is not needed, as validation is given an account and a generation but no
  // sequence.
  prepare(registry, accountA, row.condition);
  auto refusal = refusalOf([&] { registry.validate(AccountOperationToken{accountA, row.tokenGeneration}); });
  EXPECT_EQ(refusal, row.refusal) << (refusal ? refusal->what() : "valid");
}

// The first argument of staleGeneration is the registry's number, the second the token's.
// ActiveNewerThanLive presents 5 against 0 and is refused, so a token must equal the live
// generation and not merely reach it. DeletingCurrentGeneration presents the matching 1 and is
// still refused for the state, which shows the state is tested first. DeletedEqualToTombstone
// matches at 3 and is stale all the same, because a deleted account has no current token.
INSTANTIATE_TEST_SUITE_P(Table, RegistryValidate,
                         testing::Values(ValidateRow{"Unseen", Condition::unseen, 0,
                                                     AccountOperationRegistryError::unknownAccount(accountA)},
                                         ValidateRow{"ActiveCurrent", Condition::activeWithOneOperation, 0,
                                                     std::nullopt},
                                         ValidateRow{"ActiveNewerThanLive", Condition::activeWithOneOperation, 5,
                                                     AccountOperationRegistryError::staleGeneration(0, 5)},
                                         ValidateRow{"DeletingOldToken", Condition::deleting, 0,
                                                     AccountOperationRegistryError::accountDeleting(accountA)},
                                         ValidateRow{"DeletingCurrentGeneration", Condition::deleting, 1,
                                                     AccountOperationRegistryError::accountDeleting(accountA)},
                                         ValidateRow{"Awaiting", Condition::awaitingReauthentication, 1,
                                                     AccountOperationRegistryError::awaitingReauthentication(accountA)},
                                         ValidateRow{"DeletedOlder", Condition::deletedAt3, 2,
                                                     AccountOperationRegistryError::staleGeneration(3, 2)},
                                         ValidateRow{"DeletedEqualToTombstone", Condition::deletedAt3, 3,
                                                     AccountOperationRegistryError::staleGeneration(3, 3)}),
                         [](const testing::TestParamInfo<ValidateRow>& info) { return info.param.name; });

// ---- Whole stories across several calls. ----

TEST(AccountOperationRegistry, SequencesCountAcrossAccountsFromOne) {
  AccountOperationRegistry registry;
  auto first = registry.beginOperation(accountA);
  // The second account continues the same count, so a sequence alone identifies an operation
  // within one registry.
  auto second = registry.beginOperation(accountB);
  EXPECT_EQ(first.sequence, 1u);
  EXPECT_EQ(first.token, (AccountOperationToken{accountA, 0}));
  EXPECT_EQ(second.sequence, 2u);
  registry.endOperation(first);
  EXPECT_EQ(registry.beginOperation(accountA).sequence, 3u) << "a closed sequence is never handed out again";
}

TEST(AccountOperationRegistry, CompletedDeletionLeavesEveryEarlierTokenStale) {
  AccountOperationRegistry registry;
  auto before = registry.beginOperation(accountA);
  EXPECT_EQ(registry.beginDeletion(accountA), 1u);
  // While the deletion runs the refusal names the state; only after completion does the same token
  // count as stale.
  EXPECT_EQ(refusalOf([&] { registry.validate(before.token); }),
            AccountOperationRegistryError::accountDeleting(accountA));
  registry.completeDeletion(accountA);

  EXPECT_EQ(observe(registry, accountA), (Observed{std::nullopt, 1, 0, true}));
  // Covers the token from before the deletion and one equal to the tombstone; both are refused
  // although beginOperation would hand out generation 1 next.
  for (std::uint64_t generation : {0, 1})
    EXPECT_EQ(refusalOf([&] {
                registry.validate(AccountOperationToken{accountA, generation});
              }),
              AccountOperationRegistryError::staleGeneration(1, generation));
}

// Returning to active must not revive old tokens: the generation stays at 1, so a token of
// generation 0 remains refused after the failure.
TEST(AccountOperationRegistry, FailedDeletionKeepsTheRaisedGeneration) {
  AccountOperationRegistry registry;
  auto before = registry.beginOperation(accountA);
  registry.beginDeletion(accountA);
  registry.failDeletion(accountA, DeletionFailureStage::beforeCredentialDestruction);

  EXPECT_EQ(refusalOf([&] { registry.validate(before.token); }), AccountOperationRegistryError::staleGeneration(1, 0));
  auto after = registry.beginOperation(accountA);
  EXPECT_EQ(after.token.generation, 1u);
  EXPECT_NO_THROW(registry.validate(after.token));

  // The handle opened before the deletion closes nothing now, not even the new operation.
  registry.endOperation(before);
  // The old handle carries sequence 1 and generation 0, the new one sequence 2 and generation 1,
  // so closing by account alone would wrongly bring this count to 0.
  EXPECT_EQ(registry.openOperationCount(accountA), 1u);
  registry.endOperation(after);
  EXPECT_EQ(registry.openOperationCount(accountA), 0u);
}

TEST(AccountOperationRegistry, LostCredentialRefusesEverythingUntilTheNextDeletion) {
  AccountOperationRegistry registry;
  registry.beginDeletion(accountA);
  registry.failDeletion(accountA, DeletionFailureStage::afterCredentialDestruction);
  EXPECT_EQ(refusalOf([&] { registry.beginOperation(accountA); }),
            AccountOperationRegistryError::awaitingReauthentication(accountA));
  // Minting is held to the same state check as opening an operation, so it offers no way around
  // the refusal.
  EXPECT_EQ(refusalOf([&] { registry.mintToken(accountA); }),
            AccountOperationRegistryError::awaitingReauthentication(accountA));
  // A new deletion is the way out of this state, and it raises the generation again, from 1 to 2.
  EXPECT_EQ(registry.beginDeletion(accountA), 2u);
  registry.completeDeletion(accountA);
  EXPECT_EQ(registry.beginOperation(accountA).token.generation, 2u) << "a deleted id starts again at its tombstone";
}

// A minted token carries the generation an operation would get, but there is no handle to close,
// so the open count stays 0.
TEST(AccountOperationRegistry, MintedTokensAreCurrentAndLeaveNothingOpen) {
  AccountOperationRegistry registry;
  auto token = registry.mintToken(accountA);
  EXPECT_EQ(token, (AccountOperationToken{accountA, 0}));
  EXPECT_EQ(registry.openOperationCount(accountA), 0u);
  EXPECT_NO_THROW(registry.validate(token));
  registry.beginDeletion(accountA);
  EXPECT_EQ(refusalOf([&] { registry.mintToken(accountA); }), AccountOperationRegistryError::accountDeleting(accountA));
}

TEST(AccountOperationRegistry, GenerationResolverReadsTheLiveRegistryAndKeepsItAlive) {
  auto registry = std::make_shared<AccountOperationRegistry>();
  auto resolve = registry->generationResolver();
  // The deletion comes after the resolver was made, so an answer of 1 below proves that it reads
  // the registry at call time.
  registry->beginDeletion(accountA);
  registry->completeDeletion(accountA);
  std::weak_ptr<AccountOperationRegistry> weak = registry;
  // Drops the test's own reference, leaving the resolver as the only thing that keeps the registry
  // alive.
  registry.reset();
  ASSERT_FALSE(weak.expired());

  TestExecutor executor(TestExecutorKind::singleThread);
  EXPECT_EQ(executor.run([&] { return resolve(accountA); }), std::optional<std::uint64_t>(1));
  // An account the registry has not seen has no generation, which is different from generation 0.
  EXPECT_EQ(executor.run([&] { return resolve(accountB); }), std::nullopt);
  // Releasing the resolver must free the registry; a further hidden reference would keep the weak
  // pointer from expiring.
  resolve = nullptr;
  EXPECT_TRUE(weak.expired());
}

// ---- Tracked tasks: cancelled by a deletion, never by closing, at once when the handle no longer matches. ----

struct TrackRow {
  std::string name;
  // Returns the handle to track under, after doing whatever makes it (not) match.
  std::function<AccountOperationHandle(AccountOperationRegistry&)> handle;
  // True when the handle is already dead at tracking time, so the action must run inside
  // trackCancelAction itself.
  bool cancelledAtOnce;
};

class RegistryTracking : public testing::TestWithParam<TrackRow> {};

// Covers work that registers late: if its operation has already ended, no later deletion would
// reach it, so the action runs immediately and exactly once.
TEST_P(RegistryTracking, CancelsAtOnceOnlyWhenTheHandleNoLongerMatches) {
  AccountOperationRegistry registry;
  auto handle = GetParam().handle(registry);
  int cancels = 0;
  registry.trackCancelAction([&] { ++cancels; }, handle);
  // Read straight after the call with no waiting, so the action has to run synchronously.
  EXPECT_EQ(cancels, GetParam().cancelledAtOnce ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegistryTracking,
    testing::Values(TrackRow{"Open", [](auto& r) { return r.beginOperation(accountA); }, false},
                    TrackRow{"Closed",
                             [](auto& r) {
                               auto h = r.beginOperation(accountA);
                               // Closing removes the operation, so a handle kept past this point
                               // matches nothing, although the account is still active.
                               r.endOperation(h);
                               return h;
                             },
                             true},
                    TrackRow{"OpenedBeforeAFailedDeletion",
                             [](auto& r) {
                               auto h = r.beginOperation(accountA);
                               r.beginDeletion(accountA);
                               r.failDeletion(accountA, DeletionFailureStage::beforeCredentialDestruction);
                               // Without this newer operation the row could not tell a match on
                               // the whole handle from a match on the account alone.
                               r.beginOperation(accountA);  // an open operation with the same account, newer
                               return h;
                             },
                             true},
                    TrackRow{"AccountDeleting",
                             [](auto& r) {
                               auto h = r.beginOperation(accountA);
                               // Beginning the deletion has already dropped the operation, so an
                               // action added now would otherwise miss its cancellation.
                               r.beginDeletion(accountA);
                               return h;
                             },
                             true},
                    TrackRow{"NeverIssued",
                             [](auto&) {
                               // A fresh registry has issued no sequence at all, so 7 cannot
                               // match.
                               return AccountOperationHandle{AccountOperationToken{accountA, 0}, 7};
                             },
                             true}),
    [](const testing::TestParamInfo<TrackRow>& info) { return info.param.name; });

TEST(AccountOperationRegistry, DeletionCancelsTrackedTasksButClosingOnlyForgetsThem) {
  AccountOperationRegistry registry;
  std::vector<std::string> cancelled;
  // Two operations on one account and one on another separate three effects: cancelled by the
  // deletion, forgotten by closing, and untouched.
  auto kept = registry.beginOperation(accountA);
  auto closed = registry.beginOperation(accountA);
  auto other = registry.beginOperation(accountB);
  registry.trackCancelAction([&] { cancelled.push_back("kept 1"); }, kept);
  registry.trackCancelAction([&] { cancelled.push_back("kept 2"); }, kept);
  registry.trackCancelAction([&] { cancelled.push_back("closed"); }, closed);
  registry.trackCancelAction([&] { cancelled.push_back("other"); }, other);

  // Closing discards the action without running it, as finished work needs no cancelling.
  registry.endOperation(closed);
  EXPECT_TRUE(cancelled.empty());
  registry.beginDeletion(accountA);
  EXPECT_EQ(cancelled, (std::vector<std::string>{"kept 1", "kept 2"})) << "in the order they were added";
  // Puts the account back to active so that a second deletion can begin; the first one's actions
  // must not run again.
  registry.failDeletion(accountA, DeletionFailureStage::beforeCredentialDestruction);
  registry.beginDeletion(accountA);
  EXPECT_EQ(cancelled.size(), 2u) << "a deletion clears what it cancelled";
}

TEST(AccountOperationRegistry, CancelActionsMayReadTheRegistryWhileADeletionBegins) {
  AccountOperationRegistry registry;
  auto handle = registry.beginOperation(accountA);
  std::optional<State> seen;
  registry.trackCancelAction([&] { seen = registry.state(accountA); }, handle);
  registry.beginDeletion(accountA);  // would deadlock if the actions ran under the registry's lock
  // The action saw deleting and not active, so the state changes before the cancel actions run.
  EXPECT_EQ(seen, State::deleting);
}

TEST(AccountOperationRegistry, DeletionCancelsATrackedTaskOfTheKit) {
  TestExecutor executor(TestExecutorKind::threadPool);
  ManualClock clock;
  AccountOperationRegistry registry;
  auto handle = registry.beginOperation(accountA);
  // The manual clock is not advanced in this test, so the hour does not pass and only a
  // cancellation can end the sleep.
  auto watch = spawn(executor.executor(), {},
                     [&](CancellationToken token) { return clock.sleep(std::chrono::hours(1), token); });
  registry.trackTask(watch, handle);
  // Waits until the task is really asleep, so the deletion interrupts running work and not a task
  // that has yet to start.
  ASSERT_TRUE(clock.waitForSleepers(1));
  registry.beginDeletion(accountA);
  // Asking for the result waits for the task to finish and rethrows what ended it.
  EXPECT_THROW(executor.run([&] { return watch.result(); }), CancellationError);
}

// ---- The scoped operation closes its handle on every way out. ----

TEST(ScopedAccountOperation, ClosesOnReturnErrorMoveAndCancellation) {
  auto registry = std::make_shared<AccountOperationRegistry>();
  {
    ScopedAccountOperation scope(registry, accountA);
    EXPECT_EQ(registry->openOperationCount(accountA), 1u);
    // Both objects leave the block, but only the one that received the operation may close it.
    ScopedAccountOperation moved(std::move(scope));
    EXPECT_EQ(registry->openOperationCount(accountA), 1u) << "moving hands the operation on, closing nothing";
    moved.validate();
  }
  EXPECT_EQ(registry->openOperationCount(accountA), 0u);

  // The scope is destroyed while the exception unwinds, so the count must be back at 0 once it is
  // caught.
  EXPECT_THROW(
      {
        ScopedAccountOperation scope(registry, accountA);
        throw std::runtime_error("server went away");
      },
      std::runtime_error);
  EXPECT_EQ(registry->openOperationCount(accountA), 0u);

  // A coroutine cancelled while it holds the operation closes it on the way out.
  TestExecutor executor(TestExecutorKind::threadPool);
  ManualClock clock;
  auto work = spawn(executor.executor(), {}, [registry, &clock](CancellationToken token) -> asio::awaitable<void> {
    ScopedAccountOperation scope(registry, accountA);
    co_await clock.sleep(std::chrono::minutes(1), token);
  });
  // The scope is built before the sleep, so a registered sleeper means the operation is already
  // open and the next count is reliable.
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_EQ(registry->openOperationCount(accountA), 1u);
  work.cancel();
  // Fetching the result waits until the coroutine has unwound, which makes the count below safe to
  // read from this thread.
  EXPECT_THROW(executor.run([&] { return work.result(); }), CancellationError);
  EXPECT_EQ(registry->openOperationCount(accountA), 0u);
}

TEST(ScopedAccountOperation, RefusalHoldsNothingAndALateValidationFails) {
  auto registry = std::make_shared<AccountOperationRegistry>();
  ScopedAccountOperation scope(registry, accountA);
  registry->beginDeletion(accountA);
  // The scope was built while the account was active; validate asks the registry again and does
  // not rely on that earlier acceptance.
  EXPECT_EQ(refusalOf([&] { scope.validate(); }), AccountOperationRegistryError::accountDeleting(accountA));
  // The constructor throws, so no object exists, no destructor runs and no operation is left open.
  EXPECT_EQ(refusalOf([&] { ScopedAccountOperation refused(registry, accountA); }),
            AccountOperationRegistryError::accountDeleting(accountA));
  // The deletion has already dropped the operation, so this close finds nothing to remove and must
  // be harmless.
  scope.close();
  registry->failDeletion(accountA, DeletionFailureStage::beforeCredentialDestruction);
  EXPECT_EQ(registry->openOperationCount(accountA), 0u);
}

// ---- Many callers at once: operations race a deletion on every executor. ----

class RegistryUnderLoad : public testing::TestWithParam<TestExecutorKind> {};

// Sixteen workers open, yield and validate 200 times each while one deletion begins and fails. A
// token from before the deletion must not validate afterwards, sequences must stay unique and
// nothing may remain open.
TEST_P(RegistryUnderLoad, OperationsRacingADeletionNeverSeeAStaleTokenAsCurrent) {
  TestExecutor executor(GetParam());
  auto registry = std::make_shared<AccountOperationRegistry>();
  constexpr int workers = 16;
  constexpr int rounds = 200;
  std::mutex mutex;
  std::set<std::uint64_t> sequences;
  std::atomic<int> validatedStale{0};
  std::atomic<bool> deletionBegun{false};
  std::atomic<std::uint64_t> deletionGeneration{0};

  auto worker = [&](int) -> asio::awaitable<void> {
    for (int i = 0; i < rounds; ++i) {
      // An optional lets construction happen inside the try block while the operation stays open
      // until the end of the round.
      std::optional<ScopedAccountOperation> scope;
      try {
        scope.emplace(registry, accountA);
      } catch (const AccountOperationRegistryError& error) {
        // Deleting is the only state that can refuse here, because the deletion fails before
        // credential destruction and so does not lead to awaiting reauthentication.
        EXPECT_EQ(error, AccountOperationRegistryError::accountDeleting(accountA));
        continue;
      }
      {
        // Workers may run on several threads, and std::set is not safe for concurrent inserts.
        std::lock_guard lock(mutex);
        EXPECT_TRUE(sequences.insert(scope->handle().sequence).second) << "a sequence was handed out twice";
      }
      auto own = co_await asio::this_coro::executor;
      // On the single thread, coroutines switch only where they suspend; without this post each
      // worker would finish its rounds before another could run.
      co_await asio::post(own, asio::use_awaitable);  // let the others interleave
      // Read before validating, since a deletion that begins between the two steps may
      // legitimately let the token pass and must not be counted as an error.
      const bool begunBefore = deletionBegun.load();
      try {
        scope->validate();
        // A token from before the deletion must never pass once the deletion has begun.
        if (begunBefore && scope->token().generation < deletionGeneration.load()) ++validatedStale;
      } catch (const AccountOperationRegistryError&) {
      }
    }
  };
  std::vector<std::future<void>> running;
  for (int w = 0; w < workers; ++w) {
    // Captures worker by reference, as the coroutine reads its captures through that lambda; it
    // stays alive because all futures are collected before the test returns.
    auto body = [&worker, w] { return worker(w); };
    running.push_back(executor.start(std::move(body)));
  }
  auto deleter = [&]() -> asio::awaitable<void> {
    auto own = co_await asio::this_coro::executor;
    // Yields once so that the deletion can fall among the workers' rounds.
    co_await asio::post(own, asio::use_awaitable);
    deletionGeneration = registry->beginDeletion(accountA);
    // Set after the generation is stored, so a worker that sees the flag also reads the new
    // generation and not the initial 0.
    deletionBegun = true;
    // Returns the account to active at generation 1, so workers still running can open operations
    // again.
    registry->failDeletion(accountA, DeletionFailureStage::beforeCredentialDestruction);
  };
  executor.run(deleter);
  // get() waits for each worker and rethrows what escaped it, so the checks below see a registry
  // at rest.
  for (auto& r : running) r.get();

  EXPECT_EQ(validatedStale.load(), 0);
  // Covers operations the deletion had already dropped too: their scopes still close, and that
  // must not disturb newer operations.
  EXPECT_EQ(registry->openOperationCount(accountA), 0u) << "every operation closed, whether or not it was refused";
  EXPECT_EQ(registry->state(accountA), State::active);
}

// The single thread gives interleaving at the suspension points only, while the pool adds real
// parallel access to the registry.
INSTANTIATE_TEST_SUITE_P(Executors, RegistryUnderLoad,
                         testing::Values(TestExecutorKind::singleThread, TestExecutorKind::threadPool),
                         [](const testing::TestParamInfo<TestExecutorKind>& info) {
                           return testExecutorKindName(info.param);
                         });

}  // namespace
}  // namespace tolvanic
