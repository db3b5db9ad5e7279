// The compose forms the main window opens, and the reader column that opens them: the reader's reply becomes a form
// locked to the message's account that closes itself once its message is queued.
#include "ui/messages/compose_host.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "ui/mainwindow/account_pane_layout_state.h"
#include "ui/messages/compose_discard_question.h"
#include "ui/messages/message_columns.h"
#include "ui/messages/message_list_pane_view.h"
#include "ui/messages/scripted_compose_coordinator.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"
#include "ui/workspace/workspace_fixture.h"

namespace tolvanic::workspace_test {
namespace {

using namespace testing_messages;

// Builds message columns around a scripted coordinator and drives the reader, and the compose
// forms it opens, with simulated clicks and keys. buildMessageColumn gets the shared context and
// host; a reply started in the reader goes to the host, and the resulting ComposeView is found
// again under the test's window. What a form hands over can be read from the coordinator's sent
// list. Forms opened this way are deleted after closing, so the tests hold them in a QPointer and
// run events until it turns null.
class MainColumns : public WorkspaceFixture {
 protected:
  // Runs once the members below are initialised and before a test body creates widgets, which need
  // the application object.
  MainColumns() { qtWidgetsTestApp(); }

  // Declaration order matters: the folder supplies the path for defaults, defaults feeds layout,
  // and context uses both. Destruction runs in reverse, so the folder is removed after its users
  // are gone.
  QTemporaryDir folder;
  UserDefaults defaults{folder.filePath("defaults.ini")};
  AccountPaneLayoutState layout{defaults};
  std::shared_ptr<ScriptedComposeCoordinator> coordinator = std::make_shared<ScriptedComposeCoordinator>();
  RootColumnContext context{
      *model, layout, defaults, [] {}, [] {}, [](const Uuid&) {}, [](const QUrl&, const Uuid&) {}};
  ComposeHost host{coordinator, gui.executor()};
};

TEST_F(MainColumns, RequestsBecomeComposeContextsAndScopesSenders) {
  auto row = item(5, 2);
  row.summary.subject = "Plans";
  row.summary.senderAddress = "ann@example.net";
  // The message's own account is among the recipients. Reply-all puts the sender first and drops
  // the address passed as the fourth field, which leaves ann and bob.
  row.summary.replyAllRecipients = {"user2@example.test", "bob@example.net"};
  using Mode = MessageDetailComposeRequest::Mode;
  const auto reply = composeContextFor({Mode::reply, row.summary, std::nullopt, std::nullopt});
  EXPECT_EQ(reply.mode, ComposeContext::Mode::reply);
  EXPECT_EQ(reply.lockedFromAccountID, uuid(2));
  EXPECT_EQ(reply.prefillSubject, "Re: Plans");
  const auto all = composeContextFor({Mode::replyAll, row.summary, std::nullopt, "user2@example.test"});
  EXPECT_EQ(all.prefillTo, "ann@example.net, bob@example.net");
  EXPECT_EQ(composeContextFor({Mode::forward, row.summary, std::nullopt, std::nullopt}).prefillSubject, "Fwd: Plans");
  EXPECT_EQ(composeFromScope(AccountScope::allAccounts()), ComposeFromScope::all());
  EXPECT_EQ(composeFromScope(AccountScope::account(uuid(3))), ComposeFromScope::current(uuid(3)));
}

TEST_F(MainColumns, ListAndReaderColumnsAndAReplyFormThatClosesOnceQueued) {
  useAccounts({1, 2});
  QWidget window;
  // The mailbox column is not built here: the answer is null, not an empty widget.
  EXPECT_EQ(buildMessageColumn(RootColumn::mailbox, context, &window, host), nullptr);
  EXPECT_TRUE(qobject_cast<MessageListPaneView*>(buildMessageColumn(RootColumn::messageList, context, &window, host)));
  auto* reader = qobject_cast<MessageDetailPane*>(buildMessageColumn(RootColumn::reader, context, &window, host));
  ASSERT_TRUE(reader);
  window.show();

  auto row = item(5, 2);
  row.summary.subject = "Plans";
  row.summary.senderAddress = "ann@example.net";
  model->setSelectedMessageItem(row);
  runPendingEvents();
  // Calls the action directly rather than through a button; the form must exist as soon as the
  // call returns, since it is looked up without running events.
  reader->view().actions().onReply(row.summary);
  QPointer<ComposeView> form = window.findChild<ComposeView*>();
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->model()->lockedFromAccountID(), uuid(2));
  EXPECT_EQ(form->model()->lockedFromDisplayEmail(), "user2@example.test");
  EXPECT_EQ(form->findChild<QLineEdit*>("toField")->text(), "ann@example.net");
  QTest::keyClicks(form->findChild<QPlainTextEdit*>("bodyEditor"), "Yes.");
  QTest::mouseClick(form->findChild<QPushButton*>("sendButton"), Qt::LeftButton);
  // The form is gone after this wait, so the remaining checks read only the coordinator.
  ASSERT_TRUE(runEventsUntil([&] { return form.isNull(); }));
  ASSERT_EQ(coordinator->sent.size(), 1u);
  EXPECT_EQ(coordinator->sent[0].accountID, uuid(2));
  EXPECT_EQ(coordinator->sent[0].draft.subject, "Re: Plans");
}

// One click in the reader's "Write a reply…" box: what the user goes on typing lands in the reply's body, above the
// quote, and the window says what it writes.
TEST_F(MainColumns, TheReplyBoxOpensTheReplyWithTheFocusInItsBody) {
  useAccounts({1});
  QWidget window;
  auto* reader = qobject_cast<MessageDetailPane*>(buildMessageColumn(RootColumn::reader, context, &window, host));
  ASSERT_TRUE(reader);
  window.show();
  auto row = item(5, 1);
  row.summary.subject = "Plans";
  row.summary.senderAddress = "ann@example.net";
  model->setSelectedMessageItem(row);
  runPendingEvents();
  QPushButton* box = nullptr;
  // The box is recognised by its text, and isVisible() holds only because the window was shown
  // first.
  for (auto* button : reader->findChildren<QPushButton*>())
    if (button->text() == QString::fromUtf8("Write a reply\u2026") && button->isVisible()) box = button;
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(box, Qt::LeftButton);
  QPointer<ComposeView> form = window.findChild<ComposeView*>();
  ASSERT_TRUE(form);
  // The widget that takes the keys once the form is active.
  auto* body = form->findChild<QPlainTextEdit*>("bodyEditor");
  // QWidget::focusWidget() names the form's own focus child even if the form is not the active
  // window, so this does not depend on the window manager.
  ASSERT_EQ(form->focusWidget(), body);
  QTest::keyClicks(form->focusWidget(), "Yes.");
  EXPECT_EQ(form->findChild<QLineEdit*>("toField")->text(), "ann@example.net");
  EXPECT_TRUE(form->model()->body().starts_with("Yes.")) << form->model()->body();
  EXPECT_EQ(form->windowTitle(), "Re: Plans");
  {
    // The record is declared before the answerer that writes to it, and the answerer must be in
    // place before close(), because the question is asked and answered inside that call.
    DiscardQuestionSeen seen;  // the reply holds what was typed: closing it asks first
    DiscardQuestionAnswerer answerer(DiscardQuestionAnswerer::clickDiscard, seen);
    form->close();
    EXPECT_EQ(seen.times, 1);
    EXPECT_TRUE(runEventsUntil([&] { return form.isNull(); }));
  }

  // New mail has no recipients yet: it starts in To, titled as new.
  ComposeView fresh(ComposeContext(), ComposeFromScope::all(), {}, coordinator, gui.executor());
  fresh.show();
  EXPECT_EQ(fresh.focusWidget(), fresh.findChild<QLineEdit*>("toField"));
  EXPECT_EQ(fresh.windowTitle(), "New Message");
  // The title follows the subject: empty gives "New Message", and typing "Lunch" makes it "Lunch".
  QTest::keyClicks(fresh.findChild<QLineEdit*>("subjectField"), "Lunch");
  EXPECT_EQ(fresh.windowTitle(), "Lunch");
}

}  // namespace
}  // namespace tolvanic::workspace_test
