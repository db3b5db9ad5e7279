// The account pane on a real X server (Xvfb) in each of its states, light, dark and right-to-left, saved as PNG
// files for people to look at, and checked for what a user would notice first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "ui/mainwindow/account_alias_editor.h"
#include "ui/mainwindow/account_pane_view.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/l10n.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

MailAccount account(int number, const std::string& address) {
  Uuid::Bytes bytes{};
  bytes[3] = static_cast<std::uint8_t>(number * 37);
  bytes[15] = static_cast<std::uint8_t>(number);
  MailAccount result;
  result.id = Uuid(bytes);
  result.emailAddress = address;
  return result;
}

MailboxDescriptor inbox(std::int64_t unread) {
  MailboxDescriptor mailbox;
  mailbox.role = MailboxRole::inbox;
  mailbox.isCanonicalForRole = true;
  mailbox.unreadCount = unread;
  mailbox.countSource = MailboxCountSource::serverStatus;
  return mailbox;
}

// Five accounts in every status, one selected, counts from none to "99+", an alias with markup in it.
AccountPaneInputs sampleInputs(int count) {
  static const char* const names[] = {"ada.lovelace", "grace",  "ßtraße",  "linus",  "margaret.hamilton.longname",
                                      "ken",          "dennis", "barbara", "edsger", "donald"};
  AccountPaneInputs inputs;
  MailRefreshAggregateResult result;
  for (int i = 0; i < count; ++i) {
    const std::string name = std::string(names[i % 10]) + (i >= 10 ? std::to_string(i) : "");
    MailAccount added = account(i + 1, name + "@example-mail.org");
    inputs.accounts.push_back(added);
    const std::int64_t unread[] = {0, 3, 128, 42, 7};
    inputs.mailboxesByAccount[added.id].mailboxes = {inbox(unread[i % 5])};
    switch (i % 5) {
      case 0:
        result.succeededAccountIDs.push_back(added.id);
        break;
      case 1:
        result.cacheFallbackRecords.push_back({added.id, "timed out"});
        break;
      case 2:
        result.failureRecords.push_back({added.id, nullptr, "refused"});
        break;
      case 3:
        result.cancelledAccountIDs.push_back(added.id);
        break;
      default:
        break;
    }
  }
  if (count > 1) {
    inputs.accountScope = AccountScope::account(inputs.accounts[1].id);
    inputs.aliases.setAlias("<b>x</b> Work", inputs.accounts[3]);
  }
  inputs.lastAggregateRefreshResult = result;
  inputs.aggregateUnreadCount = MailWorkspaceAggregateUnreadCount::exactly(count ? 180 : 0);
  return inputs;
}

struct ScreenshotFixture : ::testing::Test {
  ScreenshotFixture() {
    qtWidgetsTestApp();
    QDir().mkpath(output);
  }
  ~ScreenshotFixture() override {
    setInterfaceTextSource(nullptr);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  }

  QImage shoot(AccountPaneView& pane, const QString& name) {
    pane.setFixedSize(static_cast<int>(layout.paneWidth()), 720);
    pane.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
    runPendingEvents();
    const QImage image = pane.screen()->grabWindow(pane.winId()).toImage();
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(output + "/account-pane-" + name + ".png")) << name.toStdString();
    return image;
  }

  QApplication& app = qtWidgetsTestApp();  // before any widget
  const QString output = QStringLiteral(TOLVANIC_SCREENSHOT_DIR);
  QTemporaryDir folder;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  AccountPaneLayoutState layout{*defaults, AccountPaneMode::expanded};
  AppearanceApplier appearance;
};

int inkedPixels(const QImage& image, QRect area, int background) {
  int inked = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      inked += std::abs(image.pixelColor(x, y).lightness() - background) > 80 ? 1 : 0;
    }
  }
  return inked;
}

