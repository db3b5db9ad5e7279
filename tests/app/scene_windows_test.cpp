/*
 * Drives the application's windows inside the test process: it triggers actions, closes windows
 * and writes preferences, then checks what the windows show. Most tests build a ShellFixture, take
 * AppScenes from its AppShell and find menu actions by object name, which translation leaves
 * alone. A preference written to the shared UserDefaults reaches windows that are already open.
 * Where Qt queues the work, events have to run between an action and its check; the quit test runs
 * the real event loop for this. The background service test swaps the empty environment for a
 * seeded one, and the account editor test uses AppScenes without a shell.
 */
#include "app/scene_windows.h"

#include <gtest/gtest.h>

#include <QLayout>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/app_shell.h"
#include "app/application_icon.h"
#include "app/bounded_shutdown.h"
#include "seeded_workspace.h"
#include "support/temp_dir.h"
#include "ui/messages/compose_discard_question.h"
#include "ui/messages/compose_view.h"
#include "ui/support/l10n.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

// The application object over an empty environment (the scenes read none of its services yet) and preferences in
// a temporary file.
struct ShellFixture {
  QTemporaryDir folder;
  AppEnvironment environment;
  std::shared_ptr<UserDefaults> defaults;
  // Declared last so that it is destroyed first, while the preferences, the environment and the
  // temporary folder still exist.
  std::unique_ptr<AppShell> shell;

  ShellFixture() {
    // Qt needs its application object before the first widget is made, so this comes before the
    // shell.
    qtWidgetsTestApp();
    // The tests keep this same object and write to it later, which is how they change language and
    // appearance under a running shell.
    defaults = std::make_shared<UserDefaults>(folder.filePath("Tolvanic.ini"));
    shell = std::make_unique<AppShell>(environment, defaults);
  }
};

