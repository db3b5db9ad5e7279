/*
 * Drives a real mailbox pane widget offscreen of any mail service: inputs are built by hand,
 * pushed into the pane, and its child widgets are then found by object name and checked. Clicks
 * and key presses go through QTest, and the pane's answers come back as callbacks that the fixture
 * records in counters and vectors. Feeding new inputs is the only way the fixture tests change
 * what is current, so a recorded click leaves the displayed selection alone. The last case
 * replaces the hand-built inputs with a workspace model and a defaults file joined to the pane by
 * the binding.
 */
#include "ui/mainwindow/mailbox_pane_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>

#include "domain/deferred_localized_text.h"
#include "support/interface_text_fixture.h"
#include "ui/mainwindow/mailbox_pane_binding.h"
#include "ui/mainwindow/mailbox_tree_view.h"
#include "ui/support/gui_executor.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {
namespace {

using Role = AggregatableMailboxRole;

// The id depends on the number alone, so equal numbers give equal ids and different ones from 0 to
// 255 stay distinct; larger values would wrap in the one-byte cast. No alias is set, which is why
// the pane titles this account by the part of the address before the @.
MailAccount account(int number, const std::string& address) {
  Uuid::Bytes bytes{};
  bytes[0] = 0x49;
  bytes[15] = static_cast<std::uint8_t>(number);
  MailAccount result;
  result.id = Uuid(bytes);
  result.emailAddress = address;
  return result;
}

// Both accounts are shared by all the cases, so a case that needs a changed account edits the copy
// held in its inputs.
const MailAccount ada = account(1, "ada.lovelace@example.org");
const MailAccount bob = account(2, "bob@example.org");

// A missing unread count is not the same as zero: the pane reports the first as unavailable and
// the second as no unread messages. Every role except custom is marked canonical.
MailboxDescriptor mailbox(const MailAccount& owner, const std::string& path, MailboxRole role,
                          std::optional<std::int64_t> unread = std::nullopt, bool selectable = true,
                          std::optional<std::string> parent = std::nullopt) {
  MailboxDescriptor result;
  result.key = MailboxKey(owner.id, MailboxNamespaceKind::personal, path);
  // Keeps what follows the last slash, so "Projects/Alpha" becomes "Alpha". For a path without a
  // slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole path.
  result.displayName = path.substr(path.rfind('/') + 1);
  result.role = role;
  result.isCanonicalForRole = role != MailboxRole::custom;
  result.isSelectable = selectable;
  result.parentPath = std::move(parent);
  result.unreadCount = unread;
  result.countSource = MailboxCountSource::serverStatus;
  return result;
}

// The order matters as well as the content: Alpha is last, so a pop_back on a copy removes exactly
// that folder. The counts cover zero (Inbox), a three-digit value (Sent) and no count at all
// (Trash), and Projects is a parent that cannot be selected.
CachedMailboxCatalog adaCatalog() {
  return {{mailbox(ada, "INBOX", MailboxRole::inbox, 0), mailbox(ada, "Sent", MailboxRole::sent, 150),
           mailbox(ada, "Trash", MailboxRole::trash), mailbox(ada, "Projects", MailboxRole::custom, {}, false),
           mailbox(ada, "Projects/Alpha", MailboxRole::custom, 3, true, "Projects")},
          MailboxCatalogFreshness::fresh(Timestamp{})};
}

struct MailboxPaneFixture : ::testing::Test {
  MailboxPaneFixture() {
    // The size is fixed so that geometry checks start from the same width, and the pane must be
    // shown because isVisible() is false for every child of a hidden window.
    pane.resize(260, 700);
    pane.show();
    runPendingEvents();
  }
  // The callbacks only record what the pane asked for. None feeds a new target back, so a case
  // that wants the host to follow must set currentTarget and call show itself.
  MailboxPaneActions actions() {
    return {[this] { ++composed; }, [this](const MailboxTarget& target) { selected.push_back(target); },
            [this](const Uuid& id) { renamed.push_back(id); }};
  }
  // A function that returns a value cannot use ASSERT, so a wrong name or type is recorded as a
  // failure together with the name, and null goes back to the caller.
  template <typename T = QWidget>
  T* control(const QString& name) {
    T* found = pane.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }
  QAbstractButton* roleRow(const char* id) { return control<QAbstractButton>(QString::fromLatin1(id)); }
  MailboxPaneInputs adaInputs() {
    MailboxPaneInputs inputs;
    inputs.scope = AccountScope::account(ada.id);
    inputs.accounts = {ada, bob};
    inputs.mailboxesByAccount = {{ada.id, adaCatalog()}};
    return inputs;
  }
  // Pending events run before returning, so the caller's checks see the pane after posted work
  // such as layout. A case that needs two input changes within one turn calls setInputs directly
  // instead.
  void show(MailboxPaneInputs inputs) {
    pane.setInputs(std::move(inputs));
    runPendingEvents();
  }

