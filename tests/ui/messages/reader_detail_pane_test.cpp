/*
 * Follows a message from the workspace model to the detail pane at two depths. The first three
 * tests set model state and read it back through messageDetailInputs, without building a pane. The
 * last one binds a pane first and changes the model afterwards, so what the view holds has come
 * through that binding, and it compares the addresses of bodies instead of their text.
 */
#include "ui/messages/reader_detail_pane.h"

#include <gtest/gtest.h>

#include "ui/mainwindow/account_pane_content.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/workspace/workspace_fixture.h"

namespace tolvanic::workspace_test {
namespace {

using BodyState = MailWorkspaceBodyState;

class DetailPane : public WorkspaceFixture {
 protected:
  // Qt widgets need the application object before they are constructed, and the last test builds a
  // pane.
  DetailPane() { qtWidgetsTestApp(); }

  // The uid goes into the subject, so rows differ in more than their key. The name may be empty,
  // which the badge test uses.
  AggregatedMessageItem named(std::uint32_t uid, std::uint8_t accountNumber, std::string presentedName) {
    auto row = item(uid, accountNumber);
    row.summary.subject = "Subject " + std::to_string(uid);
    row.account.presentedName = std::move(presentedName);
    return row;
  }
  // A snapshot of the model at the time of the call; after changing the model a test has to call
  // it again.
  MessageDetailInputs inputs() const { return messageDetailInputs(*model, false); }
};

TEST_F(DetailPane, NothingSelected) {
  useAccounts({1});
  const auto in = inputs();
  EXPECT_FALSE(in.message);
  // With nothing selected there is no account to miss, so the origin counts as available.
  EXPECT_TRUE(in.originAccountAvailable);
  EXPECT_FALSE(in.accountBadge);
  EXPECT_FALSE(in.isLoading);
  EXPECT_FALSE(in.bodyFailure);
}

TEST_F(DetailPane, DisplayedItemComesFromTheSelectionElseTheLoadedList) {
  useAccounts({1});
  const auto row = named(5, 1, "Work");
  // A key alone names a message without carrying it, so nothing can be shown until the list has
  // loaded.
  model->setSelectedMessageKey(row.summary.key);
  model->setMessageListState(ListState::loading());
  EXPECT_FALSE(inputs().message);
  // The selected row comes second, so taking the first row of the list would fail here.
  model->setMessageListState(ListState::loaded({named(4, 1, "Work"), row}, std::nullopt));
  EXPECT_EQ(inputs().message, row.summary);
  model->setMessageListState(ListState::failed(MailboxOperationFailure::offline));
  EXPECT_FALSE(inputs().message);
  // Message 6 was in no list and the list is still in its failed state: a selected item needs
  // neither.
  const auto stored = named(6, 1, "Work");
  model->setSelectedMessageItem(stored);
  EXPECT_EQ(inputs().message, stored.summary);
}

TEST_F(DetailPane, BadgeOriginAndBodyState) {
  useAccounts({1});
  const auto row = named(5, 2, "");  // account 2 is not (or no longer) in the list
  model->setSelectedMessageItem(row);
  model->setAccountScope(AccountScope::allAccounts());
  auto in = inputs();
  EXPECT_FALSE(in.originAccountAvailable);
  ASSERT_TRUE(in.accountBadge);
  // An empty name still gives the badge a letter to draw, while the name itself stays empty.
  EXPECT_EQ(in.accountBadge->initial, "?");
  EXPECT_EQ(in.accountBadge->name, "");
  // The colour comes from the account's id, so an account missing from the list still has one.
  EXPECT_EQ(in.accountBadge->colorIndex, avatarColorIndex(uuid(2)));
  // The same message loses its badge once the scope is a single account.
  model->setAccountScope(AccountScope::account(uuid(1)));
  EXPECT_FALSE(inputs().accountBadge);

  // Each body state replaces the one before: failed ends the loading, and loaded clears the
  // failure.
  model->setBodyState(BodyState::loading(row.summary.key));
  EXPECT_TRUE(inputs().isLoading);
  model->setBodyState(BodyState::failed(row.summary.key, MailboxOperationFailure::proxyUnavailable));
  in = inputs();
  EXPECT_FALSE(in.isLoading);
  EXPECT_EQ(in.bodyFailure, MailboxOperationFailure::proxyUnavailable);
  model->setBodyState(BodyState::loaded(MessageBody(row.summary.key, std::nullopt, "x")));
  in = inputs();
  EXPECT_FALSE(in.isLoading);
  EXPECT_FALSE(in.bodyFailure);
  // Running and failed are separate values, and setting one does not hide the other.
  model->setIsPerformingMessageMutation(true);
  model->setMessageMutationFailure(MailboxOperationFailure::offline);
  in = inputs();
  EXPECT_TRUE(in.isPerformingMutation);
  EXPECT_EQ(in.mutationFailure, MailboxOperationFailure::offline);
}

// A message's body goes from the model to the document build shared, never copied: however large it is, the GUI
// thread only hands it on. Bodies are told apart by identity, so the same text arriving again is a new body.
TEST_F(DetailPane, TheBodyReachesTheDocumentBuildSharedNotCopied) {
  useAccounts({1});
  MessageDetailPane pane(model->gui());
  bindMessageDetailPane(pane, *model, MessageDetailPaneHooks{});
  const MessageDetailView& view = pane.view();
  const auto row = named(5, 1, "Work");
  model->setSelectedMessageItem(row);
  model->setMessageBody(MessageBody(row.summary.key, "<p>" + std::string(1 << 16, 'x') + "</p>", std::nullopt));
  // A bare address that keeps nothing alive. It is read only once, for the copy below, while the
  // model still holds the body.
  const MessageBody* held = model->messageBody().get();
  ASSERT_NE(held, nullptr);
  // The same address in the inputs, the controls and the requested document shows that no step
  // between them made a copy.
  EXPECT_EQ(view.inputs().messageBody.get(), held);
  ASSERT_TRUE(view.controls().document);
  EXPECT_EQ(view.controls().document->body.get(), held);
  ASSERT_TRUE(view.requestedDocument());
  EXPECT_EQ(view.requestedDocument()->body.get(), held);
  const std::size_t builds = view.documentBuilds();

  // Every other change the model signals passes the same body along and asks for no build.
  model->setBodyState(BodyState::loaded(model->messageBody()));
  model->setIsPerformingMessageMutation(true);
  EXPECT_EQ(view.requestedDocument()->body.get(), held);
  EXPECT_EQ(view.documentBuilds(), builds);
  // Equal text at a new address must cause exactly one more build.
  model->setMessageBody(MessageBody(*held));
  EXPECT_NE(view.requestedDocument()->body.get(), held);
  EXPECT_EQ(view.documentBuilds(), builds + 1);

  // A conversation's cards share their bodies with the model's conversation too.
  std::vector<MailWorkspaceConversationMessage> thread(2);
  thread[0].summary = named(4, 1, "Work").summary;
  thread[0].body = MessageBody(thread[0].summary.key, "<p>earlier</p>", std::nullopt);
  thread[1].summary = row.summary;
  // The second card reuses the body the model already shares, while the first brings one of its
  // own.
  thread[1].body = model->messageBody();
  model->setConversationMessages(thread);
  // Read back from the model after the change, since its conversation is what the cards must share
  // with, not the local vector.
  const auto& shown = model->conversationMessages();
  ASSERT_EQ(view.requestedDocument()->conversation.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(view.requestedDocument()->conversation[i].body.get(), shown[i].body.get()) << i;
  }
}

}  // namespace
}  // namespace tolvanic::workspace_test
