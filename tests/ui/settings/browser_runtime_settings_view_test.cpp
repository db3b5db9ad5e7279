/*
 * Drives the browser runtime settings pane on the GUI thread against an installer and a browser
 * manager that are both scripted. The fixture opens a pane and runs events until its manifest has
 * loaded; a test then starts a reinstall, which publishes its reports and stops at an event. While
 * it is held there, the test looks at the log, the buttons and the running state, then sets the
 * event and checks how the pane settles. Other tests cover the log's line limit, redrawing on a
 * language change, and the confirmation that precedes deleting an account's browser data.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "async/async_queue.h"
#include "domain/deferred_localized_text.h"
#include "ui/settings/browser_runtime_settings_view.h"
#include "ui/support/destructive_look.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/language_follower.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

// An installer that publishes a scripted report list when the installation starts, then waits for the test.
class ScriptedInstaller final : public BrowserRuntimeManaging {
 public:
  // Answers both queries below. It changes only when an installation succeeds, so after a failed
  // one the pane still reads "Not installed".
  std::optional<BrowserRuntimeManifest> installed;
  std::vector<BrowserInstallProgress> reports;
  std::optional<BrowserRuntimeManifest> outcome;  // none: the installation fails
  // Holds installRuntime open. Until a test sets it the installation stays unfinished, which gives
  // time to inspect the pane halfway.
  AsyncEvent finish;
  int installs = 0;

  asio::awaitable<bool> isRuntimeInstalled() override { co_return installed.has_value(); }
  asio::awaitable<std::optional<BrowserRuntimeManifest>> installedManifest() override { co_return installed; }
  // Each call makes a queue of its own and keeps it for the pushes in installRuntime. A stream
  // must therefore be requested before the installation starts, or it receives none of the
  // reports.
  asio::awaitable<BrowserInstallProgressStream> installProgress() override {
    auto queue = std::make_shared<AsyncQueue<BrowserInstallProgress>>(kBufferedInstallReports);
    queues_.push_back(queue);
    co_return BrowserInstallProgressStream(queue, [] {});
  }
  asio::awaitable<BrowserRuntimeManifest> installRuntime(bool force) override {
    // The pane has to ask for a forced installation even when nothing is installed yet.
    EXPECT_TRUE(force);
    ++installs;
    // All reports go out in one burst without suspending, before the wait, so nothing further is
    // published once the test sets the event.
    for (const auto& report : reports)
      for (auto& queue : queues_) queue->push(report);
    co_await finish.wait();
    // The outcome is read only after the wait, so a test may choose it at any point before setting
    // the event.
    if (!outcome) throw std::runtime_error("install failed");
    installed = outcome;
    co_return *outcome;
  }

 private:
  std::vector<std::shared_ptr<AsyncQueue<BrowserInstallProgress>>> queues_;
};

class ScriptedBrowserManager final : public BrowserSessionControlling {
 public:
  std::vector<Uuid> deleted;
  asio::awaitable<void> deleteBrowserData(Uuid id) override {
    deleted.push_back(id);
    co_return;
  }
  // The unused operations are plain functions, not coroutines, so they throw at the call itself
  // and not when the result is awaited.
  asio::awaitable<BrowserEgress> resolveEgress(Uuid) override { throw unused(); }
  asio::awaitable<void> openSession(std::string, Uuid) override { throw unused(); }
  asio::awaitable<void> reloadEgress(Uuid) override { throw unused(); }
  asio::awaitable<std::optional<BrowserSessionSnapshot>> snapshot(Uuid) override { throw unused(); }
  asio::awaitable<BrowserEventStream> events(Uuid) override { throw unused(); }
  asio::awaitable<void> send(BrowserCommand, Uuid) override { throw unused(); }
  asio::awaitable<void> closeSession(Uuid) override { throw unused(); }
  asio::awaitable<std::string> readSelectedGoogleAppPassword(Uuid, CancellationToken) override { throw unused(); }

 private:
  static std::logic_error unused() { return std::logic_error("not reached by the runtime pane"); }
};

BrowserRuntimeManifest manifest() {
  return {"3.12.4", "bundled", Timestamp::fromUnixSeconds(1.7e9), "/venv", std::string("r1")};
}

// Compares the whole text of a label at any depth and ignores visibility: a longer label that
// merely contains the text does not count, while a hidden one with exactly that text does.
bool showsText(QWidget& pane, const QString& text) {
  for (auto* label : pane.findChildren<QLabel*>())
    if (label->text() == text) return true;
  return false;
}

// The pane a test receives is a local of the test body, so it is destroyed before the executor,
// installer and manager held here.
struct BrowserRuntimePaneTest : ::testing::Test {
  BrowserRuntimePaneTest() { qtWidgetsTestApp(); }
  std::unique_ptr<BrowserRuntimeSettingsView> open(std::vector<MailAccount> accounts = {}, bool withManager = true) {
    auto pane = std::make_unique<BrowserRuntimeSettingsView>(installer, withManager ? manager : nullptr,
                                                             std::move(accounts), gui.executor());
    pane->loadManifest();
    // Lets the manifest request finish, so that a test starts from a pane that already knows
    // whether a runtime is installed.
    runPendingEvents();
    return pane;
  }
  GuiExecutorContext gui;
  std::shared_ptr<ScriptedInstaller> installer = std::make_shared<ScriptedInstaller>();
  std::shared_ptr<ScriptedBrowserManager> manager = std::make_shared<ScriptedBrowserManager>();
};

TEST(RuntimeLogTail, KeepsTheNewestFortyLines) {
  std::vector<std::string> tail;
  for (int i = 1; i <= 45; ++i) appendRuntimeLogLine(tail, "line " + std::to_string(i));
  ASSERT_EQ(tail.size(), 40u);
  EXPECT_EQ(tail.front(), "line 6");
  EXPECT_EQ(tail.back(), "line 45");
}

TEST_F(BrowserRuntimePaneTest, ReinstallShowsTheNewestLogLinesThenTheNewManifest) {
  for (int i = 1; i <= 44; ++i)
    installer->reports.push_back({BrowserInstallProgress::Log{"line " + std::to_string(i)}});
  // The installer's own step, shown in the interface language.
  const std::string ready = DeferredLocalizedText::localized("The browser components are ready.").serializedString();
  installer->reports.push_back({BrowserInstallProgress::Log{ready}});
  // Phase and failure reports add no log line, so the ready step must stay last in the tail
  // although these two follow it.
  installer->reports.push_back({BrowserInstallProgress::Phase{BrowserInstallPhase::creatingVenv}});
  installer->reports.push_back({BrowserInstallProgress::Failed{"phase text"}});
  installer->outcome = manifest();
  MailAccount account;
  account.id = Uuid::random();
  account.emailAddress = "a@example.com";
  auto pane = open({account});
  EXPECT_TRUE(showsText(*pane, "Not installed"));
  EXPECT_FALSE(showsText(*pane, "Python"));

  pane->findChild<QPushButton*>("settings.browserRuntime.reinstall")->click();
  runEventsUntil([&] { return !pane->logTail().empty() && pane->logTail().back() == ready; });
  EXPECT_EQ(pane->logTail().size(), 40u);
  EXPECT_TRUE(pane->isReinstalling());
  // The tail keeps the step in its serialized form; only the log box turns it into readable
  // wording.
  EXPECT_EQ(pane->logTail().back(), ready);
  runPendingEvents();
  auto* log = pane->findChild<QPlainTextEdit*>("settings.browserRuntime.log");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->toPlainText().toStdString(),
            "line 38\nline 39\nline 40\nline 41\nline 42\nline 43\nline 44\nThe browser components are ready.");
  EXPECT_FALSE(pane->findChild<QPushButton*>("settings.browserRuntime.reset")->isEnabled());
  // During a reinstall the button is absent from the pane, not just disabled, whereas Reset stays
  // in place and is disabled.
  EXPECT_EQ(pane->findChild<QPushButton*>("settings.browserRuntime.reinstall"), nullptr);

  installer->finish.set();
  runEventsUntil([&] { return pane->manifest().has_value(); });
  runPendingEvents();
  EXPECT_FALSE(pane->isReinstalling());
  EXPECT_TRUE(showsText(*pane, "Ready"));
  EXPECT_TRUE(showsText(*pane, "3.12.4"));
  EXPECT_EQ(pane->findChild<QPlainTextEdit*>("settings.browserRuntime.log"), nullptr);
  EXPECT_TRUE(pane->findChild<QPushButton*>("settings.browserRuntime.reset")->isEnabled());
}

// No outcome is set, so the installation throws once released. The phase report alone must not
// bring up a log box.
TEST_F(BrowserRuntimePaneTest, AFailedReinstallWithoutLogLinesReturnsToTheButton) {
  installer->reports.push_back({BrowserInstallProgress::Phase{BrowserInstallPhase::locatingPython}});
  auto pane = open({}, false);
  // This pane has neither a manager nor an account, so the identities part is not built at all.
  EXPECT_EQ(pane->findChild<QWidget*>("settings.browserRuntime.identities"), nullptr);
  pane->reinstall();
  runPendingEvents();
  EXPECT_TRUE(pane->isReinstalling());
  EXPECT_EQ(pane->findChild<QPlainTextEdit*>("settings.browserRuntime.log"), nullptr);
  installer->finish.set();
  runEventsUntil([&] { return !pane->isReinstalling(); });
  runPendingEvents();
  EXPECT_EQ(installer->installs, 1);
  EXPECT_TRUE(showsText(*pane, "Not installed"));
  EXPECT_NE(pane->findChild<QPushButton*>("settings.browserRuntime.reinstall"), nullptr);
}

TEST_F(BrowserRuntimePaneTest, ALanguageChangeDrawsThePaneAgainWithoutStoppingAReinstall) {
  QTemporaryDir folder;
  auto defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  defaults->setString(kAppLanguageStorageKey, "en");
  const auto l10n = L10n::makeLive(defaults);
  setInterfaceTextSource(l10n);
  // A default-constructed QLocale copies the current default, so it has to be taken before the
  // language switch in order to restore it at the end.
  const QLocale startLocale;
  MailAccount account;
  account.id = Uuid::random();
  account.emailAddress = "a@example.com";
  auto pane = open({account});
  // Every language has its own wording of the first-run note, which says what the application does: it uses the
  // system's browser and downloads nothing.
  EXPECT_TRUE(showsText(*pane,
                        "Tolvanic uses the system’s Chromium browser and downloads nothing; the browser runtime is "
                        "prepared the first time a link in a message is opened."));
  installer->reports.push_back({BrowserInstallProgress::Log{"line 1"}});
  installer->outcome = manifest();
  pane->reinstall();
  runEventsUntil([&] { return !pane->logTail().empty(); });

  defaults->setString(kAppLanguageStorageKey, "de");
  applyInterfaceLanguage(*l10n);
  runPendingEvents();
  EXPECT_TRUE(pane->isReinstalling());
  EXPECT_TRUE(showsText(*pane, "Wird neu installiert…"));
  EXPECT_FALSE(pane->findChild<QPushButton*>("settings.browserRuntime.reset")->isEnabled());
  ASSERT_NE(pane->findChild<QPlainTextEdit*>("settings.browserRuntime.log"), nullptr);
  EXPECT_EQ(pane->findChild<QPlainTextEdit*>("settings.browserRuntime.log")->toPlainText(), "line 1");

  // The same installation now completes on the redrawn pane, and its result appears in German.
  installer->finish.set();
  runEventsUntil([&] { return pane->manifest().has_value(); });
  runPendingEvents();
  EXPECT_TRUE(showsText(*pane, "Installiert"));
  // The text source, layout direction and default locale are shared by the whole process, so they
  // are put back for the tests that run afterwards.
  setInterfaceTextSource(nullptr);
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  QLocale::setDefault(startLocale);
}

// What a redraw replaced is deleted later, yet never outlives the pane its buttons call back into.
TEST_F(BrowserRuntimePaneTest, ARedrawnPartNeverOutlivesThePane) {
  auto pane = open();
  const QPointer<QGroupBox> before = pane->findChild<QGroupBox*>();
  ASSERT_TRUE(before);
  QEvent change(QEvent::LanguageChange);
  // sendEvent delivers synchronously and no events run afterwards, so the old group box is already
  // detached from the pane but still waiting for its deletion.
  QCoreApplication::sendEvent(pane.get(), &change);
  ASSERT_TRUE(before);
  EXPECT_FALSE(pane->isAncestorOf(before));
  pane.reset();
  // The QPointer becomes null when its object is destroyed. No events have run since the redraw,
  // so destroying the pane must itself have deleted the old box.
  EXPECT_FALSE(before);
}

TEST_F(BrowserRuntimePaneTest, ResetAsksFirstAndCancelDeletesNothing) {
  MailAccount account;
  account.id = Uuid::random();
  account.emailAddress = "a@example.com";
  auto pane = open({account});
  // Reset destroys the account's browser identity: drawn as destructive beside the plain Reinstall.
  if (auto* reinstall = pane->findChild<QPushButton*>("settings.browserRuntime.reinstall"))
    EXPECT_TRUE(drawnAsDestructive(*pane->findChild<QPushButton*>("settings.browserRuntime.reset"), *reinstall));
  else
    ADD_FAILURE() << "no Reinstall button beside Reset";
  pane->findChild<QPushButton*>("settings.browserRuntime.reset")->click();
  ASSERT_NE(pane->resetConfirmation(), nullptr);
  EXPECT_EQ(pane->resetConfirmation()->windowModality(), Qt::WindowModal);
  QAbstractButton* confirm = nullptr;
  QAbstractButton* cancel = nullptr;
  // The buttons are found by their exact text, which also checks that the confirming one names the
  // account it will reset.
  for (auto* button : pane->resetConfirmation()->buttons()) {
    if (button->text() == "Reset “a@example.com”") confirm = button;
    if (button->text() == "Cancel") cancel = button;
  }
  ASSERT_TRUE(confirm && cancel);
  cancel->click();
  runPendingEvents();
  EXPECT_TRUE(manager->deleted.empty());
  EXPECT_EQ(pane->resetConfirmation(), nullptr);

  // Asks again, this time without the button, and confirms. The list must then hold exactly one
  // id, so the cancelled request added nothing.
  pane->requestReset(account);
  for (auto* button : pane->resetConfirmation()->buttons())
    if (button->text() == "Reset “a@example.com”") button->click();
  runPendingEvents();
  EXPECT_EQ(manager->deleted, std::vector<Uuid>{account.id});
}

}  // namespace
}  // namespace tolvanic
