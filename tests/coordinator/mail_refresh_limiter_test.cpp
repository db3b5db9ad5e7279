/*
 * Tests the limiter that refreshes many accounts with a bounded number at a time and sorts each
 * account into a list by how it ended. The tests hand it a scripted refresh that logs its start
 * and then waits until the test releases that account, so the test decides which refreshes overlap
 * and how they end. Waiting on the log before releasing or cancelling keeps the outcome the same
 * on one thread and on a pool. Small numbers stand for accounts: they become ids for the limiter,
 * and names such as a1 in the log.
 */
#include "coordinator/mail_refresh_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "async/async_event.h"
#include "async/error_kind.h"
#include "coordinator/support/call_log.h"
#include "coordinator/support/test_executor.h"

namespace tolvanic {
namespace {

// Puts n in the last byte of an otherwise zero id. n has to stay within 0 to 255: 256 would give
// the same id as 0.
Uuid account(int n) {
  Uuid::Bytes bytes{};
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

std::vector<Uuid> accounts(const std::vector<int>& numbers) {
  std::vector<Uuid> ids;
  for (int n : numbers) ids.push_back(account(n));
  return ids;
}

std::vector<Uuid> accountsUpTo(int count) {
  std::vector<Uuid> ids;
  for (int n = 1; n <= count; ++n) ids.push_back(account(n));
  return ids;
}

// Reads back the byte that account set: account(5) gives a5, logged as refresh(a5).
std::string nameOf(const Uuid& id) { return "a" + std::to_string(id.bytes()[15]); }

// What a running refresh does when it sees the caller's cancellation.
enum class WhenCancelled { endCancelled, returnSuccess, returnFallback, failOtherwise };

// The per-account refresh the tests hand the limiter: writes "refresh(aN)" into the shared log (where a failure can
// be armed), then waits until the test releases the account and ends as scripted. Counts refreshes in flight.
class ScriptedRefresh {
 public:
  using Ending = std::variant<MailRefreshOutcome, std::exception_ptr>;

  ScriptedRefresh(std::shared_ptr<CallLog> log, int accountCount, WhenCancelled whenCancelled)
      : log_(std::move(log)), whenCancelled_(whenCancelled) {
    // All slots are made here and only looked up afterwards, so refreshes on several threads can
    // share the map without a lock.
    for (int n = 1; n <= accountCount; ++n) slots_.emplace(account(n), std::make_unique<Slot>());
  }

  MailRefreshLimiter::Operation operation() {
    // The lambda holds this, so the scripted refresh must outlive the run it is handed to.
    return [this](Uuid id, CancellationToken token) { return run(id, std::move(token)); };
  }

  void release(int n, Ending ending = MailRefreshOutcome::success()) {
    auto& slot = *slots_.at(account(n));
    // Stored before the event is set, because the woken refresh reads it straight away, perhaps on
    // another thread.
    slot.ending = std::move(ending);
    slot.released.set();
  }

  int maxInFlight() const { return maxInFlight_.load(); }
  int inFlight() const { return inFlight_.load(); }

 private:
  struct Slot {
    AsyncEvent released;
    Ending ending = MailRefreshOutcome::success();
  };

  // Counts itself in, logs, waits, then ends in one of two ways: as whenCancelled_ says if the
  // wait was cancelled, else as the test scripted in release. An armed failure makes the record
  // call throw before the wait, so such an account needs no release.
  asio::awaitable<MailRefreshOutcome> run(Uuid id, CancellationToken token) {
    const int now = ++inFlight_;  // counted before the log shows the call, which the test waits for
    int seen = maxInFlight_.load();
    // Raises the maximum to now unless another thread has stored as much. A failed exchange
    // reloads seen: with now 3 and seen 1, another thread storing 2 means one more try, storing 4
    // ends the loop.
    while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
    }
    // The destructor counts the refresh out on each way it can end, by return or by exception, the
    // armed one from the log included.
    struct Leave {
      std::atomic<int>& inFlight;
      ~Leave() { --inFlight; }
    } leave{inFlight_};
    log_->record("refresh", nameOf(id));

    auto& slot = *slots_.at(id);
    bool cancelled = false;
    try {
      co_await slot.released.wait(token);
    } catch (const CancellationError&) {
      // Marks the caller's cancellation only. A CancellationError scripted as the ending is thrown
      // further down, outside this try, and so is not mistaken for it.
      cancelled = true;
    }
    if (cancelled) {
      switch (whenCancelled_) {
        case WhenCancelled::endCancelled:
          throw CancellationError();
        case WhenCancelled::returnSuccess:
          co_return MailRefreshOutcome::success();
        case WhenCancelled::returnFallback:
          co_return MailRefreshOutcome::cacheFallback("stopped early");
        case WhenCancelled::failOtherwise:
          throw std::runtime_error("connection reset");
      }
    }
    if (auto* error = std::get_if<std::exception_ptr>(&slot.ending)) std::rethrow_exception(*error);
    co_return std::get<MailRefreshOutcome>(slot.ending);
  }

  std::shared_ptr<CallLog> log_;
  WhenCancelled whenCancelled_;
  std::map<Uuid, std::unique_ptr<Slot>> slots_;
  // Atomic, because on the thread pool refreshes change the counts at the same time and the test
  // reads them from its own thread.
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
};

// Matches a sorted log only up to a9, as text order puts a10 before a2; the tables stay below
// that.
std::vector<std::string> refreshCallsUpTo(int count) {
  std::vector<std::string> calls;
  for (int n = 1; n <= count; ++n) calls.push_back("refresh(a" + std::to_string(n) + ")");
  return calls;
}

std::vector<Uuid> failedAccounts(const MailRefreshAggregateResult& result) {
  std::vector<Uuid> ids;
  for (const auto& record : result.failureRecords) ids.push_back(record.accountID);
  return ids;
}

TEST(MailRefreshLimiter, RefusesALimitBelowOne) {
  for (std::int64_t limit : {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
    try {
      MailRefreshLimiter limiter(limit);
      ADD_FAILURE() << "accepted " << limit;
    } catch (const MailRefreshLimiterError& error) {
      EXPECT_EQ(error, MailRefreshLimiterError::invalidConcurrencyLimit(limit));
    }
  }
  EXPECT_EQ(MailRefreshLimiter(1).maxConcurrentRefreshes(), 1);
}

TEST(MailRefreshOutcome, EqualOnlyWithinOneCaseAndReasonsCompareAsText) {
  EXPECT_EQ(MailRefreshOutcome::success(), MailRefreshOutcome::success());
  EXPECT_NE(MailRefreshOutcome::success(), MailRefreshOutcome::cacheFallback(""));
  // The first é is one code point, the second an e followed by a combining accent: canonically
  // equal text counts as the same reason, while a change of case does not.
  EXPECT_EQ(MailRefreshOutcome::cacheFallback("caf\u00e9"), MailRefreshOutcome::cacheFallback("cafe\u0301"));
  EXPECT_NE(MailRefreshOutcome::cacheFallback("offline"), MailRefreshOutcome::cacheFallback("Offline"));
}

class MailRefreshLimiterRun : public testing::TestWithParam<TestExecutorKind> {
 protected:
  TestExecutor executor{GetParam()};
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();

  std::future<MailRefreshAggregateResult> start(std::int64_t limit, std::vector<Uuid> ids,
                                                MailRefreshLimiter::Operation operation,
                                                CancellationToken caller = {}) {
    // Owns the ids and the operation, since start returns while the body may still have to run.
    auto body = [limit, ids = std::move(ids), operation = std::move(operation), caller] {
      return MailRefreshLimiter(limit).refresh(ids, operation, caller);
    };
    return executor.start(std::move(body));
  }
};

TEST_P(MailRefreshLimiterRun, EmptyRequestReturnsAtOnceWithoutCallingTheOperation) {
  // With no slots, nothing here could be released: the run has to end by itself for get to return.
  ScriptedRefresh refresh(log, 0, WhenCancelled::endCancelled);
  auto result = start(3, {}, refresh.operation()).get();
  EXPECT_TRUE(result.succeededAccountIDs.empty());
  EXPECT_TRUE(result.cacheFallbackRecords.empty());
  EXPECT_TRUE(result.failureRecords.empty());
  EXPECT_TRUE(result.cancelledAccountIDs.empty());
  EXPECT_TRUE(log->calls().empty());
}

TEST_P(MailRefreshLimiterRun, RepeatedAccountsRunOnceInFirstOccurrenceOrder) {
  ScriptedRefresh refresh(log, 3, WhenCancelled::endCancelled);
  // Six requests hold three different accounts, in the order 2, 1, 3 of first appearance. The
  // limit of 3 lets them run together, and they are released as 1, 2, 3 to show that the result
  // follows the request.
  auto result = start(3, accounts({2, 1, 2, 3, 2, 1}), refresh.operation());
  ASSERT_TRUE(log->waitForCount("refresh", 3));
  for (int n : {1, 2, 3}) refresh.release(n);
  auto done = result.get();
  EXPECT_EQ(done.succeededAccountIDs, accounts({2, 1, 3}));
  EXPECT_EQ(log->count("refresh"), 3u);
}

// Releasing accounts one by one in request order: the next account starts only as an earlier one ends, and never
// more than the limit run at once.
struct ConcurrencyRow {
  std::int64_t limit;
  int accounts;
};

void PrintTo(const ConcurrencyRow& row, std::ostream* os) {
  *os << "limit " << row.limit << ", " << row.accounts << " accounts";
}

class MailRefreshLimiterConcurrency : public testing::TestWithParam<std::tuple<TestExecutorKind, ConcurrencyRow>> {};

TEST_P(MailRefreshLimiterConcurrency, StartsInRequestOrderAsSlotsFreeUp) {
  const auto& row = std::get<1>(GetParam());
  TestExecutor executor(std::get<0>(GetParam()));
  auto log = std::make_shared<CallLog>();
  ScriptedRefresh refresh(log, row.accounts, WhenCancelled::endCancelled);
  const CancellationToken never;
  auto body = [&] {
    return MailRefreshLimiter(row.limit).refresh(accountsUpTo(row.accounts), refresh.operation(), never);
  };
  auto result = executor.start(body);

  const auto limit = static_cast<int>(row.limit);
  for (int finished = 0; finished < row.accounts; ++finished) {
    // Each ending frees one slot. With limit 2 and 5 accounts the expected starts are 2, 3, 4, 5,
    // 5; with limit 8 and 4 accounts they are 4 throughout.
    const int started = std::min(row.accounts, limit + finished);
    ASSERT_TRUE(log->waitForCount("refresh", started)) << "after " << finished << " finished";
    // Children started together run on several threads, so their first steps may interleave: compare as sets.
    auto calls = log->calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, refreshCallsUpTo(started)) << "after " << finished << " finished";
    refresh.release(finished + 1);
  }
  auto done = result.get();
  EXPECT_EQ(done.succeededAccountIDs, accountsUpTo(row.accounts));
  // Equality shows that the limit is also reached, not only kept.
  EXPECT_EQ(refresh.maxInFlight(), std::min(limit, row.accounts));
}

INSTANTIATE_TEST_SUITE_P(Table, MailRefreshLimiterConcurrency,
                         testing::Combine(testing::Values(TestExecutorKind::singleThread, TestExecutorKind::threadPool),
                                          testing::Values(ConcurrencyRow{1, 3}, ConcurrencyRow{3, 5},
                                                          ConcurrencyRow{2, 5}, ConcurrencyRow{8, 4})),
                         [](const auto& info) {
                           const auto& row = std::get<1>(info.param);
                           return testExecutorKindName(std::get<0>(info.param)) + "_limit" + std::to_string(row.limit) +
                                  "_accounts" + std::to_string(row.accounts);
                         });

TEST_P(MailRefreshLimiterRun, EveryOutcomeLandsInItsListInRequestOrderWhateverTheFinishingOrder) {
  ScriptedRefresh refresh(log, 6, WhenCancelled::endCancelled);
  // a5 fails as it logs its call, so it is missing from the releases below, which otherwise run
  // from 6 down to 1.
  log->failOn("refresh(a5)", std::runtime_error("no route to host"));
  auto result = start(6, accountsUpTo(6), refresh.operation());
  ASSERT_TRUE(log->waitForCount("refresh", 6));
  refresh.release(6, MailRefreshOutcome::success());
  refresh.release(4, std::make_exception_ptr(CancellationError()));  // its own cancellation, not the caller's
  refresh.release(3, std::make_exception_ptr(std::runtime_error("login refused")));
  refresh.release(2, MailRefreshOutcome::cacheFallback("server busy"));
  refresh.release(1, MailRefreshOutcome::success());
  auto done = result.get();

  EXPECT_EQ(done.succeededAccountIDs, accounts({1, 6}));
  EXPECT_EQ(done.cacheFallbackRecords, (std::vector<MailCacheFallbackRecord>{{account(2), "server busy"}}));
  ASSERT_EQ(failedAccounts(done), accounts({3, 4, 5}));
  EXPECT_EQ(done.failureRecords[0].errorDescription, "login refused");
  EXPECT_TRUE(holdsError<std::runtime_error>(done.failureRecords[0].error));
  EXPECT_TRUE(holdsError<CancellationError>(done.failureRecords[1].error)) << "kept as thrown";
  EXPECT_EQ(done.failureRecords[2].errorDescription, "no route to host");
  // a4 threw a CancellationError while the caller's token was never cancelled, so it counts as a
  // failure.
  EXPECT_TRUE(done.cancelledAccountIDs.empty());
}

INSTANTIATE_TEST_SUITE_P(Executors, MailRefreshLimiterRun,
                         testing::Values(TestExecutorKind::singleThread, TestExecutorKind::threadPool),
                         [](const auto& info) { return testExecutorKindName(info.param); });

// Cancelling the caller: running refreshes end as they choose, waiting ones never call the operation.
struct CancellationRow {
  std::string name;
  std::int64_t limit;
  int accounts;
  int finishedBeforeCancel;  // released in request order before the caller is cancelled; -1: cancelled before
  WhenCancelled whenCancelled;
  // These four lists together hold each account of the row once: a running refresh is listed by
  // how it ended, and one that never started is listed as cancelled.
  std::vector<int> succeeded;
  std::vector<int> fellBack;
  std::vector<int> failed;
  std::vector<int> cancelled;
  int called;  // the operation ran for the first `called` accounts
};

void PrintTo(const CancellationRow& row, std::ostream* os) { *os << row.name; }

class MailRefreshLimiterCancellation : public testing::TestWithParam<std::tuple<TestExecutorKind, CancellationRow>> {};

TEST_P(MailRefreshLimiterCancellation, ListsEveryAccountOnceAndNeverStartsAfterTheCancel) {
  const auto& row = std::get<1>(GetParam());
  TestExecutor executor(std::get<0>(GetParam()));
  auto log = std::make_shared<CallLog>();
  ScriptedRefresh refresh(log, row.accounts, row.whenCancelled);
  CancellationSource caller;
  if (row.finishedBeforeCancel < 0) caller.cancel();
  auto body = [&] {
    return MailRefreshLimiter(row.limit).refresh(accountsUpTo(row.accounts), refresh.operation(), caller.token());
  };
  auto result = executor.start(body);

  if (row.finishedBeforeCancel >= 0) {
    const auto limit = static_cast<int>(row.limit);
    for (int finished = 0; finished < row.finishedBeforeCancel; ++finished) {
      ASSERT_TRUE(log->waitForCount("refresh", std::min(row.accounts, limit + finished)));
      refresh.release(finished + 1);
    }
    // Waits for freed slots to fill before the cancel; otherwise the number of calls would depend
    // on timing. In OneFinishedBefore a1 has ended, a2 and a3 are running, and a4 and a5 have not
    // started, which gives three calls.
    ASSERT_TRUE(log->waitForCount("refresh", std::min(row.accounts, limit + row.finishedBeforeCancel)));
    caller.cancel();
  }
  auto done = result.get();

  EXPECT_EQ(done.succeededAccountIDs, accounts(row.succeeded));
  std::vector<Uuid> fellBack;
  for (const auto& record : done.cacheFallbackRecords) {
    fellBack.push_back(record.accountID);
    EXPECT_EQ(record.reason, "stopped early");
  }
  EXPECT_EQ(fellBack, accounts(row.fellBack));
  EXPECT_EQ(failedAccounts(done), accounts(row.failed));
  EXPECT_EQ(done.cancelledAccountIDs, accounts(row.cancelled));
  auto calls = log->calls();
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, refreshCallsUpTo(row.called));
  EXPECT_EQ(refresh.inFlight(), 0) << "the run ended only after every refresh it started";
}

// The first four rows have a1 and a2 running at the cancel and differ in how these two end; a3 to
// a5 are cancelled without a call.
INSTANTIATE_TEST_SUITE_P(
    Table, MailRefreshLimiterCancellation,
    testing::Combine(
        testing::Values(TestExecutorKind::singleThread, TestExecutorKind::threadPool),
        testing::Values(
            CancellationRow{
                "RunningEndCancelled", 2, 5, 0, WhenCancelled::endCancelled, {}, {}, {}, {1, 2, 3, 4, 5}, 2},
            CancellationRow{"RunningReturnAnyway", 2, 5, 0, WhenCancelled::returnSuccess, {1, 2}, {}, {}, {3, 4, 5}, 2},
            CancellationRow{"RunningFallBack", 2, 5, 0, WhenCancelled::returnFallback, {}, {1, 2}, {}, {3, 4, 5}, 2},
            CancellationRow{
                "RunningFailOtherwise", 2, 5, 0, WhenCancelled::failOtherwise, {}, {}, {1, 2}, {3, 4, 5}, 2},
            CancellationRow{"OneFinishedBefore", 2, 5, 1, WhenCancelled::endCancelled, {1}, {}, {}, {2, 3, 4, 5}, 3},
            CancellationRow{
                "CallerCancelledBeforeTheRun", 2, 3, -1, WhenCancelled::endCancelled, {}, {}, {}, {1, 2, 3}, 0})),
    [](const auto& info) {
      return testExecutorKindName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace tolvanic
