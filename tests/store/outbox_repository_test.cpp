/*
 * Drives an outbox repository on a fixture store and checks how mail jobs move between pending,
 * sending, sent and failed. A test enqueues jobs, pushes them through the repository's calls, then
 * reads them back through the list of due jobs or the list of recent jobs. Time is a number the
 * fixture holds, so waiting is tested by asking what is due at a chosen moment, not by sleeping.
 * Steps inside a test build on each other: a job's status, attempt count and error carry over from
 * one call to the next, so reordering them changes what is expected.
 */
#include "store/outbox_repository.h"
#include "store_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tolvanic {
namespace {

const Uuid account = uuidNumber(1);

// Everything but the subject is fixed, so a stored message can be compared as a whole with a
// second call for the same subject.
OutgoingMessage outgoing(std::string subject) {
  OutgoingMessage message;
  message.subject = std::move(subject);
  message.textBody = "body";
  message.fromAddress = "alice@example.com";
  message.toAddresses = {"bob@example.com"};
  return message;
}

struct OutboxRepositoryTest : ::testing::Test {
  StoreFixture store;
  // Must stay declared before the repository, whose clock callback reads and advances it through
  // the captured fixture; the store comes first because its writer is passed to the repository.
  double clock = 1000;
  // Each reading advances the time first, so the first one gives 1000.01 and no two are equal.
  // Jobs enqueued in a row can therefore be ordered by time.
  OutboxRepository outbox{store.database.writer, [this] { return Timestamp::fromReferenceSeconds(clock += 0.01); }};

  Uuid enqueue(const std::string& subject) { return awaitOn(outbox.enqueue(account, subject, outgoing(subject))); }

  // Keeps the order the repository returns and covers all accounts, so the expectations check
  // ordering too. The load is not a pure read: it also marks undecodable rows as failed.
  std::vector<std::string> due(double at) {
    std::vector<std::string> subjects;
    for (const auto& job : awaitOn(outbox.loadDueJobs(Timestamp::fromReferenceSeconds(at)))) {
      subjects.push_back(job.subject);
    }
    return subjects;
  }

