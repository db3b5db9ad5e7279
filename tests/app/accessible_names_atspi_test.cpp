// The names a Linux screen reader reads for the controls of Settings, the account form, the rotation popovers of a
// manual node and of a subscription with a long title, a Clash file's page and the application menu, in Hebrew and
// in Arabic: read over the AT-SPI accessibility bus from the composed application. Every control is read by its own
// label (not its section's title), no name is a title cut to fit, and none carries control characters such as the
// direction marks a right-to-left menu draws around its shortcuts. In German, the browser's symbol buttons, its
// address field and its route, a subscription account's rotation button and popover, compose's sender menu and the
// reader's header are named, and no description carries the markup of a tooltip; every window is a frame, each
// account's rotation button says whose it is, a label cut short is read whole without bidi marks, and the browser's
// warning sign says in German what the user can do.
#include <gtest/gtest.h>

#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "app/app_shell.h"
#include "app/scene_windows.h"
#include "seeded_workspace.h"
#include "support/temp_dir.h"
#include "ui/accounteditor/account_detail_view.h"
#include "ui/browserwindow/browser_account_window.h"
#include "ui/browserwindow/browser_session_view_model.h"
#include "ui/browserwindow/browser_window_content.h"
#include "ui/mainwindow/root_view.h"
#include "ui/messages/compose_view.h"
#include "ui/messages/message_list_pane_view.h"
#include "ui/messages/reader_view.h"
#include "ui/workspace/mail_workspace_view_model.h"
#include "ui/proxies/scripted_proxy_coordinator.h"
#include "ui/settings/settings_window.h"
#include "ui/support/accessibility_bus.h"
#include "ui/support/bidi_text.h"
#include "ui/support/l10n.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"

namespace tolvanic {
namespace {

bool hasControlCharacters(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
  });
}

std::string shown(const QString& text) {
  std::string out;
  for (const QChar c : text) {
    if (hasControlCharacters(QString(c)))
      out += "<U+" + QString::number(c.unicode(), 16).toUpper().toStdString() + ">";
    else
      out += QString(c).toStdString();
  }
  return out;
}

// The controls a user operates; a combo box is left out, since on this platform the bridge names it by its current
// value and gives its label as a relation.
bool isControl(const QString& role) {
  static const QStringList roles = {
      QStringLiteral("push button"),  QStringLiteral("toggle button"), QStringLiteral("check box"),
      QStringLiteral("radio button"), QStringLiteral("text"),          QStringLiteral("password text"),
      QStringLiteral("entry"),        QStringLiteral("menu item"),     QStringLiteral("spin button")};
  return roles.contains(role);
}

// Walks the accessible tree under `start` as a screen reader does and lists every shown control whose name is empty,
// carries control characters, or is only the title of the section around it.
std::vector<std::string> misnamedControls(AccessibleReader& reader, const QString& start) {
  struct Pending {
    QString path;
    QString section;  // the nearest titled section around it
  };
  std::vector<std::string> found;
  std::deque<Pending> pending{{start, {}}};
  for (int visited = 0; !pending.empty() && visited < 3000; ++visited) {
    const Pending at = pending.front();
    pending.pop_front();
    const QString role = reader.roleName(at.path);
    const QString name = reader.name(at.path);
    if (isControl(role) && reader.isShowing(at.path)) {
      if (name.trimmed().isEmpty())
        found.push_back(role.toStdString() + " without a name, in \"" + at.section.toStdString() + "\"");
      else if (hasControlCharacters(name))
        found.push_back(role.toStdString() + " \"" + shown(name) + "\" carries control characters");
      else if (name == at.section)
        found.push_back(role.toStdString() + " read as its section \"" + name.toStdString() + "\"");
    }
    const bool titled = (role == QStringLiteral("panel") || role == QStringLiteral("grouping")) && !name.isEmpty();
    const QString section = titled ? name : at.section;
    for (const auto& child : reader.children(at.path))
      if (child.owner == reader.application()) pending.push_back({child.path, section});
  }
  return found;
}

