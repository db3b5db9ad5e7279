// The main window's split layout over the real services and a seeded store, on a real X server (Xvfb): the account
// pane beside the three-column splitter, never inside it; the columns' minimum widths; the window width reported
// from the first showing on, through the compact pane's hysteresis; and the rename sheet, whose alias lands in the
// preferences and in every pane that names the account; the unread counts the server reported, which the cached
// window never hides. Screenshots: split-layout-<state>-<light|dark|rtl>.png.
#include <gtest/gtest.h>

#include <chrono>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSplitter>
#include <QTest>

#include "app/app_shell.h"
#include "clipped_texts.h"
#include "seeded_workspace.h"
#include "settled_window.h"
#include "support/temp_dir.h"
#include "ui/mainwindow/account_alias_editor.h"
#include "ui/mainwindow/account_aliases.h"
#include "ui/mainwindow/account_pane_view.h"
#include "ui/mainwindow/mailbox_pane_view.h"
#include "ui/mainwindow/root_view.h"
#include "ui/messages/message_list_pane_view.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_web_engine_test_app.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {
namespace {

class SplitLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
    webEngineApp();
    seeded::seed(environment, ada, 2,
                 {seeded::message(ada.id, 11, "Quarterly figures", "Grace Hopper", "grace@navy.example", 3),
                  seeded::message(ada.id, 12, "Lunch on Friday", "Linus Torvalds", "linus@kernel.example", 26)});
    seeded::seed(environment, grace, 0);
    shell.emplace(environment, defaults, nullptr, &gui);
    window = shell->scenes().openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(runEventsUntil([&] { return root() && root()->didBootstrapWorkspace(); }));
    ASSERT_TRUE(runEventsUntil([&] { return root()->workspaceViewModel().accounts().size() == 2; }));
  }
  void TearDown() override {
    shell.reset();
    seeded::stop(environment);
  }

  InboxRootView* root() const { return qobject_cast<InboxRootView*>(window->content()); }
  AccountPaneView* accountPane() const { return root()->findChild<AccountPaneView*>(QStringLiteral("accountPane")); }
  QSplitter* columns() const { return root()->findChild<QSplitter*>(QStringLiteral("columns")); }
  std::string accountRowName(const Uuid& id) const {
    for (const auto& row : accountPane()->content().rows)
      if (row.accountID == id) return row.name;
    return "(no row)";
  }
  std::string mailboxScopeTitle() const { return root()->findChild<MailboxPaneView*>()->content().scopeTitle; }
  std::string listScopeTitle() const { return root()->findChild<MessageListPaneView*>()->content().scopeTitle; }

  // Saves `typed` in the rename sheet the mailbox pane's rename button opens for the scoped account.
  void renameThroughTheSheet(const QString& expectedStart, const QString& typed) {
    QAbstractButton* button = nullptr;
    ASSERT_TRUE(runEventsUntil([&] {
      button = root()->findChild<QAbstractButton*>(QStringLiteral("renameAccountButton"));
      return button && button->isVisible();
    }));
    button->click();
    AccountAliasEditor* sheet = nullptr;
    ASSERT_TRUE(runEventsUntil([&] {
      sheet = root()->findChild<AccountAliasEditor*>();
      return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(sheet->aliasField()->text(), expectedStart);
    sheet->aliasField()->selectAll();
    QTest::keyClicks(sheet->aliasField(), typed);
    sheet->findChild<QAbstractButton*>(QStringLiteral("aliasSaveButton"))->click();
    ASSERT_TRUE(runEventsUntil([&] { return root()->findChild<AccountAliasEditor*>() == nullptr; }))
        << "the sheet closes on Save";
  }

  void saveScreenshot(const char* name) {
    runEventsFor(std::chrono::milliseconds(300), [] { return false; });
    const QString output = QStringLiteral(TOLVANIC_SCREENSHOT_DIR);
    QDir().mkpath(output);
    const QImage image = window->screen()->grabWindow(window->winId()).toImage();
    ASSERT_FALSE(image.isNull()) << name;
    EXPECT_TRUE(image.save(output + "/split-layout-" + name + ".png")) << name;
  }

  TempDir temp;
  AppEnvironment environment = seeded::environment(temp.path());
  const MailAccount ada = seeded::account("ada@example-mail.org", "Ada Lovelace");
  const MailAccount grace = seeded::account("grace.hopper@navy.example", std::nullopt);
  GuiExecutorContext gui;
  std::shared_ptr<UserDefaults> defaults =
      std::make_shared<UserDefaults>(QString::fromStdString((temp.path() / "Tolvanic.ini").string()));
  std::optional<AppShell> shell;
  MainWindow* window = nullptr;
};

TEST_F(SplitLayout, TheAccountPaneStandsOutsideTheColumnsWhoseMinimumsHoldAtEveryWidth) {
  // Opened for the first time, the window has room for the expanded pane, and its control collapses it; the first
  // showing already reported the width.
  EXPECT_GE(window->width(), 1347);
  EXPECT_EQ(root()->layoutState().lastAvailableWidth(), std::optional<double>(root()->width()));
  EXPECT_EQ(accountPane()->width(), 236);
  auto* collapse = accountPane()->findChild<QAbstractButton*>(QStringLiteral("collapseAccountPaneButton"));
  ASSERT_NE(collapse, nullptr);
  EXPECT_TRUE(collapse->isEnabled());
  EXPECT_EQ(collapse->accessibleName(), QStringLiteral("Collapse Account Pane"));
  saveScreenshot("first-opening-light");

  // At the least width the pane is compact and its control says why it cannot expand.
  window->resize(MainWindow::minimumWidth, 800);
  ASSERT_TRUE(runEventsUntil([&] { return accountPane()->width() == 76; }));
  EXPECT_FALSE(collapse->isEnabled());
  EXPECT_EQ(collapse->accessibleName(), QStringLiteral("Expand Account Pane"));
  EXPECT_EQ(collapse->toolTip(), QStringLiteral("The window is too narrow to expand the account pane."));
  QTest::mouseClick(collapse, Qt::LeftButton);
  runPendingEvents();
  EXPECT_EQ(accountPane()->width(), 76);
  EXPECT_EQ(collapse->accessibleName(), QStringLiteral("Expand Account Pane")) << "a click swaps no name";
  saveScreenshot("least-width-light");

  QSplitter* split = columns();
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(split->count(), 3);
  EXPECT_FALSE(split->isAncestorOf(accountPane())) << "the splitter's handles never hide the account pane";
  const int minimums[] = {220, 380, 460};
  for (int index = 0; index < 3; ++index) EXPECT_EQ(split->widget(index)->minimumWidth(), minimums[index]);

  // Widening: compact below 1347 once forced; narrowing: forced again only below 1323.
  struct Step {
    int width;
    int paneWidth;
  };
  for (const Step step : {Step{1340, 76}, Step{1347, 236}, Step{1330, 236}, Step{1323, 236}, Step{1322, 76},
                          Step{1346, 76}, Step{1600, 236}, Step{1200, 76}}) {
    window->resize(step.width, 800);
    ASSERT_TRUE(runEventsUntil([&] { return root()->width() == step.width; })) << step.width;
    ASSERT_TRUE(runEventsUntil([&] { return accountPane()->width() == step.paneWidth; }))
        << step.width << ": " << accountPane()->width();
    EXPECT_EQ(root()->layoutState().lastAvailableWidth(), std::optional<double>(step.width));
    // A drag that tries to close the first two columns leaves each at least its minimum.
    split->setSizes({0, 0, step.width});
    runPendingEvents();
    const QList<int> sizes = split->sizes();
    for (int index = 0; index < 3; ++index) EXPECT_GE(sizes[index], minimums[index]) << step.width;
    EXPECT_EQ(accountPane()->width() + 1 + split->width(), step.width) << "pane, divider and columns fill the row";
  }

  // Preferring the compact pane keeps it compact at every width.
  root()->layoutState().setPreferredMode(AccountPaneMode::compact);
  window->resize(1600, 800);
  ASSERT_TRUE(runEventsUntil([&] { return root()->width() == 1600; }));
  runPendingEvents();
  EXPECT_EQ(accountPane()->width(), 76);
  root()->layoutState().setPreferredMode(AccountPaneMode::expanded);
  ASSERT_TRUE(runEventsUntil([&] { return accountPane()->width() == 236; }));
}

TEST_F(SplitLayout, TheRenameSheetWritesTheAliasesKeyAndEveryPaneFollows) {
  window->resize(1400, 800);
  MailWorkspaceViewModel& model = root()->workspaceViewModel();
  model.selectAccount(ada.id);
  ASSERT_TRUE(runEventsUntil([&] { return mailboxScopeTitle() == "ada" && listScopeTitle() == "ada"; }));
  EXPECT_EQ(accountRowName(ada.id), "ada");

  renameThroughTheSheet(QStringLiteral("ada"), QStringLiteral("  Research  "));
  std::string upper = ada.id.text();
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  EXPECT_EQ(defaults->string(kAccountAliasesStorageKey).value_or("(none)"), "{\"" + upper + "\":\"Research\"}");
  ASSERT_TRUE(runEventsUntil([&] {
    return accountRowName(ada.id) == "Research" && mailboxScopeTitle() == "Research" && listScopeTitle() == "Research";
  })) << accountRowName(ada.id)
      << " / " << mailboxScopeTitle() << " / " << listScopeTitle();
  EXPECT_EQ(accountRowName(grace.id), "grace.hopper");

  // The renamed account with a message open, light, dark and right-to-left.
  ASSERT_TRUE(runEventsUntil([&] { return root()->findChild<MessageListPaneView*>()->content().sections.size() > 0; }));
  model.selectMessage(MessageKey(MailboxKey(ada.id, MailboxNamespaceKind::personal, "INBOX"), 7, 11));
  ASSERT_TRUE(runEventsUntil([&] { return model.selectedMessageKey().has_value(); }));
  for (const auto& [look, appearance, language] :
       {std::tuple{"light", "light", "en"}, std::tuple{"dark", "dark", "en"}, std::tuple{"rtl", "light", "he"}}) {
    defaults->setString("tolvanic.ui.appearance", appearance);
    defaults->setString("tolvanic.ui.language", language);
    ASSERT_TRUE(runEventsUntil([&] { return accountRowName(ada.id) == "Research"; })) << look;
    saveScreenshot((std::string("renamed-") + look).c_str());
  }
  defaults->setString("tolvanic.ui.appearance", "light");
  defaults->setString("tolvanic.ui.language", "en");

  // A blank alias gives the account its own name back and leaves no override.
  renameThroughTheSheet(QStringLiteral("Research"), QStringLiteral(" "));
  EXPECT_EQ(defaults->string(kAccountAliasesStorageKey).value_or("(none)"), "{}");
  ASSERT_TRUE(runEventsUntil(
      [&] { return accountRowName(ada.id) == "ada" && mailboxScopeTitle() == "ada" && listScopeTitle() == "ada"; }));
}

// The single-line texts of `window` that run into each other: two visible labels on one line whose drawn texts
// stand less than 4 pixels apart. One line per pair.
std::vector<std::string> textsRunningTogether(QWidget* window) {
  struct Drawn {
    const QLabel* label;
    QRect text;  // in the window's coordinates
  };
  std::vector<Drawn> drawn;
  for (const QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(window) || label->text().isEmpty() || label->wordWrap() || label->window() != window) {
      continue;
    }
    const QRect room = label->contentsRect();
    const int width = std::min(label->fontMetrics().horizontalAdvance(label->text()), room.width());
    const Qt::Alignment alignment = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    int left = room.left();
    if (alignment & Qt::AlignRight) left = room.right() + 1 - width;
    if (alignment & Qt::AlignHCenter) left = room.left() + (room.width() - width) / 2;
    const QRect text(label->mapTo(window, QPoint(left, room.top())), QSize(width, room.height()));
    drawn.push_back({label, text});
  }
  std::vector<std::string> found;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    for (std::size_t j = i + 1; j < drawn.size(); ++j) {
      const QRect& a = drawn[i].text;
      const QRect& b = drawn[j].text;
      if (a.bottom() < b.top() || b.bottom() < a.top()) continue;  // on different lines
      const int gap = std::max(a.left(), b.left()) - std::min(a.right(), b.right()) - 1;
      if (gap < 4) {
        found.push_back((drawn[i].label->text() + QStringLiteral(" | ") + drawn[j].label->text()).toStdString() + " (" +
                        std::to_string(gap) + " px apart)");
      }
    }
  }
  return found;
}

