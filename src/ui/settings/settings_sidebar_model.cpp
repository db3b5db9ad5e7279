/*
 * Builds the sidebar tree and maps between its rows and the items they stand for. rebuild() fills
 * the model: the add functions create rows through makeRow(), which registers each distinct item,
 * and the finished sections join the model at the end. Node names wait in pendingNodes_ until
 * fetchMore() turns them into rows, called by a view or by rowFor(). The row pointers kept beside
 * the model are valid only until the next rebuild, so the lists holding them are reset together.
 */
#include "ui/settings/settings_sidebar_model.h"

#include <algorithm>
#include <utility>

#include "ui/browserwindow/browser_route_label.h"
#include "ui/support/l10n.h"
#include "ui/support/plain_text.h"

namespace tolvanic {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Whatever is not manual counts as Clash, so every profile falls into exactly one of the two
// groups.
bool isClash(const ProxyProfile& profile) { return !profile.source.isManual(); }

}  // namespace

// The label depends on the current language, which is why retranslate() computes it again for the
// account rows.
std::string settingsConnectionLine(const MailAccount& account) {
  return browserRouteLabel(account.connectionSummary());
}

SettingsSidebarModel::SettingsSidebarModel(QObject* parent) : QStandardItemModel(parent) {}

QVariant SettingsSidebarModel::data(const QModelIndex& index, int role) const {
  // This role is derived, not stored: a row without fixedTextRole reads as false and so reports
  // true here.
  if (role == kElidesByDesignRole) return !QStandardItemModel::data(index, fixedTextRole).toBool();
  return QStandardItemModel::data(index, role);
}

// Creates a row outside the model and registers its item. items_, firstRows_ and the indexes in
// itemIndexes_ grow in step, so one number serves all three.
QStandardItem* SettingsSidebarModel::makeRow(const QString& text, std::optional<SettingsSidebarItem> item) {
  auto* row = new QStandardItem(text);
  row->setEditable(false);
  row->setData(-1, itemIndexRole);
  if (item) {
    // A repeated node name shares the first row's item.
    auto [found, added] = itemIndexes_.try_emplace(*item, static_cast<int>(items_.size()));
    if (added) {
      // The map has made its own copy of the item as its key, so this one can be moved from.
      items_.push_back(std::move(*item));
      firstRows_.push_back(row);
    }
    // With one Clash profile, no accounts and no browser runtime, rebuild() gives out indexes 0 to
    // 3; opening a profile with nodes A, B, A then gives its rows 4, 5 and 4, and index 4 leads
    // back to the first A.
    row->setData(found->second, itemIndexRole);
  } else {
    row->setSelectable(false);
  }
  return row;
}

QStandardItem* SettingsSidebarModel::addRow(QStandardItem* parent, const QString& text,
                                            std::optional<SettingsSidebarItem> item) {
  auto* row = makeRow(text, std::move(item));
  // Sections are built apart from the model and join it whole, so that thousands of node rows enter it in one
  // insertion rather than one each.
  if (parent) {
    parent->appendRow(row);
  } else {
    pendingSections_.append(row);
  }
  return row;
}

QStandardItem* SettingsSidebarModel::addFixedRow(QStandardItem* parent, const char* key,
                                                 std::optional<SettingsSidebarItem> item) {
  auto* row = addRow(parent, L10n::text(key), std::move(item));
  row->setData(true, fixedTextRole);
  // Only the pointer to the key is kept, so keys must outlive the model's rows, as string literals
  // do.
  fixedRows_.emplace_back(row, key);
  return row;
}

QStandardItem* SettingsSidebarModel::addGroup(QStandardItem* parent, const char* text, const char* key) {
  auto* row = addFixedRow(parent, text, std::nullopt);
  row->setData(QString::fromLatin1(key), groupRole);
  return row;
}

