// The mailbox pane on a real X server (Xvfb) in its states, light, dark and right-to-left, saved as PNG files for
// people to look at, and checked for what a user would notice first.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "app/clipped_texts.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "domain/deferred_localized_text.h"
#include "support/long_names.h"
#include "ui/support/bidi_text.h"
#include "ui/mainwindow/mailbox_pane_view.h"
#include "ui/mainwindow/mailbox_tree_view.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/l10n.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/test_font_set.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

MailAccount account(int number, const std::string& address) {
  Uuid::Bytes bytes{};
  // The product is cut to one byte, so it wraps from number 5 on (5 × 53 = 265 is stored as 9).
  // The last byte, which holds the number itself, is what keeps the ids apart.
  bytes[2] = static_cast<std::uint8_t>(number * 53);
  bytes[15] = static_cast<std::uint8_t>(number);
  MailAccount result;
  result.id = Uuid(bytes);
  result.emailAddress = address;
  return result;
}

// The pictures are about this account, and its long address makes the pane deal with a title that
// is not short. The second account only fills up the list.
const MailAccount ada = account(1, "ada.lovelace@analytical-engine.example.org");
const MailAccount bob = account(2, "bob@example.org");

// Path and display name are separate here, so a folder can have a name that its path does not give
// away. A mailbox with a role is taken as canonical for it, which means that a role must be used
// once per account for its row to show.
MailboxDescriptor mailbox(const MailAccount& owner, const std::string& path, const std::string& name, MailboxRole role,
                          std::optional<std::int64_t> unread = std::nullopt, bool selectable = true,
                          std::optional<std::string> parent = std::nullopt) {
  MailboxDescriptor result;
  result.key = MailboxKey(owner.id, MailboxNamespaceKind::personal, path);
  result.displayName = name;
  result.role = role;
  result.isCanonicalForRole = role != MailboxRole::custom;
  result.isSelectable = selectable;
  result.parentPath = std::move(parent);
  result.unreadCount = unread;
  result.countSource = MailboxCountSource::serverStatus;
  return result;
}

CachedMailboxCatalog adaCatalog() {
  using R = MailboxRole;
  return {
      {mailbox(ada, "INBOX", "Inbox", R::inbox, 12), mailbox(ada, "Starred", "Starred", R::flagged),
       mailbox(ada, "Sent", "Sent", R::sent, 0), mailbox(ada, "Drafts", "Drafts", R::drafts, 2),
       mailbox(ada, "Archive", "Archive", R::archive, 150), mailbox(ada, "Junk", "Junk", R::junk, 4),
       mailbox(ada, "Trash", "Trash", R::trash), mailbox(ada, "Projects", "Projects", R::custom, std::nullopt, false),
       mailbox(ada, "Projects/Engine", "Analytical Engine notes", R::custom, 3, true, "Projects"),
       mailbox(ada, "Projects/Folder 2", "Folder 2", R::custom, 120, true, "Projects"),
       mailbox(ada, "Projects/Folder 10", "Folder 10", R::custom, std::nullopt, true, "Projects"),
       mailbox(ada, "Projects/Folder 10/Old", "Old", R::custom, 1, true, "Projects/Folder 10"),
       mailbox(ada, "Lists", "Lists", R::custom, std::nullopt, false),
       mailbox(ada, "Invoice", "Invoice\u202Efdp.exe", R::custom, 1),
       mailbox(ada, "Receipts", "<b>Receipts</b>", R::custom, 0)},
      MailboxCatalogFreshness::stale(std::nullopt)};
}