  QApplication& app = qtWidgetsTestApp();  // before any widget
  int composed = 0;
  std::vector<MailboxTarget> selected;
  std::vector<Uuid> renamed;
  // Declared last on purpose: the callbacks write to the members above, which are therefore built
  // before the pane and, as members are destroyed in reverse order, outlive it.
  MailboxPaneView pane{actions()};
};

TEST_F(MailboxPaneFixture, NoAccountsShowsOnlyTheHeaderAndTheGuidance) {
  show({});
  EXPECT_TRUE(control("noAccountGuidance")->isVisible());
  EXPECT_FALSE(control("mailboxList")->isVisible());
  EXPECT_FALSE(control("exitLine")->isVisible());
  EXPECT_FALSE(control("statusNotes")->isVisible());
  EXPECT_FALSE(control("renameAccountButton")->isVisible());
  EXPECT_EQ(control<QLabel>("scopeTitle")->text(), QStringLiteral("All Mailboxes"));
  EXPECT_EQ(control<QLabel>("mailboxesCaption")->text(), QStringLiteral("Mailboxes"));
  // Title and body are read as one phrase joined by a space, so a screen reader gets the whole
  // guidance from a single element.
  EXPECT_EQ(control("noAccountGuidance")->accessibleName(),
            QStringLiteral("No accounts yet Add an account to see its mailboxes."));
  auto* compose = control<QAbstractButton>("composeButton");
  EXPECT_EQ(compose->text(), QStringLiteral("New message"));
  EXPECT_EQ(compose->toolTip(), QStringLiteral("New Message"));
  // Nothing to write from without an account.
  EXPECT_FALSE(compose->isEnabled());
  // A disabled button swallows the click, so the counter has to stay at zero.
  QTest::mouseClick(compose, Qt::LeftButton);
  EXPECT_EQ(composed, 0);
}

TEST_F(MailboxPaneFixture, ScopedAccountHeaderRenamesAndShowsTheAddress) {
  show(adaInputs());
  auto* rename = control<QAbstractButton>("renameAccountButton");
  ASSERT_TRUE(rename->isVisible());
  EXPECT_EQ(rename->text(), QStringLiteral("ada.lovelace"));
  EXPECT_EQ(rename->toolTip(), QStringLiteral("Rename Alias…"));
  EXPECT_EQ(rename->accessibleName(), QStringLiteral("Account ada.lovelace"));
  EXPECT_FALSE(control("scopeTitle")->isVisible());
  auto* address = control<QLabel>("accountAddress");
  EXPECT_TRUE(address->isVisible());
  // Plain text keeps an address from being interpreted as markup by the label's automatic format
  // detection.
  EXPECT_EQ(address->textFormat(), Qt::PlainText);
  QTest::mouseClick(rename, Qt::LeftButton);
  EXPECT_EQ(renamed, std::vector<Uuid>{ada.id});

  // A scoped account that is gone: "Account" as plain text, no rename, no address, no exit line.
  auto gone = adaInputs();
  // Only the account list changes; the scope still names ada's id and her catalogue is still
  // supplied, so the header has to notice that the account itself is missing.
  gone.accounts = {bob};
  show(gone);
  EXPECT_FALSE(rename->isVisible());
  EXPECT_FALSE(address->isVisible());
  EXPECT_EQ(control<QLabel>("scopeTitle")->text(), QStringLiteral("Account"));
  EXPECT_FALSE(control("exitLine")->isVisible());
}

TEST_F(MailboxPaneFixture, RoleRowsCarryBadgesTooltipsAndSpokenValues) {
  show(adaInputs());
  // The help text names the row and is seen on hover, while the spoken text leaves out the name
  // and adds what the row does.
  struct Expected {
    const char* id;
    const char* help;
    const char* spoken;
  };
  // Starred has no mailbox in the catalogue and still gets a row, with its count unavailable. Sent
  // gives 150 in full in both texts, without shortening.
  const Expected rows[] = {
      {"role:inbox", "Inbox — No unread messages", "No unread messages. Shows messages for this mailbox role"},
      {"role:flagged", "Starred — Count unavailable", "Count unavailable. Shows messages for this mailbox role"},
      {"role:sent", "Sent — Unread count: 150", "Unread count: 150. Shows messages for this mailbox role"},
      {"role:trash", "Trash — Count unavailable", "Count unavailable. Shows messages for this mailbox role"},
  };
  for (const auto& row : rows) {
    auto* button = roleRow(row.id);
    ASSERT_NE(button, nullptr);
    // The paragraph tag makes Qt treat the tooltip as rich text, which can wrap, and pre-wrap
    // keeps the spaces of the text as they are.
    EXPECT_EQ(button->toolTip().toStdString(), std::string("<p style='white-space:pre-wrap'>") + row.help + "</p>");
    EXPECT_EQ(button->accessibleDescription().toStdString(), row.spoken);
  }
  EXPECT_EQ(pane.content().roleRows.size(), 4u) << "no Drafts, Archive, All Mail or Junk";
  EXPECT_TRUE(roleRow("role:inbox")->isChecked()) << "the aggregate Inbox is the current target";

  QTest::mouseClick(roleRow("role:flagged"), Qt::LeftButton);
  QTest::mouseClick(roleRow("role:sent"), Qt::LeftButton);
  ASSERT_EQ(selected.size(), 2u);
  // Starred maps to a virtual target of its own, unlike Sent, which is an aggregate over a mailbox
  // role.
  EXPECT_EQ(selected[0], MailboxTarget::virtualStarred());
  EXPECT_EQ(selected[1], MailboxTarget::aggregate(Role::sent));
  EXPECT_TRUE(roleRow("role:inbox")->isChecked()) << "a click does not select by itself";

  // Keyboard: Tab goes from "New message" to the first row, Down moves to the next row, Return presses it.
  pane.activateWindow();
  // Keyboard focus belongs to the active window, so the pane is activated first and the walk then
  // starts from a known widget.
  control("composeButton")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), roleRow("role:inbox"));
  // Set again explicitly so that the Down checks start from the Inbox row even if the Tab check
  // above has failed.
  roleRow("role:inbox")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), roleRow("role:flagged"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(selected.back(), MailboxTarget::aggregate(Role::sent));
}

