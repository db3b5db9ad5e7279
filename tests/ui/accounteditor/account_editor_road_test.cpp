// The account form saving on the real road: Dovecot and aiosmtpd behind a manual SOCKS5 node (microsocks), the real
// coordinator and SQLite store. Save Account is pressed in the form; a good password stores the account and its
// INBOX (one message) is listed at once; a wrong one leaves nothing and shows the server's refusal without the
// password. In the Settings window, "Delete Account…" of a saved account asks first: Cancel keeps it all, Delete
// removes its rows and its password, and the sidebar no longer lists it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <QTreeView>

#include "coordinator/coordinator_workspace_loading.h"
#include "coordinator/support/coordinator_road.h"
#include "ui/accounteditor/account_detail_view.h"
#include "ui/settings/settings_sidebar_model.h"
#include "ui/settings/settings_window.h"
#include "ui/support/gui_executor.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

using Model = AccountDetailViewModel;

class AccountEditorRoadTest : public CoordinatorRoad {
 protected:
  AccountEditorRoadTest() : CoordinatorRoad({.moreUsers = {kSecondUser}}) {}

  // The form of `address` on the road's servers through its node.
  void fill(Model& model, const std::string& address, const std::string& password) {
    model.setProfiles({profile});
    model.setEmailAddress(address);
    model.setPassword(password);
    model.setImapHost("imap.test");
    model.setImapPort(std::to_string(dovecot.imapsPort()));
    model.setImapSecurity(MailConnectionSecurity::implicitTLS);
    model.setSmtpHost("smtp.test");
    model.setSmtpPort(std::to_string(smtp.port()));
    model.setSmtpSecurity(MailConnectionSecurity::startTLS);
    model.setConnectionMode(Model::ConnectionMode::manualSocks);
    model.setSelectedProfileID(profile.id);
  }
  std::unique_ptr<Model> formWith(const std::string& password) {
    auto model = Model::forNewAccount(coordinator, {profile}, nullptr, accountID, gui.executor());
    fill(*model, dovecot.user(), password);
    auto loading = std::make_shared<CoordinatorWorkspaceLoading>(coordinator);
    model->setAfterSave([loading](Uuid id) -> asio::awaitable<void> {
      const CancellationToken never;  // named (g++ 12 rule)
      auto refreshing = loading->refreshMailboxCatalog(id, never);
      co_await std::move(refreshing);
    });
    return model;
  }
  // Presses Save Account and waits for the save and what follows it.
  void pressSave(Model& model) {
    bool ended = false;
    AccountDetailView::Services services;
    services.onSaved = [&ended]() -> asio::awaitable<void> {
      ended = true;
      co_return;
    };
    AccountDetailView view(&model, services);
    QPushButton* save = nullptr;
    for (auto* button : view.findChildren<QPushButton*>())
      if (button->text() == "Save Account") save = button;
    ASSERT_TRUE(save && save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(runEventsFor(std::chrono::seconds(60),
                             [&] { return ended || (!model.isSaving() && model.saveErrorMessage().has_value()); }));
    runPendingEvents();
  }

  // The Settings window's services with the real editor, as the application builds it.
  SettingsWindowServices settingsServices() {
    SettingsWindowServices services;
    services.coordinator = coordinator;
    services.notifications = NotificationCenter::make();
    services.appearance = {[] { return AppAppearance::system; }, [](AppAppearance) {}};
    services.accountEditor = [this](const AccountEditorRequest& request) -> QWidget* {
      auto model =
          request.account
              ? Model::forExistingAccount(coordinator, *request.account, request.profiles, nullptr, gui.executor())
              : Model::forNewAccount(coordinator, request.profiles, nullptr, request.accountID, gui.executor());
      AccountDetailView::Services editor;
      editor.onSaved = request.onSaved;
      if (request.onDelete) {
        editor.onDelete = [this, onDelete = request.onDelete] {
          ++deletionsAsked;
          onDelete();
        };
      }
      auto* view = new AccountDetailView(model.get(), std::move(editor));
      model.release()->setParent(view);
      return view;
    };
    return services;
  }
  static QPushButton* saveButton(QWidget& form) {
    for (auto* button : form.findChildren<QPushButton*>())
      if (button->text() == "Save Account") return button;
    return nullptr;
  }

  // How often an editor asked the window to delete its account.
  int deletionsAsked = 0;
  static constexpr const char* kSecondUser = "bob@example.test";
  QApplication& app = qtWidgetsTestApp();
  GuiExecutorContext gui;
};

TEST_F(AccountEditorRoadTest, GoodPasswordSavesThroughTheNodeAndListsTheInbox) {
  auto model = formWith(dovecot.password());
  pressSave(*model);
  EXPECT_EQ(model->saveErrorMessage(), std::nullopt);
  EXPECT_EQ(model->savedAccountID(), accountID);
  const auto stored = loop.run([&] { return store->loadAccount(accountID); });
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->proxyBinding);
  EXPECT_EQ(stored->proxyBinding->profileID, profile.id);
  // The catalogue was fetched with the save, so the account's INBOX lists its message without another refresh.
  const auto catalog = loop.run([&] { return mailboxes->loadMailboxCatalog(accountID); });
  EXPECT_TRUE(std::any_of(catalog.begin(), catalog.end(), [](const auto& m) { return m.role == MailboxRole::inbox; }));
  EXPECT_EQ(loop.run([&] { return messages->loadMailboxMessages(accountID, "INBOX"); }).size(), 1u);
}

