// The main window's root view with real widgets over a scripted workspace loader and coordinator: the toolbar's
// status table, link routing, the bootstrap and its gate for pending links, the notification handlers and teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "coordinator_faces/coordinator_notification_names.h"
#include "coordinator_faces/mailbox_sync_notice.h"
#include "scripted_coordinator.h"
#include "support/log_capture.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "ui/mainwindow/account_pane_content.h"
#include "ui/mainwindow/account_pane_view.h"
#include "ui/mainwindow/mailbox_pane_view.h"
#include "ui/mainwindow/root_view.h"
#include "ui/messages/message_list_pane_binding.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/bidi_text.h"
#include "ui/support/qt_test_app.h"
#include "ui/workspace/workspace_fixture.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"
#include "ui/workspace/mail_workspace_view_model.h"
#include "ui/workspace/scripted_workspace_loading.h"

namespace tolvanic {
namespace {

using workspace_test::account;
using workspace_test::uuid;

using ListState = MailWorkspaceMessageListState;
using RefreshState = MailWorkspaceAggregateRefreshState;

TEST(ToolbarStatus, FirstMatchingRowOfTheTable) {
  using Tint = ToolbarStatus::Tint;
  const ListState loaded{ListState::Loaded{}};
  struct Row {
    ListState list;
    RefreshState refresh;
    bool hasAccounts;
    ToolbarStatus expected;
    std::optional<MailWorkspaceRefreshStatus> lastRefreshStatus = std::nullopt;  // of one refreshed mailbox
    std::optional<std::string> userMendedFailure = std::nullopt;
  };
  const std::string refused = "Sign-in refused — check the password in the account's settings";
  const std::string held = "Node “Node B” is not its profile's active node “Node A”";
  const auto refusedStatus = MailWorkspaceRefreshStatus::cacheFallback(
      DeferredLocalizedText::localized(std::string(signInRefusedReasonKey), {"NO"}));
  const Row rows[] = {
      {ListState::loading(), RefreshState::allFailed(), true, {Tint::orange, "Syncing…"}},
      {ListState::loading(), RefreshState::idle(), false, {Tint::orange, "Syncing…"}},
      {loaded, RefreshState::idle(), true, {Tint::secondary, "Ready"}},
      {ListState::idle(), RefreshState::idle(), false, {Tint::secondary, "No accounts"}},
      {loaded, RefreshState::allSucceeded(), false, {Tint::green, "Just synced"}},
      {loaded, RefreshState::allOffline(), true, {Tint::orange, "Offline · cached mail"}},
      {loaded, RefreshState::allFailed(), true, {Tint::red, "Sync failed"}},
      {loaded, RefreshState::partial({}), true, {Tint::orange, "Partially synced"}},
      // One mailbox refreshed: its status, not "Ready".
      {loaded, RefreshState::idle(), true, {Tint::green, "Just synced"}, MailWorkspaceRefreshStatus::synced()},
      {loaded,
       RefreshState::idle(),
       true,
       {Tint::orange, "Offline · cached mail"},
       MailWorkspaceRefreshStatus::cacheFallback(DeferredLocalizedText::verbatim("timed out"))},
      {loaded,
       RefreshState::idle(),
       true,
       {Tint::red, "Sync failed"},
       MailWorkspaceRefreshStatus::failure(DeferredLocalizedText::verbatim("no"))},
      // A failure the user mends reads as the panes read it, never "Offline".
      {loaded, RefreshState::allOffline(), true, {Tint::red, "", refused}, refusedStatus, refused},
      {ListState::loading(), RefreshState::allOffline(), true, {Tint::orange, "Syncing…"}, refusedStatus, refused},
      // A node held back by rotation is the user's own setting: orange, as the account's dot shows it.
      {loaded,
       RefreshState::idle(),
       true,
       {Tint::orange, "", held},
       MailWorkspaceRefreshStatus::cacheFallback(nodeNotActiveReason("Node B", "Node A")),
       held},
  };
  for (const Row& row : rows) {
    const StandardColor color = userMendedFailureColor(row.lastRefreshStatus, row.refresh, std::nullopt);
    const ToolbarStatus status =
        toolbarStatus(row.list, row.refresh, row.hasAccounts, row.lastRefreshStatus, row.userMendedFailure, color);
    EXPECT_EQ(status, row.expected) << row.expected.textKey;
  }
}

// A state has one colour wherever it shows: the toolbar's dot is the account pane's dot for the same state, in
// either appearance.
TEST(ToolbarStatus, TheDotHasTheAccountDotsColourForTheSameState) {
  qtWidgetsTestApp();
  const ListState loaded{ListState::Loaded{}};
  const auto timedOut = DeferredLocalizedText::verbatim("timed out");
  struct Row {
    const char* state;
    RefreshState refresh;
    std::optional<MailWorkspaceRefreshStatus> lastRefreshStatus;
    AccountPaneAccountStatus account;
  };
  const Row rows[] = {
      {"synced", RefreshState::allSucceeded(), std::nullopt, AccountPaneAccountStatus::upToDate()},
      {"offline", RefreshState::allOffline(), std::nullopt, AccountPaneAccountStatus::offlineCached(std::nullopt)},
      {"failed", RefreshState::allFailed(), std::nullopt, AccountPaneAccountStatus::syncFailed()},
      {"mailbox synced", RefreshState::idle(), MailWorkspaceRefreshStatus::synced(),
       AccountPaneAccountStatus::upToDate()},
      {"mailbox offline", RefreshState::idle(), MailWorkspaceRefreshStatus::cacheFallback(timedOut),
       AccountPaneAccountStatus::offlineCached(timedOut)},
      {"mailbox failed", RefreshState::idle(), MailWorkspaceRefreshStatus::failure(timedOut),
       AccountPaneAccountStatus::syncFailed()},
  };
  for (const QPalette& palette : {lightPalette(), darkPalette()}) {
    for (const Row& row : rows) {
      const ToolbarStatus status = toolbarStatus(loaded, row.refresh, true, row.lastRefreshStatus);
      EXPECT_EQ(toolbarStatusColor(status.tint, palette).name().toStdString(),
                accountPaneStatusTint(row.account, palette).name().toStdString())
          << row.state << (colorSchemeOf(palette) == ColorScheme::dark ? " (dark)" : " (light)");
    }
  }
}

class RootViewFixture : public ::testing::Test {
 protected:
  RootViewFixture() {
    qtWidgetsTestApp();
    coordinator->accounts = {account(1), account(2)};
  }