// Every text of the main window's footers and status lines stands whole and apart, in every language, at the
// window's smallest size and a usual one, for All Mailboxes and for a chosen account.
TEST_F(SplitLayout, FooterAndStatusTextsStandWholeAndApartInEveryLanguageAndSize) {
  MailWorkspaceViewModel& model = root()->workspaceViewModel();
  for (const char* language : {"en", "de", "he", "ar"}) {
    defaults->setString("tolvanic.ui.language", language);
    for (const QSize size : {QSize(MainWindow::minimumWidth, MainWindow::minimumHeight), QSize(1440, 900)}) {
      window->resize(size);
      for (const bool chosen : {false, true}) {
        if (chosen) {
          model.selectAccount(ada.id);
        } else {
          model.selectAllAccounts();
        }
        ASSERT_TRUE(runEventsUntil([&] { return root() && root()->width() == size.width(); }));
        ASSERT_TRUE(runEventsUntil([&] { return model.accountScope().accountID().has_value() == chosen; }));
        const std::string name =
            std::string("footers-") + language + "-" + std::to_string(size.width()) + (chosen ? "-account" : "-all");
        SCOPED_TRACE(name);
        // The scope's new text is laid out by posted layout requests: a busy machine may not have run them yet.
        ASSERT_TRUE(settled(window)) << "the window kept changing";
        saveScreenshot(name.c_str());
        const auto together = textsRunningTogether(window);
        EXPECT_TRUE(together.empty()) << "run together:" << ::testing::PrintToString(together);
        const auto clipped = clippedTexts(window);
        EXPECT_TRUE(clipped.empty()) << "cut off:" << ::testing::PrintToString(clipped);
      }
    }
  }
  defaults->setString("tolvanic.ui.language", "en");
}

