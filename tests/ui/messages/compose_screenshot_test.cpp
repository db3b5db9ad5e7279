// The compose form on a real X server (Xvfb): a new message waiting for a sender, a reply with its quote and a
// validation error, a reply whose account is gone (dark), and a send in progress (right-to-left), saved as PNG files
// for people to look at: build/screenshots/compose-<state>-<look>.png. Also the question a form with unsent text asks
// when it is closed by a key press or by the window system's close (the title bar's button), and its screenshots.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "ui/messages/compose_discard_question.h"
#include "ui/messages/compose_view.h"
#include "ui/messages/scripted_compose_coordinator.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/l10n.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/shipped_language.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

using namespace testing_messages;

// Shows compose forms on the X server, saves what the screen displays as images, and checks how
// forms close with and without typed text. The forms of a test share the fixture's accounts, GUI
// executor and scripted coordinator. Text source, layout direction and appearance reach beyond a
// single form, so the fixture's destructor puts them back for the next test. The closing tests
// install an answerer before they close a form that will ask, because the question has to be
// answered while it is open.
MailAccount account(const char* address) {
  MailAccount a;
  a.id = Uuid::random();
  a.emailAddress = address;
  return a;
}

// The account id decides the sender state: one from the fixture's list gives a reply a usable
// sender, a random one gives the account-gone state. The tags and ampersand in the subject would
// show as styling in the images if a label read them as rich text.
MessageSummary received(const Uuid& accountID) {
  MessageSummary s;
  s.key = MessageKey(MailboxKey(accountID, MailboxNamespaceKind::personal, "INBOX"), 1, 9);
  s.subject = "Quarterly <b>plans</b> & budget";
  s.senderAddress = "grace@example-mail.org";
  s.messageID = "<q@example-mail.org>";
  return s;
}

// What the title bar's close button makes the window manager send: WM_DELETE_WINDOW through the X server.
void closeFromTitleBar(QWidget& window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  // A failed ASSERT leaves only this helper; the calling test goes on and then fails at its own
  // wait.
  ASSERT_NE(x11, nullptr) << "runs on an X server";
  xcb_connection_t* connection = x11->connection();
  // Asks the server for the number behind a name and waits for the answer. The 0 lets the server
  // create a name it does not know yet. The reply is allocated by xcb and freed here; a null reply
  // gives XCB_ATOM_NONE.
  const auto atom = [connection](const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(reply);
    return value;
  };
  // Zeroed first, so the data words not set below are sent as 0.
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window.winId());
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server delivers the event to the client that created the window,
  // here Qt itself. It comes back through the event loop, so callers must run events before they
  // look for an effect.
  xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  // Without the flush the request could stay in xcb's output buffer.
  xcb_flush(connection);
}

struct ComposeScreenshots : ::testing::Test {
  // mkpath also succeeds when the folder already exists, and output is initialised before this
  // body runs although it is declared further down.
  ComposeScreenshots() { QDir().mkpath(output); }
  ~ComposeScreenshots() override {
    setInterfaceTextSource(nullptr);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    appearance.apply(AppAppearance::light);
  }

  // Reads the window's pixels from the screen after exposure and pending events, so the picture is
  // what the server shows. The size is compared in device-independent units: at scale 2 the image
  // has twice the pixels each way and still matches formWidth by formHeight.
  QImage shoot(ComposeView& view, const QString& name) {
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    runPendingEvents();
    const QImage image = view.screen()->grabWindow(view.winId()).toImage();
    EXPECT_EQ(image.deviceIndependentSize().toSize(), QSize(ComposeView::formWidth, ComposeView::formHeight))
        << name.toStdString();  // on a screen of any scale
    EXPECT_TRUE(image.save(output + "/compose-" + name + ".png")) << name.toStdString();
    return image;
  }

  // Declared first so that the application exists before the other members are built.
  QApplication& app = qtWidgetsTestApp();
  const QString output = QStringLiteral(TOLVANIC_SCREENSHOT_DIR);
  AppearanceApplier appearance;
  GuiExecutorContext gui;
  std::vector<MailAccount> accounts{account("ada.lovelace@example-mail.org"), account("grace@example-mail.org")};
  std::shared_ptr<ScriptedComposeCoordinator> coordinator = std::make_shared<ScriptedComposeCoordinator>();
};

