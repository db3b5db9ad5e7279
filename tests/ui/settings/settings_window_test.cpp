/*
 * Drives a SettingsWindow over a scripted coordinator and checks its selection, account editors,
 * deletions, alerts, kept panes and sidebar tree. The fixture seeds profiles and accounts, open()
 * builds and loads a window on them, and the tests act through the window's own widgets and calls.
 * Results arrive through an executor, so tests run events until a condition holds and compare
 * afterwards. A shared call script records what the coordinator was asked, makes chosen calls fail
 * and runs hooks inside them. Selection, accounts and stored profiles belong to the fixture and
 * outlast a window that is closed and opened again.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include <QTreeView>
#include <QEvent>
#include <QMenu>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "../proxies/scripted_proxy_coordinator.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "ui/proxies/manual_node_detail_view.h"
#include "ui/proxies/rotation_settings_view.h"
#include "ui/proxies/subscription_detail_view.h"
#include "ui/settings/appearance_settings_view.h"
#include "ui/settings/settings_sidebar_model.h"
#include "ui/settings/settings_window.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

using proxies_test::CallScript;
using proxies_test::manualProfile;
using proxies_test::ScriptedDownloader;
using proxies_test::ScriptedProxyCoordinator;
using proxies_test::subscriptionProfile;
using Item = SettingsSidebarItem;

struct SettingsWindowTest : ::testing::Test {
  SettingsWindowTest() {
    // Widgets need a QApplication, and the first ones are made in open(), after this line.
    qtWidgetsTestApp();
    coordinator->accounts = {proxies_test::boundAccount("b@example.com", office.id, "Office", std::nullopt)};
    coordinator->accounts.front().proxyBinding->transportSummary = "Manual SOCKS5";
    MailAccount direct;
    direct.id = Uuid::random();
    direct.emailAddress = "a@example.com";
    // Inserted at the front, which moves the bound account to position 1.
    coordinator->accounts.insert(coordinator->accounts.begin(), direct);
    coordinator->seed(office);
    coordinator->seed(home);
    coordinator->seed(sub);
  }

  // Builds a window that is loaded but not shown; tests that need a layout call show() themselves.
  // With injected false no selection is handed over, and the window has to keep its own.
  std::unique_ptr<SettingsWindow> open(bool injected = true) {
    SettingsWindowServices services;
    services.proxyVM = &proxyVM;
    services.coordinator = coordinator;
    // Reads and writes the fixture's field, so a test can set the starting appearance and see at
    // once what the pane wrote.
    services.appearance = {[this] { return appearance; }, [this](AppAppearance a) { appearance = a; }};
    if (injected) services.selection = &selection;
    services.notifications = center;
    // Stands in for the account editor: it keeps the request and returns a plain label. Tests then
    // call the request's onDelete and onSaved themselves, as a real editor would after a click.
    services.accountEditor = [this](const AccountEditorRequest& request) -> QWidget* {
      editorRequests.push_back(request);
      return new QLabel(QString::fromStdString(request.account ? request.account->emailAddress : "new"));
    };
    auto window = std::make_unique<SettingsWindow>(std::move(services), gui.executor());
    window->resize(900, 600);
    window->load();
    // Compares with the coordinator's own list, so tests may add or remove accounts before they
    // open the window.
    runEventsUntil([&] { return window->accounts().size() == coordinator->accounts.size(); });
    // Empties the record of calls made while loading, so that a later take() returns only what the
    // test itself caused.
    script->take();
    return window;
  }

  // The order of these members matters: the coordinator is built from the script, the sources from
  // both, and the view model from the coordinator, the sources and the executor.
  GuiExecutorContext gui;
  std::shared_ptr<CallScript> script = std::make_shared<CallScript>();
  std::shared_ptr<ScriptedProxyCoordinator> coordinator = std::make_shared<ScriptedProxyCoordinator>(script);
  proxies_test::ScriptedSources sources{script, *coordinator};
  std::shared_ptr<ScriptedDownloader> downloader = sources.downloader;
  // The clock is a fixed moment, so nothing the view model stamps depends on when the test runs.
  ProxyProfileListViewModel proxyVM{
      coordinator, sources.access,
      [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); }, gui.executor()};
  std::shared_ptr<NotificationCenter> center = NotificationCenter::make();
  // Kept outside the window, as the appearance and the editor requests are, so that tests can look
  // at them after the window is gone.
  SettingsSelection selection;
  AppAppearance appearance = AppAppearance::system;
  std::vector<AccountEditorRequest> editorRequests;
  // Local copies of what the constructor seeds. Changing one has no effect on the coordinator
  // until it is seeded again.
  ProxyProfile office = manualProfile("Office", 1080);
  ProxyProfile home = manualProfile("Home", 9050);
  ProxyProfile sub = subscriptionProfile("Sub", "https://example.com/sub");
};

TEST_F(SettingsWindowTest, SelectionGoesThroughTheInjectedBindingOrTheFallback) {
  // Chosen before the window exists, so the first pane shown has to come from the binding.
  selection.set(Item::manualNode(office.id));
  auto window = open();
  EXPECT_EQ(window->shownPaneKind(), SettingsPaneKind::manualNode);
  window->setSelection(Item::diagnostics());
  EXPECT_EQ(selection.value(), Item::diagnostics());
  // The old window is destroyed before the next is made; assigning over it would have both alive
  // for a moment on the same selection.
  window.reset();
  // Reopening keeps the selection and starts the rest afresh.
  window = open();
  EXPECT_EQ(window->selection(), Item::diagnostics());
  EXPECT_FALSE(window->accountEditor());

  // Without a binding the window starts on the appearance pane, and the last line of the test
  // shows that its changes never reach the fixture's selection.
  auto own = open(false);
  EXPECT_EQ(own->selection(), Item::appearance());
  own->setSelection(Item::language());
  EXPECT_EQ(own->selection(), Item::language());
  EXPECT_EQ(selection.value(), Item::diagnostics());
}

TEST_F(SettingsWindowTest, AccountSelectionBuildsAnEditorEachTime) {
  auto window = open();
  // A copy, so the id stays usable whatever happens to the coordinator's list.
  const auto bound = coordinator->accounts[1];
  window->setSelection(Item::account(bound.id));
  ASSERT_TRUE(window->accountEditor());
  EXPECT_EQ(window->accountEditor()->account->emailAddress, "b@example.com");
  EXPECT_TRUE(editorRequests.back().onDelete);
  window->setSelection(Item::account(bound.id));  // no change: no new editor
  EXPECT_EQ(editorRequests.size(), 1u);
  const auto unknown = Uuid::random();
  // An id that no account has still gives an editor, but a blank one: it holds no account and gets
  // an id of its own rather than the unknown one.
  window->setSelection(Item::account(unknown));
  EXPECT_FALSE(window->accountEditor()->account);
  EXPECT_NE(window->accountEditor()->accountID, unknown);
  window->setSelection(Item::account(bound.id));
  // One request each for the bound account, the unknown id and the bound account again. Choosing
  // the account that was already selected added none.
  EXPECT_EQ(editorRequests.size(), 3u);
  window->setSelection(Item::newAccount());
  // Waits for the editor as well as the pane, since the editor before this one was for an existing
  // account.
  runEventsUntil([&] {
    return window->shownPaneKind() == SettingsPaneKind::newAccount && window->accountEditor()->isNewAccountItem;
  });
  EXPECT_EQ(window->shownPaneKind(), SettingsPaneKind::newAccount);
  EXPECT_FALSE(editorRequests.back().onDelete);  // the blank editor offers no deletion
}

TEST_F(SettingsWindowTest, AWindowOpenedOnAnAccountShowsItsEditor) {
  // The selection outlives the window; the editor is built again once the accounts are loaded.
  const auto bound = coordinator->accounts[1];
  const struct {
    Item selected;
    SettingsPaneKind shown;
    std::optional<std::string> address;
  } rows[] = {{Item::account(bound.id), SettingsPaneKind::accountEditor, "b@example.com"},
              {Item::newAccount(), SettingsPaneKind::newAccount, std::nullopt}};
  for (const auto& row : rows) {
    selection.set(row.selected);
    // Drops the requests of the previous row's window, so the wait below can be met only by an
    // editor this window asked for.
    editorRequests.clear();
    auto window = open();
    ASSERT_TRUE(runEventsUntil([&] { return window->shownPaneKind() == row.shown && !editorRequests.empty(); }));
    const auto& request = editorRequests.back();
    EXPECT_EQ(request.account ? std::optional(request.account->emailAddress) : std::nullopt, row.address);
    // Deletion is offered exactly when the request names a stored account, which is the same
    // condition as having an address.
    EXPECT_EQ(bool(request.onDelete), row.address.has_value());
  }
}

TEST_F(SettingsWindowTest, DeletingAnAccountReloadsThenNotifiesThenClearsTheSelection) {
  auto window = open();
  const auto bound = coordinator->accounts[1];
  window->setSelection(Item::account(bound.id));
  // Each entry holds the state at the moment of the notification. "1 accounts, selection set"
  // therefore proves the order: the reload was already done and the selection not yet cleared.
  std::vector<std::string> order;
  auto observation = center->addObserver(std::string(accountsDidUpdateNotification), [&](const Notification&) {
    order.push_back("notified with " + std::to_string(window->accounts().size()) + " accounts, selection " +
                    (window->selection() ? "set" : "none"));
  });
  // Called directly, as the editor's delete button would. The work goes on in the executor, so the
  // next line waits for the last step, the cleared selection.
  editorRequests.back().onDelete();
  runEventsUntil([&] { return !window->selection().has_value(); });
  // The exact list shows one delete followed by one reload, and no second load set off by the
  // window's own notification.
  EXPECT_EQ(script->take(), (std::vector<std::string>{"deleteAccount(" + bound.id.text() + ")", "loadAccounts()"}));
  EXPECT_EQ(order, (std::vector<std::string>{"notified with 1 accounts, selection set"}));
  EXPECT_EQ(window->shownPaneKind(), SettingsPaneKind::prompt);
  EXPECT_FALSE(window->accountDeletionAlert());

  // A failed deletion does the same, the account stays listed, and an alert says so.
  const auto direct = coordinator->accounts[0];
  // The first deletion left one account, so direct is now the only one in the list.
  window->setSelection(Item::account(direct.id));
  // Makes the coordinator's delete fail, which must still lead to a reload, a notification and a
  // cleared selection.
  script->fail("deleteAccount");
  order.clear();
  editorRequests.back().onDelete();
  runEventsUntil([&] { return !window->selection().has_value(); });
  EXPECT_EQ(order.size(), 1u);
  EXPECT_EQ(window->accounts().size(), 1u);
  ASSERT_TRUE(window->accountDeletionAlert());
  EXPECT_EQ(window->accountDeletionAlert()->windowTitle(), "Delete Account");
  EXPECT_EQ(window->accountDeletionAlert()->text(),
            "The account could not be deleted (unknown error). Please try again.");
  EXPECT_EQ(window->accountDeletionAlert()->windowModality(), Qt::WindowModal);
  // Clicks the alert's first button. The alert goes away only once events have run, so the check
  // comes after them.
  window->accountDeletionAlert()->buttons().front()->click();
  runPendingEvents();
  EXPECT_FALSE(window->accountDeletionAlert());
}

TEST_F(SettingsWindowTest, SavingANewAccountNotifiesOnceAndKeepsTheBlankEditor) {
  auto window = open();
  window->setSelection(Item::newAccount());
  runEventsUntil([&] { return window->shownPaneKind() == SettingsPaneKind::newAccount; });
  int notified = 0;
  std::size_t accountsWhenNotified = 0;
  // Records the number of accounts as the notification arrives: 3 means that the list was read
  // again first, and 2 would mean that observers are told too early.
  auto observation = center->addObserver(std::string(accountsDidUpdateNotification), [&](const Notification&) {
    ++notified;
    accountsWhenNotified = window->accounts().size();
  });
  MailAccount added;
  added.id = Uuid::random();
  added.emailAddress = "c@example.com";
  // Put into the coordinator directly, as if the editor had just stored it. The window learns of
  // it only through onSaved.
  coordinator->accounts.push_back(added);
  bool done = false;
  // onSaved is copied into the coroutine, because editorRequests can grow and move its elements
  // while the save is running. The other captures are references, which hold because the test
  // waits for done before it returns.
  auto saved = [&, onSaved = editorRequests.back().onSaved](CancellationToken) -> asio::awaitable<void> {
    co_await onSaved();
    done = true;
  };
  const CancellationToken never;
  spawn(gui.executor(), never, std::move(saved)).detach("test save");
  runEventsUntil([&] { return done; });
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(accountsWhenNotified, 3u);
  // A save does not jump to the new account; the blank editor stays selected.
  EXPECT_EQ(window->selection(), Item::newAccount());
}

TEST_F(SettingsWindowTest, AWindowClosedDuringADeleteStillCompletesAndNotifies) {
  auto window = open();
  const auto bound = coordinator->accounts[1];
  window->setSelection(Item::account(bound.id));
  int notified = 0;
  auto observation =
      center->addObserver(std::string(accountsDidUpdateNotification), [&](const Notification&) { ++notified; });
  // Destroys the window from inside the delete call, the hardest moment: the steps after the
  // delete must finish without the window they were started from.
  script->hooks["deleteAccount"] = [&] { window.reset(); };
  editorRequests.back().onDelete();
  runEventsUntil([&] { return notified == 1; });
  EXPECT_EQ(notified, 1);
  // The account is really gone and the notification still came, so closing the window did not
  // cancel the work half way.
  EXPECT_EQ(coordinator->accounts.size(), 1u);
  EXPECT_EQ(selection.value(), Item::account(bound.id));  // nothing written after the window went
}

TEST(ProfileDeletionMessage, NamesTheBoundAccountsInOrder) {
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = "Office";
  const auto other = Uuid::random();
  MailAccount direct;
  direct.emailAddress = "direct@example.com";
  // The addresses run z, then a, so a message that sorted them would fail; the order expected is
  // that of the list passed in.
  const auto first = proxies_test::boundAccount("z@example.com", profile.id, "Office", "n");
  const auto second = proxies_test::boundAccount("a@example.com", profile.id, "Office", std::nullopt);
  const auto elsewhere = proxies_test::boundAccount("x@example.com", other, "Other", "n");
  const std::string head = "Delete “Office”? This cannot be undone.";
  const std::string count =
      "Affected account count: %1. Mail syncing will stop for every account listed below until it is rebound:";
  // Puts the number in place of the two characters "%1", so counted(2) reads "Affected account
  // count: 2." and the rest of the sentence is unchanged.
  auto counted = [&](int n) {
    auto text = count;
    text.replace(text.find("%1"), 2, std::to_string(n));
    return text;
  };
  EXPECT_EQ(profileDeletionMessage(profile, {}), head);
  // An unbound account and one bound to another profile add nothing, so the message is the same as
  // with no accounts at all.
  EXPECT_EQ(profileDeletionMessage(profile, {direct, elsewhere}), head);
  EXPECT_EQ(profileDeletionMessage(profile, {direct, first, elsewhere}),
            head + "\n\n" + counted(1) + "\nz@example.com");
  // Both bound accounts are counted and each gets its own line, with the unbound one between them
  // left out.
  EXPECT_EQ(profileDeletionMessage(profile, {first, direct, second}),
            head + "\n\n" + counted(2) + "\nz@example.com\na@example.com");
}

TEST(ClashImportProfileName, DropsTheLastExtension) {
  EXPECT_EQ(clashImportProfileName("/home/u/nodes.yml"), "nodes");
  // Only the text after the last dot goes, so a name with dots in it keeps the others.
  EXPECT_EQ(clashImportProfileName("/home/u/a.b.yaml"), "a.b");
  EXPECT_EQ(clashImportProfileName("/home/u/plain"), "plain");
}

TEST_F(SettingsWindowTest, DeletionConfirmationCleansUpTheSelection) {
  auto window = open();
  // The selection is cleared when it names the deleted profile in any of its forms: manual node,
  // subscription or one node of a subscription. Another profile's id leaves it alone, and so does
  // an account item that happens to carry the same id.
  const struct {
    Item selected;
    bool cleared;
  } rows[] = {{Item::manualNode(office.id), true},
              {Item::subscription(office.id), true},
              {Item::subscriptionNode(office.id, "any"), true},
              {Item::manualNode(home.id), false},
              {Item::account(office.id), false}};
  for (const auto& row : rows) {
    // The pass before deleted Office, so it is stored again and the view model reads the list anew
    // before the next one.
    coordinator->seed(office);
    runOperation<ProxyProfileListViewModel>(proxyVM, [](auto& m) { return m.loadProfiles(); });
    window->setSelection(row.selected);
    window->requestProfileDeletion(office);
    ASSERT_TRUE(window->deletionConfirmation());
    EXPECT_EQ(window->deletionConfirmation()->windowModality(), Qt::WindowModal);
    EXPECT_NE(window->deletionConfirmation()->text().toStdString().find("b@example.com"), std::string::npos);
    window->deletionConfirmation()->findChild<QPushButton*>("delete")->click();
    // The pending deletion is dropped on the click itself, before the coordinator has done the
    // work, so the wait below also has to look at the store.
    EXPECT_FALSE(window->pendingDeletion());
    runEventsUntil([&] { return !coordinator->stored(office.id) && !window->pendingDeletion(); });
    // The selection is cleaned up after the store has changed, so the remaining events must run
    // before it is compared.
    runPendingEvents();
    EXPECT_EQ(!window->selection().has_value(), row.cleared);
  }
  // Cancel deletes nothing.
  script->take();
  // The record was just emptied, so the last check proves that cancelling sends no call to the
  // coordinator at all.
  window->requestProfileDeletion(home);
  window->deletionConfirmation()->findChild<QPushButton*>("cancel")->click();
  runPendingEvents();
  EXPECT_FALSE(window->pendingDeletion());
  EXPECT_TRUE(coordinator->stored(home.id));
  EXPECT_TRUE(script->take().empty());
}

// The pane stays built across its own Save; its Delete must name the profile as stored now, not as first shown.
TEST_F(SettingsWindowTest, AKeptPaneDeletesTheProfileAsRenamed) {
  auto window = open();
  const struct {
    Item item;
    Uuid id;
    const char* prefix;
  } rows[] = {{Item::subscription(sub.id), sub.id, "subscription"}, {Item::manualNode(home.id), home.id, "manualNode"}};
  for (const auto& row : rows) {
    window->setSelection(row.item);
    // A QPointer turns null when its pane is deleted, so the later comparison also catches a
    // rebuilt pane that happens to lie at the same address.
    QPointer<QWidget> pane = window->detailPane();
    const QString prefix = QString::fromLatin1(row.prefix);
    auto* name = pane->findChild<QLineEdit*>(prefix + ".name");
    ASSERT_TRUE(name) << row.prefix;
    const std::string renamed = std::string("Renamed ") + row.prefix;
    name->setText(QString::fromStdString(renamed));
    pane->findChild<QPushButton*>(prefix + ".save")->click();
    // Waits for the view model's list and not just the click, since the delete below must find the
    // new name there.
    runEventsUntil([&] { return proxyVM.profile(row.id)->name == renamed; });
    runPendingEvents();
    ASSERT_EQ(window->detailPane(), pane) << row.prefix << ": the pane was rebuilt, so it holds no old copy";
    pane->findChild<QPushButton*>(prefix + ".delete")->click();
    ASSERT_TRUE(window->deletionConfirmation()) << row.prefix;
    // Only the start is compared, because the message may go on with the accounts bound to the
    // profile.
    EXPECT_TRUE(window->deletionConfirmation()->text().startsWith(QString::fromStdString("Delete “" + renamed + "”?")))
        << window->deletionConfirmation()->text().toStdString();
    EXPECT_EQ(window->pendingDeletion()->name, renamed);
    window->deletionConfirmation()->findChild<QPushButton*>("cancel")->click();
    runPendingEvents();
  }
}

// "Switch now" is offered only while the profile rotates: with rotation off every account connects through its own
// node, and a switch would hold the others back; a manual node has nothing to switch to. Both symbol buttons are
// announced by a name that says whose account they act for.
TEST_F(SettingsWindowTest, OnlyAnAccountOnARotatingProfileOffersASwitchNow) {
  // Each row sets the interval and the active node separately: either of them counts as rotating,
  // and only with both missing is there no switch to offer.
  const struct {
    const char* name;
    std::optional<double> interval;
    std::optional<std::string> activeNode;
    bool switchNow;
  } rows[] = {
      {"rotation off", std::nullopt, std::nullopt, false},
      {"on a schedule", 600.0, "HK-01", true},
      {"an active node without a schedule", std::nullopt, "HK-01", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A copy, so the fixture's subscription stays without rotation for the next row.
    auto rotating = sub;
    rotating.rotationInterval = row.interval;
    rotating.activeNodeName = row.activeNode;
    coordinator->seed(rotating);
    // Cuts the list back to the two seeded accounts, dropping the third that the previous row
    // added.
    coordinator->accounts.resize(2);
    coordinator->accounts.push_back(proxies_test::boundAccount("c@example.com", sub.id, "Sub", "HK-01"));
    auto window = open();
    // accounts[1] is on the manual profile and never gets the button; accounts[2] is on the
    // subscription and follows the row. The references stay good because the coordinator's list is
    // not changed inside this loop.
    const struct {
      const MailAccount& account;
      bool switchNow;
    } accounts[] = {{coordinator->accounts[1], false}, {coordinator->accounts[2], row.switchNow}};
    for (const auto& account : accounts) {
      auto* widget = window->sidebar()->indexWidget(window->sidebarModel()->rowFor(Item::account(account.account.id)));
      ASSERT_TRUE(widget);
      // Every row has its own: each says whose account it acts for.
      const QString address = QString::fromStdString(account.account.emailAddress);
      auto* rotate = widget->findChild<QWidget*>("settings.account.rotateNow");
      // The button must be missing, not merely hidden.
      EXPECT_EQ(rotate != nullptr, account.switchNow);
      if (rotate) {
        EXPECT_EQ(rotate->accessibleName().toStdString(), ("Switch the active node now for " + address).toStdString());
      }
      auto* timer = widget->findChild<QWidget*>("settings.account.rotationSettings");
      // The settings button is there for both bound accounts, rotating or not.
      ASSERT_TRUE(timer);
      EXPECT_EQ(timer->accessibleName().toStdString(), ("Node Rotation Settings for " + address).toStdString());
    }
  }
}

// Rotation turned on in the popover, or a switch of the active node by anyone (the scheduler, another window): the
// profiles are read again, so the rows and an open account editor show the profile as it is now.
TEST_F(SettingsWindowTest, TheRowsFollowTheProfileAsRotationChangesIt) {
  coordinator->accounts.push_back(proxies_test::boundAccount("c@example.com", sub.id, "Sub", "HK-01"));
  const auto account = coordinator->accounts.back();
  auto window = open();
  // Looks the row up on every call, because a rebuilt sidebar has new widgets and an old pointer
  // would dangle. While the row has no widget the answer is false, so the wait simply goes on.
  const auto switchNow = [&] {
    auto* widget = window->sidebar()->indexWidget(window->sidebarModel()->rowFor(Item::account(account.id)));
    return widget && widget->findChild<QWidget*>("settings.account.rotateNow") != nullptr;
  };
  ASSERT_FALSE(switchNow());

  // Turned on in the popover.
  window->sidebar()
      ->indexWidget(window->sidebarModel()->rowFor(Item::account(account.id)))
      ->findChild<QAbstractButton*>("settings.account.rotationSettings")
      ->click();
  auto* popover = window->findChild<QWidget*>("settings.rotationPopover");
  ASSERT_TRUE(popover);
  auto* view = popover->findChild<RotationSettingsView*>();
  ASSERT_TRUE(view);
  // The controls work on the loaded profile, so the test waits for its name before it clicks any
  // of them.
  ASSERT_TRUE(runEventsUntil([&] { return view->viewModel().profileName().has_value(); }));
  // Plays the coordinator's part: saving the binding changes the stored profile. The window is not
  // told, so the row can show the button only if the profiles are read again after the save.
  script->hooks["updateAccountProxyBinding"] = [&] {
    auto rotating = sub;
    rotating.rotationInterval = 600;
    rotating.activeNodeName = "HK-01";
    coordinator->seed(rotating);
  };
  view->findChild<QCheckBox*>("rotation.enabled")->click();
  view->findChild<QPushButton*>("rotation.save")->click();
  EXPECT_TRUE(runEventsUntil(switchNow)) << "the row did not learn that rotation is on";
  EXPECT_EQ(proxyVM.profile(sub.id)->activeNodeName, "HK-01");
  popover->close();

  // Moved by a rotation that posts its notification (one per account of the profile), from another thread.
  auto moved = *proxyVM.profile(sub.id);
  moved.activeNodeName = "HK-02";
  coordinator->seed(moved);
  // Leaves just the calls that the notifications cause for the final comparison.
  script->take();
  // Three posts, and join() returns before this thread handles any event, so all three are waiting
  // when the events run. They must lead to a single read of the profiles.
  std::thread([&] {
    for (int account = 0; account < 3; ++account) center->post(std::string(accountDidRotateNotification));
  }).join();
  EXPECT_TRUE(runEventsUntil([&] { return proxyVM.profile(sub.id)->activeNodeName == "HK-02"; }));
  runPendingEvents();
  EXPECT_EQ(script->take(), std::vector<std::string>{"loadProxyProfiles()"}) << "one reload for the burst";
}

TEST_F(SettingsWindowTest, ErrorAlertShowsOnceAndClosingClearsTheError) {
  auto window = open();
  proxyVM.setErrorMessage(std::string("Failed to save profile."));
  // No events have run since the error was set, so the alert has to open at once.
  ASSERT_TRUE(window->errorAlert());
  EXPECT_EQ(window->errorAlert()->text(), "Failed to save profile.");
  EXPECT_EQ(window->errorAlert()->windowModality(), Qt::WindowModal);
  window->errorAlert()->buttons().front()->click();
  runPendingEvents();
  // Closing the alert is what clears the view model's error; leaving it set would let the same
  // message come up again.
  EXPECT_FALSE(proxyVM.errorMessage());
}

TEST_F(SettingsWindowTest, AnErrorArrivingWhileTheAlertIsOpenIsShownAfterIt) {
  auto window = open();
  proxyVM.setErrorMessage(std::string("Failed to save profile."));
  ASSERT_TRUE(window->errorAlert());
  const QPointer<QMessageBox> first = window->errorAlert();
  // Two more errors arrive while the first is on screen. Neither may replace its text or be lost;
  // they wait in the order they came.
  proxyVM.setErrorMessage(std::string("Failed to refresh subscription."));
  proxyVM.setErrorMessage(std::string("Failed to delete profile."));
  EXPECT_EQ(window->errorAlert(), first);
  EXPECT_EQ(first->text(), "Failed to save profile.");

  // Each click closes one alert and has to bring up the next message, so a window that kept only
  // the latest error would fail on the first pass.
  for (const char* next : {"Failed to refresh subscription.", "Failed to delete profile."}) {
    window->errorAlert()->buttons().front()->click();
    runPendingEvents();
    ASSERT_TRUE(window->errorAlert()) << next << " was never shown";
    EXPECT_EQ(window->errorAlert()->text(), next);
  }
  window->errorAlert()->buttons().front()->click();
  runPendingEvents();
  EXPECT_FALSE(window->errorAlert());
  EXPECT_FALSE(proxyVM.errorMessage());
}

TEST_F(SettingsWindowTest, ImportSelectsTheNewProfile) {
  auto window = open();
  window->importClashFile("/tmp/a.b.yaml");
  // The import runs in the executor, and the selection moving to a subscription item marks its
  // end.
  runEventsUntil([&] {
    const auto s = window->selection();
    return s && s->as<settings_item::Subscription>();
  });
  const auto id = window->selection()->as<settings_item::Subscription>()->id;
  // The name is the file's name without its last extension, so "a.b.yaml" gives "a.b".
  EXPECT_EQ(proxyVM.profile(id)->name, "a.b");
  EXPECT_EQ(window->shownPaneKind(), SettingsPaneKind::subscription);
}

TEST_F(SettingsWindowTest, TextTypedForOneManualNodeIsNeverSavedUnderAnother) {
  auto window = open();
  window->setSelection(Item::manualNode(office.id));
  auto* first = qobject_cast<ManualNodeDetailView*>(window->detailPane());
  ASSERT_NE(first, nullptr);
  const auto edit = first->findChildren<QLineEdit*>();
  ASSERT_FALSE(edit.empty());
  // Typed and not saved, so this text exists in the first pane only.
  edit.front()->setText("typed for office");
  window->setSelection(Item::manualNode(home.id));
  auto* second = qobject_cast<ManualNodeDetailView*>(window->detailPane());
  ASSERT_NE(second, nullptr);
  // Another profile gets a pane of its own. Reusing the old one could leave its typed text in the
  // fields and save it under the wrong id.
  EXPECT_NE(second, first);
  EXPECT_EQ(second->builtProfile().id, home.id);
  EXPECT_EQ(second->builtProfile().name, "Home");
  EXPECT_EQ(second->builtProfile().source.manualSettings()->port, 9050);

  // A newer copy of the shown subscription keeps the pane and its typed texts.
  window->setSelection(Item::subscription(sub.id));
  auto* pane = qobject_cast<SubscriptionDetailView*>(window->detailPane());
  ASSERT_NE(pane, nullptr);
  // A refresh gives the view model a newer copy of the same profile. This time the pane must be
  // the same object, or the texts typed into it would be lost.
  runOperation<ProxyProfileListViewModel>(proxyVM, [this](auto& m) { return m.refreshSubscription(sub); });
  EXPECT_EQ(window->detailPane(), pane);
}

// A pane stays on screen across the list reloads its own actions cause; every later action still works on the
// profile as stored now, not on the copy the pane was built with.
TEST_F(SettingsWindowTest, ASecondSaveOfAManualNodeKeepsThePasswordTheFirstStored) {
  auto window = open();
  window->setSelection(Item::manualNode(office.id));
  auto* pane = qobject_cast<ManualNodeDetailView*>(window->detailPane());
  ASSERT_NE(pane, nullptr);
  // Reads the store anew on each call, since every save replaces the settings.
  auto settings = [&] { return *coordinator->stored(office.id)->source.manualSettings(); };
  pane->findChild<QLineEdit*>("manualNode.password")->setText("s3cret");
  pane->findChild<QPushButton*>("manualNode.save")->click();
  // Waits until the view model lists the profile with its password reference, because the second
  // save has to build on that copy.
  ASSERT_TRUE(runEventsUntil([&] {
    const auto listed = proxyVM.profile(office.id);
    return listed && listed->source.manualSettings()->passwordReference.has_value();
  }));
  ASSERT_EQ(window->detailPane(), pane);

  // An empty password field means the stored password is kept. Only the host changes in this save.
  pane->findChild<QLineEdit*>("manualNode.password")->clear();
  pane->findChild<QLineEdit*>("manualNode.host")->setText("10.0.0.2");
  pane->findChild<QPushButton*>("manualNode.save")->click();
  ASSERT_TRUE(runEventsUntil([&] { return settings().host == "10.0.0.2"; }));
  runPendingEvents();
  const auto& secrets = coordinator->credentials().secrets;
  ASSERT_TRUE(settings().passwordReference);
  // The reference in the profile must still lead to a stored password; the last check adds that no
  // second one was left behind.
  ASSERT_EQ(secrets.count(*settings().passwordReference), 1u) << "saved pointing at a removed password";
  EXPECT_EQ(secrets.at(*settings().passwordReference), "s3cret");
  EXPECT_EQ(secrets.size(), 1u) << "a password nothing names any more";
}

TEST_F(SettingsWindowTest, RefreshAfterAnAddressChangeDownloadsTheNewAddress) {
  auto window = open();
  window->setSelection(Item::subscription(sub.id));
  auto* pane = qobject_cast<SubscriptionDetailView*>(window->detailPane());
  ASSERT_NE(pane, nullptr);
  pane->findChild<QLineEdit*>("subscription.url")->setText("https://example.com/moved");
  pane->findChild<QPushButton*>("subscription.save")->click();
  // The view model must hold the new address before the refresh, or the test would show nothing
  // about which copy the refresh uses.
  ASSERT_TRUE(runEventsUntil([&] { return proxyVM.profile(sub.id)->source == pane->builtProfile().source; }));
  ASSERT_EQ(window->detailPane(), pane);

  script->take();
  // Different from the seeded nodes, so seeing this list in the profile proves that the download
  // has arrived.
  downloader->nodes = {{"SG-03", "trojan"}};
  pane->findChild<QPushButton*>("subscription.refresh")->click();
  ASSERT_TRUE(runEventsUntil([&] { return proxyVM.profile(sub.id)->availableNodes == downloader->nodes; }));
  // The nodes can be listed while the download is still marked as running, so this waits for the
  // end before the calls and the error are read.
  runEventsUntil([&] { return !proxyVM.isDownloading(); });
  const auto calls = script->take();
  // Both directions are checked: the new address was downloaded and the old one was not asked for
  // even once.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "downloadNodes(https://example.com/moved)"), calls.end());
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "downloadNodes(https://example.com/sub)"), calls.end());
  EXPECT_EQ(proxyVM.errorMessage(), std::nullopt);
}

TEST_F(SettingsWindowTest, ALatencyTestSendsTheNodeListStoredNow) {
  coordinator->measure = [](const std::string& node) { return NodePingResult{node, {}}; };
  auto window = open();
  window->setSelection(Item::subscription(sub.id));
  auto* pane = qobject_cast<SubscriptionDetailView*>(window->detailPane());
  ASSERT_NE(pane, nullptr);
  // SG-03 is not in the list the pane was built with, so a test of that node with the pane's old
  // copy would send a list that lacks it.
  downloader->nodes = {{"HK-01", "ss"}, {"SG-03", "trojan"}};
  pane->findChild<QPushButton*>("subscription.refresh")->click();
  ASSERT_TRUE(runEventsUntil([&] { return proxyVM.profile(sub.id)->availableNodes == downloader->nodes; }));
  ASSERT_EQ(window->detailPane(), pane);

  pane->testLatency("SG-03");
  // A result under the node's name marks the end of the measurement, whatever the measured values
  // are.
  ASSERT_TRUE(runEventsUntil([&] { return pane->latencyModel().results().contains("SG-03"); }));
  ASSERT_EQ(coordinator->measuredProfiles.size(), 1u);
  EXPECT_EQ(coordinator->measuredProfiles.front().availableNodes, downloader->nodes);
  EXPECT_EQ(pane->latencyModel().errorMessage(), std::nullopt);
}

TEST_F(SettingsWindowTest, ASavedNewFormBecomesItsEditorSelectedInTheSidebar) {
  // One kind of form with the means to check it. The two functions return no id when the selection
  // or the pane is of another kind, so a wrong kind fails the test instead of crashing it.
  struct Case {
    Item form;
    const char* prefix;  // of the form's object names
    std::vector<std::pair<const char*, QString>> typed;
    std::function<std::optional<Uuid>(const Item&)> savedID;  // the id a selection names, for the form's kind
    std::function<std::optional<Uuid>(QWidget*)> editorID;    // the profile the pane edits, when it is an editor
  };
  const Case cases[] = {
      {Item::newManualNode(),
       "manualNode",
       {{"name", "Lab"}, {"host", "10.0.0.9"}, {"port", "1080"}},
       [](const Item& item) -> std::optional<Uuid> {
         if (const auto* node = item.as<settings_item::ManualNode>()) return node->id;
         return std::nullopt;
       },
       [](QWidget* pane) -> std::optional<Uuid> {
         if (auto* editor = qobject_cast<ManualNodeDetailView*>(pane)) return editor->builtProfile().id;
         return std::nullopt;
       }},
      {Item::newSubscription(),
       "subscription",
       {{"name", "Lab"}, {"url", "https://sub.example.org/lab"}},
       [](const Item& item) -> std::optional<Uuid> {
         if (const auto* subscription = item.as<settings_item::Subscription>()) return subscription->id;
         return std::nullopt;
       },
       [](QWidget* pane) -> std::optional<Uuid> {
         if (auto* editor = qobject_cast<SubscriptionDetailView*>(pane)) return editor->builtProfile().id;
         return std::nullopt;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    auto window = open();
    window->setSelection(c.form);
    auto* form = window->detailPane();
    // Object names are the prefix, a dot and the field: "manualNode" and "save" give
    // "manualNode.save".
    auto child = [&](const char* name) { return QString::fromLatin1(c.prefix) + "." + name; };
    // There is nothing stored to delete yet; the same button must be there once the form has
    // become an editor.
    EXPECT_FALSE(form->findChild<QPushButton*>(child("delete")));
    for (const auto& [field, text] : c.typed) {
      auto* edit = form->findChild<QLineEdit*>(child(field));
      ASSERT_TRUE(edit) << field;
      edit->setText(text);
    }
    form->findChild<QPushButton*>(child("save"))->click();
    // The selection leaves the form once the profile is saved, and only then does an id exist to
    // look for.
    ASSERT_TRUE(runEventsUntil([&] { return window->selection() != c.form; }));
    ASSERT_TRUE(window->selection());
    const auto id = c.savedID(*window->selection());
    ASSERT_TRUE(id);
    ASSERT_TRUE(proxyVM.profile(*id));
    EXPECT_EQ(proxyVM.profile(*id)->name, "Lab");
    // The pane must edit the very profile that the selection names, not another blank form.
    EXPECT_EQ(c.editorID(window->detailPane()), id);
    EXPECT_TRUE(window->detailPane()->findChild<QPushButton*>(child("delete")));
    EXPECT_EQ(window->sidebar()->currentIndex(), window->sidebarModel()->rowFor(*window->selection()));
  }
}

// A subscription's node list starts closed in every new window, whatever an earlier window showed: open, thousands
// of nodes would push the accounts and the rest of the sidebar out of sight.
TEST_F(SettingsWindowTest, ProfileRowsStartClosedAndGroupsOpenAtEveryOpening) {
  // The second pass matters most: the first leaves the profile open, and the next window must not
  // take that over.
  for (int opening = 0; opening < 2; ++opening) {
    auto window = open();
    window->show();
    runPendingEvents();
    auto* tree = window->sidebar();
    const auto profileRow = window->sidebarModel()->rowFor(Item::subscription(sub.id));
    ASSERT_TRUE(window->sidebarModel()->hasChildren(profileRow));
    EXPECT_FALSE(tree->isExpanded(profileRow)) << "opening " << opening;
    // The group above the profile starts open, so the profile row itself is in sight.
    EXPECT_TRUE(tree->isExpanded(profileRow.parent())) << "opening " << opening;
    EXPECT_TRUE(tree->isExpanded(window->sidebarModel()->rowFor(Item::manualNode(office.id)).parent()));
    tree->expand(profileRow);
  }
}

// A refresh rebuilds the sidebar: the node rows of a closed profile are not built then (thousands of them held the
// window for tens of milliseconds), but the first opening shows every node, and a node chosen while its profile is
// closed is still the highlighted row.
TEST_F(SettingsWindowTest, AClosedProfileBuildsItsNodeRowsWhenOpenedOrChosen) {
  auto window = open();
  window->show();
  runPendingEvents();
  auto* tree = window->sidebar();
  auto* model = window->sidebarModel();
  // A lookup on every call, because a rebuild of the sidebar makes earlier indexes invalid.
  auto profileRow = [&] { return model->rowFor(Item::subscription(sub.id)); };
  auto nodeTexts = [&] {
    QStringList texts;
    for (int row = 0; row < model->rowCount(profileRow()); ++row)
      texts << model->index(row, 0, profileRow()).data().toString();
    return texts;
  };
  ASSERT_FALSE(tree->isExpanded(profileRow()));
  // The model says there are children while it holds no rows. The tree needs the first to let the
  // user open the profile, and the second is the work saved.
  EXPECT_TRUE(model->hasChildren(profileRow()));
  EXPECT_EQ(model->rowCount(profileRow()), 0);

  tree->expand(profileRow());
  runPendingEvents();
  EXPECT_EQ(nodeTexts(), (QStringList{"HK-01", "JP-02"}));

  // Changed nodes arrive; the profile is closed again, so none of its rows is built until a node is chosen.
  tree->collapse(profileRow());
  sub.availableNodes = {{"SG-03", "trojan"}, {"US-04", "ss"}};
  coordinator->seed(sub);
  runOperation<ProxyProfileListViewModel>(proxyVM, [](auto& m) { return m.loadProfiles(); });
  runPendingEvents();
  EXPECT_EQ(model->rowCount(profileRow()), 0);
  // Set through the binding and not by a click, since the row to click does not exist yet.
  selection.set(Item::subscriptionNode(sub.id, "US-04"));
  runPendingEvents();
  EXPECT_EQ(tree->currentIndex().data().toString(), "US-04");
  // Choosing one node builds all rows of its profile from the new list, and none of the old ones
  // remain.
  EXPECT_EQ(nodeTexts(), (QStringList{"SG-03", "US-04"}));
  // A node the list no longer holds finds no row.
  EXPECT_FALSE(model->rowFor(Item::subscriptionNode(sub.id, "HK-01")).isValid());
}

TEST_F(SettingsWindowTest, ARowTheUserOpenedOrClosedStaysSoThroughEveryRebuild) {
  auto window = open();
  auto* tree = window->sidebar();
  auto* model = window->sidebarModel();
  auto profileRow = [&] { return model->rowFor(Item::subscription(sub.id)); };
  auto manualGroup = [&] { return model->rowFor(Item::manualNode(office.id)).parent(); };
  auto clashGroup = [&] { return profileRow().parent(); };
  ASSERT_FALSE(tree->isExpanded(profileRow()));
  ASSERT_TRUE(tree->isExpanded(manualGroup()));
  // Both rows are moved away from their starting state, so a rebuild that fell back to the
  // defaults would fail on either of them.
  tree->expand(profileRow());
  tree->collapse(manualGroup());

  const struct {
    const char* name;
    std::function<void()> rebuild;
  } rebuilds[] = {{"profile reload",
                   [&] {
                     // A new manual profile changes the number of rows, so open and closed states
                     // cannot be carried over by position alone.
                     coordinator->seed(manualProfile("Zed", 1081));
                     runOperation<ProxyProfileListViewModel>(proxyVM, [](auto& m) { return m.loadProfiles(); });
                   }},
                  {"account reload",
                   [&] {
                     const auto id = coordinator->accounts.front().id;
                     window->reloadAccountsAndSelect(id);
                     runEventsUntil([&] { return window->selection() == Item::account(id); });
                   }},
                  {"language change", [&] {
                     QEvent change(QEvent::LanguageChange);
                     // sendEvent delivers the event before it returns, so the rebuild is done
                     // without running the event loop.
                     QCoreApplication::sendEvent(window.get(), &change);
                   }}};
  for (const auto& row : rebuilds) {
    row.rebuild();
    EXPECT_TRUE(tree->isExpanded(profileRow())) << row.name;
    EXPECT_FALSE(tree->isExpanded(manualGroup())) << row.name;
    // The Clash group was never touched and must stay open as it started.
    EXPECT_TRUE(tree->isExpanded(clashGroup())) << row.name;
  }
  // Closed again by the user, it stays closed; so does an opened group.
  tree->collapse(profileRow());
  tree->expand(manualGroup());
  // The language change stands for all rebuilds here, now with both states the other way round.
  rebuilds[2].rebuild();
  EXPECT_FALSE(tree->isExpanded(profileRow()));
  EXPECT_TRUE(tree->isExpanded(manualGroup()));
}

TEST_F(SettingsWindowTest, AnAccountSavedElsewhereShowsWhileTheWindowIsOpen) {
  auto window = open();
  // Stored in the coordinator without going through this window, which can learn of it only from
  // the notification.
  MailAccount added;
  added.id = Uuid::random();
  added.emailAddress = "c@example.com";
  coordinator->accounts.push_back(added);
  // The main window's editor saves and announces it, here from another thread as the coordinator may.
  std::thread([this] { center->post(std::string(accountsDidUpdateNotification)); }).join();
  ASSERT_TRUE(runEventsUntil([&] { return window->accounts().size() == 3; }));
  EXPECT_TRUE(window->sidebarModel()->rowFor(Item::account(added.id)).isValid());
}

// An address longer than the sidebar is wide shows cut with "…" inside its row, never past it, and whole in its
// tooltip and in the name a screen reader speaks.
TEST_F(SettingsWindowTest, ALongAccountAddressElidesInTheSidebarAndStaysWholeInItsDescriptions) {
  const std::string longAddress = "margaret.hamilton.apollo.guidance@software-engineering.example-laboratory.org";
  // Changed before the window opens, so the row is built with the long address from the start.
  coordinator->accounts.front().emailAddress = longAddress;
  auto window = open();
  window->show();
  QLabel* address = nullptr;
  // The label is found by its accessible name, because its visible text is already cut. It must
  // also be visible and have a width, since the cut depends on the room the layout gave it.
  ASSERT_TRUE(runEventsUntil([&] {
    for (auto* label : window->findChildren<QLabel*>(QStringLiteral("settings.account.address")))
      if (label->accessibleName() == QString::fromStdString(longAddress) && label->isVisible() && label->width() > 0)
        address = label;
    return address != nullptr;
  }));
  EXPECT_TRUE(address->text().contains(QChar(0x2026))) << address->text().toStdString();
  // The text is measured as it is drawn, so an ellipsis in a text that is still too long would not
  // pass.
  EXPECT_LE(address->fontMetrics().horizontalAdvance(address->text()), address->width());
  const QWidget* row = address->parentWidget();
  // The label's right end in the row's coordinates: fitting into the label is not enough if the
  // label itself sticks out of the row.
  EXPECT_LE(address->mapTo(row, QPoint(address->width(), 0)).x(), row->width()) << "inside its row";
  EXPECT_TRUE(address->toolTip().contains(QString::fromStdString(longAddress)));
}

// At the window's smallest, beside a pane that needs most of its least width, and at larger fonts, the sidebar's
// fixed titles (sections, groups, General's and Diagnostics' rows) stand whole and the pane keeps its width: the
// window grows instead of squeezing either column.
TEST_F(SettingsWindowTest, TheSidebarsTitlesAndTheWidePaneStayWholeAtTheSmallestSizeInLargerFonts) {
  auto window = open();
  window->setSelection(Item::account(coordinator->accounts[1].id));
  ASSERT_NE(window->detailPane(), nullptr);
  constexpr int paneWidth = 640;
  // Makes the pane demand a width, which the window's minimum then has to include beside the
  // sidebar.
  window->detailPane()->setMinimumWidth(paneWidth);
  for (const int pixels : {12, 16, 20}) {
    SCOPED_TRACE(pixels);
    QFont font = window->font();
    font.setPixelSize(pixels);
    window->setFont(font);
    window->show();
    runPendingEvents();
    // The minimum is read after the events that follow the font change, because larger titles
    // raise it. Read earlier, it would be the minimum for the previous font.
    window->resize(window->minimumSize());
    runPendingEvents();
    EXPECT_GE(window->detailPane()->width(), paneWidth);
    QTreeView* sidebar = window->sidebar();
    std::vector<QString> cut;
    // A std::function because the lambda calls itself for the children of each row.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int row = 0; row < sidebar->model()->rowCount(parent); ++row) {
        const QModelIndex index = sidebar->model()->index(row, 0, parent);
        // Rows that carry no fixed title, such as addresses and profile names, may be cut. Their
        // children are skipped with them.
        if (!index.data(SettingsSidebarModel::fixedTextRole).toBool()) continue;
        // Across only: a row below the sidebar's foot is a scroll away.
        const QRect drawn = sidebar->visualRect(index);
        // The part of the row that is visible across the viewport: a row drawn from 20 to 219 in a
        // viewport 200 wide leaves 199 - 20 + 1 = 180, and a title that needs more than that
        // counts as cut.
        const int room = std::min(drawn.right(), sidebar->viewport()->width() - 1) - std::max(drawn.left(), 0) + 1;
        if (sidebar->sizeHintForIndex(index).width() > room) cut.push_back(index.data().toString());
        walk(index);
      }
    };
    walk({});
    EXPECT_TRUE(cut.empty()) << "cut: " << QStringList(cut.begin(), cut.end()).join(", ").toStdString();
  }
}

TEST_F(SettingsWindowTest, ReopenedSettingsShowWhatIsStoredNow) {
  selection.set(Item::manualNode(office.id));
  auto window = open();
  ASSERT_EQ(window->shownPaneKind(), SettingsPaneKind::manualNode);
  window.reset();
  // Changed while the window was closed (another window, a restore).
  auto changed = office;
  // The host, port and user name all differ from the seeded profile, so each field shows whether
  // the old copy was used.
  changed.source = ProxySource::manual({"10.0.0.5", 1081, ProxyTransportKind::socks5, "ops", std::nullopt});
  coordinator->seed(changed);

  // The view model outlives the first window and still lists the old Office, and no notification
  // was posted. The new values can appear only if opening a window reads the profiles again.
  window = open();
  auto* pane = qobject_cast<ManualNodeDetailView*>(window->detailPane());
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->findChild<QLineEdit*>("manualNode.host")->text(), "10.0.0.5");
  EXPECT_EQ(pane->findChild<QLineEdit*>("manualNode.port")->text(), "1081");
  EXPECT_EQ(pane->findChild<QLineEdit*>("manualNode.username")->text(), "ops");
}

TEST_F(SettingsWindowTest, AppearancePaneWritesTheBindingAtOnce) {
  appearance = AppAppearance::light;
  auto window = open();
  window->setSelection(Item::appearance());
  auto* pane = window->detailPane();
  ASSERT_EQ(pane->objectName(), "settings.detail.appearance");
  EXPECT_TRUE(pane->findChild<QRadioButton*>("light")->isChecked());
  pane->findChild<QRadioButton*>("dark")->click();
  // Compared straight after the click with no events run, so the write may not be put off.
  EXPECT_EQ(appearance, AppAppearance::dark);
  EXPECT_EQ(pane->findChild<QLabel*>("settings.appearance.detail")->text(), "Always use the dark interface.");
}

// A replaced pane leaves the window at once and is deleted later, but never outlives the window: until then it is a
// window of its own that gets every language and style change, and its callbacks reach into the window.
TEST_F(SettingsWindowTest, AReplacedPaneNeverOutlivesItsWindow) {
  auto window = open();
  window->setSelection(Item::appearance());
  const QPointer<QWidget> replaced = window->detailPane();
  window->setSelection(Item::diagnostics());
  // The window no longer shows the pane, yet the pane must still exist here, since it may have
  // been replaced from within one of its own callbacks.
  ASSERT_TRUE(replaced);
  EXPECT_FALSE(window->isAncestorOf(replaced));
  EXPECT_TRUE(replaced->isHidden());
  // No events have run since the pane was replaced, so a deletion merely queued for later has not
  // happened. The window has to delete the pane itself as it goes.
  window.reset();
  EXPECT_FALSE(replaced);
}

TEST_F(SettingsWindowTest, ProfilesUpdatedFromAnotherThreadReloadsOnlyTheProfiles) {
  auto window = open();
  const auto added = manualProfile("Zed", 1081);
  coordinator->seed(added);
  // Joined before events run, so the post is complete and the window has to handle it on its own
  // thread.
  std::thread([this] { center->post(std::string(didUpdateProxyProfilesNotification)); }).join();
  runEventsUntil([&] { return window->sidebarModel()->rowFor(Item::manualNode(added.id)).isValid(); });
  EXPECT_TRUE(window->sidebarModel()->rowFor(Item::manualNode(added.id)).isValid());
  // One read of the profiles and no loadAccounts(), so a change of profiles does not fetch the
  // accounts as well.
  EXPECT_EQ(script->take(), std::vector<std::string>{"loadProxyProfiles()"});
}

TEST_F(SettingsWindowTest, ProfileContextMenusOfferWhatTheSourceAllows) {
  auto window = open();
  window->show();
  runPendingEvents();
  const struct {
    Item row;
    QStringList actions;
  } rows[] = {{Item::subscription(sub.id), {"Refresh Nodes", "Delete…"}},
              {Item::subscriptionNode(sub.id, "JP-02"), {"Refresh Nodes", "Delete…"}},
              {Item::manualNode(office.id), {"Delete…"}},
              {Item::appearance(), {}}};
  // The node rows show once their profile is opened; profiles start closed.
  window->sidebar()->expand(window->sidebarModel()->rowFor(Item::subscription(sub.id)));
  for (const auto& row : rows) {
    const auto index = window->sidebarModel()->rowFor(row.row);
    ASSERT_TRUE(index.isValid());
    // Emits the tree's own signal with a point in the row, which opens the menu as a right click
    // would without moving a real pointer.
    emit window->sidebar()->customContextMenuRequested(window->sidebar()->visualRect(index).center());
    auto* menu = window->findChild<QMenu*>("settings.profileMenu");
    // Stays empty when no menu was opened, which is what the appearance row expects.
    QStringList texts;
    if (menu) {
      for (auto* action : menu->actions()) texts << action->text();
      // A closed menu may still be a child of the window for a while. Without its name, the search
      // for the next row cannot find it by mistake.
      menu->setObjectName({});
      menu->close();
    }
    EXPECT_EQ(texts, row.actions);
  }
}

}  // namespace
}  // namespace tolvanic