// Puts as much as possible into one picture: a bound account, a selected nested folder, a
// directory that is loading, a stale catalogue and a warning. The tests start from this and change
// single fields; several reach for accounts[0], so the bound account has to stay first.
MailboxPaneInputs accountInputs() {
  MailboxPaneInputs inputs;
  inputs.scope = AccountScope::account(ada.id);
  // The copy keeps ada's id, so the catalogue stored under that id still belongs to it.
  MailAccount bound = ada;
  bound.proxyBinding = AccountProxyBinding{};
  bound.proxyBinding->selectedNodeName = "Tokyo 03 · Premium relay via Osaka";
  inputs.accounts = {bound, bob};
  inputs.mailboxesByAccount = {{ada.id, adaCatalog()}};
  inputs.currentTarget =
      MailboxTarget::physical(MailboxKey(ada.id, MailboxNamespaceKind::personal, "Projects/Folder 2"));
  inputs.directoryState = MailWorkspaceDirectoryState::loading();
  MailboxCatalogRefreshOutcome outcome;
  // The warning is stored as a text with its arguments, not as a finished sentence, so it can be
  // worded in whichever language the pane shows.
  outcome.status = MailboxCatalogRefreshStatus::degraded(
      {DeferredLocalizedText::localized("Counts unavailable for %@ (%@)", {"Archive", "timeout"}).serializedString()});
  inputs.lastRefreshOutcome = outcome;
  // The address comes from a range reserved for documentation.
  inputs.publicIPState = AccountPublicIPState::available("203.0.113.247");
  return inputs;
}

// The calm counterpart to the inputs above: one account without a binding, no refresh outcome, and
// a catalogue changed to fresh so that it brings no stale note. The scope is left at its default.
MailboxPaneInputs allAccountsInputs() {
  MailboxPaneInputs inputs;
  inputs.accounts = {ada};
  inputs.mailboxesByAccount = {{ada.id, adaCatalog()}};
  inputs.mailboxesByAccount[ada.id].freshness = MailboxCatalogFreshness::fresh(Timestamp{});
  inputs.currentTarget = MailboxTarget::aggregate(AggregatableMailboxRole::inbox);
  return inputs;
}

// Holds what the pictures share. Language and layout direction are settings of the whole process,
// so a test changes them through this class and the destructor puts them back for the next one.
struct ScreenshotFixture : ::testing::Test {
  ScreenshotFixture() { QDir().mkpath(output); }
  ~ScreenshotFixture() override {
    // The body of the destructor runs before the members go, so the text source is dropped while
    // the settings it was made from, and their folder, still exist.
    setInterfaceTextSource(nullptr);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  }

  // Fixes the size, shows the pane and waits until the window is really on the screen before
  // taking the picture. Failures are reported with EXPECT because ASSERT cannot be used in a
  // function that returns a value. The name becomes part of the file name, so two pictures with
  // the same name would overwrite each other.
  QImage shoot(MailboxPaneView& pane, const QString& name, int width = 260) {
    pane.setFixedSize(width, 760);
    pane.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
    runPendingEvents();
    // Reads the pixels from the screen instead of asking the widget to paint itself, so pending
    // events must have been handled first or the picture could show the state before. The image is
    // in device pixels, which is why the helpers below scale their points.
    const QImage image = pane.screen()->grabWindow(pane.winId()).toImage();
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(output + "/mailbox-pane-" + name + ".png")) << name.toStdString();
    return image;
  }
  // The language has to be in the settings before the live source is made from them. A pane that
  // exists already keeps its old texts, so callers follow this with retranslate() before they take
  // a picture or read a text.
  void speak(const char* language) {
    defaults->setString(kAppLanguageStorageKey, language);
    const auto l10n = L10n::makeLive(defaults);
    setInterfaceTextSource(l10n);
    QGuiApplication::setLayoutDirection(l10n->layoutDirection());
  }

  QApplication& app = qtWidgetsTestApp();  // before any widget
  const QString output = fontSetFolder(QStringLiteral(TOLVANIC_SCREENSHOT_DIR));
  // Members are built in the order of declaration and destroyed in reverse, so the folder has to
  // stand before the settings whose file lies in it.
  QTemporaryDir folder;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  AppearanceApplier appearance;
};

// The colour at a point given in the window's coordinates, on a screen of any scale.
QColor colorAt(const QImage& image, QPoint point) {
  // On a screen with a scale of 2 the window point (3, 380) is the pixel (6, 760) of the image.
  return image.pixelColor(QPointF(point * image.devicePixelRatio()).toPoint());
}

