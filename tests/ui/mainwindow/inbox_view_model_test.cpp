// The older inbox loader over a loader whose calls wait for the test to answer them, so answers can come late and
// out of order.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <deque>

#include "async/async_event.h"
#include "async/task.h"
#include "ui/mainwindow/inbox_view_model.h"
#include "ui/support/gui_executor.h"
#include "ui/support/qt_test_app.h"
#include "ui/workspace/workspace_fixture.h"

namespace tolvanic {
namespace {

using workspace_test::uuid;
// Only the uid varies, so two summaries with the same uid are equal. The account in the key stays
// `uuid(1)` even where a test selects another one.
MessageSummary summary(std::uint32_t uid) {
  MessageSummary message;
  message.key = MessageKey(MailboxKey(uuid(1), MailboxNamespaceKind::personal, "INBOX"), 9, uid);
  message.subject = "subject " + std::to_string(uid);
  return message;
}

MailWorkspaceRefreshResult result(std::vector<std::uint32_t> uids, MailWorkspaceRefreshStatus status) {
  MailWorkspaceRefreshResult answer;
  for (auto uid : uids) answer.messages.push_back(summary(uid));
  answer.status = std::move(status);
  return answer;
}

// Every call waits until the test answers it.
class GatedInboxLoading final : public InboxLoading {
 public:
  // One loader call in progress. The test fills in the answer or the error and then sets
  // `answered`; the coroutine reads the fields after it wakes. The call is shared between the list
  // and the waiting coroutine, so a test may clear the list without pulling the call away from
  // under it.
  struct Call {
    // The method and its arguments as one text, so a single comparison shows which request was
    // made and for whom.
    std::string name;
    AsyncEvent answered;
    MailWorkspaceRefreshResult refresh;
    std::optional<Uuid> first;
    std::optional<MessageBody> body;
    std::exception_ptr error;
  };
  // In the order the calls were made, which is how the tests address them. After a `clear()` the
  // count starts at 0 again.
  std::vector<std::shared_ptr<Call>> calls;

  // The error is rethrown inside the coroutine, so it reaches the model as a failed lookup would.
  // An answer with neither error nor id means there is no account.
  asio::awaitable<std::optional<Uuid>> firstAccountID() override {
    auto call = begin("firstAccountID");
    co_await call->answered.wait();
    if (call->error) std::rethrow_exception(call->error);
    co_return call->first;
  }
  // Has no error path: a failed refresh is told through the status in the result.
  asio::awaitable<MailWorkspaceRefreshResult> refreshInboxWithStatus(Uuid id) override {
    auto call = begin("inbox " + id.text());
    co_await call->answered.wait();
    co_return call->refresh;
  }
  asio::awaitable<MailWorkspaceRefreshResult> refreshSentMailboxWithStatus(Uuid id) override {
    auto call = begin("sent " + id.text());
    co_await call->answered.wait();
    co_return call->refresh;
  }
  asio::awaitable<MessageBody> fetchMessageBody(Uuid id, std::string path, std::uint32_t uid) override {
    auto call = begin("body " + id.text() + " " + path + " " + std::to_string(uid));
    co_await call->answered.wait();
    if (call->error) std::rethrow_exception(call->error);
    // Dereferenced without a check, so the test has to supply either a body or an error before it
    // answers.
    co_return *call->body;
  }
  // These two are no coroutines, so they throw at the call itself: a model that used the variants
  // without a status would fail at once.
  asio::awaitable<std::vector<MessageSummary>> refreshInbox(Uuid) override { throw std::logic_error("unused"); }
  asio::awaitable<std::vector<MessageSummary>> refreshSentMailbox(Uuid) override { throw std::logic_error("unused"); }

 private:
  std::shared_ptr<Call> begin(std::string name) {
    auto call = std::make_shared<Call>();
    call->name = std::move(name);
    calls.push_back(call);
    return call;
  }
};

class InboxViewModelTest : public ::testing::Test {
 protected:
  InboxViewModelTest() { qtTestApp(); }

  // Runs `operation` as a GUI task; true once it has ended.
  std::shared_ptr<bool> start(std::function<asio::awaitable<void>()> operation) {
    // Shared with the task, which may still be waiting when this function has returned.
    auto ended = std::make_shared<bool>(false);
    auto body = [operation, ended](CancellationToken) { return run(operation, ended); };
    spawn(gui.executor(), CancellationToken(), std::move(body)).detach("inbox test");
    // Lets the operation run up to its first wait on the loader or to its end, so the tests can
    // look at `calls` right after starting it.
    runPendingEvents();
    return ended;
  }
  // The operation is passed by value, which keeps it in the coroutine's own frame for as long as
  // it runs. A coroutine lambda reading its captures would depend on the lambda object outliving
  // every wait.
  static asio::awaitable<void> run(std::function<asio::awaitable<void>()> operation, std::shared_ptr<bool> ended) {
    co_await operation();
    *ended = true;
  }
  // The value has to be in place before the event is set. `at` throws if the call was never made,
  // and running the events means the model has dealt with the answer on return.
  void answer(std::size_t index, MailWorkspaceRefreshResult value) {
    loader->calls.at(index)->refresh = std::move(value);
    loader->calls.at(index)->answered.set();
    runPendingEvents();
  }
  void answerBody(std::size_t index, std::optional<MessageBody> body, std::exception_ptr error = nullptr) {
    loader->calls.at(index)->body = std::move(body);
    loader->calls.at(index)->error = error;
    loader->calls.at(index)->answered.set();
    runPendingEvents();
  }

