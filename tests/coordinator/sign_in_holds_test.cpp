// A refused sign-in holds the account on every path that would sign it in: none of them signs in while the hold
// stands, a refusal met on any of them holds the account as the sync's does, and its queued mail waits without
// spending attempts until the hold ends.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <tuple>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/error_description.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator/sign_in_holds.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/notification_spy.h"
#include "coordinator/support/sample_accounts.h"
#include "coordinator_faces/mailbox_sync_notice.h"
#include "mailengine/mail_engine_error.h"
#include "mailengine/outbox_drain_service.h"
#include "async/async_event.h"

namespace tolvanic {
namespace {

using std::chrono::seconds;

std::string statusKey(const MailWorkspaceRefreshStatus& status) {
  const auto* fallback = std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&status.value());
  if (!fallback || !fallback->reason.localizedValue()) return "other";
  return fallback->reason.localizedValue()->key;
}

// One Clash profile with no active node yet: `held` on node B, `other` on node A, so that rotating `other` makes B
// active and brings `held` onto it.
struct SignInHoldTest : ::testing::Test {
  CoordinatorTestKit kit;
  std::shared_ptr<PrototypeCoordinator> coordinator = kit.makeCoordinator();
  Uuid profileID = Uuid::random();
  MailAccount held = makeAccount("held@example.org", bindingTo(profileID, "B"));
  MailAccount other = makeAccount("other@example.org", bindingTo(profileID, "A"));
  MessageKey key{MailboxKey(held.id, MailboxNamespaceKind::personal, "INBOX"), 7, 11};

  SignInHoldTest() {
    kit.accounts->seedProfile(clashProfile(profileID, std::nullopt));
    kit.accounts->seedAccount(held);
    kit.accounts->seedAccount(other);
  }

