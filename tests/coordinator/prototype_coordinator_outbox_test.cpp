/*
 * Checks how the coordinator queues composed mail, serves the outbox list and delivers queued
 * messages, with the order of calls in the kit's log as the main evidence. Queueing goes from the
 * draft through the account read and the stored job to waking the drain and posting the pending
 * count. Delivery is called directly, in the drain's place, and needs no installed outbox. The
 * shared setup is a plain struct apart from the test fixture, so table tests can build a fresh one
 * per row and carry over no armed failures or changed accounts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator/outgoing_header_check.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator/support/call_expectations.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/notification_spy.h"
#include "coordinator/support/sample_accounts.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "mailengine/mail_engine_error.h"
#include "mailproto/smtp_error.h"

namespace tolvanic {
namespace {

Notification outboxUpdate(std::int64_t pending) {
  return {std::string(didUpdateOutboxNotification), NotificationUserInfo{{"pendingCount", pending}}};
}

// Gives equal fields on each call with the same subject, so tests can compare a queued message
// with a second draft().
ComposeDraft draft(std::string subject = "Lunch") {
  ComposeDraft d;
  d.to = {"friend@example.net", "other@example.net"};
  d.subject = std::move(subject);
  d.body = "See you at noon.\nBye\n";
  d.inReplyTo = "<parent@example.net>";
  d.references = {"<root@example.net>", "<parent@example.net>"};
  return d;
}

struct OutboxWorld {
  CoordinatorTestKit kit;
  Uuid profileID = Uuid::random();
  MailAccount account = makeAccount("writer@example.org");
  std::shared_ptr<PrototypeCoordinator> coordinator;

  OutboxWorld() {
    kit.accounts->seedProfile(clashProfile(profileID, "A"));
    kit.accounts->seedAccount(account);
    coordinator = kit.makeCoordinator();
  }

  // A separate step, not part of the constructor, so tests can also cover a coordinator that has
  // no outbox yet.
  void install() { coordinator->wireOutbox(kit.outbox, kit.drain); }

  Uuid send(const Uuid& accountID, ComposeDraft d) {
    return kit.executor.run(
        [&]() -> asio::awaitable<Uuid> { co_return co_await coordinator->sendMessage(accountID, d); });
  }
  void retry(const Uuid& jobID) {
    kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->retryOutboxJob(jobID); });
  }
  void remove(const Uuid& jobID) {
    kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->deleteOutboxJob(jobID); });
  }
  // Passes on just the account's id, so a change to an account takes effect only once it is seeded
  // again. The random job id matches nothing in the outbox; delivery works from the message given
  // here.
  void deliver(const MailAccount& to, const std::string& subject = "Queued") {
    OutgoingMessage message;
    message.subject = subject;
    kit.executor.run(
        [&]() -> asio::awaitable<void> { co_await coordinator->deliverQueuedMail(to.id, Uuid::random(), message); });
  }
  // Returns the error by value for comparison. An exception of another type passes through; if
  // nothing is thrown there is no E to return, so a failure is recorded and a logic_error ends the
  // test.
  template <typename E>
  E deliveryError(const MailAccount& to) {
    try {
      deliver(to);
    } catch (const E& error) {
      return error;
    }
    ADD_FAILURE() << "no error of the expected type";
    throw std::logic_error("no error");
  }
};

struct OutboxFixture : ::testing::Test, OutboxWorld {};

// --- Queueing ---

TEST_F(OutboxFixture, QueuesTheDraftWakesTheDrainAndPostsThePendingCount) {
  install();
  NotificationSpy spy;
  const auto jobID = send(account.id, draft());

  const auto id = account.id.text();
  // The job is stored before the drain is woken, or the drain could wake with nothing to send. The
  // count is read after the enqueue, so the posted number includes the new job.
  EXPECT_EQ(kit.log->calls(),
            (std::vector<std::string>{call("accounts.loadAccount", id), call("outbox.enqueue", id + ",Lunch"),
                                      call("drain.wake"), call("outbox.countPendingJobs")}));
  const auto jobs = kit.outbox->jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].id, jobID);
  const auto& message = jobs[0].message;
  EXPECT_EQ(message.subject, "Lunch");
  EXPECT_EQ(message.textBody, "See you at noon.\nBye\n");
  EXPECT_EQ(message.fromAddress, "writer@example.org");
  EXPECT_EQ(message.toAddresses, draft().to);
  EXPECT_EQ(message.inReplyToHeader, draft().inReplyTo);
  EXPECT_EQ(message.referencesHeaders, draft().references);
  EXPECT_EQ(spy.notifications(), std::vector<Notification>{outboxUpdate(1)});
}

// The domain is what follows the last @ of the sender's address, or localhost where there is no @
// or nothing after it. Two messages go out per address, and no UUID may repeat across the eight.
TEST_F(OutboxFixture, MessageIDIsAFreshLowerCaseUuidAtTheAddressDomain) {
  install();
  struct Row {
    std::string address;
    std::string domain;
  };
  const std::vector<Row> rows{{"writer@example.org", "example.org"},
                              {"odd@name@mail.example.org", "mail.example.org"},
                              {"no-at-sign", "localhost"},
                              {"ends-with@", "localhost"}};
  std::set<std::string> seen;
  for (const auto& row : rows) {
    for (int i = 0; i < 2; ++i) {
      auto sender = makeAccount(row.address);
      kit.accounts->seedAccount(sender);
      send(sender.id, draft());
      const auto header = *kit.outbox->jobs().back().message.messageIDHeader;
      const auto suffix = "@" + row.domain + ">";
      ASSERT_TRUE(header.starts_with("<") && header.ends_with(suffix)) << header;
      // For a header ending in @example.org> the suffix has 13 characters and the header 50, so 50
      // - 1 - 13 = 36 characters are taken from index 1, the length of a UUID in text.
      const auto uuid = header.substr(1, header.size() - 1 - suffix.size());
      ASSERT_TRUE(Uuid::parse(uuid)) << header;
      EXPECT_EQ(uuid, Uuid::parse(uuid)->lowercaseText()) << header;
      EXPECT_TRUE(seen.insert(uuid).second) << "repeated " << header;
    }
  }
}

TEST_F(OutboxFixture, WithoutInstallOrAccountNothingIsQueued) {
  NotificationSpy spy;
  const auto expected = MailEngineError::noConnectedSession("sendCompose");
  // EXPECT_THROW checks the type alone, so the inner try compares the value and rethrows for the
  // outer check.
  EXPECT_THROW(
      {
        try {
          send(account.id, draft());
        } catch (const MailEngineError& error) {
          EXPECT_EQ(error, expected);
          throw;
        }
      },
      MailEngineError);
  // From here the outbox is in place, so the unknown account is the sole reason left for the same
  // error.
  install();
  EXPECT_THROW(
      {
        try {
          send(Uuid::random(), draft());
        } catch (const MailEngineError& error) {
          EXPECT_EQ(error, expected);
          throw;
        }
      },
      MailEngineError);
  EXPECT_TRUE(kit.outbox->jobs().empty());
  EXPECT_EQ(kit.log->count("drain.wake"), 0u);
  EXPECT_TRUE(spy.notifications().empty());
}

TEST_F(OutboxFixture, EnqueueFailureWakesNothingAndPostsNothing) {
  install();
  NotificationSpy spy;
  // No job was stored, so there is nothing to wake the drain for and no new count to announce.
  kit.log->failOn("outbox.enqueue", std::runtime_error("disk full"));
  EXPECT_THROW(send(account.id, draft()), std::runtime_error);
  EXPECT_EQ(kit.log->count("drain.wake"), 0u);
  EXPECT_TRUE(spy.notifications().empty());
}

TEST_F(OutboxFixture, CountFailureStillPostsZero) {
  install();
  NotificationSpy spy;
  // The job is already stored when the count fails, so send must still succeed, and the
  // notification carries 0 in place of the unknown number.
  kit.log->failOn("outbox.countPendingJobs", std::runtime_error("locked"));
  send(account.id, draft());
  EXPECT_EQ(spy.notifications(), std::vector<Notification>{outboxUpdate(0)});
}

struct HeaderRow {
  std::string name;
  std::function<void(ComposeDraft&)> spoil;
  OutgoingHeaderError::Field field;
};

class OutboxHeaderInjection : public OutboxFixture, public ::testing::WithParamInterface<HeaderRow> {};

// The empty log shows that the check runs ahead of even the account read. The outbox is installed
// so that its absence cannot be why nothing was queued.
TEST_P(OutboxHeaderInjection, DraftIsRefusedBeforeAnythingIsRead) {
  install();
  auto spoiled = draft();
  GetParam().spoil(spoiled);
  try {
    send(account.id, spoiled);
    ADD_FAILURE() << "queued";
  } catch (const OutgoingHeaderError& error) {
    EXPECT_EQ(error.field(), GetParam().field);
  }
  EXPECT_TRUE(kit.log->calls().empty());
  EXPECT_TRUE(kit.outbox->jobs().empty());
}

// A CR or LF in a header value would begin a new line in the message, so both are refused, as is a
// NUL. The recipient and reference rows append the bad value after two good ones, which a check of
// the first entry alone would miss. The InReplyTo string is given its length, 7 for five
// characters, the NUL and x, because construction from a plain literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, OutboxHeaderInjection,
    ::testing::Values(
        HeaderRow{"SubjectCarriageReturn", [](ComposeDraft& d) { d.subject = "Hi\rBcc: x@evil.example"; },
                  OutgoingHeaderError::Field::subject},
        HeaderRow{"SubjectLineFeed", [](ComposeDraft& d) { d.subject = "Hi\nX-Injected: 1"; },
                  OutgoingHeaderError::Field::subject},
        HeaderRow{"RecipientLineBreak",
                  [](ComposeDraft& d) { d.to.push_back("friend@example.net\r\nRCPT TO:<x@evil.example>"); },
                  OutgoingHeaderError::Field::recipient},
        HeaderRow{"InReplyToNul", [](ComposeDraft& d) { d.inReplyTo = std::string("<a@b>\0x", 7); },
                  OutgoingHeaderError::Field::inReplyTo},
        HeaderRow{"ReferenceLineFeed", [](ComposeDraft& d) { d.references.push_back("<a@b>\nBcc: y@evil.example"); },
                  OutgoingHeaderError::Field::references}),
    [](const auto& info) { return info.param.name; });

// --- The list's reads and changes ---

TEST_F(OutboxFixture, BeforeInstallReadsAreEmptyAndChangesDoNothing) {
  NotificationSpy spy;
  const auto jobs = kit.executor.run(
      [&]() -> asio::awaitable<std::vector<OutboxJobRecord>> { co_return co_await coordinator->loadOutboxJobs(10); });
  const auto pending = kit.executor.run(
      [&]() -> asio::awaitable<std::int64_t> { co_return co_await coordinator->pendingOutboxCount(); });
  // Neither call may throw or post, although there is no outbox to look the job up in.
  retry(Uuid::random());
  remove(Uuid::random());
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(pending, 0);
  EXPECT_TRUE(kit.log->calls().empty());
  EXPECT_TRUE(spy.notifications().empty());
}

TEST_F(OutboxFixture, DeleteRemovesOnlyFailedOrPendingJobsAndAlwaysPosts) {
  install();
  const auto pending = send(account.id, draft("pending"));
  const auto sending = send(account.id, draft("sending"));
  const auto sent = send(account.id, draft("sent"));
  // Leaves the three jobs in different states: the first stays pending, the second is sending, and
  // the third goes through sending to sent.
  kit.executor.run([&]() -> asio::awaitable<void> {
    co_await kit.outbox->markSending(sending);
    co_await kit.outbox->markSending(sent);
    co_await kit.outbox->markSent(sent);
  });
  NotificationSpy spy;
  kit.log->clear();
  for (const auto& job : {sending, sent, pending}) remove(job);

  std::vector<std::string> subjects;
  for (const auto& job : kit.outbox->jobs()) subjects.push_back(job.subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{"sending", "sent"}));
  // Sending and sent jobs are not in the pending count. It is 1 after the first two calls, which
  // remove nothing but still post, and 0 once the pending job is gone.
  EXPECT_EQ(spy.notifications(), (std::vector<Notification>{outboxUpdate(1), outboxUpdate(1), outboxUpdate(0)}));
  EXPECT_EQ(kit.log->count("drain.wake"), 0u);
}

TEST_F(OutboxFixture, RetryResetsTheJobWakesTheDrainAndPosts) {
  install();
  const auto job = send(account.id, draft());
  kit.executor.run([&]() -> asio::awaitable<void> {
    co_await kit.outbox->markSending(job);
    co_await kit.outbox->recordAttemptFailure(job, "timedOut", std::nullopt);  // failed for good
  });
  NotificationSpy spy;
  kit.log->clear();
  retry(job);
  // The job is reset before the drain is woken, so the drain can find it pending, and the count
  // read afterwards includes it again.
  EXPECT_EQ(kit.log->calls(), (std::vector<std::string>{call("outbox.retryJobNow", job.text()), call("drain.wake"),
                                                        call("outbox.countPendingJobs")}));
  EXPECT_EQ(kit.outbox->jobs().at(0).status, OutboxStatus::pending);
  EXPECT_EQ(spy.notifications(), std::vector<Notification>{outboxUpdate(1)});
}

// --- Delivery for the drain ---

// A sent message is followed by the Sent mailbox's reconciliation (an empty catalogue: the server names it).
std::vector<std::string> withSentReconcile(std::vector<std::string> calls, const std::string& id) {
  // tail is a copy because the elements of a braced list are const and cannot be moved from.
  for (auto tail : {call("mailboxes.loadMailboxCatalog", id), call("sync.resolveSentMailbox", id),
                    call("sync.syncMailbox", id + ",Sent")})
    calls.push_back(std::move(tail));
  return calls;
}

TEST_F(OutboxFixture, DirectDeliveryConnectsAndSendsOnce) {
  deliver(account);
  const auto id = account.id.text();
  // A direct account needs no profile read and no prepared session, and it connects under epoch 0,
  // which nothing has advanced yet.
  EXPECT_EQ(kit.log->calls(),
            withSentReconcile({call("accounts.loadAccount", id), call("runtime.runtimeEpoch", id),
                               call("client.connect", id + ",0"), call("client.send", id + ",Queued")},
                              id));
  EXPECT_EQ(kit.client->sentMessages(account.id).size(), 1u);
  EXPECT_EQ(kit.client->session(account.id)->tunnels, PrototypeCoordinator::mailTunnelEndpoints(account));
}

TEST_F(OutboxFixture, BoundDeliveryGoesThroughItsNode) {
  account.proxyBinding = bindingTo(profileID, "A");
  kit.accounts->seedAccount(account);
  deliver(account);
  const auto id = account.id.text();
  // The session for node A is prepared before the epoch is read, so the connection is made under
  // epoch 1, not the 0 of a direct account.
  EXPECT_EQ(kit.log->calls(),
            withSentReconcile(
                {call("accounts.loadAccount", id), call("accounts.loadProxyProfile", profileID.text()),
                 call("accounts.loadProxyProfile", profileID.text()),
                 call("runtime.prepareSession", id + "," + profileID.text() + ",A"), call("runtime.runtimeEpoch", id),
                 call("client.connect", id + ",1"), call("client.send", id + ",Queued")},
                id));
}

TEST_F(OutboxFixture, RefusalsBeforeAnyConnection) {
  struct Row {
    std::string name;
    std::function<MailAccount(OutboxWorld&)> arrange;
    MailEngineError expected;
  };
  // accountNodeInactive takes the account's own node first and the active one second, here B while
  // A is active. In ProfileGone the binding names an id with no stored profile, which gives the
  // same error as a missing account.
  const std::vector<Row> rows{
      {"AccountGone", [](OutboxWorld&) { return makeAccount("gone@example.org"); },
       MailEngineError::noConnectedSession("deliver")},
      {"NodeInactive",
       [](OutboxWorld& f) {
         f.account.proxyBinding = bindingTo(f.profileID, "B");
         f.kit.accounts->seedAccount(f.account);
         return f.account;
       },
       MailEngineError::accountNodeInactive("B", "A")},
      {"ProfileGone",
       [](OutboxWorld& f) {
         f.account.proxyBinding = bindingTo(Uuid::random(), "B");
         f.kit.accounts->seedAccount(f.account);
         return f.account;
       },
       MailEngineError::noConnectedSession("deliver")},
  };
  for (const auto& row : rows) {
    OutboxWorld f;
    const auto target = row.arrange(f);
    EXPECT_EQ(f.deliveryError<MailEngineError>(target), row.expected) << row.name;
    EXPECT_EQ(f.kit.log->count("client.connect"), 0u) << row.name;
    EXPECT_EQ(f.kit.log->count("runtime.prepareSession"), 0u) << row.name;
  }
}

TEST_F(OutboxFixture, DeadConnectionIsResentOnceOverANewEpoch) {
  // Fails just the first send. The epoch then goes from 0 to 1 and a new connection is made under
  // it, without reading the account again. The second send succeeds, so one message counts as
  // sent.
  kit.log->failOn("client.send", SmtpError::connectionFailed("connection reset by peer"));
  deliver(account);
  const auto id = account.id.text();
  EXPECT_EQ(kit.log->calls(),
            withSentReconcile(
                {call("accounts.loadAccount", id), call("runtime.runtimeEpoch", id), call("client.connect", id + ",0"),
                 call("client.send", id + ",Queued"), call("runtime.advanceRuntimeEpoch", id),
                 call("client.connect", id + ",1"), call("client.send", id + ",Queued")},
                id));
  EXPECT_EQ(kit.client->sentMessages(account.id).size(), 1u);
}

TEST_F(OutboxFixture, SendFailuresOtherThanTheFirstDeadConnectionAreThrown) {
  struct Row {
    std::string name;
    std::function<void(CallLog&)> arm;
    std::size_t sends;
    std::string expected;
  };
  // An invalid reply counts as a dead connection too, so the first row resends; the argument 2
  // arms the second send, whose error reaches the caller with no third try. A 550 reply is the
  // server's refusal and is thrown at once. A failed connect is not repeated, though it carries
  // the same kind of error that makes a send repeat.
  const std::vector<Row> rows{
      {"SecondDeadConnection",
       [](CallLog& log) {
         log.failOn("client.send", SmtpError::invalidReply("garbage"));
         log.failOn("client.send", SmtpError::connectionFailed("reset again"), 2);
       },
       2, SmtpError::connectionFailed("reset again").what()},
      {"PermanentAtOnce",
       [](CallLog& log) { log.failOn("client.send", SmtpError::unexpectedReply(550, "no such user")); }, 1,
       SmtpError::unexpectedReply(550, "no such user").what()},
      {"ConnectNeverRetried",
       [](CallLog& log) { log.failOn("client.connect", SmtpError::connectionFailed("refused")); }, 0,
       SmtpError::connectionFailed("refused").what()},
  };
  for (const auto& row : rows) {
    OutboxWorld f;
    row.arm(*f.kit.log);
    EXPECT_EQ(std::string(f.deliveryError<SmtpError>(f.account).what()), row.expected) << row.name;
    EXPECT_EQ(f.kit.log->count("client.send"), row.sends) << row.name;
    // Two sends mean that the connection was rebuilt once; with one send or none there is a single
    // connect.
    EXPECT_EQ(f.kit.log->count("client.connect"), row.sends == 2 ? 2u : 1u) << row.name;
  }
}

}  // namespace
}  // namespace tolvanic
