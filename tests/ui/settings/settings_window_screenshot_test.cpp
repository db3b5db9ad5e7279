// The Settings window on a real X server (Xvfb) with profiles, nodes and accounts, light, dark and right-to-left,
// saved as PNG files for people to look at.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <algorithm>
#include <memory>
#include <QDir>
#include <QGroupBox>
#include <QListView>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "../proxies/scripted_proxy_coordinator.h"
#include "app/clipped_texts.h"
#include "app/text_contrast.h"
#include "ui/support/painted_text.h"
#include "ui/proxies/rotation_settings_view.h"
#include "ui/settings/settings_sidebar_model.h"
#include "ui/settings/settings_window.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/bidi_text.h"
#include "ui/support/l10n.h"
#include "ui/support/language_follower.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/test_font_set.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {
namespace {

using Item = SettingsSidebarItem;

// Fixture for the pictures: three profiles (a subscription, a Clash file, a manual node) and two
// accounts, one unbound and one bound to the subscription. The members declared at the end are
// built before the constructor body runs, so the seeding here can already use the output folder
// and the coordinator. Each test opens its own windows on this data.
struct SettingsScreenshots : ::testing::Test {
  SettingsScreenshots() {
    // Creates missing parent folders too. QImage::save does not create them and would return
    // false.
    QDir().mkpath(output);
    ProxyProfile sub;
    sub.id = Uuid::random();
    sub.name = "Provider A";
    sub.source = ProxySource::clashSubscription("https://example.com/sub?token=x");
    // The names mix Latin, Chinese and a bullet, so the pictures show how mixed scripts are drawn.
    sub.availableNodes = {{"HK-01 香港", "ss"}, {"JP-02", "vmess"}, {"US-West • 3", "trojan"}};
    sub.lastSubscriptionUpdatedAt = Timestamp::fromUnixSeconds(1.7e9);
    ProxyProfile file;
    file.id = Uuid::random();
    // Long enough to be cut in the sidebar, which the Hebrew test relies on; that test also finds
    // the row's text by the word "Home", so the name has to keep it near its start.
    file.name = "Home file with every node of the family's travel routers";
    file.source = ProxySource::clashFile("/data/home.yaml");
    file.availableNodes = {{"Node A", "ss"}};
    ProxyProfile manual;
    manual.id = Uuid::random();
    manual.name = "Office SOCKS";
    ManualProxySettings settings;
    settings.host = "10.0.0.1";
    settings.port = 1080;
    manual.source = ProxySource::manual(settings);
    coordinator->seed(sub);
    coordinator->seed(file);
    coordinator->seed(manual);
    MailAccount direct;
    direct.id = Uuid::random();
    direct.emailAddress = "ada@example-mail.org";
    // The binding carries the profile's id and name, so both must be set on sub before this call.
    auto bound = proxies_test::boundAccount("grace@example-mail.org", sub.id, sub.name, "HK-01 香港");
    bound.proxyBinding->transportSummary = "Clash Subscription";
    // The order matters: tests take accounts()[1] as the bound account when they open the rotation
    // popover.
    coordinator->accounts = {direct, bound};
    // The ids are random on every run, and tests need them to name sidebar items, so they are kept
    // after the local profiles go.
    subID = sub.id;
    fileID = file.id;
    manualID = manual.id;
  }
  // The text source and the layout direction belong to the process, not to this fixture. Without
  // the reset, the test that runs after a Hebrew one would start right to left with this fixture's
  // strings.
  ~SettingsScreenshots() override {
    setInterfaceTextSource(nullptr);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  }

