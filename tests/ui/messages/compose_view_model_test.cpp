// The compose form's model and view: the sender states, validation in its fixed order (the recipient split and the
// line-break refusal included), the hand-over and its outcome, a second press while sending, and a form closed while
// its message is being handed over.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "ui/messages/compose_view.h"
#include "ui/messages/scripted_compose_coordinator.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

using namespace testing_messages;
using Kind = ComposeFromStatus::Kind;

// Checks the model that holds a compose form's fields, sender choice and sending state, then the
// widgets that mirror it. The models and forms share two accounts and one scripted coordinator,
// which records hand-overs, can refuse them with a given text, or can hold them until released. A
// typical test fills in a model, calls send() and runs events until isSending() turns false,
// because the outcome arrives after send() has returned. A validation failure, by contrast, is
// known at once and nothing reaches the coordinator.
MailAccount account(const char* address) {
  MailAccount a;
  a.id = Uuid::random();
  a.emailAddress = address;
  return a;
}

struct ComposeFixture : ::testing::Test {
  ComposeFixture() { qtWidgetsTestApp(); }

  // The callback is optional: with the default null a send still has to end in "Queued.".
  std::unique_ptr<ComposeViewModel> model(const ComposeContext& context, ComposeFromScope scope,
                                          std::function<void()> onSent = nullptr) {
    return std::make_unique<ComposeViewModel>(context, scope, accounts, coordinator, gui.executor(), std::move(onSent));
  }
  static void fill(ComposeViewModel& m, std::string to, std::string subject, std::string body) {
    m.setToText(std::move(to));
    m.setSubject(std::move(subject));
    m.setBody(std::move(body));
  }

  GuiExecutorContext gui;
  // The ids are random, so tests name an account by its position here; the sender menu lists them
  // in the same order.
  std::vector<MailAccount> accounts{account("ann@example.org"), account("bob@example.org")};
  std::shared_ptr<ScriptedComposeCoordinator> coordinator = std::make_shared<ScriptedComposeCoordinator>();
};