  std::unique_ptr<InboxRootView> makeView(bool withAccountEditor = false) {
    RootViewServices services{inbox, coordinator, loading, nullptr, &router};
    RootViewWindowActions actions;
    actions.openSettings = [this] { opened.push_back("settings"); };
    if (withAccountEditor) actions.openAccountEditor = [this] { opened.push_back("account editor"); };
    actions.openBrowserWindow = [this](const Uuid& id) { opened.push_back("browser " + id.text()); };
    actions.openExternalURL = [this](const QUrl& url) { opened.push_back("external " + url.toString().toStdString()); };
    return std::make_unique<InboxRootView>(services, actions, defaults, gui.executor(), *center);
  }

  // The window's first load over the coordinator's two accounts, answered step by step until it has run its
  // course: the workspace loaded, the inbox loader asked for its account (the bootstrap's last step) and nothing
  // more asked.
  void answerWorkspaceBootstrap(const InboxRootView& view) {
    ASSERT_TRUE(answerUntilQuiet([&] {
      return view.didBootstrapWorkspace() &&
             std::count(coordinator->calls.begin(), coordinator->calls.end(), "firstAccountID") > 0;
    })) << "the first load never settled";
  }

  // Answers whatever the model asks, with empty answers, until `done` holds (false after 10 s).
  template <typename Done>
  bool answerUntil(Done done) {
    return runEventsUntil([&] {
      for (; answeredUpTo < loading->callCount(); ++answeredUpTo) answerEmpty(answeredUpTo);
      return done();
    });
  }