TEST_F(MailboxPaneFixture, FoldersDiscloseAndChoosePhysicalTargets) {
  show(adaInputs());
  auto* disclosure = control<QAbstractButton>("foldersDisclosure");
  auto* tree = pane.folderTree();
  ASSERT_TRUE(disclosure->isVisible());
  EXPECT_EQ(disclosure->accessibleName(), QStringLiteral("Custom Folders"));
  ASSERT_TRUE(tree->isVisible());
  ASSERT_EQ(tree->rowsModel().rowCount(), 2) << "Projects and Alpha; role mailboxes are rows above";
  // The model is flat, with both folders at the top level and the parent first, so row 1 is Alpha
  // although it lies inside Projects.
  const QModelIndex alpha = tree->rowsModel().index(1);
  // Item views receive mouse input on their viewport, and visualRect gives coordinates in that
  // same widget, so the click must be sent there and not to the tree itself.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(alpha).center());
  ASSERT_EQ(selected.size(), 1u);
  // The target carries the full path, not the shorter display name "Alpha", because the path is
  // what the mailbox key is built from.
  EXPECT_EQ(selected[0], MailboxTarget::physical(MailboxKey(ada.id, MailboxNamespaceKind::personal, "Projects/Alpha")));

  roleRow("role:trash")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), disclosure) << "the last role row leads to the folders";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), tree);

  QTest::mouseClick(disclosure, Qt::LeftButton);
  EXPECT_FALSE(pane.customFoldersExpanded());
  EXPECT_FALSE(tree->isVisible());
  // The key press goes straight to the button, so the mouse closes the section and the keyboard
  // opens it again through the same control.
  QTest::keyClick(disclosure, Qt::Key_Space);
  EXPECT_TRUE(tree->isVisible());

  auto all = adaInputs();
  // The accounts and the catalogue stay as they were; the change of scope alone has to hide the
  // section.
  all.scope = AccountScope::allAccounts();
  show(all);
  EXPECT_FALSE(disclosure->isVisible()) << "no folders across accounts";
}

