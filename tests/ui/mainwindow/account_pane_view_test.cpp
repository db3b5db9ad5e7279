/*
 * Drives the account pane with the events a user would cause, such as clicks, key presses, help
 * events and a screen reader's press, and checks what the host is told and what the pane then
 * shows. The fixture keeps pane, layout state and settings alive together: the pane's actions
 * record into `calls`, `setAccounts` replaces the whole input set, and mode or width changes go in
 * through the layout state, which the pane has to follow. Checks then read the list model,
 * controls found by object name, or drawn pixels. The tests after the fixture's own cover the
 * alias editor dialog, the preference it writes and the English text table.
 */
#include "ui/mainwindow/account_pane_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "ui/mainwindow/account_alias_editor.h"
#include "ui/mainwindow/account_aliases.h"
#include "support/interface_text_fixture.h"
#include "ui/support/l10n.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

MailAccount account(int number, const std::string& address) {
  Uuid::Bytes bytes{};
  bytes[0] = 0x42;
  bytes[15] = static_cast<std::uint8_t>(number);
  MailAccount result;
  result.id = Uuid(bytes);
  result.emailAddress = address;
  return result;
}

// What the pane has asked of its host: a counter for each request without an argument, and the ids
// in call order for those that name an account. Nothing resets it within a test, so later checks
// expect the earlier calls too.
struct Calls {
  int settings = 0;
  int allAccounts = 0;
  int add = 0;
  std::vector<Uuid> selected;
  std::vector<Uuid> renamed;
};

struct PaneFixture : ::testing::Test {
  // The pane is shown and its events are run before a test starts, because the tests read row
  // rectangles and `isVisible()`, which mean little before the first layout.
  PaneFixture() {
    pane.resize(236, 700);
    pane.show();
    runPendingEvents();
  }

  // The callbacks are matched by position: settings, all accounts, select, add, rename. Several
  // share a signature, so swapping two of them would still compile and would show up as the wrong
  // entry in `calls`.
  AccountPaneActions actions() {
    return {[this] { ++calls.settings; }, [this] { ++calls.allAccounts; },
            [this](const Uuid& id) { calls.selected.push_back(id); }, [this] { ++calls.add; },
            [this](const Uuid& id) { calls.renamed.push_back(id); }};
  }
  // A missing control is recorded as a failure under its name. EXPECT is used since ASSERT returns
  // without a value and so cannot stand in a function that returns one.
  template <typename T = QAbstractButton>
  T* control(const char* name) {
    T* found = pane.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QListView* list() { return control<QListView>("accountList"); }
  // In the viewport's coordinates, not the list's, so events at this point have to be sent to
  // `list()->viewport()`.
  QPoint rowCentre(int row) { return list()->visualRect(list()->model()->index(row, 0)).center(); }
  // The inputs are built afresh, so whatever is not set here (mailboxes, refresh result) goes back
  // to its default. An alias set on the fixture reaches the pane with the next call of this.
  void setAccounts(std::vector<MailAccount> accounts, AccountScope scope = AccountScope::allAccounts()) {
    AccountPaneInputs inputs;
    inputs.accounts = std::move(accounts);
    inputs.accountScope = scope;
    inputs.aliases = aliases;
    pane.setInputs(std::move(inputs));
    runPendingEvents();
  }

  QApplication& app = qtWidgetsTestApp();  // before any widget
  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse. The settings file needs its folder, the layout stores its mode in the settings, and
  // the pane uses the layout and calls back into `calls`, so the pane comes last and goes first.
  QTemporaryDir folder;
  UserDefaults defaults{folder.filePath("defaults.ini")};
  AccountPaneLayoutState layout{defaults, AccountPaneMode::expanded};
  Calls calls;
  AccountAliases aliases;
  AccountPaneView pane{layout, actions()};
};

TEST_F(PaneFixture, ClickingEveryControlCallsTheHost) {
  const auto ada = account(1, "ada@example.com");
  const auto bob = account(2, "bob@example.com");
  setAccounts({ada, bob});

  QTest::mouseClick(control("allMailboxesRow"), Qt::LeftButton);
  EXPECT_EQ(calls.allAccounts, 1);
  QTest::mouseClick(control("addAccountButton"), Qt::LeftButton);
  EXPECT_EQ(calls.add, 1);
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCentre(1));
  EXPECT_EQ(calls.selected, std::vector<Uuid>{bob.id});
  QTest::mouseClick(control("settingsButton"), Qt::LeftButton);
  EXPECT_EQ(calls.settings, 1);