void SettingsSidebarModel::rebuild(const std::vector<ProxyProfile>& profiles, const std::vector<MailAccount>& accounts,
                                   bool hasBrowserRuntime) {
  // clear() deletes the rows that firstRows_, fixedRows_ and pendingNodes_ point to, so those
  // lists are emptied before a new row is made.
  clear();
  items_.clear();
  itemIndexes_.clear();
  firstRows_.clear();
  pendingSections_.clear();
  fixedRows_.clear();
  pendingNodes_.clear();
  accounts_ = accounts;

  auto* general = addGroup(nullptr, "General", "general");
  addFixedRow(general, "Appearance", SettingsSidebarItem::appearance())
      ->setData(QStringLiteral("settings.sidebar.appearance"), accessibilityRole);
  addFixedRow(general, "Language", SettingsSidebarItem::language())
      ->setData(QStringLiteral("settings.sidebar.language"), accessibilityRole);

  auto* proxies = addGroup(nullptr, "Proxy Profiles", "proxies");
  const bool anyClash = std::any_of(profiles.begin(), profiles.end(), isClash);
  const bool anyManual = std::any_of(profiles.begin(), profiles.end(), [](auto& p) { return !isClash(p); });
  if (anyClash) {
    auto* group = addGroup(proxies, "Clash Profiles", "clash");
    for (const auto& profile : profiles) {
      if (!isClash(profile)) continue;
      auto* row = addRow(group, qt(profile.name), SettingsSidebarItem::subscription(profile.id));
      // Without a pending entry the row reports no children, so a view has nothing to open.
      if (profile.availableNodes.empty()) continue;
      // The names are copied because the rows may be built long after the caller's profiles are
      // gone.
      PendingNodes pending{row, profile.id, {}};
      pending.names.reserve(profile.availableNodes.size());
      for (const auto& node : profile.availableNodes) pending.names.push_back(node.name);
      pendingNodes_.push_back(std::move(pending));
    }
  }
  if (anyManual) {
    auto* group = addGroup(proxies, "Manual SOCKS Nodes", "manual");
    for (const auto& profile : profiles)
      if (!isClash(profile)) addRow(group, qt(profile.name), SettingsSidebarItem::manualNode(profile.id));
  }

  auto* mail = addGroup(nullptr, "Email Accounts", "mail");
  for (const auto& account : accounts) {
    auto* row = addRow(mail, qt(account.emailAddress), SettingsSidebarItem::account(account.id));
    row->setData(qt(settingsConnectionLine(account)), connectionRole);
  }

  auto* diagnostics = addGroup(nullptr, "Diagnostics", "diagnostics");
  addFixedRow(diagnostics, "Diagnostics", SettingsSidebarItem::diagnostics())
      ->setData(QStringLiteral("settings.sidebar.diagnostics"), accessibilityRole);
  if (hasBrowserRuntime) addFixedRow(diagnostics, "Browser Runtime", SettingsSidebarItem::browserRuntime());
  // The root item takes ownership of the sections here, and the exchange leaves no pointers to
  // them in pendingSections_.
  invisibleRootItem()->appendRows(std::exchange(pendingSections_, {}));
}

void SettingsSidebarModel::retranslate() {
  // Setting the text on the existing row keeps indexes, selection and expansion intact, which a
  // rebuild would not.
  for (const auto& [row, key] : fixedRows_) row->setText(L10n::text(key));
  for (const auto& account : accounts_) {
    if (const auto index = rowFor(SettingsSidebarItem::account(account.id)); index.isValid())
      setData(index, qt(settingsConnectionLine(account)), connectionRole);
  }
}

std::optional<SettingsSidebarItem> SettingsSidebarModel::itemAt(const QModelIndex& index) const {
  if (!index.isValid()) return std::nullopt;
  const int at = index.data(itemIndexRole).toInt();
  // Rejects the -1 that sections and groups carry.
  if (at < 0 || at >= static_cast<int>(items_.size())) return std::nullopt;
  return items_[at];
}