TEST_F(MailboxPaneFixture, ExitLineFollowsTheAddressState) {
  // With all accounts in scope, the exit line depends on how many accounts there are: one is
  // enough to show it, and adding a second at the end hides it.
  auto inputs = adaInputs();
  inputs.scope = AccountScope::allAccounts();
  inputs.accounts = {ada};
  show(inputs);
  ASSERT_TRUE(control("exitLine")->isVisible()) << "the only account of all";
  EXPECT_TRUE(control("exitAddressDetecting")->isVisible()) << "idle shows detecting";
  EXPECT_EQ(control<QLabel>("exitNode")->text(), QStringLiteral("Direct connection"));

  inputs.publicIPState = AccountPublicIPState::available("203.0.113.7");
  // The binding is optional and must be given a value before its node name can be written through
  // the arrow.
  inputs.accounts[0].proxyBinding = AccountProxyBinding{};
  // The tags in the node name are deliberate. text() returns the raw string whether or not the
  // label renders markup, so the check of the text format further down is what shows that the tags
  // appear literally.
  inputs.accounts[0].proxyBinding->selectedNodeName = "Osaka <b>02</b>";
  show(inputs);
  // This pointer is used again after later calls to show, so the pane has to keep the same label
  // and change its visibility rather than build a new one.
  auto* address = control<QLabel>("exitAddress");
  EXPECT_TRUE(address->isVisible());
  EXPECT_FALSE(control("exitAddressDetecting")->isVisible());
  EXPECT_EQ(address->text(), QStringLiteral("203.0.113.7"));
  EXPECT_TRUE(address->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(address->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  EXPECT_EQ(control<QLabel>("exitNode")->text(), QStringLiteral("Osaka <b>02</b>"));
  EXPECT_EQ(control<QLabel>("exitNode")->textFormat(), Qt::PlainText);

  inputs.publicIPState = AccountPublicIPState::unavailable();
  show(inputs);
  EXPECT_TRUE(control("exitAddressUnavailable")->isVisible());
  EXPECT_FALSE(address->isVisible());

  inputs.accounts = {ada, bob};
  show(inputs);
  EXPECT_FALSE(control("exitLine")->isVisible()) << "two accounts: no exit line";
}

// Switched to a language while the address is being detected, with a caption that stays short and a value that
// grows from what fitted beside it to what no longer does: the value goes to a line of its own, whole. The choice is
// made from the new text, not from the size the value's row still held for the old one (which fitted, and so left
// the new text cut off beside the caption).
TEST_F(MailboxPaneFixture, ExitLineValueMovesBelowTheCaptionWhenALanguageLengthensIt) {
  auto inputs = adaInputs();
  inputs.accounts = {ada};
  show(inputs);
  auto* detecting = control("exitAddressDetecting");
  auto* value = detecting->findChild<QLabel*>();
  ASSERT_NE(value, nullptr);
  QLabel* caption = nullptr;
  // The caption is found by its English text, so this has to happen before the other language is
  // installed.
  for (auto* label : control("exitLine")->findChildren<QLabel*>())
    if (label->text() == QStringLiteral("Public IP")) caption = label;
  ASSERT_NE(caption, nullptr);
  // Positions are mapped into the pane because the caption and the value need not share a parent,
  // and y values from different parents cannot be compared.
  const auto top = [this](QWidget* widget) { return widget->mapTo(&pane, QPoint(0, 0)).y(); };
  ASSERT_LT(top(detecting), top(caption) + caption->height()) << "the English texts share one line";

  // Beside the caption there is less room than the new text needs; on a line of its own, more. The text is made to
  // that measure in the fonts in use: the shortest start of a long sentence that no longer fits beside the caption.
  const QWidget* rows = detecting->parentWidget()->parentWidget();
  // Room left to the right of the caption, measured in the coordinates of the surrounding rows.
  // With rows 240 wide and a caption ending at 60, it would be 240 - (60 + 7) = 173.
  const int beside = rows->width() - (caption->mapTo(rows, QPoint(caption->width(), 0)).x() + 7);
  const QString sentence = QStringLiteral("Wird gerade noch ermittelt, das kann einen Augenblick dauern");
  QString longer;
  for (qsizetype length = 1; length <= sentence.size(); ++length) {
    // Trimming avoids a space before the ellipsis when the cut falls just after a word. If no cut
    // is wide enough, the loop ends with the whole sentence and the assertion below decides.
    longer = sentence.left(length).trimmed() + QStringLiteral("…");
    if (value->fontMetrics().horizontalAdvance(longer) > beside) break;
  }
  const int needs = value->fontMetrics().horizontalAdvance(longer);
  ASSERT_GT(needs + 4, beside) << "the fixture's text must not fit beside the caption";
  // The container's width minus the label's is what the container needs besides the text, so the
  // sum is the full width the value would take on its own line.
  ASSERT_LT(needs + detecting->width() - value->width(), rows->width()) << "nor be longer than the line";

  // The caption is mapped to itself so that only the value grows, which leaves the value's length
  // as the one reason for the line to break.
  InstalledSource german(
      std::make_shared<FixedSource>(std::make_shared<MapTable>(std::map<std::string, std::string, std::less<>>{
                                        {"Public IP", "Public IP"}, {"Detecting…", longer.toStdString()}}),
                                    "de"));
  QEvent change(QEvent::LanguageChange);
  // sendEvent delivers at once and to the pane only; the new layout is settled by the pending
  // events that run next.
  QCoreApplication::sendEvent(&pane, &change);
  runPendingEvents();
  ASSERT_EQ(value->text(), longer);
  EXPECT_GE(top(detecting), top(caption) + caption->height()) << "the value has a line of its own";
  EXPECT_GE(value->width(), needs) << "and shows whole";
}

TEST_F(MailboxPaneFixture, StatusNotesShowInOrder) {
  auto inputs = adaInputs();
  inputs.directoryState = MailWorkspaceDirectoryState::failed(MailboxOperationFailure::proxyUnavailable);
  MailboxCatalogRefreshOutcome outcome;
  outcome.status = MailboxCatalogRefreshStatus::failed(MailboxOperationFailure::offline);
  inputs.lastRefreshOutcome = outcome;
  show(inputs);
  ASSERT_TRUE(control("statusNotes")->isVisible());
  std::vector<QString> texts;
  // findChildren returns siblings in child order, so comparing whole vectors checks the order of
  // the notes as well as their texts: the directory failure first, then the refresh outcome.
  for (auto* note : control("statusNotes")->findChildren<QWidget*>(QStringLiteral("statusNote"))) {
    texts.push_back(note->accessibleName());
  }
  EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("Catalog unavailable (proxy unavailable)"),
                                         QStringLiteral("Refresh failed — showing cached catalog")}));
  // Each note has its own source, so both must be cleared before the notes area can disappear.
  inputs.directoryState = MailWorkspaceDirectoryState::idle();
  inputs.lastRefreshOutcome.reset();
  show(inputs);
  EXPECT_FALSE(control("statusNotes")->isVisible());
}

