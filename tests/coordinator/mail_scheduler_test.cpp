/*
 * Runs a mail scheduler against a driver that logs its calls, on a clock moved by hand, and
 * compares the exact order of those calls. A test sets the accounts to report, then either moves
 * the clock and runs a single tick through tickAfter, or starts the loop and waits until it sleeps
 * on the clock. The expected tick asks for the list, rotates what is due, drains the outbox and
 * syncs the listed accounts. Reading the log through takeCalls empties it, so an expectation
 * covers only what came since the last reading. The last test checks the conversion of seconds
 * alone, without a scheduler.
 */
#include "coordinator/mail_scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "async/manual_clock.h"
#include "async/seconds_duration.h"
#include "coordinator/support/test_executor.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;

// Writes "list", "rotate:<name>", "drain" and "sync:<name>" in the order the scheduler calls; answers each tick
// with the report set last. A call named in `holdAt` waits for `release` before it returns.
class RecordingDriver final : public MailScheduleDriving {
 public:
  // Must hold each account a report contains: syncs and rotations look the id up with at(), which
  // throws for an unknown one. It is read without the mutex, so fill it before the first tick.
  std::map<Uuid, std::string> names;

  void report(std::vector<SchedulableAccount> accounts) {
    std::lock_guard lock(mutex_);
    report_ = std::move(accounts);
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> takeCalls() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }
  int maxInFlight() {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
  }
  void holdAt(std::string call) {
    std::lock_guard lock(mutex_);
    holdAt_ = std::move(call);
  }
  AsyncEvent release;
  // Blocks the calling thread for up to ten seconds. It searches the log as it stands, so a call
  // logged earlier and not yet taken satisfies it at once, and one already taken does not count.
  bool waitForCall(const std::string& call) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return std::find(calls_.begin(), calls_.end(), call) != calls_.end(); });
  }

  // The report is copied after the "list" call has been recorded and any hold on it has ended, so
  // a report set during that hold is the one returned.
  asio::awaitable<std::vector<SchedulableAccount>> schedulableAccounts() override {
    co_await record("list");
    std::lock_guard lock(mutex_);
    co_return report_;
  }
  asio::awaitable<void> syncInboxNow(Uuid id) override { co_await record("sync:" + names.at(id)); }
  asio::awaitable<void> rotateAccountNode(Uuid id) override { co_await record("rotate:" + names.at(id)); }
  asio::awaitable<void> drainOutbox() override { co_await record("drain"); }

 private:
  // Counts a call as in flight from its logging until its hold has ended. If a second call starts
  // before the first is finished, inFlight_ reaches 2 and maxInFlight_ keeps that value.
  asio::awaitable<void> record(std::string call) {
    bool hold = false;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
      hold = call == holdAt_;
      maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
    }
    changed_.notify_all();
    // Waits outside the lock: the test thread needs the mutex to see the held call, and the
    // coroutine may resume on another pool thread, which must not unlock a mutex it did not lock.
    if (hold) co_await release.wait();
    std::lock_guard lock(mutex_);
    --inFlight_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SchedulableAccount> report_;
  std::vector<std::string> calls_;
  std::string holdAt_;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
};

struct MailSchedulerTest : ::testing::Test {
  TestExecutor executor{TestExecutorKind::threadPool};
  ManualClock clock;
  std::shared_ptr<RecordingDriver> driver = std::make_shared<RecordingDriver>();
  Uuid a = Uuid::random();
  Uuid b = Uuid::random();
  // Stays the last member: its initializer uses executor, driver and clock, and members are built
  // in the order of their declaration.
  std::shared_ptr<MailScheduler> scheduler = makeScheduler(120);

  MailSchedulerTest() {
    driver->names[a] = "A";
    driver->names[b] = "B";
  }
  // The body runs before any member is destroyed, so the stop is finished while the clock, handed
  // to the scheduler as a plain pointer, still exists.
  ~MailSchedulerTest() override {
    executor.run([s = scheduler] { return s->stop(); });
  }

  std::shared_ptr<MailScheduler> makeScheduler(double pollInterval) {
    return MailScheduler::create(executor.executor(), driver,
                                 {.pollInterval = pollInterval, .now = clock.nowFunction(), .sleeper = &clock});
  }
  // Runs one tick directly, without the loop, and returns when it has ended, so the calls returned
  // are complete. With 0s the tick runs at the present time.
  std::vector<std::string> tickAfter(std::chrono::seconds elapsed) {
    clock.advance(elapsed);
    executor.run([s = scheduler] { return s->runDueRotations(); });
    return driver->takeCalls();
  }
  std::map<Uuid, MailScheduler::TimePoint> schedules() {
    return executor.run([s = scheduler] { return s->nextFireTimes(); });
  }
};

using Calls = std::vector<std::string>;

