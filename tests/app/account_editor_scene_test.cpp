// The account editor as the application wires it ("Add Account…" in a window of its own, its model a child of the
// form), over the composed application's real services: closing the form of an account that was never saved takes
// the account's pending browser entry and its browser files with it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "app/app_shell.h"
#include "app/composition_constants.h"
#include "seeded_workspace.h"
#include "store/keychain_credential_store.h"
#include "support/keyring_session.h"
#include "support/temp_dir.h"
#include "ui/accounteditor/account_detail_view.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

std::shared_ptr<UserDefaults> shellDefaults(const TempDir& temp) {
  return std::make_shared<UserDefaults>(QString::fromStdString((temp.path() / "Tolvanic.ini").string()));
}

// "Add Account…" as the main window opens it, with an address typed into the new form.
AccountDetailView* openNewAccountForm(AppShell& shell) {
  auto* editor = shell.scenes().showAccountEditor()->findChild<AccountDetailView*>();
  if (editor) QTest::keyClicks(editor->findChild<QLineEdit*>("emailAddress"), "new@example.org");
  return editor;
}

TEST(AccountEditorScene, ClosingAnUnsavedNewAccountCleansUpItsBrowserAndPendingEntry) {
  qtWidgetsTestApp();
  TempDir temp;
  AppEnvironment environment = seeded::environment(temp.path());
  const auto core = environment.core->get_executor();
  const auto pendingIDs = [&] {
    return runOnExecutor(core,
                         [registry = environment.pendingAccountBrowsers] { return registry->pendingAccountIDs(); });
  };
  GuiExecutorContext gui;
  {
    AppShell shell(environment, shellDefaults(temp), nullptr, &gui);
    AccountDetailView* editor = openNewAccountForm(shell);
    ASSERT_NE(editor, nullptr);
    QWidget* window = editor->window();

    // What opening the account's browser from the form leaves: the pending account and its profile folder.
    const MailAccount pending = editor->model()->pendingBrowserAccount();
    runOnExecutor(core, [registry = environment.pendingAccountBrowsers, pending] { return registry->add(pending); });
    const auto profile =
        environment.dataFolder / std::string(composition::browserFolder) / "profiles" / pending.id.text();
    std::filesystem::create_directories(profile);
    std::ofstream(profile / "Cookies") << "session";
    ASSERT_EQ(pendingIDs(), std::set<Uuid>{pending.id});

    window->close();
    EXPECT_TRUE(runEventsUntil([&] { return pendingIDs().empty() && !std::filesystem::exists(profile); }))
        << "the abandoned account's pending entry or browser files stayed";
  }
  seeded::stop(environment);
}

// A node added in Settings while "Add Account…" is open is offered by the open form at once: what was typed stays.
TEST(AccountEditorScene, AnOpenFormFollowsTheStoredProfiles) {
  qtWidgetsTestApp();
  TempDir temp;
  AppEnvironment environment = seeded::environment(temp.path());
  GuiExecutorContext gui;
  {
    AppShell shell(environment, shellDefaults(temp), nullptr, &gui);
    AccountDetailView* editor = openNewAccountForm(shell);
    ASSERT_NE(editor, nullptr);
    QWidget* window = editor->window();
    editor->model()->setConnectionMode(AccountDetailViewModel::ConnectionMode::manualSocks);
    auto* profile = editor->findChild<QComboBox*>("profile");
    ASSERT_NE(profile, nullptr);
    EXPECT_FALSE(profile->isVisibleTo(editor)) << "no node yet";

    QWidget* settings = shell.scenes().showSettings();
    auto* add = settings->findChild<QToolButton*>("settings.add");
    ASSERT_TRUE(add && add->menu());
    for (auto* action : add->menu()->actions())
      if (action->text() == "Add Manual SOCKS Node") action->trigger();
    ASSERT_TRUE(runEventsUntil([&] { return settings->findChild<QLineEdit*>("manualNode.name") != nullptr; }));
    QTest::keyClicks(settings->findChild<QLineEdit*>("manualNode.name"), "Home node A");
    QTest::keyClicks(settings->findChild<QLineEdit*>("manualNode.host"), "127.0.0.1");
    QTest::keyClicks(settings->findChild<QLineEdit*>("manualNode.port"), "1080");
    QTest::mouseClick(settings->findChild<QAbstractButton*>("manualNode.save"), Qt::LeftButton);

    EXPECT_TRUE(runEventsUntil([&] { return profile->findText("Home node A") >= 0; }))
        << "the open form never learned of the new node";
    EXPECT_TRUE(profile->isVisibleTo(editor));
    EXPECT_EQ(editor->findChild<QLineEdit*>("emailAddress")->text(), "new@example.org");
    settings->close();
    window->close();
    runPendingEvents();
  }
  seeded::stop(environment);
}

// Save against the real Secret Service with its keyring locked: the form says so in the user's words, from the
// reason the store, the coordinator and the face carry (never the store's status code).
TEST(AccountEditorScene, ALockedKeyringReadsAsLockedInTheForm) {
  qtWidgetsTestApp();
  KeyringSession keyring;
  keyring.useInThisProcess();
  keyring.lockLoginCollection();
  TempDir temp;
  CompositionOptions options;
  options.makeCredentialStore = [](const std::string& service) {
    return std::make_shared<KeychainCredentialStore>(service);
  };
  AppEnvironment environment = makeLiveEnvironment({temp.path() / "Tolvanic", "Tolvanic", {}}, options);
  GuiExecutorContext gui;
  {
    AppShell shell(environment, shellDefaults(temp), nullptr, &gui);
    AccountDetailView* editor = openNewAccountForm(shell);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor->findChild<QLineEdit*>("password"), "hunter2-secret");
    QTest::keyClicks(editor->findChild<QLineEdit*>("imapHost"), "127.0.0.1");
    QTest::keyClicks(editor->findChild<QLineEdit*>("smtpHost"), "127.0.0.1");
    auto* save = editor->findChild<QAbstractButton*>("saveAccount");
    ASSERT_TRUE(save && save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    auto* error = editor->findChild<QLabel*>("saveError");
    ASSERT_TRUE(runEventsUntil([&] { return error->isVisible() && !error->text().isEmpty(); }));
    EXPECT_EQ(error->text().toStdString(),
              "The password could not be stored: the system keyring is locked. Unlock it, then save again.");
    editor->window()->close();
    runPendingEvents();
  }
  seeded::stop(environment);
}

}  // namespace
}  // namespace tolvanic