  // Settings' plus as drawn: against the button's face, and the face no patch of its own on the window.
  static void addButtonReads(SettingsWindow& window, const std::string& look) {
    SCOPED_TRACE("the add button in " + look);
    // An ASSERT in a helper returns from the helper alone, so the calling test goes on after a
    // failure here.
    const auto* add = window.findChild<QToolButton*>(QStringLiteral("settings.add"));
    ASSERT_NE(add, nullptr);
    // Reads the pixels from the screen, so the window must already be exposed and painted when
    // this is called.
    const QImage drawn = window.screen()->grabWindow(window.winId()).toImage();
    const double ratio = drawn.devicePixelRatio();
    // Widget positions are in logical pixels and the grabbed image is in device pixels. At a ratio
    // of 2, a button at (10, 8) of 24 by 24 is looked up at (20, 16) with a size of 48 by 48.
    const QRect button(add->mapTo(&window, QPoint(0, 0)) * ratio, add->size() * ratio);
    // The face comes first because the search for the plus takes it as the colour to compare with.
    const QColor face = text_contrast_detail::dominant(drawn, button);
    const QColor plus = text_contrast_detail::strongest(drawn, button, face);
    EXPECT_GE(text_contrast_detail::contrast(plus, face), 3.0)
        << "the plus " << plus.name().toStdString() << " on " << face.name().toStdString();
    // The limit works the other way round from the one above: the plus must stand out from the
    // face by at least 3.0, while the face must stay under 1.2 against the window's palette
    // colour, so a button with a visible patch of its own fails.
    EXPECT_LT(text_contrast_detail::contrast(face, window.palette().color(QPalette::Window)), 1.2)
        << "the face " << face.name().toStdString();
  }

  // The window open on `item`, shown with its accounts loaded.
  std::unique_ptr<SettingsWindow> open(const std::optional<Item>& item) {
    SettingsWindowServices services;
    services.language = languageBindingFor(defaults, l10n);
    services.proxyVM = &proxyVM;
    services.coordinator = coordinator;
    // The window is told the appearance is "system" and its writes are dropped. The look comes
    // from the fixture's AppearanceApplier alone, so no pane can change it between two pictures.
    services.appearance = {[] { return AppAppearance::system; }, [](AppAppearance) {}};
    services.selection = &selection;
    services.notifications = NotificationCenter::make();
    // Set before the window is built, so the window starts on this item. No value means nothing is
    // selected, which the tests save as the "prompt" pictures.
    selection.set(item);
    auto window = std::make_unique<SettingsWindow>(std::move(services), gui.executor());
    window->resize(1000, 640);
    window->show();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns the
    // window.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Accounts arrive through the executor after the window is shown. Two is the number the
    // constructor seeded; a fixture with another number must change this condition as well.
    runEventsUntil([&] { return window->accounts().size() == 2; });
    runPendingEvents();
    return window;
  }

  // Opens a window on the item, switches the language if switchTo is given, and saves what the
  // screen shows: the name "prompt-light" becomes settings-prompt-light.png. The window closes on
  // return, but a language given in switchTo stays in the defaults, so a caller that wants another
  // one next must set it.
  void shoot(const std::optional<Item>& item, const QString& name, const std::string& switchTo = {}) {
    const auto opened = open(item);
    SettingsWindow& window = *opened;
    if (!switchTo.empty()) {
      // The language changes while the window is open, as it does from its own language pane.
      defaults->setString(kAppLanguageStorageKey, switchTo);
      applyInterfaceLanguage(*l10n);
      runPendingEvents();
    }
    // Taken from the X server, so the picture holds what was really put on screen rather than a
    // fresh rendering of the widget.
    const QImage image = window.screen()->grabWindow(window.winId()).toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(output + "/settings-" + name + ".png")) << name.toStdString();
  }

