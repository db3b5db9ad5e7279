/*
 * Runs an outbox drain service against an in-memory store, a scripted mail driver and a manual
 * clock, checking what becomes of each queued job. A pass loads due jobs from the store, claims
 * one by moving it from pending to sending, hands its message to the driver and records the
 * outcome. The tests read the result from the store's job records and from the driver's lists of
 * started and completed subjects. Time moves just when a test advances the clock, and coroutines
 * progress just when a test runs the context, so gates can hold a delivery or a load open while
 * other calls are made beside it.
 */
#include "mailengine/outbox_drain_service.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "async/manual_clock.h"
#include "support/run_coroutine.h"
#include "mailengine/mail_engine_error.h"
#include "mailengine/microsoft_oauth_error.h"
#include "mailproto/smtp_error.h"

namespace tolvanic {
namespace {

using namespace std::chrono_literals;

// A type of its own, so that a test can expect exactly this exception out of a pass and not
// mistake a scripted delivery error for it.
class StoreFailure : public std::runtime_error {
 public:
  StoreFailure() : std::runtime_error("database is locked") {}
};

// An in-memory outbox with the repository's status rules; any operation can be told to fail its next calls.
class FakeOutbox final : public OutboxCaching {
 public:
  // The points where a store call can be made to fail. Recording a route failure passes through
  // recordFailure, and blocking by an inactive node through markBlocked, so those share the entry
  // of the call they use.
  enum class Op { load, markSending, markSent, recordFailure, markBlocked, recover, count };

  // Keyed by random ids, so walking the map says nothing about age; loading walks `order` instead.
  // Code that adds or erases a job must change both, since loading looks up each id of `order`
  // with at().
  std::map<Uuid, OutboxJobRecord> jobs;
  std::vector<Uuid> order;  // creation order
  // How many of the next calls of an operation throw. The count goes down with each throw, and the
  // operation works again at zero.
  std::map<Op, int> failNext;
  // Counts calls to loadDueJobs, also those still waiting at the gate or about to fail, so it
  // serves as the number of passes begun.
  int loads = 0;
  std::shared_ptr<AsyncEvent> loadGate;  // when set: loading waits for it
  const Uuid account = Uuid::random();   // of every job added without one

  Uuid add(std::string subject, std::int64_t attempts = 0, OutboxStatus status = OutboxStatus::pending) {
    return addFor(account, std::move(subject), attempts, status);
  }
  Uuid addFor(Uuid accountID, std::string subject, std::int64_t attempts = 0,
              OutboxStatus status = OutboxStatus::pending) {
    OutboxJobRecord job;
    job.id = Uuid::random();
    job.accountID = accountID;
    job.subject = subject;
    // The driver is handed just the message, so the subject in it is the key to its scripts.
    // `subject` is copied to the job one line earlier because this move may empty it.
    job.message.subject = std::move(subject);
    job.attemptCount = attempts;
    job.status = status;
    jobs[job.id] = job;
    order.push_back(job.id);
    return job.id;
  }
  const OutboxJobRecord& at(Uuid id) const { return jobs.at(id); }