// Pixels that differ clearly from the background's lightness, in an area given in the window's coordinates.
int inkedPixels(const QImage& image, QRect area, int background) {
  const qreal scale = image.devicePixelRatio();
  // The corner points of a QRect both belong to it, so the loops run up to and including the last
  // row and column. At a scale of 1 an area of 100 by 30 gives 3000 pixels.
  const QRect pixels(QPointF(area.topLeft() * scale).toPoint(), QPointF(area.bottomRight() * scale).toPoint());
  int inked = 0;
  for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
    for (int x = pixels.left(); x <= pixels.right(); ++x) {
      // The difference is taken without its sign, so dark text on a light ground and light text on
      // a dark one both count. With a background of 250 a pixel has to be darker than 170, which
      // leaves out the faint edges of smoothed letters.
      inked += std::abs(image.pixelColor(x, y).lightness() - background) > 80 ? 1 : 0;
    }
  }
  return inked;
}

TEST_F(ScreenshotFixture, LightStates) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::light);
  MailboxPaneView pane({});
  pane.setInputs(accountInputs());
  const QImage scoped = shoot(pane, "account-light");
  // Taken three pixels from the left edge at half height, where no text is drawn, and used below
  // as the reference for counting ink.
  const int background = colorAt(scoped, QPoint(3, pane.height() / 2)).lightness();
  EXPECT_GT(background, 200);
  // The compose button's gradient fills its own rectangle, out to its trailing end, whatever the font moves.
  const QWidget* composeButton = pane.findChild<QWidget*>(QStringLiteral("composeButton"));
  ASSERT_NE(composeButton, nullptr);
  const QRect composeArea(composeButton->mapTo(&pane, QPoint(0, 0)), composeButton->size());
  // The point lies eight pixels inside the trailing end, at half height. White and grey have equal
  // blue and green, so the check after it cannot pass on a bare background.
  const QColor compose = colorAt(scoped, QPoint(composeArea.right() - 8, composeArea.center().y()));
  EXPECT_GT(compose.blue(), compose.green() + 60) << "accent gradient behind \"New message\"";
  // Titles are drawn in the tree rows, indented past the disclosure and icon.
  const QRect tree = pane.folderTree()->geometry();
  // A widget's geometry is given in the coordinates of its parent, so the corner is mapped through
  // the parent and not through the tree itself.
  const QPoint treeTop = pane.folderTree()->parentWidget()->mapTo(&pane, tree.topLeft());
  EXPECT_GT(inkedPixels(scoped, QRect(treeTop.x() + 50, treeTop.y(), 100, 30), background), 20);

  // The same pane goes on through the next states, so the pictures also show whether something of
  // the earlier state is left behind. Inputs without accounts give the empty pane.
  pane.setInputs(allAccountsInputs());
  shoot(pane, "all-accounts-light");
  pane.setInputs({});
  shoot(pane, "empty-light");

  // Ninety nested folders and their cousins: the deep ones restart at the top level, nothing runs off the column.
  auto deep = accountInputs();
  std::string path = "Deep";
  auto& mailboxes = deep.mailboxesByAccount[ada.id].mailboxes;
  mailboxes.push_back(mailbox(ada, path, "Deep", MailboxRole::custom));
  for (int i = 1; i < 90; ++i) {
    // Copied before the path grows, as the parent is the path of the level above. For i = 2 the
    // parent is "Deep/L1", the path "Deep/L1/L2" and the name "Level 2". Together with "Deep" this
    // makes 90 folders.
    const std::string parent = path;
    path += "/L" + std::to_string(i);
    mailboxes.push_back(mailbox(ada, path, "Level " + std::to_string(i), MailboxRole::custom, i, true, parent));
  }
  pane.setInputs(deep);
  // Focus goes to the tree before a row is made current, so the picture shows the current row as
  // it looks with the keyboard on it.
  pane.folderTree()->setFocus();
  pane.folderTree()->setCurrentIndex(pane.folderTree()->rowsModel().index(70));
  shoot(pane, "deep-light");
}