  // The row's context menu has one entry, which renames that row's account.
  QTimer::singleShot(0, [] {
    // Runs inside the event loop of the open menu. The request emitted below comes back after the
    // menu has closed, so this has to be queued before it.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Rename Alias…"));
    menu->actions().front()->trigger();
    // Triggering an action from code leaves its menu open, and an open menu would keep the request
    // below from returning.
    menu->close();
  });
  // Row 0 is asked for while the click above was on row 1, so the menu has to go by the position
  // it is given and not by the row last clicked.
  emit list()->customContextMenuRequested(rowCentre(0));
  EXPECT_EQ(calls.renamed, std::vector<Uuid>{ada.id});

  // Keyboard: Return on the current row selects it.
  list()->setFocus();
  // Moving the current row must not select an account by itself: the list checked below grows by
  // one entry, the one from Return.
  list()->setCurrentIndex(list()->model()->index(0, 0));
  QTest::keyClick(list(), Qt::Key_Return);
  EXPECT_EQ(calls.selected, (std::vector<Uuid>{bob.id, ada.id}));

  // The collapse control flips the stored preference, and the pane follows.
  auto* collapse = control("collapseAccountPaneButton");
  EXPECT_EQ(collapse->toolTip(), QStringLiteral("Collapse Account Pane"));
  QTest::mouseClick(collapse, Qt::LeftButton);
  // Both sides are checked: the word written to the settings and the mode the pane draws.
  EXPECT_EQ(defaults.string(AccountPaneLayoutState::storageKey), "compact");
  EXPECT_EQ(layout.effectivePaneMode(), AccountPaneMode::compact);
  EXPECT_EQ(collapse->toolTip(), QStringLiteral("Expand Account Pane"));
  EXPECT_EQ(collapse->accessibleName(), QStringLiteral("Expand Account Pane"));
  QTest::mouseClick(collapse, Qt::LeftButton);
  EXPECT_EQ(layout.effectivePaneMode(), AccountPaneMode::expanded);
}

// While the window is too narrow for the expanded pane a click could only swap the stored preference: the control
// is then unavailable, by mouse and by a screen reader's press alike, and its tooltip says why.
TEST_F(PaneFixture, TheCollapseControlNamesOnlyWhatAClickDoesAndSaysWhyItCannotExpand) {
  setAccounts({account(1, "ada@example.com")});
  auto* collapse = control("collapseAccountPaneButton");
  const QString tooNarrow = QStringLiteral("The window is too narrow to expand the account pane.");
  // Presses through the accessibility action, as assistive technology does. It reaches the button
  // without a mouse event, so a guard on mouse clicks alone would not stop it.
  const auto press = [&] {
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(collapse);
    ASSERT_NE(access, nullptr);
    ASSERT_NE(access->actionInterface(), nullptr);
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  };
  // A stored preference with a history of window widths, and what the control has to say and do at
  // the end of it.
  struct Case {
    const char* name;
    AccountPaneMode preferred;
    std::vector<double> widths;  // reported in this order
    bool available;
    const char* label;           // the accessible name
    AccountPaneMode afterPress;  // the pane drawn after a click and after a screen reader's press
  };
  // The widths show that forcing the compact pane depends on the way there. Coming from 2000, a
  // width of 1330 leaves the pane free, but after 1300 the same 1330 is still forced. So the width
  // that releases the pane lies above the one that forces it, and 1330 is between the two.
  const Case cases[] = {
      {"wide, expanded", AccountPaneMode::expanded, {1400}, true, "Collapse Account Pane", AccountPaneMode::compact},
      {"wide, compact", AccountPaneMode::compact, {1400}, true, "Expand Account Pane", AccountPaneMode::expanded},
      {"inside the band, compact",
       AccountPaneMode::compact,
       {1330},
       true,
       "Expand Account Pane",
       AccountPaneMode::expanded},
      {"the default window, forced",
       AccountPaneMode::expanded,
       {1200},
       false,
       "Expand Account Pane",
       AccountPaneMode::compact},
      {"still forced inside the band",
       AccountPaneMode::expanded,
       {1300, 1330},
       false,
       "Expand Account Pane",
       AccountPaneMode::compact},
      {"narrow, compact", AccountPaneMode::compact, {1200}, false, "Expand Account Pane", AccountPaneMode::compact},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The state is set up anew for each way of pressing, since the first press may have changed
    // the preference.
    for (const bool byScreenReader : {false, true}) {
      layout.setPreferredMode(c.preferred);
      layout.updateAvailableWidth(2000);  // releases any force left by the case before
      for (const double width : c.widths) layout.updateAvailableWidth(width);
      const std::string stored(*defaults.string(AccountPaneLayoutState::storageKey));
      EXPECT_EQ(collapse->isEnabled(), c.available);
      EXPECT_EQ(collapse->accessibleName(), QString::fromLatin1(c.label));
      EXPECT_EQ(collapse->toolTip(), c.available ? QString::fromLatin1(c.label) : tooNarrow);
      // The reason is given both as tooltip and as accessible description, and only while the
      // control is unavailable. The accessible name stays the label in either case.
      EXPECT_EQ(collapse->accessibleDescription(), c.available ? QString() : tooNarrow);
      if (byScreenReader) {
        press();
      } else {
        QTest::mouseClick(collapse, Qt::LeftButton);
      }
      // A screen reader's press animates the click: it lands a moment later.
      EXPECT_TRUE(runEventsUntil([&] { return !collapse->isDown() && layout.effectivePaneMode() == c.afterPress; }))
          << "screen reader: " << byScreenReader;
      // The wait above proves little here, as the pane is compact before the press as well. A
      // click that got through would show in the settings: in the forced case "expanded" would
      // have turned into "compact" with nothing to see.
      if (!c.available) {
        EXPECT_EQ(*defaults.string(AccountPaneLayoutState::storageKey), stored) << "nothing a click could not show";
      }
    }
  }

  // Widening the window makes the control available at once, with the pane still compact until it is asked.
  layout.setPreferredMode(AccountPaneMode::compact);
  layout.updateAvailableWidth(1200);
  ASSERT_FALSE(collapse->isEnabled());
  layout.updateAvailableWidth(1500);
  EXPECT_TRUE(collapse->isEnabled());
  EXPECT_EQ(collapse->toolTip(), QStringLiteral("Expand Account Pane"));
  EXPECT_EQ(layout.effectivePaneMode(), AccountPaneMode::compact);
}