  MailboxSyncOutcome sync() {
    return kit.executor.run([&]() -> asio::awaitable<MailboxSyncOutcome> {
      co_return co_await coordinator->syncMailbox(held, "INBOX", false);
    });
  }
  // The server refuses the account's next sign-in, met by a sync; the entries logged so far are forgotten.
  void refuseSignIn() {
    kit.log->failOn("client.connect", std::runtime_error("NO [AUTHENTICATIONFAILED] LOGIN failed"));
    ASSERT_EQ(statusKey(sync().status), "sign-in refused: %@");
    kit.log->clear();
  }
  // The account's sign-ins logged since: its connects and the watch's own connection.
  std::vector<std::string> signIns() const {
    std::vector<std::string> found;
    for (const auto& entry : kit.log->calls()) {
      if (entry.starts_with("client.connect(" + held.id.text()) ||
          entry.starts_with("client.watchInboxEvents(" + held.id.text()))
        found.push_back(entry);
    }
    return found;
  }
  PrototypeCoordinator::StateSummary state() {
    return kit.executor.run([&]() -> asio::awaitable<PrototypeCoordinator::StateSummary> {
      co_return co_await coordinator->stateSummary();
    });
  }
  template <typename Body>
  std::exception_ptr failureOf(Body body) {
    try {
      kit.executor.run(body);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }
};

struct HeldPath {
  std::string name;
  std::function<void(SignInHoldTest&)> before;  // before the refusal: what the path needs running
  std::function<void(SignInHoldTest&)> run;
};

struct HeldPathTable : SignInHoldTest, ::testing::WithParamInterface<HeldPath> {};

const HeldPath kHeldPaths[] = {
    {"Sync", nullptr, [](SignInHoldTest& t) { EXPECT_EQ(statusKey(t.sync().status), "sign-in refused: %@"); }},
    {"Catalogue", nullptr,
     [](SignInHoldTest& t) {
       t.kit.executor.run([&]() -> asio::awaitable<void> { co_await t.coordinator->refreshMailboxCatalog(t.held.id); });
     }},
    {"Watch",
     // A watch running when the refusal comes; its connection then ends and the loop would open another.
     [](SignInHoldTest& t) {
       ASSERT_EQ(statusKey(t.sync().status), "other");
       ASSERT_TRUE(t.kit.log->waitForCount("client.watchInboxEvents", 1));
     },
     [](SignInHoldTest& t) {
       t.kit.executor.run([&]() -> asio::awaitable<void> { co_await t.kit.client->disconnect(t.held.id); });
       ASSERT_TRUE(t.kit.clock.waitForSleepDueIn(seconds(5)));
       t.kit.clock.advance(seconds(5));
       // The loop retires, or opens its watch again.
       const auto deadline = std::chrono::steady_clock::now() + seconds(10);
       while (t.state().watchedAccountIDs.contains(t.held.id) && t.signIns().empty() &&
              std::chrono::steady_clock::now() < deadline)
         std::this_thread::yield();
       EXPECT_FALSE(t.state().watchedAccountIDs.contains(t.held.id)) << "the held account's watch still runs";
     }},
    {"Delivery", nullptr,
     [](SignInHoldTest& t) {
       OutgoingMessage message;
       message.subject = "Queued";
       const auto failure = t.failureOf([&]() -> asio::awaitable<void> {
         co_await t.coordinator->deliverQueuedMail(t.held.id, Uuid::random(), message);
       });
       EXPECT_TRUE(isMailEngineError(failure, MailEngineError::Kind::signInHeld));
     }},
    {"Rotation", nullptr,
     [](SignInHoldTest& t) {
       t.kit.executor.run([&]() -> asio::awaitable<void> { co_await t.coordinator->rotateAccountNode(t.other.id); });
       EXPECT_FALSE(t.state().watchedAccountIDs.contains(t.held.id));
     }},
    {"BodyFetch", nullptr,
     [](SignInHoldTest& t) {
       EXPECT_TRUE(
           t.failureOf([&]() -> asio::awaitable<void> { co_await t.coordinator->fetchKeyedMessageBody(t.key); }));
     }},
    {"MessageChange", nullptr,
     [](SignInHoldTest& t) {
       EXPECT_TRUE(t.failureOf([&]() -> asio::awaitable<void> {
         co_await t.coordinator->mutateMessage(t.key, MessageMutation::markRead);
       }));
     }},
};

TEST_P(HeldPathTable, SignsTheHeldAccountInNever) {
  const auto& path = GetParam();
  if (path.before) path.before(*this);
  refuseSignIn();
  path.run(*this);
  state();
  EXPECT_EQ(signIns(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(SignInHolds, HeldPathTable, ::testing::ValuesIn(kHeldPaths),
                         [](const auto& info) { return info.param.name; });

// A refusal met by a message change holds the account as a sync's would, and the window hears of it as of a sync's.
TEST_F(SignInHoldTest, ARefusalOnAnyPathHoldsTheAccountAndIsTold) {
  NotificationSpy spy;
  kit.log->failOn("client.connect", std::runtime_error("NO [AUTHENTICATIONFAILED] LOGIN failed"));
  EXPECT_TRUE(failureOf(
      [&]() -> asio::awaitable<void> { co_await coordinator->mutateMessage(key, MessageMutation::markRead); }));
  bool told = false;
  for (const auto& notification : spy.notifications()) {
    const auto status = mailboxSyncStatus(notification);
    told = told || (status && statusKey(*status) == "sign-in refused: %@");
  }
  EXPECT_TRUE(told) << "the refusal was not told";
  kit.log->clear();
  EXPECT_EQ(statusKey(sync().status), "sign-in refused: %@");
  EXPECT_EQ(signIns(), std::vector<std::string>{});
}

// Queued mail of a held account waits without an attempt and without a sign-in, says why, and goes once the user
// asks for the account again.
TEST_F(SignInHoldTest, QueuedMailWaitsForTheHoldAndGoesWhenItEnds) {
  auto drain = std::make_shared<OutboxDrainService>(kit.executor.executor(), kit.outbox, coordinator, nullptr,
                                                    OutboxDrainConfiguration{});
  coordinator->wireOutbox(kit.outbox, drain);
  refuseSignIn();
  ComposeDraft draft;
  draft.to = {"friend@example.net"};
  draft.subject = "Lunch";
  kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->sendMessage(held.id, draft); });

  kit.executor.run([&]() -> asio::awaitable<void> { co_await drain->drainPass(); });
  ASSERT_EQ(kit.outbox->jobs().size(), 1u);
  const auto job = kit.outbox->jobs().front();
  EXPECT_EQ(job.status, OutboxStatus::pending);
  EXPECT_EQ(job.attemptCount, 0) << "a held account's mail spent an attempt";
  EXPECT_EQ(job.blockedReason, OutboxBlockedReason::signInHeld);
  EXPECT_EQ(signIns(), std::vector<std::string>{});
  EXPECT_TRUE(kit.client->sentMessages(held.id).empty());

  // The user refreshes: the hold ends, the waiting mail is due at once and goes.
  std::vector<Uuid> asked{held.id};
  kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->releaseSignInHolds(asked); });
  ASSERT_TRUE(kit.log->waitForCount("outbox.resumeBlockedJobs", 1));
  state();
  kit.executor.run([&]() -> asio::awaitable<void> { co_await drain->drainPass(); });
  ASSERT_EQ(kit.client->sentMessages(held.id).size(), 1u);
  EXPECT_EQ(kit.outbox->jobs().front().status, OutboxStatus::sent);
}

// A sign-in through a node that froze halfway waits for the server until its command time-out, a minute or two. A
// path queued behind it asks the node once it has waited a few seconds: a silent node fails it at once, with the
// node's name and without a connect of its own; a node that answers is a slow server, and the path goes on waiting.
struct QueuedPath {
  std::string name;
  // Runs the path for `held`; answers the node's words it ended with, or "" when it signed in.
  std::function<std::string(SignInHoldTest&)> run;
};

void PrintTo(const QueuedPath& path, std::ostream* out) { *out << path.name; }

struct QueuedPathTable : SignInHoldTest, ::testing::WithParamInterface<std::tuple<QueuedPath, bool>> {};

const QueuedPath kQueuedPaths[] = {
    {"Sync",
     [](SignInHoldTest& t) {
       const auto status = t.sync().status;
       const auto* fallback = std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&status.value());
       if (!fallback || !fallback->reason.localizedValue()) return std::string();
       const auto& reason = *fallback->reason.localizedValue();
       return reason.key + " " + (reason.arguments.empty() ? "" : reason.arguments.front());
     }},
    {"Delivery",
     [](SignInHoldTest& t) {
       OutgoingMessage message;
       message.subject = "Queued";
       const auto failure = t.failureOf([&]() -> asio::awaitable<void> {
         co_await t.coordinator->deliverQueuedMail(t.held.id, Uuid::random(), message);
       });
       return failure ? errorDescription(failure) : std::string();
     }},
};

