// The real main window of the real program's services over a seeded store, on a real X server (Xvfb): the root
// view with the toolbar, the account pane and its columns, at 1400 and 1250 pixels wide, light, dark and
// right-to-left. The accounts' servers refuse connections, so the window shows what a user sees offline.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "app/app_shell.h"
#include "app/composition_root.h"
#include "store/in_memory_credential_store.h"
#include "support/event_loop_thread.h"
#include "support/temp_dir.h"
#include "ui/accounteditor/account_detail_view.h"
#include "ui/mainwindow/account_pane_view.h"
#include "ui/mainwindow/root_view.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_web_engine_test_app.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {
namespace {

MailAccount seededAccount(const std::string& address, std::optional<std::string> name) {
  MailAccount account;
  account.id = Uuid::random();
  account.emailAddress = address;
  account.displayName = std::move(name);
  account.credentialReference = "none";
  // Port 1 on loopback: refused at once, never a wait.
  account.incoming = {"127.0.0.1", 1, MailConnectionSecurity::implicitTLS};
  account.outgoing = {"127.0.0.1", 1, MailConnectionSecurity::implicitTLS};
  return account;
}

MailboxDescriptor mailbox(const Uuid& accountID, const std::string& path, MailboxRole role, std::int64_t unread) {
  MailboxDescriptor descriptor;
  descriptor.key = MailboxKey(accountID, MailboxNamespaceKind::personal, path);
  descriptor.displayName = path;
  descriptor.role = role;
  descriptor.roleSource = MailboxRoleSource::specialUse;
  descriptor.isSelectable = true;
  descriptor.isCanonicalForRole = true;
  descriptor.messageCount = unread * 3;
  descriptor.unreadCount = unread;
  descriptor.countSource = MailboxCountSource::serverStatus;
  return descriptor;
}

TEST(MainWindowWorkspaceScreenshot, SeededStoreAtTwoWidthsLightDarkAndRightToLeft) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs under xvfb-run";
  webEngineApp();
  TempDir temp;
  CompositionOptions options;
  options.makeCredentialStore = [](const std::string&) { return std::make_shared<InMemoryCredentialStore>(); };
  AppEnvironment environment = makeLiveEnvironment({temp.path() / "Tolvanic", "Tolvanic", {}}, options);
  {
    EventLoopThread loop;
    const std::vector<MailAccount> accounts = {seededAccount("ada@example-mail.org", "Ada Lovelace"),
                                               seededAccount("grace.hopper@navy.example", std::nullopt),
                                               seededAccount("<b>linus</b>@kernel.example", std::nullopt)};
    std::int64_t unread = 3;
    for (const MailAccount& account : accounts) {
      loop.run([repository = environment.accounts, account] { return repository->saveAccount(account); });
      std::vector<MailboxDescriptor> catalog = {mailbox(account.id, "INBOX", MailboxRole::inbox, unread),
                                                mailbox(account.id, "Sent", MailboxRole::sent, 0)};
      loop.run([repository = environment.mailboxes, id = account.id, catalog] {
        return repository->replaceMailboxCatalog(id, catalog, true, Timestamp());
      });
      unread *= 14;
    }
  }

  GuiExecutorContext gui;
  const QString output = QStringLiteral(TOLVANIC_SCREENSHOT_DIR);
  QDir().mkpath(output);
  {
    auto defaults = std::make_shared<UserDefaults>(QString::fromStdString((temp.path() / "Tolvanic.ini").string()));
    AppShell shell(environment, defaults, nullptr, &gui);
    MainWindow* window = shell.scenes().openMainWindow();
    auto* root = qobject_cast<InboxRootView*>(window->content());
    ASSERT_NE(root, nullptr) << "the main window shows the workspace";
    ASSERT_TRUE(runEventsUntil([&] { return root->didBootstrapWorkspace(); }));
    ASSERT_TRUE(runEventsUntil([&] { return root->currentToolbarStatus().textKey != std::string_view("Syncing…"); }));
    EXPECT_EQ(root->workspaceViewModel().accounts().size(), 3u);
    EXPECT_EQ(root->accounts().size(), 3u);

    struct Row {
      const char* name;
      const char* appearance;
      const char* language;
      int width;
    };
    for (const Row& row : {Row{"1400-light", "light", "en", 1400}, Row{"1400-dark", "dark", "en", 1400},
                           Row{"1400-rtl", "light", "he", 1400}, Row{"1250-light", "light", "en", 1250},
                           Row{"1250-dark", "dark", "en", 1250}, Row{"1250-rtl", "light", "ar", 1250}}) {
      defaults->setString("tolvanic.ui.appearance", row.appearance);
      defaults->setString("tolvanic.ui.language", row.language);
      window->resize(row.width, 800);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
      runEventsFor(std::chrono::milliseconds(300), [] { return false; });
      root = qobject_cast<InboxRootView*>(window->content());
      auto* pane = root->findChild<AccountPaneView*>(QStringLiteral("accountPane"));
      ASSERT_NE(pane, nullptr) << row.name;
      EXPECT_EQ(pane->width(), row.width == 1400 ? 236 : 76) << row.name;
      EXPECT_EQ(pane->content().rows.size(), 3u) << row.name;
      EXPECT_TRUE(root->findChild<QAbstractButton*>(QStringLiteral("newMessage"))->isEnabled()) << row.name;
      EXPECT_EQ(window->isRightToLeft(), std::string_view(row.language) != "en") << row.name;
      const QImage image = window->screen()->grabWindow(window->winId()).toImage();
      ASSERT_FALSE(image.isNull()) << row.name;
      EXPECT_EQ(image.width(), row.width) << row.name;
      EXPECT_TRUE(image.save(output + "/main-window-workspace-" + row.name + ".png")) << row.name;
    }
    // "Add Account…" opens the account editor in a window of its own, and the settings place it for a saved account.
    defaults->setString("tolvanic.ui.language", "en");
    root = qobject_cast<InboxRootView*>(window->content());
    root->findChild<QAbstractButton*>(QStringLiteral("addAccountButton"))->click();
    QWidget* editor = shell.scenes().showAccountEditor();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    EXPECT_NE(editor->findChild<AccountDetailView*>(), nullptr);
    EXPECT_TRUE(editor->grab().save(output + "/main-window-add-account-light.png"));
  }
  environment.core->stop();
  environment.core->join();
  environment.blocking->stop();
  environment.blocking->join();
}

}  // namespace
}  // namespace tolvanic