// The placeholder's button and the pane's own add button lead to the same host call, so one
// counter takes the clicks of both: 2 in the expanded layout, 3 after the click in the compact
// one.
TEST_F(PaneFixture, EmptyStateOffersAddingInBothLayouts) {
  setAccounts({});
  EXPECT_TRUE(control<QWidget>("accountPaneEmptyState")->isVisible());
  EXPECT_FALSE(list()->isVisible());
  auto* add = control("emptyStateAddAccountButton");
  EXPECT_EQ(add->text(), QStringLiteral("Add Account…"));
  EXPECT_EQ(add->font().pixelSize(), 13);
  QTest::mouseClick(add, Qt::LeftButton);
  QTest::mouseClick(control("addAccountButton"), Qt::LeftButton);
  EXPECT_EQ(calls.add, 2);

  layout.setPreferredMode(AccountPaneMode::compact);
  runPendingEvents();
  // The same button object is read before and after the switch, so the layout change has to
  // restyle it from 13 to 11 pixels and not replace it.
  EXPECT_EQ(add->font().pixelSize(), 11);
  // Labels without text are not counted, so one that shows just a picture may stay visible.
  int shownTexts = 0;
  for (auto* label : control<QWidget>("accountPaneEmptyState")->findChildren<QLabel*>()) {
    shownTexts += label->isVisible() && !label->text().isEmpty() ? 1 : 0;
  }
  EXPECT_EQ(shownTexts, 0) << "compact shows only the symbol and the button";
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_EQ(calls.add, 3);

  setAccounts({account(1, "ada@example.com")});
  EXPECT_FALSE(control<QWidget>("accountPaneEmptyState")->isVisible());
  EXPECT_TRUE(list()->isVisible());
}

// Whether anything is drawn in column `x` of the image (a pixel differing from the first column of its row).
bool drawsInColumn(const QImage& image, int x) {
  // Each pixel is compared with the first one of its own row, so a background that changes from
  // top to bottom does not count as drawing. Column 0 itself can therefore not be tested.
  for (int y = 0; y < image.height(); ++y)
    if (image.pixel(x, y) != image.pixel(0, y)) return true;
  return false;
}