  // Answers whatever the model asks, with empty answers, until `done` holds and the model has gone quiet: every
  // call answered, and none made while every event those answers queued ran (false after 10 s). The model works on
  // this thread alone, so what it would still ask is queued here.
  template <typename Done>
  bool answerUntilQuiet(Done done) {
    return answerUntil([&] {
      if (!done() || answeredUpTo != loading->callCount()) return false;
      const std::size_t asked = loading->callCount();
      runPendingEvents();
      return loading->callCount() == asked;
    });
  }
  bool answerUntilQuiet() {
    return answerUntilQuiet([] { return true; });
  }

  void answerEmpty(std::size_t index) {
    const std::string& name = loading->callName(index);
    if (name.starts_with("cachedMailboxCatalogs")) {
      loading->answer(index, std::map<Uuid, CachedMailboxCatalog>{});
    } else if (name.starts_with("cachedMailboxCatalog")) {
      loading->answer(index, CachedMailboxCatalog{});
    } else if (name.starts_with("refreshMailboxCatalog")) {
      loading->fail(index, std::make_exception_ptr(std::runtime_error("offline")));
    } else if (name.starts_with("queryMessages")) {
      loading->answer(index, MessagePage{});
    } else if (name.starts_with("refreshAllAccounts")) {
      loading->answer(index, MailRefreshAggregateResult{});
    } else if (name.starts_with("lookUpPublicIPAddress")) {
      loading->answer(index, std::string("192.0.2.1"));
    } else if (name.starts_with("activateAccountSelection")) {
      loading->answer(index, MailWorkspaceRefreshResult{});
    } else if (name.starts_with("loadMessageItem")) {
      loading->answer(index, std::optional<AggregatedMessageItem>());
    } else if (name.starts_with("loadAccounts")) {
      loading->answer(index, std::vector<MailAccount>{account(1), account(2)});
    } else {
      loading->fail(index, std::make_exception_ptr(std::runtime_error("not scripted")));
    }
  }

  std::size_t count(const std::string& prefix) const {
    std::size_t found = 0;
    for (const auto& name : *log) found += name.starts_with(prefix) ? 1 : 0;
    return found;
  }

  QTemporaryDir folder;
  UserDefaults defaults{folder.filePath("defaults.ini")};
  GuiExecutorContext gui;
  std::shared_ptr<NotificationCenter> center = NotificationCenter::make();
  CallLog log = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<ScriptedWorkspaceLoading> loading = std::make_shared<ScriptedWorkspaceLoading>(log);
  std::shared_ptr<ScriptedCoordinator> coordinator = std::make_shared<ScriptedCoordinator>();
  std::shared_ptr<InboxViewModel> inbox = std::make_shared<InboxViewModel>(coordinator, systemNow());
  NewMailNavigationRouter router;
  std::vector<std::string> opened;
  std::size_t answeredUpTo = 0;
};

TEST_F(RootViewFixture, HoldsTheAccountPaneAndAPlaceholderPerColumn) {
  coordinator->accounts.clear();
  auto view = makeView();
  view->resize(1400, 800);
  view->show();
  auto* pane = view->findChild<AccountPaneView*>(QStringLiteral("accountPane"));
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->width(), 236);
  EXPECT_NE(view->findChild<MailboxPaneView*>(QStringLiteral("mailboxColumn")), nullptr);
  for (const auto& [name, text] :
       {std::pair{"messageListColumn", "No messages"}, std::pair{"readerColumn", "Select a message"}}) {
    auto* column = view->findChild<RootColumnPlaceholder*>(QString::fromLatin1(name));
    ASSERT_NE(column, nullptr) << name;
    EXPECT_EQ(column->text().toStdString(), text);
  }
  // Narrower than the four columns need: the account pane goes compact.
  view->resize(1250, 800);
  runPendingEvents();
  EXPECT_EQ(view->findChild<AccountPaneView*>(QStringLiteral("accountPane"))->width(), 76);
  // With no accounts yet, nothing to compose from or refresh.
  auto* compose = view->findChild<QAbstractButton*>(QStringLiteral("newMessage"));
  ASSERT_NE(compose, nullptr);
  EXPECT_FALSE(compose->isEnabled());
  EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("syncStatusText"))->text().toStdString(), "No accounts");
}