TEST_F(ComposeScreenshots, StatesLightDarkAndRightToLeft) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::light);
  {
    ComposeView view(ComposeContext(), ComposeFromScope::all(), accounts, coordinator, gui.executor());
    shoot(view, "new-all-accounts-light");
  }
  // One body serves the reply, the forward and the reply-all; its last lines are a signature after
  // the usual "-- " separator.
  const MessageBody body(received(accounts[0].id).key, std::nullopt,
                         "Hi Ada,\n\nthe numbers are attached.\n\n-- \nGrace");
  {
    ComposeView view(ComposeContext::reply(received(accounts[0].id), body), ComposeFromScope::all(), accounts,
                     coordinator, gui.executor());
    // QLineEdit::clear() emits textChanged but not textEdited, so the model's subject is emptied
    // as well and the result does not depend on which signal the view follows.
    view.findChild<QLineEdit*>("subjectField")->clear();
    view.model()->setSubject("");
    QTest::mouseClick(view.findChild<QPushButton*>("sendButton"), Qt::LeftButton);
    shoot(view, "reply-subject-required-light");
  }
  appearance.apply(AppAppearance::dark);
  {
    // A random account id is in no list, so the form opens with its sender unavailable.
    ComposeView view(ComposeContext::forward(received(Uuid::random()), body), ComposeFromScope::all(), accounts,
                     coordinator, gui.executor());
    const QImage dark = shoot(view, "forward-account-gone-dark");
    // Samples the background near the left edge at half height; lightness runs from 0 to 255, so
    // below 80 means the dark palette was really applied.
    EXPECT_LT(dark.pixelColor(5, dark.height() / 2).lightness(), 80);
  }
  appearance.apply(AppAppearance::light);
  QTemporaryDir folder;
  auto defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  defaults->setString(kAppLanguageStorageKey, "he");
  const auto l10n = L10n::makeLive(defaults);
  setInterfaceTextSource(l10n);
  // The text source does not turn the layout around by itself here, so the direction is set
  // separately, before the form is built.
  QGuiApplication::setLayoutDirection(l10n->layoutDirection());
  {
    // Holds the hand-over at the coordinator, which keeps the form in its sending state for as
    // long as the picture takes.
    coordinator->holdSends = true;
    ComposeView view(ComposeContext::replyAll(received(accounts[0].id), body, accounts[0].emailAddress),
                     ComposeFromScope::all(), accounts, coordinator, gui.executor());
    QTest::mouseClick(view.findChild<QPushButton*>("sendButton"), Qt::LeftButton);
    EXPECT_TRUE(view.model()->isSending());
    shoot(view, "reply-all-sending-rtl");
    // Lets the held send finish so that none is still pending when the form goes away.
    coordinator->release->set();
    ASSERT_TRUE(runEventsUntil([&] { return !view.model()->isSending(); }));
  }
}