// Ada's INBOX holds 2 unread by the server's count and her cached window was reconciled since (as opening the
// mailbox does): All Mailboxes' Inbox row, its total and her avatar's badge keep the server's count, also once she
// is chosen and her window is reconciled again.
TEST_F(SplitLayout, TheServersUnreadCountOutlivesTheCachedWindow) {
  window->resize(1400, 800);
  MailWorkspaceViewModel& model = root()->workspaceViewModel();
  const auto inboxRowValue = [&] {
    auto* row = root()->findChild<QAbstractButton*>(QStringLiteral("role:inbox"));
    return row ? row->accessibleDescription().section(QStringLiteral(". "), 0, 0).toStdString() : "(no row)";
  };
  const auto adaBadge = [&]() -> std::optional<std::int64_t> {
    for (const auto& row : accountPane()->content().rows)
      if (row.accountID == ada.id) return row.unread.exact;
    return std::nullopt;
  };
  ASSERT_TRUE(runEventsUntil([&] { return inboxRowValue() == "Unread count: 2"; })) << inboxRowValue();
  EXPECT_EQ(accountPane()->content().allMailboxesUnread.exact, std::optional<std::int64_t>(2));
  EXPECT_EQ(adaBadge(), std::optional<std::int64_t>(2));
  saveScreenshot("server-counts-all-light");

  model.selectAccount(ada.id);
  ASSERT_TRUE(runEventsUntil([&] { return mailboxScopeTitle() == "ada"; }));
  // A sync of her INBOX stores its window again, one message read on the server since; the refresh (refused at
  // once) reads the catalogue back from the store.
  auto first = seeded::message(ada.id, 11, "Quarterly figures", "Grace Hopper", "grace@navy.example", 3);
  first.isRead = true;
  const MailboxRemoteSnapshot snapshot(MailboxKey(ada.id, MailboxNamespaceKind::personal, "INBOX"), 7, 13, {first},
                                       {11}, Timestamp::now().advanced(-30 * 86400.0), Timestamp::now());
  const AccountOperationToken token = environment.operations->mintToken(ada.id);
  runOnExecutor(environment.core->get_executor(), [repository = environment.messages, snapshot, token] {
    return repository->reconcileRemoteSnapshot(snapshot, token);
  });
  auto refresh = model.refreshMessages();
  ASSERT_TRUE(runEventsUntil([&] { return refresh.isDone(); }));
  runPendingEvents();
  EXPECT_EQ(adaBadge(), std::optional<std::int64_t>(2)) << "the chosen account's badge went";
  EXPECT_EQ(inboxRowValue(), "Unread count: 2");
  for (const auto& [look, appearance, language] :
       {std::tuple{"light", "light", "en"}, std::tuple{"dark", "dark", "en"}, std::tuple{"rtl", "light", "ar"}}) {
    defaults->setString("tolvanic.ui.appearance", appearance);
    defaults->setString("tolvanic.ui.language", language);
    saveScreenshot((std::string("server-counts-chosen-") + look).c_str());
  }
  defaults->setString("tolvanic.ui.appearance", "light");
  defaults->setString("tolvanic.ui.language", "en");
}

}  // namespace
}  // namespace tolvanic