  // The application is the first member because the members after it are built in order of
  // declaration and Qt objects need it to exist.
  QApplication& app = qtWidgetsTestApp();
  const QString output = fontSetFolder(QStringLiteral(TOLVANIC_SCREENSHOT_DIR));
  // Declared before defaults, whose file lies in it. Members are destroyed in reverse order, so
  // this folder outlasts the fixture's own hold on that file.
  QTemporaryDir folder;
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(folder.filePath("defaults.ini"));
  std::shared_ptr<L10n> l10n = L10n::makeLive(defaults);
  AppearanceApplier appearance;
  // Owns the executor, the coordinator and the view model. The members below refer into it or
  // share from it, so it must stay above them.
  proxies_test::ScriptedProfileList list;
  GuiExecutorContext& gui = list.gui;
  std::shared_ptr<proxies_test::ScriptedProxyCoordinator> coordinator = list.coordinator;
  ProxyProfileListViewModel& proxyVM = list.proxyVM;
  SettingsSelection selection;
  Uuid subID;
  Uuid fileID;
  Uuid manualID;
};

// Where a label's painted text ends on the right, in the label's coordinates.
double paintedRightEdge(QLabel& label) {
  // Renders the label into a recorder that keeps each run of text with its position, which gives
  // exact text edges without searching pixels.
  TextRunRecorder recorder(label.size());
  label.render(&recorder);
  // A label that paints no text returns 0 and so fails a comparison with the right edge of a row.
  double right = 0;
  // A run ends at its start plus its advance in the label's font: one placed at x 40 with an
  // advance of 60 ends at 100. The largest end counts, whatever order the runs were painted in.
  for (const PaintedRun& run : recorder.placed)
    right = std::max(right, run.at.x() + QFontMetricsF(label.font()).horizontalAdvance(run.text));
  return right;
}

TEST_F(SettingsScreenshots, LightDarkAndRightToLeft) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  // In English through its own string table, as users see it (some keys name another desktop).
  defaults->setString(kAppLanguageStorageKey, "en");
  setInterfaceTextSource(l10n);
  applyInterfaceLanguage(*l10n);
  appearance.apply(AppAppearance::light);
  shoot(Item::subscription(subID), "subscription-light");
  shoot(Item::appearance(), "appearance-light");
  shoot(Item::language(), "language-light");
  // With no item selected, the window shows its prompt instead of a pane.
  shoot(std::nullopt, "prompt-light");
  appearance.apply(AppAppearance::dark);
  shoot(Item::subscription(subID), "subscription-dark");
  shoot(Item::appearance(), "appearance-dark");
  shoot(Item::language(), "language-dark");
  appearance.apply(AppAppearance::light);
  defaults->setString(kAppLanguageStorageKey, "he");
  setInterfaceTextSource(l10n);
  // The direction is set by hand here, before the window is built, so these two windows are laid
  // out right to left from the start.
  QGuiApplication::setLayoutDirection(l10n->layoutDirection());
  shoot(Item::subscriptionNode(subID, "JP-02"), "node-rtl");
  shoot(Item::appearance(), "appearance-rtl");
  // Opened in English, then switched to Hebrew and Arabic while open.
  defaults->setString(kAppLanguageStorageKey, "en");
  applyInterfaceLanguage(*l10n);
  shoot(Item::language(), "language-rtl", "he");
  // The shot before left "he" in the defaults, so the next window opens in Hebrew and is then
  // switched to Arabic.
  applyInterfaceLanguage(*l10n);
  shoot(Item::subscription(subID), "subscription-switched-rtl", "ar");
  defaults->setString(kAppLanguageStorageKey, "de");
  applyInterfaceLanguage(*l10n);
  shoot(Item::manualNode(manualID), "manual-german-light");
}

