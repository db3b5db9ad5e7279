// The appearance switched while a window is open, as Settings switches it (the stored preference changes and the
// application applies it), on the composed application over a seeded store: each window opened in light and switched
// to dark, and opened in dark and switched to light, keeps every text at 4.5:1 and every symbol at 3:1 against what
// it sits on, as a window opened in the new appearance does; the message open in the reader is made anew on the new
// background, and the old one shown meanwhile keeps its own (that the engine draws the new one is the reader's own
// test's). Saved as appearance-switched-<window>-<to>.png, and as it was before the switch as ...-<to>-before.png.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <functional>

#include "app/app_shell.h"
#include "app/bounded_shutdown.h"
#include "seeded_workspace.h"
#include "settled_window.h"
#include "support/temp_dir.h"
#include "text_contrast.h"
#include "ui/mainwindow/account_alias_editor.h"
#include "ui/mainwindow/root_view.h"
#include "ui/messages/compose_view.h"
#include "ui/messages/message_list_pane_view.h"
#include "ui/messages/reader_page.h"
#include "ui/messages/reader_view.h"
#include "ui/proxies/scripted_proxy_coordinator.h"
#include "ui/settings/settings_window.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_web_engine_test_app.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {
namespace {

// The visible one: a closed sheet may linger until its deletion is delivered.
template <typename T>
T* shownChild(QWidget* parent, const QString& name = {}) {
  for (T* child : parent->findChildren<T*>(name))
    if (child->isVisible()) return child;
  return nullptr;
}

// How the reader's document says it is drawn on `paper`.
std::string onPaper(const QColor& paper) { return "background: " + paper.name().toStdString() + " !important;"; }

// Two accounts, one on a subscription's node with its INBOX cached and a message's body stored, one without a node;
// neither server nor node answers, so the windows show what a user sees offline.
class AppearanceSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
    webEngineApp();
    seeded::saveProfile(environment, subscription);
    ada.proxyBinding = AccountProxyBinding{subscription.id, subscription.name, "HK-01", "Shadowsocks", 1800.0};
    seeded::seed(environment, ada, 2,
                 {seeded::message(ada.id, 11, "Quarterly figures", "Grace Hopper", "grace@navy.example", 3),
                  seeded::message(ada.id, 12, "Lunch on Friday", "Linus Torvalds", "linus@kernel.example", 26)});
    seeded::seed(environment, grace, 0);
    seeded::saveBody(environment, opened, "Hello Ada,\n\nthe figures.\n\nGrace");
  }

  void setAppearance(AppAppearance appearance) {
    defaults->setString(kAppAppearanceStorageKey, std::string(appAppearanceRawValue(appearance)));
  }

  // A main window with the account's INBOX listed and, when `reading`, Ada's first message open in the reader.
  InboxRootView* openMainWindow(AppShell& shell, MainWindow*& window, const MailAccount& account, bool reading) {
    window = shell.scenes().openMainWindow();
    window->resize(1400, 800);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* root = qobject_cast<InboxRootView*>(window->content());
    EXPECT_NE(root, nullptr);
    if (!root) return nullptr;
    EXPECT_TRUE(runEventsUntil([&] { return root->didBootstrapWorkspace(); }));
    MailWorkspaceViewModel& model = root->workspaceViewModel();
    EXPECT_TRUE(runEventsUntil([&] { return model.accounts().size() == 2; }));
    model.selectAccount(account.id);
    EXPECT_TRUE(runEventsUntil([&] {
      return account.id == ada.id ? !root->findChild<MessageListPaneView*>()->content().sections.empty()
                                  : root->currentToolbarStatus().textKey != std::string_view("Syncing…");
    }));
    if (!reading) return root;
    model.selectMessage(opened);
    const auto* detail = window->findChild<MessageDetailView*>();
    EXPECT_TRUE(runEventsFor(std::chrono::seconds(60), [detail] {
      return detail->readerPage() != nullptr && detail->readerPage()->hasFinishedLoading();
    }));
    return root;
  }

  TempDir temp;
  AppEnvironment environment = seeded::environment(temp.path());
  MailAccount ada = seeded::account("ada@example-mail.org", "Ada Lovelace");
  MailAccount grace = seeded::account("grace.hopper@navy.example", std::nullopt);
  ProxyProfile subscription = [] {
    auto profile = proxies_test::subscriptionProfile("Travel", "http://127.0.0.1:1/travel.yaml");
    profile.activeNodeName = "HK-01";
    profile.lastSubscriptionUpdatedAt = Timestamp::now();  // not due for a download
    return profile;
  }();
  const MessageKey opened{MailboxKey(ada.id, MailboxNamespaceKind::personal, "INBOX"), 7, 11};
  GuiExecutorContext gui;
  std::shared_ptr<UserDefaults> defaults =
      std::make_shared<UserDefaults>(QString::fromStdString((temp.path() / "Tolvanic.ini").string()));
};