TEST(AppScenes, OneSettingsWindowAndOneBrowserWindowPerAccount) {
  ShellFixture fixture;
  auto& scenes = fixture.shell->scenes();
  MainWindow* main = scenes.openMainWindow();
  EXPECT_EQ(main->windowTitle(), "Tolvanic");
  // The least size below the menu bar, which the default fonts' content does not outgrow.
  const auto belowMenuBar = [](QWidget* window) {
    // Layout work still queued would leave the minimum size and the menu bar's height out of date.
    runPendingEvents();
    const auto* bar = window->findChild<QMenuBar*>();
    // The bar's height depends on fonts and on how its entries wrap at this width, so it is taken
    // off. With a bar 25 high, a minimum of 1200x785 gives 1200x760. A window without a bar loses
    // nothing.
    return window->minimumSize() - QSize(0, bar ? bar->heightForWidth(window->width()) : 0);
  };
  EXPECT_EQ(belowMenuBar(main), QSize(1200, 760));

  auto* settingsAction = main->findChild<QAction*>("app.settings");
  ASSERT_NE(settingsAction, nullptr);
  EXPECT_EQ(settingsAction->text(), QString::fromUtf8("Settings\u2026"));
  EXPECT_EQ(settingsAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  settingsAction->trigger();
  QWidget* settings = scenes.settingsWindow();
  ASSERT_NE(settings, nullptr);
  settingsAction->trigger();
  EXPECT_EQ(scenes.settingsWindow(), settings) << "asking again brings the same window forward";
  EXPECT_EQ(settings->windowTitle(), "Settings");
  EXPECT_EQ(belowMenuBar(settings), QSize(800, 500));

  const auto first = Uuid::random();
  QWidget* browser = scenes.showBrowserWindow(first);
  EXPECT_EQ(scenes.showBrowserWindow(first), browser);
  // A fresh id is another account, so the count becomes 2, although three calls were made.
  scenes.showBrowserWindow(Uuid::random());
  EXPECT_EQ(scenes.browserWindowCount(), 2u);
  browser->close();
  runPendingEvents();
  EXPECT_EQ(scenes.browserWindowCount(), 1u);
  // Compared with null and not with the old pointer, since a new window could be given the address
  // of a deleted one.
  EXPECT_NE(scenes.showBrowserWindow(first), nullptr) << "a closed window opens again";
}

// Closing the main window while Settings is open leaves Settings alone: its own menu quits (by its shortcut too) and
// brings a main window back, as the browser window's does.
TEST(AppScenes, EveryWindowQuitsAndAWindowLeftAloneReachesAMainWindow) {
  ShellFixture fixture;
  auto& scenes = fixture.shell->scenes();
  int quits = 0;
  // Counts requests and so tells the two routes apart: the shortcut in Settings brings it to 1,
  // the browser window's menu action to 2.
  QObject::connect(&scenes, &AppScenes::quitRequested, [&quits] { ++quits; });
  scenes.openMainWindow()->close();
  QWidget* settings = scenes.showSettings();
  runPendingEvents();
  // Needed for the checks below: with a main window still open, a count of 1 would not show that
  // the action made one.
  ASSERT_TRUE(scenes.mainWindows().isEmpty());

  auto* quit = settings->findChild<QAction*>("app.quit");
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Qt matches a window's shortcuts against the active window, so the key click needs Settings to
  // be active first.
  QApplication::setActiveWindow(settings);
  QTest::keyClick(settings, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 1) << "the Quit shortcut works in the Settings window";

  auto* mainWindow = settings->findChild<QAction*>("app.mainWindow");
  ASSERT_NE(mainWindow, nullptr);
  mainWindow->trigger();
  EXPECT_EQ(scenes.mainWindows().size(), 1);
  mainWindow->trigger();
  EXPECT_EQ(scenes.mainWindows().size(), 1) << "an open main window is brought forward, not doubled";

  QWidget* browser = scenes.showBrowserWindow(Uuid::random());
  browser->findChild<QAction*>("app.quit")->trigger();
  EXPECT_EQ(quits, 2);
  EXPECT_NE(browser->findChild<QAction*>("app.settings"), nullptr);
}

// Quit with a message being written asks as closing its form does: Keep Editing (Return) keeps the application
// running with the form and its text; Discard lets the quit go on to its end.
TEST(AppScenes, QuittingWithUnsentTextAsksAndGoesOnOnlyOnDiscard) {
  using namespace testing_messages;
  ShellFixture fixture;
  auto& scenes = fixture.shell->scenes();
  MainWindow* main = scenes.openMainWindow();
  GuiExecutorContext gui;
  // The form deletes itself on close, so it is held by a QPointer, which becomes null instead of
  // dangling.
  QPointer<ComposeView> form =
      new ComposeView(ComposeContext(), ComposeFromScope::all(), {}, nullptr, gui.executor(), nullptr, main);
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->show();
  // Gives the form something unsent, which is what makes the quit ask.
  QTest::keyClicks(form->findChild<QLineEdit*>("toField"), "ann@example.org");
  QAction* quit = main->findChild<QAction*>("app.quit");
  ASSERT_NE(quit, nullptr);

  DiscardQuestionSeen seen;
  bool keptAfterFirstAnswer = false;
  DiscardQuestionAnswerer answerer(
      [&](QMessageBox& box) {
        // The first question gets Return and keeps the form; the next gets Discard. Any further
        // question would also be discarded, but the count of 2 checked at the end would then fail.
        if (seen.times == 1) {
          DiscardQuestionAnswerer::pressReturn(box);
          // The quit is refused once the form stays; the form is asked again by the next one.
          QTimer::singleShot(0, form, [&] {
            // Runs from a zero timer, after the answer has returned, so it sees the state the
            // refused quit left behind. The second quit starts here because the test's own thread
            // is inside exec().
            keptAfterFirstAnswer = form && form->isVisible() && main->isVisible();
            quit->trigger();
          });
        } else {
          DiscardQuestionAnswerer::clickDiscard(box);
        }
      },
      seen);
  // Queued so that the quit happens once exec() is running; before that there is no event loop for
  // it to end.
  QTimer::singleShot(0, quit, &QAction::trigger);
  QTimer hang;  // a hang fails
  hang.setSingleShot(true);
  // Exit code 1 tells a timeout from a completed quit, for which exec() returns 0.
  QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  hang.start(std::chrono::seconds(60));
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(seen.times, 2);
  EXPECT_TRUE(keptAfterFirstAnswer);
  // Both outcomes count as closed, because deletion on close is deferred and the form may still
  // exist, hidden, when the loop ends.
  EXPECT_TRUE(form.isNull() || !form->isVisible());
}

// A right-to-left menu shows the shortcut in its own order, with Qt's modifier names in the interface language; the
// marks that keep the order are drawn only, never part of the item's text that a screen reader reads.
TEST(AppScenes, ShortcutsReadLeftToRightInARightToLeftMenu) {
  ShellFixture fixture;
  auto& scenes = fixture.shell->scenes();
  MainWindow* main = scenes.openMainWindow();
  auto* settingsAction = main->findChild<QAction*>("app.settings");
  const auto* mainMenu = main->findChild<AppMenuList*>();
  ASSERT_NE(mainMenu, nullptr);
  const QKeySequence settingsKeys(Qt::CTRL | Qt::Key_Comma);

  // No events are run before the checks, so the new language has to be in effect by the time
  // setString returns.
  fixture.defaults->setString("tolvanic.ui.language", "de");
  EXPECT_EQ(settingsKeys.toString(QKeySequence::NativeText), "Strg+,") << "Qt's German modifier names";
  EXPECT_EQ(settingsAction->text(), QString::fromUtf8("Einstellungen\u2026"));
  // In a menu item's text, Qt takes what follows the tab as the shortcut column.
  EXPECT_EQ(mainMenu->shownText(settingsAction), QString::fromUtf8("Einstellungen\u2026\tStrg+,"));

  fixture.defaults->setString("tolvanic.ui.language", "he");
  // U+200E is the invisible left-to-right mark. One on each side of the shortcut keeps its parts
  // in order within right-to-left text.
  const QString leftToRight(QChar(0x200E));
  const QString hebrewSettings = QString::fromUtf8("\u05D4\u05D2\u05D3\u05E8\u05D5\u05EA\u2026");
  EXPECT_EQ(settingsAction->text(), hebrewSettings);
  EXPECT_EQ(mainMenu->shownText(settingsAction),
            hebrewSettings + u'\t' + leftToRight + settingsKeys.toString(QKeySequence::NativeText) + leftToRight);
  QWidget* settings = scenes.showSettings();
  const auto* quit = settings->findChild<QAction*>("app.quit");
  const auto* settingsMenu = settings->findChild<AppMenuList*>();
  ASSERT_NE(settingsMenu, nullptr);
  EXPECT_EQ(quit->text(), L10n::text("Quit"));
  EXPECT_TRUE(settingsMenu->shownText(quit).endsWith(
      leftToRight + QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText) + leftToRight))
      << settingsMenu->shownText(quit).toStdString();

  fixture.defaults->setString("tolvanic.ui.language", "en");
  EXPECT_EQ(settingsAction->text(), QString::fromUtf8("Settings\u2026"));
  // Coming back from Hebrew, the drawn text has to lose the marks as well as the translation.
  EXPECT_EQ(mainMenu->shownText(settingsAction), QString::fromUtf8("Settings\u2026\tCtrl+,"));
  EXPECT_EQ(settingsKeys.toString(QKeySequence::NativeText), "Ctrl+,");
}

