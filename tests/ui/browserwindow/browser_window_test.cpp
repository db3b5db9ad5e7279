/*
 * Drives the per-account browser window from both ends: events pushed into a fake manager pass
 * through the window's model to its widgets, and clicks and keys come back as commands the fake
 * has recorded. The WindowTest fixture owns the fakes, the stored and pending accounts and the
 * decoder context, and hands them over through services(). A test sets those fields first, then
 * opens the window, pushes events and reads widgets, settling the GUI event loop between steps.
 * The plain TEST cases need no account window and check install and start-up views, route labels
 * and translations directly. Palette, font and layout direction belong to the shared application,
 * so tests that change them put them back at the end.
 */
#include "ui/browserwindow/browser_account_window.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <asio/io_context.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/clipped_texts.h"
#include "app/text_contrast.h"
#include "domain/deferred_localized_text.h"
#include "support/interface_text_fixture.h"
#include "ui/browserwindow/browser_canvas_view.h"
#include "ui/browserwindow/browser_dialog_sheet.h"
#include "ui/browserwindow/browser_progress_views.h"
#include "ui/browserwindow/browser_route_label.h"
#include "ui/browserwindow/browser_session_view_model.h"
#include "ui/browserwindow/browser_window_content.h"
#include "ui/browserwindow/fake_browser_services.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/l10n.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

using testing::FakeBrowserManager;
using testing::FakeBrowserRuntime;
using Area = BrowserWindowContent::PageArea;
using Model = BrowserSessionViewModel;

// One id serves the fixture's accounts and the window alike, so the list of closed sessions can be
// compared with it directly.
const Uuid kAccount = *Uuid::parse("0A1B2C3D-0000-4000-8000-0000000000C1");

// The name stays empty unless given; the title then falls back to the address, as the pending case
// of the title test shows.
MailAccount account(std::string address, std::string name = {}) {
  MailAccount result;
  result.id = kAccount;
  result.emailAddress = std::move(address);
  result.displayName = std::move(name);
  return result;
}

// One round is not enough, because a handler that runs may post the next step of a coroutine or a
// queued signal. The fixed count of sixteen also ends the wait when something keeps posting.
void settle() {
  for (int round = 0; round < 16; ++round) runPendingEvents();
}

class WindowTest : public ::testing::Test {
 protected:
  // The account loaders capture the fixture, not copies, so they read saved, pending and loadFails
  // at the moment the window asks. Those fields must therefore be set before openWindow().
  BrowserWindowServices services() {
    return {manager,
            runtime,
            [this]() -> asio::awaitable<std::vector<MailAccount>> {
              // The co_return below makes this lambda a coroutine, so the exception surfaces where
              // the window awaits the load, not where it calls the loader.
              if (loadFails) throw std::runtime_error("store closed");
              co_return saved;
            },
            [this](Uuid) -> asio::awaitable<std::optional<MailAccount>> { co_return pending; },
            gui.executor(),
            decoder.get_executor()};
  }
  // The caller takes charge of the raw pointer. Either it lets the window delete itself on close,
  // or it wraps it in a unique_ptr and switches WA_DeleteOnClose off before closing; doing only
  // one half of the latter would delete the window twice.
  BrowserAccountWindow* openWindow() {
    auto* window = new BrowserAccountWindow(kAccount, services());
    window->show();
    // Title, account and route depend on this load, so nothing is read before it ends. EXPECT is
    // used because ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(runEventsUntil([&] { return window->accountLoaded(); }));
    settle();
    return window;
  }
  // Settles after the push, so the caller may read the widgets on its next line.
  void push(BrowserEvent event) {
    manager->push(std::move(event));
    settle();
  }
  // Lets the sent commands reach the fake.
  std::vector<BrowserCommand> sent() {
    settle();
    // The exchange empties the record, so each check sees just the commands sent since the
    // previous one.
    return std::exchange(manager->sent, {});
  }

  // Declared first because members are initialised in order: the application exists before the
  // other members, and before a test body creates a widget.
  QApplication& app = qtWidgetsTestApp();
  std::shared_ptr<FakeBrowserManager> manager = std::make_shared<FakeBrowserManager>();
  std::shared_ptr<FakeBrowserRuntime> runtime = std::make_shared<FakeBrowserRuntime>();
  std::vector<MailAccount> saved;
  std::optional<MailAccount> pending;
  bool loadFails = false;
  GuiExecutorContext gui;
  // No thread runs this context. Work posted to it waits until a test polls it, which puts the
  // moment a picture is decoded under the test's control.
  asio::io_context decoder;
};