TEST_F(RootViewFixture, ThePanesTheApplicationBuildsTakeTheirColumns) {
  RootViewServices services{inbox, coordinator, loading, nullptr, &router};
  std::vector<RootColumn> asked;
  services.columnBuilder = [&asked](RootColumn column, const RootColumnContext& context, QWidget* parent) -> QWidget* {
    asked.push_back(column);
    if (column != RootColumn::reader) return nullptr;
    auto* reader = new QLabel(QString::number(context.model.accounts().size()), parent);
    reader->setObjectName(QStringLiteral("placedReader"));
    return reader;
  };
  InboxRootView view(services, {}, defaults, gui.executor(), *center);
  EXPECT_EQ(asked, (std::vector<RootColumn>{RootColumn::mailbox, RootColumn::messageList, RootColumn::reader}));
  EXPECT_NE(view.findChild<QLabel*>(QStringLiteral("placedReader")), nullptr);
  EXPECT_EQ(view.findChild<RootColumnPlaceholder*>(QStringLiteral("readerColumn")), nullptr);
  EXPECT_NE(view.findChild<RootColumnPlaceholder*>(QStringLiteral("messageListColumn")), nullptr);
  view.rebuildContent();
  EXPECT_EQ(asked.size(), 6u) << "a rebuild asks again";
}

// The toolbar, the message list's status line and its empty state tell an account's state from the moment its row
// has it: after a selection, which clears what the list's own refresh told, and while the account's own activation
// still waits on a node that does not answer.
TEST_F(RootViewFixture, TheWindowTellsWhatTheAccountsRowTells) {
  RootViewServices services{inbox, coordinator, loading, nullptr, &router};
  services.columnBuilder = [](RootColumn column, const RootColumnContext& context, QWidget* parent) -> QWidget* {
    if (column != RootColumn::messageList) return nullptr;
    auto* pane = new MessageListPaneView({}, parent);
    bindMessageListPane(*pane, context.model, context.defaults);
    return pane;
  };
  InboxRootView view(services, {}, defaults, gui.executor(), *center);
  view.resize(1400, 800);
  view.show();
  answerWorkspaceBootstrap(view);
  auto& model = view.workspaceViewModel();
  auto* pane = view.findChild<AccountPaneView*>(QStringLiteral("accountPane"));
  ASSERT_NE(pane, nullptr);
  auto rowText = [&](int n) {
    for (const auto& row : pane->content().rows)
      if (row.accountID == uuid(n)) return accountPaneStatusText(row.status);
    return std::string("<no row>");
  };
  auto toolbar = [&] { return view.findChild<QLabel*>(QStringLiteral("syncStatusText"))->text().toStdString(); };
  auto listLine = [&] {
    return view.findChild<QWidget*>(QStringLiteral("messageListStatusBar"))->accessibleName().toStdString();
  };
  auto bannerTitle = [&] {
    return view.findChild<QLabel*>(QStringLiteral("messageListBannerTitle"))->text().toStdString();
  };
  // Answers what the model asks with empty answers (an activation only when `activations` says so) until `done`.
  std::set<std::size_t> answered;
  for (std::size_t i = 0; i < answeredUpTo; ++i) answered.insert(i);
  auto answerSparing = [&](bool activations, auto done) {
    return runEventsUntil([&] {
      for (std::size_t i = 0; i < loading->callCount(); ++i) {
        if (answered.contains(i) || (!activations && loading->callName(i).starts_with("activateAccountSelection")))
          continue;
        answered.insert(i);
        answerEmpty(i);
      }
      return done();
    });
  };
  auto listLoaded = [&] { return std::holds_alternative<ListState::Loaded>(model.messageListState().value); };
  auto says = [&](const std::string& text) {
    // The status line is read without the marks that isolate a name where it is drawn.
    return listLoaded() && toolbar() == text && listLine() == withoutBidiMarks(text) && bannerTitle() == text;
  };

  // The background tells: the first account's node does not answer, the second account synced.
  const auto silent = MailWorkspaceRefreshStatus::cacheFallback(
      DeferredLocalizedText::localized(std::string(proxyUnreachableReasonKey), {"Node A"}));
  center->post(std::string(didSyncMailboxNotification), mailboxSyncUserInfo(uuid(1), "INBOX", silent));
  center->post(std::string(didSyncMailboxNotification),
               mailboxSyncUserInfo(uuid(2), "INBOX", MailWorkspaceRefreshStatus::synced()));
  const std::string silentText = "Proxy “\u2068Node A\u2069” does not answer";
  ASSERT_TRUE(answerSparing(true, [&] { return rowText(1) == silentText && rowText(2) == "Up to date"; }));

  // The account on the silent node is selected; its activation waits on the node. The empty list must not read as
  // if the account had no mail.
  model.selectAccount(uuid(1));
  EXPECT_TRUE(answerSparing(false, [&] { return says(silentText); }))
      << toolbar() << " / " << listLine() << " / " << bannerTitle();
  EXPECT_EQ(rowText(1), silentText);

  // The synced account, then its INBOX.
  model.selectAccount(uuid(2));
  ASSERT_TRUE(answerSparing(true, [&] { return listLoaded() && model.lastMessageRefreshStatus(); }));
  model.selectMailboxTarget(
      MailboxTarget::physical(MailboxKey(uuid(2), MailboxNamespaceKind::personal, std::string("INBOX"))));
  EXPECT_TRUE(
      answerSparing(false, [&] { return listLoaded() && toolbar() == "Just synced" && listLine() == "Synced"; }))
      << toolbar() << " / " << listLine();
  EXPECT_EQ(rowText(2), "Up to date");

  // Every account: the rows tell one silent node and one synced account, and so does the window.
  model.selectAllAccounts();
  EXPECT_TRUE(answerSparing(false,
                            [&] {
                              return listLoaded() && toolbar() == "Partially synced" &&
                                     listLine() == "Partially synced — account progress: 1/2";
                            }))
      << toolbar() << " / " << listLine();
}

