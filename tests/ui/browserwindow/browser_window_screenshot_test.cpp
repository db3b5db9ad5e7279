// The browser window on a real X server (Xvfb) in each of its states, light, dark and right-to-left, saved as PNG
// files for people to look at, and checked for what a user would notice first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <asio/thread_pool.hpp>

#include "app/clipped_texts.h"
#include "app/settled_window.h"
#include "app/text_contrast.h"
#include "ui/browserwindow/browser_account_window.h"
#include "ui/browserwindow/browser_canvas_view.h"
#include "ui/browserwindow/browser_dialog_sheet.h"
#include "ui/browserwindow/browser_session_view_model.h"
#include "ui/browserwindow/browser_window_content.h"
#include "ui/browserwindow/fake_browser_services.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/l10n.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/browserwindow/browser_frame_geometry.h"
#include "ui/support/painted_text.h"
#include "ui/support/test_font_set.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

const Uuid kAccount = *Uuid::parse("0A1B2C3D-0000-4000-8000-0000000000D1");

// A page as the browser would stream it: a header, a few lines of text, a button.
std::vector<std::uint8_t> samplePage() {
  QImage page(1280, 720, QImage::Format_RGB32);
  page.fill(QColor(0xf6, 0xf7, 0xf9));
  QPainter painter(&page);
  painter.fillRect(0, 0, 1280, 64, QColor(0x1a, 0x73, 0xe8));
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(28);
  painter.setFont(font);
  painter.drawText(QRect(32, 0, 800, 64), Qt::AlignVCenter, QStringLiteral("Webmail"));
  painter.setPen(QColor(0x20, 0x21, 0x24));
  font.setPixelSize(20);
  painter.setFont(font);
  for (int line = 0; line < 8; ++line)
    painter.drawText(QPoint(64, 130 + line * 40),
                     QStringLiteral("Message %1 — a line of the page's own text").arg(line + 1));
  painter.fillRect(64, 480, 200, 48, QColor(0x1a, 0x73, 0xe8));
  painter.setPen(Qt::white);
  painter.drawText(QRect(64, 480, 200, 48), Qt::AlignCenter, QStringLiteral("Sign in"));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  page.save(&buffer, "JPG", 90);
  return {bytes.begin(), bytes.end()};
}

struct BrowserScreenshots : ::testing::Test {
  BrowserScreenshots() { QDir().mkpath(output); }
  ~BrowserScreenshots() override {
    setInterfaceTextSource(nullptr);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  }

  // At 1000 × 700 as a user sized it once shown (it keeps that size when the page's comes), or (`leastSize`) at
  // the least size, as an application opens it.
  std::unique_ptr<BrowserAccountWindow> openWindow(bool leastSize = false) {
    MailAccount account;
    account.id = kAccount;
    account.emailAddress = "ada@example-mail.org";
    account.displayName = "Ada <b>Lovelace</b>";
    account.proxyBinding = AccountProxyBinding{Uuid::random(), "Work", "hk-02", "Clash Subscription", std::nullopt};
    BrowserWindowServices services{manager,
                                   runtime,
                                   [account]() -> asio::awaitable<std::vector<MailAccount>> { co_return std::vector{account}; },
                                   {},
                                   gui.executor(),
                                   decoder.get_executor()};
    auto window = std::make_unique<BrowserAccountWindow>(kAccount, services);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->layout()->activate();
    window->resize(window->minimumSize());
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    if (!leastSize) window->resize(1000, 700);
    EXPECT_TRUE(runEventsUntil([&] { return window->accountLoaded() && manager->subscriptions > 0; }));
    return window;
  }
  void push(BrowserEvent event) {
    manager->push(std::move(event));
    for (int round = 0; round < 16; ++round) runPendingEvents();
  }
  QImage shoot(QWidget& window, const QString& name) {
    for (int round = 0; round < 16; ++round) runPendingEvents();
    // Drawn once every queued layout and text has landed, however busy the machine.
    EXPECT_TRUE(settled(&window)) << name.toStdString() << ": the window kept changing";
    const QImage image = window.grab().toImage();
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(output + "/browser-window-" + name + ".png")) << name.toStdString();
    return image;
  }
  void showPage() {
    push({BrowserEvent::Ready{{1280, 720}, std::nullopt, false}});
    push({BrowserEvent::Pages{{{0, "https://mail.example.org/inbox", "Inbox — Webmail"},
                               {3, "https://accounts.example.org/signin?continue=a-very-long-address", ""}},
                              0}});
    push({BrowserEvent::Url{0, "https://mail.example.org/inbox"}});
    push({BrowserEvent::Error{"command failed: Broken pipe"}});
    manager->push(BrowserEvent{BrowserEvent::Frame{samplePage(), 1280, 720}});
    EXPECT_TRUE(runEventsUntil([&] { return window_ && !window_->model()->frame().isNull(); }));
  }

  // A start that fails, its detail opened: the window keeps no tab and no exit of the dead session.
  void failStartup() {
    push({BrowserEvent::Startup{BrowserStartupStage::preparingSession}});
    push({BrowserEvent::Error{"Embedded browser for account 0A1B2C3D exited during startup (code 1): Xvfb failed"}});
    window_->content()->failureDetailsButton()->click();
    EXPECT_FALSE(window_->content()->tabStrip()->isVisible());
    EXPECT_FALSE(window_->content()->routeCapsule()->isVisible());
  }

  QApplication& app = qtWidgetsTestApp();
  const QString output = fontSetFolder(QStringLiteral(TOLVANIC_SCREENSHOT_DIR));
  QTemporaryDir folder;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  AppearanceApplier appearance;
  std::shared_ptr<testing::FakeBrowserManager> manager = std::make_shared<testing::FakeBrowserManager>();
  std::shared_ptr<testing::FakeBrowserRuntime> runtime = std::make_shared<testing::FakeBrowserRuntime>();
  GuiExecutorContext gui;
  asio::thread_pool decoder{1};
  BrowserAccountWindow* window_ = nullptr;
};