// A subscription of 5,000 nodes: the sidebar opens with the profile closed and every other row in view; and the
// rotation popover of the account bound to it shows its explanation whole. Saved as settings-large-subscription-light
// and settings-rotation-popover-light.
// In Hebrew, a Latin profile name too long for the sidebar ends in "…" at its own end (its right), not at the left
// where the right-to-left line would put a lone ellipsis; an account row's Latin address stands at the right, the
// leading edge, as its Hebrew caption does.
TEST_F(SettingsScreenshots, InHebrewACutLatinNameEndsAtItsRightAndAccountRowsStandWithTheirCaptions) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  defaults->setString(kAppLanguageStorageKey, "he");
  setInterfaceTextSource(l10n);
  applyInterfaceLanguage(*l10n);
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  // Opens on the appearance pane so that the row under test is not the selected one.
  const auto window = open(Item::appearance());
  window->grab().save(output + "/settings-sidebar-long-names-rtl.png");
  auto* sidebar = window->findChild<QTreeView*>();
  ASSERT_NE(sidebar, nullptr);
  auto* model = qobject_cast<SettingsSidebarModel*>(sidebar->model());
  ASSERT_NE(model, nullptr);
  // visualRect is in viewport coordinates, the same ones the recorder below uses. A row that is
  // not laid out gives an invalid rectangle, which would match no text at all, hence the check
  // after it.
  const QRect row = sidebar->visualRect(model->rowFor(Item::subscription(fileID)));
  ASSERT_TRUE(row.isValid());
  TextRunRecorder recorder(sidebar->viewport()->size());
  // Empty flags leave out child widgets, so the recorder gets what the tree paints itself and not
  // the labels placed in account rows.
  sidebar->viewport()->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
  const PaintedRun* name = nullptr;
  const PaintedRun* ellipsis = nullptr;
  for (const PaintedRun& run : recorder.placed) {
    // Keeps the runs whose baseline lies in the row. The x is taken from the row's centre, so only
    // the height decides: for a row from 100 to 123, a baseline at 117.6 counts as 117 and is
    // inside.
    if (!row.contains(QPoint(row.center().x(), static_cast<int>(run.at.y())))) continue;
    if (run.text.contains(QStringLiteral("Home"))) name = &run;
    if (run.text.contains(QChar(0x2026))) ellipsis = &run;
  }
  ASSERT_NE(name, nullptr) << "the profile's row shows no name";
  ASSERT_NE(ellipsis, nullptr) << "the long name is not cut";
  // The name and its ellipsis may be painted as one run or as two. In one run, the run must go
  // left to right and end with "…"; in two, the ellipsis must start further right than the name.
  if (ellipsis == name) {
    EXPECT_FALSE(name->rightToLeft);
    EXPECT_TRUE(name->text.endsWith(QChar(0x2026))) << name->text.toStdString();
  } else {
    EXPECT_GT(ellipsis->at.x(), name->at.x()) << "the ellipsis stands left of the Latin name";
  }
  // Both lines of every account row end at the right edge of the row.
  const auto addresses = window->findChildren<QLabel*>(QStringLiteral("settings.account.address"));
  ASSERT_FALSE(addresses.empty());
  for (QLabel* address : addresses) {
    // The caption is the second label of the row's widget. value(1) gives null instead of reading
    // past the end when there is only one, and the next line reports that.
    auto* caption = qobject_cast<QLabel*>(address->parentWidget()->findChildren<QLabel*>().value(1));
    ASSERT_NE(caption, nullptr);
    // QRect::right() is the last pixel inside, so the edge is one more: a label 200 wide from 0
    // has right() 199 and its edge at 200, and text ending from 198 to 202 passes.
    for (QLabel* line : {address, caption})
      EXPECT_NEAR(paintedRightEdge(*line), line->contentsRect().right() + 1, 2.0) << line->text().toStdString();
  }
}