TEST_F(RootViewFixture, AddAccountOpensTheAccountEditorOrElseTheSettings) {
  for (const bool withEditor : {true, false}) {
    opened.clear();
    auto view = makeView(withEditor);
    auto* add = view->findChild<QAbstractButton*>(QStringLiteral("addAccountButton"));
    ASSERT_NE(add, nullptr);
    add->click();
    EXPECT_EQ(opened, (std::vector<std::string>{withEditor ? "account editor" : "settings"}));
  }
}

TEST_F(RootViewFixture, RoutesLinksByTheirSchemeAndLogsABlockedOneByItsSchemeAlone) {
  auto view = makeView();
  LogCapture logs;
  view->openMailLink(QUrl("HTTPS://example.org/a"), uuid(3));
  view->openMailLink(QUrl("mailto:someone@example.org"), uuid(3));
  for (const char* blocked : {"javascript:alert('secret-token')", "file:///etc/passwd?secret-token",
                              "ftp://user:secret-token@example.org/", "no-scheme/secret-token"}) {
    view->openMailLink(QUrl(blocked), uuid(3));
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"browser " + uuid(3).text(), "external mailto:someone@example.org"}));
  runEventsUntil([&] { return logs.linesStartingWith("app error").size() >= 4; });
  EXPECT_EQ(logs.linesStartingWith("app error: blocked"),
            (std::vector<std::string>{"app error: blocked non-web link scheme in mail body: javascript",
                                      "app error: blocked non-web link scheme in mail body: file",
                                      "app error: blocked non-web link scheme in mail body: ftp",
                                      "app error: blocked non-web link scheme in mail body: (none)"}));
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
}

