// The workspace model end to end on real peers: the coordinator behind its workspace loader, Dovecot reached through
// a manual SOCKS5 node (microsocks), a real SQLite store, and the model on the GUI thread. The first load shows the
// INBOX, a selected message shows its body and is marked read on the server, and a message another client appends
// shows up once IDLE reports it and the model hears the reconcile.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/notification_center.h"
#include "coordinator/coordinator_workspace_loading.h"
#include "coordinator/support/coordinator_road.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "store/sql.h"
#include "ui/support/gui_executor.h"
#include "ui/support/qt_test_app.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {
namespace {

std::string appended(int n) {
  const auto id = std::to_string(n);
  return "From: Dana Example <dana@example.test>\r\nTo: alice@example.test\r\nSubject: Appended " + id +
         "\r\nMessage-ID: <appended-" + id + "@example.test>\r\n\r\nAppended " + id + ".\r\n";
}

std::string titled(const std::string& subject) {
  return "From: Dana Example <dana@example.test>\r\nTo: alice@example.test\r\nSubject: " + subject +
         "\r\nMessage-ID: <" + std::to_string(std::hash<std::string>{}(subject)) + "@example.test>\r\n\r\n" + subject +
         ".\r\n";
}

class WorkspaceRoad : public CoordinatorRoad {
 protected:
  void SetUp() override {
    CoordinatorRoad::SetUp();
    if (HasFatalFailure()) return;
    qtTestApp();
    ASSERT_EQ(save(draft(dovecot.password(), false)), nullptr);
    loading = std::make_shared<CoordinatorWorkspaceLoading>(coordinator);
    // The account as an earlier session left it: its mailbox catalogue stored, so the unified INBOX knows which
    // mailbox is its INBOX. The model's first load reads catalogues from the store only.
    const auto catalogue = loop.run([&] { return loading->refreshMailboxCatalog(accountID, CancellationToken()); });
    ASSERT_TRUE(std::holds_alternative<MailboxCatalogRefreshStatus::Refreshed>(catalogue.status.value()));
    model = std::make_unique<MailWorkspaceViewModel>(
        loading, nullptr, MailWorkspaceViewModel::defaultSearchDebounceInterval, gui.executor());
  }

  void TearDown() override {
    closeModel();
    if (coordinator) loop.run([&] { return coordinator->stopAllInboxWatches(); });
    CoordinatorRoad::TearDown();
  }

  void closeModel() {
    if (!model) return;
    // Exit address lookups do not stop on cancellation: they must end before the GUI executor goes.
    std::vector<TaskHandle<void>> lookups;
    for (const auto& [id, task] : model->publicIPLookupTasks()) lookups.push_back(task);
    model->stopAllWork();
    EXPECT_TRUE(runEventsFor(std::chrono::seconds(30), [&] {
      return std::all_of(lookups.begin(), lookups.end(), [](const TaskHandle<void>& t) { return t.isDone(); });
    }));
    model.reset();
    runPendingEvents();
  }

  const std::vector<AggregatedMessageItem>* loadedItems() const {
    const auto* loaded = std::get_if<MailWorkspaceMessageListState::Loaded>(&model->messageListState().value);
    return loaded ? &loaded->items : nullptr;
  }
  std::optional<AggregatedMessageItem> shownItem(const std::string& subject) const {
    const auto* items = loadedItems();
    if (!items) return std::nullopt;
    for (const auto& item : *items) {
      if (item.summary.subject == subject) return item;
    }
    return std::nullopt;
  }

  // Whether the account's mailboxes as the model holds them have an inbox to show (the mailbox pane's Inbox row).
  bool listsAnInbox() const {
    const auto catalog = model->mailboxesByAccount().find(accountID);
    if (catalog == model->mailboxesByAccount().end()) return false;
    return std::any_of(catalog->second.mailboxes.begin(), catalog->second.mailboxes.end(), [](const auto& mailbox) {
      return mailbox.role == MailboxRole::inbox && mailbox.isCanonicalForRole;
    });
  }

