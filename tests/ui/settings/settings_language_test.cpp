// The language pane and the Settings window under a language change, with real widgets, the real preferences file
// and the built-in string tables: what the pane offers and writes, and that an open window follows at once.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <memory>

#include "../proxies/scripted_proxy_coordinator.h"
#include "ui/settings/language_settings_view.h"
#include "ui/settings/settings_sidebar_model.h"
#include "ui/settings/settings_window.h"
#include "ui/support/language_follower.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

using Item = SettingsSidebarItem;
using L = AppLanguage;

// The expected lists fix three rules. The result has an order of its own whatever order the tables
// come in: en, de, he, ar gives German, English, Hebrew, Arabic. A chosen language that has a
// table is not listed twice. With no tables and no choice, the list is empty.
TEST(InterfaceLanguageChoices, OfferTheLanguagesWithATableInTableOrderAndTheChosenOne) {
  struct Case {
    std::vector<std::string> tables;
    std::optional<AppLanguage> chosen;
    std::vector<AppLanguage> offered;
  };
  const Case cases[] = {
      {{"en", "de", "he", "ar"}, std::nullopt, {L::german, L::english, L::hebrew, L::arabic}},
      // A table kept under the underscore form still serves its language.
      {{"en", "pt_BR"}, std::nullopt, {L::english, L::portugueseBrazil}},
      // A stored language without a table stays visible, so that the picker never shows something else.
      {{"en", "de"}, L::french, {L::german, L::english, L::french}},
      {{"en"}, L::english, {L::english}},
      {{}, std::nullopt, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(interfaceLanguageChoices(c.tables, c.chosen), c.offered);
}

// Joins a real preferences store, the live string tables and scripted proxy data. A write to the
// store raises changed, the handler applies the language, and an open window is expected to follow
// without being built again. Tests start that chain through the picker or through choose().
struct SettingsLanguageTest : ::testing::Test {
  SettingsLanguageTest() {
    qtWidgetsTestApp();
    setInterfaceTextSource(l10n);
    // What the application does with a written preference.
    QObject::connect(defaults.get(), &UserDefaults::changed, &context, [this](const QString& key) {
      // Other preferences pass through the same signal, so the key is compared first and an
      // unrelated write does not apply the language again.
      if (key.toStdString() == kAppLanguageStorageKey) applyInterfaceLanguage(*l10n);
    });
    // open() waits for exactly two profiles, so a change in the number seeded here must be matched
    // there.
    coordinator->seed(office);
    coordinator->seed(provider);
    // The handler above runs only on a later write, so the starting language, with nothing stored,
    // has to be applied by hand.
    applyInterfaceLanguage(*l10n);
    runPendingEvents();
  }
  // Text source, layout direction and default locale reach beyond the fixture. A test that ends in
  // Hebrew would otherwise leave the next one mirrored, and the text source must be cleared while
  // l10n, a member, still exists.
  ~SettingsLanguageTest() override {
    setInterfaceTextSource(nullptr);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    QLocale::setDefault(startLocale);
  }

  // Opens the window on the given item and returns once the seeded profiles have arrived. The
  // services point at the fixture's proxyVM and selection, so the returned window must be
  // destroyed before the fixture; a local in the test body is.
  std::unique_ptr<SettingsWindow> open(Item item) {
    SettingsWindowServices services;
    services.proxyVM = &proxyVM;
    services.coordinator = coordinator;
    // The appearance is fixed to the system's and writes to it are dropped, which leaves language
    // as the only preference these tests change.
    services.appearance = {[] { return AppAppearance::system; }, [](AppAppearance) {}};
    services.language = languageBindingFor(defaults, l10n);
    services.selection = &selection;
    services.notifications = NotificationCenter::make();
    // Set before the window is constructed, so that it starts on this item and not on the
    // selection's default.
    selection.set(item);
    auto window = std::make_unique<SettingsWindow>(std::move(services), gui.executor());
    window->resize(1000, 640);
    window->load();
    runEventsUntil([&] { return proxyVM.profiles().size() == 2; });
    return window;
  }

  // Changes the language behind the picker's back, by writing the preference itself. Draining the
  // events lets queued updates finish, so a test can assert right after the call.
  void choose(const std::string& code) {
    defaults->setString(kAppLanguageStorageKey, code);
    runPendingEvents();
  }

  // An empty parent means the top level, so row 0 there is the first section heading. The text is
  // read from the model and does not depend on what is scrolled into view.
  static QString rowText(SettingsWindow& window, const QModelIndex& parent, int row) {
    return window.sidebarModel()->index(row, 0, parent).data().toString();
  }
  static QString actionText(SettingsWindow& window, int index) {
    return window.findChild<QToolButton*>("settings.add")->menu()->actions().at(index)->text();
  }

  // A default-constructed QLocale takes the current default. As a member it is initialised before
  // the constructor body applies a language, so it holds the locale to put back.
  QLocale startLocale;
  // Receiver of the changed connection. Qt drops the connection when this object is destroyed, so
  // the lambda cannot be called with a dead fixture.
  QObject context;
  // Declaration order matters from here on: the folder supplies the path for defaults, and
  // defaults supplies the stored language to l10n. A new folder for each test also means that no
  // language is stored at the start.
  QTemporaryDir folder;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  std::shared_ptr<L10n> l10n = L10n::makeLive(defaults);
  // Owns the executor, coordinator and view model that the next three members refer to, so it must
  // stay declared before them.
  proxies_test::ScriptedProfileList list;
  GuiExecutorContext& gui = list.gui;
  std::shared_ptr<proxies_test::ScriptedProxyCoordinator> coordinator = list.coordinator;
  ProxyProfileListViewModel& proxyVM = list.proxyVM;
  SettingsSelection selection;
  ProxyProfile office = proxies_test::manualProfile("Office", 1080);
  ProxyProfile provider = proxies_test::subscriptionProfile("Provider", "https://example.com/sub");
};

TEST_F(SettingsLanguageTest, ThePickerWritesTheChoiceAndTheOpenWindowSwitchesAtOnce) {
  auto window = open(Item::language());
  auto* pane = qobject_cast<LanguageSettingsView*>(window->detailPane());
  ASSERT_TRUE(pane);
  auto* picker = pane->picker();
  // Read while nothing is stored, when the resolved language is the system's. After German is
  // chosen the same call would no longer answer that question, so the name is kept for the later
  // checks.
  const QString system = QString::fromStdString(appLanguageNativeName(l10n->resolvedLanguage()));
  // Six entries: follow system at 0, the divider at 1 and the four languages at 2 to 5. This is
  // why the loop below adds 2 to its index.
  ASSERT_EQ(picker->count(), 6);
  EXPECT_EQ(picker->itemText(0), "Follow System (" + system + ")");
  const QStringList names{"Deutsch", "English", "עברית", "العربية"};
  const QStringList codes{"de", "en", "he", "ar"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(picker->itemText(i + 2), names[i]);
    EXPECT_EQ(picker->itemData(i + 2).toString(), codes[i]);
  }
  EXPECT_EQ(picker->currentIndex(), 0);
  // Opening the pane must not store a choice by itself; the key stays absent until the user picks
  // something.
  EXPECT_FALSE(defaults->string(kAppLanguageStorageKey));

  // The keyboard steps over the divider to German; the preference is written and every text follows.
  picker->setFocus();
  QTest::keyClick(picker, Qt::Key_Down);
  runPendingEvents();
  EXPECT_EQ(defaults->string(kAppLanguageStorageKey), "de");
  EXPECT_EQ(picker->currentIndex(), 2);
  // Following the system still gives the system's language, named in the language chosen.
  EXPECT_EQ(picker->itemText(0), "System folgen (" + system + ")");
  EXPECT_EQ(window->windowTitle(), "Einstellungen");
  EXPECT_EQ(rowText(*window, {}, 0), "Allgemein");
  EXPECT_EQ(rowText(*window, window->sidebarModel()->index(0, 0), 1), "Sprache");
  EXPECT_EQ(actionText(*window, 0), "Clash-Abonnement hinzufügen");
  EXPECT_TRUE(pane->findChild<QLabel*>() != nullptr);
  QStringList paneTexts;
  for (auto* label : pane->findChildren<QLabel*>()) paneTexts << label->text();
  EXPECT_TRUE(paneTexts.contains("Sprache der Oberfläche")) << paneTexts.join('|').toStdString();
  EXPECT_EQ(window->layoutDirection(), Qt::LeftToRight);

  // Two steps on, Hebrew: the window mirrors, the pane is the same one and keeps the choice shown.
  QTest::keyClick(picker, Qt::Key_Down);
  QTest::keyClick(picker, Qt::Key_Down);
  runPendingEvents();
  EXPECT_EQ(defaults->string(kAppLanguageStorageKey), "he");
  // The same pointer shows that the pane was updated in place. A rebuilt pane would also leave
  // picker dangling for the checks that follow.
  EXPECT_EQ(window->detailPane(), pane);
  EXPECT_EQ(picker->currentText(), "עברית");
  EXPECT_EQ(window->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(pane->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(window->windowTitle(), "הגדרות");
  EXPECT_EQ(rowText(*window, {}, 0), "כללי");
  EXPECT_EQ(window->selection(), Item::language());
  EXPECT_EQ(window->sidebarModel()->itemAt(window->sidebar()->currentIndex()), Item::language());

  // Back to following the system.
  QTest::keyClick(picker, Qt::Key_Home);
  runPendingEvents();
  // Following the system is stored as the explicit value "system"; the key is not removed, so this
  // state differs from the untouched one at the start.
  EXPECT_EQ(defaults->string(kAppLanguageStorageKey), "system");
  // The system's language depends on the machine running the test, so the direction is compared
  // with what l10n reports and not with a fixed value.
  EXPECT_EQ(window->layoutDirection(), l10n->layoutDirection());
  EXPECT_EQ(picker->currentIndex(), 0);
}

// "Follow System (…)" names what following the system would give (English under C.UTF-8, which prefers no table),
// not the language chosen now.
TEST_F(SettingsLanguageTest, FollowSystemNamesTheSystemsLanguageWhateverIsChosen) {
  // The two inputs are independent: the chosen language decides the words, the system's
  // preferences decide the name in brackets. With "he" preferred and "de" chosen, the text is
  // German and the name is Hebrew.
  const struct {
    std::vector<std::string> systemPrefers;
    const char* chosen;
    QString shown;
  } cases[] = {{{}, "de", "System folgen (English)"},
               {{"he"}, "de", "System folgen (עברית)"},
               {{"de"}, "en", "Follow System (Deutsch)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    choose(c.chosen);
    const auto prefers = c.systemPrefers;
    // A second L10n is built because its list of system languages can be injected, while the
    // stored choice still comes from the fixture's preferences. The lambda captures its own copy
    // of the list.
    auto system = std::make_shared<L10n>([this] { return defaults->string(kAppLanguageStorageKey); },
                                         builtInStringTable, [prefers] { return prefers; });
    LanguageSettingsView pane(languageBindingFor(defaults, system));
    EXPECT_EQ(pane.picker()->itemText(0), c.shown);
  }
}

TEST_F(SettingsLanguageTest, AStoredTextThatIsNoLanguageSelectsNothing) {
  // Codes are matched with their case: "en" is English, "EN" is nothing. The picker then shows no
  // entry at all, index -1, and does not fall back to following the system.
  defaults->setString(kAppLanguageStorageKey, "EN");
  auto window = open(Item::language());
  auto* pane = qobject_cast<LanguageSettingsView*>(window->detailPane());
  ASSERT_TRUE(pane);
  EXPECT_EQ(pane->picker()->currentIndex(), -1);
  // A stored language that has no table of its own is still listed and shown.
  defaults->setString(kAppLanguageStorageKey, "fr");
  // The assignment destroys the previous window together with its pane, so the pane has to be
  // fetched again before it is used.
  window = open(Item::language());
  pane = qobject_cast<LanguageSettingsView*>(window->detailPane());
  ASSERT_TRUE(pane);
  EXPECT_EQ(pane->picker()->currentText(), "Français");
}

// Finds a field's label through the form layout, since the label itself is not looked up by name.
// Gives null if the field is missing, its parent has no form layout, or the label is not a QLabel.
QLabel* labelFor(QWidget* pane, const char* field) {
  auto* edit = pane->findChild<QLineEdit*>(field);
  auto* form = edit ? qobject_cast<QFormLayout*>(edit->parentWidget()->layout()) : nullptr;
  return form ? qobject_cast<QLabel*>(form->labelForField(edit)) : nullptr;
}

TEST_F(SettingsLanguageTest, OpenFormsKeepWhatWasTypedWhileTheirTextsAndDirectionFollow) {
  struct Case {
    Item item;
    const char* typedField;
    const char* labelledField;
    QString german, hebrew;  // the labelled field's label
    const char* button;
    QString germanButton;
  };
  const Case cases[] = {
      {Item::manualNode(office.id), "manualNode.host", "manualNode.username", "Benutzername (optional)",
       "שם משתמש (רשות)", "manualNode.save", "Speichern"},
      {Item::subscription(provider.id), "subscription.url", "subscription.url", "Abonnement-URL", "כתובת המינוי",
       "subscription.refresh", "Knoten aktualisieren"},
      {Item::newManualNode(), "manualNode.name", "manualNode.password", "Passwort (optional)", "סיסמה (רשות)",
       "manualNode.save", "Speichern"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typedField);
    // The previous case ended in Hebrew. Without this reset the left alignment expected below
    // would fail from the second case on.
    choose("en");
    auto window = open(c.item);
    window->show();
    auto* pane = window->detailPane();
    auto* typed = pane->findChild<QLineEdit*>(c.typedField);
    ASSERT_TRUE(typed);
    typed->setFocus();
    QTest::keyClicks(typed, "-typed");
    // Read back and not spelled out, because the fields may already hold a profile's values before
    // the typing.
    const QString text = typed->text();
    // The selection reveals a rewrite that the text alone would hide: QLineEdit::setText clears it
    // even when the new text is equal. Start 1 and length 3 match mid(1, 3) below.
    typed->setSelection(1, 3);
    auto* label = labelFor(pane, c.labelledField);
    ASSERT_TRUE(label);
    // AlignAbsolute stops Qt from mirroring the alignment by itself, so the flag must really
    // change from left to right when the direction does.
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft | Qt::AlignAbsolute);

    choose("de");
    EXPECT_EQ(window->detailPane(), pane);
    EXPECT_EQ(typed->text(), text);
    EXPECT_EQ(typed->selectedText(), text.mid(1, 3));
    EXPECT_EQ(label->text(), c.german);
    EXPECT_EQ(pane->findChild<QPushButton*>(c.button)->text(), c.germanButton);
    EXPECT_EQ(window->selection(), c.item);

    choose("he");
    EXPECT_EQ(typed->text(), text);
    EXPECT_EQ(label->text(), c.hebrew);
    EXPECT_EQ(typed->layoutDirection(), Qt::RightToLeft);
    // Labels pinned to the leading edge move with it.
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight | Qt::AlignAbsolute);
    // An item for something not yet created may have no row in the sidebar, and then there is no
    // current row to compare.
    if (window->sidebarModel()->rowFor(c.item).isValid()) {
      EXPECT_EQ(window->sidebarModel()->itemAt(window->sidebar()->currentIndex()), c.item);
    }
    window->hide();
  }
}

TEST_F(SettingsLanguageTest, TheSidebarKeepsItsSelectionAndPlace) {
  auto window = open(Item::manualNode(office.id));
  window->resize(SettingsWindow::kMinimumWidth, SettingsWindow::kMinimumHeight);
  window->show();
  runPendingEvents();
  auto* bar = window->sidebar()->verticalScrollBar();
  window->sidebar()->setMinimumHeight(0);
  window->sidebar()->setFixedHeight(120);
  runPendingEvents();
  // Without a scroll range the position would be 0 before and after, and the comparison below
  // would prove nothing. The small fixed height is there to create that range.
  ASSERT_GT(bar->maximum(), 0);
  // A middle position differs from both ends on a long enough range, so a jump to the top or the
  // bottom would show.
  bar->setValue(bar->maximum() / 2);
  const int scrolled = bar->value();
  choose("de");
  EXPECT_EQ(bar->value(), scrolled);
  EXPECT_EQ(window->sidebarModel()->itemAt(window->sidebar()->currentIndex()), Item::manualNode(office.id));
  EXPECT_EQ(rowText(*window, window->sidebarModel()->index(1, 0), 1), "Manuelle SOCKS-Knoten");
}

// The rows stay (thousands of node rows are not built again); their fixed texts, the account rows' connection lines
// and their buttons' tips follow.
TEST_F(SettingsLanguageTest, TheSidebarsFixedTextsAndAccountRowsFollow) {
  MailAccount direct;
  direct.id = Uuid::random();
  direct.emailAddress = "a@example.com";
  auto bound = proxies_test::boundAccount("b@example.com", office.id, "Office", std::nullopt);
  // A source the tables know, so the row is expected to translate it: "Manual SOCKS5" becomes
  // "Manuell SOCKS5". The direct account has no binding and shows "Direkt".
  bound.proxyBinding->transportSummary = "Manual SOCKS5";
  // Must be set before open(), which loads the window. Accounts are waited for separately, as
  // open() waits for the profiles alone.
  coordinator->accounts = {direct, bound};
  auto window = open(Item::subscription(provider.id));
  runEventsUntil([&] { return window->accounts().size() == 2; });
  auto* model = window->sidebarModel();
  // Its node rows are built once the profile's row is opened.
  window->sidebar()->expand(model->rowFor(Item::subscription(provider.id)));
  // Looks the row up afresh on each call, so no model index is held across the language change.
  auto firstNode = [&] { return model->index(0, 0, model->rowFor(Item::subscription(provider.id))).data().toString(); };
  const QString nodeName = firstNode();
  ASSERT_FALSE(nodeName.isEmpty());
  choose("de");
  // Gives an empty list when the account's row has no widget, so a lost row shows up as a failed
  // comparison and not as a crash.
  auto rowLabels = [&](const MailAccount& account) {
    QStringList texts;
    auto* row = window->sidebar()->indexWidget(model->rowFor(Item::account(account.id)));
    if (row)
      // A text cut to the row's width is whole in its accessible name.
      for (auto* label : row->findChildren<QLabel*>())
        texts << (label->accessibleName().isEmpty() ? label->text() : label->accessibleName());
    return texts;
  };
  EXPECT_EQ(model->rowFor(Item::account(direct.id)).parent().data().toString(), "E-Mail-Konten");
  EXPECT_EQ(model->rowFor(Item::appearance()).data().toString(), "Darstellung");
  // Node names are data from the profile, not interface text, and must come through unchanged.
  EXPECT_EQ(firstNode(), nodeName);
  EXPECT_EQ(rowLabels(direct), (QStringList{"a@example.com", "Direkt"}));
  EXPECT_EQ(rowLabels(bound), (QStringList{"b@example.com", "Manuell SOCKS5"}));
  auto* timer = window->sidebar()
                    ->indexWidget(model->rowFor(Item::account(bound.id)))
                    ->findChild<QToolButton*>("settings.account.rotationSettings");
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->toolTip(), "Einstellungen der Knotenrotation");
  EXPECT_EQ(model->rowFor(Item::account(direct.id)).data(SettingsSidebarModel::connectionRole).toString(), "Direkt");
}

TEST_F(SettingsLanguageTest, TheNodeSectionIsDrawnAgainInTheNewLanguage) {
  auto window = open(Item::subscription(provider.id));
  // The same group box is read after both switches, so it has to survive them with its title
  // replaced. The count of 2 comes from the seeded subscription's nodes and must be kept in each
  // language.
  auto* nodes = window->detailPane()->findChild<QGroupBox*>("subscription.nodes");
  ASSERT_TRUE(nodes);
  EXPECT_EQ(nodes->title(), "Node count: 2");
  choose("de");
  EXPECT_EQ(nodes->title(), "Anzahl der Knoten: 2");
  choose("ar");
  EXPECT_EQ(nodes->title(), "عدد العقد: 2");
  EXPECT_EQ(window->layoutDirection(), Qt::RightToLeft);
}

}  // namespace
}  // namespace tolvanic
