// The account form on a real X server (Xvfb) in each connection and sign-in mode, light, dark and right-to-left,
// saved as PNG files for people to look at; and checked that no typed password is ever drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "app/clipped_texts.h"
#include "app/text_contrast.h"
#include "recording_browser_services.h"
#include "coordinator_faces/account_save_failure.h"
#include "mailengine/microsoft_oauth_error.h"
#include "scripted_account_saver.h"
#include "ui/accounteditor/account_detail_view.h"
#include "ui/support/app_language.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/language_follower.h"
#include "ui/support/user_defaults.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/test_font_set.h"

namespace tolvanic::accounteditor_test {
namespace {

using Model = AccountDetailViewModel;
using Mode = Model::ConnectionMode;
using Auth = Model::AuthenticationMode;

// Gives a test what the form needs without a real store, sign-in service or browser: a scripted
// saver and sign-in, a browser that only records, and one profile of either proxy kind. Members
// are initialised in the order they are declared, so the application exists before the members and
// widgets that depend on it.
struct EditorScreenshots : ::testing::Test {
  // QImage::save creates no folders, so the output folder must exist before the first picture. The
  // body runs after the member initialisers, so output is already set; mkpath also makes missing
  // parents and succeeds when the folder is there.
  EditorScreenshots() { QDir().mkpath(output); }
  // The layout direction belongs to the whole application: a test that ends early while it is
  // right to left would mirror the tests after it. Events are run here because the members are
  // still alive in the destructor's body, so work queued by a closed form can finish.
  ~EditorScreenshots() override {
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    runPendingEvents();
  }

  // A random id for each call keeps the models of one test apart, although they share the saver
  // and the sign-in script. The client ID is set because an empty one puts the form in its "no
  // registration" state.
  std::unique_ptr<Model> newModel() {
    auto model = Model::forNewAccount(saver, {clash, manual}, oauth, Uuid::random(), gui.executor());
    model->setMicrosoftClientID(testMicrosoftClientID);
    return model;
  }
  // Builds a new form around the caller's model, checks its password field, photographs it and
  // returns the picture for further checks. The form only borrows the model, so one model can be
  // shot several times, and the form takes up the appearance and layout direction in force at that
  // call.
  QImage shoot(Model& model, const QString& name) {
    AccountDetailView::Services services;
    services.browserManager = std::make_shared<RecordingBrowserManager>(log);
    services.pendingAccountBrowsers = recordingRegistry(log);
    AccountDetailView view(&model, services);
    view.resize(620, 980);
    view.show();
    // The picture is read from the screen, so the window has to be exposed first. This is EXPECT
    // and not ASSERT because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    runPendingEvents();
    // Every password field masks what it holds.
    for (auto* edit : view.findChildren<QLineEdit*>())
      if (!edit->text().isEmpty() && edit->objectName() == "password") {
        // An empty password field is passed over, so a mode without a typed password checks
        // nothing here. The echo mode is what decides whether the characters are drawn.
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
      }
    // Reads the pixels the X server shows for this window, where QWidget::grab would have the
    // widget paint itself once more off screen.
    const QImage image = view.screen()->grabWindow(view.winId()).toImage();
    EXPECT_FALSE(image.isNull());
    // The name picks the file, so "direct-light" becomes account-editor-direct-light.png; a name
    // used twice would overwrite the earlier picture.
    EXPECT_TRUE(image.save(output + "/account-editor-" + name + ".png")) << name.toStdString();
    view.hide();
    return image;
  }

  QApplication& app = qtWidgetsTestApp();
  const QString output = fontSetFolder(QStringLiteral(TOLVANIC_SCREENSHOT_DIR));
  AppearanceApplier appearance;
  GuiExecutorContext gui;
  std::shared_ptr<ScriptedAccountSaver> saver = std::make_shared<ScriptedAccountSaver>();
  // Shared with the models, so a test can still change how the sign-in behaves, as with holdPoll,
  // after a model was created.
  std::shared_ptr<ScriptedMicrosoftOAuth> oauth = std::make_shared<ScriptedMicrosoftOAuth>();
  std::shared_ptr<BrowserLog> log = std::make_shared<BrowserLog>();
  // Kept as members so that a test can select a profile by the same id the model was given.
  ProxyProfile clash = clashProfile();
  ProxyProfile manual = manualProfile();
};

// Goes through the forms one after another in a single process. Appearance and layout direction
// are global, so each stretch that changes them puts light and left to right back before the next
// one starts.
TEST_F(EditorScreenshots, EachMode) {
  // An unset variable and an empty one both fail the test here, so a run without a display can't
  // pass with no pictures taken.
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::light);