TEST_F(ScreenshotFixture, ExpandedCompactEmptyAndMany) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs under xvfb-run";
  appearance.apply(AppAppearance::light);
  AccountPaneView pane(layout, {});
  pane.setInputs(sampleInputs(5));
  pane.updateHover(HoverTarget::account(pane.content().rows[2].accountID), true);
  const QImage expanded = shoot(pane, "expanded-light");
  const int background = expanded.pixelColor(3, expanded.height() / 2).lightness();
  EXPECT_GT(background, 200);
  // Names are drawn beside the avatars, and the footer holds its two buttons.
  EXPECT_GT(inkedPixels(expanded, QRect(70, 160, 120, 200), background), 300);
  EXPECT_GT(inkedPixels(expanded, QRect(10, 660, 60, 50), background), 20);

  layout.setPreferredMode(AccountPaneMode::compact);
  const QImage compact = shoot(pane, "compact-light");
  EXPECT_EQ(compact.deviceIndependentSize().toSize().width(), 76);  // on a screen of any scale
  layout.setPreferredMode(AccountPaneMode::expanded);

  pane.setInputs(sampleInputs(0));
  shoot(pane, "empty-light");
  layout.setPreferredMode(AccountPaneMode::compact);
  shoot(pane, "empty-compact-light");
  layout.setPreferredMode(AccountPaneMode::expanded);

  pane.setInputs(sampleInputs(30));
  shoot(pane, "many-light");
  auto* list = pane.findChild<QListView*>(QStringLiteral("accountList"));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->verticalScrollBar()->isVisible()) << "thirty accounts scroll";
  EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  shoot(pane, "many-scrolled-light");
  layout.setPreferredMode(AccountPaneMode::compact);
  shoot(pane, "many-compact-light");
}

TEST_F(ScreenshotFixture, DarkAndRightToLeft) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs under xvfb-run";
  appearance.apply(AppAppearance::dark);
  AccountPaneView pane(layout, {});
  pane.setInputs(sampleInputs(5));
  const QImage dark = shoot(pane, "expanded-dark");
  EXPECT_LT(dark.pixelColor(3, dark.height() / 2).lightness(), 60);
  layout.setPreferredMode(AccountPaneMode::compact);
  shoot(pane, "compact-dark");
  layout.setPreferredMode(AccountPaneMode::expanded);

  appearance.apply(AppAppearance::light);
  defaults->setString(kAppLanguageStorageKey, "he");
  const auto l10n = L10n::makeLive(defaults);
  setInterfaceTextSource(l10n);
  QGuiApplication::setLayoutDirection(l10n->layoutDirection());
  pane.retranslate();
  const QImage rtl = shoot(pane, "expanded-rtl");
  EXPECT_TRUE(pane.isRightToLeft());
  // Mirrored: the avatars sit at the right edge, so the rows' left third holds only text.
  const int background = rtl.pixelColor(rtl.width() / 2, rtl.height() - 100).lightness();
  EXPECT_GT(inkedPixels(rtl, QRect(rtl.width() - 60, 200, 40, 100), background), 400) << "avatars on the right";
  layout.setPreferredMode(AccountPaneMode::compact);
  shoot(pane, "compact-rtl");
}

TEST_F(ScreenshotFixture, AliasEditorLightAndRightToLeft) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs under xvfb-run";
  appearance.apply(AppAppearance::light);
  const MailAccount ada = account(1, "ada.lovelace@example-mail.org");
  for (const char* language : {"en", "he"}) {
    defaults->setString(kAppLanguageStorageKey, language);
    const auto l10n = L10n::makeLive(defaults);
    setInterfaceTextSource(l10n);
    QGuiApplication::setLayoutDirection(l10n->layoutDirection());
    AccountAliasEditor editor(ada, QStringLiteral("Ada at work"), [](const QString&) {});
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    runPendingEvents();
    const QImage image = editor.screen()->grabWindow(editor.winId()).toImage();
    EXPECT_EQ(image.deviceIndependentSize().toSize().width(), 380);
    const QString look = QString::fromLatin1(std::string_view(language) == "he" ? "rtl" : "light");
    EXPECT_TRUE(image.save(output + "/account-pane-alias-editor-" + look + ".png"));
  }
}

}  // namespace
}  // namespace tolvanic