TEST_F(RootViewFixture, ALinkFromBeforeTheFirstLoadOpensAfterItEvenWhenItFailsAndIsConsumedOnce) {
  // A link to an account that does not exist (any more): the workspace stays as it is.
  router.enqueue(NewMailRoute(MessageKey(MailboxKey(uuid(9), MailboxNamespaceKind::personal, "INBOX"), 5, 1)));
  coordinator->accountsError = std::make_exception_ptr(std::runtime_error("database busy"));
  auto view = makeView();
  LogCapture logs;
  view->show();
  ASSERT_TRUE(runEventsUntil([&] { return loading->callCount() >= 1; }));
  // Listeners first, then the senders for the compose form (their read fails: none), then the workspace's first
  // load, which reads the accounts itself.
  EXPECT_TRUE(view->workspaceViewModel().deletionObservationTask());
  EXPECT_TRUE(view->workspaceViewModel().liveUpdateObservationTask());
  EXPECT_EQ(coordinator->calls, std::vector<std::string>{"loadAccounts"});
  EXPECT_TRUE(view->accounts().empty());
  EXPECT_FALSE(view->didBootstrapWorkspace());
  EXPECT_TRUE(router.pendingRequest()) << "waits for the first load";

  loading->fail(loading->find("loadAccounts"), std::make_exception_ptr(std::runtime_error("database locked")));
  ASSERT_TRUE(runEventsUntil([&] { return !router.pendingRequest(); }));
  EXPECT_TRUE(view->didBootstrapWorkspace());
  EXPECT_EQ(logs.linesStartingWith("app error: workspace bootstrap failed"),
            std::vector<std::string>{"app error: workspace bootstrap failed: database locked"});
  const auto scope = view->workspaceViewModel().accountScope();
  EXPECT_EQ(scope, AccountScope::allAccounts());

  // After the first load a link opens at once and is consumed.
  router.enqueue(NewMailRoute(MessageKey(MailboxKey(uuid(8), MailboxNamespaceKind::personal, "INBOX"), 5, 2)));
  EXPECT_TRUE(runEventsUntil([&] { return !router.pendingRequest(); }));
  EXPECT_EQ(logs.linesStartingWith("app error").size(), 1u) << "no error loop";
  EXPECT_EQ(logs.linesStartingWith("app notice: a message link names no mailbox shown here").size(), 2u);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find(uuid(9).text()), std::string::npos) << line;
}

TEST_F(RootViewFixture, TheFirstLoadReadsTheAccountsOnceForTheSendersAndTheWorkspace) {
  auto b = account(2);
  b.emailAddress = "alpha@example.test";
  coordinator->accounts = {account(1), b};
  auto view = makeView();
  view->show();
  ASSERT_TRUE(answerUntil([&] { return view->didBootstrapWorkspace(); }));
  EXPECT_EQ(coordinator->calls.front(), "loadAccounts");
  EXPECT_EQ(std::count(coordinator->calls.begin(), coordinator->calls.end(), "loadAccounts"), 1);
  EXPECT_EQ(count("loadAccounts"), 0u) << "the workspace reads no accounts of its own";
  EXPECT_EQ(view->accounts(), (std::vector<MailAccount>{account(1), b}));
  EXPECT_EQ(view->workspaceViewModel().accounts(), (std::vector<MailAccount>{b, account(1)})) << "in display order";
  EXPECT_EQ(count("cachedMailboxCatalogs " + b.id.text() + "," + uuid(1).text()), 1u);
}

TEST_F(RootViewFixture, ALinkOpensItsMessageInItsAccountsInbox) {
  auto view = makeView();
  LogCapture logs;
  view->show();
  answerWorkspaceBootstrap(*view);
  ASSERT_TRUE(view->didBootstrapWorkspace());
  const MessageKey key(MailboxKey(uuid(2), MailboxNamespaceKind::personal, "INBOX"), 5, 77);
  router.enqueue(NewMailRoute(key));
  ASSERT_TRUE(router.pendingRequest());
  ASSERT_TRUE(answerUntil([&] { return !router.pendingRequest(); }));
  EXPECT_EQ(view->workspaceViewModel().accountScope(), AccountScope::account(uuid(2)));
  EXPECT_EQ(count("loadMessageItem " + key.id()), 1u) << "consumed once the message was looked up";
  EXPECT_EQ(view->workspaceViewModel().mailboxTarget(), MailboxTarget::physical(key.mailbox()));
  EXPECT_EQ(logs.linesStartingWith("app notice: opened the mailbox of a message link").size(), 1u);
}

