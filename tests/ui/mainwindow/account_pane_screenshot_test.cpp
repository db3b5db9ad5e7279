// The account pane on a real X server (Xvfb) in each of its states, light, dark and right-to-left, saved as PNG
// files for people to look at, and checked for what a user would notice first, under a few font sets and screen
// scales: each check reads the shot where the pane's own parts lie, whatever their size in the set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "ui/mainwindow/account_alias_editor.h"
#include "ui/mainwindow/account_pane_painting.h"
#include "ui/mainwindow/account_pane_view.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/l10n.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/test_font_set.h"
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
  const QString output = fontSetFolder(QStringLiteral(TOLVANIC_SCREENSHOT_DIR));
  QTemporaryDir folder;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  AccountPaneLayoutState layout{*defaults, AccountPaneMode::expanded};
  AppearanceApplier appearance;
};

// `area` of `part` (in its own coordinates) where a shot of `pane` holds it, in the shot's pixels.
QRect inShot(const QImage& shot, const QWidget& pane, const QWidget& part, QRectF area) {
  const double ratio = shot.devicePixelRatio();
  area.translate(part.mapTo(&pane, QPoint(0, 0)));
  return QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect().intersected(shot.rect());
}

int inkedPixels(const QImage& image, QRect area, int background) {
  int inked = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      inked += std::abs(image.pixelColor(x, y).lightness() - background) > 80 ? 1 : 0;
    }
  }
  return inked;
}

// The account list and the part of its rows that holds, at the leading or trailing edge, the avatars.
struct AccountRows {
  const QListView* list;
  QRect rows;  // the rows, in the list's viewport

  explicit AccountRows(const AccountPaneView& pane) : list(pane.findChild<QListView*>(QStringLiteral("accountList"))) {
    for (int row = 0; list && row < list->model()->rowCount(); ++row)
      rows |= list->visualRect(list->model()->index(row, 0));
  }
  // The lightness of the pane where nothing is drawn: the list below its last row.
  int background(const QImage& shot, const AccountPaneView& pane) const {
    const QRect below =
        inShot(shot, pane, *list->viewport(), QRectF(list->viewport()->width() / 2.0, rows.bottom() + 10, 1, 1));
    return shot.pixelColor(below.topLeft()).lightness();
  }
  // The rows' strip `width` wide at their left or right edge, in the shot.
  QRect edge(const QImage& shot, const AccountPaneView& pane, bool right, int width) const {
    const QRect strip(right ? rows.right() + 1 - width : rows.left(), rows.top(), width, rows.height());
    return inShot(shot, pane, *list->viewport(), strip);
  }
};

TEST_F(ScreenshotFixture, ExpandedCompactEmptyAndMany) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::light);
  AccountPaneView pane(layout, {});
  pane.setInputs(sampleInputs(5));
  pane.updateHover(HoverTarget::account(pane.content().rows[2].accountID), true);
  const QImage expanded = shoot(pane, "expanded-light");
  const AccountRows rows(pane);
  ASSERT_NE(rows.list, nullptr);
  ASSERT_FALSE(rows.rows.isEmpty());
  const int background = rows.background(expanded, pane);
  EXPECT_GT(background, 200);
  // The avatars lead: their strip at the rows' left edge holds far more ink than the rows' right edge.
  EXPECT_GT(inkedPixels(expanded, rows.edge(expanded, pane, false, 56), background),
            4 * inkedPixels(expanded, rows.edge(expanded, pane, true, 56), background));
  // Names are drawn beside the avatars: the rows hold text past their avatars' strip.
  const QRect names = inShot(expanded, pane, *rows.list->viewport(), rows.rows.adjusted(64, 0, -48, 0));
  EXPECT_GT(inkedPixels(expanded, names, background), 300);
  // The footer holds its two buttons, each drawn whole inside the pane.
  for (const char* name : {"collapseAccountPaneButton", "settingsButton"}) {
    const auto* button = pane.findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_TRUE(button->isVisible()) << name;
    EXPECT_TRUE(pane.rect().contains(QRect(button->mapTo(&pane, QPoint(0, 0)), button->size()))) << name;
    EXPECT_GT(inkedPixels(expanded, inShot(expanded, pane, *button, button->rect()), background), 10) << name;
  }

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
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::dark);
  AccountPaneView pane(layout, {});
  pane.setInputs(sampleInputs(5));
  const QImage dark = shoot(pane, "expanded-dark");
  EXPECT_LT(AccountRows(pane).background(dark, pane), 60);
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
  // Mirrored: the avatars sit at the rows' right edge.
  const AccountRows rows(pane);
  const int background = rows.background(rtl, pane);
  EXPECT_GT(inkedPixels(rtl, rows.edge(rtl, pane, true, 56), background),
            4 * inkedPixels(rtl, rows.edge(rtl, pane, false, 56), background))
      << "avatars on the right";
  layout.setPreferredMode(AccountPaneMode::compact);
  shoot(pane, "compact-rtl");
}

TEST_F(ScreenshotFixture, AliasEditorLightAndRightToLeft) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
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
    EXPECT_EQ(image.deviceIndependentSize().toSize().width(), panePixels(380));  // at the interface font's ratio
    const QString look = QString::fromLatin1(std::string_view(language) == "he" ? "rtl" : "light");
    EXPECT_TRUE(image.save(output + "/account-pane-alias-editor-" + look + ".png"));
  }
}

}  // namespace
}  // namespace tolvanic