TEST_F(ScreenshotFixture, DarkAndRightToLeft) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::dark);
  MailboxPaneView pane({});
  // One set of inputs is changed step by step, so the failure picture keeps the selected role and
  // the warning of the one before it.
  auto inputs = accountInputs();
  inputs.currentTarget = MailboxTarget::aggregate(AggregatableMailboxRole::archive);
  pane.setInputs(inputs);
  const QImage dark = shoot(pane, "account-dark");
  EXPECT_LT(colorAt(dark, QPoint(3, pane.height() / 2)).lightness(), 60);
  inputs.directoryState = MailWorkspaceDirectoryState::failed(MailboxOperationFailure::proxyUnavailable);
  inputs.publicIPState = AccountPublicIPState::loading();
  pane.setInputs(inputs);
  shoot(pane, "failure-dark");
  pane.setInputs({});
  shoot(pane, "empty-dark");

  appearance.apply(AppAppearance::light);
  speak("he");
  pane.setInputs(accountInputs());
  // By now the pane has lived in English and left to right. The text source and the direction are
  // switched first, then the pane renews its texts, and only then is the picture taken.
  pane.retranslate();
  const QImage rtl = shoot(pane, "account-rtl");
  EXPECT_TRUE(pane.isRightToLeft());
  // Mirrored: the role rows' icons sit at the right edge.
  const int background = colorAt(rtl, QPoint(pane.width() / 2, pane.height() - 3)).lightness();
  const QWidget* inbox = pane.findChild<QWidget*>(QStringLiteral("role:inbox"));
  ASSERT_NE(inbox, nullptr);
  const QRect row(inbox->mapTo(&pane, QPoint(0, 0)), inbox->size());
  // The strip is 22 pixels wide, starts 30 pixels in from the row's right edge and leaves out 8
  // pixels at the top and bottom, so that ink from the rows above and below is not counted.
  EXPECT_GT(inkedPixels(rtl, QRect(row.right() - 30, row.top() + 8, 22, row.height() - 16), background), 15)
      << "icon on the right";
  pane.setInputs(allAccountsInputs());
  shoot(pane, "all-accounts-rtl");
}

// An account on a manual node that does not answer, with a message waiting and one failed: the exit line names the
// node, the note names it too, and the outbox row shows in the list. Then a refused sign-in.
TEST_F(ScreenshotFixture, FailureStatesLightDarkAndRightToLeft) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  auto inputs = accountInputs();
  // A new binding replaces the one from accountInputs(), whose selected node would otherwise be
  // named in the exit line ahead of the profile.
  inputs.accounts[0].proxyBinding = AccountProxyBinding{};
  inputs.accounts[0].proxyBinding->profileName = "Node A";
  // A loaded directory adds no note of its own. The catalogue is still stale, though, so more than
  // one note can show, and the checks look for a part of the joined text instead of comparing the
  // whole.
  inputs.directoryState = MailWorkspaceDirectoryState::loaded(adaCatalog());
  inputs.publicIPState = AccountPublicIPState::unavailable();
  MailboxCatalogRefreshOutcome failed;
  failed.status = MailboxCatalogRefreshStatus::failed(MailboxOperationFailure::proxyUnavailable);
  inputs.lastRefreshOutcome = failed;
  inputs.outbox = MailboxPaneOutbox{1, 1};
  MailboxPaneView pane({});
  // Reads the notes as a user sees them: hidden labels are left out, and only labels placed
  // directly in a status note count. The texts are read anew at each call, so it can be used after
  // each change of state.
  const auto notes = [&] {
    QStringList texts;
    for (auto* label : pane.findChildren<QLabel*>()) {
      if (label->isVisibleTo(&pane) && label->parentWidget() &&
          label->parentWidget()->objectName() == QStringLiteral("statusNote"))
        texts << label->text();
    }
    return texts.join(QLatin1Char('|')).toStdString();
  };
  const struct {
    AppAppearance appearance;
    const char* language;
    const char* name;
  } looks[] = {{AppAppearance::light, "en", "proxy-down-light"},
               {AppAppearance::dark, "en", "proxy-down-dark"},
               {AppAppearance::light, "ar", "proxy-down-rtl"}};
  for (const auto& look : looks) {
    SCOPED_TRACE(look.name);
    appearance.apply(look.appearance);
    speak(look.language);
    pane.setInputs(inputs);
    pane.retranslate();
    shoot(pane, look.name);
    auto* outbox = pane.findChild<QAbstractButton*>(QStringLiteral("outboxEntry"));
    ASSERT_NE(outbox, nullptr);
    EXPECT_TRUE(outbox->isVisible());
    // The expected text comes from the same function in the language set just before, so the
    // comparison holds in Arabic as well as in English.
    EXPECT_EQ(outbox->accessibleDescription(), QString::fromStdString(outboxRowHelpText({1, 1})));
    EXPECT_TRUE(pane.findChild<QWidget*>(QStringLiteral("exitLine"))->accessibleName().endsWith("Node A"));
    EXPECT_NE(notes().find("Node A"), std::string::npos) << notes();
  }
  speak("en");
  inputs.lastRefreshOutcome->status =
      MailboxCatalogRefreshStatus::failed(MailboxOperationFailure::authenticationRequired);
  // An outbox without waiting or failed messages hides the row. The button stays a child of the
  // pane, so the check below asks whether it is visible and not whether it exists.
  inputs.outbox = {};
  pane.setInputs(inputs);
  pane.retranslate();
  shoot(pane, "sign-in-refused-light");
  EXPECT_FALSE(pane.findChild<QAbstractButton*>(QStringLiteral("outboxEntry"))->isVisible());
  EXPECT_NE(notes().find("Sign-in refused"), std::string::npos) << notes();
  // A node held back by its profile's active node: the note in orange, as the toolbar and the account's dot tell it.
  inputs.lastRefreshOutcome->status = MailboxCatalogRefreshStatus::failed(MailboxOperationFailure::proxyUnavailable,
                                                                          nodeNotActiveReason("HK-02", "HK-01"));
  // The sentence differs from language to language but the node's name does not, so the name is
  // what the check looks for.
  for (const char* language : {"en", "de", "he"}) {
    speak(language);
    pane.setInputs(inputs);
    pane.retranslate();
    shoot(pane, QString::fromLatin1("node-held-back-%1").arg(QLatin1String(language)));
    EXPECT_NE(notes().find("HK-02"), std::string::npos) << notes();
  }
  speak("en");
}