  // Searches the unlimited recent list and returns a copy, so a record fetched before a call does
  // not show that call's effect and must be fetched again. A job the list leaves out counts as
  // missing here.
  OutboxJobRecord job(const Uuid& id) {
    for (auto& record : awaitOn(outbox.loadRecentJobs(-1))) {
      if (record.id == id) {
        return record;
      }
    }
    // A fatal ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // and the caller goes on with a default record.
    ADD_FAILURE() << "no job " << id.text();
    return {};
  }
};

// One job walks the whole path: pending, sending, pending again, blocked, sending, sent, failed,
// and back to pending by a manual retry.
TEST_F(OutboxRepositoryTest, JobsMoveThroughTheirStates) {
  const Uuid id = enqueue("hello");
  auto record = job(id);
  EXPECT_EQ(record.status, OutboxStatus::pending);
  EXPECT_EQ(record.message, outgoing("hello"));
  EXPECT_EQ(record.attemptCount, 0);
  EXPECT_EQ(due(clock), std::vector<std::string>{"hello"});

  const Timestamp retryAt = Timestamp::fromReferenceSeconds(5000);
  EXPECT_TRUE(awaitOn(outbox.markSending(id)));
  EXPECT_TRUE(due(clock).empty());  // a job being sent is never due
  EXPECT_FALSE(awaitOn(outbox.markSending(id))) << "a job already taken was taken a second time";
  awaitOn(outbox.recordAttemptFailure(id, "421 try later", retryAt));
  record = job(id);
  EXPECT_EQ(record.status, OutboxStatus::pending);
  EXPECT_EQ(record.attemptCount, 1);
  EXPECT_EQ(record.nextAttemptAt, retryAt);
  // One millisecond before the retry time the job is still held, so the comparison must not round
  // to whole seconds.
  EXPECT_TRUE(due(4999.999).empty());
  EXPECT_EQ(due(5000), std::vector<std::string>{"hello"});  // due exactly at its time

  awaitOn(outbox.markBlocked(id, "node inactive", OutboxBlockedReason::accountNodeInactive,
                             Timestamp::fromReferenceSeconds(6000)));
  awaitOn(outbox.markBlockedByInactiveNode(id, "node inactive", Timestamp::fromReferenceSeconds(6000)));
  record = job(id);
  EXPECT_EQ(record.attemptCount, 1);  // a block is no failed attempt
  EXPECT_EQ(record.blockedReason, OutboxBlockedReason::accountNodeInactive);
  // A blocked job still has the pending status and is counted; once taken for sending, it drops
  // out of the count.
  EXPECT_EQ(awaitOn(outbox.countPendingJobs()), 1);
  EXPECT_TRUE(due(5999).empty());

  // Taking a job looks at its status, not its time: the clock is still near 1000 while the job is
  // blocked until 6000.
  EXPECT_TRUE(awaitOn(outbox.markSending(id)));
  EXPECT_EQ(awaitOn(outbox.countPendingJobs()), 0);
  awaitOn(outbox.markSent(id));
  record = job(id);
  EXPECT_EQ(record.status, OutboxStatus::sent);
  EXPECT_FALSE(awaitOn(outbox.markSending(id)));
  EXPECT_EQ(job(id).status, OutboxStatus::sent) << "a sent job went back to sending";
  EXPECT_EQ(record.lastError, "node inactive");  // kept; the status alone says it is sent
  EXPECT_FALSE(record.blockedReason);

  // Without a retry time the failure is final and no next attempt is stored. It is recorded here
  // on a job already marked sent, and the count still goes from 1 to 2.
  awaitOn(outbox.recordAttemptFailure(id, "550 rejected", std::nullopt));
  record = job(id);
  EXPECT_EQ(record.status, OutboxStatus::failed);
  EXPECT_EQ(record.attemptCount, 2);
  EXPECT_FALSE(record.nextAttemptAt);

  // A manual retry starts over: it also clears the attempt count and the last error, unlike
  // resuming a blocked job.
  awaitOn(outbox.retryJobNow(id));
  record = job(id);
  EXPECT_EQ(record.status, OutboxStatus::pending);
  EXPECT_EQ(record.attemptCount, 0);
  EXPECT_FALSE(record.lastError);
}

// Jobs held for one reason of one account become due together when it ends; others keep their time.
TEST_F(OutboxRepositoryTest, ResumingBlockedJobsMakesOnlyThoseOfTheAccountAndReasonDue) {
  const Timestamp later = Timestamp::fromReferenceSeconds(9000);
  // The order matters: a job waiting for its account holds back that account's newer mail, so
  // "node" must be enqueued after "held" or it would keep "held" from becoming due.
  const Uuid held = enqueue("held");
  const Uuid node = enqueue("node");
  const Uuid elsewhere = awaitOn(outbox.enqueue(uuidNumber(2), "elsewhere", outgoing("elsewhere")));
  // Gives the job one counted attempt before it is blocked, so the check below can tell that
  // neither blocking nor resuming touches the count.
  awaitOn(outbox.recordAttemptFailure(held, "timeout", later));
  awaitOn(outbox.markBlocked(held, "signInHeld", OutboxBlockedReason::signInHeld, later));
  awaitOn(outbox.markBlocked(node, "node inactive", OutboxBlockedReason::accountNodeInactive, later));
  awaitOn(outbox.markBlocked(elsewhere, "signInHeld", OutboxBlockedReason::signInHeld, later));
  EXPECT_TRUE(due(clock).empty());

  awaitOn(outbox.resumeBlockedJobs(account, OutboxBlockedReason::signInHeld));
  EXPECT_EQ(due(clock), std::vector<std::string>{"held"});
  EXPECT_EQ(job(held).attemptCount, 1);
  // Resuming changes when the job is due but leaves the reason in place; taking the job for
  // sending is what clears it.
  EXPECT_EQ(job(held).blockedReason, OutboxBlockedReason::signInHeld);
}

// An account's mail leaves in the order it was written: a job waiting for its account (the route, the node, the
// sign-in) holds the account's newer mail until it is due itself; one waiting for a reason of its own holds nothing.
TEST_F(OutboxRepositoryTest, NewerMailOfAnAccountWaitsBehindAJobThatWaitsForTheAccount) {
  const Timestamp later = Timestamp::fromReferenceSeconds(9000);
  struct Case {
    const char* name;
    // Puts the account's oldest job into the waiting state under test, after the other jobs exist.
    std::function<void(const Uuid& first)> wait;
    std::vector<std::string> dueNow;
    std::vector<std::string> dueLater;  // once the first job's time has come
  };
  // The first three cases wait for something the whole account shares, so "second" is held too.
  // The last two concern only the message itself, so "second" goes ahead.
  const std::vector<Case> cases{
      {"its route did not answer",
       [&](const Uuid& first) { awaitOn(outbox.recordRouteFailure(first, "connectionFailed", later)); },
       {"elsewhere"},
       {"first", "second", "elsewhere"}},
      {"its node is not the active one",
       [&](const Uuid& first) {
         awaitOn(outbox.markBlocked(first, "node", OutboxBlockedReason::accountNodeInactive, later));
       },
       {"elsewhere"},
       {"first", "second", "elsewhere"}},
      {"its sign-in is held",
       [&](const Uuid& first) { awaitOn(outbox.markBlocked(first, "held", OutboxBlockedReason::signInHeld, later)); },
       {"elsewhere"},
       {"first", "second", "elsewhere"}},
      {"the server asked to try later",
       [&](const Uuid& first) { awaitOn(outbox.recordAttemptFailure(first, "unexpectedReply(451)", later)); },
       {"second", "elsewhere"},
       {"first", "second", "elsewhere"}},
      {"it failed for good",
       [&](const Uuid& first) { awaitOn(outbox.recordAttemptFailure(first, "unexpectedReply(550)", std::nullopt)); },
       {"second", "elsewhere"},
       {"second", "elsewhere"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so the jobs of the previous case are removed first. Pending
    // and failed cover the statuses this test leaves behind.
    for (const auto& job : awaitOn(outbox.loadRecentJobs(-1))) {
      std::vector<OutboxStatus> any{OutboxStatus::pending, OutboxStatus::failed};
      awaitOn(outbox.deleteJob(job.id, std::move(any)));
    }
    const Uuid first = enqueue("first");
    enqueue("second");
    const Uuid otherAccount = uuidNumber(2);
    const Uuid elsewhere = awaitOn(outbox.enqueue(otherAccount, "elsewhere", outgoing("elsewhere")));
    // This reason would hold its account too, but its time, 1, is long past, so the job is due at
    // once. It also shows that one account's wait does not reach another.
    awaitOn(outbox.recordRouteFailure(elsewhere, "connectionFailed", Timestamp::fromReferenceSeconds(1)));
    c.wait(first);
    EXPECT_EQ(due(clock), c.dueNow);
    // 9000 is exactly the time the waiting jobs were given, so "first" is due and releases
    // "second" behind it; a job that failed for good stays out even then.
    EXPECT_EQ(due(9000), c.dueLater);
  }
}

// A job whose route did not answer counts the attempt and waits for its time or for the route, whichever comes first.
TEST_F(OutboxRepositoryTest, AJobWaitingForItsRouteIsDueOnceTheRouteAnswers) {
  const Uuid waiting = enqueue("waiting");
  const Uuid ownReason = awaitOn(outbox.enqueue(uuidNumber(2), "own reason", outgoing("own reason")));
  awaitOn(outbox.recordAttemptFailure(waiting, "timeout", Timestamp::fromReferenceSeconds(1001)));
  // Replaces the earlier retry time of 1001 and the error "timeout", and counts as a second
  // attempt, where a plain block would leave the count at 1.
  awaitOn(outbox.recordRouteFailure(waiting, "connectionFailed", Timestamp::fromReferenceSeconds(9000)));
  awaitOn(outbox.recordAttemptFailure(ownReason, "unexpectedReply(451)", Timestamp::fromReferenceSeconds(9000)));
  auto record = job(waiting);
  EXPECT_EQ(record.status, OutboxStatus::pending);
  EXPECT_EQ(record.attemptCount, 2);
  EXPECT_EQ(record.lastError, "connectionFailed");
  EXPECT_EQ(record.blockedReason, OutboxBlockedReason::routeNotAnswering);
  EXPECT_TRUE(due(clock).empty());

  awaitOn(outbox.resumeBlockedJobs(account, OutboxBlockedReason::routeNotAnswering));
  // The second account's job waits for a reason of its own, so this call must not make it due:
  // only "waiting" appears below.
  awaitOn(outbox.resumeBlockedJobs(uuidNumber(2), OutboxBlockedReason::routeNotAnswering));
  EXPECT_EQ(due(clock), std::vector<std::string>{"waiting"});
  EXPECT_EQ(job(waiting).attemptCount, 2);

  EXPECT_TRUE(awaitOn(outbox.markSending(waiting)));
  EXPECT_FALSE(job(waiting).blockedReason);

  // What an earlier run knew of the route is old at the next start; a reason of its own keeps its time.
  awaitOn(outbox.markSent(waiting));
  const Uuid again = enqueue("again");
  awaitOn(outbox.recordRouteFailure(again, "connectionFailed", Timestamp::fromReferenceSeconds(9000)));
  // "again" was never taken for sending, yet recovery makes it due long before 9000, without
  // adding an attempt. "own reason" is still held and stays off the list.
  awaitOn(outbox.recoverInterruptedSends());
  EXPECT_EQ(due(clock), std::vector<std::string>{"again"});
  EXPECT_EQ(job(again).attemptCount, 1);
}

TEST_F(OutboxRepositoryTest, InterruptedSendsAreRecoveredUnchanged) {
  const Uuid id = enqueue("interrupted");
  awaitOn(outbox.recordAttemptFailure(id, "timeout", Timestamp::fromReferenceSeconds(1001)));
  awaitOn(outbox.markSending(id));
  awaitOn(outbox.recoverInterruptedSends());
  const auto record = job(id);
  EXPECT_EQ(record.status, OutboxStatus::pending);
  EXPECT_EQ(record.attemptCount, 1);
  EXPECT_EQ(record.lastError, "timeout");
  // Asked at 2000 because the job kept a retry time of 1001, which the test clock, still near
  // 1000, has not reached.
  EXPECT_EQ(due(2000), std::vector<std::string>{"interrupted"});
}

// A deletion asked while a job is being sent is stored with it: the list leaves the job out unless it was sent, the
// end of its data may no longer go out, and a start sends it no more. Where the end of its data was about to go out
// the server may have the message: a start neither sends it again nor drops it, it fails with that reason.
TEST_F(OutboxRepositoryTest, ADeletionAskedWhileSendingIsStoredAndDecidesWhatAStartDoes) {
  struct Case {
    const char* name;
    bool dataEnding;
    bool deletionAsked;
    // Compared only in the cases that ask for a deletion; in the other two the value is not read.
    OutboxSendingDeletion answer;
    std::optional<OutboxStatus> afterStart;  // nullopt: gone
    std::optional<std::string> lastError;
  };
  const std::vector<Case> cases{
      {"neither", false, false, OutboxSendingDeletion::notSending, OutboxStatus::pending, std::nullopt},
      {"deleted before the end of its data", false, true, OutboxSendingDeletion::beforeDataEnd, std::nullopt,
       std::nullopt},
      {"the end of its data going out", true, false, OutboxSendingDeletion::notSending, OutboxStatus::failed,
       "interruptedAfterDataEnd"},
      {"deleted after the end of its data", true, true, OutboxSendingDeletion::afterDataEnd, OutboxStatus::failed,
       "interruptedAfterDataEnd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Uuid id = enqueue(c.name);
    // Asking while the job is pending must leave no mark, or marking the end of data would be
    // refused further down.
    EXPECT_EQ(awaitOn(outbox.askDeletionWhileSending(id)), OutboxSendingDeletion::notSending)
        << "asked of a pending job";
    ASSERT_TRUE(awaitOn(outbox.markSending(id)));
    if (c.dataEnding) {
      EXPECT_TRUE(awaitOn(outbox.markDataEnding(id)));
    }
    if (c.deletionAsked) {
      EXPECT_EQ(awaitOn(outbox.askDeletionWhileSending(id)), c.answer);
      // Refused in both deletion cases, even where the end of data had already been marked before
      // the deletion was asked.
      EXPECT_FALSE(awaitOn(outbox.markDataEnding(id))) << "the end of its data may go out after its deletion";
      const auto listed = awaitOn(outbox.loadRecentJobs(-1));
      EXPECT_TRUE(std::none_of(listed.begin(), listed.end(), [&](const auto& job) { return job.id == id; }))
          << "a deleted job is still listed";
    }
    awaitOn(outbox.recoverInterruptedSends());
    // Counts the row in the table itself, because the recent list hides a job with a stored
    // deletion and could not tell hidden from gone.
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM outbox_jobs WHERE id = ?", {sqlValue(id)}), c.afterStart ? 1 : 0);
    if (c.afterStart) {
      const auto record = job(id);
      EXPECT_EQ(record.status, *c.afterStart);
      EXPECT_EQ(record.lastError, c.lastError);
      // An interruption after the end of data counts as an attempt; one before it leaves the count
      // at 0.
      EXPECT_EQ(record.attemptCount, c.lastError ? 1 : 0);
    }
    // The call runs in every case, so "neither" is really taken here and left in sending. The
    // recovery in the next round returns it to pending, which is why it is due after the loop.
    EXPECT_FALSE(awaitOn(outbox.markSending(id)) && c.lastError) << "a job the server may have was taken again";
  }
  EXPECT_EQ(due(clock), std::vector<std::string>{"neither"});

  // A new attempt starts clean; a job that was sent is listed as sent whatever was asked.
  const Uuid sent = enqueue("sent");
  awaitOn(outbox.markSending(sent));
  awaitOn(outbox.markDataEnding(sent));
  EXPECT_EQ(awaitOn(outbox.askDeletionWhileSending(sent)), OutboxSendingDeletion::afterDataEnd);
  awaitOn(outbox.markSent(sent));
  EXPECT_EQ(job(sent).status, OutboxStatus::sent);
  // Brings the sent job back to pending, so that it can be taken again and the marks of its first
  // attempt can be seen to be gone.
  awaitOn(outbox.recordAttemptFailure(sent, "timeout", Timestamp::fromReferenceSeconds(1)));
  ASSERT_TRUE(awaitOn(outbox.markSending(sent)));
  EXPECT_TRUE(awaitOn(outbox.markDataEnding(sent))) << "a deletion of an earlier attempt held the next one";
}

TEST_F(OutboxRepositoryTest, DeleteOnlyInTheAllowedStatuses) {
  const Uuid sent = enqueue("sent");
  const Uuid pending = enqueue("pending");
  awaitOn(outbox.markSent(sent));
  const std::vector<OutboxStatus> allowed = {OutboxStatus::failed, OutboxStatus::pending};
  awaitOn(outbox.deleteJob(sent, allowed));
  // An empty list of statuses allows nothing, so the pending job survives; an id with no row,
  // tried further down, changes nothing either.
  awaitOn(outbox.deleteJob(pending, {}));
  EXPECT_EQ(awaitOn(outbox.loadRecentJobs(10)).size(), 2u);
  awaitOn(outbox.deleteJob(pending, allowed));
  awaitOn(outbox.deleteJob(uuidNumber(99), allowed));
  EXPECT_EQ(awaitOn(outbox.loadRecentJobs(10)).size(), 1u);
}

TEST_F(OutboxRepositoryTest, RecentJobsAreNewestFirstWithinTheLimit) {
  for (const char* subject : {"one", "two", "three"}) {
    enqueue(subject);
  }
  auto subjects = [&](std::int64_t limit) {
    std::vector<std::string> result;
    for (const auto& record : awaitOn(outbox.loadRecentJobs(limit))) {
      result.push_back(record.subject);
    }
    return result;
  };
  EXPECT_EQ(subjects(2), (std::vector<std::string>{"three", "two"}));
  EXPECT_TRUE(subjects(0).empty());
  // A negative limit means no limit, while 0 returns nothing. Due jobs come in the opposite order,
  // oldest first.
  EXPECT_EQ(subjects(-1), (std::vector<std::string>{"three", "two", "one"}));
  EXPECT_EQ(due(clock), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(OutboxRepositoryTest, UndecodableJobsAndForeignIDsAreFailedAndNeverHandedOut) {
  enqueue("good");
  const Uuid broken = enqueue("broken");
  // Written past the repository to get a payload it cannot decode. The blocked reason is set so
  // the test can check that failing the job keeps it.
  store.execute("UPDATE outbox_jobs SET payload = x'7B7D', blocked_reason = 'account_node_inactive' WHERE id = ?",
                {broken.text()});
  // A row whose id is not a UUID: no status update by id could ever reach it again.
  store.execute(
      "INSERT INTO outbox_jobs (id, account_id, subject, payload, created_at) VALUES ('legacy-7', ?, 'foreign', ?, ?)",
      {account.text(), SqlBlob{dumpJson(Json(outgoing("foreign")))},
       Timestamp::fromReferenceSeconds(999).databaseText()});

  // This load is what fails the two bad rows, so the status checks must come after it.
  EXPECT_EQ(due(clock), std::vector<std::string>{"good"});
  EXPECT_EQ(store.text("SELECT status || '|' || last_error || '|' || blocked_reason FROM outbox_jobs WHERE id = ?",
                       {broken.text()}),
            "failed|undecodable payload|account_node_inactive");
  // Leaves out the blocked reason, which the insert did not set: in SQL, joining text with a NULL
  // gives NULL for the whole string.
  EXPECT_EQ(store.text("SELECT status || '|' || last_error FROM outbox_jobs WHERE id = 'legacy-7'"),
            "failed|undecodable payload");
  EXPECT_EQ(due(clock), std::vector<std::string>{"good"});  // still never handed out

  const auto recent = awaitOn(outbox.loadRecentJobs(10));
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].subject, "broken");  // newest first: broken, good, foreign
  EXPECT_EQ(recent[0].status, OutboxStatus::failed);
  // With the payload unreadable, the list still shows the job, with a message rebuilt from its
  // subject alone.
  EXPECT_EQ(recent[0].message, OutgoingMessage{"broken"});
  EXPECT_EQ(recent[0].lastError, "undecodable payload");
  // Created at 999, before the fixture's clock starts, so it sorts last. Its payload is well
  // formed; the id alone makes it unusable.
  EXPECT_EQ(recent[2].subject, "foreign");
  EXPECT_EQ(recent[2].status, OutboxStatus::failed);
}

}  // namespace
}  // namespace tolvanic