  GuiExecutorContext gui;
  std::shared_ptr<GatedInboxLoading> loader = std::make_shared<GatedInboxLoading>();
  // The same second as the clock handed to the model below, so `SyncState::synced(moment)` can be
  // compared exactly.
  const Timestamp moment = Timestamp::fromUnixSeconds(1'800'000'000);
  InboxViewModel model{loader,
                       [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)); }};
};

TEST_F(InboxViewModelTest, TheFirstLoadTakesTheSelectedAccountOrTheFirstOne) {
  EXPECT_EQ(model.syncState(), SyncState::idle());
  EXPECT_EQ(model.refreshGeneration(), 0);
  EXPECT_EQ(model.bodyFetchGeneration(), 0);

  // No accounts: nothing changes.
  QSignalSpy anything(&model, &InboxViewModel::syncStateChanged);
  auto ended = start([this] { return model.loadInitialInbox(); });
  loader->calls.at(0)->answered.set();
  runPendingEvents();
  EXPECT_TRUE(*ended);
  // The signal did not fire at all, so the lookup alone must not switch the state to syncing.
  EXPECT_EQ(anything.count(), 0);
  EXPECT_FALSE(model.selectedAccountID());

  // The lookup fails: the state says why, and nothing loads.
  loader->calls.clear();
  ended = start([this] { return model.loadInitialInbox(); });
  loader->calls.at(0)->error = std::make_exception_ptr(std::runtime_error("store closed"));
  loader->calls.at(0)->answered.set();
  runPendingEvents();
  EXPECT_TRUE(*ended);
  EXPECT_EQ(model.syncState(), SyncState::failed(DeferredLocalizedText::verbatim("store closed")));
  // Just the lookup is in the list: its failure must not lead on to a refresh.
  EXPECT_EQ(loader->calls.size(), 1u);

  // A first account: its INBOX.
  loader->calls.clear();
  ended = start([this] { return model.loadInitialInbox(); });
  loader->calls.at(0)->first = uuid(4);
  loader->calls.at(0)->answered.set();
  runPendingEvents();
  // The refresh follows in the same task as soon as the lookup has its answer, so both calls are
  // in the list and the operation has not ended.
  ASSERT_EQ(loader->calls.size(), 2u);
  EXPECT_EQ(loader->calls[1]->name, "inbox " + uuid(4).text());
  EXPECT_EQ(model.syncState(), SyncState::syncing());
  answer(1, result({1, 2}, MailWorkspaceRefreshStatus::synced()));
  EXPECT_TRUE(*ended);
  EXPECT_EQ(model.messages().size(), 2u);
  EXPECT_EQ(model.syncState(), SyncState::synced(moment));

  // Selected already, with Sent as its role: INBOX of that account, and the role goes back to inbox.
  model.setSelectedRole(AggregatableMailboxRole::sent);
  loader->calls.clear();
  start([this] { return model.loadInitialInbox(); });
  // One call, and it is the refresh: with an account selected the lookup is skipped.
  ASSERT_EQ(loader->calls.size(), 1u);
  EXPECT_EQ(loader->calls[0]->name, "inbox " + uuid(4).text());
  EXPECT_EQ(model.selectedRole(), AggregatableMailboxRole::inbox);
  answer(0, result({}, MailWorkspaceRefreshStatus::synced()));
}

TEST_F(InboxViewModelTest, RefreshAppliesOnlyTheLatestAnswerForTheSelectionItWasMadeFor) {
  // Two refreshes answered in reverse order: only the second counts.
  start([this] { return model.refresh(uuid(1), AggregatableMailboxRole::inbox); });
  start([this] { return model.refresh(uuid(1), AggregatableMailboxRole::inbox); });
  // The first refresh takes generation 1 and the second 2. The answer to the second is applied;
  // the one to the first arrives with an outdated number and is dropped, which leaves uid 2.
  answer(1, result({2}, MailWorkspaceRefreshStatus::synced()));
  answer(0, result({1}, MailWorkspaceRefreshStatus::synced()));
  EXPECT_EQ(model.refreshGeneration(), 2);
  ASSERT_EQ(model.messages().size(), 1u);
  EXPECT_EQ(model.messages()[0].key.uid(), 2u);

  // The role changed through its setter meanwhile: the answer changes nothing, the state stays syncing.
  start([this] { return model.refresh(uuid(1), AggregatableMailboxRole::inbox); });
  // No newer refresh is started here, so the answer has to be dropped because the role no longer
  // matches the one it was asked for.
  model.setSelectedRole(AggregatableMailboxRole::sent);
  answer(2, result({9}, MailWorkspaceRefreshStatus::synced()));
  EXPECT_EQ(model.syncState(), SyncState::syncing());
  EXPECT_EQ(model.messages()[0].key.uid(), 2u);

  // Statuses: a cached answer shows its messages with the failure; those without a reason count as synced.
  struct Row {
    MailWorkspaceRefreshStatus status;
    SyncState expected;
  };
  const auto reason = DeferredLocalizedText::verbatim("account missing");
  const Row rows[] = {
      {MailWorkspaceRefreshStatus::cacheFallback(reason), SyncState::failed(reason)},
      {MailWorkspaceRefreshStatus::failure(reason), SyncState::failed(reason)},
      {MailWorkspaceRefreshStatus::unsupported(), SyncState::synced(moment)},
      {MailWorkspaceRefreshStatus::accountDeleting(), SyncState::synced(moment)},
  };
  for (const Row& row : rows) {
    // Taken before the start, since the list keeps growing over the test: the first row is
    // answered at index 3.
    const std::size_t index = loader->calls.size();
    start([this] { return model.refresh(uuid(1), AggregatableMailboxRole::sent); });
    ASSERT_EQ(loader->calls.at(index)->name, "sent " + uuid(1).text());
    answer(index, result({5, 6}, row.status));
    EXPECT_EQ(model.syncState(), row.expected);
    // The messages are taken over whatever the status, even for a failure.
    EXPECT_EQ(model.messages().size(), 2u);
  }

  // A role this loader cannot load: no call, an empty list and the reason.
  const std::size_t before = loader->calls.size();
  start([this] { return model.refresh(uuid(1), AggregatableMailboxRole::trash); });
  // An unchanged count shows that the role is turned down before the loader is asked.
  EXPECT_EQ(loader->calls.size(), before);
  EXPECT_TRUE(model.messages().empty());
  EXPECT_EQ(model.syncState(),
            SyncState::failed(DeferredLocalizedText::verbatim("mailbox role not supported by legacy loader: trash")));
  start([this] { return model.selectMailbox(uuid(1), MailboxKind::sent); });
  EXPECT_EQ(model.selectedMailboxKind(), MailboxKind::sent);
  // The target names the role across accounts, although the mailbox was selected for one account.
  EXPECT_EQ(model.selectedTarget(), MailboxTarget::aggregate(AggregatableMailboxRole::sent));
}

TEST_F(InboxViewModelTest, BodiesFollowTheirOwnCounterOnly) {
  // No account: the selection stays, no body, no loader call.
  start([this] { return model.selectMessage(summary(1)); });
  EXPECT_EQ(model.selectedMessage(), summary(1));
  EXPECT_FALSE(model.isLoadingBody());
  EXPECT_TRUE(loader->calls.empty());

  model.setSelectedAccountID(uuid(7));
  start([this] { return model.selectMessage(summary(1)); });
  start([this] { return model.selectMessage(summary(2)); });
  ASSERT_EQ(loader->calls.size(), 2u);
  // The account is the selected one, `uuid(7)`, and not the `uuid(1)` in the message's key, while
  // path and uid come from the key.
  EXPECT_EQ(loader->calls[0]->name, "body " + uuid(7).text() + " INBOX 1");
  const MessageBody first(summary(1).key, std::nullopt, "one");
  const MessageBody second(summary(2).key, std::nullopt, "two");
  // The first fetch was overtaken by the second, so its answer may neither store a body nor end
  // the loading state.
  answerBody(0, first);
  EXPECT_FALSE(model.messageBody());
  EXPECT_TRUE(model.isLoadingBody()) << "the newer fetch owns the flag";

  // A refresh meanwhile clears the selection, yet the body still lands.
  start([this] { return model.refresh(uuid(7), AggregatableMailboxRole::inbox); });
  // The refresh clears the selected message but leaves the pending fetch valid, as it does not
  // touch the counter of the bodies.
  EXPECT_FALSE(model.selectedMessage());
  answerBody(1, second);
  EXPECT_EQ(model.messageBody(), second);
  EXPECT_FALSE(model.isLoadingBody());
  answer(2, result({}, MailWorkspaceRefreshStatus::synced()));

  start([this] { return model.selectMessage(summary(3)); });
  // Index 3, as calls 0 and 1 were the two bodies and 2 the refresh. The failure keeps the message
  // selected and ends the loading state.
  answerBody(3, std::nullopt, std::make_exception_ptr(std::runtime_error("gone from the server")));
  EXPECT_EQ(model.bodyLoadErrorMessage(), std::optional<std::string>("gone from the server"));
  EXPECT_EQ(model.selectedMessage(), summary(3));
  EXPECT_FALSE(model.isLoadingBody());

  // An equal list is stored silently.
  QSignalSpy messages(&model, &InboxViewModel::messagesChanged);
  // Hands the model its own list back: the signal marks a change of content, not each call of the
  // setter.
  model.setMessages(model.messages());
  EXPECT_EQ(messages.count(), 0);
}

}  // namespace
}  // namespace tolvanic