// Every failure note with the long names real accounts have (nodes of 54 to 59 characters, Latin and Hebrew, a
// 55-character address), in English, German and Hebrew, light and dark: each note wraps as high as its lines are
// drawn, or ends in "…"; none stops mid-sentence at its box's edge or shows half its letters.
TEST_F(ScreenshotFixture, FailureNotesWithLongNamesWrapWholeInEveryLanguage) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  using namespace long_names;
  auto inputs = accountInputs();
  inputs.accounts[0].emailAddress = kAddress;
  inputs.accounts[0].proxyBinding = AccountProxyBinding{};
  // The two names serve different places: the note on a silent proxy takes the profile name, the
  // exit line the selected node. With both of them long, each place is put to the test.
  inputs.accounts[0].proxyBinding->profileName = kOtherNode;
  inputs.accounts[0].proxyBinding->selectedNodeName = kNode;
  inputs.directoryState = MailWorkspaceDirectoryState::loaded(adaCatalog());
  inputs.publicIPState = AccountPublicIPState::unavailable();
  // Covers the ways in which a note gets its names. The first two carry them in the reason, the
  // third takes the name from the account's binding, and the last has none. Four failures in four
  // looks make 16 pictures.
  const std::pair<const char*, MailboxCatalogRefreshStatus> failures[] = {
      {"node-inactive", MailboxCatalogRefreshStatus::failed(MailboxOperationFailure::proxyUnavailable,
                                                            nodeNotActiveReason(kNode, kOtherNode))},
      {"hebrew-node-inactive", MailboxCatalogRefreshStatus::failed(MailboxOperationFailure::proxyUnavailable,
                                                                   nodeNotActiveReason(kHebrewNode, kNode))},
      {"node-silent", MailboxCatalogRefreshStatus::failed(MailboxOperationFailure::proxyUnavailable)},
      {"sign-in-refused", MailboxCatalogRefreshStatus::failed(MailboxOperationFailure::authenticationRequired)}};
  const struct {
    const char* code;
    AppAppearance appearance;
    const char* look;
  } looks[] = {{"en", AppAppearance::light, "light"},
               {"de", AppAppearance::dark, "dark"},
               {"de", AppAppearance::light, "light"},
               {"he", AppAppearance::light, "rtl"}};
  MailboxPaneView pane({});
  for (const auto& look : looks) {
    appearance.apply(look.appearance);
    speak(look.code);
    for (const auto& [state, failure] : failures) {
      SCOPED_TRACE(std::string(look.code) + " " + look.look + " " + state);
      MailboxCatalogRefreshOutcome outcome;
      outcome.status = failure;
      inputs.lastRefreshOutcome = outcome;
      pane.setInputs(inputs);
      pane.retranslate();
      // At the pane's narrowest width.
      shoot(
          pane,
          QStringLiteral("long-%1-%2-%3").arg(QLatin1String(state), QLatin1String(look.code), QLatin1String(look.look)),
          220);
      const auto clipped = clippedTexts(&pane);
      EXPECT_TRUE(clipped.empty()) << "cut off: " << (clipped.empty() ? "" : clipped.front());
      const auto overlapping = overlappingTexts(&pane);
      EXPECT_TRUE(overlapping.empty()) << (overlapping.empty() ? "" : overlapping.front());
      for (const auto* note : pane.findChildren<QWidget*>(QStringLiteral("statusNote"))) {
        for (const auto* text : note->findChildren<QLabel*>()) {
          // Labels without text have nothing that could be cut off.
          if (text->text().isEmpty()) continue;
          // Whole, and named as drawn without the marks that only order it; or cut at its sixth line with "…" (a
          // name's closing mark may follow it).
          const QString drawn = withoutBidiMarks(text->text());
          EXPECT_TRUE(drawn == note->accessibleName() || drawn.endsWith(QChar(0x2026))) << text->text().toStdString();
        }
      }
    }
  }
  speak("en");
  // The destructor's own code puts back the language and the direction but not the appearance, so
  // the light look is restored here.
  appearance.apply(AppAppearance::light);
}