// Every shown object under `start` whose name carries control characters (the marks that steer how a text is drawn).
std::vector<std::string> namesWithControlCharacters(AccessibleReader& reader, const QString& start) {
  std::vector<std::string> found;
  std::deque<QString> pending{start};
  for (int visited = 0; !pending.empty() && visited < 3000; ++visited) {
    const QString at = pending.front();
    pending.pop_front();
    const QString name = reader.name(at);
    if (hasControlCharacters(name) && reader.isShowing(at))
      found.push_back(reader.roleName(at).toStdString() + " \"" + shown(name) + "\"");
    for (const auto& child : reader.children(at))
      if (child.owner == reader.application()) pending.push_back(child.path);
  }
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "\n  " + line;
  return text;
}

// The field a form shows beside the label with this text.
QWidget* fieldBeside(QWidget* window, const QString& labelText) {
  for (auto* label : window->findChildren<QLabel*>()) {
    if (label->text() != labelText) continue;
    for (auto* form : window->findChildren<QFormLayout*>()) {
      int row = -1;
      QFormLayout::ItemRole role{};
      form->getWidgetPosition(label, &row, &role);
      if (row < 0 || role != QFormLayout::LabelRole) continue;
      if (auto* field = form->itemAt(row, QFormLayout::FieldRole)) return field->widget();
    }
  }
  return nullptr;
}

// Every shown object under `start` whose name holds the start of `whole` but not all of it: a title read as cut.
std::vector<std::string> namesCutFrom(AccessibleReader& reader, const QString& start, const QString& whole) {
  std::vector<std::string> found;
  std::deque<QString> pending{start};
  for (int visited = 0; !pending.empty() && visited < 3000; ++visited) {
    const QString at = pending.front();
    pending.pop_front();
    const QString name = withoutBidiMarks(reader.name(at));
    if (name.contains(whole.left(8)) && !name.contains(whole) && reader.isShowing(at))
      found.push_back(reader.roleName(at).toStdString() + " \"" + shown(name) + "\"");
    for (const auto& child : reader.children(at))
      if (child.owner == reader.application()) pending.push_back(child.path);
  }
  return found;
}