TEST_F(SettingsScreenshots, ALargeSubscriptionAndTheRotationPopover) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  defaults->setString(kAppLanguageStorageKey, "en");
  setInterfaceTextSource(l10n);
  applyInterfaceLanguage(*l10n);
  appearance.apply(AppAppearance::light);
  // A changed copy with the same id, so seeding it replaces the stored subscription. That is why
  // the wait further down still expects three profiles.
  auto large = *coordinator->stored(subID);
  large.availableNodes.clear();
  for (int n = 0; n < 5000; ++n) large.availableNodes.push_back({"HK-" + std::to_string(n) + " 香港", "vmess"});
  coordinator->seed(large);
  SettingsWindowServices services;
  services.proxyVM = &proxyVM;
  services.coordinator = coordinator;
  services.appearance = {[] { return AppAppearance::system; }, [](AppAppearance) {}};
  services.selection = &selection;
  services.notifications = NotificationCenter::make();
  selection.set(Item::subscription(subID));
  SettingsWindow window(std::move(services), gui.executor());
  window.resize(1000, 640);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Waits for the profiles as well as the accounts, because the row positions checked next depend
  // on both lists.
  runEventsUntil([&] { return window.accounts().size() == 2 && proxyVM.profiles().size() == 3; });
  runPendingEvents();
  auto* tree = window.sidebar();
  const QRect diagnostics = tree->visualRect(window.sidebarModel()->rowFor(Item::diagnostics()));
  // The rectangle must lie wholly inside the viewport. If the profile started open, 5,000 node
  // rows would push this one far below it.
  EXPECT_TRUE(tree->viewport()->rect().contains(diagnostics)) << "the last rows are buried under the nodes";
  auto* nodes = window.findChild<QListView*>(QStringLiteral("subscription.nodeList"));
  ASSERT_TRUE(nodes && nodes->model()->rowCount() > 0);
  EXPECT_FALSE(nodes->horizontalScrollBar()->isVisible()) << "the node list scrolls sideways";
  // The whole first row must fit, so this fails for a row that is too wide even when no scroll bar
  // appears.
  EXPECT_TRUE(nodes->viewport()->rect().contains(nodes->visualRect(nodes->model()->index(0, 0))))
      << "a node row is wider than the list";
  EXPECT_TRUE(window.screen()->grabWindow(window.winId()).save(output + "/settings-large-subscription-light.png"));

  window.showRotationSettings(window.accounts()[1]);
  auto* popover = window.findChild<QWidget*>("settings.rotationPopover");
  ASSERT_TRUE(popover && QTest::qWaitForWindowExposed(popover));
  // The popover is shown before its profile is read. A section titled with the profile's name
  // marks the end of that load; measuring earlier would miss the texts still to come.
  runEventsUntil([&] {
    const auto sections = popover->findChildren<QGroupBox*>();
    return std::any_of(sections.begin(), sections.end(), [](auto* s) { return s->title().contains("Provider A"); });
  });
  runPendingEvents();
  const auto clipped = clippedTexts(popover);
  EXPECT_TRUE(clipped.empty()) << "cut off: " << (clipped.empty() ? "" : clipped.front());
  EXPECT_TRUE(popover->screen()->grabWindow(popover->winId()).save(output + "/settings-rotation-popover-light.png"));
  popover->close();
}