TEST_F(BrowserScreenshots, EveryStateLight) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::light);
  auto window = openWindow();
  window_ = window.get();
  shoot(*window, "startup-preparing-light");
  push({BrowserEvent::Startup{BrowserStartupStage::renderingPage}});
  shoot(*window, "startup-rendering-light");

  window->model()->apply(BrowserInstallProgress{BrowserInstallProgress::Phase{BrowserInstallPhase::fetchingBrowser}});
  for (int i = 1; i <= 14; ++i)
    window->model()->apply(
        BrowserInstallProgress{BrowserInstallProgress::Log{"Downloading chunk " + std::to_string(i) + "/14"}});
  shoot(*window, "install-light");

  showPage();
  const QImage page = shoot(*window, "page-light");
  EXPECT_EQ(window->content()->pageArea(), BrowserWindowContent::PageArea::canvas);
  // The page is letterboxed: a black bar above a 16:9 page in an area taller than that.
  const QPoint canvasOrigin = window->content()->canvas()->mapTo(window.get(), QPoint(0, 0));
  ASSERT_GT(window->content()->canvas()->height(), 1000 * 9 / 16 + 20);
  EXPECT_EQ(page.pixelColor((canvasOrigin + QPoint(500, 3)) * page.devicePixelRatio()), QColor(Qt::black));
  EXPECT_EQ(window->content()->accountCapsule()->text(), "Ada <b>Lovelace</b>") << "names are plain text";

  push({BrowserEvent::Dialog{BrowserDialogKind::prompt, "What name should the page use?", "Ada"}});
  ASSERT_NE(window->content()->dialogSheet(), nullptr);
  shoot(*window->content()->dialogSheet(), "dialog-prompt-light");
  window->content()->dialogSheet()->cancelButton()->click();

  failStartup();
  shoot(*window, "failed-light");
  push({BrowserEvent::Exit{0}});
  shoot(*window, "closed-light");
  window->close();
}

TEST_F(BrowserScreenshots, DarkAndRightToLeft) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::dark);
  auto window = openWindow();
  window_ = window.get();
  push({BrowserEvent::Startup{BrowserStartupStage::launchingBrowser}});
  const QImage startup = shoot(*window, "startup-dark");
  EXPECT_LT(startup.pixelColor(3, startup.height() - 3).lightness(), 80);
  showPage();
  shoot(*window, "page-dark");
  failStartup();
  shoot(*window, "failed-dark");
  window->close();

  appearance.apply(AppAppearance::light);
  defaults->setString(kAppLanguageStorageKey, "he");
  const auto l10n = L10n::makeLive(defaults);
  setInterfaceTextSource(l10n);
  QGuiApplication::setLayoutDirection(l10n->layoutDirection());
  auto rtl = openWindow();
  window_ = rtl.get();
  push({BrowserEvent::Startup{BrowserStartupStage::launchingBrowser}});
  shoot(*rtl, "startup-rtl");
  showPage();
  shoot(*rtl, "page-rtl");
  EXPECT_TRUE(rtl->isRightToLeft());
  EXPECT_GT(rtl->content()->backButton()->x(), rtl->width() / 2) << "the toolbar starts on the right";
  failStartup();
  shoot(*rtl, "failed-rtl");
  rtl->close();
}