// Settings, the account form, the rotation popovers of a manual node's account and of a subscription's account whose
// long Latin title the popover cuts, and a Clash file's page, in a right-to-left language.
void readEveryControlByItsOwnLabel(const std::string& language) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server: the bridge is the X platform's";
  AccessibilityBus desktop;
  qtWidgetsTestApp();
  TempDir temp;
  AppEnvironment environment = seeded::environment(temp.path());
  ProxyProfile office = proxies_test::manualProfile("Office", 1);
  std::get<ManualProxySettings>(office.source.value).host = "127.0.0.1";  // nothing answers: refused at once
  seeded::saveProfile(environment, office);
  MailAccount grace = seeded::account("grace.hopper@navy.example", std::nullopt);
  grace.proxyBinding = AccountProxyBinding{office.id, office.name, std::nullopt, "SOCKS5", std::nullopt};
  seeded::seed(environment, grace, 0);
  ProxyProfile bureau = proxies_test::subscriptionProfile(
      "Büro-Abonnement Asien und Pazifik über Shenzhen, Hongkong und Singapur", "http://127.0.0.1:1/bureau.yaml");
  bureau.activeNodeName = "HK-01";
  bureau.rotationInterval = 1800;
  bureau.lastSubscriptionUpdatedAt = Timestamp::now();  // not due for a download
  seeded::saveProfile(environment, bureau);
  MailAccount ada = seeded::account("ada.lovelace@analytical.example", std::nullopt);
  ada.proxyBinding = AccountProxyBinding{bureau.id, bureau.name, "HK-01", "Shadowsocks", 1800.0};
  seeded::seed(environment, ada, 0);
  ProxyProfile imported;
  imported.id = Uuid::random();
  imported.name = "Imported YAML";
  imported.source =
      ProxySource::clashFile("/home/ada/.local/share/Tolvanic/proxy-profiles/" + imported.id.text() + ".yaml");
  seeded::saveProfile(environment, imported);
  auto defaults = std::make_shared<UserDefaults>(QString::fromStdString((temp.path() / "Tolvanic.ini").string()));
  defaults->setString(kAppLanguageStorageKey, language);
  GuiExecutorContext gui;
  {
    AppShell shell(environment, defaults, nullptr, &gui);
    ASSERT_TRUE(shell.l10n().isRightToLeft());

    // Settings with the form of a new SOCKS5 node, the form of a new account in its own window, and the rotation
    // popover of the account on the manual node.
    auto* settings = qobject_cast<SettingsWindow*>(shell.scenes().showSettings());
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return settings->accounts().size() == 2; }));
    settings->setSelection(SettingsSidebarItem::newManualNode());
    QWidget* editorWindow = shell.scenes().showAccountEditor();
    ASSERT_NE(editorWindow, nullptr);
    auto* editor = editorWindow->findChild<AccountDetailView*>();
    ASSERT_NE(editor, nullptr);
    const auto accountNamed = [&](const MailAccount& wanted) {
      return *std::find_if(settings->accounts().begin(), settings->accounts().end(),
                           [&](const MailAccount& a) { return a.id == wanted.id; });
    };
    settings->showRotationSettings(accountNamed(grace));
    QWidget* popover = settings->findChild<QWidget*>(QStringLiteral("settings.rotationPopover"));
    ASSERT_NE(popover, nullptr);
    QWidget* bound = fieldBeside(popover, L10n::text("Bound node"));
    ASSERT_NE(bound, nullptr);
    // Until the popover has read the account its values are dashes.
    EXPECT_TRUE(runEventsUntil(
        [&] { return popover->findChild<QLabel*>(QStringLiteral("rotation.cannotRotate"))->isVisible(); }));
    runPendingEvents();
    // What the sighted user sees of the same popover: build/screenshots/accessible-names-rotation-manual-he.png (-ar).
    QDir().mkpath(QStringLiteral(TOLVANIC_SCREENSHOT_DIR));
    EXPECT_TRUE(popover->grab().save(QStringLiteral(TOLVANIC_SCREENSHOT_DIR "/accessible-names-rotation-manual-%1.png")
                                         .arg(QString::fromStdString(language))));

    AccessibleReader reader(desktop);
    ASSERT_TRUE(reader.isConnected());
    ASSERT_TRUE(reader.findApplication()) << "the application's bridge never joined the accessibility bus";
    const auto nameOf = [&](QObject* object) { return reader.name(AccessibleReader::pathOf(object)); };

    // Settings' "+" says what it does.
    EXPECT_EQ(shown(nameOf(settings->findChild<QToolButton*>(QStringLiteral("settings.add")))),
              shown(L10n::text("Add")));
    // Each field of the SOCKS5 node form by its own label.
    const std::pair<const char*, const char*> nodeFields[] = {{"manualNode.name", "Name"},
                                                              {"manualNode.host", "Host"},
                                                              {"manualNode.port", "Port"},
                                                              {"manualNode.username", "Username (optional)"},
                                                              {"manualNode.password", "Password (optional)"}};
    for (const auto& [objectName, label] : nodeFields) {
      auto* field = settings->findChild<QLineEdit*>(QLatin1String(objectName));
      ASSERT_NE(field, nullptr) << objectName;
      EXPECT_EQ(shown(nameOf(field)), shown(L10n::text(label))) << objectName;
    }
    // The account form's password field is the password, not the section it stands in.
    const std::pair<const char*, const char*> accountFields[] = {
        {"emailAddress", "Email Address"}, {"password", "Password"}, {"imapHost", "IMAP Host"}};
    for (const auto& [objectName, label] : accountFields) {
      auto* field = editor->findChild<QLineEdit*>(QLatin1String(objectName));
      ASSERT_NE(field, nullptr) << objectName;
      EXPECT_EQ(shown(nameOf(field)), shown(L10n::text(label))) << objectName;
    }
    // The manual node's popover names the node its title names as the bound one.
    EXPECT_EQ(shown(nameOf(bound)), "Office");
    // The menu's items read as their words, without the marks that keep a shortcut's order when drawn.
    auto* menu = settings->window()->findChild<AppMenuList*>();
    ASSERT_NE(menu, nullptr);
    QAccessibleInterface* menuItems = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(menuItems, nullptr);
    QStringList itemNames;
    for (int i = 0; i < menuItems->childCount(); ++i)
      itemNames << shown(reader.name(AccessibleReader::pathOf(menuItems->child(i)))).c_str();
    EXPECT_TRUE(itemNames.contains(L10n::text("Settings…"))) << itemNames.join(u'|').toStdString();
    EXPECT_TRUE(itemNames.contains(L10n::text("Quit"))) << itemNames.join(u'|').toStdString();

    // And no shown control of these windows is read by its section's title, without a name or with control
    // characters.
    for (QWidget* window : {settings->window(), editorWindow->window(), popover}) {
      const auto misnamed = misnamedControls(reader, AccessibleReader::pathOf(window));
      EXPECT_TRUE(misnamed.empty()) << window->objectName().toStdString() << ":" << joined(misnamed);
    }
    // Nothing else is read with the marks a Hebrew text starting with a Latin word is drawn with either: the
    // account form's connection choices, the popover's rows, and in the main window the account's exit line.
    for (QWidget* window : {settings->window(), editorWindow->window(), popover}) {
      const auto marked = namesWithControlCharacters(reader, AccessibleReader::pathOf(window));
      EXPECT_TRUE(marked.empty()) << window->objectName().toStdString() << ":" << joined(marked);
    }
    popover->close();
    runPendingEvents();

    // The subscription's popover, its title cut to fit: the rows it holds are read by the whole title, unmarked.
    settings->showRotationSettings(accountNamed(ada));
    ASSERT_TRUE(runEventsUntil([&] {
      popover = settings->findChild<QWidget*>(QStringLiteral("settings.rotationPopover"));
      auto* interval = popover ? popover->findChild<QWidget*>(QStringLiteral("rotation.interval")) : nullptr;
      return interval && interval->isVisible();
    }));
    runPendingEvents();
    EXPECT_TRUE(popover->grab().save(QStringLiteral(TOLVANIC_SCREENSHOT_DIR "/accessible-names-rotation-bureau-%1.png")
                                         .arg(QString::fromStdString(language))));
    const QString title = withoutBidiMarks(L10n::text("Node Rotation — %@", {bureau.name}));
    const auto cut = namesCutFrom(reader, AccessibleReader::pathOf(popover), QString::fromStdString(bureau.name));
    EXPECT_TRUE(cut.empty()) << "read cut:" << joined(cut);
    EXPECT_EQ(shown(nameOf(popover->findChild<QWidget*>(QStringLiteral("rotation.interval"))->parentWidget())),
              shown(title));
    const auto misnamedRows = misnamedControls(reader, AccessibleReader::pathOf(popover));
    EXPECT_TRUE(misnamedRows.empty()) << joined(misnamedRows);
    const auto markedRows = namesWithControlCharacters(reader, AccessibleReader::pathOf(popover));
    EXPECT_TRUE(markedRows.empty()) << joined(markedRows);
    popover->close();
    runPendingEvents();

    // A Clash file's page: its read-only path is read by its row's label, the path its description, and the note
    // below it without the mark that opens it right to left.
    settings->setSelection(SettingsSidebarItem::subscription(imported.id));
    QLineEdit* path = nullptr;
    ASSERT_TRUE(runEventsUntil([&] {
      path = settings->findChild<QLineEdit*>(QStringLiteral("subscription.filePath"));
      return path && path->isVisible();
    }));
    runPendingEvents();
    EXPECT_TRUE(
        settings->window()->grab().save(QStringLiteral(TOLVANIC_SCREENSHOT_DIR "/accessible-names-clash-file-%1.png")
                                            .arg(QString::fromStdString(language))));
    EXPECT_EQ(shown(nameOf(path)), shown(L10n::text("Configuration File")));
    EXPECT_EQ(reader.description(AccessibleReader::pathOf(path)), path->text());
    const auto misnamedPage = misnamedControls(reader, AccessibleReader::pathOf(settings->window()));
    EXPECT_TRUE(misnamedPage.empty()) << joined(misnamedPage);
    const auto markedPage = namesWithControlCharacters(reader, AccessibleReader::pathOf(settings->window()));
    EXPECT_TRUE(markedPage.empty()) << joined(markedPage);

    MainWindow* main = shell.scenes().openMainWindow();
    auto* root = qobject_cast<InboxRootView*>(main->content());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return root->didBootstrapWorkspace(); }));
    root->workspaceViewModel().selectAccount(grace.id);
    auto* exitLine = main->findChild<QWidget*>(QStringLiteral("exitLine"));
    ASSERT_NE(exitLine, nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return exitLine->isVisible(); }));
    runPendingEvents();
    const auto marked = namesWithControlCharacters(reader, AccessibleReader::pathOf(main));
    EXPECT_TRUE(marked.empty()) << "main window:" << joined(marked);
  }
  seeded::stop(environment);
}