// The outbox row at the pane's narrowest width, in every language, light and dark: the title shows whole, and the
// note of how many messages wait or failed beside it, whole where it fits, else as the count alone.
TEST_F(ScreenshotFixture, TheOutboxRowShowsItsTitleAndNoteWholeAtTheNarrowestWidth) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  MailboxPaneView pane({});
  // The numbers are waiting and failed messages. In each state only one of them is above zero, so
  // the count shown alone can mean just one thing.
  const std::pair<const char*, MailboxPaneOutbox> outboxes[] = {{"waiting", {1, 0}}, {"failed", {0, 1}}};
  for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
    appearance.apply(look);
    for (const char* language : {"en", "de", "he", "ar"}) {
      speak(language);
      for (const auto& [state, outbox] : outboxes) {
        SCOPED_TRACE(std::string(language) + " " + state);
        auto inputs = accountInputs();
        inputs.outbox = outbox;
        pane.setInputs(inputs);
        pane.retranslate();
        pane.setFixedSize(220, 760);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        runPendingEvents();
        const QWidget* row = pane.findChild<QWidget*>(QStringLiteral("outboxEntry"));
        ASSERT_NE(row, nullptr);
        // Asks for the texts as the row really shows them, which can be shorter than the full
        // ones. The title has no shorter form; the note has one.
        const auto [title, note] = mailboxPaneOutboxShownTexts(row);
        EXPECT_EQ(title, L10n::text("Outbox"));
        // Failures come first, in the same order as in the full note. For {0, 1} the row may show
        // "1 failed" or just "1".
        const QString count = QString::number(outbox.failed > 0 ? outbox.failed : outbox.waiting);
        EXPECT_TRUE(note == QString::fromStdString(outboxRowNote(outbox)) || note == count) << note.toStdString();
        if (std::string(language) == "en") {
          EXPECT_EQ(note, QString::fromStdString(outboxRowNote(outbox))) << "English has room for both";
        }
        {
          const QImage image = pane.screen()->grabWindow(pane.winId()).toImage();
          const QString name =
              QStringLiteral("outbox-%1-narrow-%2-%3")
                  .arg(QLatin1String(state), look == AppAppearance::dark ? "dark" : "light", QLatin1String(language));
          EXPECT_TRUE(image.save(output + "/mailbox-pane-" + name + ".png"));
        }
        // The English picture is saved a second time under a name without the language:
        // "outbox-waiting-narrow-light" beside "outbox-waiting-narrow-light-en".
        if (std::string(language) == "en") {
          const QImage image = pane.screen()->grabWindow(pane.winId()).toImage();
          const QString name = QStringLiteral("outbox-%1-narrow-%2")
                                   .arg(QLatin1String(state), look == AppAppearance::dark ? "dark" : "light");
          EXPECT_TRUE(image.save(output + "/mailbox-pane-" + name + ".png"));
        }
      }
    }
  }
}

