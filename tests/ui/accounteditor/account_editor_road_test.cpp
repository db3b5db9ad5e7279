// The account form saving on the real road: Dovecot and aiosmtpd behind a manual SOCKS5 node (microsocks), the real
// coordinator and SQLite store. Save Account is pressed in the form; a good password stores the account and its
// INBOX (one message) is listed at once; a wrong one leaves nothing and shows the server's refusal without the
// password.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "coordinator/coordinator_workspace_loading.h"
#include "coordinator/support/coordinator_road.h"
#include "ui/accounteditor/account_detail_view.h"
#include "ui/support/gui_executor.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

using Model = AccountDetailViewModel;

class AccountEditorRoadTest : public CoordinatorRoad {
 protected:
  std::unique_ptr<Model> formWith(const std::string& password) {
    auto model = Model::forNewAccount(coordinator, {profile}, nullptr, accountID, gui.executor());
    model->setEmailAddress(dovecot.user());
    model->setPassword(password);
    model->setImapHost("imap.test");
    model->setImapPort(std::to_string(dovecot.imapsPort()));
    model->setImapSecurity(MailConnectionSecurity::implicitTLS);
    model->setSmtpHost("smtp.test");
    model->setSmtpPort(std::to_string(smtp.port()));
    model->setSmtpSecurity(MailConnectionSecurity::startTLS);
    model->setConnectionMode(Model::ConnectionMode::manualSocks);
    model->setSelectedProfileID(profile.id);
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

}  // namespace
}  // namespace tolvanic