  auto direct = newModel();
  direct->setConnectionMode(Mode::direct);
  direct->setEmailAddress("someone@example-mail.org");
  direct->setPassword("hunter2-secret");
  direct->setImapHost("imap.example-mail.org");
  direct->setSmtpHost("smtp.example-mail.org");
  shoot(*direct, "direct-light");
  appearance.apply(AppAppearance::dark);
  const QImage dark = shoot(*direct, "direct-dark");
  // The point lies five pixels in from the bottom left corner, on the form's background. Lightness
  // runs from 0 to 255, so a value below 80 shows that the dark palette reached the window; a
  // light background would be far above it.
  EXPECT_LT(dark.pixelColor(5, dark.height() - 5).lightness(), 80);
  appearance.apply(AppAppearance::light);
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  shoot(*direct, "direct-rtl");
  // Long Latin names in a right-to-left form, each cut with its "…" at its end.
  ProxyProfile longNames = clashProfile();
  longNames.name = "Büro-Abonnement Asien und Pazifik über Shenzhen, Hongkong und Singapur (Premium, 0.5x)";
  longNames.availableNodes = {{"Hongkong HKIX Premium IPLC 09 via Shenzhen Business Line with Extra Bandwidth", "ss"}};
  // The copy keeps clash's id, so this model is given the long-named profile alone and the id
  // below can mean no other.
  auto named = Model::forNewAccount(saver, {longNames}, oauth, Uuid::random(), gui.executor());
  named->setEmailAddress("ada.lovelace@example-mail.org");
  named->setConnectionMode(Mode::clashNode);
  named->setSelectedProfileID(longNames.id);
  // The name is read back from the profile, so the selection matches the listed node exactly.
  named->setSelectedNodeName(longNames.availableNodes[0].name);
  shoot(*named, "clash-long-names-rtl");
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);

  // No connection mode is set for this form: it shows the one the model starts with when it is
  // given these profiles.
  auto gmail = newModel();
  gmail->setEmailAddress("ada.lovelace@gmail.com");
  gmail->setSelectedProfileID(clash.id);
  gmail->setSelectedNodeName("JP-02");
  gmail->setPassword("abcd efgh ijkl mnop");
  // The message is put into the model directly, so the form looks as it does after an import
  // without one being run.
  gmail->setGmailSetupMessage("App password imported. Save Account will verify Gmail IMAP and SMTP access.");
  shoot(*gmail, "clash-gmail-light");

  auto manualMode = newModel();
  manualMode->setEmailAddress("grace@zoho.com");
  manualMode->setConnectionMode(Mode::manualSocks);
  manualMode->setSelectedProfileID(manual.id);
  manualMode->setPassword("zoho-app-password");
  // The error is set by hand and no save is tried. Its length makes the form wrap it over several
  // lines.
  manualMode->setSaveErrorMessage(
      "Zoho rejected the login. Generate a Zoho Application-Specific Password and enter it without spaces instead of "
      "your regular account password. Also enable IMAP access and verify that the servers match your account type "
      "and data center.");
  shoot(*manualMode, "manual-zoho-error-light");