TEST(ComposeRecipients, CommasOutsideQuotesAndBracketsSeparate) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // Pieces are trimmed and blank ones dropped: " a , ,b,," splits into " a ", " ", "b" and two
  // empty pieces, which leaves a and b. A semicolon does not separate, an escaped quote does not
  // end a quoted name, and order and duplicates are kept.
  const Case cases[] = {
      {" a , ,b,,", {"a", "b"}},
      {"a@x.org; b@x.org", {"a@x.org; b@x.org"}},
      {" , ,\n, ", {}},
      {"\"Doe, Jane\" <jane@example.net>, bob@example.net", {"\"Doe, Jane\" <jane@example.net>", "bob@example.net"}},
      {"\"A \\\"x, y\\\"\" <a@x.org>,b", {"\"A \\\"x, y\\\"\" <a@x.org>", "b"}},
      {"<odd,one@x.org>, c", {"<odd,one@x.org>", "c"}},
      {"b, a, b", {"b", "a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ComposeViewModel::recipientList(c.text), c.expected) << c.text;
}

TEST_F(ComposeFixture, SenderStatesByScopeAndLock) {
  const auto unknown = Uuid::random();
  auto all = model(ComposeContext(), ComposeFromScope::all());
  EXPECT_EQ(all->fromStatus().kind, Kind::awaitingSelection);
  EXPECT_FALSE(all->canSend());
  EXPECT_EQ(all->fromUnavailableReasonText(), std::nullopt);
  all->selectFrom(unknown);  // not offered: ignored
  EXPECT_EQ(all->selectedFromAccountID(), std::nullopt);
  all->selectFrom(accounts[1].id);
  EXPECT_EQ(all->fromStatus(), (ComposeFromStatus{Kind::resolved, accounts[1].id}));
  all->clearFromSelection();
  EXPECT_EQ(all->fromStatus().kind, Kind::awaitingSelection);

  // The scope names an account that is not in the list. The form is not locked, so picking a
  // listed account makes it sendable again.
  auto gone = model(ComposeContext(), ComposeFromScope::current(unknown));
  EXPECT_EQ(gone->fromStatus().kind, Kind::originAccountUnavailable);
  EXPECT_EQ(gone->fromUnavailableReasonText(), "所选发件账号已被删除或不可用。");
  gone->selectFrom(accounts[0].id);
  EXPECT_TRUE(gone->canSend());

  // The lock wins over the scope: the scope's account exists, yet the status is that of the
  // missing account the reply belongs to.
  ComposeContext reply(ComposeContext::Mode::reply, unknown, "x@example.net", "Re: x", "", std::nullopt, {});
  auto locked = model(reply, ComposeFromScope::current(accounts[0].id));
  EXPECT_TRUE(locked->isFromLocked());
  EXPECT_EQ(locked->fromStatus().kind, Kind::originAccountUnavailable);
  EXPECT_EQ(locked->fromUnavailableReasonText(), "原始邮件的账号已被删除或不可用，无法回复或转发。");
  EXPECT_EQ(locked->lockedFromDisplayEmail(), std::nullopt);
  // Both calls are ignored on a locked form, which keeps its id even though no such account is
  // listed.
  locked->selectFrom(accounts[0].id);
  locked->clearFromSelection();
  EXPECT_EQ(locked->selectedFromAccountID(), unknown);
}

TEST_F(ComposeFixture, ValidationStopsAtTheFirstFailingCheck) {
  struct Case {
    const char* name;
    ComposeFromScope scope;
    std::string to, subject, body;
    const char* error;
  };
  const auto a = accounts[0].id;
  // Several rows break more than one rule, and the error shows which check comes first: with no
  // sender and all fields empty the sender is reported, and with recipient, subject and body blank
  // it is the recipient. "<>, Nobody <>" yields two pieces but no address, so it counts as having
  // no recipient. A line break is refused because in a mail header it could begin a further header
  // such as Bcc.
  const Case cases[] = {
      {"no sender", ComposeFromScope::all(), "", "", "", "Select a sending account before sending."},
      {"sender gone", ComposeFromScope::current(Uuid::random()), "x", "s", "b", "所选发件账号已被删除或不可用。"},
      {"everything blank", ComposeFromScope::current(a), " , ", " ", "\n", "Recipient is required."},
      {"only empty brackets", ComposeFromScope::current(a), "<>, Nobody <>", "s", "b", "Recipient is required."},
      {"blank subject", ComposeFromScope::current(a), "x@example.net", " \t", "b", "Subject is required."},
      {"blank body", ComposeFromScope::current(a), "x@example.net", "s", " \n ", "Message body is required."},
      {"line break in a recipient", ComposeFromScope::current(a), "x@example.net\nBcc: y@example.net", "s", "b",
       "A recipient cannot contain a line break."},
      {"line break in the subject", ComposeFromScope::current(a), "x@example.net", "Hi\r\nBcc: y@example.net", "b",
       "The subject cannot contain a line break."},
  };
  for (const auto& c : cases) {
    auto m = model(ComposeContext(), c.scope);
    fill(*m, c.to, c.subject, c.body);
    m->send();
    // Read without running events: validation finishes inside send().
    EXPECT_EQ(m->sendErrorMessage(), c.error) << c.name;
    EXPECT_FALSE(m->isSending()) << c.name;
    // A refused send leaves the fields exactly as typed, untrimmed.
    EXPECT_EQ(m->toText(), c.to) << c.name;
    EXPECT_EQ(m->subject(), c.subject) << c.name;
  }
  // Gives a wrongly started hand-over the chance to reach the coordinator before the list is
  // checked.
  runPendingEvents();
  EXPECT_TRUE(coordinator->sent.empty());
}

TEST_F(ComposeFixture, HandsOverTheDraftThenQueuedThenOnSent) {
  std::vector<std::string> order;
  const auto reply = ComposeContext::reply(
      [&] {
        MessageSummary s;
        s.key = MessageKey(MailboxKey(accounts[1].id, MailboxNamespaceKind::personal, "INBOX"), 1, 9);
        s.subject = "Plans";
        s.senderAddress = "\"Doe, Jane\" <jane@example.net>";
        s.messageID = "<p@example.net>";
        return s;
      }(),
      std::nullopt);
  // Declared before it is assigned because the callback reads the model through this variable; the
  // callback first runs during a send, when the variable is set.
  std::unique_ptr<ComposeViewModel> m;
  m = model(reply, ComposeFromScope::all(), [&] {
    order.push_back("onSent:" + m->statusMessage().value_or("-") + (m->isSending() ? ":sending" : ":idle"));
  });
  m->setSubject("  Re: Plans  ");
  m->setBody("\nSee you.\n\n");
  m->send();
  EXPECT_TRUE(m->isSending());
  ASSERT_TRUE(runEventsUntil([&] { return !m->isSending(); }));
  ASSERT_EQ(coordinator->sent.size(), 1u);
  EXPECT_EQ(coordinator->sent[0].accountID, accounts[1].id);
  // The recipient is reduced from name and address to the bare address, the subject is trimmed,
  // and the body keeps its line breaks at both ends. The original's message id appears twice, once
  // alone and once as the only entry of the list.
  const ComposeDraft expected{
      {"jane@example.net"}, "Re: Plans", "\nSee you.\n\n", "<p@example.net>", {"<p@example.net>"}};
  EXPECT_EQ(coordinator->sent[0].draft, expected);
  // The callback runs after the status is set but before isSending() turns false. Waiting for the
  // end of sending therefore also waits for the callback.
  EXPECT_EQ(order, std::vector<std::string>{"onSent:Queued.:sending"});
  EXPECT_EQ(m->statusMessage(), "Queued.");
  // Trimming applies to the draft only; the field keeps its spaces.
  EXPECT_EQ(m->subject(), "  Re: Plans  ");

  // The form stays and sends again on request.
  m->send();
  // The old status is cleared inside send(), before the new outcome is known.
  EXPECT_EQ(m->statusMessage(), std::nullopt);
  ASSERT_TRUE(runEventsUntil([&] { return !m->isSending(); }));
  EXPECT_EQ(coordinator->sent.size(), 2u);
}

// What closing would lose: text that differs from what the form opened with and from the last message handed over;
// a message the coordinator refused is still only in the form.
TEST_F(ComposeFixture, UnsentTextIsWhatNeitherTheOpeningNorAHandOverKeeps) {
  const ComposeContext reply(ComposeContext::Mode::reply, accounts[0].id, "ann@example.org", "Re: x", "\n\n> quoted",
                             std::nullopt, {});
  auto m = model(reply, ComposeFromScope::all());
  EXPECT_FALSE(m->hasUnsentText()) << "as opened";
  m->setBody("Yes.\n\n> quoted");
  EXPECT_TRUE(m->hasUnsentText());
  // The text itself is compared, not a record of edits, so restoring the opening body makes the
  // form count as unchanged.
  m->setBody("\n\n> quoted");
  EXPECT_FALSE(m->hasUnsentText()) << "typed and taken back";

  m->setSubject("Re: x, and y");
  coordinator->failSendsWith = "refused";
  m->send();
  ASSERT_TRUE(runEventsUntil([&] { return !m->isSending(); }));
  ASSERT_TRUE(m->sendErrorMessage().has_value());
  EXPECT_TRUE(m->hasUnsentText()) << "refused: nothing kept it";

  // The scripted refusal stays in force until it is reset.
  coordinator->failSendsWith.reset();
  coordinator->holdSends = true;
  m->send();
  // The text counts as kept from the moment it is handed over, while the coordinator still holds
  // it. Only a refusal, as above, makes it unsent again.
  EXPECT_FALSE(m->hasUnsentText()) << "handed over";
  coordinator->release->set();
  ASSERT_TRUE(runEventsUntil([&] { return !m->isSending(); }));
  EXPECT_EQ(m->statusMessage(), "Queued.");
  EXPECT_FALSE(m->hasUnsentText());
  m->setToText("ann@example.org, bob@example.org");
  EXPECT_TRUE(m->hasUnsentText()) << "written after the hand-over";
}

TEST_F(ComposeFixture, FailureShowsTheCoordinatorTextAndTheNextPressClearsIt) {
  auto m = model(ComposeContext(), ComposeFromScope::current(accounts[0].id));
  fill(*m, "x@example.net", "s", "b");
  coordinator->failSendsWith = "未找到账号";
  m->send();
  ASSERT_TRUE(runEventsUntil([&] { return !m->isSending(); }));
  EXPECT_EQ(m->sendErrorMessage(), "未找到账号");
  EXPECT_EQ(m->statusMessage(), std::nullopt);

  coordinator->failSendsWith.reset();
  coordinator->holdSends = true;
  m->send();
  // The previous error goes as soon as the new send starts, not when it ends.
  EXPECT_EQ(m->sendErrorMessage(), std::nullopt);
  // A press while sending changes nothing and sends nothing.
  m->send();
  runPendingEvents();
  // The coordinator records refused messages too: one entry is the refusal, one is the held send,
  // and the extra press added none.
  EXPECT_EQ(coordinator->sent.size(), 2u);
  coordinator->release->set();
  ASSERT_TRUE(runEventsUntil([&] { return !m->isSending(); }));
  EXPECT_EQ(m->statusMessage(), "Queued.");
}

TEST_F(ComposeFixture, FormClosedWhileSendingStillQueuesAndNothingCrashes) {
  coordinator->holdSends = true;
  bool sentCalled = false;
  // Created on the heap because the test has to destroy it in the middle of a send.
  auto* view = new ComposeView(ComposeContext(), ComposeFromScope::current(accounts[0].id), accounts, coordinator,
                               gui.executor(), [&] { sentCalled = true; });
  view->show();
  QTest::keyClicks(view->findChild<QLineEdit*>("toField"), "x@example.net");
  QTest::keyClicks(view->findChild<QLineEdit*>("subjectField"), "Hello");
  QTest::keyClicks(view->findChild<QPlainTextEdit*>("bodyEditor"), "Body");
  QTest::mouseClick(view->findChild<QPushButton*>("sendButton"), Qt::LeftButton);
  // The coordinator must have the message before the form goes; otherwise the test would close a
  // form that had handed over nothing.
  ASSERT_TRUE(runEventsUntil([&] { return coordinator->sent.size() == 1; }));
  // No discard question needs an answer here, because text that was handed over no longer counts
  // as unsent.
  view->close();
  delete view;
  // The held hand-over resumes with the view already deleted, so its completion must not touch the
  // view or call its callback.
  coordinator->release->set();
  runPendingEvents();
  ASSERT_EQ(coordinator->sent.size(), 1u);
  EXPECT_EQ(coordinator->sent[0].draft.subject, "Hello");
  EXPECT_EQ(coordinator->sent[0].draft.body, "Body");
  EXPECT_FALSE(sentCalled);  // nothing left to close
}

TEST_F(ComposeFixture, ViewShowsTheModelsStates) {
  // All accounts: the menu asks for a choice and the button waits for one.
  ComposeView chooser(ComposeContext(), ComposeFromScope::all(), accounts, coordinator, gui.executor());
  chooser.show();
  auto* menu = chooser.findChild<QComboBox*>("fromMenu");
  auto* send = chooser.findChild<QPushButton*>("sendButton");
  ASSERT_TRUE(menu && send);
  // The prompt entry comes first, followed by the two accounts.
  EXPECT_EQ(menu->count(), 3);
  EXPECT_EQ(menu->currentText(), "Choose an account…");
  EXPECT_FALSE(send->isEnabled());
  EXPECT_FALSE(chooser.findChild<QLabel*>("fromReason")->isVisible());
  menu->setCurrentIndex(2);
  // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so the
  // test emits it itself. Index 2 is accounts[1] because the prompt takes index 0.
  emit menu->activated(2);
  EXPECT_EQ(chooser.model()->selectedFromAccountID(), accounts[1].id);
  EXPECT_TRUE(send->isEnabled());

  // An empty subject: the red line under the button, nothing sent.
  QTest::keyClicks(chooser.findChild<QLineEdit*>("toField"), "x@example.net");
  QTest::keyClicks(chooser.findChild<QPlainTextEdit*>("bodyEditor"), "Body");
  QTest::mouseClick(send, Qt::LeftButton);
  auto* error = chooser.findChild<QLabel*>("sendError");
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), "Subject is required.");
  // Error text is shown literally, so angle brackets in it cannot turn into markup.
  EXPECT_EQ(error->textFormat(), Qt::PlainText);

  // While sending: spinner, button off.
  coordinator->holdSends = true;
  QTest::keyClicks(chooser.findChild<QLineEdit*>("subjectField"), "Hi");
  QTest::mouseClick(send, Qt::LeftButton);
  EXPECT_TRUE(chooser.findChild<QWidget*>("sendProgress")->isVisible());
  EXPECT_EQ(send->text(), "Sending…");
  EXPECT_FALSE(send->isEnabled());
  // The subject error from the previous press must not stay on screen during the new send.
  EXPECT_FALSE(error->isVisible());
  coordinator->release->set();
  ASSERT_TRUE(runEventsUntil([&] { return !chooser.model()->isSending(); }));
  EXPECT_EQ(chooser.findChild<QLabel*>("sendStatus")->text(), "Queued.");

  // A reply whose account is gone: "Unavailable", the reason in red, no sending.
  ComposeContext reply(ComposeContext::Mode::reply, Uuid::random(), "x@example.net", "Re: x", "", std::nullopt, {});
  // The scope offers all accounts, but the reply's lock leaves nothing to choose, so the button
  // stays off.
  ComposeView orphan(reply, ComposeFromScope::all(), accounts, coordinator, gui.executor());
  orphan.show();
  EXPECT_EQ(orphan.findChild<QLabel*>("lockedFromValue")->text(), "Unavailable");
  EXPECT_EQ(orphan.findChild<QLabel*>("fromReason")->text(), "原始邮件的账号已被删除或不可用，无法回复或转发。");
  EXPECT_FALSE(orphan.findChild<QPushButton*>("sendButton")->isEnabled());
  // The missing account affects only the sender; the recipient is still filled in.
  EXPECT_EQ(orphan.findChild<QLineEdit*>("toField")->text(), "x@example.net");
}

}  // namespace
}  // namespace tolvanic