TEST_F(RootViewFixture, RotationWithAnAccountIdAndOutboxBurstsRefreshOnce) {
  auto view = makeView();
  view->show();
  answerWorkspaceBootstrap(*view);
  const std::size_t before = count("refreshAllAccounts");

  center->post(std::string(accountDidRotateNotification), NotificationUserInfo{{"accountID", uuid(1).text()}});
  center->post(std::string(accountDidRotateNotification), NotificationUserInfo{});
  center->post(std::string(accountDidRotateNotification));
  runPendingEvents();
  EXPECT_EQ(count("refreshAllAccounts"), before) << "no UUID, no refresh";
  center->post(std::string(accountDidRotateNotification), NotificationUserInfo{{"accountID", uuid(7)}});
  ASSERT_TRUE(runEventsUntil([&] { return count("refreshAllAccounts") == before + 1; }));
  ASSERT_TRUE(answerUntilQuiet());

  // A burst of outbox changes: one refresh in flight, and one more after it for the changes it may have missed.
  const std::size_t start = count("refreshAllAccounts");
  center->post(std::string(didUpdateOutboxNotification));
  ASSERT_TRUE(runEventsUntil([&] { return count("refreshAllAccounts") == start + 1; }));
  for (int i = 0; i < 6; ++i) center->post(std::string(didUpdateOutboxNotification));
  runPendingEvents();
  EXPECT_EQ(count("refreshAllAccounts"), start + 1);
  EXPECT_TRUE(answerUntil([&] { return count("refreshAllAccounts") == start + 2; }));
  // The second refresh answered and nothing left to ask: no third one.
  ASSERT_TRUE(answerUntilQuiet());
  EXPECT_EQ(count("refreshAllAccounts"), start + 2);

  // The compose senders follow the account list.
  coordinator->accounts = {account(3)};
  center->post(std::string(accountsDidUpdateNotification), NotificationUserInfo{});
  ASSERT_TRUE(runEventsUntil([&] { return view->accounts().size() == 1; }));
  EXPECT_TRUE(answerUntilQuiet());
}

// The outbox row follows each change of the outbox at once, also while the refresh an earlier change started still
// waits on a server (a node that does not answer holds it until its time-out): a deleted job leaves the row.
TEST_F(RootViewFixture, TheOutboxRowFollowsAChangeWhileTheRefreshBeforeItStillWaits) {
  OutboxJobRecord held;
  held.id = uuid(9);
  held.accountID = uuid(1);
  held.subject = "Held";
  coordinator->outboxJobs = {held};
  auto view = makeView();
  view->resize(1400, 800);
  view->show();
  answerWorkspaceBootstrap(*view);
  auto* entry = view->findChild<QAbstractButton*>(QStringLiteral("outboxEntry"));
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(runEventsUntil([&] { return entry->isVisible(); }));

  const std::size_t start = count("refreshAllAccounts");
  center->post(std::string(didUpdateOutboxNotification));
  ASSERT_TRUE(runEventsUntil([&] { return count("refreshAllAccounts") == start + 1; }));
  // Left unanswered from here on. The job is deleted.
  coordinator->outboxJobs.clear();
  center->post(std::string(didUpdateOutboxNotification));
  EXPECT_TRUE(runEventsUntil([&] { return !entry->isVisible(); })) << "the row waited for the refresh";
  EXPECT_EQ(count("refreshAllAccounts"), start + 1);
  EXPECT_TRUE(answerUntilQuiet());
}

TEST_F(RootViewFixture, TheInboxLoaderSyncsAfterTheFirstLoadAndAfterEachSend) {
  coordinator->firstAccount = uuid(2);
  auto view = makeView();
  view->handleComposeSent();  // nothing selected yet: nothing to sync
  runPendingEvents();
  EXPECT_TRUE(coordinator->calls.empty());
  view->show();
  answerWorkspaceBootstrap(*view);
  ASSERT_TRUE(runEventsUntil([&] { return coordinator->calls.size() >= 3; }));
  EXPECT_EQ(coordinator->calls,
            (std::vector<std::string>{"loadAccounts", "firstAccountID", "refreshInboxWithStatus " + uuid(2).text()}));
  view->handleComposeSent();
  ASSERT_TRUE(runEventsUntil([&] { return coordinator->calls.size() >= 4; }));
  EXPECT_EQ(coordinator->calls.back(), "refreshInboxWithStatus " + uuid(2).text());
  inbox->setSelectedRole(AggregatableMailboxRole::sent);
  view->handleComposeSent();
  ASSERT_TRUE(runEventsUntil([&] { return coordinator->calls.size() >= 5; }));
  EXPECT_EQ(coordinator->calls.back(), "refreshSentMailboxWithStatus " + uuid(2).text());
  inbox->setSelectedRole(AggregatableMailboxRole::trash);
  view->handleComposeSent();
  ASSERT_TRUE(runEventsUntil([&] { return coordinator->calls.size() >= 6; }));
  EXPECT_EQ(coordinator->calls.back(), "refreshInboxWithStatus " + uuid(2).text()) << "any other role: INBOX";
}

