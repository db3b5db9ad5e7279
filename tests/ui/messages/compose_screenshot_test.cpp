// The compose form on a real X server (Xvfb): a new message waiting for a sender, a reply with its quote and a
// validation error, a reply whose account is gone (dark), and a send in progress (right-to-left), saved as PNG files
// for people to look at: build/screenshots/compose-<state>-<look>.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "ui/messages/compose_view.h"
#include "ui/messages/scripted_compose_coordinator.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/l10n.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

using namespace testing_messages;

MailAccount account(const char* address) {
  MailAccount a;
  a.id = Uuid::random();
  a.emailAddress = address;
  return a;
}

MessageSummary received(const Uuid& accountID) {
  MessageSummary s;
  s.key = MessageKey(MailboxKey(accountID, MailboxNamespaceKind::personal, "INBOX"), 1, 9);
  s.subject = "Quarterly <b>plans</b> & budget";
  s.senderAddress = "grace@example-mail.org";
  s.messageID = "<q@example-mail.org>";
  return s;
}

struct ComposeScreenshots : ::testing::Test {
  ComposeScreenshots() { QDir().mkpath(output); }
  ~ComposeScreenshots() override {
    setInterfaceTextSource(nullptr);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    appearance.apply(AppAppearance::light);
  }

  QImage shoot(ComposeView& view, const QString& name) {
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    runPendingEvents();
    const QImage image = view.screen()->grabWindow(view.winId()).toImage();
    EXPECT_EQ(image.deviceIndependentSize().toSize(), QSize(ComposeView::formWidth, ComposeView::formHeight))
        << name.toStdString();  // on a screen of any scale
    EXPECT_TRUE(image.save(output + "/compose-" + name + ".png")) << name.toStdString();
    return image;
  }

  QApplication& app = qtWidgetsTestApp();
  const QString output = QStringLiteral(TOLVANIC_SCREENSHOT_DIR);
  AppearanceApplier appearance;
  GuiExecutorContext gui;
  std::vector<MailAccount> accounts{account("ada.lovelace@example-mail.org"), account("grace@example-mail.org")};
  std::shared_ptr<ScriptedComposeCoordinator> coordinator = std::make_shared<ScriptedComposeCoordinator>();
};

TEST_F(ComposeScreenshots, StatesLightDarkAndRightToLeft) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs under xvfb-run";
  appearance.apply(AppAppearance::light);
  {
    ComposeView view(ComposeContext(), ComposeFromScope::all(), accounts, coordinator, gui.executor());
    shoot(view, "new-all-accounts-light");
  }
  const MessageBody body(received(accounts[0].id).key, std::nullopt,
                         "Hi Ada,\n\nthe numbers are attached.\n\n-- \nGrace");
  {
    ComposeView view(ComposeContext::reply(received(accounts[0].id), body), ComposeFromScope::all(), accounts,
                     coordinator, gui.executor());
    view.findChild<QLineEdit*>("subjectField")->clear();
    view.model()->setSubject("");
    QTest::mouseClick(view.findChild<QPushButton*>("sendButton"), Qt::LeftButton);
    shoot(view, "reply-subject-required-light");
  }
  appearance.apply(AppAppearance::dark);
  {
    ComposeView view(ComposeContext::forward(received(Uuid::random()), body), ComposeFromScope::all(), accounts,
                     coordinator, gui.executor());
    const QImage dark = shoot(view, "forward-account-gone-dark");
    EXPECT_LT(dark.pixelColor(5, dark.height() / 2).lightness(), 80);
  }
  appearance.apply(AppAppearance::light);
  QTemporaryDir folder;
  auto defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  defaults->setString(kAppLanguageStorageKey, "he");
  const auto l10n = L10n::makeLive(defaults);
  setInterfaceTextSource(l10n);
  QGuiApplication::setLayoutDirection(l10n->layoutDirection());
  {
    coordinator->holdSends = true;
    ComposeView view(ComposeContext::replyAll(received(accounts[0].id), body, accounts[0].emailAddress),
                     ComposeFromScope::all(), accounts, coordinator, gui.executor());
    QTest::mouseClick(view.findChild<QPushButton*>("sendButton"), Qt::LeftButton);
    EXPECT_TRUE(view.model()->isSending());
    shoot(view, "reply-all-sending-rtl");
    coordinator->release->set();
    ASSERT_TRUE(runEventsUntil([&] { return !view.model()->isSending(); }));
  }
}

}  // namespace
}  // namespace tolvanic