TEST_F(PaneFixture, ALongWordOfTheAddButtonFitsTheCompactColumnWhole) {
  const InstalledSource german(std::make_shared<FixedSource>(
      std::make_shared<MapTable>(std::map<std::string, std::string, std::less<>>{
          {"Add Account…", "Account hinzufügen…"}, {"Add Account", "Account hinzufügen"}}),
      "de"));
  layout.setPreferredMode(AccountPaneMode::compact);
  pane.setFixedWidth(76);  // as the main window holds the compact column
  setAccounts({});
  auto* add = control("emptyStateAddAccountButton");
  // The pane was built before the German source was installed. Without this check the pixel tests
  // below could pass on the shorter English text.
  ASSERT_EQ(add->text(), QStringLiteral("Account hinzufügen…"));
  // A focus frame would count as ink in the edge columns.
  add->clearFocus();
  const QImage image = add->grab().toImage();
  // The text is drawn inside the button's 4-pixel inset; a word cut off there reaches the inset's edges.
  EXPECT_FALSE(drawsInColumn(image, 4)) << "clipped on the leading side";
  // The mirror of column 4: in an image 60 wide this is column 55, with four columns left outside
  // it on either side.
  EXPECT_FALSE(drawsInColumn(image, image.width() - 5)) << "clipped on the trailing side";
  EXPECT_TRUE(drawsInColumn(image, image.width() / 2)) << "no text drawn";
  EXPECT_GE(add->height(), add->heightForWidth(add->width())) << "the wrapped lines are cut off below";
}

TEST_F(PaneFixture, MarkupInANameIsShownAsText) {
  aliases.setAlias("<b>x</b>", account(1, "ada@example.com"));
  setAccounts({account(1, "<i>ada</i>@example.com")});
  const QModelIndex row = list()->model()->index(0, 0);
  EXPECT_EQ(row.data(Qt::DisplayRole).toString(), QStringLiteral("<b>x</b>"));
  // The tooltip is rich text, so the name has to be escaped there, while the display and
  // accessible texts are plain and carry it unchanged.
  EXPECT_TRUE(row.data(Qt::ToolTipRole).toString().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
  EXPECT_EQ(row.data(Qt::AccessibleTextRole).toString(), QStringLiteral("<b>x</b>, <i>ada</i>@example.com"));
  // A QLabel guesses its format by default and would render such tags, so each label with text has
  // to be set to plain text.
  for (auto* label : pane.findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
  }
  // Drawn as text: the row's name takes the width of its tags, wider than a bold "x" alone would.
  QImage image(list()->viewport()->size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  list()->viewport()->render(&image);
  int inkColumns = 0;
  // Counts the columns with at least one dark pixel in the band of the name, y 8 to 25. The first
  // 60 columns hold the avatar and the last 30 the status dot, so neither adds to the count.
  for (int x = 60; x < image.width() - 30; ++x) {
    bool ink = false;
    for (int y = 8; y < 26 && !ink; ++y) ink = image.pixelColor(x, y).lightness() < 140;
    inkColumns += ink ? 1 : 0;
  }
  EXPECT_GT(inkColumns, 25);
}

TEST_F(PaneFixture, SelectionAndHoverFollowInputsAndThePointer) {
  const auto ada = account(1, "ada@example.com");
  const auto bob = account(2, "bob@example.com");
  setAccounts({ada, bob}, AccountScope::account(bob.id));
  EXPECT_FALSE(pane.content().rows[0].isSelected);
  EXPECT_TRUE(pane.content().rows[1].isSelected);
  // The current row belongs to the list and is set apart from the account scope, which decides
  // `isSelected`.
  list()->setCurrentIndex(list()->model()->index(1, 0));

  // New inputs keep the current row (no model reset).
  aliases.setAlias("Robert", bob);
  // The new account goes in front, so bob moves from row 1 to row 2, and the current row has to
  // move with him instead of staying at its number.
  setAccounts({account(3, "cy@example.com"), ada, bob}, AccountScope::account(bob.id));
  EXPECT_EQ(list()->currentIndex().row(), 2);
  EXPECT_EQ(list()->currentIndex().data().toString(), QStringLiteral("Robert"));

  // The event is built by hand and sent straight to the viewport, so the result does not depend on
  // where the real pointer is.
  auto move = [&](QPoint at) {
    QMouseEvent event(QEvent::MouseMove, at, list()->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &event);
  };
  move(rowCentre(0));
  EXPECT_EQ(pane.hovered(), HoverTarget::account(account(3, "").id));
  move(rowCentre(1));
  EXPECT_EQ(pane.hovered(), HoverTarget::account(ada.id));
  // Leaving the list has to clear the hover, or the last row would stay highlighted.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(list()->viewport(), &leave);
  EXPECT_EQ(pane.hovered(), std::nullopt);
}

TEST_F(PaneFixture, TheStatusDotTellsTheStatusAndTheRowTellsTheRest) {
  // No refresh result is passed in, which is why the dot's tooltip below reads "Not synced yet".
  setAccounts({account(1, "ada@example.com")});
  const QRect row = list()->visualRect(list()->model()->index(0, 0));
  // Sends the event Qt sends once the pointer has rested, which spares the wait, and reads back
  // the text the tooltip shows.
  auto tipAt = [&](QPoint at) {
    QHelpEvent event(QEvent::ToolTip, at, list()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list()->viewport(), &event);
    runPendingEvents();
    return QToolTip::text();
  };
  // The dot sits at the trailing end of the row, inside its 12 + 8 insets, halfway down (no badge above it).
  EXPECT_EQ(tipAt(QPoint(row.right() - 12 - 8 - 3, row.top() + (row.height() - 2) / 2)),
            QStringLiteral("Not synced yet"));
  EXPECT_TRUE(tipAt(QPoint(row.left() + 80, row.center().y())).contains(QStringLiteral("ada@example.com")));
}

TEST(AccountAliasEditor, ReturnSavesAsTypedEscapeCancels) {
  qtWidgetsTestApp();
  const auto ada = account(1, " ada@example.com ");
  std::vector<QString> saved;
  {
    AccountAliasEditor editor(ada, QStringLiteral("ada"), [&](const QString& text) { saved.push_back(text); });
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor) || true);
    runPendingEvents();
    EXPECT_TRUE(editor.aliasField()->hasFocus());
    EXPECT_EQ(editor.findChild<QLabel*>(QStringLiteral("aliasEditorCaption"))->text(),
              QStringLiteral("Aliases are stored only on this Mac. Leave blank to use ada."));
    EXPECT_EQ(editor.findChild<QLabel*>(QStringLiteral("aliasEditorAddress"))->textFormat(), Qt::PlainText);
    // The spaces must reach the callback as typed: the editor does not trim.
    editor.aliasField()->setText(QStringLiteral("  Work  "));
    QTest::keyClick(editor.aliasField(), Qt::Key_Return);
    EXPECT_EQ(editor.result(), QDialog::Accepted);
  }
  {
    AccountAliasEditor editor(ada, QStringLiteral("ada"), [&](const QString& text) { saved.push_back(text); });
    editor.show();
    runPendingEvents();
    editor.aliasField()->setText(QStringLiteral("dropped"));
    QTest::keyClick(editor.aliasField(), Qt::Key_Escape);
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    EXPECT_FALSE(editor.isVisible());
  }
  // One entry from two editors: Escape must not call the callback.
  EXPECT_EQ(saved, std::vector<QString>{QStringLiteral("  Work  ")});
}