TEST(AppShell, LanguageAndAppearanceApplyToOpenWindowsAtOnce) {
  ShellFixture fixture;
  auto& scenes = fixture.shell->scenes();
  MainWindow* main = scenes.openMainWindow();
  QWidget* settings = scenes.showSettings();
  auto* settingsAction = main->findChild<QAction*>("app.settings");

  fixture.defaults->setString("tolvanic.ui.language", "de");
  EXPECT_EQ(settings->windowTitle(), "Einstellungen");
  EXPECT_EQ(settingsAction->text(), QString::fromUtf8("Einstellungen\u2026"));
  EXPECT_EQ(main->windowTitle(), "Tolvanic") << "the main window's title is never translated";
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);

  fixture.defaults->setString("tolvanic.ui.language", "he");
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
  EXPECT_TRUE(settings->isRightToLeft());
  fixture.defaults->setString("tolvanic.ui.language", "system");
  // Only the prefix is checked, as the rest depends on the language of the machine running the
  // test.
  EXPECT_EQ(fixture.shell->l10n().languageIdentity().rfind("system-", 0), 0u);

  fixture.defaults->setString("tolvanic.ui.appearance", "dark");
  // Unlike the language, the appearance is checked after events have run.
  runPendingEvents();
  // Lightness runs from 0 to 255, so the bounds 60 and 200 accept a range of dark and light themes
  // without fixing exact colours.
  EXPECT_LT(settings->palette().color(QPalette::Window).lightness(), 60);
  fixture.defaults->setString("tolvanic.ui.appearance", "light");
  runPendingEvents();
  EXPECT_GT(settings->palette().color(QPalette::Window).lightness(), 200);
}

TEST(AppShell, ADeepLinkBringsTheMainWindowForwardWithoutASecondOne) {
  ShellFixture fixture;
  auto& scenes = fixture.shell->scenes();
  fixture.shell->handleOpenURL(QUrl("tolvanic://message?account=x"));
  EXPECT_EQ(scenes.mainWindows().size(), 1) << "with none open, the link opens one";
  fixture.shell->handleOpenURL(QUrl("tolvanic://message?account=x"));
  // Neither a repeated link nor an address of another scheme may add a window, so the count stays
  // at 1.
  fixture.shell->handleOpenURL(QUrl("https://example.com"));
  EXPECT_EQ(scenes.mainWindows().size(), 1);
}

