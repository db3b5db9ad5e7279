/*
 * Checks the rules behind the settings sidebar without opening a window: item identity, change
 * signals, the rows built from profiles and accounts, the connection line and the choice of detail
 * pane. Small builders make profiles and accounts with random ids, and the tests hand these to the
 * model or to settingsPaneFor, so expectations refer to a fixture's id and not to a literal. The
 * model is rebuilt several times in one test and read back through outline, which fetches children
 * before counting them. Repeated node names and two spellings of é recur because both affect which
 * row or node an item finds.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <string>
#include <unordered_set>
#include <vector>

#include "ui/settings/settings_detail_pane.h"
#include "ui/settings/settings_sidebar_item.h"
#include "ui/settings/settings_sidebar_model.h"
#include "ui/support/qt_test_app.h"

namespace tolvanic {
namespace {

using Item = SettingsSidebarItem;

// The nodes are kept as given, repeats included, which the tests for duplicate names rely on. The
// file flag changes the source alone; both kinds count as Clash profiles in the sidebar.
ProxyProfile clashProfile(std::string name, std::vector<ImportedProxyNode> nodes, bool file = false) {
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = std::move(name);
  // Uses profile.name because the parameter has already been moved from and its content can no
  // longer be relied on.
  profile.source = file ? ProxySource::clashFile("/data/" + profile.name + ".yaml")
                        : ProxySource::clashSubscription("https://example.com/sub");
  profile.availableNodes = std::move(nodes);
  return profile;
}

ProxyProfile manualProfile(std::string name) {
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = std::move(name);
  ManualProxySettings settings;
  settings.host = "127.0.0.1";
  settings.port = 1080;
  profile.source = ProxySource::manual(settings);
  return profile;
}

// A node name counts only together with a summary. Without a summary the account gets no binding,
// the node is dropped, and the account reads as a direct connection.
MailAccount account(std::string address, std::optional<std::string> summary = std::nullopt,
                    std::optional<std::string> node = std::nullopt) {
  MailAccount a;
  a.id = Uuid::random();
  a.emailAddress = std::move(address);
  if (summary) {
    a.proxyBinding = AccountProxyBinding{};
    a.proxyBinding->transportSummary = *summary;
    a.proxyBinding->selectedNodeName = std::move(node);
  }
  return a;
}

// Two items are equal when both kind and payload match, so one id used for a subscription and for
// an account gives different items. Node names are compared with case, but the composed and
// decomposed forms of é count as the same name.
TEST(SettingsSidebarItem, EqualityAndHashFollowCaseAndPayload) {
  const auto x = Uuid::random();
  const auto y = Uuid::random();
  const std::string composed = "caf\xC3\xA9";     // é as one code point
  const std::string decomposed = "cafe\xCC\x81";  // e + combining acute
  const struct {
    Item a, b;
    bool equal;
  } rows[] = {
      {Item::subscription(x), Item::subscription(x), true},
      {Item::subscription(x), Item::manualNode(x), false},
      {Item::subscription(x), Item::account(x), false},
      {Item::manualNode(x), Item::account(x), false},
      {Item::subscription(x), Item::subscription(y), false},
      {Item::subscriptionNode(x, "HK"), Item::subscriptionNode(x, "HK"), true},
      {Item::subscriptionNode(x, "HK"), Item::subscriptionNode(y, "HK"), false},
      {Item::subscriptionNode(x, "HK"), Item::subscriptionNode(x, "JP"), false},
      {Item::subscriptionNode(x, "hk"), Item::subscriptionNode(x, "HK"), false},
      {Item::subscriptionNode(x, composed), Item::subscriptionNode(x, decomposed), true},
      {Item::subscriptionNode(x, "HK"), Item::subscription(x), false},
      {Item::appearance(), Item::appearance(), true},
      {Item::appearance(), Item::language(), false},
      {Item::newSubscription(), Item::newManualNode(), false},
      {Item::newAccount(), Item::newAccount(), true},
      {Item::diagnostics(), Item::browserRuntime(), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.a == row.b, row.equal);
    // Equal items must hash alike or lookups in a hash set would miss them. Unequal items may
    // collide, so nothing is demanded of them.
    if (row.equal) {
      EXPECT_EQ(hashValue(row.a), hashValue(row.b));
    }
  }
  // One id under three kinds must stay three entries; a comparison of ids alone would leave one.
  std::unordered_set<Item> set{Item::subscription(x), Item::manualNode(x), Item::account(x)};
  EXPECT_EQ(set.size(), 3u);
}

TEST(SettingsSelection, SignalsOnlyRealChanges) {
  qtTestApp();
  SettingsSelection selection;
  EXPECT_EQ(selection.value(), Item::appearance());
  // The spy starts after construction, with appearance already selected. Of the six calls that
  // follow, three change the value: to node A, to node B and to no selection. The other three
  // repeat the current value and must stay silent.
  QSignalSpy changed(&selection, &SettingsSelection::changed);
  selection.set(Item::appearance());
  EXPECT_EQ(changed.count(), 0);
  const auto id = Uuid::random();
  selection.set(Item::subscriptionNode(id, "A"));
  selection.set(Item::subscriptionNode(id, "A"));
  selection.set(Item::subscriptionNode(id, "B"));
  selection.set(std::nullopt);
  selection.set(std::nullopt);
  EXPECT_EQ(changed.count(), 3);
}

// The sidebar read back as "indented text [item kind]" lines, every row opened as a view opens it.
std::vector<std::string> outline(SettingsSidebarModel& model) {
  std::vector<std::string> lines;
  // A std::function, because the lambda has to call itself by name. It visits each row before its
  // children, so the lines come out in the order a fully opened tree shows.
  std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
    // Some rows are built on demand. Without this call rowCount would leave them out and the node
    // rows would be missing from the outline.
    if (model.canFetchMore(parent)) model.fetchMore(parent);
    for (int row = 0; row < model.rowCount(parent); ++row) {
      const auto index = model.index(row, 0, parent);
      std::string line(depth * 2, ' ');
      line += index.data().toString().toStdString();
      // The dash marks a row without an item, such as a section or group heading, so that the
      // expected lists also fix which rows stand for something selectable.
      if (!model.itemAt(index)) line += " -";
      const auto connection = index.data(SettingsSidebarModel::connectionRole).toString();
      if (!connection.isEmpty()) line += " | " + connection.toStdString();
      lines.push_back(line);
      walk(index, depth + 1);
    }
  };
  walk({}, 0);
  return lines;
}

TEST(SettingsSidebarModel, SectionsFollowTheFixtures) {
  qtTestApp();
  SettingsSidebarModel model;

  // With no data the four section headings remain, but the groups for Clash and manual profiles do
  // not appear. The last argument decides whether Browser Runtime is listed.
  model.rebuild({}, {}, false);
  EXPECT_EQ(outline(model), (std::vector<std::string>{"General -", "  Appearance", "  Language", "Proxy Profiles -",
                                                      "Email Accounts -", "Diagnostics -", "  Diagnostics"}));

  const auto manual = manualProfile("Office");
  model.rebuild({manual}, {}, true);
  EXPECT_EQ(outline(model), (std::vector<std::string>{"General -", "  Appearance", "  Language", "Proxy Profiles -",
                                                      "  Manual SOCKS Nodes -", "    Office", "Email Accounts -",
                                                      "Diagnostics -", "  Diagnostics", "  Browser Runtime"}));

  const auto file = clashProfile("Home", {{"HK-01", "ss"}, {"HK-01", "vmess"}, {"JP", "trojan"}}, true);
  const auto empty = clashProfile("Empty", {});
  const auto direct = account("a@example.com");
  const auto bound = account("b@example.com", "Clash Subscription", "HK-01");
  // The manual profile is passed between the two Clash ones on purpose. Rows are grouped by kind
  // and keep the given order within a group: Home and Empty first, then Office.
  model.rebuild({file, manual, empty}, {direct, bound}, false);
  EXPECT_EQ(outline(model), (std::vector<std::string>{
                                "General -", "  Appearance", "  Language", "Proxy Profiles -", "  Clash Profiles -",
                                "    Home", "      HK-01", "      HK-01", "      JP", "    Empty",
                                "  Manual SOCKS Nodes -", "    Office", "Email Accounts -", "  a@example.com | Direct",
                                "  b@example.com | Clash Subscription • HK-01", "Diagnostics -", "  Diagnostics"}));

  // Items round-trip through their rows; a repeated node name highlights its first row.
  const auto nodeRow = model.rowFor(Item::subscriptionNode(file.id, "HK-01"));
  ASSERT_TRUE(nodeRow.isValid());
  EXPECT_EQ(nodeRow.row(), 0);
  EXPECT_EQ(model.itemAt(model.rowFor(Item::manualNode(manual.id))), Item::manualNode(manual.id));
  EXPECT_EQ(model.accountAt(model.rowFor(Item::account(bound.id)))->emailAddress, "b@example.com");
  // Creating an account has no row of its own, so the lookup gives an invalid index and not some
  // nearby row.
  EXPECT_FALSE(model.rowFor(Item::newAccount()).isValid());
  EXPECT_EQ(model.rowFor(Item::appearance()).data(SettingsSidebarModel::accessibilityRole).toString(),
            "settings.sidebar.appearance");
}

// The line is the summary, a bullet and the node name, or "Direct" without a binding. A bullet
// inside the node name is kept: "a • b" gives "Clash Subscription • a • b". An unknown source is
// shown as it is, and a missing node leaves no trailing bullet.
TEST(SettingsConnectionLine, LocalisesAKnownSourceBeforeTheBullet) {
  const struct {
    std::optional<std::string> summary, node;
    std::string expected;
  } rows[] = {
      {std::nullopt, std::nullopt, "Direct"},
      {"Clash Subscription", "HK-01", "Clash Subscription • HK-01"},
      {"Clash Subscription", "a • b", "Clash Subscription • a • b"},
      {"Unknown", "X", "Unknown • X"},
      {"Clash Subscription", std::nullopt, "Clash Subscription"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(settingsConnectionLine(account("x@example.com", row.summary, row.node)), row.expected);
}

TEST(SettingsDetailPane, SelectionKindDecidesThePane) {
  using K = SettingsPaneKind;
  const auto sub = clashProfile("Sub", {{"HK", "ss"}, {"HK", "vmess"}, {"caf\xC3\xA9", "ss"}});
  const auto manual = manualProfile("Office");
  const std::vector<ProxyProfile> profiles{sub, manual};
  const auto gone = Uuid::random();
  // Each row gives a selection, whether the account editor and the browser runtime are available,
  // and the expected pane. The item's kind decides, not the profile's source: a subscription item
  // with the manual profile's id still gives the subscription pane. An unknown id, an unknown node
  // or an unavailable feature gives a blank pane, while no selection gives the prompt.
  const struct {
    std::optional<Item> selection;
    bool editor, runtime;
    K kind;
    std::optional<Uuid> profile;
    std::string nodeType;
  } rows[] = {
      {std::nullopt, false, false, K::prompt, {}, {}},
      {Item::subscription(sub.id), false, false, K::subscription, sub.id, {}},
      {Item::subscription(manual.id), false, false, K::subscription, manual.id, {}},
      {Item::manualNode(sub.id), false, false, K::manualNode, sub.id, {}},
      {Item::subscription(gone), false, false, K::blank, {}, {}},
      {Item::manualNode(gone), false, false, K::blank, {}, {}},
      {Item::subscriptionNode(sub.id, "HK"), false, false, K::nodeDetail, sub.id, "ss"},
      {Item::subscriptionNode(sub.id, "cafe\xCC\x81"), false, false, K::nodeDetail, sub.id, "ss"},
      {Item::subscriptionNode(sub.id, "hk"), false, false, K::blank, {}, {}},
      {Item::subscriptionNode(gone, "HK"), false, false, K::blank, {}, {}},
      {Item::account(Uuid::random()), false, false, K::blank, {}, {}},
      {Item::account(Uuid::random()), true, false, K::accountEditor, {}, {}},
      {Item::newAccount(), false, false, K::blank, {}, {}},
      {Item::newAccount(), true, false, K::newAccount, {}, {}},
      {Item::appearance(), false, false, K::appearance, {}, {}},
      {Item::language(), false, false, K::language, {}, {}},
      {Item::newSubscription(), false, false, K::newSubscription, {}, {}},
      {Item::newManualNode(), false, false, K::newManualNode, {}, {}},
      {Item::diagnostics(), false, false, K::diagnostics, {}, {}},
      {Item::browserRuntime(), false, false, K::blank, {}, {}},
      {Item::browserRuntime(), false, true, K::browserRuntime, {}, {}},
  };
  for (const auto& row : rows) {
    const auto pane = settingsPaneFor(row.selection, {profiles, row.editor, row.runtime});
    EXPECT_EQ(pane.kind, row.kind);
    EXPECT_EQ(pane.profile ? std::optional<Uuid>(pane.profile->id) : std::nullopt, row.profile);
    // The type tells apart nodes that share a name: "HK" exists as ss and as vmess, and ss shows
    // that the first one is taken. A pane without a node is compared as an empty type.
    EXPECT_EQ(pane.node ? pane.node->type : std::string(), row.nodeType);
  }
  // A new pane for another profile of the same kind; the same key for a newer copy of the same profile.
  auto renamed = sub;
  // The copy keeps its id, so only the name differs. Equal keys for both copies mean that the key
  // depends on which profile is shown, not on its current content.
  renamed.name = "Renamed";
  const auto a = settingsPaneFor(Item::subscription(sub.id), {profiles, false, false});
  const auto b = settingsPaneFor(Item::subscription(sub.id), {{renamed, manual}, false, false});
  const auto c = settingsPaneFor(Item::subscription(manual.id), {profiles, false, false});
  EXPECT_EQ(paneKey(a), paneKey(b));
  EXPECT_NE(paneKey(a), paneKey(c));
  EXPECT_NE(paneKey(settingsPaneFor(Item::newSubscription(), {profiles, false, false})), paneKey(a));
}

}  // namespace
}  // namespace tolvanic