// The tick at 0 s only starts A's schedule, due at 600 s; an account is not rotated when it is
// first seen.
TEST_F(MailSchedulerTest, RotatesOnceTheIntervalHasPassedMeasuredFromTheTickThatFired) {
  driver->report({{a, 600.0}});
  EXPECT_EQ(tickAfter(0s), (Calls{"list", "drain", "sync:A"}));
  for (int tick = 1; tick <= 4; ++tick) EXPECT_EQ(tickAfter(120s), (Calls{"list", "drain", "sync:A"})) << tick;
  // 480 s so far: the tick at 610 s is the first at or after 600 s.
  EXPECT_EQ(tickAfter(130s), (Calls{"list", "rotate:A", "drain", "sync:A"}));
  // 610 + 599 = 1209 s. Counted from the missed due time, A would be due at 600 + 600 = 1200 s and
  // this tick would rotate it.
  EXPECT_EQ(tickAfter(599s), (Calls{"list", "drain", "sync:A"}));
  EXPECT_EQ(tickAfter(1s), (Calls{"list", "rotate:A", "drain", "sync:A"}));  // 1210 s: 610 + 600, equality is due
}

TEST_F(MailSchedulerTest, SchedulesFollowTheReportedInterval) {
  struct Step {
    std::string what;
    std::chrono::seconds elapsed;
    std::optional<double> interval;  // reported for A; B is always reported without one
    bool reportA;
    Calls calls;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows share one scheduler and build on each other, so their order matters. A is first due
  // at 600 s; the new interval at 700 s moves that to 700 + 900 = 1600 s, so the tick at 1599 s
  // does nothing and the one at 1600 s rotates. The rows that remove A come exactly when it is
  // due, which shows that the new report is applied before due accounts are picked.
  const std::vector<Step> steps{
      {"first seen", 0s, 600.0, true, {"list", "drain", "sync:A", "sync:B"}},
      {"changed after it was due: restarts", 700s, 900.0, true, {"list", "drain", "sync:A", "sync:B"}},
      {"same interval again keeps its time", 899s, 900.0, true, {"list", "drain", "sync:A", "sync:B"}},
      {"due a full new interval after the change", 1s, 900.0, true, {"list", "rotate:A", "drain", "sync:A", "sync:B"}},
      {"zero removes it, still synced", 900s, 0.0, true, {"list", "drain", "sync:A", "sync:B"}},
      {"back again", 0s, 300.0, true, {"list", "drain", "sync:A", "sync:B"}},
      {"negative removes it", 300s, -5.0, true, {"list", "drain", "sync:A", "sync:B"}},
      {"back again", 0s, 300.0, true, {"list", "drain", "sync:A", "sync:B"}},
      {"NaN removes it", 300s, nan, true, {"list", "drain", "sync:A", "sync:B"}},
      {"back again", 0s, 300.0, true, {"list", "drain", "sync:A", "sync:B"}},
      {"missing from the report", 300s, 300.0, false, {"list", "drain", "sync:B"}},
      {"returns: a full interval from its return", 0s, 300.0, true, {"list", "drain", "sync:A", "sync:B"}},
      {"not yet", 299s, 300.0, true, {"list", "drain", "sync:A", "sync:B"}},
      {"due", 1s, 300.0, true, {"list", "rotate:A", "drain", "sync:A", "sync:B"}},
  };
  for (const auto& step : steps) {
    std::vector<SchedulableAccount> report;
    if (step.reportA) report.push_back({a, step.interval});
    report.push_back({b, std::nullopt});
    driver->report(report);
    EXPECT_EQ(tickAfter(step.elapsed), step.calls) << step.what;
  }
}

// B is reported before A, and both the rotations and the syncs must keep that order. A maximum of
// one call in flight shows that each call ended before the next began.
TEST_F(MailSchedulerTest, DueAccountsRotateOneAfterAnotherBeforeTheDrainAndTheSyncs) {
  driver->report({{b, 60.0}, {a, 60.0}});
  tickAfter(0s);
  EXPECT_EQ(tickAfter(60s), (Calls{"list", "rotate:B", "rotate:A", "drain", "sync:B", "sync:A"}));
  EXPECT_EQ(driver->maxInFlight(), 1);
}

TEST_F(MailSchedulerTest, AnEmptyReportDropsEverySchedule) {
  driver->report({{a, 60.0}});
  tickAfter(0s);
  driver->report({});
  EXPECT_EQ(tickAfter(60s), (Calls{"list", "drain"}));
  EXPECT_TRUE(schedules().empty());
}

// A sum that wrapped round would lie in the past and make both accounts due at once. Held at the
// largest time point, they stay scheduled but do not fire, even 1,000,000 s later.
TEST_F(MailSchedulerTest, HugeIntervalsSaturateInsteadOfWrapping) {
  driver->report({{a, 1e300}, {b, std::numeric_limits<double>::infinity()}});
  EXPECT_EQ(tickAfter(0s), (Calls{"list", "drain", "sync:A", "sync:B"}));
  const auto times = schedules();
  ASSERT_EQ(times.size(), 2u);
  for (const auto& [id, at] : times) EXPECT_EQ(at, MailScheduler::TimePoint::max());
  EXPECT_EQ(tickAfter(1000000s), (Calls{"list", "drain", "sync:A", "sync:B"}));
}

TEST_F(MailSchedulerTest, AStopDuringATickLetsItFinishWhatItSelected) {
  driver->report({{a, 60.0}});
  tickAfter(0s);
  // Not done through tickAfter, which would block until the tick ends, and this tick cannot end
  // before the release below.
  clock.advance(60s);
  driver->holdAt("rotate:A");
  auto tick = executor.start([s = scheduler] { return s->runDueRotations(); });
  ASSERT_TRUE(driver->waitForCall("rotate:A"));
  // Returns while the rotation is still held, so stop does not wait for a running tick; if it did,
  // the release on the next line would never be reached.
  executor.run([s = scheduler] { return s->stop(); });
  driver->release.set();
  tick.get();
  EXPECT_EQ(driver->takeCalls(), (Calls{"list", "rotate:A", "drain", "sync:A"}));
  // The tick that ended after the stop has not put A's schedule back.
  EXPECT_TRUE(schedules().empty());
}

// --- the loop on the manual clock --------------------------------------------------------------------------------

TEST_F(MailSchedulerTest, TheLoopTicksAtOnceThenOnePollIntervalAfterEachTickEnded) {
  driver->report({{a, 600.0}});
  executor.run([s = scheduler] { return s->start(); });
  executor.run([s = scheduler] { return s->start(); });  // a second start adds no loop
  // A sleeper on the clock means that the first tick has ended, so the log can be read without
  // racing the loop.
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_EQ(clock.sleeperCount(), 1u);
  EXPECT_TRUE(clock.hasSleepDueIn(120s));
  EXPECT_EQ(driver->takeCalls(), (Calls{"list", "drain", "sync:A"}));

  // A tick held open requests no pause until it ends: ticks never overlap.
  driver->holdAt("sync:A");
  clock.advance(120s);
  ASSERT_TRUE(driver->waitForCall("sync:A"));
  EXPECT_EQ(clock.sleeperCount(), 0u);
  driver->release.set();
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_EQ(driver->takeCalls(), (Calls{"list", "drain", "sync:A"}));
  EXPECT_TRUE(executor.run([s = scheduler] { return s->isStarted(); }));
}

TEST_F(MailSchedulerTest, StopEndsTheLoopAndARestartCountsEveryIntervalAfresh) {
  driver->report({{a, 120.0}});
  executor.run([s = scheduler] { return s->start(); });
  ASSERT_TRUE(clock.waitForSleepers(1));
  executor.run([s = scheduler] { return s->stop(); });
  EXPECT_FALSE(executor.run([s = scheduler] { return s->isStarted(); }));
  EXPECT_TRUE(schedules().empty());
  // With the loop stopped, moving past two poll intervals brings no tick: the log read below holds
  // only the first one.
  clock.advance(240s);
  executor.run([s = scheduler] { return s->stop(); });  // stopping a stopped scheduler changes nothing
  EXPECT_EQ(driver->takeCalls(), (Calls{"list", "drain", "sync:A"}));

  // 240 s after the first tick, A would have been due; after the restart it starts a new schedule instead.
  executor.run([s = scheduler] { return s->start(); });
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_EQ(driver->takeCalls(), (Calls{"list", "drain", "sync:A"}));
}

TEST_F(MailSchedulerTest, APollIntervalThatIsNoNumberPausesTheDefault) {
  // The fixture's own scheduler is not started here, so the sleep found belongs to the one under
  // test, which is stopped before the next is made.
  for (double poll : {std::numeric_limits<double>::quiet_NaN(), -1.0, std::numeric_limits<double>::infinity()}) {
    auto odd = makeScheduler(poll);
    executor.run([odd] { return odd->start(); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_TRUE(clock.hasSleepDueIn(120s)) << poll;
    executor.run([odd] { return odd->stop(); });
    driver->takeCalls();
  }
}

TEST(SecondsDuration, ConvertsWithoutUndefinedBehaviour) {
  const auto max = std::chrono::nanoseconds::max();
  const auto min = std::chrono::nanoseconds::min();
  EXPECT_EQ(saturatingNanoseconds(120), 120s);
  // Fractions are cut towards zero on both sides: 1.5 ns gives 1 and -1.5 ns gives -1, where
  // rounding down would give -2.
  EXPECT_EQ(saturatingNanoseconds(1.5e-9), 1ns);
  EXPECT_EQ(saturatingNanoseconds(-1.5e-9), -1ns);
  EXPECT_EQ(saturatingNanoseconds(1e300), max);
  EXPECT_EQ(saturatingNanoseconds(-std::numeric_limits<double>::infinity()), min);
  // NaN has no nearest limit to clamp to, so the second argument is returned instead.
  EXPECT_EQ(saturatingNanoseconds(std::numeric_limits<double>::quiet_NaN(), 5s), 5s);
  const auto late = std::chrono::system_clock::time_point::max() - 1s;
  EXPECT_EQ(saturatingAdd(late, 2.0), std::chrono::system_clock::time_point::max());
  EXPECT_EQ(saturatingAdd(std::chrono::system_clock::time_point::min() + 1s, -2.0),
            std::chrono::system_clock::time_point::min());
}

}  // namespace
}  // namespace tolvanic