  // Stores nothing; the tests put jobs in through add and addFor.
  asio::awaitable<Uuid> enqueue(Uuid, std::string, OutgoingMessage) override { co_return Uuid::random(); }
  asio::awaitable<std::vector<OutboxJobRecord>> loadDueJobs(Timestamp now) override {
    // Counted before the gate, so a test can see that a pass has reached its load while it is
    // still held there.
    ++loads;
    if (loadGate) co_await loadGate->wait();
    failIfTold(Op::load);
    // Collected after the gate opens, so the list shows the jobs as they are then. It holds
    // copies: a pass can go on with a job that another pass has taken since, which is why claiming
    // checks the status again.
    std::vector<OutboxJobRecord> due;
    for (const auto& id : order) {
      const auto& job = jobs.at(id);
      // A job without a next attempt time is due at once. The comparison includes equality: a
      // retry set for 60 s after a failure is loaded at 60 s but not at 59 s.
      if (job.status == OutboxStatus::pending && (!job.nextAttemptAt || *job.nextAttemptAt <= now)) due.push_back(job);
    }
    co_return due;
  }
  // Claims a job for one attempt. Only a pending job can be claimed, so of two passes holding the
  // same job the later one gets false and must leave it alone.
  asio::awaitable<bool> markSending(Uuid id) override {
    failIfTold(Op::markSending);
    auto& job = jobs.at(id);
    if (job.status != OutboxStatus::pending) co_return false;
    job.status = OutboxStatus::sending;
    job.blockedReason.reset();
    // Both marks belong to a single attempt. Left over from an earlier one, they would refuse the
    // new attempt its data end, or make a cut-off before that point look like one after it.
    deletionAsked.erase(id);
    dataEnding.erase(id);
    co_return true;
  }
  asio::awaitable<void> markSent(Uuid id) override {
    // Throws before anything changes, so a failed record leaves the job sending, as a database
    // write that did not happen would.
    failIfTold(Op::markSent);
    // Sets the status whatever it was and leaves lastError in place. A job failed by a quit can
    // therefore still become sent when its delivery succeeds late, keeping "interruptedByQuit" as
    // its last error.
    jobs.at(id).status = OutboxStatus::sent;
    jobs.at(id).blockedReason.reset();
    co_return;
  }
  // Deletion requests and data ends are weighed against each other: a request made first makes
  // markDataEnding refuse, while one made afterwards is answered with afterDataEnd and leaves the
  // outcome to the attempt.
  std::set<Uuid> deletionAsked;  // while being sent
  std::set<Uuid> dataEnding;
  // Notes the wish to delete without removing the job, because its attempt is still open. The
  // answer tells the caller whether stopping that attempt can still keep the message from leaving.
  asio::awaitable<OutboxSendingDeletion> askDeletionWhileSending(Uuid id) override {
    const auto found = jobs.find(id);
    if (found == jobs.end() || found->second.status != OutboxStatus::sending)
      co_return OutboxSendingDeletion::notSending;
    deletionAsked.insert(id);
    co_return dataEnding.contains(id) ? OutboxSendingDeletion::afterDataEnd : OutboxSendingDeletion::beforeDataEnd;
  }
  // Asks leave to send the end of the data. False means the message must not go out: the job is
  // gone, is no longer sending, or its deletion was asked. Asking twice in one attempt is allowed,
  // and the second call succeeds too unless a deletion came between.
  asio::awaitable<bool> markDataEnding(Uuid id) override {
    const auto found = jobs.find(id);
    if (found == jobs.end() || found->second.status != OutboxStatus::sending || deletionAsked.contains(id))
      co_return false;
    dataEnding.insert(id);
    co_return true;
  }
  // Counts an attempt and settles the job's fate by `next`: with a time it goes back to pending
  // until then, without one it has failed for good.
  asio::awaitable<void> recordAttemptFailure(Uuid id, std::string error, std::optional<Timestamp> next) override {
    failIfTold(Op::recordFailure);
    auto& job = jobs.at(id);
    ++job.attemptCount;
    job.lastError = std::move(error);
    job.blockedReason.reset();
    job.nextAttemptAt = next;
    job.status = next ? OutboxStatus::pending : OutboxStatus::failed;
    co_return;
  }
  asio::awaitable<void> recordRouteFailure(Uuid id, std::string error, Timestamp next) override {
    co_await recordAttemptFailure(id, std::move(error), next);
    // Set after the call above because recordAttemptFailure clears the reason. Unlike markBlocked,
    // this path has counted an attempt: a dead connection takes the count from 2 to 3 and still
    // leaves the job blocked.
    jobs.at(id).blockedReason = OutboxBlockedReason::routeNotAnswering;
  }
  asio::awaitable<void> markBlockedByInactiveNode(Uuid id, std::string error, Timestamp next) override {
    co_await markBlocked(id, std::move(error), OutboxBlockedReason::accountNodeInactive, next);
  }
  // Puts the job back to pending with a reason and a time but leaves attemptCount alone, so
  // waiting for a node or a sign-in does not use up the attempts a job has.
  asio::awaitable<void> markBlocked(Uuid id, std::string error, OutboxBlockedReason reason, Timestamp next) override {
    failIfTold(Op::markBlocked);
    auto& job = jobs.at(id);
    job.lastError = std::move(error);
    job.blockedReason = reason;
    job.nextAttemptAt = next;
    job.status = OutboxStatus::pending;
    co_return;
  }
  asio::awaitable<void> retryJobNow(Uuid) override { co_return; }
  // Makes the account's jobs that wait for this reason due at once by dropping their time. Jobs
  // without a time are not counted, so a second call right after the first returns 0. The reason
  // stays until the job is claimed or its next outcome is recorded.
  asio::awaitable<std::int64_t> resumeBlockedJobs(Uuid accountID, OutboxBlockedReason reason) override {
    std::int64_t resumed = 0;
    for (auto& [id, job] : jobs) {
      if (job.accountID == accountID && job.status == OutboxStatus::pending && job.blockedReason == reason &&
          job.nextAttemptAt) {
        job.nextAttemptAt.reset();
        ++resumed;
      }
    }
    co_return resumed;
  }
  // Treats a job still marked sending as left over from an earlier run and makes it pending. It
  // has to run before the first load, which skips sending jobs.
  asio::awaitable<void> recoverInterruptedSends() override {
    failIfTold(Op::recover);
    for (auto& [id, job] : jobs) {
      if (job.status == OutboxStatus::sending) {
        job.status = OutboxStatus::pending;
        job.blockedReason.reset();
      }
    }
    co_return;
  }
  // Decides what a cut-off attempt leaves behind. The data end is looked at first: once it is out
  // the message may have arrived, so even a job whose deletion was asked is kept and reported as
  // dataEndOut, its status unchanged, for the caller to record.
  asio::awaitable<OutboxCutOff> settleCutOffSend(Uuid id) override {
    const auto found = jobs.find(id);
    if (found == jobs.end() || found->second.status != OutboxStatus::sending) co_return OutboxCutOff::notSending;
    if (dataEnding.contains(id)) co_return OutboxCutOff::dataEndOut;
    if (deletionAsked.contains(id)) {
      jobs.erase(found);
      order.erase(std::find(order.begin(), order.end(), id));
      co_return OutboxCutOff::deleted;
    }
    // Neither ended nor deleted: the message cannot have arrived, so the job may be sent again at
    // a later start.
    found->second.status = OutboxStatus::pending;
    co_return OutboxCutOff::waiting;
  }
  // Counts pending jobs whether or not they are due, so one waiting for its back-off or blocked is
  // included.
  asio::awaitable<std::int64_t> countPendingJobs() override {
    failIfTold(Op::count);
    std::int64_t count = 0;
    for (const auto& [id, job] : jobs) count += job.status == OutboxStatus::pending ? 1 : 0;
    co_return count;
  }
  asio::awaitable<std::vector<OutboxJobRecord>> loadRecentJobs(std::int64_t) override {
    co_return std::vector<OutboxJobRecord>();
  }
  // Removes the job just when its status is among those allowed; an unknown id or another status
  // is silently left as it is. The caller's list is thus what protects a job being sent.
  asio::awaitable<void> deleteJob(Uuid id, std::vector<OutboxStatus> allowed) override {
    if (auto found = jobs.find(id);
        found != jobs.end() && std::find(allowed.begin(), allowed.end(), found->second.status) != allowed.end()) {
      jobs.erase(found);
      order.erase(std::find(order.begin(), order.end(), id));
    }
    co_return;
  }

 private:
  // Called at the head of an operation, before it changes a job, so that a scripted failure leaves
  // the store as it was.
  void failIfTold(Op op) {
    if (auto found = failNext.find(op); found != failNext.end() && found->second > 0) {
      --found->second;
      throw StoreFailure();
    }
  }
};

// Delivers by script: each subject fails with its error (every time; before the end of its data unless it is in
// endedBeforeHold) or succeeds; a held gate keeps deliveries open.
class FakeDriver final : public OutboxDriving {
 public:
  // Looked up by subject and not used up: a job that is retried meets the same error again.
  std::map<std::string, std::exception_ptr> failures;
  std::vector<std::string> delivered;  // subjects, in order of completed deliveries
  // Filled before a delivery can wait or fail, so it counts attempts, whereas `delivered` counts
  // just those that succeeded. A repeated subject here means that a message was handed over twice.
  std::vector<std::string> started;
  std::shared_ptr<AsyncEvent> gate;       // when set: deliveries wait for it
  std::set<std::string> gated;            // when not empty: only these wait for the gate
  std::set<std::string> endedBeforeHold;  // these have sent the end of their data when they wait for the gate
  std::set<std::string> endAgain;         // of those, these try the end once more, as a send over a new connection

