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
#include "seeded_workspace.h"
#include "support/temp_dir.h"
#include "ui/accounteditor/account_detail_view.h"
#include "ui/mainwindow/account_pane_view.h"
#include "ui/mainwindow/root_view.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_web_engine_test_app.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {
namespace {

TEST(MainWindowWorkspaceScreenshot, SeededStoreAtTwoWidthsLightDarkAndRightToLeft) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  webEngineApp();
  TempDir temp;
  AppEnvironment environment = seeded::environment(temp.path());
  std::int64_t unread = 3;
  for (const MailAccount& account : {seeded::account("ada@example-mail.org", "Ada Lovelace"),
                                     seeded::account("grace.hopper@navy.example", std::nullopt),
                                     seeded::account("<b>linus</b>@kernel.example", std::nullopt)}) {
    seeded::seed(environment, account, unread);
    unread *= 14;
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
      EXPECT_EQ(image.deviceIndependentSize().toSize().width(), row.width) << row.name;  // on a screen of any scale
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
  seeded::stop(environment);
}

}  // namespace
}  // namespace tolvanic