// The rotation popover in English, German and Hebrew, its account's node named at length in Hebrew (three lines):
// every text shows whole, down to its descenders, with the interval's error and the status under the fields.
TEST_F(SettingsScreenshots, TheRotationPopoverShowsEveryTextWholeInEveryLanguage) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  appearance.apply(AppAppearance::light);
  const std::string node =
      "\u05e6\u05d5\u05de\u05ea \u05ea\u05dc \u05d0\u05d1\u05d9\u05d1 \u2014 \u05d9\u05e6\u05d9\u05d0\u05d4 "
      "\u05e8\u05d0\u05e9\u05d9\u05ea \u05e9\u05dc \u05db\u05dc \u05d4\u05e2\u05d5\u05d1\u05d3\u05d9\u05dd "
      "\u05d1\u05de\u05e9\u05e8\u05d3 \u05d4\u05e8\u05d0\u05e9\u05d9 \u05d5\u05d1\u05e1\u05e0\u05d9\u05e4\u05d9\u05dd";
  auto sub = *coordinator->stored(subID);
  sub.availableNodes.push_back({node, "ss"});
  sub.rotationInterval = 1800;
  sub.activeNodeName = node;
  coordinator->seed(sub);
  // The account's own node gets the long name too, so the popover has to wrap it for the account
  // as well as for the profile.
  coordinator->accounts[1].proxyBinding->selectedNodeName = node;
  for (const char* code : {"en", "de", "he"}) {
    SCOPED_TRACE(code);
    defaults->setString(kAppLanguageStorageKey, code);
    setInterfaceTextSource(l10n);
    applyInterfaceLanguage(*l10n);
    const auto opened = open(Item::subscription(subID));
    opened->showRotationSettings(opened->accounts()[1]);
    auto* popover = opened->findChild<QWidget*>(QStringLiteral("settings.rotationPopover"));
    ASSERT_TRUE(popover && QTest::qWaitForWindowExposed(popover));
    auto* view = popover->findChild<RotationSettingsView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(runEventsUntil([&] { return view->viewModel().enabled(); }));
    // Beside its own account's timer button, on the side the row runs to, and read as a dialog named for whose
    // settings it holds; its section by its whole title, without the marks that hold a name's direction when drawn.
    const QString whose =
        withoutBidiMarks(L10n::text("Node Rotation Settings for %@", {opened->accounts()[1].emailAddress}));
    QToolButton* timer = nullptr;
    // Every bound account has a button with this object name, so the accessible name picks the
    // right one, and the visibility check leaves out hidden buttons.
    for (auto* button : opened->findChildren<QToolButton*>(QStringLiteral("settings.account.rotationSettings"))) {
      if (button->isVisible() && button->accessibleName() == whose) timer = button;
    }
    ASSERT_NE(timer, nullptr);
    // Global coordinates, to match the popover's frameGeometry().
    const QRect button(timer->mapToGlobal(QPoint(0, 0)), timer->size());
    const QRect placed = popover->frameGeometry();
    EXPECT_TRUE(placed.top() <= button.top() && button.top() <= placed.bottom());
    // right() is the last column inside, so touching means a difference of one: a button at left
    // 100 and 24 wide has right() 123, and the popover starts at 124. In Hebrew the popover is on
    // the other side and its last column is the one before the button.
    if (std::string_view(code) == "he") {
      EXPECT_EQ(placed.right() + 1, button.left()) << "the popover stands apart from its button";
    } else {
      EXPECT_EQ(placed.left(), button.right() + 1) << "the popover stands apart from its button";
    }
    // The screen with the window and the popover beside its button: build/screenshots/<set>/
    // settings-rotation-popover-placed-<code>.png.
    EXPECT_TRUE(popover->screen()->grabWindow(0).save(output + "/settings-rotation-popover-placed-" +
                                                      QString::fromLatin1(code) + ".png"));
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(popover);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), whose);
    QAccessibleInterface* section = QAccessible::queryAccessibleInterface(popover->findChild<QGroupBox*>());
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(view->viewModel().profileName().has_value());
    EXPECT_EQ(section->text(QAccessible::Name).toStdString(),
              withoutBidiMarks(L10n::text("Node Rotation — %@", {*view->viewModel().profileName()})).toStdString());
    // A switch by hand, then an interval that is no number: the status and the error stand under the fields.
    popover->findChild<QPushButton*>(QStringLiteral("rotation.rotateNow"))->click();
    ASSERT_TRUE(runEventsUntil([&] { return view->viewModel().statusMessage().has_value(); }));
    auto* interval = popover->findChild<QLineEdit*>(QStringLiteral("rotation.interval"));
    // Typing replaces the loaded interval only because its text is selected first.
    interval->selectAll();
    QTest::keyClicks(interval, QStringLiteral("10m"));
    popover->findChild<QPushButton*>(QStringLiteral("rotation.save"))->click();
    ASSERT_TRUE(runEventsUntil([&] { return view->viewModel().saveErrorMessage().has_value(); }));
    // The status and the error change the layout, and handling one layout event can post more.
    // Several rounds let it settle before the texts are measured.
    for (int round = 0; round < 8; ++round) runPendingEvents();
    const auto clipped = clippedTexts(popover);
    EXPECT_TRUE(clipped.empty()) << "cut off:" << listed(clipped);
    EXPECT_TRUE(popover->screen()
                    ->grabWindow(popover->winId())
                    .save(output + "/settings-rotation-popover-" + QString::fromLatin1(code) + ".png"));
    popover->close();
  }
}

