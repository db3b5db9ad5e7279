#include "ui/settings/settings_sidebar_model.h"

#include <algorithm>

#include "ui/browserwindow/browser_route_label.h"
#include "ui/support/l10n.h"
#include "ui/support/plain_text.h"

namespace tolvanic {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

bool isClash(const ProxyProfile& profile) { return !profile.source.isManual(); }

}  // namespace

std::string settingsConnectionLine(const MailAccount& account) {
  return browserRouteLabel(account.connectionSummary());
}

SettingsSidebarModel::SettingsSidebarModel(QObject* parent) : QStandardItemModel(parent) {}

QStandardItem* SettingsSidebarModel::addRow(QStandardItem* parent, const QString& text,
                                            std::optional<SettingsSidebarItem> item) {
  auto* row = new QStandardItem(text);
  row->setEditable(false);
  row->setData(-1, itemIndexRole);
  if (item) {
    // A repeated node name shares the first row's item.
    auto found = std::find(items_.begin(), items_.end(), *item);
    if (found == items_.end()) found = items_.insert(items_.end(), std::move(*item));
    row->setData(static_cast<int>(found - items_.begin()), itemIndexRole);
  } else {
    row->setSelectable(false);
  }
  (parent ? parent : invisibleRootItem())->appendRow(row);
  return row;
}

void SettingsSidebarModel::rebuild(const std::vector<ProxyProfile>& profiles, const std::vector<MailAccount>& accounts,
                                   bool hasBrowserRuntime) {
  clear();
  items_.clear();
  accounts_ = accounts;

  auto* general = addRow(nullptr, L10n::text("General"), std::nullopt);
  addRow(general, L10n::text("Appearance"), SettingsSidebarItem::appearance())
      ->setData(QStringLiteral("settings.sidebar.appearance"), accessibilityRole);
  addRow(general, L10n::text("Language"), SettingsSidebarItem::language())
      ->setData(QStringLiteral("settings.sidebar.language"), accessibilityRole);

  auto* proxies = addRow(nullptr, L10n::text("Proxy Profiles"), std::nullopt);
  const bool anyClash = std::any_of(profiles.begin(), profiles.end(), isClash);
  const bool anyManual = std::any_of(profiles.begin(), profiles.end(), [](auto& p) { return !isClash(p); });
  if (anyClash) {
    auto* group = addRow(proxies, L10n::text("Clash Profiles"), std::nullopt);
    for (const auto& profile : profiles) {
      if (!isClash(profile)) continue;
      auto* row = addRow(group, qt(profile.name), SettingsSidebarItem::subscription(profile.id));
      for (const auto& node : profile.availableNodes) {
        addRow(row, qt(node.name), SettingsSidebarItem::subscriptionNode(profile.id, node.name))
            ->setData(true, captionRole);
      }
    }
  }
  if (anyManual) {
    auto* group = addRow(proxies, L10n::text("Manual SOCKS Nodes"), std::nullopt);
    for (const auto& profile : profiles)
      if (!isClash(profile)) addRow(group, qt(profile.name), SettingsSidebarItem::manualNode(profile.id));
  }

  auto* mail = addRow(nullptr, L10n::text("Email Accounts"), std::nullopt);
  for (const auto& account : accounts) {
    auto* row = addRow(mail, qt(account.emailAddress), SettingsSidebarItem::account(account.id));
    row->setData(qt(settingsConnectionLine(account)), connectionRole);
  }

  auto* diagnostics = addRow(nullptr, L10n::text("Diagnostics"), std::nullopt);
  addRow(diagnostics, L10n::text("Diagnostics"), SettingsSidebarItem::diagnostics())
      ->setData(QStringLiteral("settings.sidebar.diagnostics"), accessibilityRole);
  if (hasBrowserRuntime) addRow(diagnostics, L10n::text("Browser Runtime"), SettingsSidebarItem::browserRuntime());
}

std::optional<SettingsSidebarItem> SettingsSidebarModel::itemAt(const QModelIndex& index) const {
  if (!index.isValid()) return std::nullopt;
  const int at = index.data(itemIndexRole).toInt();
  if (at < 0 || at >= static_cast<int>(items_.size())) return std::nullopt;
  return items_[at];
}

QModelIndex SettingsSidebarModel::rowFor(const SettingsSidebarItem& item) const {
  const auto found = std::find(items_.begin(), items_.end(), item);
  if (found == items_.end()) return {};
  const auto hits = match(index(0, 0), itemIndexRole, static_cast<int>(found - items_.begin()), 1,
                          Qt::MatchExactly | Qt::MatchRecursive);
  return hits.isEmpty() ? QModelIndex() : hits.front();
}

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