// The composition builds the background services stopped; the main window's first showing starts them all: the
// outbox drain, the rotation scheduler and the subscription refresh service.
TEST(AppShell, TheMainWindowsFirstShowingStartsTheBackgroundServices) {
  qtWidgetsTestApp();
  TempDir temp;
  AppEnvironment environment = seeded::environment(temp.path());
  const auto core = environment.core->get_executor();
  const auto started = [&] {
    // Each service is asked on the core executor and not from the test's thread. The results keep
    // this order: drain, scheduler, subscriptions.
    return std::vector<bool>{
        runOnExecutor(core, [drain = environment.outboxDrain] { return drain->isRunning(); }),
        runOnExecutor(core, [scheduler = environment.scheduler] { return scheduler->isStarted(); }),
        runOnExecutor(core, [refresh = environment.subscriptionRefresh] { return refresh->isStarted(); })};
  };
  const std::vector<bool> none(3, false), all(3, true);
  GuiExecutorContext gui;
  {
    // The inner block destroys the shell before the environment it uses is stopped.
    AppShell shell(environment,
                   std::make_shared<UserDefaults>(QString::fromStdString((temp.path() / "Tolvanic.ini").string())),
                   nullptr, &gui);
    EXPECT_EQ(started(), none) << "started before any window";
    shell.start();
    // Starting is not finished when start() returns, so events are run until all three report true
    // or the wait gives up.
    EXPECT_TRUE(runEventsUntil([&] { return started() == all; }))
        << "drain, scheduler, subscriptions: " << ::testing::PrintToString(started());
  }
  EXPECT_EQ(stopEnvironment(environment), ShutdownOutcome::finished);
}

TEST(ApplicationIcon, TheFirstExistingCandidateDecides) {
  qtWidgetsTestApp();
  QTemporaryDir folder;
  const QString broken = folder.filePath("broken.png");
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not an image");
  // Closing flushes the text to disk, so the icon loader finds a file that exists but cannot be
  // decoded.
  file.close();
  const QString real = QStringLiteral(TOLVANIC_TEST_LOGO);

  QApplication::setWindowIcon(QIcon());
  // The missing file is passed over and the broken one decides, so the result is false even though
  // a good image follows. With the last two swapped, the good image decides and the result is
  // true.
  EXPECT_FALSE(applyApplicationIcon({folder.filePath("missing.png"), broken, real}));
  EXPECT_TRUE(QApplication::windowIcon().isNull()) << "a broken first file leaves the icon unchanged";
  EXPECT_TRUE(applyApplicationIcon({folder.filePath("missing.png"), real, broken}));
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  EXPECT_TRUE(applyApplicationIcon(applicationIconCandidates())) << "the built-in icon";
}

}  // namespace
}  // namespace tolvanic

namespace tolvanic {
namespace {

TEST(AppScenes, AccountEditorOpensOnceInAWindowOfItsOwn) {
  qtWidgetsTestApp();
  // Made without a shell, so no editor factory is set yet and the fallback to Settings can be
  // seen.
  AppScenes scenes;
  EXPECT_EQ(scenes.showAccountEditor(), scenes.showSettings()) << "without an editor the Settings window shows";
  int built = 0;
  scenes.setAccountEditorFactory([&] {
    ++built;
    return new QWidget;
  });
  QWidget* editor = scenes.showAccountEditor();
  EXPECT_NE(editor, scenes.settingsWindow());
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(scenes.showAccountEditor(), editor);
  EXPECT_EQ(built, 1);
  // Titled for what it is for until the form names what it holds (the account it has saved).
  EXPECT_EQ(editor->windowTitle(), "Add Account");
  // The first item in the window's layout is the form the factory built; changing its title has to
  // change the window's.
  QWidget* form = editor->layout()->itemAt(0)->widget();
  ASSERT_NE(form, nullptr);
  form->setWindowTitle(QStringLiteral("ada@example.org"));
  EXPECT_EQ(editor->windowTitle(), "ada@example.org");
  editor->close();  // deleted on close: the next one is new
  // A plain run of pending events can leave deferred deletions waiting, so they are sent
  // explicitly. The old editor is then gone and the factory is called a second time.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  scenes.showAccountEditor();
  EXPECT_EQ(built, 2);
}

}  // namespace
}  // namespace tolvanic
