#pragma once
// The Settings window's sidebar as a tree model: "General" (Appearance, Language), "Proxy Profiles" (a "Clash
// Profiles" group of profile rows with their node rows, and a "Manual SOCKS Nodes" group, each group only when it
// has members), "Email Accounts" (one row per account, in list order) and "Diagnostics" (Diagnostics, and Browser
// Runtime only with a runtime service). Sections and groups cannot be selected; every other row carries its
// SettingsSidebarItem. Profile, node and account texts are shown as they stand; fixed texts are localised.
//
// Contract: rebuild() replaces every row; nothing is sorted. retranslate() looks the fixed texts and the account
// rows' connection lines up again in place, so that a language change keeps every row. rowFor() finds the first row
// of an item (duplicate node names share one item, so the first row is highlighted). A profile's node rows are
// built when a view first opens the profile's row (fetchMore) or rowFor() looks one of them up: a subscription may
// list thousands of nodes, and a rebuild over a closed profile then creates none of their rows.

#include <QStandardItemModel>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/mail_account.h"
#include "domain/proxy_profile.h"
#include "ui/settings/settings_sidebar_item.h"

namespace tolvanic {

class SettingsSidebarModel : public QStandardItemModel {
  Q_OBJECT

 public:
  enum Role {
    itemIndexRole = Qt::UserRole + 1,  // index into items(), -1 for sections and groups
    accessibilityRole,                 // the row's accessibility identifier, when it has one
    connectionRole,                    // an account row's connection line
    captionRole,                       // true for node rows (caption font)
    groupRole,                         // a section's or group's fixed key ("general", "clash", ...)
    fixedTextRole,                     // true for rows whose text is a localised fixed text
  };

  explicit SettingsSidebarModel(QObject* parent = nullptr);

  void rebuild(const std::vector<ProxyProfile>& profiles, const std::vector<MailAccount>& accounts,
               bool hasBrowserRuntime);
  void retranslate();

  /// The item a row carries; none for sections and groups.
  std::optional<SettingsSidebarItem> itemAt(const QModelIndex& index) const;
  QModelIndex rowFor(const SettingsSidebarItem& item);
  /// What names a row across rebuilds and languages, for keeping its expansion: a section's or group's key, or the
  /// row's item; empty for a row without either.
  QString expansionKey(const QModelIndex& index) const;
  /// The account of an account row.
  std::optional<MailAccount> accountAt(const QModelIndex& index) const;

  // Profile, node and account rows say they are cut short by design (kElidesByDesignRole): names of any length.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  // A profile row's node names whose rows are not built yet.
  struct PendingNodes {
    QStandardItem* row = nullptr;
    Uuid profileID;
    std::vector<std::string> names;
  };

  QStandardItem* makeRow(const QString& text, std::optional<SettingsSidebarItem> item);
  QStandardItem* addRow(QStandardItem* parent, const QString& text, std::optional<SettingsSidebarItem> item);
  QStandardItem* addGroup(QStandardItem* parent, const char* text, const char* key);
  // A row whose text is the localised `key`, kept for retranslate().
  QStandardItem* addFixedRow(QStandardItem* parent, const char* key, std::optional<SettingsSidebarItem> item);

  std::vector<SettingsSidebarItem> items_;
  std::unordered_map<SettingsSidebarItem, int> itemIndexes_;       // item → its index in items_
  std::vector<QStandardItem*> firstRows_;                          // the first row of each item, as items_
  QList<QStandardItem*> pendingSections_;                          // top-level rows built but not yet in the model
  std::vector<std::pair<QStandardItem*, const char*>> fixedRows_;  // rows with a localised text, and its key
  std::vector<MailAccount> accounts_;
  std::vector<PendingNodes> pendingNodes_;
};

/// An account row's connection line: the localised "Direct", or the localised source label before " • " and the
/// node name as it stands; unknown summaries unchanged.
std::string settingsConnectionLine(const MailAccount& account);

}  // namespace tolvanic