// The runtime is prepared from what this computer has and downloads nothing (as the runtime pane says): its install
// panel names no download size in any language.
TEST(InstallPanel, NoLanguageAnnouncesADownload) {
  qtWidgetsTestApp();
  for (const std::string code : {"en", "de", "he", "ar"}) {
    // Declared before the view, so the view is built and filled while this language is installed.
    InstalledSource installed(std::make_shared<FixedSource>(builtInStringTable(code), code));
    BrowserInstallProgressView view;
    view.setProgress(BrowserInstallPhase::fetchingBrowser, {});
    for (auto* label : view.findChildren<QLabel*>()) {
      // The message key for this phase itself holds "300–400MB" (ThePageAreaFollowsThePhase reads
      // it), so a language without its own wording would fall back to the key and be caught here.
      EXPECT_FALSE(label->text().contains(QStringLiteral("300"))) << code << ": " << label->text().toStdString();
      EXPECT_FALSE(label->text().contains(QStringLiteral("MB"))) << code << ": " << label->text().toStdString();
    }
  }
}

// The installer's own steps read in the interface language (they name none of the runtime's insides); a tool's
// output stays as it came.
TEST(InstallPanel, TheInstallersStepsReadInTheInterfaceLanguage) {
  qtWidgetsTestApp();
  const std::string ready = "The browser components are ready.";
  const std::string toolOutput = "Successfully installed camoufox-0.5.5";
  for (const std::string code : {"en", "de", "he", "ar"}) {
    InstalledSource installed(std::make_shared<FixedSource>(builtInStringTable(code), code));
    BrowserInstallProgressView view;
    // The first entry is a serialised key, to be translated when shown; the second is plain text,
    // which must pass through untouched.
    view.setProgress(BrowserInstallPhase::writingManifest,
                     {DeferredLocalizedText::localized(ready).serializedString(), toolOutput});
    const QStringList lines = view.logText().split(u'\n');
    // ASSERT, because the indexing below needs both lines to be there.
    ASSERT_EQ(lines.size(), 2) << code << ": " << view.logText().toStdString();
    EXPECT_EQ(lines[0].toStdString(), L10n::text(ready).toStdString()) << code;
    // Compares two truths: the line equals the key in English and differs from it in the other
    // three. The check above alone would pass for a missing translation, since both of its sides
    // would fall back to the key.
    EXPECT_EQ(lines[0] == QString::fromStdString(ready), code == "en") << code << ": " << lines[0].toStdString();
    EXPECT_EQ(lines[1].toStdString(), toolOutput);
  }
}