  // Plays one attempt in the order a real send has: begin, possibly hold, announce the data end,
  // then get an answer. endedBeforeHold moves the announcement ahead of the hold, which turns the
  // hold into the wait for the server's answer.
  asio::awaitable<void> deliverQueuedMail(Uuid, Uuid, OutgoingMessage message, OutboxAttempt attempt) override {
    started.push_back(message.subject);
    const bool endedFirst = endedBeforeHold.contains(message.subject);
    if (endedFirst) co_await attempt.beforeDataEnd();
    if (gate && (gated.empty() || gated.contains(message.subject))) co_await gate->wait();
    if (endedFirst && endAgain.contains(message.subject)) co_await attempt.beforeDataEnd();
    auto failure = failures.find(message.subject);
    // The cancellation check comes before the scripted failure. An attempt cancelled during its
    // hold therefore ends as cancelled, even when its subject also has an error to throw.
    if (!endedFirst) {
      // A delivery cancelled meanwhile stops before the end of its data, as does one that fails there.
      attempt.cancellation.throwIfCancelled();
      if (failure != failures.end()) std::rethrow_exception(failure->second);
      co_await attempt.beforeDataEnd();
    }
    // Reached with an error just by subjects whose data end went out before the hold; the service
    // then has to treat the failure as one that came too late to rule out delivery.
    if (failure != failures.end()) std::rethrow_exception(failure->second);
    delivered.push_back(message.subject);
  }
};

// One service with fresh fakes for each test or case. The context is declared first and so is
// destroyed after the other members, among them the service that was given its executor.
struct DrainFixture {
  asio::io_context context;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<FakeOutbox> store = std::make_shared<FakeOutbox>();
  std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
  std::vector<std::int64_t> notified;
  std::shared_ptr<OutboxDrainService> service;