TEST_F(AccountEditorRoadTest, WrongPasswordIsRefusedAndNeverShown) {
  const std::string wrong = "not-the-password-4711";
  auto model = formWith(wrong);
  pressSave(*model);
  ASSERT_TRUE(model->saveErrorMessage());
  EXPECT_EQ(model->saveErrorMessage()->find(wrong), std::string::npos);
  EXPECT_EQ(model->savedAccountID(), std::nullopt);
  EXPECT_EQ(rowsOfAccount(), 0);
  EXPECT_TRUE(credentials->contents().empty());
}

TEST_F(AccountEditorRoadTest, SettingsDeletesASavedAccountOnlyOnceConfirmed) {
  ASSERT_EQ(save(draft(dovecot.password(), std::nullopt)), nullptr);
  ASSERT_GT(rowsOfAccount(), 0);
  ASSERT_FALSE(credentials->contents().empty());

  SettingsWindow window(settingsServices(), gui.executor());
  window.resize(900, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(runEventsUntil([&] { return window.accounts().size() == 1; }));
  const auto row = window.sidebarModel()->rowFor(SettingsSidebarItem::account(accountID));
  ASSERT_TRUE(row.isValid());
  QTest::mouseClick(window.sidebar()->viewport(), Qt::LeftButton, {}, window.sidebar()->visualRect(row).center());
  AccountDetailView* editor = nullptr;
  ASSERT_TRUE(runEventsUntil([&] { return (editor = window.findChild<AccountDetailView*>()) != nullptr; }));
  auto* remove = editor->findChild<QPushButton*>("deleteAccount");
  ASSERT_NE(remove, nullptr);

  const auto answer = [&](const char* button) {
    QTest::mouseClick(remove, Qt::LeftButton);
    QMessageBox* box = editor->deletionConfirmation();
    ASSERT_TRUE(box && QTest::qWaitForWindowExposed(box));
    EXPECT_NE(box->text().indexOf(QString::fromStdString(dovecot.user())), -1);
    QTest::mouseClick(box->findChild<QPushButton*>(button), Qt::LeftButton);
  };
  ASSERT_NO_FATAL_FAILURE(answer("cancel"));
  // Whatever the answer asks for is asked before the closed confirmation goes.
  ASSERT_TRUE(runEventsUntil([&] { return editor->deletionConfirmation() == nullptr; }));
  EXPECT_EQ(deletionsAsked, 0);
  EXPECT_GT(rowsOfAccount(), 0);
  EXPECT_FALSE(credentials->contents().empty());
  EXPECT_TRUE(window.sidebarModel()->rowFor(SettingsSidebarItem::account(accountID)).isValid());

  ASSERT_NO_FATAL_FAILURE(answer("delete"));
  ASSERT_TRUE(runEventsFor(std::chrono::seconds(30), [&] { return window.accounts().empty(); }));
  runPendingEvents();
  EXPECT_EQ(deletionsAsked, 1);
  EXPECT_EQ(rowsOfAccount(), 0);
  EXPECT_TRUE(credentials->contents().empty());
  EXPECT_FALSE(proxySession());
  EXPECT_FALSE(window.sidebarModel()->rowFor(SettingsSidebarItem::account(accountID)).isValid());
  EXPECT_EQ(window.shownPaneKind(), SettingsPaneKind::prompt);
  EXPECT_FALSE(window.accountDeletionAlert());
}

// "Add Email Account" right after a save opens a blank form again, and the second account saved there is an account
// of its own: the first is never written over.
TEST_F(AccountEditorRoadTest, EveryAddEmailAccountOpensABlankFormAndEachSaveSelectsItsOwnAccount) {
  SettingsWindow window(settingsServices(), gui.executor());
  window.resize(900, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QAction* addAccount = nullptr;
  for (auto* action : window.findChild<QToolButton*>("settings.add")->menu()->actions())
    if (action->text() == "Add Email Account") addAccount = action;
  ASSERT_NE(addAccount, nullptr);

  const auto addThroughTheForm = [&](const std::string& address) -> std::optional<Uuid> {
    addAccount->trigger();
    AccountDetailView* form = nullptr;
    const bool blank = runEventsUntil([&] {
      form = qobject_cast<AccountDetailView*>(window.detailPane());
      return form && form->isVisible() && form->model()->emailAddress().empty() && !form->model()->savedAccountID();
    });
    EXPECT_TRUE(blank) << "no blank form for " << address;
    if (!blank) return std::nullopt;
    fill(*form->model(), address, dovecot.password());
    QPushButton* save = saveButton(*form);
    EXPECT_TRUE(save && save->isEnabled());
    if (!save) return std::nullopt;
    QTest::mouseClick(save, Qt::LeftButton);
    const QPointer<AccountDetailViewModel> model(form->model());
    EXPECT_TRUE(runEventsFor(std::chrono::seconds(60),
                             [&] {
                               return model && !model->isSaving() && model->savedAccountID() &&
                                      window.selection() == SettingsSidebarItem::account(*model->savedAccountID());
                             }))
        << address << ": " << (model ? model->saveErrorMessage().value_or("") : "form gone");
    return model ? model->savedAccountID() : std::nullopt;
  };

  const auto first = addThroughTheForm(dovecot.user());
  ASSERT_TRUE(first);
  const auto firstRow = window.sidebarModel()->rowFor(SettingsSidebarItem::account(*first));
  EXPECT_EQ(window.sidebar()->currentIndex(), firstRow);
  const auto firstAsSaved = loop.run([&] { return store->loadAccount(*first); });
  ASSERT_TRUE(firstAsSaved);
  EXPECT_EQ(firstAsSaved->emailAddress, dovecot.user());
  const auto second = addThroughTheForm(kSecondUser);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);

  const auto stored = loop.run([&] { return store->loadAccounts(); });
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(loop.run([&] { return store->loadAccount(*first); }), firstAsSaved);
  const auto storedSecond = loop.run([&] { return store->loadAccount(*second); });
  ASSERT_TRUE(storedSecond);
  EXPECT_EQ(storedSecond->emailAddress, kSecondUser);
  EXPECT_EQ(window.sidebar()->currentIndex(), window.sidebarModel()->rowFor(SettingsSidebarItem::account(*second)));
  loop.run([&] { return mail->disconnect(*first); });
  loop.run([&] { return mail->disconnect(*second); });
}

}  // namespace
}  // namespace tolvanic