// Not const, because looking up a node may have to build its profile's rows first.
QModelIndex SettingsSidebarModel::rowFor(const SettingsSidebarItem& item) {
  auto found = itemIndexes_.find(item);
  if (found == itemIndexes_.end()) {
    const auto* node = item.as<settings_item::SubscriptionNode>();
    if (!node) return {};
    // Only a node the profile lists builds its rows: a name no longer there finds nothing, as before.
    const auto pending = std::find_if(pendingNodes_.begin(), pendingNodes_.end(), [&](const auto& p) {
      return p.profileID == node->profileID &&
             std::find_if(p.names.begin(), p.names.end(), [&](const auto& name) {
               // Compared as items, not as strings, so a canonically equivalent spelling of the
               // name is found just as it is in itemIndexes_.
               return SettingsSidebarItem::subscriptionNode(p.profileID, name) == item;
             }) != p.names.end();
    });
    if (pending == pendingNodes_.end()) return {};
    // Building the rows registers their items, so the lookup is repeated afterwards.
    fetchMore(indexFromItem(pending->row));
    found = itemIndexes_.find(item);
    if (found == itemIndexes_.end()) return {};
  }
  return indexFromItem(firstRows_[static_cast<std::size_t>(found->second)]);
}

// A profile with unbuilt nodes must claim children already, or a view would offer no way to open
// it and would not fetch them.
bool SettingsSidebarModel::hasChildren(const QModelIndex& parent) const {
  return canFetchMore(parent) || QStandardItemModel::hasChildren(parent);
}

// The search runs over the profiles still waiting, not over their nodes, and stops at once when
// none is left.
bool SettingsSidebarModel::canFetchMore(const QModelIndex& parent) const {
  if (!parent.isValid() || pendingNodes_.empty()) return false;
  const auto* row = itemFromIndex(parent);
  return std::any_of(pendingNodes_.begin(), pendingNodes_.end(), [&](const auto& p) { return p.row == row; });
}

void SettingsSidebarModel::fetchMore(const QModelIndex& parent) {
  if (!parent.isValid()) return;
  auto* row = itemFromIndex(parent);
  const auto found =
      std::find_if(pendingNodes_.begin(), pendingNodes_.end(), [&](const auto& p) { return p.row == row; });
  if (found == pendingNodes_.end()) return;
  // The entry is taken out before the rows are inserted: views react to the insertion, and by then
  // canFetchMore() must be false for this row, so that its nodes are not built twice.
  const auto pending = std::move(*found);
  pendingNodes_.erase(found);
  QList<QStandardItem*> rows;
  rows.reserve(static_cast<qsizetype>(pending.names.size()));
  for (const auto& name : pending.names) {
    auto* node = makeRow(qt(name), SettingsSidebarItem::subscriptionNode(pending.profileID, name));
    node->setData(true, captionRole);
    rows.append(node);
  }
  // One insertion for every node of the profile.
  row->appendRows(rows);
}

// A group gives its fixed key, such as "clash", and a subscription row its id after a prefix. The
// other rows give an empty key, as none of them has children to expand.
QString SettingsSidebarModel::expansionKey(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  if (const auto group = index.data(groupRole).toString(); !group.isEmpty()) return group;
  const auto item = itemAt(index);
  if (!item) return {};
  if (const auto* subscription = item->as<settings_item::Subscription>())
    return QStringLiteral("subscription:") + QString::fromStdString(subscription->id.text());
  return {};
}

// Searches the copy of the accounts taken by the last rebuild and returns a copy in turn, so the
// result reflects that moment and survives a later rebuild.
std::optional<MailAccount> SettingsSidebarModel::accountAt(const QModelIndex& index) const {
  const auto item = itemAt(index);
  if (!item) return std::nullopt;
  const auto* account = item->as<settings_item::Account>();
  if (!account) return std::nullopt;
  for (const auto& candidate : accounts_)
    if (candidate.id == account->id) return candidate;
  return std::nullopt;
}

}  // namespace tolvanic