  auto microsoft = newModel();
  microsoft->setEmailAddress("linus@outlook.com");
  // Set before the sign-in starts, so that its first poll stays unanswered and the form remains in
  // the waiting state while it is photographed.
  oauth->holdPoll = true;
  bool started = false;
  // The coroutine goes on after launch returns and writes to started by reference, so that
  // variable has to outlive it. The route is the system's own and the page opener does nothing, so
  // no browser takes part.
  microsoft->launch([&](Model& m) -> asio::awaitable<void> {
    started = true;
    Model::RouteProvider route = [](CancellationToken) -> asio::awaitable<MicrosoftOAuthNetworkRoute> {
      co_return MicrosoftOAuthNetworkRoute::system();
    };
    Model::SignInPageOpener open = [](std::string, CancellationToken) -> asio::awaitable<void> { co_return; };
    auto signIn = m.signInWithMicrosoft(std::move(route), std::move(open));  // named (g++ 12 rule)
    co_await std::move(signIn);
  });
  // The first poll comes after the sign-in was started with the service, so at this point the form
  // has reached its waiting stage.
  ASSERT_TRUE(runEventsUntil([&] { return started && oauth->polls == 1; }));
  shoot(*microsoft, "microsoft-waiting-light");
  // A held poll would not end by itself. The wait below lets the coroutine finish while its model
  // still exists.
  microsoft->cancelMicrosoftSignIn();
  ASSERT_TRUE(runEventsUntil([&] { return !microsoft->isSigningInToMicrosoft(); }));

  MailAccount saved;
  saved.id = Uuid::random();
  saved.emailAddress = "margaret@example-mail.org";
  saved.incoming = {"imap.example-mail.org", 993, MailConnectionSecurity::implicitTLS};
  saved.outgoing = {"smtp.example-mail.org", 587, MailConnectionSecurity::startTLS};
  // The binding refers to clash by id, and the same profile is in the list given to the model, so
  // the saved account's node can be shown as a selection.
  saved.proxyBinding = AccountProxyBinding{clash.id, "Pool", "HK-01", "Clash Subscription", std::nullopt};
  auto existing = Model::forExistingAccount(saver, saved, {clash, manual}, oauth, gui.executor());
  shoot(*existing, "existing-light");
}

// A saved account's form with "Delete Account…", and the confirmation it opens.
TEST_F(EditorScreenshots, DeletionConfirmation) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  MailAccount saved;
  saved.id = Uuid::random();
  saved.emailAddress = "margaret@example-mail.org";
  saved.incoming = {"imap.example-mail.org", 993, MailConnectionSecurity::implicitTLS};
  saved.outgoing = {"smtp.example-mail.org", 587, MailConnectionSecurity::startTLS};
  // One model serves the three looks: each confirmation is rejected, so the account is the same
  // when the next form opens.
  auto existing = Model::forExistingAccount(saver, saved, {clash, manual}, oauth, gui.executor());
  // Right to left in Hebrew, as a user of that layout reads it.
  QTemporaryDir folder;
  // The language choice goes to a temporary file and leaves the user's own settings alone. The
  // folder is declared first and so is removed after the objects that use the file.
  auto defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  auto l10n = L10n::makeLive(defaults);
  setInterfaceTextSource(l10n);
  // A default-constructed QLocale copies the current default, so it has to be taken before a
  // language is applied; it is put back at the end.
  const QLocale startLocale;
  const struct {
    AppAppearance look;
    const char* language;
    const char* name;
  } looks[] = {
      {AppAppearance::light, "en", "light"}, {AppAppearance::dark, "en", "dark"}, {AppAppearance::light, "he", "rtl"}};
  for (const auto& look : looks) {
    appearance.apply(look.look);
    // The language is stored, then applied, and both happen before the form is built. Hebrew
    // brings the right-to-left layout with it, which is why the loop sets no direction itself.
    defaults->setString(kAppLanguageStorageKey, look.language);
    applyInterfaceLanguage(*l10n);
    AccountDetailView::Services services;
    // The form offers "Delete Account…" when its host supplies this function. An empty one is
    // enough, since the deletion is not confirmed here.
    services.onDelete = [] {};
    AccountDetailView view(existing.get(), services);
    view.resize(620, 980);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    runPendingEvents();
    const QString suffix = QString::fromLatin1(look.name);
    EXPECT_TRUE(view.screen()->grabWindow(view.winId()).save(output + "/account-editor-saved-" + suffix + ".png"));
    // The click returns while the confirmation is open, so the box doesn't block in a loop of its
    // own and the test can photograph it.
    QTest::mouseClick(view.findChild<QPushButton*>("deleteAccount"), Qt::LeftButton);
    QMessageBox* box = view.deletionConfirmation();
    ASSERT_TRUE(box && QTest::qWaitForWindowExposed(box));
    runPendingEvents();
    // The confirmation is a window of its own and is grabbed by its own id.
    const QImage image = box->screen()->grabWindow(box->winId()).toImage();
    EXPECT_TRUE(image.save(output + "/account-editor-delete-confirmation-" + suffix + ".png"));
    box->reject();
    view.hide();
  }
  // Text source, direction, default locale and appearance are global, so they are put back for the
  // tests that follow.
  setInterfaceTextSource(nullptr);
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  QLocale::setDefault(startLocale);
  appearance.apply(AppAppearance::light);
}