TEST_F(AppearanceSwitch, EveryWindowFollowsASwitchMadeWhileItIsOpen) {
  const QString output = QStringLiteral(TOLVANIC_SCREENSHOT_DIR);
  QDir().mkpath(output);
  {
    setAppearance(AppAppearance::light);
    AppShell shell(environment, defaults, nullptr, &gui);
    // The window the others open from; each window under test opens in the appearance switched from.
    MainWindow* host = nullptr;
    InboxRootView* hostRoot = openMainWindow(shell, host, ada, false);
    ASSERT_NE(hostRoot, nullptr);

    struct Window {
      const char* name;
      std::function<QWidget*()> open;
    };
    const Window windows[] = {
        {"main-window",
         [&]() -> QWidget* {
           MainWindow* window = nullptr;
           openMainWindow(shell, window, ada, true);
           return window;
         }},
        // An account with nothing cached: the list's banner in place of messages.
        {"main-window-empty",
         [&]() -> QWidget* {
           MainWindow* window = nullptr;
           openMainWindow(shell, window, grace, false);
           return window;
         }},
        {"rename-sheet",
         [&]() -> QWidget* {
           hostRoot->findChild<QAbstractButton*>(QStringLiteral("renameAccountButton"))->click();
           AccountAliasEditor* sheet = nullptr;
           EXPECT_TRUE(runEventsUntil([&] { return (sheet = shownChild<AccountAliasEditor>(hostRoot)) != nullptr; }));
           return sheet;
         }},
        {"compose",
         [&]() -> QWidget* {
           emit hostRoot->composeRequested();
           ComposeView* compose = nullptr;
           EXPECT_TRUE(runEventsUntil([&] { return (compose = shownChild<ComposeView>(host)) != nullptr; }));
           return compose;
         }},
        {"account-editor", [&] { return shell.scenes().showAccountEditor(); }},
        {"rotation-popover",
         [&]() -> QWidget* {
           auto* settings = qobject_cast<SettingsWindow*>(shell.scenes().showSettings());
           EXPECT_NE(settings, nullptr);
           if (!settings) return nullptr;
           EXPECT_TRUE(runEventsUntil([&] { return settings->accounts().size() == 2; }));
           const auto& accounts = settings->accounts();
           settings->showRotationSettings(
               *std::find_if(accounts.begin(), accounts.end(), [&](const MailAccount& a) { return a.id == ada.id; }));
           QWidget* popover = nullptr;
           EXPECT_TRUE(runEventsUntil([&] {
             return (popover = shownChild<QWidget>(settings, QStringLiteral("settings.rotationPopover"))) != nullptr;
           }));
           return popover;
         }},
    };
    const std::pair<AppAppearance, AppAppearance> switches[] = {{AppAppearance::light, AppAppearance::dark},
                                                                {AppAppearance::dark, AppAppearance::light}};
    for (const auto& [from, to] : switches) {
      const std::string after(appAppearanceRawValue(to));
      for (const Window& row : windows) {
        SCOPED_TRACE(std::string(row.name) + " switched to " + after);
        setAppearance(from);
        runPendingEvents();
        QWidget* window = row.open();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(settled(window));
        const QString shot = output + "/appearance-switched-" + row.name + "-" + after.c_str();
        EXPECT_TRUE(window->screen()->grabWindow(window->winId()).save(shot + "-before.png"));

        const QColor oldPaper = window->palette().color(QPalette::Window);
        std::string oldDocument;
        if (const auto* detail = window->findChild<MessageDetailView*>(); detail && detail->readerPage())
          oldDocument = detail->readerPage()->lastLoadedDocument().value_or("");
        setAppearance(to);
        ASSERT_TRUE(settled(window)) << "the window kept changing";
        if (const auto* detail = window->findChild<MessageDetailView*>(); detail && detail->readerPage()) {
          // The message is made anew on the new background, as the one before was made on the old: until the
          // engine draws the new one it keeps showing the old, which then still reads on its own background.
          const ReaderPage* page = detail->readerPage();
          const std::string onOldPaper = onPaper(oldPaper),
                            onNewPaper = onPaper(window->palette().color(QPalette::Window));
          EXPECT_NE(oldDocument.find(onOldPaper), std::string::npos) << "the body was not made with " << onOldPaper;
          EXPECT_TRUE(runEventsFor(std::chrono::seconds(60),
                                   [&] {
                                     return page->lastLoadedDocument() &&
                                            page->lastLoadedDocument()->find(onNewPaper) != std::string::npos &&
                                            page->hasFinishedLoading();
                                   }))
              << "the body is not made anew with " << onNewPaper;
        }
        EXPECT_TRUE(window->screen()->grabWindow(window->winId()).save(shot + ".png"));
        const auto faint = lowContrastTexts(window);
        EXPECT_TRUE(faint.empty()) << "texts below 4.5:1:" << listed(faint);
        const auto faded = lowContrastSymbols(window);
        EXPECT_TRUE(faded.empty()) << "symbols below 3:1:" << listed(faded);
        window->close();
        runPendingEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      }
    }
  }
  EXPECT_EQ(stopEnvironment(environment), ShutdownOutcome::finished);
}

}  // namespace
}  // namespace tolvanic