TEST(AccessibleNames, EveryControlIsReadByItsOwnLabelWithoutControlCharacters) { readEveryControlByItsOwnLabel("he"); }

TEST(AccessibleNames, EveryControlIsReadByItsOwnLabelWithoutControlCharactersInArabic) {
  readEveryControlByItsOwnLabel("ar");
}

// A description read over the bus is words, never the markup a tooltip is drawn with.
bool carriesMarkup(const QString& text) {
  return text.contains(QStringLiteral("<p")) || text.contains(QStringLiteral("white-space"));
}

TEST(AccessibleNames, BrowserRotationComposeAndReaderAreNamedInPlainWords) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server: the bridge is the X platform's";
  AccessibilityBus desktop;
  qtWidgetsTestApp();
  TempDir temp;
  AppEnvironment environment = seeded::environment(temp.path());
  ProxyProfile travel = proxies_test::subscriptionProfile("Travel and conference subscription for the offices",
                                                          "http://127.0.0.1:1/travel.yaml");
  travel.activeNodeName = "HK-01";
  travel.lastSubscriptionUpdatedAt = Timestamp::now();  // not due for a download
  seeded::saveProfile(environment, travel);
  MailAccount ada = seeded::account("ada.king.countess.of.lovelace@analytical-engine-society.example",
                                    "Augusta Ada King, Countess of Lovelace (Analytical Engine)");
  ada.proxyBinding = AccountProxyBinding{travel.id, travel.name, "HK-01", "Shadowsocks", 1800.0};
  MailAccount grace = seeded::account("grace.hopper@navy.example", std::nullopt);
  grace.proxyBinding = AccountProxyBinding{travel.id, travel.name, "HK-02", "Shadowsocks", 1800.0};
  const MessageSummary letter =
      seeded::message(ada.id, 11, "Quarterly figures", "Grace Brewster Murray Hopper of the Naval Research Laboratory",
                      "grace.brewster.murray.hopper@the-naval-research-laboratory.example", 3);
  seeded::seed(environment, ada, 1, {letter});
  seeded::seed(environment, grace, 0);
  auto defaults = std::make_shared<UserDefaults>(QString::fromStdString((temp.path() / "Tolvanic.ini").string()));
  defaults->setString(kAppLanguageStorageKey, "de");
  GuiExecutorContext gui;
  {
    AppShell shell(environment, defaults, nullptr, &gui);
    AccessibleReader reader(desktop);
    ASSERT_TRUE(reader.isConnected());
    const auto nameOf = [&](QObject* object) { return reader.name(AccessibleReader::pathOf(object)); };
    const auto descriptionOf = [&](QObject* object) { return reader.description(AccessibleReader::pathOf(object)); };
    // Each window is a frame to a screen reader, as the main window is.
    const auto roleOf = [&](QObject* object) {
      return reader.roleName(AccessibleReader::pathOf(object)).toStdString();
    };

    // The reader, in the All Mailboxes scope (the account's chip shown).
    MainWindow* main = shell.scenes().openMainWindow();
    auto* root = qobject_cast<InboxRootView*>(main->content());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return root->didBootstrapWorkspace(); }));
    MailWorkspaceViewModel& model = root->workspaceViewModel();
    ASSERT_TRUE(runEventsUntil([&] { return model.accounts().size() == 2; }));
    model.selectAllAccounts();
    ASSERT_TRUE(runEventsUntil([&] { return !root->findChild<MessageListPaneView*>()->content().sections.empty(); }));
    model.selectMessage(letter.key);
    auto* detail = main->findChild<MessageDetailView*>();
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return detail->controls().senderName == letter.senderDisplayName; }));
    ASSERT_TRUE(reader.findApplication()) << "the application's bridge never joined the accessibility bus";
    QWidget* subject = detail->findChild<QWidget*>(QStringLiteral("subject"));
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(nameOf(subject->parentWidget()), L10n::text("Message header")) << "the header group";
    EXPECT_NE(nameOf(subject->parentWidget()), QStringLiteral("header"));
    std::vector<QWidget*> described = {subject};
    for (const char* name : {"senderName", "senderAddress", "recipientsLine"})
      described.push_back(detail->findChild<QWidget*>(QLatin1String(name)));
    auto* chipName = detail->findChild<QWidget*>(QStringLiteral("accountBadgeName"));
    ASSERT_NE(chipName, nullptr);
    described.push_back(chipName->parentWidget());
    for (auto* action : detail->findChildren<QToolButton*>())
      if (action->isVisible()) described.push_back(action);
    for (QWidget* widget : described) {
      ASSERT_NE(widget, nullptr);
      const QString description = descriptionOf(widget);
      EXPECT_FALSE(description.isEmpty()) << widget->objectName().toStdString();
      EXPECT_FALSE(carriesMarkup(description)) << description.toStdString();
    }
    EXPECT_EQ(descriptionOf(detail->findChild<QWidget*>(QStringLiteral("senderAddress"))),
              QString::fromStdString(letter.senderAddress));
    // The chip's inner label is read as the whole name its group holds, and no name in the window carries marks.
    EXPECT_EQ(shown(nameOf(chipName)), ada.presentedName());
    const auto marked = namesWithControlCharacters(reader, AccessibleReader::pathOf(main));
    EXPECT_TRUE(marked.empty()) << joined(marked);
    EXPECT_EQ(roleOf(main), "frame");

    // Compose: the sender menu is read with its label.
    emit root->composeRequested();
    runPendingEvents();
    auto* compose = main->findChild<ComposeView*>();
    ASSERT_NE(compose, nullptr);
    auto* from = compose->findChild<QComboBox*>(QStringLiteral("fromMenu"));
    ASSERT_NE(from, nullptr);
    const auto labels = reader.labelledBy(AccessibleReader::pathOf(from));
    ASSERT_EQ(labels.size(), 1u) << "the From menu has no label relation";
    EXPECT_EQ(reader.name(labels.front().path), L10n::text("From"));
    EXPECT_FALSE(carriesMarkup(descriptionOf(from)));
    compose->close();
    runPendingEvents();

    // The account's browser: its symbol buttons and its address field by name, its route whole.
    auto* browser = qobject_cast<BrowserAccountWindow*>(shell.scenes().showBrowserWindow(ada.id));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(runEventsFor(std::chrono::seconds(60), [&] { return browser->accountLoaded(); }));
    BrowserWindowContent* content = browser->content();
    for (QToolButton* button : {content->backButton(), content->forwardButton(), content->stopOrReloadButton()}) {
      EXPECT_FALSE(button->toolTip().isEmpty());
      EXPECT_EQ(nameOf(button), button->toolTip());
    }
    EXPECT_EQ(nameOf(content->addressField()), L10n::text("Address"));
    ASSERT_TRUE(content->routeCapsule()->isVisible());
    const QString route = content->routeCapsule()->text();
    EXPECT_TRUE(route.contains(QStringLiteral("HK-01"))) << route.toStdString();
    EXPECT_EQ(nameOf(content->routeCapsule()), route);
    EXPECT_TRUE(content->routeCapsule()->toolTip().contains(route.toHtmlEscaped()));
    EXPECT_EQ(descriptionOf(content->accountCapsule()), QString::fromStdString(ada.presentedName()));
    EXPECT_EQ(roleOf(browser), "frame");
    // Tabs read their whole titles, without the marks that hold an address's direction as drawn.
    const std::string longTitle = "Quarterly figures of the Analytical Engine Society, with every appendix attached";
    browser->model()->apply(BrowserEvent{BrowserEvent::Pages{
        {{1, "https://one.example/", longTitle}, {2, "https://two.example/a/very/long/path/of/pages", ""}}, 1}});
    runPendingEvents();
    const auto tabs = content->tabButtons();
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_EQ(shown(nameOf(tabs[0])), longTitle);
    EXPECT_EQ(shown(nameOf(tabs[1])), "https://two.example/a/very/long/path/of/pages");
    // The warning sign: a page picture missed after the page loaded is no warning; an action that failed is, said in
    // the window's language with what to do, never in the engine's words.
    browser->model()->apply(BrowserEvent{BrowserEvent::Ready{{1280, 720}, std::nullopt, false}});
    browser->model()->apply(BrowserEvent{BrowserEvent::Error{"screenshot failed: Not attached to an active page"}});
    runPendingEvents();
    EXPECT_FALSE(content->errorSign()->isVisible());
    browser->model()->apply(BrowserEvent{BrowserEvent::Error{"navigate failed: Not attached to an active page"}});
    runPendingEvents();
    ASSERT_TRUE(content->errorSign()->isVisible());
    EXPECT_EQ(shown(nameOf(content->errorSign())), L10n::localized("The last action in the browser did not complete."));
    EXPECT_EQ(shown(descriptionOf(content->errorSign())), L10n::localized("Try it again, or reload the page."));
    EXPECT_NE(L10n::localized("Try it again, or reload the page."), "Try it again, or reload the page.")
        << "the window is German";
    EXPECT_TRUE(reader.unreached({AccessibleReader::pathOf(content->errorSign())}).empty()) << "the warning sign";
    browser->close();
    runPendingEvents();

    // Settings: the account row's rotation button, and every control of its popover.
    auto* settings = qobject_cast<SettingsWindow*>(shell.scenes().showSettings());
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return settings->accounts().size() == 2; }));
    EXPECT_EQ(roleOf(settings->window()), "frame");
    QList<QAbstractButton*> timers;
    ASSERT_TRUE(runEventsUntil([&] {
      timers = settings->findChildren<QAbstractButton*>(QStringLiteral("settings.account.rotationSettings"));
      return timers.size() == 2;
    }));
    // Each account's row has one: its name says whose, as the row does to the eye.
    QStringList timerNames;
    for (QAbstractButton* button : timers) timerNames << nameOf(button);
    for (const MailAccount& account : {ada, grace}) {
      const QString expected = L10n::text("Node Rotation Settings for %@", {account.emailAddress});
      EXPECT_TRUE(timerNames.contains(expected))
          << expected.toStdString() << " among " << timerNames.join(u'|').toStdString();
    }
    QAbstractButton* timer = timers.front();
    // Met walking down from the application, as a screen reader finds it, not only by its own address.
    EXPECT_TRUE(reader.unreached({AccessibleReader::pathOf(timer)}).empty()) << "the row's rotation button";
    timer->click();
    QWidget* popover = nullptr;
    ASSERT_TRUE(runEventsUntil([&] {
      popover = settings->findChild<QWidget*>(QStringLiteral("settings.rotationPopover"));
      return popover && popover->isVisible();
    }));
    const std::pair<const char*, const char*> popoverControls[] = {{"rotation.rotateNow", "Rotate Now"},
                                                                   {"rotation.enabled", "Enable scheduled rotation"},
                                                                   {"rotation.interval", "Interval (minutes)"}};
    for (const auto& [objectName, label] : popoverControls) {
      auto* control = popover->findChild<QWidget*>(QLatin1String(objectName));
      ASSERT_NE(control, nullptr) << objectName;
      EXPECT_EQ(shown(nameOf(control)), shown(L10n::text(label))) << objectName;
      EXPECT_TRUE(reader.unreached({AccessibleReader::pathOf(control)}).empty()) << objectName << " out of reach";
    }
    popover->close();
    settings->close();
    runPendingEvents();

    // The outbox's own window.
    QWidget* outbox = shell.scenes().showOutbox();
    ASSERT_NE(outbox, nullptr);
    runPendingEvents();
    EXPECT_EQ(roleOf(outbox), "frame");
    outbox->close();
    runPendingEvents();
  }
  seeded::stop(environment);
}

}  // namespace
}  // namespace tolvanic