TEST_F(RootViewFixture, ALanguageChangeRebuildsTheWidgetsAroundTheSameModelWithoutLoadingAgain) {
  auto view = makeView();
  view->show();
  answerWorkspaceBootstrap(*view);
  MailWorkspaceViewModel* model = &view->workspaceViewModel();
  QPointer<QWidget> pane = view->findChild<AccountPaneView*>(QStringLiteral("accountPane"));
  const std::size_t calls = loading->callCount();
  view->rebuildContent();
  ASSERT_TRUE(answerUntilQuiet());
  EXPECT_EQ(&view->workspaceViewModel(), model);
  EXPECT_TRUE(pane.isNull()) << "built again";
  EXPECT_EQ(view->findChild<AccountPaneView*>(QStringLiteral("accountPane"))->content().rows.size(), 2u);
  EXPECT_EQ(loading->callCount(), calls);
  EXPECT_EQ(coordinator->calls.size(), 2u) << "accounts and the inbox loader's first account, once";
}

TEST_F(RootViewFixture, TeardownStopsTheListenersAndTheModelsWork) {
  auto view = makeView();
  view->show();
  answerWorkspaceBootstrap(*view);
  const auto deletion = *view->workspaceViewModel().deletionObservationTask();
  const auto live = *view->workspaceViewModel().liveUpdateObservationTask();
  // A refresh still waiting on the loader when the window goes.
  view->refreshCurrentMailbox();
  ASSERT_TRUE(runEventsUntil([&] { return loading->callCount() > answeredUpTo; }));
  const std::size_t refresh = loading->callCount() - 1;
  view.reset();
  EXPECT_TRUE(deletion.isCancelled());
  EXPECT_TRUE(live.isCancelled());
  EXPECT_TRUE(loading->wasCancelled(refresh));
  // Notifications after the window went reach nothing.
  center->post(std::string(didUpdateOutboxNotification));
  center->post(std::string(accountsDidUpdateNotification), NotificationUserInfo{});
  runPendingEvents();
  EXPECT_EQ(coordinator->calls.size(), 2u);
  loading->answer(refresh, MailRefreshAggregateResult{});
  runPendingEvents();
}

TEST_F(RootViewFixture, AWindowClosedWhileItsOnlyAccountsExitIsLookedUpGoesQuietly) {
  // With one account its exit address is looked up at once; the window goes while the lookup still runs.
  coordinator->accounts = {account(1)};
  auto window = std::make_unique<QWidget>();
  auto* view = makeView().release();
  view->setParent(window.get());
  window->resize(1400, 800);
  window->show();
  std::size_t answered = 0;
  bool lookupPending = false;
  ASSERT_TRUE(runEventsUntil([&] {
    for (; answered < loading->callCount(); ++answered) {
      const std::string& name = loading->callName(answered);
      if (name.starts_with("lookUpPublicIPAddress")) {
        lookupPending = true;
      } else if (name.starts_with("loadAccounts")) {
        loading->answer(answered, std::vector<MailAccount>{account(1)});
      } else {
        answerEmpty(answered);
      }
    }
    return lookupPending && view->didBootstrapWorkspace();
  }));
  QSignalSpy changes(&view->workspaceViewModel(), &MailWorkspaceViewModel::publicIPStatesByAccountChanged);
  window.reset();
  EXPECT_EQ(changes.count(), 0) << "the model's last change reaches no pane of a window on its way out";
  runPendingEvents();
}

}  // namespace
}  // namespace tolvanic
