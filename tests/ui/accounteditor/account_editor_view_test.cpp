/*
 * Drives the account form and the browser hand-off behind it with real widget events, and checks
 * what reaches the model, the saver and the browser. Saver, sign-in service and browser are
 * scripted; registry, browser, window opener and save callback write to one shared log, so a test
 * can compare the order of calls across them. Clicks and launched operations go on in the event
 * loop, which is why most checks come after a wait for a condition or a run of pending events. The
 * model is created before the form and outlives it, so a form can be closed and built again around
 * the same input. Language and layout direction are global, and the test that changes them
 * restores them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "async/attempt.h"
#include "common/error_description.h"
#include "coordinator_faces/account_save_failure.h"
#include "mailengine/microsoft_oauth_error.h"
#include "recording_browser_services.h"
#include "scripted_account_saver.h"
#include "ui/accounteditor/account_detail_view.h"
#include "ui/support/language_follower.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"

namespace tolvanic::accounteditor_test {
namespace {

using Model = AccountDetailViewModel;
using Mode = Model::ConnectionMode;
using Auth = Model::AuthenticationMode;
using Calls = std::vector<std::string>;

// Holds one new-account model and the scripted partners around it. The tests build their own
// forms, so these are gone before the fixture's members are.
class AccountEditorViewTest : public ::testing::Test {
 protected:
  AccountEditorViewTest() {
    model = Model::forNewAccount(saver, {clash, manual}, oauth, Uuid::random(), gui.executor());
    model->setMicrosoftClientID(testMicrosoftClientID);
    // With the form's id known, the log writes "form" in place of the random id, which lets the
    // tests compare whole call lists such as "add(form)".
    log->formID = model->accountID();
  }
  // Closing a form can leave cleanup in the event queue. It is run here, while the log, the
  // registry's recorder and the model still exist.
  ~AccountEditorViewTest() override { runPendingEvents(); }

  // Every call makes a new registry, but it writes to the same log as the browser, the window
  // opener and onSaved. The callbacks hold the fixture's address, so a form must not outlive the
  // fixture.
  AccountDetailView::Services services() {
    AccountDetailView::Services s;
    s.browserManager = browser;
    s.pendingAccountBrowsers = recordingRegistry(log);
    s.openWindow = [this](Uuid id) { log->record("openWindow", id); };
    s.onSaved = [this]() -> asio::awaitable<void> {
      log->calls.push_back("onSaved()");
      co_return;
    };
    return s;
  }
  // Fills in just enough for Save to be enabled in a direct connection with a password; ports and
  // security stay at the model's defaults.
  void fillNewAccount() {
    model->setConnectionMode(Mode::direct);
    model->setEmailAddress("me@example.org");
    model->setPassword("secret");
    model->setImapHost("imap.example.org");
    model->setSmtpHost("smtp.example.org");
  }
  // Runs one page opening to its end as an operation of the model and hands back its exception
  // instead of throwing it. Null means the page opened. The EXPECT is about the operation as such,
  // which completes even when the opening fails, because attempt turns the failure into a value.
  std::exception_ptr openPage(AccountBrowserHandoff& handoff, CancellationToken token = {}) {
    std::exception_ptr failure;
    EXPECT_TRUE(runOperation(*model, [&](Model&) -> asio::awaitable<void> {
      auto opening = handoff.openAccountBrowserPage("https://example.org/", token);
      failure = (co_await attempt(std::move(opening))).error;
    }));
    return failure;
  }
  // Finds a widget by type and object name. A missing one is reported with its name but the test
  // goes on, so a caller that can't continue without it has to assert on the result.
  template <typename W>
  W* child(QWidget& view, const char* name) {
    auto* found = view.findChild<W*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  QApplication& app = qtWidgetsTestApp();
  GuiExecutorContext gui;
  std::shared_ptr<ScriptedAccountSaver> saver = std::make_shared<ScriptedAccountSaver>();
  std::shared_ptr<ScriptedMicrosoftOAuth> oauth = std::make_shared<ScriptedMicrosoftOAuth>();
  std::shared_ptr<BrowserLog> log = std::make_shared<BrowserLog>();
  std::shared_ptr<RecordingBrowserManager> browser = std::make_shared<RecordingBrowserManager>(log);
  ProxyProfile clash = clashProfile();
  ProxyProfile manual = manualProfile();
  // Declared last and so destroyed first, while the executor, the saver and the sign-in it was
  // created with still exist.
  std::unique_ptr<Model> model;
};

// --- browser hand-off ---------------------------------------------------------------------------------------------

TEST_F(AccountEditorViewTest, AFailedOpeningCleansUpOnlyAnAccountThatWasNeverSaved) {
  fillNewAccount();
  // The hand-off is used without a form, so the log holds its calls alone.
  AccountBrowserHandoff handoff(model.get(), browser, recordingRegistry(log),
                                [&](Uuid id) { log->record("openWindow", id); });
  EXPECT_EQ(openPage(handoff), nullptr);
  // The pending account is added before its exit is resolved, and the exit is loaded before a
  // window or a session opens, so the browser doesn't start on a route that isn't ready.
  EXPECT_EQ(log->calls,
            (Calls{"add(form)", "resolveEgress(form)", "reloadEgress(form)", "openWindow(form)", "openSession(form)"}));

  log->calls.clear();
  // The script looks failures up by the name of the call, and the text given here becomes the
  // error's description.
  log->failures["openSession"] = "browser crashed";
  EXPECT_EQ(errorDescription(openPage(handoff)), "browser crashed");
  // The failing step is still logged. Then come the two cleanup calls: the browser data goes
  // first, the pending account after it.
  EXPECT_EQ(log->calls, (Calls{"add(form)", "resolveEgress(form)", "reloadEgress(form)", "openWindow(form)",
                               "openSession(form)", "deleteBrowserData(form)", "discard(form)"}));

  // Once saved under its own id the account keeps its browser data and its live route.
  ASSERT_EQ(runOperation(*model, [](Model& m) -> asio::awaitable<void> { co_await m.save(); }), true);
  // The rest of the test depends on this: browser data and route are filed under the form's id,
  // and they belong to the saved account because it kept that id.
  ASSERT_EQ(model->savedAccountID(), model->accountID());
  log->calls.clear();
  EXPECT_EQ(errorDescription(openPage(handoff)), "browser crashed");
  // There is no "add(form)" any more, since the account is no longer pending, and nothing is
  // cleaned up after the same failure.
  EXPECT_EQ(log->calls, (Calls{"resolveEgress(form)", "reloadEgress(form)", "openWindow(form)", "openSession(form)"}));

  // A cancelled opening of the saved account as well.
  log->failures.clear();
  log->calls.clear();
  // The token is cancelled before the opening begins. The test asks only that the opening fails
  // and removes nothing; it leaves open how many steps were logged before the cancellation took
  // effect.
  CancellationSource cancelled;
  cancelled.cancel();
  EXPECT_NE(openPage(handoff, cancelled.token()), nullptr);
  EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "deleteBrowserData(form)"), 0);
  EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "discard(form)"), 0);
}

TEST_F(AccountEditorViewTest, BrowserNeedsAProfileInProxyModesAndAServicesHost) {
  model->setConnectionMode(Mode::clashNode);
  AccountBrowserHandoff handoff(model.get(), browser, recordingRegistry(log), nullptr);
  EXPECT_EQ(errorDescription(openPage(handoff)), "Select a proxy profile before opening the account browser.");
  // The missing profile is noticed before the registry or the browser is touched.
  EXPECT_TRUE(log->calls.empty());

  // The model is still in Clash mode without a profile, so both errors would apply. That the
  // browser's is reported shows that the host is checked before the profile.
  AccountBrowserHandoff none(model.get(), nullptr, std::nullopt, nullptr);
  EXPECT_EQ(errorDescription(openPage(none)), "Tolvanic's embedded browser is unavailable.");

  // The route of the Microsoft sign-in follows the browser's exit.
  const struct {
    // The usable rows show that the scheme is read without regard to case and that an IPv6 host
    // may stand in brackets. Refused are a missing port, port 0, another scheme, and an exit that
    // carries a user name even though its address is the same as in the second row.
    BrowserEgress egress;
    bool usable;
  } exits[] = {{BrowserEgress::direct(), true},
               {BrowserEgress::socks("socks5://127.0.0.1:1080"), true},
               {BrowserEgress::socks("SOCKS5://[::1]:9050"), true},
               {BrowserEgress::socks("socks5://127.0.0.1"), false},
               {BrowserEgress::socks("socks5://127.0.0.1:0"), false},
               {BrowserEgress::socks("http://127.0.0.1:8080"), false},
               {BrowserEgress{BrowserEgress::Socks{"socks5://127.0.0.1:1080", "user", std::nullopt}}, false}};
  for (const auto& row : exits) {
    std::optional<MicrosoftOAuthNetworkRoute> route;
    // A refused exit throws before route is assigned, so route stays empty and the comparison
    // below covers both outcomes. An exception of another type is not caught and fails the test.
    try {
      route = AccountBrowserHandoff::microsoftOAuthRoute(row.egress);
    } catch (const AccountBrowserError& error) {
      EXPECT_EQ(error.code, 2);
    }
    EXPECT_EQ(route.has_value(), row.usable);
  }
  EXPECT_EQ(AccountBrowserHandoff::microsoftOAuthRoute(BrowserEgress::socks("SOCKS5://[::1]:9050")),
            MicrosoftOAuthNetworkRoute::socks5("::1", 9050));
}

// --- the form -----------------------------------------------------------------------------------------------------

TEST_F(AccountEditorViewTest, TheMicrosoftPageOpensInTheAccountsOwnBrowser) {
  fillNewAccount();
  // Filling in the form comes first, so this replaces the password as the way to sign in and
  // brings up the Microsoft button.
  model->setAuthenticationMode(Auth::microsoftOAuth);
  AccountDetailView view(model.get(), services());
  auto* signIn = child<QPushButton>(view, "microsoftSignIn");
  ASSERT_TRUE(signIn);
  EXPECT_EQ(signIn->text(), "Sign in with Microsoft");
  QTest::mouseClick(signIn, Qt::LeftButton);
  // The click only starts the sign-in. The credential arrives at its end, so once it is there the
  // page must have been opened.
  ASSERT_TRUE(runEventsUntil([&] { return model->microsoftOAuthCredential().has_value(); }));
  EXPECT_EQ(log->openedURLs, std::vector<std::string>{"https://microsoft.com/devicelogin"});
  // Only the presence of the window call is checked here; the order of the calls is covered by the
  // hand-off test.
  EXPECT_NE(std::find(log->calls.begin(), log->calls.end(), "openWindow(form)"), log->calls.end());
  EXPECT_EQ(model->microsoftSignInMessage(), "Microsoft sign-in complete.");
}

TEST_F(AccountEditorViewTest, WithoutARegistrationTheFormSaysSoAtOnceAndPreparesNoRoute) {
  fillNewAccount();
  // Cleared before the form is built, so that the form has to say so when it opens and not in
  // answer to a change.
  model->setMicrosoftClientID("");
  model->setAuthenticationMode(Auth::microsoftOAuth);
  AccountDetailView view(model.get(), services());
  view.show();
  auto* signIn = child<QPushButton>(view, "microsoftSignIn");
  auto* error = child<QLabel>(view, "microsoftSignInError");
  ASSERT_TRUE(signIn && error);
  EXPECT_FALSE(signIn->isEnabled());
  EXPECT_TRUE(error->isVisible()) << "said before any attempt";
  // The expected text is taken from the model, so a change of its wording needs no change here.
  EXPECT_EQ(error->text().toStdString(), Model::microsoftSignInUnavailableText());
  // Looks through the form's labels for a text the user could do nothing about. A hidden label may
  // hold it; a visible one may not.
  for (auto* label : view.findChildren<QLabel*>())
    EXPECT_FALSE(label->isVisible() && label->text().contains("built-in Microsoft application registration"));
  // The save row points to what can be done, never to the sign-in the line above calls impossible.
  auto* saveNote = child<QLabel>(view, "saveNote");
  ASSERT_TRUE(saveNote && saveNote->isVisible());
  EXPECT_FALSE(saveNote->text().contains("Sign in with Microsoft")) << saveNote->text().toStdString();
  EXPECT_TRUE(saveNote->text().contains("Password / App Password")) << saveNote->text().toStdString();
  // Even a sign-in started from elsewhere touches neither the pending registry nor the browser.
  ASSERT_TRUE(runOperation(*model, [&](Model& m) -> asio::awaitable<void> {
    // The provider refers to this hand-off by reference. It lives in the coroutine's frame, which
    // lasts until the awaited sign-in has ended.
    auto handoff = view.browserHandoff();
    Model::RouteProvider route = [&handoff](CancellationToken token) { return handoff.microsoftSignInRoute(token); };
    Model::SignInPageOpener open = [](std::string, CancellationToken) -> asio::awaitable<void> { co_return; };
    auto signingIn = m.signInWithMicrosoft(std::move(route), std::move(open));
    co_await std::move(signingIn);
  }));
  EXPECT_TRUE(log->calls.empty());
  EXPECT_TRUE(oauth->starts.empty());
}

TEST_F(AccountEditorViewTest, ARunningSignInCanBeCancelledAndItsFailureShowsBesideItsRows) {
  fillNewAccount();
  model->setAuthenticationMode(Auth::microsoftOAuth);
  AccountDetailView view(model.get(), services());
  view.show();
  auto* cancel = child<QPushButton>(view, "microsoftSignInCancel");
  auto* error = child<QLabel>(view, "microsoftSignInError");
  ASSERT_TRUE(cancel && error);
  EXPECT_FALSE(cancel->isVisible());
  // The unanswered poll keeps the sign-in running until Cancel is clicked.
  oauth->holdPoll = true;
  QTest::mouseClick(child<QPushButton>(view, "microsoftSignIn"), Qt::LeftButton);
  ASSERT_TRUE(runEventsUntil([&] { return oauth->polls == 1; }));
  EXPECT_TRUE(cancel->isVisible());
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(runEventsUntil([&] { return !model->isSigningInToMicrosoft(); }));
  // Cancelling is the user's own choice, so it is told as a message and the error line stays
  // hidden.
  EXPECT_EQ(model->microsoftSignInMessage(), "Microsoft sign-in cancelled.");
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_FALSE(error->isVisible());

  // The next poll is released with a failure. Both are set before the click, so the second sign-in
  // can't be left hanging on the old setting.
  oauth->holdPoll = false;
  oauth->pollFailure = std::make_exception_ptr(MicrosoftOAuthError::authorizationDeclined());
  QTest::mouseClick(child<QPushButton>(view, "microsoftSignIn"), Qt::LeftButton);
  // The poll count goes on from the first sign-in. Without that half of the condition the wait
  // could end before the new sign-in began, because the model is not signing in at that moment
  // either.
  ASSERT_TRUE(runEventsUntil([&] { return oauth->polls == 2 && !model->isSigningInToMicrosoft(); }));
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), "Microsoft sign-in was declined.");
  EXPECT_FALSE(child<QLabel>(view, "saveError")->isVisible()) << "not in the save row";
}

// The secret is labelled alike in a new and a saved account's form; what differs is the title inside the field.
TEST_F(AccountEditorViewTest, ThePasswordRowIsLabelledAlikeForNewAndSavedAccounts) {
  fillNewAccount();
  MailAccount saved;
  saved.id = Uuid::random();
  saved.emailAddress = "saved@example.org";
  auto existing = Model::forExistingAccount(saver, saved, {}, oauth, gui.executor());
  const struct {
    Model* model;
    const char* placeholder;
  } rows[] = {{model.get(), "App Password"}, {existing.get(), "Leave blank to keep current password"}};
  for (const auto& row : rows) {
    AccountDetailView view(row.model, services());
    auto* password = child<QLineEdit>(view, "password");
    // The label has no name to look up, so it is found through the layout: the field's parent must
    // carry a form layout in which the field is the field of a row.
    auto* form = qobject_cast<QFormLayout*>(password->parentWidget()->layout());
    ASSERT_TRUE(form);
    auto* label = qobject_cast<QLabel*>(form->labelForField(password));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Password") << row.placeholder;
    EXPECT_EQ(password->placeholderText(), row.placeholder);
  }
}

// What the address tells as it is typed (the provider picker while the domain is unknown, then the detection) shows
// in a row kept for it: the fields below stay where they were, so a click aimed at one lands on it.
TEST_F(AccountEditorViewTest, TypingTheAddressMovesNoFieldBelowIt) {
  AccountDetailView view(model.get(), services());
  view.resize(560, 1000);
  view.show();
  runPendingEvents();
  const char* const below[] = {"password", "imapHost", "imapPort",     "imapSecurity",
                               "smtpHost", "smtpPort", "smtpSecurity", "connectionMode"};
  auto* email = child<QLineEdit>(view, "emailAddress");
  auto* form = qobject_cast<QFormLayout*>(email->parentWidget()->layout());
  ASSERT_TRUE(form);
  // This field is found by its row's label, "Authentication", while the others are found by object
  // name.
  QWidget* authentication = nullptr;
  for (int row = 0; row < form->rowCount(); ++row) {
    // A row without a label, such as one that spans both columns, gives no item here and is passed
    // over.
    auto* label = form->itemAt(row, QFormLayout::LabelRole);
    auto* title = label ? qobject_cast<QLabel*>(label->widget()) : nullptr;
    if (title && title->text() == "Authentication")
      authentication = form->itemAt(row, QFormLayout::FieldRole)->widget();
  }
  ASSERT_TRUE(authentication);
  // Gives position and size as one text, such as "120,88 300x28", so a field that stays in place
  // but changes its size is noticed too. A field that isn't there gives "none", which differs from
  // the position it had.
  const auto place = [&](QWidget* field) {
    if (!field) return std::string("none");
    const QPoint at = field->mapTo(&view, QPoint(0, 0));
    return std::to_string(at.x()) + "," + std::to_string(at.y()) + " " + std::to_string(field->width()) + "x" +
           std::to_string(field->height());
  };
  // Authentication comes first and the named fields follow in their order, so index 1 is
  // "password"; fieldName undoes the same shift for the failure message.
  const auto positions = [&] {
    std::vector<std::string> places{place(authentication)};
    for (const char* name : below) places.push_back(place(child<QWidget>(view, name)));
    return places;
  };
  const auto fieldName = [&](std::size_t i) { return i == 0 ? std::string("authentication") : below[i - 1]; };
  // Taken while the address is still empty, so each later stage is compared with the untouched
  // form and not with the stage before it.
  const auto before = positions();
  // The two flags prove that the picker and the detection did appear while typing. If neither did,
  // the positions would match and the test would say nothing.
  bool pickerShown = false;
  bool detectionShown = false;
  // An address whose domain no preset claims, then one that a preset claims as its last letters come.
  for (const char* address : {"ann@example.org", "ann@yahoo.com"}) {
    email->clear();
    for (const QChar c : QString::fromLatin1(address)) {
      // One key at a time with events run in between, so the layout settles after every letter and
      // a brief jump in the middle of the address is seen as well.
      QTest::keyClick(email, c.toLatin1());
      runPendingEvents();
      pickerShown = pickerShown || (model->showsMailProviderPicker() && !model->detectedMailProviderName());
      detectionShown = detectionShown || model->detectedMailProviderName().has_value();
      const auto now = positions();
      for (std::size_t i = 0; i < now.size(); ++i)
        EXPECT_EQ(now[i], before[i]) << fieldName(i) << " moved as " << email->text().toStdString() << " was typed";
    }
  }
  EXPECT_TRUE(pickerShown);
  EXPECT_TRUE(detectionShown);
  // The first address was cleared through the field, and the model followed: nothing of it is left
  // in front of the second.
  EXPECT_EQ(model->emailAddress(), "ann@yahoo.com");
}

// Cancel reaches the step in flight: a route being prepared is discarded with its pending account as soon as that
// step returns, and a verification page on its way opens no browser window.
TEST_F(AccountEditorViewTest, ACancelledSignInDiscardsItsRouteAndOpensNoPage) {
  fillNewAccount();
  model->setAuthenticationMode(Auth::microsoftOAuth);
  // Cancels once while the exit is being resolved and once while it is being loaded, each time
  // with a new form around the same model.
  for (const char* step : {"resolveEgress", "reloadEgress"}) {
    SCOPED_TRACE(step);
    AccountDetailView view(model.get(), services());
    view.show();
    // The first round leaves its own discard and cleanup calls in the log. Without clearing, they
    // would satisfy the checks of the second round.
    log->calls.clear();
    log->openedURLs.clear();
    // Holds the named step inside the scripted registry or browser, so the sign-in is certain to
    // be in the middle of it when Cancel is clicked.
    log->held = {step};
    QTest::mouseClick(child<QPushButton>(view, "microsoftSignIn"), Qt::LeftButton);
    const std::string inFlight = std::string(step) + "(form)";
    ASSERT_TRUE(
        runEventsUntil([&] { return std::find(log->calls.begin(), log->calls.end(), inFlight) != log->calls.end(); }));
    QTest::mouseClick(child<QPushButton>(view, "microsoftSignInCancel"), Qt::LeftButton);
    // The step is let go after the click. Released earlier, the sign-in could run on to the
    // browser window before the cancellation reached it.
    log->held.clear();
    ASSERT_TRUE(runEventsUntil([&] { return !model->isSigningInToMicrosoft(); }));
    EXPECT_EQ(model->microsoftSignInMessage(), "Microsoft sign-in cancelled.");
    const auto called = [&](const char* call) {
      return std::find(log->calls.begin(), log->calls.end(), call) != log->calls.end();
    };
    EXPECT_TRUE(called("discard(form)") && called("deleteBrowserData(form)")) << "the form is still open";
    EXPECT_FALSE(called("openWindow(form)") || called("openSession(form)"));
    EXPECT_TRUE(log->openedURLs.empty());
  }
}

TEST_F(AccountEditorViewTest, TheDuplicateAddressAlertEditsTheExistingAccountOrCancels) {
  fillNewAccount();
  const Uuid existing = Uuid::random();
  // The failure stays set, so every save in this test meets the same existing account; the error
  // carries that account's id to the form.
  saver->failure = std::make_exception_ptr(DuplicateAccountAddressError(existing));
  std::vector<Uuid> edited;
  auto s = services();
  s.onEditExisting = [&](Uuid id) { edited.push_back(id); };
  AccountDetailView view(model.get(), std::move(s));
  view.show();
  // Clicks Save and waits for the alert. If none comes it returns null, and the caller's assertion
  // ends the test.
  const auto alertAfterSave = [&]() -> QMessageBox* {
    QTest::mouseClick(child<QPushButton>(view, "saveAccount"), Qt::LeftButton);
    if (!runEventsUntil([&] { return view.findChild<QMessageBox*>("duplicateAddressAlert") != nullptr; }))
      return nullptr;
    return view.findChild<QMessageBox*>("duplicateAddressAlert");
  };
  const struct {
    const char* button;
    std::vector<Uuid> edited;
  } rows[] = {{"Edit Existing Account", {existing}}, {"Cancel", {}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.button);
    // The list is shared by both rows. The first leaves the existing id in it, which would make
    // Cancel look as if it had opened the account.
    edited.clear();
    QMessageBox* alert = alertAfterSave();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "Duplicate Email Address");
    EXPECT_EQ(alert->text(),
              "An account already uses this email address. Open the existing account to edit it, or "
              "cancel and choose a different address.");
    QStringList buttons;
    for (auto* button : alert->buttons()) buttons << button->text();
    // Checks which buttons there are but not their order, because QMessageBox arranges its buttons
    // by the platform's custom.
    EXPECT_TRUE(buttons.contains("Edit Existing Account") && buttons.contains("Cancel") && buttons.size() == 2);
    QAbstractButton* chosen = nullptr;
    for (auto* button : alert->buttons())
      if (button->text() == row.button) chosen = button;
    ASSERT_NE(chosen, nullptr);
    QTest::mouseClick(chosen, Qt::LeftButton);
    // findChild finds hidden children as well, so this waits until the alert is really gone from
    // the form and not just closed. Otherwise the next row could pick up the old one.
    ASSERT_TRUE(runEventsUntil([&] { return view.findChild<QMessageBox*>("duplicateAddressAlert") == nullptr; }));
    // The model must forget the conflict with either answer, so that the next save can raise a new
    // alert.
    EXPECT_EQ(model->duplicateConflict(), std::nullopt);
    EXPECT_EQ(edited, row.edited);
  }
}

TEST_F(AccountEditorViewTest, SaveFollowsTheModelAndSettlesTheBrowser) {
  AccountDetailView view(model.get(), services());
  // The first button found is only a starting value; the loop replaces it with the one that reads
  // "Save Account".
  auto* save = view.findChild<QPushButton*>();
  for (auto* button : view.findChildren<QPushButton*>())
    if (button->text() == "Save Account") save = button;
  EXPECT_FALSE(save->isEnabled());
  fillNewAccount();
  // No events are run between the change and the check: the button follows the model at once.
  EXPECT_TRUE(save->isEnabled());

  // A profile picked in manual mode is no selection in Clash mode: the picker shows "Select..." and Save stays off.
  model->setConnectionMode(Mode::manualSocks);
  model->setSelectedProfileID(manual.id);
  EXPECT_TRUE(save->isEnabled());
  model->setConnectionMode(Mode::clashNode);
  auto* profile = child<QComboBox>(view, "profile");
  EXPECT_EQ(profile->currentText(), "Select...");
  EXPECT_FALSE(save->isEnabled());
  model->setSelectedProfileID(clash.id);
  auto* node = child<QComboBox>(view, "node");
  // The three entries are "Any" and the profile's two nodes.
  ASSERT_EQ(node->count(), 3);
  EXPECT_EQ(node->itemText(0), "Any");
  EXPECT_TRUE(save->isEnabled());
  model->setConnectionMode(Mode::direct);

  // A running sign-in disables Save.
  oauth->holdPoll = true;
  model->setAuthenticationMode(Auth::microsoftOAuth);
  // With a credential in hand the form would otherwise be complete, so it is the running sign-in
  // alone that disables Save below.
  model->setMicrosoftOAuthCredential(oauth->credential);
  QTest::mouseClick(child<QPushButton>(view, "microsoftSignIn"), Qt::LeftButton);
  ASSERT_TRUE(runEventsUntil([&] { return oauth->polls == 1; }));
  EXPECT_FALSE(save->isEnabled());
  model->cancelMicrosoftSignIn();
  ASSERT_TRUE(runEventsUntil([&] { return !model->isSigningInToMicrosoft(); }));
  model->setAuthenticationMode(Auth::password);

  // The sign-in above prepared a route and left its calls in the log; the list compared below is
  // to hold those of the save alone.
  log->calls.clear();
  EXPECT_TRUE(save->isEnabled());
  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(runEventsUntil([&] { return log->calls.size() >= 3; }));
  // The host hears of the save first. Then the account leaves the pending registry and its exit is
  // loaded again. It is removed and not discarded, and its browser data is kept, because the
  // account now exists.
  EXPECT_EQ(log->calls, (Calls{"onSaved()", "remove(form)", "reloadEgress(form)"}));
  EXPECT_EQ(saver->drafts.size(), 1u);
}

// A new account's form takes the saved address as its title once "Account saved." shows, as a saved account's
// form has it from the start: a window around it no longer reads "Add Account" over an account that exists.
TEST_F(AccountEditorViewTest, TheSavedAccountTitlesItsForm) {
  AccountDetailView view(model.get(), services());
  EXPECT_EQ(view.windowTitle(), QString());
  fillNewAccount();
  QTest::mouseClick(child<QPushButton>(view, "saveAccount"), Qt::LeftButton);
  auto* note = child<QLabel>(view, "saveNote");
  // The note can appear while the calls that settle the browser are still running, so the wait
  // covers both, with the same three calls as after any successful save with these services.
  ASSERT_TRUE(runEventsUntil([&] { return note->text() == "Account saved." && log->calls.size() >= 3; }));
  EXPECT_EQ(view.windowTitle(), "me@example.org");

  MailAccount saved;
  saved.id = Uuid::random();
  saved.emailAddress = "saved@example.org";
  auto existing = Model::forExistingAccount(saver, saved, {}, oauth, gui.executor());
  AccountDetailView editing(existing.get(), services());
  EXPECT_EQ(editing.windowTitle(), "saved@example.org");
}

// Binding an account to a node other than its profile's active one (or to none) while the profile rotates leaves
// the account offline: the form says so under the node choice, and nothing otherwise.
TEST_F(AccountEditorViewTest, TheNodeChoiceSaysWhenAnotherNodeIsActive) {
  // An active node name is what marks a profile as rotating; the last row goes back to clash,
  // which has none. The copy keeps the id, so one profile replaces the other in the model.
  auto rotating = clash;
  rotating.activeNodeName = "HK-01";
  model->setProfiles({rotating, manual});
  AccountDetailView view(model.get(), services());
  fillNewAccount();
  auto* note = child<QLabel>(view, "inactiveNodeNote");
  const struct {
    const char* name;
    // The rows build on one another: each changes the model the row before left, so their order
    // matters. "Another node" still has the mode and profile of the first row. The row with "
    // HK-01 " shows that spaces around a name don't count when it is compared with the active
    // node.
    std::function<void(Model&)> change;
    std::optional<std::string> said;
  } rows[] = {
      {"the active node",
       [&](Model& m) {
         m.setConnectionMode(Mode::clashNode);
         m.setSelectedProfileID(rotating.id);
         m.setSelectedNodeName("HK-01");
       },
       std::nullopt},
      {"another node", [](Model& m) { m.setSelectedNodeName("JP-02"); },
       "While rotation is on, only this profile's active node “HK-01” connects: this account stays offline until "
       "rotation moves to its node."},
      {"the active node, typed with spaces", [](Model& m) { m.setSelectedNodeName(" HK-01 "); }, std::nullopt},
      {"no node", [](Model& m) { m.setSelectedNodeName(std::nullopt); },
       "While rotation is on, only this profile's active node “HK-01” connects: with no node chosen, this account "
       "stays offline until rotation is turned off."},
      {"a manual node",
       [&](Model& m) {
         m.setConnectionMode(Mode::manualSocks);
         m.setSelectedProfileID(manual.id);
       },
       std::nullopt},
      {"a profile that does not rotate",
       [&](Model& m) {
         m.setProfiles({clash, manual});
         m.setConnectionMode(Mode::clashNode);
         m.setSelectedProfileID(clash.id);
         m.setSelectedNodeName("JP-02");
       },
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.change(*model);
    runPendingEvents();
    // The form is not shown in this test, so isVisible would be false throughout. isVisibleTo asks
    // whether the note would show if the form did.
    EXPECT_EQ(note->isVisibleTo(&view), row.said.has_value());
    EXPECT_EQ(note->text().toStdString(), row.said.value_or(""));
    EXPECT_TRUE(model->canSave()) << "the note never keeps the account from being saved";
  }
}

// The stored profiles come after the form of a new account opened. A mode the user picked before they came stays
// (even the one the form showed, picked again); a form left alone starts on the kind of node the user keeps; and a
// profile and node picked once they came stay as they come again.
TEST_F(AccountEditorViewTest, AConnectionPickedBeforeOrAfterTheProfilesArriveStays) {
  // Acts as a user does in a combo box. Setting the index from code doesn't emit activated, so it
  // is emitted by hand. That matters most when "Direct" is picked again: the index stays the same,
  // and activated is the one sign that the user chose it.
  const auto pick = [&](AccountDetailView& view, const char* name, const QVariant& value) {
    auto* box = child<QComboBox>(view, name);
    const int index = box->findData(value);
    // findData gives -1 for a missing entry. The assertion leaves only this lambda, so the test
    // goes on and its later checks fail too.
    ASSERT_GE(index, 0) << name << " offers " << value.toString().toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
  };
  const auto shownMode = [&](AccountDetailView& view) {
    return static_cast<Mode>(child<QComboBox>(view, "connectionMode")->currentData().toInt());
  };
  const struct {
    const char* name;
    std::optional<Mode> picked;
    Mode expected;
  } rows[] = {
      {"left alone", std::nullopt, Mode::clashNode},
      {"Manual SOCKS5 picked", Mode::manualSocks, Mode::manualSocks},
      {"Direct, as shown, picked", Mode::direct, Mode::direct},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Opened with no profiles at all, as when they have not been loaded yet. The fixture's own
    // model has them from the start and would not do here.
    auto opened = Model::forNewAccount(saver, {}, oauth, Uuid::random(), gui.executor());
    AccountDetailView view(opened.get(), services());
    ASSERT_EQ(shownMode(view), Mode::direct);
    if (row.picked) pick(view, "connectionMode", static_cast<int>(*row.picked));
    // Reports the profiles as arriving late, which may still choose the starting mode. The pick,
    // if there is one, has to come before this call.
    opened->profilesArrived({clash, manual});
    runPendingEvents();
    EXPECT_EQ(opened->connectionMode(), row.expected);
    EXPECT_EQ(shownMode(view), row.expected);
  }

  auto opened = Model::forNewAccount(saver, {}, oauth, Uuid::random(), gui.executor());
  AccountDetailView view(opened.get(), services());
  // Nothing was picked in this form, so the arrival moves it to Clash mode, as in the first row
  // above, and the profile and node choices apply.
  opened->profilesArrived({clash, manual});
  runPendingEvents();
  pick(view, "profile", QString::fromStdString(clash.id.text()));
  // Lets the form take up the picked profile before a node is looked for in the list.
  runPendingEvents();
  pick(view, "node", QStringLiteral("JP-02"));
  // The same profiles come a second time; the lists may be filled again, but the choices must
  // last.
  opened->profilesArrived({clash, manual});
  runPendingEvents();
  EXPECT_EQ(opened->connectionMode(), Mode::clashNode);
  EXPECT_EQ(opened->selectedProfileID(), clash.id);
  EXPECT_EQ(opened->selectedNodeName(), "JP-02");
  EXPECT_EQ(child<QComboBox>(view, "node")->currentText(), "JP-02");
}

// A profile of 10,000 nodes: typing in another field never builds the node list again; new profiles do, and the
// chosen node stays chosen.
TEST_F(AccountEditorViewTest, TheNodeListIsBuiltAgainOnlyWhenTheNodesChange) {
  auto large = clash;
  large.availableNodes.clear();
  // The names run from "Node 0" to "Node 9999"; with "Any" in front the box holds 10,001 entries.
  for (int node = 0; node < 10000; ++node) large.availableNodes.push_back({"Node " + std::to_string(node), "ss"});
  model->setProfiles({large, manual});
  model->setConnectionMode(Mode::clashNode);
  model->setSelectedProfileID(large.id);
  model->setSelectedNodeName("Node 9999");
  AccountDetailView view(model.get(), services());
  auto* nodes = child<QComboBox>(view, "node");
  ASSERT_EQ(nodes->count(), 10001);
  ASSERT_EQ(nodes->currentText(), "Node 9999");
  // Counts changes to the rows of the box. Filling it again has to insert rows, remove them or
  // reset the model, so at least one of the three signals comes. They are connected after the
  // first build, which therefore isn't counted.
  int rebuilt = 0;
  const auto count = [&] { ++rebuilt; };
  QObject::connect(nodes->model(), &QAbstractItemModel::rowsInserted, &view, count);
  QObject::connect(nodes->model(), &QAbstractItemModel::rowsRemoved, &view, count);
  QObject::connect(nodes->model(), &QAbstractItemModel::modelReset, &view, count);

  // Each key changes the model and so refreshes the form. Building 10,000 entries again for each
  // letter would make typing slow.
  QTest::keyClicks(child<QLineEdit>(view, "emailAddress"), "someone@example.org");
  QTest::keyClicks(child<QLineEdit>(view, "password"), "secret");
  runPendingEvents();
  EXPECT_EQ(model->emailAddress(), "someone@example.org");
  EXPECT_EQ(rebuilt, 0) << "the node list was built again while typing";
  EXPECT_EQ(nodes->currentText(), "Node 9999");

  // Keeps "Node 0" to "Node 4999" and adds "Node 9999" at the end: 5001 nodes, and 5002 entries
  // with "Any". The chosen node has moved from row 10,000 to row 5001, so it stays selected only
  // if it is found by name and not by row.
  large.availableNodes.resize(5000);
  large.availableNodes.push_back({"Node 9999", "ss"});
  model->setProfiles({large, manual});
  runPendingEvents();
  EXPECT_GT(rebuilt, 0);
  EXPECT_EQ(nodes->count(), 5002);
  EXPECT_EQ(nodes->currentText(), "Node 9999");
}

TEST_F(AccountEditorViewTest, LeavingAnUnsavedFormCleansUpItsBrowserOnce) {
  fillNewAccount();
  {
    // The form is hidden and then destroyed at the end of the block. Both are ways of leaving it,
    // and together they may clean up just once.
    AccountDetailView view(model.get(), services());
    view.show();
    view.hide();
  }
  // The cleanup is finished from the event queue after the form is gone, so it can't depend on the
  // form itself.
  runPendingEvents();
  EXPECT_EQ(log->calls, (Calls{"deleteBrowserData(form)", "discard(form)"}));

  log->calls.clear();
  // Saved through the model and not the button, so the form's own calls after a save don't enter
  // the log. Closing a form of the now saved account must then leave browser data and route alone.
  ASSERT_TRUE(runOperation(*model, [](Model& m) -> asio::awaitable<void> { co_await m.save(); }));
  { AccountDetailView view(model.get(), services()); }
  runPendingEvents();
  EXPECT_TRUE(log->calls.empty());
}

TEST_F(AccountEditorViewTest, GmailAppPasswordIsImportedFromTheAccountsBrowser) {
  fillNewAccount();
  // The Gmail address is what brings up the import of an app password.
  model->setEmailAddress("me@gmail.com");
  AccountDetailView view(model.get(), services());
  auto* password = child<QLineEdit>(view, "password");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  QTest::mouseClick(child<QPushButton>(view, "importAppPassword"), Qt::LeftButton);
  ASSERT_TRUE(runEventsUntil([&] { return model->gmailSetupMessage().has_value(); }));
  // The imported password is stored as sixteen letters without spaces.
  EXPECT_EQ(model->password(), "abcdefghijklmnop");
  EXPECT_EQ(model->gmailSetupMessage(), "App password imported. Save Account will verify Gmail IMAP and SMTP access.");

  // Four, four, four and three letters make fifteen, one short of a Gmail app password, so the
  // selection has to be refused.
  browser->selectedPassword = "abcd efgh ijkl mno";  // fifteen letters
  QTest::mouseClick(child<QPushButton>(view, "importAppPassword"), Qt::LeftButton);
  // The message of the first import is still there, so waiting for a message as such would end at
  // once. The wait is for the end of the setup and for the new text.
  ASSERT_TRUE(
      runEventsUntil([&] { return !model->isSettingUpGmail() && model->gmailSetupMessage()->starts_with("Select"); }));
  // A refused selection leaves the password that was imported before.
  EXPECT_EQ(model->password(), "abcdefghijklmnop");
}

TEST_F(AccountEditorViewTest, ALanguageChangeBuildsTheFormAgainAroundWhatWasTyped) {
  QTemporaryDir folder;
  auto defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  defaults->setString(kAppLanguageStorageKey, "en");
  auto l10n = L10n::makeLive(defaults);
  setInterfaceTextSource(l10n);
  // Keeps the default locale from before a language is applied, so that it can be put back at the
  // end.
  const QLocale startLocale;
  AccountDetailView view(model.get(), services());
  // Typed through the field, while the mode is set in the model: the form built later has to show
  // both.
  QTest::keyClicks(child<QLineEdit>(view, "emailAddress"), "me@example.org");
  model->setConnectionMode(Mode::clashNode);
  auto* mode = child<QComboBox>(view, "connectionMode");
  // The entry is looked up by its stored value, because its text is what changes with the
  // language.
  EXPECT_EQ(mode->itemText(mode->findData(static_cast<int>(Mode::direct))), "Direct");

  defaults->setString(kAppLanguageStorageKey, "de");
  applyInterfaceLanguage(*l10n);
  runPendingEvents();
  // Looked up again, since the old pointer belongs to the form that was replaced and may no longer
  // be used.
  mode = child<QComboBox>(view, "connectionMode");
  EXPECT_EQ(mode->itemText(mode->findData(static_cast<int>(Mode::direct))), "Direkt");
  EXPECT_EQ(mode->currentData().toInt(), static_cast<int>(Mode::clashNode));
  EXPECT_EQ(child<QLineEdit>(view, "emailAddress")->text(), "me@example.org");
  EXPECT_EQ(model->emailAddress(), "me@example.org");
  // The new form edits the same model. Its field shows the address from its start: typed after its end, as a user
  // clicks there.
  auto* address = child<QLineEdit>(view, "emailAddress");
  EXPECT_EQ(address->cursorPosition(), 0);
  // The argument says not to select on the way. With true, the whole address would be marked and
  // the "x" would replace it.
  address->end(false);
  QTest::keyClicks(address, "x");
  EXPECT_EQ(model->emailAddress(), "me@example.orgx");

  // Text source, direction and locale are global and are put back for the tests that follow.
  setInterfaceTextSource(nullptr);
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  QLocale::setDefault(startLocale);
}

// --- deletion -----------------------------------------------------------------------------------------------------

class AccountEditorDeletionTest : public AccountEditorViewTest {
 protected:
  // The base class is complete by now, so its saver, sign-in, profiles and executor can be used
  // for a second model, that of a saved account, beside the inherited one for a new account.
  AccountEditorDeletionTest() {
    saved.id = Uuid::random();
    saved.emailAddress = "margaret@example-mail.org";
    saved.incoming = {"imap.example-mail.org", 993, MailConnectionSecurity::implicitTLS};
    saved.outgoing = {"smtp.example-mail.org", 587, MailConnectionSecurity::startTLS};
    existing = Model::forExistingAccount(saver, saved, {clash, manual}, oauth, gui.executor());
  }
  // The usual services and a host that can delete. The callback only counts, so the tests can tell
  // how often the form asked for a deletion without an account being removed.
  AccountDetailView::Services deleting() {
    auto s = services();
    s.onDelete = [this] { ++deletions; };
    return s;
  }

  MailAccount saved;
  std::unique_ptr<Model> existing;
  // Goes on counting for the whole test, so expected values are totals and not the count of one
  // answer.
  int deletions = 0;
};

TEST_F(AccountEditorDeletionTest, OfferedOnlyForASavedAccountWhoseHostDeletes) {
  const struct {
    const char* name;
    // The button needs both a saved account and a host that deletes. The first two rows each lack
    // one of these.
    Model* model;
    bool hostDeletes;
    bool offered;
  } rows[] = {{"new account", model.get(), true, false},
              {"saved account without a deletion", existing.get(), false, false},
              {"saved account", existing.get(), true, true}};
  for (const auto& row : rows) {
    AccountDetailView view(row.model, row.hostDeletes ? deleting() : services());
    view.resize(620, 900);
    // Shown and given its events so that the layout has run; the positions compared below mean
    // nothing before that.
    view.show();
    runPendingEvents();
    // Searched for directly and not through child, because for two of the rows a missing button is
    // the right result.
    auto* remove = view.findChild<QPushButton*>("deleteAccount");
    EXPECT_EQ(remove != nullptr, row.offered) << row.name;
    if (!remove) continue;
    EXPECT_EQ(remove->text(), "Delete Account…");
    // At the far end of the save row.
    auto* save = view.findChild<QPushButton*>("saveAccount");
    // Positions are relative to the parent, so the two buttons can be compared only if they share
    // one.
    ASSERT_EQ(remove->parentWidget(), save->parentWidget());
    // right() is the last column a widget covers: a Save button at x 10 that is 100 wide ends at
    // 109, so the other must start at 110 or later.
    EXPECT_GT(remove->x(), save->geometry().right());
    EXPECT_EQ(remove->geometry().right(), remove->parentWidget()->layout()->contentsRect().right());
  }
}

TEST_F(AccountEditorDeletionTest, AsksFirstAndOnlyDeleteCallsTheHost) {
  AccountDetailView view(existing.get(), deleting());
  view.show();
  // Changes the address in the form without saving it. The question must still name the account as
  // it is stored, since that is the one to be deleted.
  existing->setEmailAddress("typed-but-unsaved@example-mail.org");
  auto* remove = child<QPushButton>(view, "deleteAccount");
  ASSERT_TRUE(remove);

  QTest::mouseClick(remove, Qt::LeftButton);
  // A QPointer turns null when its box is destroyed, so the checks below can tell a box that is
  // gone from one that is merely hidden.
  QPointer<QMessageBox> box = view.deletionConfirmation();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->windowTitle(), "Delete Account");
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  // Plain text keeps characters in an address from being read as markup.
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->text(),
            "Delete the account “margaret@example-mail.org”? Its cached mail and saved password are removed from this "
            "computer. The mailbox on the server is not changed.");
  QTest::mouseClick(remove, Qt::LeftButton);  // one confirmation at a time
  EXPECT_EQ(view.findChildren<QMessageBox*>().size(), 1);
  box->reject();
  runPendingEvents();

  // Each answer closes the box; only Delete deletes. Return alone deletes nothing: Cancel is the default.
  const struct {
    // "Delete" comes last on purpose of the running total: the three answers before it must leave
    // it at 0, and then it becomes 1.
    const char* answer;
    std::function<void(QMessageBox&)> give;
    int deletions;
  } answers[] = {
      {"Return", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Return); }, 0},
      {"Escape", [](QMessageBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, 0},
      {"Cancel", [](QMessageBox& b) { QTest::mouseClick(b.findChild<QPushButton*>("cancel"), Qt::LeftButton); }, 0},
      {"Delete", [](QMessageBox& b) { QTest::mouseClick(b.findChild<QPushButton*>("delete"), Qt::LeftButton); }, 1},
  };
  for (const auto& row : answers) {
    QTest::mouseClick(remove, Qt::LeftButton);
    box = view.deletionConfirmation();
    ASSERT_TRUE(box) << row.answer;
    row.give(*box);
    // The box is destroyed from the event queue after it closes, so events have to run before the
    // pointer is checked.
    runPendingEvents();
    EXPECT_EQ(deletions, row.deletions) << row.answer;
    EXPECT_FALSE(box) << row.answer;
  }
  QTest::mouseClick(remove, Qt::LeftButton);
  box = view.deletionConfirmation();
  ASSERT_TRUE(box);
  auto* confirm = box->findChild<QPushButton*>("delete");
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->text(), "Delete");
  // The role marks the button as one that destroys something; QMessageBox uses it when it places
  // its buttons.
  EXPECT_EQ(box->buttonRole(confirm), QMessageBox::DestructiveRole);
  EXPECT_EQ(box->findChild<QPushButton*>("cancel")->text(), "Cancel");
  EXPECT_TRUE(saver->drafts.empty());  // deleting saves nothing
}

}  // namespace
}  // namespace tolvanic::accounteditor_test