// The start-up card with three steps done, in English, German and Hebrew, light and dark, at the window's usual and
// smallest sizes: the card shows whole, its lower edge inside the window, every text whole and at 4.5:1 against the
// fill it stands on (the green "Done" on the checklist's grey).
TEST_F(BrowserScreenshots, TheStartUpCardShowsWholeAndReadableInEveryLanguage) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  for (const char* code : {"en", "de", "he"}) {
    for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
      const std::string name = std::string("startup-") + code + (look == AppAppearance::dark ? "-dark" : "-light");
      SCOPED_TRACE(name);
      appearance.apply(look);
      defaults->setString(kAppLanguageStorageKey, code);
      const auto l10n = L10n::makeLive(defaults);
      setInterfaceTextSource(l10n);
      QGuiApplication::setLayoutDirection(l10n->layoutDirection());
      auto window = openWindow();
      window_ = window.get();
      push({BrowserEvent::Startup{BrowserStartupStage::renderingPage}});
      shoot(*window, QString::fromStdString(name));
      window->resize(BrowserAccountWindow::kMinimumWidth, BrowserAccountWindow::kMinimumHeight);
      shoot(*window, QString::fromStdString(name + "-smallest"));
      auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("startupScroll"));
      ASSERT_NE(scroll, nullptr);
      ASSERT_TRUE(scroll->isVisible());
      // The card with its frame and the room around it fits what the scroll area shows: nothing to scroll to.
      EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "the card scrolls";
      const QWidget* card = scroll->widget()->findChild<QWidget*>(QStringLiteral("startupCard"));
      ASSERT_NE(card, nullptr);
      const QRect shown(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size());
      EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
          << "the card " << shown.y() << "+" << shown.height() << " in " << scroll->viewport()->height();
      for (const QWidget* part : card->findChildren<QWidget*>()) {
        if (!part->isVisible()) continue;
        const QRect inCard(part->mapTo(card, QPoint(0, 0)), part->size());
        EXPECT_TRUE(card->rect().contains(inCard)) << "a part of the card runs past it";
      }
      const auto clipped = clippedTexts(window.get());
      EXPECT_TRUE(clipped.empty()) << "cut off: " << (clipped.empty() ? "" : clipped.front());
      const auto faint = lowContrastTexts(window.get());
      EXPECT_TRUE(faint.empty()) << "below 4.5:1: " << (faint.empty() ? "" : faint.front());
      window->close();
    }
  }
}

// Opened at its least size, as the application opens it, the window grows to a desktop-sized page once the page's size
// is known: the page is drawn at nine tenths of its size or more in screen pixels where the screen has room (the
// 1000-pixel-high screen here: at least 0.85), never at half; the page area is read by the page's title, its address
// untitled.
TEST_F(BrowserScreenshots, AtItsOpeningSizeThePageIsDrawnLargeEnoughToReadAndItsAreaIsNamed) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::light);
  auto window = openWindow(true);
  window_ = window.get();
  const QSize page(1400, 990);  // taller than the screen leaves room for
  push({BrowserEvent::Ready{{page.width(), page.height()}, std::nullopt, false}});
  push({BrowserEvent::Pages{{{0, "https://mail.example.org/inbox", ""}}, 0}});
  push({BrowserEvent::Url{0, "https://mail.example.org/inbox"}});
  manager->push(BrowserEvent{BrowserEvent::Frame{samplePage(), page.width(), page.height()}});
  ASSERT_TRUE(runEventsUntil([&] { return !window->model()->frame().isNull(); }));
  QWidget* canvas = window->content()->canvas();
  // Screen pixels for each of the page's: on a scaled screen the canvas's logical pixels are larger.
  const auto scale = [&] {
    return browserFittedRect(QSizeF(page), QSizeF(canvas->size())).width() / page.width() * canvas->devicePixelRatioF();
  };
  EXPECT_TRUE(runEventsUntil([&] { return scale() >= 0.85; })) << "the page is drawn at " << scale();
  // Where the screen is too small for the page whole, the area takes the page's proportions: the picture fills it,
  // no black bar beside or below it, to a pixel.
  const QRectF picture = browserFittedRect(QSizeF(page), QSizeF(canvas->size()));
  EXPECT_LE(canvas->width() - picture.width(), 1.0) << "picture " << picture.width() << " in " << canvas->width();
  EXPECT_LE(canvas->height() - picture.height(), 1.0) << "picture " << picture.height() << " in " << canvas->height();
  shoot(*window, "opening-size-light");
  EXPECT_EQ(canvas->accessibleName().toStdString(), "https://mail.example.org/inbox");
  // A link longer than the address field shows from its start and ends in "…", never a letter cut at the edge.
  const std::string link = "https://accounts.example.org/signin?continue=" + std::string(400, 'a');
  push({BrowserEvent::Url{0, link}});
  canvas->setFocus();  // the page has the keys, not the field
  QString painted;
  for (const auto& [x, text] : paintedTextRuns(*window->content()->addressField())) painted += text;
  EXPECT_TRUE(painted.startsWith(QStringLiteral("https://accounts")) && painted.endsWith(QChar(0x2026)))
      << painted.toStdString();
  EXPECT_EQ(window->content()->addressField()->text().toStdString(), link);
  push({BrowserEvent::Title{0, "Inbox \u2014 Webmail"}});
  push({BrowserEvent::Pages{{{0, "https://mail.example.org/inbox", "Inbox \u2014 Webmail"}}, 0}});
  EXPECT_EQ(canvas->accessibleName().toStdString(), "Inbox \u2014 Webmail");
  // A size the user gives it is kept when the page's size changes.
  window->resize(900, 640);
  push({BrowserEvent::Ready{{1600, 1000}, std::nullopt, false}});
  EXPECT_EQ(window->size(), QSize(900, 640));
  window->close();
}

}  // namespace
}  // namespace tolvanic