  GuiExecutorContext gui;
  std::shared_ptr<CoordinatorWorkspaceLoading> loading;
  std::unique_ptr<MailWorkspaceViewModel> model;
};

// A first start synced the INBOX and ended before the mailbox list was written. The next start, with the server
// gone, shows the cached INBOX all the same: under all accounts, under the account itself, with an inbox to select.
TEST_F(WorkspaceRoad, CachedInboxIsShownOfflineWithoutAStoredMailboxList) {
  const auto first = model->bootstrap();
  ASSERT_TRUE(runEventsFor(std::chrono::seconds(60), [&] { return first.isDone() && shownItem("Hello"); }));
  closeModel();
  loop.run([&] { return coordinator->stopAllInboxWatches(); });
  auto forgetList = [id = accountID.text()](SQLite::Database& db) {
    SQLite::Statement remove(db, "DELETE FROM mailbox_catalog WHERE account_id = ?");
    bindArguments(remove, {id});
    remove.exec();
  };
  loop.run([&] { return database.writer->write(forgetList); });
  ASSERT_EQ(count("SELECT COUNT(*) FROM mailbox_catalog WHERE account_id = ?"), 0);
  ASSERT_GT(count("SELECT COUNT(*) FROM message_summaries WHERE account_id = ? AND mailbox_path = 'INBOX'"), 0);
  dovecot.stop();

  model = std::make_unique<MailWorkspaceViewModel>(
      loading, nullptr, MailWorkspaceViewModel::defaultSearchDebounceInterval, gui.executor());
  const auto second = model->bootstrap();
  ASSERT_TRUE(runEventsFor(std::chrono::seconds(90), [&] { return second.isDone(); }));
  runPendingEvents();
  EXPECT_TRUE(shownItem("Hello")) << "the cached INBOX is not shown under all accounts";
  EXPECT_TRUE(listsAnInbox()) << "no inbox to select under all accounts";

  model->selectAccount(accountID);
  // The account's activation asks the server, which is gone: the stored list (none) is what it falls back to.
  ASSERT_TRUE(runEventsFor(std::chrono::seconds(90), [&] {
    return model->lastMessageRefreshStatus().has_value() &&
           !std::holds_alternative<MailWorkspaceDirectoryState::Loading>(model->directoryState().value) &&
           std::holds_alternative<MailWorkspaceMessageListState::Loaded>(model->messageListState().value);
  }));
  runPendingEvents();
  EXPECT_TRUE(shownItem("Hello")) << "the cached INBOX is not shown under the account";
  EXPECT_TRUE(listsAnInbox()) << "no inbox to select under the account";
}

TEST_F(WorkspaceRoad, FirstLoadSelectionAutomaticReadAndAppendedMailThroughIdle) {
  model->startObservingAccountDeletions();
  model->startObservingLiveUpdates();

  // The first load: the account, its directory, the unified INBOX page from the store, refreshed through the node.
  const auto bootstrap = model->bootstrap();
  ASSERT_TRUE(runEventsFor(std::chrono::seconds(60), [&] { return bootstrap.isDone(); }));
  runPendingEvents();
  ASSERT_EQ(model->accounts().size(), 1u);
  EXPECT_EQ(model->accounts()[0].id, accountID);
  EXPECT_EQ(model->mailboxTarget(), MailboxTarget::aggregate(AggregatableMailboxRole::inbox));
  EXPECT_EQ(model->aggregateRefreshState().kind, MailWorkspaceAggregateRefreshState::Kind::allSucceeded);
  ASSERT_NE(loadedItems(), nullptr) << "the INBOX page is not shown";
  ASSERT_EQ(loadedItems()->size(), 1u);
  const auto hello = shownItem("Hello");
  ASSERT_TRUE(hello);
  EXPECT_FALSE(hello->summary.isRead);
  EXPECT_EQ(hello->summary.key.mailbox().accountID(), accountID);
  EXPECT_TRUE(proxySession()) << "the INBOX was not reached through the node";

  // Selecting it loads its body through the route and marks it read at once.
  const auto key = hello->summary.key;
  model->selectMessage(key);
  EXPECT_EQ(model->selectedMessageKey(), key);
  ASSERT_TRUE(runEventsFor(std::chrono::seconds(30), [&] {
    return std::holds_alternative<MailWorkspaceBodyState::Loaded>(model->bodyState().value) ||
           std::holds_alternative<MailWorkspaceBodyState::Failed>(model->bodyState().value);
  }));
  const auto* body = std::get_if<MailWorkspaceBodyState::Loaded>(&model->bodyState().value);
  ASSERT_NE(body, nullptr) << "the body failed to load";
  ASSERT_TRUE(body->body->textBody);
  EXPECT_NE(body->body->textBody->find("Hello."), std::string::npos);
  ASSERT_TRUE(model->messageBody());
  EXPECT_EQ(model->messageBody()->key, key);
  ASSERT_TRUE(model->selectedMessageItem());
  EXPECT_TRUE(model->selectedMessageItem()->summary.isRead);

  // The automatic read reaches the server: another client sees \Seen once the read has ended without a failure.
  ASSERT_TRUE(runEventsFor(std::chrono::seconds(30), [&] { return model->automaticReadTasks().empty(); }));
  runPendingEvents();
  EXPECT_FALSE(model->messageMutationFailure());
  auto other = otherClient();
  EXPECT_TRUE(listing(*other, "INBOX")["<hello@example.test>"].hasFlag("\\Seen"));

  // Another client appends: IDLE reports it, the coordinator reconciles and posts, and the model shows the page
  // again. The watch may still be opening when the first message lands; each append is a change it reports once it
  // watches, so appending again until one shows never depends on timing.
  struct Reconciled {
    std::mutex mutex;
    std::vector<Notification> posted;
  };
  auto reconciled = std::make_shared<Reconciled>();
  auto observation = NotificationCenter::defaultCenter().addObserver(std::string(didReconcileMailboxNotification),
                                                                     [reconciled](const Notification& notification) {
                                                                       std::lock_guard lock(reconciled->mutex);
                                                                       reconciled->posted.push_back(notification);
                                                                     });
  std::optional<int> shown;
  for (int n = 0; n < 10 && !shown; ++n) {
    auto append = ImapCommand("APPEND");
    append.string("INBOX").string(appended(n));
    loop.run([&] { return other->execute(append); });
    runEventsFor(std::chrono::seconds(3), [&] {
      for (int i = 0; i <= n; ++i) {
        if (shownItem("Appended " + std::to_string(i))) {
          shown = i;
          return true;
        }
      }
      return false;
    });
  }
  ASSERT_TRUE(shown) << "no appended message was shown";
  runPendingEvents();
  std::vector<Notification> posted;
  {
    std::lock_guard lock(reconciled->mutex);
    posted = reconciled->posted;
  }
  ASSERT_FALSE(posted.empty());
  const auto& info = *posted.front().userInfo;
  EXPECT_EQ(std::get<Uuid>(info.at(std::string(notification_keys::accountID))), accountID);
  EXPECT_EQ(std::get<std::string>(info.at(std::string(notification_keys::mailboxPath))), "INBOX");

  // The page was read again without disturbing the reader: the selection, its body and its read mark stay.
  EXPECT_EQ(model->selectedMessageKey(), key);
  ASSERT_TRUE(model->messageBody());
  EXPECT_EQ(model->messageBody()->key, key);
  const auto helloAgain = shownItem("Hello");
  ASSERT_TRUE(helloAgain);
  EXPECT_TRUE(helloAgain->summary.isRead);
  EXPECT_FALSE(shownItem("Appended " + std::to_string(*shown))->summary.isRead);
}

// Opening a mailbox shows its cache at once and fetches it when that cache cannot stand for the server's: never
// filled, filled longer ago than the background keeps mail fresh, or a message was moved into it since. Only then
// does the list say "Synced".
TEST_F(WorkspaceRoad, OpeningAMailboxFetchesItWhenItsCacheCannotStandForTheServer) {
  const auto bootstrap = model->bootstrap();
  ASSERT_TRUE(runEventsFor(std::chrono::seconds(60), [&] { return bootstrap.isDone(); }));
  model->selectAccount(accountID);
  ASSERT_TRUE(runEventsFor(std::chrono::seconds(60), [&] { return model->lastMessageRefreshStatus().has_value(); }));
  auto other = otherClient();
  auto append = [&](const std::string& mailbox, const std::string& subject) {
    auto command = ImapCommand("APPEND");
    command.string(mailbox).string(titled(subject));
    loop.run([&] { return other->execute(command); });
  };
  auto open = [&](const std::string& path) {
    model->selectMailboxTarget(MailboxTarget::physical(MailboxKey(accountID, MailboxNamespaceKind::personal, path)));
  };
  auto shows = [&](const std::string& subject) {
    return runEventsFor(std::chrono::seconds(30), [&] { return shownItem(subject).has_value(); });
  };
  auto synced = [&] {
    const auto& status = model->lastMessageRefreshStatus();
    return status && std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(status->value());
  };
  // Moves the shown message of `path` with `subject` as the reader's button does, and waits for the server.
  auto move = [&](const std::string& path, const std::string& subject, MessageMutation mutation) {
    open(path);
    ASSERT_TRUE(shows(subject));
    model->selectMessage(shownItem(subject)->summary.key);
    model->performMessageMutation(mutation);
    ASSERT_TRUE(runEventsFor(std::chrono::seconds(30), [&] { return !model->isPerformingMessageMutation(); }));
    ASSERT_FALSE(model->messageMutationFailure());
  };

  struct Case {
    const char* why;
    std::function<void()> before;
    std::string mailbox;
    std::string subject;  // on the server only, until the mailbox is fetched
  };
  const std::vector<Case> cases{
      {"never fetched", [&] { append("Archive", "Filed earlier"); }, "Archive", "Filed earlier"},
      {"fetched longer ago than the background keeps mail",
       [&] {
         append("Archive", "Filed later");
         auto pushBack = [id = accountID.text(),
                          hourAgo = sqlValue(Timestamp::now().advanced(-3600))](SQLite::Database& db) {
           SQLite::Statement update(
               db, "UPDATE mailbox_state SET last_successful_sync_at = ? WHERE account_id = ? AND mailbox_path = ?");
           bindArguments(update, {hourAgo, id, std::string("Archive")});
           update.exec();
         };
         loop.run([&] { return database.writer->write(pushBack); });
         open("INBOX");
       },
       "Archive", "Filed later"},
      {"a message archived since", [&] { move("INBOX", "Hello", MessageMutation::archive); }, "Archive", "Hello"},
      {"a message deleted since",
       [&] {
         open("Trash");
         ASSERT_TRUE(runEventsFor(std::chrono::seconds(30), synced));
         append("INBOX", "Second");
         open("INBOX");
         const auto refresh = model->refreshMessages();
         ASSERT_TRUE(runEventsFor(std::chrono::seconds(60), [&] { return refresh.isDone(); }));
         move("INBOX", "Second", MessageMutation::moveToTrash);
       },
       "Trash", "Second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    c.before();
    if (HasFatalFailure()) return;
    open(c.mailbox);
    EXPECT_TRUE(shows(c.subject)) << "the mailbox was shown from its cache alone";
    EXPECT_TRUE(runEventsFor(std::chrono::seconds(30), synced));
  }
}

}  // namespace
}  // namespace tolvanic