  DrainFixture() {
    OutboxDrainConfiguration configuration;
    // Timestamps and sleeps come from the same manual clock, so the due times of jobs and the
    // service's timers move together when a test advances it.
    configuration.now = [clock = clock] { return Timestamp::fromSystemClock(clock->now()); };
    configuration.sleeper = clock;
    // Captures this fixture to collect the reported counts, so a fixture has to stay where it was
    // built.
    auto notifier = [this](std::int64_t pending) -> asio::awaitable<void> {
      notified.push_back(pending);
      co_return;
    };
    service = std::make_shared<OutboxDrainService>(context.get_executor(), store, driver, notifier, configuration);
  }
  Timestamp now() const { return Timestamp::fromSystemClock(clock->now()); }
  // Runs a pass through drainNow to its end. Tests that need the pass to stay open, or to see its
  // exception, use drainPass directly.
  void pass() {
    runOnContext(context, [this] { return service->drainNow(); });
  }
  void run(asio::awaitable<void> (OutboxDrainService::*operation)()) {
    runOnContext(context, [this, operation] { return (service.get()->*operation)(); });
  }
  // Runs what is ready and returns without waiting, so coroutines held at a gate or asleep stay
  // suspended. The restart is needed because a context that has run out of work counts as stopped,
  // and poll would then do nothing.
  void settle() {
    context.restart();
    context.poll();
  }
  // Moves the manual clock on and lets the woken work run.
  void advance(std::chrono::seconds by) {
    clock->advance(by);
    settle();
  }
};

// Takes the error by its concrete type: make_exception_ptr stores the static type it is given, so
// passing a base class would slice the error and change how the service classes it.
template <typename E>
std::exception_ptr failure(E error) {
  return std::make_exception_ptr(std::move(error));
}

// Each case runs one pass over one job that already has some attempts behind it, then compares the
// whole record: status, count, time of the next attempt, blocked reason and error text.
TEST(OutboxDrainService, FailuresAreRecordedByTheirClass) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::int64_t attemptsBefore;
    OutboxStatus status;
    std::int64_t attemptsAfter;
    std::optional<double> retryAfter;  // seconds after the pass
    // Checks that some reason is set, not which one.
    bool blocked;
    std::string lastError;
  };
  // The delay doubles from 60 s with the attempts made before this one and stops at 900 s: after 2
  // earlier attempts it is 60 * 4 = 240, after 4 it would be 960 and becomes 900. Blocked jobs use
  // the same steps although their count stays put, so 3 attempts give 480 and remain 3.
  const std::vector<Case> cases{
      {"reply 451 is retried after 60 s", failure(SmtpError::unexpectedReply(451, "try later")), 0,
       OutboxStatus::pending, 1, 60, false, "unexpectedReply(451)"},
      {"a dead connection is retried and waits for the route", failure(SmtpError::connectionFailed("reset")), 2,
       OutboxStatus::pending, 3, 240, true, "connectionFailed"},
      {"an unreadable reply is retried without waiting for the route", failure(SmtpError::invalidReply("?")), 0,
       OutboxStatus::pending, 1, 60, false, "invalidReply"},
      {"an unknown error is retried", failure(std::runtime_error("odd")), 4, OutboxStatus::pending, 5, 900, false,
       "odd"},
      {"an authentication failure fails at once", failure(SmtpError::authenticationFailed("535")), 0,
       OutboxStatus::failed, 1, std::nullopt, false, "authenticationFailed"},
      {"reply 550 fails at once", failure(SmtpError::unexpectedReply(550, "no such user")), 0, OutboxStatus::failed, 1,
       std::nullopt, false, "unexpectedReply(550)"},
      {"the eighth attempt fails for good", failure(SmtpError::unexpectedReply(451, "again")), 7, OutboxStatus::failed,
       8, std::nullopt, false, "unexpectedReply(451)"},
      {"an error that names itself permanent fails at once", failure(MicrosoftOAuthError::authorizationExpired()), 0,
       OutboxStatus::failed, 1, std::nullopt, false, "authorizationExpired"},
      {"an error that names itself temporary is retried", failure(MailEngineError::missingTunnels()), 1,
       OutboxStatus::pending, 2, 120, false, "missingTunnels"},
      {"an inactive node blocks without counting an attempt",
       failure(MailEngineError::accountNodeInactive("HK 01", "JP 02")), 3, OutboxStatus::pending, 3, 480, true,
       "accountNodeInactive(\"HK 01\", \"JP 02\")"},
      {"a held sign-in waits without counting an attempt", failure(MailEngineError::signInHeld()), 2,
       OutboxStatus::pending, 2, 240, true, "signInHeld"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrainFixture fixture;
    const auto id = fixture.store->add("job", c.attemptsBefore);
    fixture.driver->failures["job"] = c.error;
    // The manual clock stands still during the pass, so the delay measured from here is exact and
    // needs no tolerance.
    const auto passTime = fixture.now();
    fixture.pass();
    const auto& job = fixture.store->at(id);
    EXPECT_EQ(job.status, c.status);
    EXPECT_EQ(job.attemptCount, c.attemptsAfter);
    EXPECT_EQ(job.lastError, c.lastError);
    EXPECT_EQ(job.blockedReason.has_value(), c.blocked);
    if (c.retryAfter) {
      // Stops the test when there is no time, since the next line reads through the optional.
      ASSERT_TRUE(job.nextAttemptAt);
      EXPECT_DOUBLE_EQ(job.nextAttemptAt->secondsSince(passTime), *c.retryAfter);
    } else {
      EXPECT_FALSE(job.nextAttemptAt);
    }
  }
}

TEST(OutboxDrainService, ATemporaryFailureBacksOffUpToTheCapAndFailsOnTheEighthAttempt) {
  DrainFixture fixture;
  const auto id = fixture.store->add("always 451");
  fixture.driver->failures["always 451"] = failure(SmtpError::unexpectedReply(451, "later"));
  std::vector<double> delays;
  // Each round makes one counted attempt and one pass that comes a second too early. In the first
  // round the delay is 60: after 59 s the pass finds nothing and the count stays 1, and one second
  // more makes the job due for round two. The eighth failure leaves no time, which ends the loop.
  for (int attempt = 1; attempt <= 8; ++attempt) {
    const auto before = fixture.now();
    fixture.pass();
    const auto& job = fixture.store->at(id);
    if (!job.nextAttemptAt) break;
    delays.push_back(job.nextAttemptAt->secondsSince(before));
    // Not due a second earlier; due exactly then.
    fixture.clock->advance(std::chrono::seconds(static_cast<int>(delays.back()) - 1));
    fixture.pass();
    EXPECT_EQ(fixture.store->at(id).attemptCount, attempt) << "retried before its back-off ended";
    fixture.clock->advance(1s);
  }
  // Seven delays for eight attempts, because the last failure schedules nothing. The doubling
  // would give 960 after the fifth attempt, so the cap holds from there on.
  EXPECT_EQ(delays, (std::vector<double>{60, 120, 240, 480, 900, 900, 900}));
  EXPECT_EQ(fixture.store->at(id).status, OutboxStatus::failed);
  EXPECT_EQ(fixture.store->at(id).attemptCount, 8);
  // Eight starts in spite of the seven early passes show that those never reached the driver.
  EXPECT_EQ(fixture.driver->started.size(), 8u);
}

// With 5000 attempts a plain doubling would overflow a double, and the cap must still come out. A
// negative count is treated like 0: without that, -1 would halve the delay to 30.
TEST(OutboxDrainService, BackoffDelayStaysFiniteForHugeAttemptCounts) {
  OutboxDrainConfiguration configuration;
  EXPECT_EQ(outboxBackoffDelay(configuration, 0), 60);
  EXPECT_EQ(outboxBackoffDelay(configuration, 4), 900);
  EXPECT_EQ(outboxBackoffDelay(configuration, 5000), 900);
  EXPECT_EQ(outboxBackoffDelay(configuration, -1), 60);
}

TEST(OutboxDrainService, APassSendsInOrderAndReportsWhatIsStillPending) {
  DrainFixture fixture;
  const auto first = fixture.store->add("first");
  fixture.store->add("second");
  fixture.store->add("third");
  fixture.driver->failures["second"] = failure(SmtpError::unexpectedReply(421, "busy"));
  fixture.pass();
  EXPECT_EQ(fixture.driver->started, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(fixture.store->at(first).status, OutboxStatus::sent);
  // One report for the whole pass, not one per job: the first and third are sent, and the second
  // waits for its retry, which leaves 1 pending. The failure in the middle does not keep the third
  // from going.
  EXPECT_EQ(fixture.notified, std::vector<std::int64_t>{1});

  fixture.pass();  // nothing due: the retry waits 60 s
  EXPECT_EQ(fixture.notified, std::vector<std::int64_t>{1}) << "a pass without due jobs notified";
}

// Tells store errors that must end a pass from the one that need not. Going on after a failed
// claim or record would mean sending with a store that no longer follows, whereas a failed count
// costs just the number in the report.
TEST(OutboxDrainService, StoreFailuresEndThePassWhereTheyHappen) {
  using Op = FakeOutbox::Op;
  struct Case {
    const char* name;
    Op failing;
    std::vector<std::string> started;
    std::vector<OutboxStatus> statuses;  // of jobs a (fails delivery with 451) and b
    std::vector<std::int64_t> notified;
    bool passFails;
  };
  // When recording fails, job a has been claimed and its delivery has failed, but the record
  // throws before changing it: a stays sending and b is never claimed. When counting fails, both
  // jobs are already settled, and the notifier gets 0 although a is still pending.
  const std::vector<Case> cases{
      {"loading", Op::load, {}, {OutboxStatus::pending, OutboxStatus::pending}, {}, true},
      {"taking the first job", Op::markSending, {}, {OutboxStatus::pending, OutboxStatus::pending}, {}, true},
      {"recording a failure", Op::recordFailure, {"a"}, {OutboxStatus::sending, OutboxStatus::pending}, {}, true},
      {"counting (the notifier gets 0)",
       Op::count,
       {"a", "b"},
       {OutboxStatus::pending, OutboxStatus::sent},
       {0},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrainFixture fixture;
    const auto a = fixture.store->add("a");
    const auto b = fixture.store->add("b");
    fixture.driver->failures["a"] = failure(SmtpError::unexpectedReply(451, "later"));
    // Just the first call fails, so a pass that wrongly went on would show itself by starting or
    // changing b.
    fixture.store->failNext[c.failing] = 1;
    if (c.passFails) {
      EXPECT_THROW(runOnContext(fixture.context, [&] { return fixture.service->drainPass(); }), StoreFailure);
    } else {
      EXPECT_NO_THROW(runOnContext(fixture.context, [&] { return fixture.service->drainPass(); }));
    }
    EXPECT_EQ(fixture.driver->started, c.started);
    EXPECT_EQ(fixture.store->at(a).status, c.statuses[0]);
    EXPECT_EQ(fixture.store->at(b).status, c.statuses[1]);
    EXPECT_EQ(fixture.notified, c.notified);
  }
}

// Once the driver has succeeded, a store error must not lead back to the driver: the recipient
// would get the mail twice.
TEST(OutboxDrainService, AFailedSentRecordNeverLeadsToASecondDelivery) {
  DrainFixture fixture;
  const auto id = fixture.store->add("once");
  // Two calls must fail before the record can succeed. The test requires the sent status after its
  // last pass and does not look at it between the start and that pass.
  fixture.store->failNext[FakeOutbox::Op::markSent] = 2;
  fixture.pass();
  EXPECT_EQ(fixture.driver->delivered, std::vector<std::string>{"once"});
  EXPECT_EQ(fixture.store->at(id).status, OutboxStatus::sending) << "the delivered mail was counted as a failure";
  // Not being able to write the result is no failed attempt, so the count stays 0.
  EXPECT_EQ(fixture.store->at(id).attemptCount, 0);

  // A restart makes the job pending again; the service still knows it went out and only retries the record.
  fixture.run(&OutboxDrainService::start);
  fixture.settle();
  EXPECT_EQ(fixture.driver->started, std::vector<std::string>{"once"});
  fixture.pass();
  EXPECT_EQ(fixture.store->at(id).status, OutboxStatus::sent);
  EXPECT_EQ(fixture.driver->started, std::vector<std::string>{"once"});
  fixture.run(&OutboxDrainService::stop);
}

// Both jobs belong to the same account, whose mail goes one at a time and in order, even when two
// passes run.
TEST(OutboxDrainService, AJobTakenByOnePassIsSkippedByAnotherRunningBesideIt) {
  DrainFixture fixture;
  const auto a = fixture.store->add("a");
  const auto b = fixture.store->add("b");
  fixture.driver->gate = std::make_shared<AsyncEvent>();
  auto loopPass = spawn(fixture.context.get_executor(), {}, [&] { return fixture.service->drainPass(); });
  fixture.settle();
  ASSERT_EQ(fixture.driver->started, std::vector<std::string>{"a"});  // loaded a and b, delivering a
  // Job a is sending by now, so this pass loads just b, which the first pass also holds in its
  // list. Both may try to deliver b, and the claim lets one of them do it.
  auto nowPass = spawn(fixture.context.get_executor(), {}, [&] { return fixture.service->drainNow(); });
  fixture.settle();
  // b is its account's next: it waits behind a rather than going beside it.
  ASSERT_EQ(fixture.driver->started, std::vector<std::string>{"a"});
  // The event stays set, so b, which reaches the gate afterwards, goes straight through.
  fixture.driver->gate->set();
  runOnContext(fixture.context, [&] { return loopPass.result(); });
  // Both passes are run to their end before the checks, so a second delivery by the slower one
  // could not be missed.
  runOnContext(fixture.context, [&] { return nowPass.result(); });
  EXPECT_EQ(fixture.driver->delivered, (std::vector<std::string>{"a", "b"})) << "a job was delivered twice";
  EXPECT_EQ(fixture.store->at(a).status, OutboxStatus::sent);
  EXPECT_EQ(fixture.store->at(b).status, OutboxStatus::sent);
}

// A cancellation before the data end is no verdict on the message. It leaves the pass as an
// exception, counts no attempt and starts no further job; the sending status stays for the
// recovery at the next start to turn back to pending.
TEST(OutboxDrainService, ACancelledDeliveryLeavesItsJobSending) {
  DrainFixture fixture;
  const auto id = fixture.store->add("cancelled");
  fixture.store->add("next");
  fixture.driver->failures["cancelled"] = failure(CancellationError());
  EXPECT_THROW(runOnContext(fixture.context, [&] { return fixture.service->drainPass(); }), CancellationError);
  EXPECT_EQ(fixture.store->at(id).status, OutboxStatus::sending);
  EXPECT_EQ(fixture.store->at(id).attemptCount, 0);
  EXPECT_EQ(fixture.driver->started, std::vector<std::string>{"cancelled"});
}

// The user deletes a message while it is being handed to the server. Before the end of its data went out the attempt
// is stopped and the job goes; after it, the attempt decides: sent stays sent, a failure lets the job go.
TEST(OutboxDrainService, AMessageDeletedWhileBeingSentGoesUnlessItLeft) {
  struct Case {
    const char* name;
    // Puts the subject in endedBeforeHold, so the deletion arrives either before or after the
    // point where the message may have left.
    bool dataEnded;
    // Empty means that the driver reports success if it is allowed to finish.
    std::optional<std::exception_ptr> failing;
    bool staysSent;
  };
  const std::vector<Case> cases{
      {"before the end of its data", false, std::nullopt, false},
      {"before the end of its data, then failing", false, failure(std::runtime_error("connection closed")), false},
      {"after the end of its data, sent", true, std::nullopt, true},
      {"after the end of its data, refused", true, failure(SmtpError::dataEndRefused(554, "no")), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrainFixture fixture;
    const auto id = fixture.store->add("a");
    // A job that is not being sent, for contrast: its deletion must take effect at once. As a
    // failed job it is never loaded, so it does not disturb the list of started subjects.
    const auto waiting = fixture.store->add("b", 0, OutboxStatus::failed);
    if (c.dataEnded) fixture.driver->endedBeforeHold.insert("a");
    if (c.failing) fixture.driver->failures["a"] = *c.failing;
    fixture.driver->gate = std::make_shared<AsyncEvent>();
    auto pass = spawn(fixture.context.get_executor(), {}, [&] { return fixture.service->drainPass(); });
    fixture.settle();
    ASSERT_EQ(fixture.driver->started, std::vector<std::string>{"a"});
    // Called while the delivery is held, so the attempt is certainly open. The job must survive
    // this call, because the attempt still has an outcome to report on it.
    runOnContext(fixture.context, [&] { return fixture.service->deleteUnlessSending(id); });
    runOnContext(fixture.context, [&] { return fixture.service->deleteUnlessSending(waiting); });
    EXPECT_FALSE(fixture.store->jobs.contains(waiting)) << "a failed job is not deleted at once";
    ASSERT_TRUE(fixture.store->jobs.contains(id)) << "deleted while its attempt was still open";
    EXPECT_TRUE(fixture.store->deletionAsked.contains(id)) << "the deletion was not stored with the job";
    fixture.driver->gate->set();
    // An exception from the pass would fail the test here, so the pass has to absorb the stop that
    // the deletion caused, unlike a cancellation that nobody's deletion explains.
    runOnContext(fixture.context, [&] { return pass.result(); });
    if (c.staysSent) {
      ASSERT_TRUE(fixture.store->jobs.contains(id));
      EXPECT_EQ(fixture.store->at(id).status, OutboxStatus::sent);
    } else {
      EXPECT_FALSE(fixture.store->jobs.contains(id)) << "kept for another attempt after the user deleted it";
      EXPECT_TRUE(fixture.driver->delivered.empty()) << "delivered after the user deleted it";
    }
  }
}

// The end of the data went out and no answer to it came back: the server may have the message. The job fails with
// the words a crash at that moment leaves, also when the user deleted it meanwhile, and no later pass sends it again;
// an answer that refuses the message is retried like any refusal.
TEST(OutboxDrainService, AnAttemptThatMayHaveDeliveredItsMessageIsNeverRepeated) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    // Asks for the deletion during the hold, after the data end: the job is then kept as failed,
    // so that the user learns the message may have gone out.
    bool deletedMeanwhile;
    // Makes the driver announce the data end twice within one attempt.
    bool endsAgain;
    OutboxStatus status;
    std::string lastError;
  };
  const std::string mayHaveBeenSent(kOutboxInterruptedAfterDataEnd);
  const auto interrupted = failure(SmtpError::sendingInterrupted("connection reset by peer"));
  // Once the end is out, the service goes by what the error proves. A plain 451 is normally
  // retried, but here it may come from a later connection and says nothing about the first one, so
  // the job fails. Just an error stating that the data end was refused, or that it never went out,
  // allows a retry.
  const std::vector<Case> cases{
      {"the connection ended before the answer", interrupted, false, false, OutboxStatus::failed, mayHaveBeenSent},
      {"no answer in time", failure(SmtpError::connectionFailed("no reply in time")), false, false,
       OutboxStatus::failed, mayHaveBeenSent},
      {"an unreadable answer", failure(SmtpError::invalidReply("garbage")), false, false, OutboxStatus::failed,
       mayHaveBeenSent},
      {"cancelled", failure(CancellationError()), false, false, OutboxStatus::failed, mayHaveBeenSent},
      {"deleted meanwhile, then the connection ended", interrupted, true, false, OutboxStatus::failed, mayHaveBeenSent},
      {"sent again over a new connection", failure(SmtpError::invalidReply("garbage")), false, true,
       OutboxStatus::failed, mayHaveBeenSent},
      {"a later connection deferred at RCPT TO", failure(SmtpError::unexpectedReply(451, "later")), false, false,
       OutboxStatus::failed, mayHaveBeenSent},
      {"a later connection refused at MAIL FROM", failure(SmtpError::unexpectedReply(550, "no")), false, false,
       OutboxStatus::failed, mayHaveBeenSent},
      {"a later connection's greeting said 421", failure(SmtpError::unexpectedReply(421, "closing")), false, false,
       OutboxStatus::failed, mayHaveBeenSent},
      {"the end of the data refused with 451", failure(SmtpError::dataEndRefused(451, "later")), false, false,
       OutboxStatus::pending, "unexpectedReply(451)"},
      {"this side closed the connection before the end went out", failure(SmtpError::closedBeforeDataEnd()), false,
       false, OutboxStatus::pending, "sendingFailed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrainFixture fixture;
    const auto id = fixture.store->add("a");
    fixture.driver->endedBeforeHold.insert("a");
    if (c.endsAgain) fixture.driver->endAgain.insert("a");
    fixture.driver->failures["a"] = c.error;
    fixture.driver->gate = std::make_shared<AsyncEvent>();
    auto pass = spawn(fixture.context.get_executor(), {}, [&] { return fixture.service->drainPass(); });
    fixture.settle();
    ASSERT_EQ(fixture.driver->started, std::vector<std::string>{"a"});
    if (c.deletedMeanwhile) runOnContext(fixture.context, [&] { return fixture.service->deleteUnlessSending(id); });
    fixture.driver->gate->set();
    // Even the cancelled case must not throw: after the data end the pass records the job as
    // failed instead of leaving it sending, from where recovery would send it again.
    EXPECT_NO_THROW(runOnContext(fixture.context, [&] { return pass.result(); }));
    ASSERT_TRUE(fixture.store->jobs.contains(id)) << "dropped without a word";
    EXPECT_EQ(fixture.store->at(id).status, c.status);
    EXPECT_EQ(fixture.store->at(id).lastError, c.lastError);
    // Each of these outcomes counts as an attempt, including the cancellation, which before the
    // data end counts as none.
    EXPECT_EQ(fixture.store->at(id).attemptCount, 1);

    // Well past every back-off.
    fixture.driver->gate.reset();
    fixture.clock->advance(1h);
    fixture.pass();
    // The cases left pending were due again after 60 s and go out a second time; the failed ones
    // stay at their single start.
    const auto attempts = c.status == OutboxStatus::failed ? 1u : 2u;
    EXPECT_EQ(fixture.driver->started.size(), attempts) << "sent again by the program itself";
  }
}

// A deletion asked while the message is being sent is kept when that attempt is cancelled or cut off by a quit: the
// job goes, so the next start neither shows it nor sends it again.
TEST(OutboxDrainService, ADeletionAskedDuringTheAttemptSurvivesItsCancelAndAQuit) {
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "cut off by a quit" : "cancelled");
    DrainFixture fixture;
    const auto id = fixture.store->add("deleted");
    // The quit case fails late with a connection error, while the other case ends in the
    // cancellation itself.
    fixture.driver->failures["deleted"] =
        quit ? failure(std::runtime_error("connection closed")) : failure(CancellationError());
    fixture.driver->gate = std::make_shared<AsyncEvent>();
    auto pass = spawn(fixture.context.get_executor(), {}, [&] { return fixture.service->drainPass(); });
    fixture.settle();
    ASSERT_EQ(fixture.driver->started, std::vector<std::string>{"deleted"});
    runOnContext(fixture.context, [&] { return fixture.service->deleteUnlessSending(id); });
    if (quit) {
      // Spawned with a future because the quit has to wait while the test moves the clock. The
      // future may be read just once it is ready: nothing else runs this context, so blocking on
      // it earlier would hang the test.
      auto quitting = asio::co_spawn(
          fixture.context, [&] { return fixture.service->stopForQuit(1s, CancellationToken()); }, asio::use_future);
      fixture.settle();
      // The grace must be asleep on the clock before time moves, or the advance would pass it by.
      // The service was not started here, so no ticker can be taken for it.
      ASSERT_TRUE(fixture.clock->waitForSleepers(1));
      fixture.advance(1s);
      ASSERT_EQ(quitting.wait_for(0s), std::future_status::ready);
      quitting.get();
      EXPECT_FALSE(fixture.store->jobs.contains(id)) << "the deleted message comes back at the next start";
    }
    // The attempt ends after the quit has already removed its job. Its late failure must not be
    // recorded, since the fake's lookup with at() would throw for the missing id.
    fixture.driver->gate->set();
    fixture.settle();
    try {
      runOnContext(fixture.context, [&] { return pass.result(); });
    } catch (const CancellationError&) {
      // The cancellation may leave the pass in the case that was cancelled; after a quit the
      // connection error must not turn into one.
      EXPECT_FALSE(quit);
    }
    EXPECT_FALSE(fixture.store->jobs.contains(id)) << "the deletion was forgotten";

    fixture.run(&OutboxDrainService::start);  // the next start
    fixture.settle();
    EXPECT_EQ(fixture.driver->started, std::vector<std::string>{"deleted"}) << "a deleted message was sent again";
    fixture.run(&OutboxDrainService::stop);
  }
}

// Covers the loop around the passes: one at start, then one per 30 s interval, with a single
// ticker however often start is called.
TEST(OutboxDrainService, StartRunsAPassAtOnceRecoversInterruptedSendsAndTicksEveryInterval) {
  DrainFixture fixture;
  fixture.run(&OutboxDrainService::wake);  // before start: nothing to wake
  fixture.settle();
  EXPECT_EQ(fixture.store->loads, 0);
  // Stands for a send that an earlier run left open. It is sent in the first pass just if recovery
  // has made it pending before that pass loads.
  const auto interrupted = fixture.store->add("interrupted", 0, OutboxStatus::sending);
  fixture.run(&OutboxDrainService::start);
  fixture.run(&OutboxDrainService::start);  // a second start changes nothing
  fixture.settle();
  EXPECT_EQ(fixture.store->loads, 1);
  EXPECT_EQ(fixture.store->at(interrupted).status, OutboxStatus::sent);
  ASSERT_TRUE(fixture.clock->waitForSleepers(1));
  EXPECT_EQ(fixture.clock->sleeperCount(), 1u) << "more than one ticker";
  // 29 s bring no load and the 30th second brings one, so the interval is exact. The second
  // interval, advanced in one step, shows that the ticker sleeps again after its first tick.
  fixture.advance(29s);
  EXPECT_EQ(fixture.store->loads, 1);
  fixture.advance(1s);
  EXPECT_EQ(fixture.store->loads, 2);
  fixture.advance(30s);
  EXPECT_EQ(fixture.store->loads, 3);
  fixture.run(&OutboxDrainService::stop);
}

// A wake-up during a pass is remembered as a single request, because one more pass finds whatever
// was queued meanwhile; ten of them need not cause ten loads.
TEST(OutboxDrainService, WakeUpsDuringAPassCollapseIntoOneMorePass) {
  DrainFixture fixture;
  fixture.store->add("slow");
  fixture.store->loadGate = std::make_shared<AsyncEvent>();
  fixture.run(&OutboxDrainService::start);
  fixture.settle();
  ASSERT_EQ(fixture.store->loads, 1);
  for (int i = 0; i < 10; ++i) fixture.run(&OutboxDrainService::wake);
  fixture.advance(30s);  // a tick in the same time collapses too
  // The gate stays open from here on, so the second pass is not held. It finds nothing due, as the
  // first one has already sent the job, and no request is left for a third.
  fixture.store->loadGate->set();
  fixture.settle();
  EXPECT_EQ(fixture.store->loads, 2);
  fixture.settle();
  EXPECT_EQ(fixture.store->loads, 2);
  EXPECT_EQ(fixture.driver->delivered, std::vector<std::string>{"slow"});
  // A wake-up outside a pass starts one, so the remembered request was used up and does not block
  // later ones.
  fixture.run(&OutboxDrainService::wake);
  fixture.settle();
  EXPECT_EQ(fixture.store->loads, 3);
  fixture.run(&OutboxDrainService::stop);
}

// A delivery that waits on its account's route (a node that does not answer) holds no other account: their jobs,
// those already due and one queued meanwhile, go while it waits; its account's next job waits behind it and goes in
// order once it ends, with nobody waking the drain.
TEST(OutboxDrainService, ADeliveryThatWaitsHoldsOnlyItsOwnAccountsMail) {
  DrainFixture fixture;
  const auto other = Uuid::random();
  const auto stuck = fixture.store->add("stuck");
  fixture.store->addFor(other, "other");
  const auto behind = fixture.store->add("behind");
  fixture.driver->gate = std::make_shared<AsyncEvent>();
  // Holds just this subject, so the other account's deliveries show by completing that they do not
  // wait behind it.
  fixture.driver->gated = {"stuck"};
  fixture.run(&OutboxDrainService::start);
  fixture.settle();
  // The job "behind" is older than nothing the other account has queued, yet it is not started:
  // its own account has a delivery open.
  EXPECT_EQ(fixture.driver->started, (std::vector<std::string>{"stuck", "other"}));
  EXPECT_EQ(fixture.driver->delivered, std::vector<std::string>{"other"});

  const auto later = fixture.store->addFor(other, "later");
  // The first delivery is still held, so this wake-up must lead to a new load even though an
  // earlier pass has not finished with its account.
  fixture.run(&OutboxDrainService::wake);
  fixture.settle();
  EXPECT_EQ(fixture.driver->delivered, (std::vector<std::string>{"other", "later"}));
  EXPECT_EQ(fixture.store->at(later).status, OutboxStatus::sent);
  EXPECT_EQ(fixture.store->at(behind).status, OutboxStatus::pending) << "went beside its account's delivery";

  fixture.driver->gate->set();
  fixture.settle();
  EXPECT_EQ(fixture.driver->delivered, (std::vector<std::string>{"other", "later", "stuck", "behind"}));
  EXPECT_EQ(fixture.store->at(stuck).status, OutboxStatus::sent);
  EXPECT_EQ(fixture.store->at(behind).status, OutboxStatus::sent);
  // The last report comes after the waiting job has gone as well, so it says that nothing is
  // pending.
  EXPECT_EQ(fixture.notified.back(), 0);
  fixture.run(&OutboxDrainService::stop);
}

// An ordinary stop ends the ticker and the wake-ups but not the pass under way: b, loaded with a,
// still goes out after the stop. A stop for quitting differs in that it takes no further job.
TEST(OutboxDrainService, StopLetsARunningPassFinishAndEndsWakeUpsUntilTheNextStart) {
  DrainFixture fixture;
  fixture.store->add("a");
  const auto b = fixture.store->add("b");
  fixture.driver->gate = std::make_shared<AsyncEvent>();
  fixture.run(&OutboxDrainService::start);
  fixture.settle();
  fixture.run(&OutboxDrainService::stop);
  EXPECT_FALSE(runOnContext(fixture.context, [&] { return fixture.service->isRunning(); }));
  fixture.driver->gate->set();
  fixture.settle();
  EXPECT_EQ(fixture.driver->delivered, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(fixture.store->at(b).status, OutboxStatus::sent);
  EXPECT_EQ(fixture.clock->sleeperCount(), 0u) << "the ticker outlived stop";

  const auto c = fixture.store->add("c");
  fixture.run(&OutboxDrainService::wake);
  // Two full intervals pass after the stop. With the wake-up and both possible ticks ignored, the
  // load count stays at 1.
  fixture.advance(60s);
  EXPECT_EQ(fixture.store->loads, 1);
  EXPECT_EQ(fixture.store->at(c).status, OutboxStatus::pending);

  fixture.run(&OutboxDrainService::start);
  fixture.settle();
  EXPECT_EQ(fixture.store->at(c).status, OutboxStatus::sent);
  fixture.run(&OutboxDrainService::stop);
}

// Quitting stops the drain first: the send under way may finish within the grace and no other job is taken; one
// still running at the end of the grace is recorded as interrupted, so the next start does not send it a second time.
// Its late outcome: a success is recorded as sent; a failure (its connection was logged out) changes nothing.
TEST(OutboxDrainService, QuittingLetsTheSendUnderWayEndOrRecordsItInterrupted) {
  struct Case {
    const char* what;
    // Compared with the grace of 3 s: a shorter wait lets the delivery end in time, a wait of 3 s
    // uses the grace up.
    std::chrono::seconds waited;
    std::optional<std::exception_ptr> lateFailure;  // nullopt: the delivery succeeds
    OutboxStatus status;
    // Empty stands for a job that has no last error.
    std::string lastError;
  };
  // A late success overrides the failed status, because the message did arrive, but keeps the
  // error text written at the cut-off. A late failure adds nothing, so the job stays as the quit
  // recorded it.
  const std::vector<Case> cases{
      {"ends within the grace", 1s, std::nullopt, OutboxStatus::sent, ""},
      {"cut off, then delivered", 3s, std::nullopt, OutboxStatus::sent, "interruptedByQuit"},
      {"cut off, then failed", 3s, failure(std::runtime_error("connection closed")), OutboxStatus::failed,
       "interruptedByQuit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DrainFixture fixture;
    const auto a = fixture.store->add("a");
    const auto b = fixture.store->add("b");
    fixture.driver->gate = std::make_shared<AsyncEvent>();
    fixture.driver->endedBeforeHold.insert("a");  // waiting for the server's answer to its data
    if (c.lateFailure) fixture.driver->failures["a"] = *c.lateFailure;
    fixture.run(&OutboxDrainService::start);
    fixture.settle();
    ASSERT_EQ(fixture.driver->started, std::vector<std::string>{"a"});

    auto quitting = asio::co_spawn(
        fixture.context, [&] { return fixture.service->stopForQuit(3s, CancellationToken()); }, asio::use_future);
    fixture.settle();
    ASSERT_TRUE(fixture.clock->waitForSleepers(1));
    fixture.advance(c.waited);
    if (c.waited < 3s) {
      // The quit must still be waiting after 1 s of its 3 s; opening the gate now lets the send
      // finish and the quit return without the clock moving again.
      EXPECT_EQ(quitting.wait_for(0s), std::future_status::timeout) << "the quit did not wait for the send";
      fixture.driver->gate->set();
    }
    fixture.settle();
    ASSERT_EQ(quitting.wait_for(0s), std::future_status::ready);
    quitting.get();
    EXPECT_EQ(fixture.store->at(a).lastError.value_or(""), c.lastError);
    // Checked before the gate opens: the failed status has to be stored when the grace ends, as a
    // program that is really quitting may never see the delivery's outcome.
    if (c.waited >= 3s) {
      EXPECT_EQ(fixture.store->at(a).status, OutboxStatus::failed) << "left for the next start to send again";
      fixture.driver->gate->set();
      fixture.settle();
    }
    EXPECT_EQ(fixture.store->at(a).status, c.status);
    // Job b is due the whole time and belongs to the pass that was interrupted, so its pending
    // status shows that the pass stopped taking jobs.
    EXPECT_EQ(fixture.store->at(b).status, OutboxStatus::pending) << "a job was taken after the quit began";
    EXPECT_EQ(fixture.driver->started, std::vector<std::string>{"a"});
    // Neither the ticker nor the grace may be left asleep, also when the send ended before the
    // grace did.
    EXPECT_EQ(fixture.clock->sleeperCount(), 0u);
  }
}

// Recovery concerns jobs of an earlier run; its store error must not keep the service from
// starting and sending what is already pending.
TEST(OutboxDrainService, AFailedRecoveryAtStartIsIgnored) {
  DrainFixture fixture;
  fixture.store->add("a");
  fixture.store->failNext[FakeOutbox::Op::recover] = 1;
  fixture.run(&OutboxDrainService::start);
  fixture.settle();
  EXPECT_EQ(fixture.driver->delivered, std::vector<std::string>{"a"});
  fixture.run(&OutboxDrainService::stop);
}

}  // namespace
}  // namespace tolvanic
