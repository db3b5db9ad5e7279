// The account editor as the application wires it ("Add Account…" in a window of its own, its model a child of the
// form), over the composed application's real services: closing the form of an account that was never saved takes
// the account's pending browser entry and its browser files with it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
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

ProxyProfile manualNode(const std::string& name) {
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = name;
  profile.source = ProxySource::manual({"127.0.0.1", 1080, ProxyTransportKind::socks5, {}, {}});
  return profile;
}

ProxyProfile clashProfile(const TempDir& temp, const std::string& name) {
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = name;
  profile.source = ProxySource::clashFile((temp.path() / (name + ".yaml")).string());
  profile.availableNodes = {{"HK-01", "ss"}, {"JP-02", "vmess"}};
  return profile;
}

// The scrolling area that holds the field, if any.
const QScrollArea* scrollAreaOf(const QWidget* field) {
  for (const QWidget* up = field->parentWidget(); up; up = up->parentWidget())
    if (const auto* area = qobject_cast<const QScrollArea*>(up)) return area;
  return nullptr;
}

// Where the field stands in the form's scrolling area, and how much of the area shows.
std::string placeOf(const QWidget* field) {
  const QScrollArea* area = scrollAreaOf(field);
  if (!area) return "outside any scrolling area";
  const QPoint at = field->mapTo(area->viewport(), QPoint(0, 0));
  return "at " + std::to_string(at.y()) + "+" + std::to_string(field->height()) + " of " +
         std::to_string(area->viewport()->height()) + " shown in a window " + std::to_string(field->window()->width()) +
         "x" + std::to_string(field->window()->height()) + (field->isVisible() ? "" : ", hidden");
}

// Whether the field is shown inside the visible part of the form's scrolling area.
bool inView(const QWidget* field) {
  const QScrollArea* area = scrollAreaOf(field);
  if (!area || !field->isVisible()) return false;
  const QRect at(field->mapTo(area->viewport(), QPoint(0, 0)), field->size());
  return area->viewport()->rect().contains(at);
}

// The form the window shows now (Settings builds its pane again as the stored profiles arrive).
AccountDetailView* shownForm(QWidget* window) {
  for (auto* form : window->findChildren<AccountDetailView*>())
    if (form->isVisible()) return form;
  return nullptr;
}

// "Add Email Account" from the "+" of the Settings window.
QWidget* openSettingsForm(AppShell& shell) {
  QWidget* settings = shell.scenes().showSettings();
  auto* add = settings->findChild<QToolButton*>("settings.add");
  if (!add || !add->menu()) return nullptr;
  for (auto* action : add->menu()->actions())
    if (action->text() == "Add Email Account") action->trigger();
  return settings;
}

// A first account as a new user adds it, from the main window's "Add Account…" and from Settings: the form starts
// on the kind of node the user keeps (Clash where both kinds are kept), with its node field in view as the window
// opens.
struct FirstFormCase {
  const char* name;
  bool manual, clash;
  AccountDetailViewModel::ConnectionMode expected;
  bool inSettings;
};

// One case: an environment, a GUI executor of its own and a shell over them, ended in their order.
void showFirstForm(const FirstFormCase& c) {
  qtWidgetsTestApp();
  using Mode = AccountDetailViewModel::ConnectionMode;
  TempDir temp;
  AppEnvironment environment = seeded::environment(temp.path());
  if (c.manual) seeded::saveProfile(environment, manualNode("Home node A"));
  if (c.clash) seeded::saveProfile(environment, clashProfile(temp, "Travel"));
  GuiExecutorContext gui;
  {
    AppShell shell(environment, shellDefaults(temp), nullptr, &gui);
    QWidget* window = c.inSettings ? openSettingsForm(shell) : shell.scenes().showAccountEditor();
    ASSERT_NE(window, nullptr);
    // Settings builds its pane again as the stored profiles arrive: each look asks the form shown now.
    const auto field = [&](const char* name) {
      AccountDetailView* form = shownForm(window);
      return form ? form->findChild<QComboBox*>(name) : nullptr;
    };
    const auto settled = [&](const char* name) {
      QComboBox* shown = field(name);
      return shown && inView(shown);
    };
    const auto where = [&](const char* name) {
      QComboBox* shown = field(name);
      return shown ? placeOf(shown) : std::string("no such field");
    };
    // The stored profiles are read as the form opens; the mode follows them once, before the user picks one.
    EXPECT_TRUE(runEventsUntil([&] {
      QComboBox* mode = field("connectionMode");
      return mode && shownForm(window)->model()->profiles().size() == std::size_t(c.manual) + std::size_t(c.clash) &&
             mode->currentData().toInt() == static_cast<int>(c.expected);
    })) << "mode "
        << (field("connectionMode") ? field("connectionMode")->currentText().toStdString() : "(no form)");
    // Where the fields settle once the form is laid out in the window.
    EXPECT_TRUE(runEventsUntil([&] { return settled("connectionMode"); }))
        << "the Mode field is below the visible part of the form: " << where("connectionMode");
    if (c.expected != Mode::direct) {
      EXPECT_TRUE(runEventsUntil([&] { return settled("profile"); }))
          << "the node field is below the visible part of the form: " << where("profile");
    }
    if (c.expected == Mode::clashNode) {
      QComboBox* profile = field("profile");
      ASSERT_NE(profile, nullptr);
      profile->setCurrentIndex(profile->findText("Travel"));
      emit profile->activated(profile->currentIndex());
      EXPECT_TRUE(runEventsUntil([&] { return settled("node") && field("node")->currentText() == "Any"; }))
          << "the Clash node field is below the visible part of the form: " << where("node");
    }
    window->close();
    runPendingEvents();
  }
  seeded::stop(environment);
}