// The appearance switched while the window is open, each way round, on each pane: every text of the window keeps
// 4.5:1 against what it sits on, and the sidebar's symbols are drawn in the new text colour.
TEST_F(SettingsScreenshots, EveryPaneFollowsAnAppearanceSwitchMadeWhileItIsOpen) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X server";
  defaults->setString(kAppLanguageStorageKey, "en");
  setInterfaceTextSource(l10n);
  applyInterfaceLanguage(*l10n);
  const std::pair<const char*, std::optional<Item>> panes[] = {{"appearance", Item::appearance()},
                                                               {"language", Item::language()},
                                                               {"subscription", Item::subscription(subID)},
                                                               {"manual-node", Item::manualNode(manualID)},
                                                               {"prompt", std::nullopt}};
  const std::pair<AppAppearance, AppAppearance> switches[] = {{AppAppearance::light, AppAppearance::dark},
                                                              {AppAppearance::dark, AppAppearance::light}};
  // Two directions over five panes, with a new window for each pair, so every pane is built in one
  // appearance and has to follow to the other.
  for (const auto& [from, to] : switches) {
    const std::string after = to == AppAppearance::dark ? "dark" : "light";
    for (const auto& [name, item] : panes) {
      SCOPED_TRACE(std::string(name) + " switched to " + after);
      appearance.apply(from);
      const auto opened = open(item);
      SettingsWindow& window = *opened;
      // Checked in the old appearance first, which shows that the button was right before the
      // switch.
      addButtonReads(window, to == AppAppearance::dark ? "light" : "dark");

      appearance.apply(to);
      runPendingEvents();
      const auto faint = lowContrastTexts(&window);
      EXPECT_TRUE(faint.empty()) << "below 4.5:1:" << listed(faint);
      const QPalette side = window.sidebar()->palette();
      EXPECT_GE(text_contrast_detail::contrast(side.color(QPalette::HighlightedText), side.color(QPalette::Highlight)),
                4.5)
          << "the selected sidebar row";
      const QWidget* viewport = window.sidebar()->viewport();
      // The symbols sit on the viewport, so its own background role is the colour to compare with.
      const QColor sidebarBackground = viewport->palette().color(viewport->backgroundRole());
      for (const Item& symbolled : {Item::appearance(), Item::language(), Item::diagnostics()}) {
        const QModelIndex row = window.sidebarModel()->rowFor(symbolled);
        ASSERT_TRUE(row.isValid());
        // Takes the icon from the model's item at 16 pixels. A symbol still drawn in the old text
        // colour would be dark on dark or light on light and fall below 3.0.
        EXPECT_GE(
            symbolContrast(window.sidebarModel()->itemFromIndex(row)->icon().pixmap(16).toImage(), sidebarBackground),
            3.0)
            << "a sidebar symbol";
      }
      addButtonReads(window, after);
      // One picture for each direction is saved, on the appearance pane. The name is a C string,
      // so it is made a std::string to compare the text and not the pointer.
      if (std::string(name) == "appearance") {
        const QImage image = window.screen()->grabWindow(window.winId()).toImage();
        EXPECT_TRUE(image.save(output + "/settings-appearance-switched-" + QString::fromStdString(after) + ".png"));
      }
    }
  }
  appearance.apply(AppAppearance::light);
}

}  // namespace
}  // namespace tolvanic
