/*
 * Drives the proxy panes as a user would, by typing and clicking, and checks the profiles they
 * hand out and the state of their controls. The manual node and subscription panes get callbacks
 * that store into locals, which can be read straight after a click. The rotation popover works
 * through a scripted coordinator that is seeded first and records its calls. Popover and latency
 * work runs on the GUI event loop, so those tests wait with runEventsUntil before they look.
 * Widgets are found by object name, which ties the tests to the names the panes set.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListView>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "scripted_proxy_coordinator.h"
#include "ui/proxies/manual_node_detail_view.h"
#include "ui/proxies/proxy_form_support.h"
#include "ui/proxies/rotation_settings_view.h"
#include "ui/support/appearance_palette.h"
#include "ui/support/destructive_look.h"
#include "ui/support/painted_text.h"
#include "ui/proxies/subscription_detail_view.h"
#include "ui/proxies/subscription_node_list.h"
#include "ui/support/qt_test_app.h"
#include "ui/support/qt_widgets_test_app.h"
#include "ui/support/visual_text.h"

namespace tolvanic::proxies_test {
namespace {

// A missing child is recorded as a failure but does not stop the test: null comes back, and
// callers often use the result at once. Where absence is the expected outcome, the tests call
// findChild themselves.
template <typename T>
T* child(QWidget& parent, const char* name) {
  auto* found = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// setText emits textChanged but not textEdited, which Qt keeps for changes made by the user, so
// that signal is sent by hand for panes that listen to it.
void type(QWidget& view, const char* field, const QString& text) {
  auto* edit = child<QLineEdit>(view, field);
  edit->setText(text);
  emit edit->textEdited(text);
}

struct EditorTest : ::testing::Test {
  EditorTest() { qtWidgetsTestApp(); }
  // Lives in the fixture, so it outlasts the panes, which are locals of the test bodies and are
  // given its executor.
  GuiExecutorContext gui;
};

// --- manual node editor ------------------------------------------------------------------------------------------

TEST(PortText, ReadsSignedDecimalOrZero) {
  // Pins three rules: one leading sign is allowed, any other character, a space included, makes
  // the whole text 0, and the range is that of a 64-bit integer, not of a port. So 70000 passes
  // through, the largest value is kept, and one more gives 0. The smallest value comes from
  // numeric_limits because C++ has no negative literals, and the digits after the minus would not
  // fit the type.
  const struct {
    const char* text;
    std::int64_t port;
  } rows[] = {{"1080", 1080},
              {"+5", 5},
              {"-1", -1},
              {" 1080", 0},
              {"1080 ", 0},
              {"10a", 0},
              {"-", 0},
              {"+", 0},
              {"", 0},
              {"70000", 70000},
              {"9223372036854775807", 9223372036854775807},
              {"9223372036854775808", 0},
              {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()}};
  for (const auto& row : rows) EXPECT_EQ(parsePortText(row.text), row.port) << row.text;
}

TEST_F(EditorTest, ManualNodeSaveIsEnabledByAnyCharacterAndBuildsTheProfile) {
  std::optional<std::pair<ProxyProfile, std::optional<std::string>>> saved;
  ManualNodeDetailView blank(std::nullopt, [&](ProxyProfile p, std::optional<std::string> pw) { saved.emplace(p, pw); },
                             {});
  auto* save = child<QPushButton>(blank, "manualNode.save");
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(blank.findChild<QPushButton*>(QStringLiteral("manualNode.delete")), nullptr);
  // A space counts as content: save waits for name, host and port to be non-empty and does not
  // trim them. With name and host filled, the empty port is what still holds it back.
  type(blank, "manualNode.name", " ");
  type(blank, "manualNode.host", " ");
  EXPECT_FALSE(save->isEnabled());
  type(blank, "manualNode.port", "+1080");
  EXPECT_TRUE(save->isEnabled());
  type(blank, "manualNode.password", "s3cret");
  save->click();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->first.name, " ");
  EXPECT_EQ(saved->first.source.manualSettings()->port, 1080);
  EXPECT_EQ(saved->first.source.manualSettings()->passwordReference, std::nullopt);  // never the typed text
  EXPECT_EQ(saved->second, "s3cret");
}

TEST_F(EditorTest, EditingASavedNodeKeepsItsReferenceAndNeverShowsThePassword) {
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = "Office";
  profile.source = ProxySource::manual({"proxy.example.org", 1080, ProxyTransportKind::socks5, "ada",
                                        "proxy-profile:0B0C1C7E-3B4B-4D39-9E1A-5B8C0F0E2A11"});
  profile.activeNodeName = "x";
  profile.rotationInterval = 600;
  std::optional<std::pair<ProxyProfile, std::optional<std::string>>> saved;
  bool deleted = false;
  ManualNodeDetailView editor(
      profile, [&](ProxyProfile p, std::optional<std::string> pw) { saved.emplace(p, pw); }, [&] { deleted = true; });
  EXPECT_EQ(child<QLineEdit>(editor, "manualNode.password")->text(), QString());
  EXPECT_EQ(child<QLineEdit>(editor, "manualNode.port")->text(), QStringLiteral("1080"));
  type(editor, "manualNode.username", "");
  // Not empty, so save stays enabled, but not a number either, so the built profile carries port
  // 0.
  type(editor, "manualNode.port", "10a");
  child<QPushButton>(editor, "manualNode.save")->click();
  ASSERT_TRUE(saved);
  const auto& built = saved->first;
  EXPECT_EQ(built.id, profile.id);
  EXPECT_EQ(built.source.manualSettings()->passwordReference, profile.source.manualSettings()->passwordReference);
  EXPECT_EQ(built.source.manualSettings()->username, std::nullopt);
  EXPECT_EQ(built.source.manualSettings()->port, 0);
  EXPECT_EQ(built.activeNodeName, std::nullopt);
  EXPECT_EQ(built.rotationInterval, std::nullopt);
  // The password field was left empty, which means there is no new password; the reference checked
  // above still names the stored one.
  EXPECT_EQ(saved->second, std::nullopt);
  child<QPushButton>(editor, "manualNode.delete")->click();
  EXPECT_TRUE(deleted);
}

// The stored password is never shown, but its empty field says that one is kept; a node without one, or a new one,
// says nothing of the kind. A password stored by a save shows the same once the pane gets the saved profile.
TEST_F(EditorTest, AnEmptyPasswordFieldSaysWhetherAPasswordIsKept) {
  ProxyProfile withPassword;
  withPassword.id = Uuid::random();
  withPassword.source = ProxySource::manual({"proxy.example.org", 1080, ProxyTransportKind::socks5, "ada",
                                             "proxy-profile:0B0C1C7E-3B4B-4D39-9E1A-5B8C0F0E2A11"});
  ProxyProfile withoutPassword = withPassword;
  withoutPassword.source = ProxySource::manual({"proxy.example.org", 1080, ProxyTransportKind::socks5});
  const struct {
    std::optional<ProxyProfile> profile;
    bool kept;
  } rows[] = {{withPassword, true}, {withoutPassword, false}, {std::nullopt, false}};
  for (const auto& row : rows) {
    ManualNodeDetailView editor(row.profile, {}, {});
    auto* password = child<QLineEdit>(editor, "manualNode.password");
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_EQ(password->placeholderText() == QStringLiteral("Leave blank to keep current password"), row.kept)
        << password->placeholderText().toStdString();
  }
  // This pane starts without a reference and must take up the hint when the profile with one
  // arrives, without being built anew.
  ManualNodeDetailView editor(withoutPassword, {}, {});
  editor.setProfile(withPassword);
  EXPECT_FALSE(child<QLineEdit>(editor, "manualNode.password")->placeholderText().isEmpty());
}

// --- subscription and Clash file pane ----------------------------------------------------------------------------

ProxyProfile savedSubscription() {
  // Fills in the nodes, the active node, the interval and the download time, so that a save that
  // loses one of them is noticed. One node name holds markup that must be shown as it stands. Each
  // call makes a new random id, so two results are different profiles with the same content.
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = "Provider";
  profile.source = ProxySource::clashSubscription("https://sub.example.org/clash?token=t");
  profile.availableNodes = {{"HK-01", "ss"}, {"<b>JP</b>", "vmess"}};
  profile.activeNodeName = "HK-01";
  profile.rotationInterval = 1800;
  profile.lastSubscriptionUpdatedAt = Timestamp::fromReferenceSeconds(800000000);
  return profile;
}

TEST_F(EditorTest, SubscriptionSaveKeepsTheDownloadTimeOnlyForTheSameAddress) {
  const auto profile = savedSubscription();
  std::vector<ProxyProfile> saved;
  SubscriptionDetailView pane(profile, {.onSave = [&](ProxyProfile p) { saved.push_back(p); }}, false, gui.executor());
  auto* save = child<QPushButton>(pane, "subscription.save");
  save->click();
  // One trailing space is enough to make this another address, as the text is compared the way it
  // was typed. The nodes and the interval stay; the download time goes.
  type(pane, "subscription.url", "https://sub.example.org/clash?token=t ");
  save->click();
  type(pane, "subscription.name", "   ");
  type(pane, "subscription.url", "");
  EXPECT_FALSE(save->isEnabled());
  type(pane, "subscription.url", "x");
  EXPECT_TRUE(save->isEnabled());
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0], profile);
  EXPECT_EQ(saved[1].lastSubscriptionUpdatedAt, std::nullopt);
  EXPECT_EQ(saved[1].availableNodes, profile.availableNodes);
  EXPECT_EQ(saved[1].rotationInterval, 1800);
}

// Delete opens a confirmation that destroys: both panes draw it as destructive, light and dark.
TEST_F(EditorTest, DeleteIsDrawnAsDestructiveLightAndDark) {
  ProxyProfile node;
  node.id = Uuid::random();
  node.source = ProxySource::manual({"proxy.example.org", 1080, ProxyTransportKind::socks5});
  ManualNodeDetailView manual(node, {}, {});
  SubscriptionDetailView subscription(savedSubscription(), {}, false, gui.executor());
  const AppearanceApplier appearance;
  for (const auto look : {AppAppearance::light, AppAppearance::dark}) {
    for (QWidget* pane : std::initializer_list<QWidget*>{&manual, &subscription}) {
      pane->setPalette(appearance.paletteFor(look));
      const QString prefix = pane == &manual ? QStringLiteral("manualNode") : QStringLiteral("subscription");
      auto* remove = pane->findChild<QPushButton*>(prefix + ".delete");
      auto* save = pane->findChild<QPushButton*>(prefix + ".save");
      ASSERT_TRUE(remove && save);
      // Save is the ordinary button that delete is compared with, under the same palette.
      EXPECT_TRUE(drawnAsDestructive(*remove, *save)) << prefix.toStdString() << (look == AppAppearance::dark);
    }
  }
}

// A kept copy's path is longer than its line: the line shows where the copy is kept, from the path's start, cut with
// "…" rather than mid-letter at its edge, and leaves the name to the line above, never a cut-off tail of it. The
// field keeps the whole path to copy.
TEST_F(EditorTest, AClashFilesPathIsShownFromItsStart) {
  ProxyProfile file;
  file.id = Uuid::random();
  file.name = "Imported";
  const std::string path = "/home/someone/.local/share/Tolvanic/proxy-profiles/" + file.id.text() + ".yaml";
  file.source = ProxySource::clashFile(path);
  SubscriptionDetailView pane(file, {}, false, gui.executor());
  auto* line = child<QLineEdit>(pane, "subscription.filePath");
  // A third of the width the whole path needs in this font, so the path cannot fit, whichever font
  // the machine has.
  line->resize(line->fontMetrics().horizontalAdvance(QString::fromStdString(path)) / 3, line->sizeHint().height());
  // Holds the x position of the text run with the path's start. A negative one means the start
  // lies beyond the left edge of the line; no value means this part was not painted at all.
  std::optional<double> start;
  for (const auto& [x, text] : paintedTextRuns(*line))
    if (text.contains(QStringLiteral("/home/someone"))) start = x;
  ASSERT_TRUE(start) << "the path was not painted as text";
  EXPECT_GE(*start, 0.0) << "the path's start is scrolled out of its line";
  QString painted;
  for (const auto& [x, text] : paintedTextRuns(*line)) painted += text;
  EXPECT_TRUE(painted.endsWith(QChar(0x2026))) << painted.toStdString();
  EXPECT_EQ(line->text().toStdString(), path);
}

TEST_F(EditorTest, ClashFileAndNewSubscriptionPanes) {
  ProxyProfile file;
  file.id = Uuid::random();
  file.name = "Imported";
  file.source = ProxySource::clashFile("/data/proxy-profiles/" + file.id.text() + ".yaml");
  // The value itself does not matter: the save below must clear it for a file although the source
  // is unchanged, whereas a subscription with the same address keeps its time.
  file.lastSubscriptionUpdatedAt = Timestamp::fromReferenceSeconds(1);
  std::optional<ProxyProfile> saved;
  // The third argument says that a refresh is running, which blocks the reload button but leaves
  // delete usable.
  SubscriptionDetailView filePane(file, {.onSave = [&](ProxyProfile p) { saved = p; }}, true, gui.executor());
  EXPECT_EQ(filePane.findChild<QLineEdit*>(QStringLiteral("subscription.url")), nullptr);
  EXPECT_EQ(child<QPushButton>(filePane, "subscription.refresh")->text(), QStringLiteral("Reload File"));
  EXPECT_FALSE(child<QPushButton>(filePane, "subscription.refresh")->isEnabled());  // refreshing
  EXPECT_TRUE(child<QPushButton>(filePane, "subscription.delete")->isEnabled());
  EXPECT_EQ(child<QGroupBox>(filePane, "subscription.nodes")->title(), QStringLiteral("Node count: 0"));
  const auto fileLabels = filePane.findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(fileLabels.begin(), fileLabels.end(),
                          [](QLabel* l) { return l->text() == QStringLiteral("No nodes found in this file."); }));
  child<QPushButton>(filePane, "subscription.save")->click();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->source, file.source);
  EXPECT_EQ(saved->lastSubscriptionUpdatedAt, std::nullopt);

  // With no profile there is nothing to list, reload or delete, so those controls are absent and
  // not merely disabled.
  SubscriptionDetailView blank(std::nullopt, {}, false, gui.executor());
  EXPECT_EQ(child<QLabel>(blank, "subscription.lastUpdated")->text(), QStringLiteral("Never"));
  EXPECT_EQ(blank.findChild<QGroupBox*>(QStringLiteral("subscription.nodes")), nullptr);
  EXPECT_EQ(blank.findChild<QPushButton*>(QStringLiteral("subscription.refresh")), nullptr);
  EXPECT_EQ(blank.findChild<QPushButton*>(QStringLiteral("subscription.delete")), nullptr);
  EXPECT_FALSE(blank.isSaveEnabled());
  EXPECT_TRUE(blank.builtProfile().availableNodes.empty());
}

TEST_F(EditorTest, LatencyControlsTestOneNodeAndResetWithAnotherProfile) {
  auto profile = savedSubscription();
  auto release = std::make_shared<AsyncEvent>();
  // Waits until the test sets `release`, so the state during a measurement can be examined for as
  // long as needed. The result leaves google out, and the row must then show that target with a
  // dash.
  NodeLatencyMeasure measure = [release](std::string node) -> asio::awaitable<NodePingResult> {
    co_await release->wait();
    co_return NodePingResult{node, {{PingTarget::baidu, 85}, {PingTarget::github, 240}}};
  };
  SubscriptionDetailView pane(profile, {.onTestLatency = measure}, false, gui.executor());
  // The rows have a rectangle to click once the list is shown and laid out, not before.
  pane.resize(600, 500);
  pane.show();
  runPendingEvents();
  auto* list = pane.nodeList();
  ASSERT_NE(list, nullptr);
  auto* nodes = list->model();
  ASSERT_EQ(nodes->rowCount(), 2);
  auto row = [&](int n, int role) { return nodes->index(n, 0).data(role); };
  using Roles = SubscriptionNodeListModel;
  EXPECT_TRUE(row(0, Roles::testableRole).toBool());
  EXPECT_EQ(row(1, Qt::DisplayRole).toString(), QStringLiteral("<b>JP</b>"));  // drawn as plain text

  // A press on the second row's button starts its test; every other button waits.
  const auto buttonOf = [&](int n) {
    // The delegate paints the button, so there is no child widget to find; its rectangle follows
    // from the row, the layout direction and the font height.
    return SubscriptionNodeDelegate::buttonRect(list->visualRect(nodes->index(n, 0)), list->layoutDirection(),
                                                list->fontMetrics().height())
        .center();
  };
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, buttonOf(1));
  ASSERT_TRUE(runEventsUntil([&] { return pane.latencyModel().testingNodeName() == "<b>JP</b>"; }));
  EXPECT_TRUE(row(1, Roles::testingRole).toBool());
  EXPECT_FALSE(row(0, Roles::buttonEnabledRole).toBool());
  // The first row's button is disabled for now; a press on it must neither start a second test nor
  // replace the running one.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, buttonOf(0));
  runPendingEvents();
  EXPECT_EQ(pane.latencyModel().testingNodeName(), "<b>JP</b>");
  release->set();
  ASSERT_TRUE(runEventsUntil([&] { return !pane.latencyModel().testingNodeName(); }));
  EXPECT_EQ(row(1, Roles::resultRole).toString(), QString::fromUtf8("baidu 85ms · google — · github 240ms"));
  EXPECT_TRUE(row(0, Roles::resultRole).toString().isEmpty());
  EXPECT_TRUE(row(0, Roles::buttonEnabledRole).toBool());
  // A press beside the button tests nothing.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(nodes->index(0, 0)).topLeft() + QPoint(4, 4));
  // When nothing should happen there is no condition to wait for, so the pending events run before
  // the check.
  runPendingEvents();
  EXPECT_FALSE(pane.latencyModel().testingNodeName());

  // The same profile refreshed keeps the results; another profile forgets them.
  profile.availableNodes.push_back({"SG-01", "trojan"});
  // The id is the same and the node list has grown by one, so the single result from above stays.
  // `nodes` is still the list's model after setProfile, now with 3 rows.
  pane.setProfile(profile);
  EXPECT_EQ(pane.latencyModel().results().size(), 1u);
  EXPECT_EQ(nodes->rowCount(), 3);
  // Same name and address, but a new random id. The changed node list above did not cost the
  // results, so it is the id that makes the pane forget them.
  auto other = savedSubscription();
  pane.setProfile(other);
  EXPECT_TRUE(pane.latencyModel().results().empty());

  // No measuring function, or a manual node: no control at all.
  SubscriptionDetailView without(profile, {}, false, gui.executor());
  EXPECT_FALSE(without.nodeList()->model()->index(0, 0).data(Roles::testableRole).toBool());
}

// Node names come from the subscription: each reads in its own direction in either window.
TEST_F(EditorTest, NodeNamesReadInTheirOwnDirection) {
  // These cover Latin text, Hebrew text, and Latin text that starts with a neutral quote. The
  // signs at the ends give a wrong direction away: laid out left to right, the Hebrew name's full
  // stop would be drawn at its right end instead of its left.
  const QString names[] = {QStringLiteral("HK 01 (Premium)"),
                           QString::fromUtf8("\u05e9\u05e8\u05ea 2 (\u05de\u05d4\u05d9\u05e8)."),
                           QString::fromUtf8("\"US\" 3 [backup]")};
  for (const auto window : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(window == Qt::RightToLeft ? "right-to-left window" : "left-to-right window");
    auto profile = savedSubscription();
    profile.availableNodes.clear();
    for (const QString& name : names) profile.availableNodes.push_back({name.toStdString(), "ss"});
    SubscriptionDetailView pane(profile, {}, false, gui.executor());
    pane.setLayoutDirection(window);
    pane.resize(600, 500);
    pane.show();
    runPendingEvents();
    const std::vector<QString> lines = paintedLines(*pane.nodeList()->viewport());
    for (const QString& name : names) {
      // The name as it should look on screen, read from left to right, when laid out in the
      // direction of its own first strong character, whatever the window's direction is.
      const QString seen = visualText(name, pane.font(), name.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(seen); }))
          << "not painted as it reads: " << seen.toStdString();
    }
  }
}

// --- rotation popover --------------------------------------------------------------------------------------------

TEST_F(EditorTest, RotationFormFollowsItsModel) {
  auto script = std::make_shared<CallScript>();
  auto coordinator = std::make_shared<ScriptedProxyCoordinator>(script);
  ProxyProfile profile = savedSubscription();
  // No interval means that rotation is off, so the switch starts unchecked and the interval field
  // hidden.
  profile.rotationInterval.reset();
  coordinator->seed(profile);
  // The account carries its own name for the profile. It differs from "Provider", so the title
  // shows which of the two is used.
  const auto account = boundAccount("a@example.org", profile.id, "Provider as bound", "HK-01");
  coordinator->accounts = {account};

  RotationSettingsView view(coordinator, account.id, "HK-01", gui.executor());
  auto* section = view.findChild<QGroupBox*>();
  // Before the load the title can show just the node name passed in; the bound name replaces it
  // afterwards.
  EXPECT_EQ(section->accessibleName(), QString::fromUtf8("Node Rotation — HK-01"));
  view.startLoad();
  ASSERT_TRUE(runEventsUntil([&] { return view.viewModel().profileName().has_value(); }));
  EXPECT_EQ(section->accessibleName(), QString::fromUtf8("Node Rotation — Provider as bound"));
  auto* toggle = child<QCheckBox>(view, "rotation.enabled");
  auto* interval = child<QLineEdit>(view, "rotation.interval");
  EXPECT_FALSE(toggle->isChecked());
  // The view is not shown in this test, so isVisible would be false for everything in it.
  // isVisibleTo tells whether the field would appear if the view were shown.
  EXPECT_FALSE(interval->isVisibleTo(&view));
  toggle->click();
  EXPECT_TRUE(interval->isVisibleTo(&view));
  EXPECT_EQ(interval->text(), QStringLiteral("15"));
  // The letter after the digits makes the interval invalid: save sets an error and leaves the
  // typed text in place to be corrected.
  type(view, "rotation.interval", "10m");
  child<QPushButton>(view, "rotation.save")->click();
  ASSERT_TRUE(runEventsUntil([&] { return view.viewModel().saveErrorMessage().has_value(); }));
  EXPECT_EQ(child<QLabel>(view, "rotation.saveError")->text(), QStringLiteral("Enter a valid interval in minutes."));
  EXPECT_EQ(interval->text(), QStringLiteral("10m"));
  toggle->click();
  EXPECT_FALSE(interval->isVisibleTo(&view));
  // The refused interval must not reach the coordinator at all, neither on save nor when the
  // switch goes off again.
  EXPECT_TRUE(std::none_of(script->calls.begin(), script->calls.end(),
                           [](const auto& c) { return c.starts_with("updateAccountProxyBinding"); }));
}

// With rotation off every account connects through its own node, as the popover's note says: Rotate Now, which
// would give the profile an active node and hold the other accounts back, shows only once rotation is on.
TEST_F(EditorTest, RotateNowIsOfferedOnlyWhileRotationIsOn) {
  auto script = std::make_shared<CallScript>();
  auto coordinator = std::make_shared<ScriptedProxyCoordinator>(script);
  ProxyProfile profile = savedSubscription();
  profile.rotationInterval.reset();
  profile.activeNodeName.reset();
  coordinator->seed(profile);
  const auto account = boundAccount("a@example.org", profile.id, "Provider as bound", "HK-01");
  coordinator->accounts = {account};
  RotationSettingsView view(coordinator, account.id, "HK-01", gui.executor());
  view.startLoad();
  ASSERT_TRUE(runEventsUntil([&] { return view.viewModel().profileName().has_value(); }));
  auto* rotate = child<QPushButton>(view, "rotation.rotateNow");
  EXPECT_FALSE(rotate->isVisibleTo(&view));
  EXPECT_TRUE(child<QPushButton>(view, "rotation.save")->isVisibleTo(&view));

  int profileChanges = 0;
  QObject::connect(&view.viewModel(), &RotationSettingsViewModel::profileChanged, &view, [&] { ++profileChanges; });
  // Plays the store's part when the binding is updated: the profile is seeded again with rotation
  // on, where 900 is the form's 15 minutes in seconds. Without this the coordinator would go on
  // holding the profile that has no interval.
  script->hooks["updateAccountProxyBinding"] = [&] {
    profile.rotationInterval = 900;
    profile.activeNodeName = "HK-01";
    coordinator->seed(profile);
  };
  child<QCheckBox>(view, "rotation.enabled")->click();
  child<QPushButton>(view, "rotation.save")->click();
  // Waits for the saved state, not for the ticked box, which is set before the save begins.
  ASSERT_TRUE(runEventsUntil([&] { return view.viewModel().rotationOn(); }));
  EXPECT_TRUE(rotate->isVisibleTo(&view));
  EXPECT_EQ(profileChanges, 1);
}

TEST_F(EditorTest, APopoverForAManualNodeSaysWhyItCannotRotateAndOffersNoAction) {
  auto script = std::make_shared<CallScript>();
  auto coordinator = std::make_shared<ScriptedProxyCoordinator>(script);
  const auto manual = manualProfile("Office", 1080);
  coordinator->seed(manual);
  const auto account = boundAccount("a@example.org", manual.id, "Office", std::nullopt);
  coordinator->accounts = {account};
  RotationSettingsView view(coordinator, account.id, std::nullopt, gui.executor());
  view.startLoad();
  ASSERT_TRUE(runEventsUntil([&] { return !view.viewModel().rotates(); }));
  EXPECT_TRUE(child<QLabel>(view, "rotation.cannotRotate")->isVisibleTo(&view));
  // These controls exist and are hidden, not left out; child would report one that was missing.
  for (const char* control : {"rotation.enabled", "rotation.interval", "rotation.save", "rotation.rotateNow"})
    EXPECT_FALSE(child<QWidget>(view, control)->isVisibleTo(&view)) << control;
}

TEST_F(EditorTest, AClosedPopoverLetsItsRotationFinish) {
  auto script = std::make_shared<CallScript>();
  auto coordinator = std::make_shared<ScriptedProxyCoordinator>(script);
  MailAccount account;
  account.id = Uuid::random();
  coordinator->accounts = {account};
  auto view = std::make_unique<RotationSettingsView>(coordinator, account.id, std::nullopt, gui.executor());
  // With neither a node name nor a loaded account to show, the title falls back to the pool
  // default.
  EXPECT_EQ(view->findChild<QGroupBox*>()->accessibleName(), QString::fromUtf8("Node Rotation — pool default"));
  view->startLoad();
  ASSERT_TRUE(runEventsUntil([&] { return view->viewModel().accountID().has_value(); }));
  child<QPushButton>(*view, "rotation.rotateNow")->click();
  view.reset();  // closed before the rotation task ran
  // The view is gone, so the recorded call is the trace left to wait for. The rotation task must
  // therefore keep what it needs, the coordinator and the account id, alive by itself and not
  // reach into the view.
  EXPECT_TRUE(runEventsUntil([&] {
    return std::any_of(script->calls.begin(), script->calls.end(),
                       [&](const auto& c) { return c == "rotateAccountNode(" + account.id.text() + ")"; });
  }));
}

}  // namespace
}  // namespace tolvanic::proxies_test