TEST_F(WindowTest, TheAccountShownIsTheSavedOneElseThePendingOneElseNone) {
  struct Case {
    const char* name;
    std::vector<MailAccount> saved;
    std::optional<MailAccount> pending;
    bool loadFails;
    QString title;
  };
  // The first case has both accounts, and the title takes the saved one by its display name. The
  // last has a saved account that cannot be loaded, and it ends like having none.
  const Case cases[] = {
      {"saved wins", {account("saved@mail.test", "Saved")}, account("pending@mail.test"), false, "Saved — Browser"},
      {"pending only", {}, account("pending@mail.test"), false, "pending@mail.test — Browser"},
      {"none", {}, std::nullopt, false, "Account — Browser"},
      {"the store fails", {account("saved@mail.test")}, std::nullopt, true, "Account — Browser"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    saved = c.saved;
    pending = c.pending;
    loadFails = c.loadFails;
    std::unique_ptr<BrowserAccountWindow> window(openWindow());
    EXPECT_EQ(window->windowTitle(), c.title);
    // The capsule is tied to a known account, and the neutral title is the mark of having none:
    // visible in the first two cases, hidden in the last two.
    EXPECT_EQ(window->content()->accountCapsule()->isVisibleTo(window.get()), c.title != "Account — Browser");
    // A lower bound and not an exact size, since the minimum may grow with what the texts need.
    EXPECT_GE(window->minimumWidth(), 720);
    EXPECT_GE(window->minimumHeight(), 480);
    // The unique_ptr owns the window, so closing must not delete it as well. The other tests that
    // hold the window this way do the same.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->close();
  }
}

TEST_F(WindowTest, TheWindowAttachesWithoutLaunchingAndClosingItClosesTheSessionOnce) {
  // Set before the window opens, because the window asks about the runtime while it starts and
  // follows the installer when it is missing.
  runtime->installed = false;
  auto* window = openWindow();
  EXPECT_EQ(manager->subscriptions, 1);
  EXPECT_TRUE(manager->openedURLs.empty()) << "the window never launches a browser";
  ASSERT_TRUE(runEventsUntil([&] { return runtime->progressSubscriptions == 1; })) << "runtime missing: followed";
  EXPECT_EQ(window->content()->pageArea(), Area::startup) << "no session yet: the start-up view";

  // Minimised and restored: the same session.
  window->showMinimized();
  window->showNormal();
  settle();
  // Still one: a second subscription would mean that restoring the window had attached to the
  // session again.
  EXPECT_EQ(manager->subscriptions, 1);

  // QPointer turns null when its object is destroyed. Here WA_DeleteOnClose is left alone, so this
  // also proves that closing frees the window.
  QPointer<BrowserAccountWindow> gone(window);
  window->close();
  ASSERT_TRUE(runEventsUntil([&] { return gone.isNull(); }));
  settle();
  // Comparing with a list of one id fails for no close as well as for a second one, from the close
  // event and the destructor, say.
  EXPECT_EQ(manager->closed, std::vector<Uuid>{kAccount});
}

// Walks one window through its pages in turn: start-up, canvas, closed, failure, install. The
// order matters, as each step starts from the phase the one before left behind.
TEST_F(WindowTest, ThePageAreaFollowsThePhase) {
  std::unique_ptr<BrowserAccountWindow> window(openWindow());
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  auto* content = window->content();
  push({BrowserEvent::Startup{BrowserStartupStage::launchingBrowser}});
  EXPECT_EQ(content->pageArea(), Area::startup);
  EXPECT_EQ(content->startupView()->headlineText(), "正在启动指纹浏览器…");
  push({BrowserEvent::Ready{{1280, 720}, "socks5://127.0.0.1:1080", false}});
  EXPECT_EQ(content->pageArea(), Area::startup) << "ready without a picture";
  push({BrowserEvent::Frame{testing::jpegOf(Qt::blue), 64, 36}});
  // Runs the decoding the frame has posted. A context that runs out of work counts as stopped, and
  // without the restart a later poll would return at once; settling then brings the picture to the
  // GUI side.
  decoder.poll();
  decoder.restart();
  settle();
  EXPECT_EQ(content->pageArea(), Area::canvas);
  EXPECT_FALSE(content->canvas()->image().isNull());
  push({BrowserEvent::Exit{0}});
  EXPECT_EQ(content->pageArea(), Area::closed);
  // Puts the session back into its starting phase, so that the error that follows counts as a
  // failed start. After Ready, an error raises at most the warning sign.
  push({BrowserEvent::Startup{BrowserStartupStage::preparingSession}});
  push({BrowserEvent::Error{"Embedded browser for account 0A1B2C3D exited during startup (code 1): Xvfb failed"}});
  EXPECT_EQ(content->pageArea(), Area::failure);
  // A sentence for the user; the browser's own words one click away.
  EXPECT_EQ(content->failureText(), "The account's browser could not start.");
  auto* details = content->failureDetailsButton();
  auto* detail = content->findChild<QLabel*>("browserFailureDetail");
  ASSERT_TRUE(details && detail);
  EXPECT_TRUE(details->isVisibleTo(window.get()));
  EXPECT_EQ(details->text(), "Show Details");
  // The button is offered, but the browser's raw message stays hidden until the click below.
  EXPECT_FALSE(detail->isVisibleTo(window.get()));
  details->click();
  EXPECT_TRUE(detail->isVisibleTo(window.get()));
  EXPECT_EQ(content->failureDetail(),
            "Embedded browser for account 0A1B2C3D exited during startup (code 1): Xvfb failed");
  // With plain text, markup inside the browser's message is shown as written and not interpreted.
  EXPECT_EQ(detail->textFormat(), Qt::PlainText);
  EXPECT_EQ(details->text(), "Hide Details");
  // Given straight to the model, without the fake runtime's stream. Install progress replaces even
  // the failure page.
  window->model()->apply(BrowserInstallProgress{BrowserInstallProgress::Phase{BrowserInstallPhase::fetchingBrowser}});
  EXPECT_EQ(content->pageArea(), Area::install);
  EXPECT_EQ(content->installView()->statusText(), "正在下载指纹浏览器（约 300–400MB）…");
  window->close();
}

// The page area is read by the page it shows: a tab opened blank and then showing the address asked (an error page
// for it among them) is named by that address, and by its title once it has one.
TEST_F(WindowTest, ThePageAreaIsNamedByThePageItShowsNotTheBlankItOpenedAt) {
  std::unique_ptr<BrowserAccountWindow> window(openWindow());
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  QWidget* canvas = window->content()->canvas();
  push({BrowserEvent::Ready{{1280, 720}, std::nullopt, false}});
  // The page list names page 0 "about:blank"; the Url and Title events that follow must update
  // that same entry, because no new list is sent.
  push({BrowserEvent::Pages{{{0, "about:blank", ""}}, 0}});
  push({BrowserEvent::Url{0, "http://127.0.0.1:9/"}});
  EXPECT_EQ(canvas->accessibleName().toStdString(), "http://127.0.0.1:9/");
  push({BrowserEvent::Title{0, "127.0.0.1"}});
  EXPECT_EQ(canvas->accessibleName().toStdString(), "127.0.0.1");
  // A tab behind the active one names nothing here; its own entry follows it.
  push({BrowserEvent::Pages{{{0, "http://127.0.0.1:9/", "127.0.0.1"}, {1, "about:blank", ""}}, 0}});
  // Page 1 is not active, so the canvas keeps its name while the stored entry of page 1 takes the
  // title.
  push({BrowserEvent::Title{1, "Other"}});
  EXPECT_EQ(canvas->accessibleName().toStdString(), "127.0.0.1");
  ASSERT_EQ(window->model()->pages().size(), 2u);
  EXPECT_EQ(window->model()->pages()[1].title, "Other");
  window->close();
}

// Expected commands are compared as whole lists, so a missing, extra or reordered command fails.
TEST_F(WindowTest, ToolbarAndTabsSendTheirCommands) {
  std::unique_ptr<BrowserAccountWindow> window(openWindow());
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  auto* content = window->content();
  content->backButton()->click();
  content->forwardButton()->click();
  // One button has two roles. Idle, its click sends Reload; after LoadState{0, true} the same
  // click sends Stop.
  EXPECT_EQ(content->stopOrReloadButton()->toolTip(), "Reload");
  content->stopOrReloadButton()->click();
  push({BrowserEvent::LoadState{0, true}});
  EXPECT_EQ(content->stopOrReloadButton()->toolTip(), "Stop loading");
  content->stopOrReloadButton()->click();
  EXPECT_EQ(sent(), (std::vector<BrowserCommand>{{BrowserCommand::Back{}},
                                                 {BrowserCommand::Forward{}},
                                                 {BrowserCommand::Reload{}},
                                                 {BrowserCommand::Stop{}}}));

  // Page ids (2 and 7) differ on purpose from positions in the strip (0 and 1), so a mix-up of the
  // two would show in the commands.
  push({BrowserEvent::Pages{{{2, "https://one.test/", "One"}}, 2}});
  EXPECT_FALSE(content->tabStrip()->isVisibleTo(window.get())) << "one page: no strip";
  push({BrowserEvent::Pages{{{2, "https://one.test/", "One"}, {7, "https://two.test/", ""}}, 7}});
  ASSERT_TRUE(content->tabStrip()->isVisibleTo(window.get()));
  EXPECT_EQ(content->tabStrip()->height(), 30);
  const auto tabs = content->tabButtons();
  ASSERT_EQ(tabs.size(), 2);
  // The titles as read, without the marks that hold their direction.
  const auto title = [](QToolButton* tab) { return tab->text().remove(QChar(0x200E)).remove(QChar(0x200F)); };
  EXPECT_EQ(title(tabs[0]), "One");
  EXPECT_EQ(title(tabs[1]), "https://two.test/") << "an untitled page shows its address";
  EXPECT_FALSE(tabs[0]->property("active").toBool());
  EXPECT_TRUE(tabs[1]->property("active").toBool());
  tabs[0]->click();
  // Position 1 holds page 7, hence CloseTab{7}; the click on position 0 before it gives
  // ActivateTab{2}.
  content->tabCloseButtons()[1]->click();
  EXPECT_EQ(sent(), (std::vector<BrowserCommand>{{BrowserCommand::ActivateTab{2}}, {BrowserCommand::CloseTab{7}}}));
  window->close();
}

// Both ways for a session to end must clear tabs and route, and a later start must be able to fill
// them again in the same window.
TEST_F(WindowTest, ASessionThatFailedOrEndedLeavesNoTabsAndNoExit) {
  const struct {
    const char* name;
    BrowserEvent end;
  } cases[] = {{"exit", {BrowserEvent::Exit{1}}},
               {"failure", {BrowserEvent::Error{"Embedded browser exited during startup"}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<BrowserAccountWindow> window(openWindow());
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* content = window->content();
    // The failure case needs a session that is still starting, or the error would not count as a
    // failed start. The exit case becomes ready further down instead.
    if (std::string_view(c.name) == "failure") push({BrowserEvent::Startup{BrowserStartupStage::preparingSession}});
    push({BrowserEvent::Pages{{{2, "https://one.test/", "One"}, {7, "https://two.test/", "Two"}}, 7}});
    if (std::string_view(c.name) == "exit") push({BrowserEvent::Ready{{}, std::nullopt, false}});
    ASSERT_TRUE(content->tabStrip()->isVisibleTo(window.get()));
    // Only the exit case has had a Ready event, and that event is what reports the direct route
    // here.
    if (std::string_view(c.name) == "exit") {
      ASSERT_TRUE(content->routeCapsule()->isVisibleTo(window.get()));
    }
    push(c.end);
    EXPECT_FALSE(content->tabStrip()->isVisibleTo(window.get()));
    EXPECT_TRUE(content->tabButtons().isEmpty());
    EXPECT_FALSE(content->routeCapsule()->isVisibleTo(window.get())) << "no \"Direct · real IP\" for a dead session";
    // A new start shows what the new session reports.
    push({BrowserEvent::Startup{BrowserStartupStage::preparingSession}});
    push({BrowserEvent::Ready{{}, std::nullopt, false}});
    // The new pages have other ids than the old ones, so two tabs here cannot be leftovers of the
    // ended session.
    push({BrowserEvent::Pages{{{1, "https://a.test/", "A"}, {3, "https://b.test/", "B"}}, 1}});
    EXPECT_EQ(content->tabButtons().size(), 2);
    EXPECT_TRUE(content->routeCapsule()->isVisibleTo(window.get()));
    window->close();
  }
}

// Each visible part of the window: where it is, how large, and the text it shows.
std::vector<std::string> partsShown(QWidget* window) {
  std::vector<std::string> parts;
  for (QWidget* part : window->findChildren<QWidget*>()) {
    if (!part->isVisibleTo(window)) continue;
    // Mapped to the window, since a widget's own position is relative to its parent and would miss
    // a parent that moved.
    const QRect box(part->mapTo(window, QPoint(0, 0)), part->size());
    const auto* label = qobject_cast<QLabel*>(part);
    parts.push_back(QStringLiteral("%1 %2,%3 %4x%5 %6")
                        .arg(part->metaObject()->className())
                        .arg(box.x())
                        .arg(box.y())
                        .arg(box.width())
                        .arg(box.height())
                        .arg(label ? label->text() : QString())
                        .toStdString());
  }
  return parts;
}

// An appearance switched while the window is open recolours every text of every page: none keeps the old one's ink,
// and nothing moves or changes its words (only colours change, so nothing is laid out anew under the user).
TEST_F(WindowTest, EveryTextFollowsAnAppearanceSwitchedWhileOpen) {
  const QPalette before = QApplication::palette();
  // The start-up card before any step is done, and with three done (their status word in green).
  const BrowserEvent pages[] = {{BrowserEvent::Startup{BrowserStartupStage::preparingSession}},
                                {BrowserEvent::Startup{BrowserStartupStage::renderingPage}},
                                {BrowserEvent::Error{"Embedded browser exited during startup"}},
                                {BrowserEvent::Exit{0}}};
  // Both directions are needed: an ink left over from light is faint on dark, and the reverse.
  for (const bool toDark : {true, false}) {
    for (const auto& page : pages) {
      SCOPED_TRACE(toDark ? "light to dark" : "dark to light");
      // The old appearance is set before the window opens, so its texts are first coloured for it
      // and the switch happens to a live window.
      QApplication::setPalette(toDark ? lightPalette() : darkPalette());
      std::unique_ptr<BrowserAccountWindow> window(openWindow());
      window->setAttribute(Qt::WA_DeleteOnClose, false);
      push(page);
      settle();
      // Taken after the page has settled and before the switch, so a difference later on comes
      // from the switch alone.
      const auto shown = partsShown(window.get());
      QApplication::setPalette(toDark ? darkPalette() : lightPalette());
      settle();
      EXPECT_EQ(partsShown(window.get()), shown);
      // Against the fill each text stands on as drawn (the checklist's grey, the card's face), not the window's.
      const auto faint = lowContrastTexts(window.get());
      // The guard in the message avoids front() on an empty list, which the streamed text would
      // otherwise evaluate even when the check passes.
      EXPECT_TRUE(faint.empty()) << "below 4.5:1: " << (faint.empty() ? "" : faint.front());
      window->close();
    }
  }
  QApplication::setPalette(before);
}

TEST_F(WindowTest, InARightToLeftWindowATabCutsAnAddressAtItsRightEnd) {
  // Set before the window is built, so the window and its tabs start out right to left.
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  std::unique_ptr<BrowserAccountWindow> window(openWindow());
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  // Long enough not to fit in a tab; the test relies on its being cut.
  const std::string address = "https://accounts.example.test/signin/v2/challenge/password?continue=inbox";
  push({BrowserEvent::Pages{{{1, address, ""}, {2, "https://b.test/", "\u05d3\u05d5\u05d0\u05e8"}}, 1}});
  const auto tabs = window->content()->tabButtons();
  ASSERT_EQ(tabs.size(), 2);
  // What the tab paints first from the left, read off the screen's pixels: the tall stem of the address's "h", or the low dots
  // of an ellipsis (shorter than an x).
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  settle();
  // Finds the leftmost painted columns of the tab and measures how tall their ink is. Taller than
  // an x means a letter stem, so the address starts there; lower means the dots of an ellipsis.
  const auto ellipsisIsRightOfTheStart = [&window](QToolButton* tab) {
    // From the screen: a widget rendered on its own is painted in its own direction and hides the fault.
    const QPoint at = tab->mapTo(window.get(), QPoint(0, 0));
    const QImage image =
        window->screen()->grabWindow(window->winId(), at.x(), at.y(), tab->width(), tab->height()).toImage();
    const int middle = image.height() / 2;
    // A point near the left edge at half height stands for the tab's background, and ink is judged
    // against it.
    const QColor face = image.pixelColor(1, middle);
    const auto inked = [&](int x, int y) {
      const QColor c = image.pixelColor(x, y);
      // The threshold works for dark text on light and light on dark, and leaves out faint shades
      // close to the background.
      return std::abs(c.lightness() - face.lightness()) > 60;
    };
    const auto columnInked = [&](int x) {
      for (int y = 0; y < image.height(); ++y)
        if (inked(x, y)) return true;
      return false;
    };
    // Skips the outermost columns, where the tab's edge and the sampled background point lie.
    int first = 2;
    while (first < image.width() && !columnInked(first)) ++first;
    int top = image.height(), bottom = -1;
    // Three columns are taken together, so a stem whose first column is only partly inked is still
    // measured in full.
    for (int x = first; x < std::min(first + 3, image.width()); ++x)
      for (int y = 0; y < image.height(); ++y)
        if (inked(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
    // With an x-height of 8, a stem on rows 6 to 16 measures 11 and gives true; dots on rows 15
    // and 16 measure 2 and give false. Without ink, bottom stays -1 and the answer is false.
    if (bottom >= 0) return bottom - top + 1 > tab->fontMetrics().xHeight();
    return false;
  };
  // Makes sure there is an ellipsis at all; on an uncut address the pixel check would prove
  // nothing about where the cut is.
  ASSERT_GE(tabs[0]->text().indexOf(QChar(0x2026)), 0) << "the address is cut";
  EXPECT_TRUE(ellipsisIsRightOfTheStart(tabs[0])) << "an address reads from the left, cut on the right";
  EXPECT_EQ(tabs[1]->layoutDirection(), Qt::RightToLeft) << "a right-to-left title keeps its direction";
  window->close();
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(WindowTest, TheAddressFieldBelongsToTheUserWhileFocusedAndReturnNavigates) {
  std::unique_ptr<BrowserAccountWindow> window(openWindow());
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // Keyboard focus goes only to an active window, and the editing state below depends on it.
  window->activateWindow();
  auto* field = window->content()->addressField();
  push({BrowserEvent::Url{0, "https://page.test/"}});
  EXPECT_EQ(field->text(), "https://page.test/");

  field->setFocus();
  settle();
  // The rest of the test means nothing unless the model knows that the user is editing.
  ASSERT_TRUE(window->model()->isEditingAddress());
  QTest::keyClicks(field, "x");
  // Arrives during editing: the model takes the new address, but the field shows it only once
  // focus is lost.
  push({BrowserEvent::Url{0, "https://moved.test/"}});
  EXPECT_EQ(field->text(), "https://page.test/x") << "the page does not overwrite what is typed";
  field->clearFocus();
  settle();
  EXPECT_EQ(field->text(), "https://moved.test/") << "leaving the field restores the page's address";

  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, " example.test ");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(field->text(), "https://example.test");
  EXPECT_EQ(sent(), (std::vector<BrowserCommand>{{BrowserCommand::Navigate{"https://example.test"}}}));
  EXPECT_FALSE(field->hasFocus());
  EXPECT_EQ(field->text(), "https://example.test") << "the focus loss after Return keeps the address";
  window->close();
}

TEST_F(WindowTest, ThePageDialogIsAnsweredOnceAndDismissedWhenClosedWithoutAnswer) {
  std::unique_ptr<BrowserAccountWindow> window(openWindow());
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  auto* content = window->content();
  push({BrowserEvent::Dialog{BrowserDialogKind::prompt, "Name?", "Ada"}});
  // This pointer is used only until the answer; after settling, the content is asked again, since
  // the sheet is then gone.
  auto* sheet = content->dialogSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->titleText(), "页面输入");
  ASSERT_NE(sheet->promptField(), nullptr);
  EXPECT_EQ(sheet->promptField()->text(), "Ada");
  sheet->promptField()->setText("Grace");
  sheet->okButton()->click();
  settle();
  // The accept carries the edited text, not the default "Ada" the page proposed.
  EXPECT_EQ(sent(), (std::vector<BrowserCommand>{{BrowserCommand::DialogAccept{"Grace"}}}));
  EXPECT_EQ(content->dialogSheet(), nullptr);

  push({BrowserEvent::Dialog{BrowserDialogKind::confirm, "Leave?", std::nullopt}});
  ASSERT_NE(content->dialogSheet(), nullptr);
  // Only a prompt has a text field; for other kinds the accessor gives null, so callers have to
  // check.
  EXPECT_EQ(content->dialogSheet()->promptField(), nullptr);
  content->dialogSheet()->reject();  // Escape or the close box
  settle();
  EXPECT_EQ(sent(), (std::vector<BrowserCommand>{{BrowserCommand::DialogDismiss{}}}));

  push({BrowserEvent::Dialog{BrowserDialogKind::alert, "Hi", std::nullopt}});
  content->dialogSheet()->cancelButton()->click();
  settle();
  // A cancel both answers and closes the sheet, so a close handler that answered again would show
  // up here as a second dismiss.
  EXPECT_EQ(sent(), (std::vector<BrowserCommand>{{BrowserCommand::DialogDismiss{}}})) << "exactly one answer";
  window->close();
}

TEST_F(WindowTest, TheProxyExitLineNamesTheRoute) {
  MailAccount bound = account("bound@mail.test");
  // The line shown is built from the source and the node, "Clash Subscription • node-7"; "Work"
  // does not appear in it.
  bound.proxyBinding = AccountProxyBinding{Uuid::random(), "Work", "node-7", "Clash Subscription", std::nullopt};
  struct Case {
    const char* name;
    std::optional<MailAccount> account;
    std::optional<BrowserEvent> event;
    bool routeShown;
    QString routeText;
  };
  // What the browser reports outranks the account's binding: the last two cases use the same bound
  // account, yet show the reported proxy or "Direct · real IP". Plain "Direct" is for an account
  // without binding before the browser has reported.
  const Case cases[] = {
      {"nothing known", std::nullopt, std::nullopt, false, ""},
      {"an account without binding", account("direct@mail.test"), std::nullopt, true, "Direct"},
      {"a bound account", bound, std::nullopt, true, "Clash Subscription • node-7"},
      {"the browser's proxy", bound, BrowserEvent{BrowserEvent::Ready{{}, "socks5://127.0.0.1:9", false}}, true,
       "socks5://127.0.0.1:9"},
      {"a direct browser", bound, BrowserEvent{BrowserEvent::Ready{{}, std::nullopt, false}}, true, "Direct · real IP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without an account the list is empty, which leaves the route unknown and its capsule hidden.
    saved = c.account ? std::vector<MailAccount>{*c.account} : std::vector<MailAccount>{};
    std::unique_ptr<BrowserAccountWindow> window(openWindow());
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (c.event) push(*c.event);
    auto* route = window->content()->routeCapsule();
    EXPECT_EQ(route->isVisibleTo(window.get()), c.routeShown);
    if (c.routeShown) {
      EXPECT_EQ(route->text(), c.routeText);
    }
    window->close();
  }
}

// The toolbar's warning sign shows only when something the user asked for failed, and then says in the window's
// language what to do: a page picture the engine missed after the page loaded is no warning, a session that failed
// to start has its own page, and the engine's words never reach the window.
TEST_F(WindowTest, TheWarningSignSaysWhatTheUserCanDoInTheirLanguage) {
  // After Ready a failed action raises the sign, while in the starting phase the same kind of
  // error does not; the cases are built from these two openings.
  const BrowserEvent ready{BrowserEvent::Ready{{1280, 720}, std::nullopt, false}};
  const BrowserEvent starting{BrowserEvent::Startup{BrowserStartupStage::preparingSession}};
  struct Case {
    const char* name;
    std::vector<BrowserEvent> events;
    bool shown;
  };
  // The message's beginning decides between silent and shown: "screenshot failed" never raises the
  // sign here, "navigate failed" and "command failed" do. A later page load or exit takes a raised
  // sign away again.
  const Case cases[] = {
      {"a missed picture after the page loaded",
       {ready, {BrowserEvent::Error{"screenshot failed: Not attached to an active page"}}},
       false},
      {"a missed picture while starting",
       {starting, {BrowserEvent::Error{"screenshot failed: Not attached to an active page"}}},
       false},
      {"an action that failed",
       {ready, {BrowserEvent::Error{"navigate failed: Cannot navigate to invalid URL"}}},
       true},
      {"a command that could not be written", {ready, {BrowserEvent::Error{"command failed: Broken pipe"}}}, true},
      {"a page loading since",
       {ready, {BrowserEvent::Error{"click failed: No node with given id"}}, {BrowserEvent::LoadState{0, true}}},
       false},
      {"a session that failed to start", {starting, {BrowserEvent::Error{"browser start failed: no display"}}}, false},
      {"a session that ended after a failure",
       {ready, {BrowserEvent::Error{"click failed: No node with given id"}}, {BrowserEvent::Exit{1}}},
       false},
  };
  for (const std::string code : {"de", "he"}) {
    InstalledSource language(std::make_shared<FixedSource>(builtInStringTable(code), code));
    const QString what = L10n::text("The last action in the browser did not complete.");
    const QString remedy = L10n::text("Try it again, or reload the page.");
    // Without a real translation, the comparisons below would set English against English and
    // pass.
    ASSERT_NE(remedy, QStringLiteral("Try it again, or reload the page.")) << code << " has the words";
    for (const auto& c : cases) {
      SCOPED_TRACE(code + ": " + c.name);
      std::unique_ptr<BrowserAccountWindow> window(openWindow());
      window->setAttribute(Qt::WA_DeleteOnClose, false);
      for (const auto& event : c.events) push(event);
      QLabel* sign = window->content()->errorSign();
      EXPECT_EQ(sign->isVisibleTo(window.get()), c.shown);
      if (c.shown) {
        // A screen reader gets the same two sentences as the tooltip: what happened as the name,
        // the remedy as the description.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(sign);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), what.toStdString());
        EXPECT_EQ(accessible->text(QAccessible::Description).toStdString(), remedy.toStdString());
        // The tooltip holds HTML, so the expected words are escaped the same way before the
        // search.
        EXPECT_TRUE(sign->toolTip().contains(what.toHtmlEscaped())) << sign->toolTip().toStdString();
        EXPECT_TRUE(sign->toolTip().contains(remedy.toHtmlEscaped())) << sign->toolTip().toStdString();
        // Both shown cases have "failed" in the engine's message, so finding the word would mean
        // that the raw message leaked through.
        EXPECT_FALSE(sign->toolTip().contains(QStringLiteral("failed"))) << sign->toolTip().toStdString();
      }
      window->close();
    }
  }
}

// At its smallest, in German and in larger fonts than the window's least size was set for, every text of the
// window (toolbar, account and route, the start-up card) shows whole: the window grows to what they need.
TEST_F(WindowTest, AtItsSmallestEveryTextStaysWholeInLargerFonts) {
  InstalledSource german(std::make_shared<FixedSource>(builtInStringTable("de"), "de"));
  // A long name and address, so the account capsule asks for much room in the toolbar.
  saved = {account("margaret.hamilton@example-mail.org", "Margaret Hamilton")};
  const QFont before = QApplication::font();
  for (const int pixels : {12, 18, 22}) {
    SCOPED_TRACE(pixels);
    // Copied from the original font each round, so no size builds on the one before.
    QFont font = before;
    font.setPixelSize(pixels);
    QApplication::setFont(font);
    std::unique_ptr<BrowserAccountWindow> window(openWindow());
    // The minimum is read after opening, when the window has worked out what its texts need in
    // this font.
    window->resize(window->minimumSize());
    settle();
    const auto cut = clippedTexts(window.get());
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
  }
  QApplication::setFont(before);
}

TEST(BrowserRouteLabel, KnownSourceNamesAreLocalisedAloneOrBeforeTheSeparator) {
  InstalledSource source(std::make_shared<FixedSource>(
      std::make_shared<MapTable>(std::map<std::string, std::string, std::less<>>{
          {"Direct", "Direkt"}, {"Clash Subscription", "Clash-Abo"}, {"Manual SOCKS5", "SOCKS5 manuell"}}),
      "de"));
  // Only the part before the first bullet (the bytes E2 80 A2) is looked up: "Clash Subscription •
  // node • b" becomes "Clash-Abo • node • b". Names without an entry, such as "Other", stay as
  // they are.
  const std::pair<std::string, std::string> cases[] = {
      {"Direct", "Direkt"},
      {"Clash Subscription \xE2\x80\xA2 node \xE2\x80\xA2 b", "Clash-Abo \xE2\x80\xA2 node \xE2\x80\xA2 b"},
      {"Manual SOCKS5", "SOCKS5 manuell"},
      {"Other \xE2\x80\xA2 node", "Other \xE2\x80\xA2 node"},
      {"socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080"},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(browserRouteLabel(text), label) << text;
  // With neither a proxy nor an account there is no route text at all; with both, the browser's
  // proxy wins.
  EXPECT_EQ(browserRouteText(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(browserRouteText("socks5://a:1", account("x@mail.test")), "socks5://a:1");
}

TEST(BrowserProgressTexts, EachStageShowsItsStepsCountAndSummary) {
  struct Case {
    BrowserStartupStage stage;
    QString headline, count, summary;
    QStringList statuses;
  };
  // The running step is not counted as done: the first stage gives 0/4 with one step in progress,
  // and renderingPage gives 3/4 with the fourth in progress.
  const Case cases[] = {
      {BrowserStartupStage::preparingSession,
       "正在准备隔离浏览器…",
       "已完成 0/4 项",
       "正在读取会话配置",
       {"进行中", "等待中", "等待中", "等待中"}},
      {BrowserStartupStage::renderingPage,
       "浏览器已启动，正在准备画面…",
       "已完成 3/4 项",
       "浏览器环境已就绪",
       {"已完成", "已完成", "已完成", "进行中"}},
  };
  qtWidgetsTestApp();
  for (const auto& c : cases) {
    BrowserStartupProgressView view;
    view.setStage(c.stage);
    EXPECT_EQ(view.headlineText(), c.headline);
    EXPECT_EQ(view.countText(), c.count);
    EXPECT_EQ(view.summaryText(), c.summary);
    EXPECT_EQ(view.statusTexts(), c.statuses);
    EXPECT_EQ(view.accessibleName(), "浏览器启动进度");
    // Position 4 of the count is its first digit: in "已完成 3/4 项" three characters and a space come
    // before it, so mid(4, 1) is "3". This holds only while the count has one digit.
    EXPECT_EQ(view.accessibleDescription(), "已完成 " + c.count.mid(4, 1) + " 项，" + c.summary);
  }
  // A language that translates the keys shows its texts.
  InstalledSource source(std::make_shared<FixedSource>(
      std::make_shared<MapTable>(
          std::map<std::string, std::string, std::less<>>{{"正在准备隔离浏览器…", "Preparing the isolated browser…"}}),
      "en"));
  // The Chinese sentences are themselves the lookup keys. The table knows only the first, so the
  // second stage shows its key unchanged.
  EXPECT_EQ(browserStartupHeadline(BrowserStartupStage::preparingSession), "Preparing the isolated browser…");
  EXPECT_EQ(browserStartupHeadline(BrowserStartupStage::loadingFingerprint), "正在加载账号指纹…");
}

}  // namespace
}  // namespace tolvanic