// A catalogue warning arrives unresolved and is drawn in the language of each drawing: a language chosen after the
// refresh applies to the note already shown.
TEST_F(MailboxPaneFixture, StatusNotesFollowALanguageChange) {
  auto inputs = adaInputs();
  MailboxCatalogRefreshOutcome outcome;
  // The warning is passed on in serialized form, with the key and its arguments still separate.
  // Already formatted English text could not be looked up again in another language.
  outcome.status = MailboxCatalogRefreshStatus::degraded(
      {DeferredLocalizedText::localized("Counts unavailable for %@ (%@)", {"Archive", "timed out"})
           .serializedString()});
  inputs.lastRefreshOutcome = outcome;
  show(inputs);
  // Looks the notes up afresh on each call, so it does not matter whether a redraw replaces the
  // widgets. Anything other than exactly one note gives an empty string, which matches none of the
  // expected texts.
  const auto noteText = [this] {
    const auto notes = control("statusNotes")->findChildren<QWidget*>(QStringLiteral("statusNote"));
    return notes.size() == 1 ? notes.front()->accessibleName() : QString();
  };
  EXPECT_EQ(noteText(), QStringLiteral("Counts unavailable for Archive (timed out)"));
  {
    InstalledSource german(
        std::make_shared<FixedSource>(std::make_shared<MapTable>(std::map<std::string, std::string, std::less<>>{
                                          {"Counts unavailable for %@ (%@)", "Zähler für %@ nicht verfügbar (%@)"}}),
                                      "de"));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&pane, &change);
    runPendingEvents();
    // Only the template is translated: "Archive" and "timed out" are filled in order into the new
    // text, and the table has no entry for either.
    EXPECT_EQ(noteText(), QStringLiteral("Zähler für Archive nicht verfügbar (timed out)"));
  }
}