// The exit line at the pane's narrowest width in every language and each state of the address: the caption and
// the value each show whole, apart from each other.
TEST_F(ScreenshotFixture, TheExitLineKeepsItsCaptionAndValueWholeAndApartAtTheNarrowestWidth) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::light);
  MailboxPaneView pane({});
  const std::pair<const char*, AccountPublicIPState> states[] = {
      {"detecting", AccountPublicIPState::loading()},
      {"unavailable", AccountPublicIPState::unavailable()},
      {"address", AccountPublicIPState::available("203.0.113.247")}};
  for (const char* language : {"en", "de", "he", "ar"}) {
    speak(language);
    for (const auto& [state, value] : states) {
      SCOPED_TRACE(std::string(language) + " " + state);
      auto inputs = accountInputs();
      inputs.publicIPState = value;
      pane.setInputs(inputs);
      pane.retranslate();
      pane.setFixedSize(220, 760);
      pane.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
      runPendingEvents();
      const QWidget* line = pane.findChild<QWidget*>(QStringLiteral("exitLine"));
      // The caption, then whichever value shows.
      std::vector<const QLabel*> shown;
      // The node's name is left out because it may be far longer than the line, as it is in these
      // inputs; only the caption and the value have to show whole.
      for (const QLabel* label : line->findChildren<QLabel*>()) {
        if (label->isVisibleTo(&pane) && !label->text().isEmpty() && label->objectName() != "exitNode") {
          shown.push_back(label);
        }
      }
      // Stops here on another number, since the code below compares exactly two rectangles.
      ASSERT_EQ(shown.size(), 2u);
      std::vector<QRect> texts;
      for (const QLabel* label : shown) {
        // The width the text needs at its font. One pixel more than the label offers is let
        // through for rounding.
        const int need = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_LE(need, label->contentsRect().width() + 1) << label->text().toStdString() << " is cut";
        const QRect room = label->contentsRect();
        // A label can be wider than its text, so its own rectangle does not tell where the letters
        // are. The alignment is resolved together with the layout direction, as a left-aligned
        // label puts its text on the right in Hebrew and Arabic.
        const bool trailing = QStyle::visualAlignment(label->layoutDirection(), label->alignment()) & Qt::AlignRight;
        // The right edge of a QRect is its last pixel, hence the + 1. In a label from 100 to 179 a
        // text 50 wide and aligned right starts at 180 - 50 = 130.
        const int left = trailing ? room.right() + 1 - std::min(need, room.width()) : room.left();
        texts.emplace_back(label->mapTo(&pane, QPoint(left, room.top())),
                           QSize(std::min(need, room.width()), room.height()));
      }
      // On one line, at least 6 pixels apart; or on two.
      const bool oneLine = texts[0].top() <= texts[1].bottom() && texts[1].top() <= texts[0].bottom();
      // Works whichever of the two stands on the left. Texts from 10 to 59 and from 70 to 120 give
      // 70 - 59 - 1 = 10 free pixels; a negative result means that they overlap.
      const int gap = std::max(texts[0].left(), texts[1].left()) - std::min(texts[0].right(), texts[1].right()) - 1;
      EXPECT_TRUE(!oneLine || gap >= 6) << shown[0]->text().toStdString() << " | " << shown[1]->text().toStdString()
                                        << ": " << gap << " px apart";
      // The checks above rest on the widgets' geometry and need no picture; only the German one is
      // saved to look at.
      if (std::string_view(language) == "de") {
        const QImage image = pane.screen()->grabWindow(pane.winId()).toImage();
        image.save(output + "/mailbox-pane-exit-line-de-" + state + ".png");
      }
    }
  }
  speak("en");
}

}  // namespace
}  // namespace tolvanic