// Nothing written is lost: once anything was typed, Esc and the title bar's close ask, Return and Esc keep the form
// with its text, Discard closes it; a form nobody typed in closes at once, new or a reply.
TEST_F(ComposeScreenshots, ClosingAFormWithUnsentTextAsksFirst) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  struct Way {
    const char* name;
    std::function<void(ComposeView&)> close;
  };
  const Way ways[] = {
      {"Esc", [](ComposeView& view) { QTest::keyClick(view.focusWidget(), Qt::Key_Escape); }},
      {"title bar", [](ComposeView& view) { closeFromTitleBar(view); }},
  };
  const MessageBody body(received(accounts[0].id).key, std::nullopt, "Hi Ada,\n\nsee you.");
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // If an untouched form did ask, the answerer's Return would keep it open and the wait below
    // would fail instead of the test hanging on a dialog.
    for (const ComposeContext& untouched : {ComposeContext(), ComposeContext::reply(received(accounts[0].id), body)}) {
      testing_messages::DiscardQuestionSeen seen;
      testing_messages::DiscardQuestionAnswerer answerer(testing_messages::DiscardQuestionAnswerer::pressReturn, seen);
      ComposeView view(untouched, ComposeFromScope::all(), accounts, coordinator, gui.executor());
      view.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
      way.close(view);
      EXPECT_TRUE(runEventsUntil([&] { return !view.isVisible(); })) << "an untouched form closes at once";
      EXPECT_EQ(seen.times, 0);
    }

    testing_messages::DiscardQuestionSeen seen;
    testing_messages::DiscardQuestionAnswerer answerer(
        [&seen](QMessageBox& box) {
          // The count is raised before this callback runs, so the first question sees 1. The three
          // closings get Return, Esc and Discard in that order.
          if (seen.times == 1) testing_messages::DiscardQuestionAnswerer::pressReturn(box);
          if (seen.times == 2) testing_messages::DiscardQuestionAnswerer::pressEscape(box);
          if (seen.times == 3) testing_messages::DiscardQuestionAnswerer::clickDiscard(box);
        },
        seen);
    ComposeView view(ComposeContext::reply(received(accounts[0].id), body), ComposeFromScope::all(), accounts,
                     coordinator, gui.executor());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // In a reply the focus starts in the body, so these keys land ahead of the quote.
    QTest::keyClicks(view.focusWidget(), "Thanks!");
    for (int asked = 1; asked <= 2; ++asked) {
      way.close(view);
      ASSERT_TRUE(runEventsUntil([&] { return seen.times == asked; })) << "asked " << asked;
      // Gives the answer time to take effect; a form that closed in spite of it would be caught by
      // the next check.
      runPendingEvents();
      EXPECT_TRUE(view.isVisible()) << "kept on answer " << asked;
    }
    EXPECT_EQ(seen.text, "Discard this message?");
    EXPECT_EQ(seen.discardTitle, "Discard");
    EXPECT_EQ(seen.keepTitle, "Keep Editing");
    // Return kept the form the first time because the keep button is the default one.
    EXPECT_TRUE(seen.keepIsDefault);
    EXPECT_TRUE(view.model()->body().starts_with("Thanks!")) << view.model()->body();
    EXPECT_TRUE(view.findChild<QPlainTextEdit*>("bodyEditor")->toPlainText().startsWith("Thanks!"));
    way.close(view);
    ASSERT_TRUE(runEventsUntil([&] { return seen.times == 3; }));
    EXPECT_TRUE(runEventsUntil([&] { return !view.isVisible(); })) << "Discard closes the form";
    EXPECT_TRUE(coordinator->sent.empty());
  }
}

// The question as the user sees it over the form, in English and in Hebrew:
// build/screenshots/compose-discard-question-<light|rtl>.png.
TEST_F(ComposeScreenshots, DiscardQuestionLightAndRightToLeft) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  for (const char* look : {"light", "rtl"}) {
    SCOPED_TRACE(look);
    const bool hebrew = std::string_view(look) == "rtl";
    // Built before the form, so that the form and its question take their texts in this language.
    const ShippedInterfaceLanguage language(hebrew ? "he" : "en");
    testing_messages::DiscardQuestionSeen seen;
    QImage shot;
    testing_messages::DiscardQuestionAnswerer answerer(
        [&](QMessageBox& box) {
          // The box can only be photographed from inside the answer, while it is open; the click
          // on Discard therefore comes last.
          EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
          runPendingEvents();
          shot = box.screen()->grabWindow(box.winId()).toImage();
          testing_messages::DiscardQuestionAnswerer::clickDiscard(box);
        },
        seen);
    ComposeView view(ComposeContext(), ComposeFromScope::all(), accounts, coordinator, gui.executor());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::keyClicks(view.findChild<QLineEdit*>("subjectField"), "Lunch");
    QTest::keyClick(view.focusWidget(), Qt::Key_Escape);
    // No wait is needed: the key press is delivered directly, and the question has been asked and
    // answered by the time it returns.
    ASSERT_EQ(seen.times, 1);
    EXPECT_EQ(seen.text, L10n::text("Discard this message?"));
    // The comparison with L10n::text above would also hold if the translation were missing and the
    // English came back, so Hebrew must differ from the English as well.
    if (hebrew) {
      EXPECT_NE(seen.text, "Discard this message?") << "translated";
      EXPECT_NE(seen.keepTitle, "Keep Editing") << "translated";
    }
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(output + "/compose-discard-question-" + look + ".png"));
    EXPECT_FALSE(view.isVisible());
  }
}

}  // namespace
}  // namespace tolvanic