using Mode = AccountDetailViewModel::ConnectionMode;
const FirstFormCase firstFormCases[] = {{"ManualNodesOnly", true, false, Mode::manualSocks, false},
                                        {"ManualNodesOnlyInSettings", true, false, Mode::manualSocks, true},
                                        {"AClashProfileOnly", false, true, Mode::clashNode, false},
                                        {"AClashProfileOnlyInSettings", false, true, Mode::clashNode, true},
                                        {"BothKinds", true, true, Mode::clashNode, false},
                                        {"BothKindsInSettings", true, true, Mode::clashNode, true},
                                        {"NoNode", false, false, Mode::direct, false},
                                        {"NoNodeInSettings", false, false, Mode::direct, true}};

class FirstForm : public ::testing::TestWithParam<FirstFormCase> {};

TEST_P(FirstForm, StartsOnTheKindOfNodeTheUserKeepsWithTheNodeFieldInView) { showFirstForm(GetParam()); }

INSTANTIATE_TEST_SUITE_P(AccountEditorScene, FirstForm, ::testing::ValuesIn(firstFormCases),
                         [](const ::testing::TestParamInfo<FirstFormCase>& info) {
                           return std::string(info.param.name);
                         });

// Shells made and ended one after another in one process, each over an environment and a GUI executor of its own,
// as a program that opens a second shell would: work a turn's services finish after its executor has gone is
// dropped, never run on it or on the next turn's.
TEST(AccountEditorScene, ShellsEndedOneAfterAnotherInOneProcessLeaveNothingRunning) {
  for (int round = 0; round < 2; ++round) {
    for (const FirstFormCase& c : firstFormCases) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round + 1));
      showFirstForm(c);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The same, each shell ended while its windows' first reads of the store are still under way: the database ends
// with its environment and the reads it still held hand their results to services that are stopping, not gone.
TEST(AccountEditorScene, ShellsEndedWhileTheirFormsStillReadLeaveNothingRunning) {
  qtWidgetsTestApp();
  for (int turn = 0; turn < 24; ++turn) {
    SCOPED_TRACE("turn " + std::to_string(turn + 1));
    TempDir temp;
    AppEnvironment environment = seeded::environment(temp.path());
    seeded::saveProfile(environment, clashProfile(temp, "Travel"));
    GuiExecutorContext gui;
    {
      AppShell shell(environment, shellDefaults(temp), nullptr, &gui);
      QWidget* window = turn % 2 ? openSettingsForm(shell) : shell.scenes().showAccountEditor();
      ASSERT_NE(window, nullptr);
      runPendingEvents();
      window->close();
    }
    seeded::stop(environment);
  }
}

// The user picks the connection before the stored profiles have come, from "Add Account…" and from Settings: the
// pick stands once they have come, and a profile picked after they came stands as they come again.
TEST(AccountEditorScene, AConnectionPickedBeforeTheStoredProfilesComeStands) {
  qtWidgetsTestApp();
  using Mode = AccountDetailViewModel::ConnectionMode;
  for (const bool inSettings : {false, true}) {
    SCOPED_TRACE(inSettings ? "in Settings" : "Add Account");
    TempDir temp;
    AppEnvironment environment = seeded::environment(temp.path());
    seeded::saveProfile(environment, manualNode("Home node A"));
    seeded::saveProfile(environment, clashProfile(temp, "Travel"));
    GuiExecutorContext gui;
    {
      AppShell shell(environment, shellDefaults(temp), nullptr, &gui);
      QWidget* window = inSettings ? openSettingsForm(shell) : shell.scenes().showAccountEditor();
      ASSERT_NE(window, nullptr);
      AccountDetailView* form = nullptr;
      // As it is built: Settings places it in the window a moment later.
      ASSERT_TRUE(runEventsUntil([&] { return (form = window->findChild<AccountDetailView*>()) != nullptr; }));
      AccountDetailViewModel* model = form->model();
      ASSERT_TRUE(model->profiles().empty()) << "the profiles came before the form";
      const auto pick = [&](const char* name, const QVariant& value) {
        auto* box = form->findChild<QComboBox*>(name);
        ASSERT_NE(box, nullptr) << name;
        const int index = box->findData(value);
        ASSERT_GE(index, 0) << name << " offers no " << value.toString().toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
      };
      pick("connectionMode", static_cast<int>(Mode::manualSocks));
      // The form's own read of the profiles, and in Settings the window's read too.
      const std::uint64_t reads = inSettings ? 2 : 1;
      ASSERT_TRUE(runEventsUntil([&] { return model->profiles().size() == 2 && model->profilesRevision() >= reads; }));
      runPendingEvents();
      EXPECT_EQ(model->connectionMode(), Mode::manualSocks);
      EXPECT_EQ(form->findChild<QComboBox*>("connectionMode")->currentData().toInt(),
                static_cast<int>(Mode::manualSocks));

      pick("connectionMode", static_cast<int>(Mode::clashNode));
      runPendingEvents();
      pick("profile",
           QString::fromStdString(model->profiles().front().source.isManual() ? model->profiles().back().id.text()
                                                                              : model->profiles().front().id.text()));
      pick("node", QStringLiteral("JP-02"));
      if (!inSettings) {
        // Settings reads the stored profiles as it opens; the open form takes them again.
        const auto before = model->profilesRevision();
        QWidget* settings = shell.scenes().showSettings();
        ASSERT_TRUE(runEventsUntil([&] { return model->profilesRevision() > before; }));
        settings->close();
      }
      EXPECT_EQ(model->connectionMode(), Mode::clashNode);
      EXPECT_EQ(model->selectedNodeName(), "JP-02");
      window->close();
      runPendingEvents();
    }
    seeded::stop(environment);
  }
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