// The form at the window's smallest size (560×640) in each state a user meets, light, dark and right to left: Save
// and the line beside it stay in view, the Email and Connection labels share one column, and every text keeps 4.5:1
// against what it sits on and shows whole. Saved as account-editor-<state>-<look>.png.
TEST_F(EditorScreenshots, EveryStateAtTheSmallestSizeLightDarkAndRightToLeft) {
  // Six states in three looks give 18 pictures of the form, and the duplicate state adds a picture
  // of its alert in each look.
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  QTemporaryDir folder;
  auto defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  auto l10n = L10n::makeLive(defaults);
  setInterfaceTextSource(l10n);
  const QLocale startLocale;
  oauth->holdPoll = true;
  const auto filled = [this](Model& m) {
    m.setConnectionMode(Mode::direct);
    m.setEmailAddress("someone@example-mail.org");
    m.setPassword("hunter2-secret");
    m.setImapHost("imap.example-mail.org");
    m.setSmtpHost("smtp.example-mail.org");
  };
  // Starts a sign-in and returns at once; the caller waits for the stage it wants. Neither lambda
  // captures anything, so the running coroutine depends on no local variable of this function.
  const auto signIn = [](Model& model) {
    model.launch([](Model& m) -> asio::awaitable<void> {
      Model::RouteProvider route = [](CancellationToken) -> asio::awaitable<MicrosoftOAuthNetworkRoute> {
        co_return MicrosoftOAuthNetworkRoute::system();
      };
      Model::SignInPageOpener open = [](std::string, CancellationToken) -> asio::awaitable<void> { co_return; };
      auto signingIn = m.signInWithMicrosoft(std::move(route), std::move(open));  // named (g++ 12 rule)
      co_await std::move(signingIn);
    });
  };
  const struct {
    const char* name;
    std::function<void(Model&)> set;
    const char* shownLine;  // the object name of the line that must be in view, if any
  } states[] = {
      {"empty", [](Model&) {}, "saveNote"},
      {"keyring-error",
       [&](Model& m) {
         filled(m);
         m.presentError(std::make_exception_ptr(
             KeyringSaveError(KeyringSaveError::Reason::other, "Cannot autolaunch D-Bus without X11 $DISPLAY")));
       },
       "saveError"},
      {"no-registration",
       [](Model& m) {
         m.setEmailAddress("linus@outlook.com");
         m.setMicrosoftClientID("");
       },
       "saveNote"},
      {"signing-in",
       [&](Model& m) {
         m.setEmailAddress("linus@outlook.com");
         signIn(m);
         // The user code comes some time after the sign-in begins, so waiting for the running flag
         // alone could photograph the form without its code.
         runEventsUntil([&] { return m.isSigningInToMicrosoft() && m.microsoftUserCode(); });
       },
       "saveNote"},
      {"sign-in-failed",
       [&](Model& m) {
         m.setEmailAddress("linus@outlook.com");
         // The poll is released and given its failure before the sign-in starts, so the first poll
         // already ends it.
         oauth->holdPoll = false;
         oauth->pollFailure = std::make_exception_ptr(MicrosoftOAuthError::authorizationDeclined());
         signIn(m);
         runEventsUntil([&] { return m.microsoftSignInError().has_value(); });
         // The script is shared by the states and looks that follow. Left like this, the next
         // look's "signing-in" state would fail at once instead of waiting.
         oauth->pollFailure = nullptr;
         oauth->holdPoll = true;
       },
       "saveNote"},
      {"duplicate",
       [&](Model& m) {
         filled(m);
         // The conflict is set without a save, so no account with this id has to exist.
         m.setDuplicateConflict(Model::DuplicateAccountConflict{Uuid::random()});
       },
       nullptr},
  };
  const struct {
    AppAppearance look;
    const char* language;
    const char* name;
  } looks[] = {
      {AppAppearance::light, "en", "light"}, {AppAppearance::dark, "en", "dark"}, {AppAppearance::light, "he", "rtl"}};
  for (const auto& look : looks) {
    appearance.apply(look.look);
    defaults->setString(kAppLanguageStorageKey, look.language);
    applyInterfaceLanguage(*l10n);
    for (const auto& state : states) {
      const std::string name = std::string(state.name) + "-" + look.name;
      SCOPED_TRACE(name);
      auto model = newModel();
      // The model is brought into its state before there is a form, so the form has to show it
      // from the start and not merely react to a change.
      state.set(*model);
      AccountDetailView view(model.get(), {});
      view.resize(560, 640);
      view.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
      runPendingEvents();

      // Positions are mapped into the form's own coordinates and the whole rectangle must fit. At
      // a height of 640 the last row is 639: a button at y 610 that is 32 high would reach row 641
      // and fail.
      const QRect inView = view.rect();
      auto* save = view.findChild<QPushButton*>("saveAccount");
      EXPECT_TRUE(inView.contains(QRect(save->mapTo(&view, QPoint(0, 0)), save->size()))) << "Save below the fold";
      if (state.shownLine) {
        auto* line = view.findChild<QLabel*>(state.shownLine);
        EXPECT_TRUE(line->isVisible() && !line->text().isEmpty()) << state.shownLine;
        EXPECT_TRUE(inView.contains(QRect(line->mapTo(&view, QPoint(0, 0)), line->size()))) << state.shownLine;
      }
      // One label column: the address field and the connection mode start at the same leading edge (the right one
      // right to left, where the far edges meet whatever the columns do).
      auto* email = view.findChild<QWidget*>("emailAddress");
      auto* mode = view.findChild<QWidget*>("connectionMode");
      // A field at x 100 that is 300 wide leads at 100 from left to right, and at 400 from right
      // to left.
      const auto leadingEdge = [&view](QWidget* field) {
        const int left = field->mapTo(&view, QPoint(0, 0)).x();
        return view.isRightToLeft() ? left + field->width() : left;
      };
      EXPECT_EQ(leadingEdge(email), leadingEdge(mode));
      const auto faint = lowContrastTexts(&view);
      EXPECT_TRUE(faint.empty()) << "below 4.5:1: " << (faint.empty() ? "" : faint.front());
      // The sign-in button leaves room on either side of its text, "Waiting for Microsoft…" in Hebrew among them.
      if (auto* signIn = view.findChild<QPushButton*>("microsoftSignIn"); signIn->isVisible()) {
        // The 24 pixels are the spare width of both sides together: a text 180 wide needs a button
        // of at least 204.
        EXPECT_GE(signIn->width() - signIn->fontMetrics().horizontalAdvance(signIn->text()), 24)
            << signIn->text().toStdString();
      }
      // Whole in every language.
      const auto clipped = clippedTexts(&view);
      EXPECT_TRUE(clipped.empty()) << "cut off: " << (clipped.empty() ? "" : clipped.front());
      const QImage image = view.screen()->grabWindow(view.winId()).toImage();
      EXPECT_TRUE(image.save(output + "/account-editor-" + QString::fromStdString(name) + ".png"));
      // The alert is a child of the form but a separate window, so it gets its own wait and its
      // own picture.
      if (auto* alert = view.findChild<QMessageBox*>("duplicateAddressAlert")) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
        runPendingEvents();
        EXPECT_TRUE(alert->screen()
                        ->grabWindow(alert->winId())
                        .save(output + "/account-editor-duplicate-alert-" + QString::fromLatin1(look.name) + ".png"));
        alert->reject();
      }
      // Ends the held sign-in of the "signing-in" state before its model is destroyed at the end
      // of this round. In the other states nothing is running and the wait is over at once.
      model->cancelMicrosoftSignIn();
      runEventsUntil([&] { return !model->isSigningInToMicrosoft(); });
      view.hide();
    }
  }
  setInterfaceTextSource(nullptr);
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  QLocale::setDefault(startLocale);
  appearance.apply(AppAppearance::light);
}

}  // namespace
}  // namespace tolvanic::accounteditor_test