TEST_P(QueuedPathTable, BehindASignInThatHangsAsksTheNodeAndNamesItWhenSilent) {
  const auto& [path, nodeAnswers] = GetParam();
  kit.runtime->setEngineNodeAnswers(nodeAnswers);
  auto release = std::make_shared<AsyncEvent>();
  kit.log->holdOn("client.connect", release);
  auto hanging = kit.executor.start([&]() -> asio::awaitable<MailboxSyncOutcome> {
    co_return co_await coordinator->syncMailbox(held, "INBOX", false);
  });
  ASSERT_TRUE(kit.log->waitForCount("client.connect", 1));

  auto queued = std::async(std::launch::async, [&, run = path.run] { return run(*this); });
  // Whatever fails below, the first sign-in ends and the queued path with it.
  const struct ReleaseAtEnd {
    std::shared_ptr<AsyncEvent> event;
    ~ReleaseAtEnd() { event->set(); }
  } releaseAtEnd{release};
  ASSERT_TRUE(kit.clock.waitForSleepDueIn(SignInHolds::kPatience));
  kit.clock.advance(SignInHolds::kPatience);
  if (!nodeAnswers) {
    const auto words = queued.get();
    EXPECT_NE(words.find("B"), std::string::npos) << words;
    EXPECT_TRUE(words.find("does not answer") != std::string::npos ||
                words.find(proxyUnreachableReasonKey) != std::string::npos)
        << words;
    EXPECT_EQ(kit.log->count("client.connect"), 1u) << "the queued path connected through the silent node";
  } else {
    // Asked, the node answered: the path waits another while, and signs in once the first is done.
    ASSERT_TRUE(kit.clock.waitForSleepDueIn(SignInHolds::kPatience));
    EXPECT_EQ(kit.log->count("client.connect"), 1u);
  }
  release->set();
  hanging.get();
  if (nodeAnswers) {
    EXPECT_EQ(queued.get(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(SignInHolds, QueuedPathTable,
                         ::testing::Combine(::testing::ValuesIn(kQueuedPaths), ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) ? "NodeAnswers" : "NodeSilent");
                         });

}  // namespace
}  // namespace tolvanic
