// New-mail notifications in the composed application, on a real X server (Xvfb) with a notification server on a
// private session bus: the coordinator's new-mail handler reaches the service only while no main window is
// frontmost, and a click on the notification opens the message in the main window and brings it forward. Without a
// bus the application goes on without notifications.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTest>

#include "app/app_shell.h"
#include "app/session_bus.h"
#include "seeded_workspace.h"
#include "support/private_session_bus.h"
#include "support/run_coroutine.h"
#include "support/temp_dir.h"
#include "ui/mainwindow/root_view.h"
#include "ui/support/notification_server.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_web_engine_test_app.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {
namespace {

// New mail as a sync reports it: through the coordinator's handler, on a core thread.
void reportNewMail(AppEnvironment& environment, const MailAccount& account, const MessageSummary& message) {
  NewMailEvent event{AccountDisplayMetadata::forAccount(account), {message}};
  const NewMailEventHandler handler = NewMailEventRelay::handler(environment.newMail);
  runOnExecutor(environment.core->get_executor(), [handler, event] { return handler(event); });
}

TEST(NewMailNotificationsInTheApp, PostedOnlyBehindOtherWindowsAndAClickOpensTheMessageInTheWindow) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  webEngineApp();
  TempDir temp;
  AppEnvironment environment = seeded::environment(temp.path());
  const MailAccount ada = seeded::account("ada@example-mail.org", "Ada Lovelace");
  const MessageSummary figures =
      seeded::message(ada.id, 41, "Quarterly figures", "Grace Hopper", "grace@navy.example", 2);
  const MessageSummary lunch =
      seeded::message(ada.id, 42, "Lunch on <Friday> & more", "Linus", "linus@kernel.example", 1);
  seeded::seed(environment, ada, 2, {figures, lunch});

  PrivateSessionBus bus(temp.path());
  NotificationServer server(bus.address(), true);
  GuiExecutorContext gui;
  {
    auto defaults = std::make_shared<UserDefaults>(QString::fromStdString((temp.path() / "Tolvanic.ini").string()));
    AppShell shell(environment, defaults, nullptr, &gui);
    ASSERT_TRUE(shell.startNewMailNotifications(
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("app"))));
    MainWindow* window = shell.scenes().openMainWindow();
    auto* root = qobject_cast<InboxRootView*>(window->content());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return root->didBootstrapWorkspace(); }));
    // Once the accounts are known the service is asked whether it reads markup (this one does).
    ASSERT_TRUE(
        runEventsUntil([&] { return server.capabilityCalls == 1 && shell.newMailNotifications()->escapesMarkup(); }));

    // The main window in front: the user sees the mail arrive in the list; no notification.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(shell.isMainWindowFrontmost());
    reportNewMail(environment, ada, figures);

    // Another window in front: a notification, after nothing for the mail before.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another program"));
    other.resize(400, 300);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(shell.isMainWindowFrontmost());
    reportNewMail(environment, ada, lunch);
    ASSERT_TRUE(runEventsUntil([&] { return !server.posted.empty(); }));
    runEventsFor(std::chrono::milliseconds(300), [] { return false; });
    ASSERT_EQ(server.posted.size(), 1u);
    EXPECT_EQ(server.posted[0].summary, "Linus");
    EXPECT_EQ(server.posted[0].body,
              "Ada Lovelace\nLunch on &lt;Friday&gt; &amp; more\nA few words from the first line of the message.");

    // A click on it: the window comes forward with the message open in its account's INBOX.
    server.emitSignal(server.connection, "ActionInvoked", {server.lastID, QStringLiteral("default")});
    MailWorkspaceViewModel& model = root->workspaceViewModel();
    ASSERT_TRUE(runEventsUntil([&] { return model.selectedMessageKey() == lunch.key; }));
    EXPECT_EQ(model.accountScope(), AccountScope::account(ada.id));
    EXPECT_EQ(model.mailboxTarget(), MailboxTarget::physical(lunch.key.mailbox()));
    ASSERT_TRUE(runEventsUntil([&] { return window->isActiveWindow(); }));
    EXPECT_TRUE(shell.isMainWindowFrontmost());
    EXPECT_TRUE(runEventsUntil([&] { return !shell.newMailNavigationRouter().pendingRequest().has_value(); }))
        << "consumed once opened";
    EXPECT_EQ(shell.scenes().mainWindows().size(), 1);

    // The window minimised, another in front: a click brings the window back as well.
    window->showMinimized();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    reportNewMail(environment, ada, figures);
    ASSERT_TRUE(runEventsUntil([&] { return server.posted.size() == 2; }));
    EXPECT_EQ(server.posted[1].summary, "Grace Hopper");
    server.emitSignal(server.connection, "ActionInvoked", {server.lastID, QStringLiteral("default")});
    ASSERT_TRUE(runEventsUntil([&] { return model.selectedMessageKey() == figures.key; }));
    ASSERT_TRUE(runEventsUntil([&] { return window->isActiveWindow(); }));
    EXPECT_FALSE(window->isMinimized());
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("app"));
  seeded::stop(environment);
}

TEST(NewMailNotificationsInTheApp, WithoutASessionBusTheApplicationGoesOnWithoutThem) {
  webEngineApp();
  TempDir temp;
  AppEnvironment environment = seeded::environment(temp.path());
  const MailAccount ada = seeded::account("ada@example-mail.org", "Ada Lovelace");
  seeded::seed(environment, ada, 0);
  // Where no bus runs, the address is "disabled:" and no connection is tried.
  const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  EXPECT_FALSE(desktopSessionBus().has_value());
  qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
  GuiExecutorContext gui;
  {
    auto defaults = std::make_shared<UserDefaults>(QString::fromStdString((temp.path() / "Tolvanic.ini").string()));
    AppShell shell(environment, defaults, nullptr, &gui);
    const QString nowhere = QString::fromStdString("unix:path=" + (temp.path() / "no-bus").string());
    EXPECT_FALSE(shell.startNewMailNotifications(QDBusConnection::connectToBus(nowhere, QStringLiteral("nowhere"))));
    EXPECT_EQ(shell.newMailNotifications(), nullptr);
    MainWindow* window = shell.scenes().openMainWindow();
    auto* root = qobject_cast<InboxRootView*>(window->content());
    ASSERT_TRUE(runEventsUntil([&] { return root->didBootstrapWorkspace(); }));
    reportNewMail(environment, ada, seeded::message(ada.id, 1, "Hello", "Ann", "ann@example.test", 0));
    runPendingEvents();
    EXPECT_EQ(root->workspaceViewModel().accounts().size(), 1u);
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
  seeded::stop(environment);
}

}  // namespace
}  // namespace tolvanic