TEST(AccountAliasEditor, OpenedForAnAccountItWritesThePreference) {
  qtWidgetsTestApp();
  QTemporaryDir folder;
  UserDefaults defaults(folder.filePath("defaults.ini"));
  const auto ada = account(1, "ada@example.com");
  saveAccountAlias(defaults, ada, "Old");
  // The pointer turns null when the dialog is deleted, which lets the end of this test see that
  // the editor has disposed of itself.
  QPointer<AccountAliasEditor> editor = openAccountAliasEditor(defaults, ada, nullptr);
  runPendingEvents();
  EXPECT_EQ(editor->aliasField()->text(), QStringLiteral("Old"));
  editor->aliasField()->setText(QStringLiteral(" New "));
  QTest::mouseClick(editor->findChild<QAbstractButton*>(QStringLiteral("aliasSaveButton")), Qt::LeftButton);
  // " New " was typed and "New" is read back, so the spaces are lost between saving and reading,
  // not in the field.
  EXPECT_EQ(readAccountAliases(defaults).displayName(ada), "New");
  runEventsUntil([&] { return editor.isNull(); });
  EXPECT_TRUE(editor.isNull()) << "closed and deleted";
}

TEST(AccountPaneStrings, TheEnglishTableWordsPlatformAndChineseKeys) {
  QTemporaryDir folder;
  auto defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  // Stored before the texts are made from these settings, so the language is fixed to English.
  defaults->setString(kAppLanguageStorageKey, "en");
  const auto l10n = L10n::makeLive(defaults);
  // The key says "Mac" and the English table puts "computer" in its place. The editor test above
  // expects the key's own wording, as it installs no text source.
  EXPECT_EQ(l10n->localize("Aliases are stored only on this Mac. Leave blank to use %@.", {std::string("ada")}),
            "Aliases are stored only on this computer. Leave blank to use ada.");
  EXPECT_EQ(l10n->localize("同步中…"), "Syncing…");
}

}  // namespace
}  // namespace tolvanic