TEST_F(MailboxPaneFixture, VanishedFolderFallsBackToTheInboxOnce) {
  auto inputs = adaInputs();
  // Appended last so that the pop_back further down removes this folder and nothing else.
  inputs.mailboxesByAccount[ada.id].mailboxes.push_back(mailbox(ada, "Gone", MailboxRole::custom));
  inputs.currentTarget = MailboxTarget::physical(MailboxKey(ada.id, MailboxNamespaceKind::personal, "Gone"));
  show(inputs);
  // A different directory state with the same catalogue is a new input, yet no reason to leave a
  // folder that is still listed.
  inputs.directoryState = MailWorkspaceDirectoryState::loading();
  show(inputs);
  EXPECT_TRUE(selected.empty()) << "still listed";

  inputs.mailboxesByAccount[ada.id].mailboxes.pop_back();
  pane.setInputs(inputs);  // two changes in one turn ask once
  inputs.directoryState = MailWorkspaceDirectoryState::loaded(inputs.mailboxesByAccount[ada.id]);
  pane.setInputs(inputs);
  // The request is counted only after the event loop has run, by which time both changes above
  // have been taken in.
  runPendingEvents();
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0], MailboxTarget::aggregate(Role::inbox));

  inputs.currentTarget = selected[0];  // the host follows
  // The target is now the Inbox, so feeding inputs again must not repeat the request; the count
  // stays at one.
  show(inputs);
  EXPECT_EQ(selected.size(), 1u);

  // A listed folder stays; an empty catalogue changes nothing.
  inputs.currentTarget = MailboxTarget::physical(MailboxKey(ada.id, MailboxNamespaceKind::personal, "Projects"));
  show(inputs);
  // Without this rule, a catalogue that is merely empty would look like a vanished folder and
  // throw the user back to the Inbox.
  inputs.mailboxesByAccount[ada.id].mailboxes.clear();
  show(inputs);
  EXPECT_EQ(selected.size(), 1u);
}

TEST(MailboxPaneBinding, FeedsTheWorkspaceModelsStateAndSelectsThroughIt) {
  // A QApplication must exist before a widget is created, and this case has no fixture to ensure
  // that.
  QApplication& app = qtWidgetsTestApp();
  (void)app;
  QTemporaryDir folder;
  UserDefaults defaults(folder.filePath("defaults.ini"));
  GuiExecutorContext gui;
  MailWorkspaceViewModel model(nullptr, nullptr, std::chrono::milliseconds(250), gui.executor());
  // The pane is declared after the model because its callback holds a reference to it; it is
  // destroyed first, so the reference stays valid for the pane's whole life. The compose and
  // rename callbacks are left empty.
  MailboxPaneView pane({{}, [&model](const MailboxTarget& target) { model.setMailboxTarget(target); }, {}});
  bindMailboxPane(pane, model, defaults);
  EXPECT_TRUE(pane.content().showsNoAccountGuidance);

  model.setAccounts({ada});
  model.setMailboxesByAccount({{ada.id, adaCatalog()}});
  model.setAccountScope(AccountScope::account(ada.id));
  model.setPublicIPStatesByAccount({{ada.id, AccountPublicIPState::available("198.51.100.4")}});
  // No events are run between the setters and these checks, so the binding has to pass model
  // changes on to the pane synchronously.
  EXPECT_EQ(pane.inputs().publicIPState, AccountPublicIPState::available("198.51.100.4"));
  EXPECT_EQ(pane.content().scopeTitle, "ada.lovelace");
  AccountAliases aliases;
  aliases.setAlias("Ada", ada);
  // Writing the alias into the defaults is enough to change the title from "ada.lovelace" to
  // "Ada"; the model is not touched.
  defaults.setString(kAccountAliasesStorageKey, aliases.rawValue());
  EXPECT_EQ(pane.content().scopeTitle, "Ada");

  model.setMailboxTarget(MailboxTarget::physical(MailboxKey(ada.id, MailboxNamespaceKind::personal, "Projects/Alpha")));
  ASSERT_TRUE(pane.content().customFoldersSection);
  EXPECT_TRUE(pane.content().customFoldersSection->selectedKey);
  auto catalog = adaCatalog();
  // Removes Alpha, the last entry and the current target, while the rest of the catalogue stays,
  // so this counts as a vanished folder and not as an empty catalogue.
  catalog.mailboxes.pop_back();
  model.setMailboxesByAccount({{ada.id, catalog}});
  // The fallback makes a round trip: the pane asks for the Inbox from the event loop, the callback
  // sets it on the model, and the binding brings it back as the selected first row. Waiting on the
  // model's target covers the delay.
  ASSERT_TRUE(runEventsUntil([&] { return model.mailboxTarget() == MailboxTarget::aggregate(Role::inbox); }));
  EXPECT_TRUE(pane.content().roleRows.front().isSelected);
}

}  // namespace
}  // namespace tolvanic
