#pragma once
// What the Settings window can select: one value per sidebar row, plus the three blank forms reached through the
// add menu. An item carries ids only; whoever needs the object looks it up by id. Two items are equal when they
// are the same case with equal payloads (node names compare under canonical equivalence), and the hash agrees.
//
// SettingsSelection is the application-lifetime holder of the window's selection (initially `appearance`), handed
// to each Settings window so the chosen item survives closing and reopening; it signals only real changes.

#include <QObject>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "common/uuid.h"

namespace tolvanic {

namespace settings_item {
struct Appearance {};
struct Language {};
struct Subscription {
  Uuid id;
};
struct SubscriptionNode {
  Uuid profileID;
  std::string nodeName;
};
struct ManualNode {
  Uuid id;
};
struct Account {
  Uuid id;
};
struct NewSubscription {};
struct NewManualNode {};
struct NewAccount {};
struct Diagnostics {};
struct BrowserRuntime {};
}  // namespace settings_item

struct SettingsSidebarItem {
  using Value = std::variant<settings_item::Appearance, settings_item::Language, settings_item::Subscription,
                             settings_item::SubscriptionNode, settings_item::ManualNode, settings_item::Account,
                             settings_item::NewSubscription, settings_item::NewManualNode, settings_item::NewAccount,
                             settings_item::Diagnostics, settings_item::BrowserRuntime>;
  Value value;

  static SettingsSidebarItem appearance() { return {settings_item::Appearance{}}; }
  static SettingsSidebarItem language() { return {settings_item::Language{}}; }
  static SettingsSidebarItem subscription(Uuid id) { return {settings_item::Subscription{id}}; }
  static SettingsSidebarItem subscriptionNode(Uuid profileID, std::string nodeName) {
    return {settings_item::SubscriptionNode{profileID, std::move(nodeName)}};
  }
  static SettingsSidebarItem manualNode(Uuid id) { return {settings_item::ManualNode{id}}; }
  static SettingsSidebarItem account(Uuid id) { return {settings_item::Account{id}}; }
  static SettingsSidebarItem newSubscription() { return {settings_item::NewSubscription{}}; }
  static SettingsSidebarItem newManualNode() { return {settings_item::NewManualNode{}}; }
  static SettingsSidebarItem newAccount() { return {settings_item::NewAccount{}}; }
  static SettingsSidebarItem diagnostics() { return {settings_item::Diagnostics{}}; }
  static SettingsSidebarItem browserRuntime() { return {settings_item::BrowserRuntime{}}; }

  template <typename Case>
  const Case* as() const {
    return std::get_if<Case>(&value);
  }
  /// The profile a subscription, node or manual node item names; none for every other case.
  std::optional<Uuid> profileID() const;

  friend bool operator==(const SettingsSidebarItem& a, const SettingsSidebarItem& b);
};

std::size_t hashValue(const SettingsSidebarItem& item);

class SettingsSelection : public QObject {
  Q_OBJECT

 public:
  explicit SettingsSelection(std::optional<SettingsSidebarItem> initial = SettingsSidebarItem::appearance(),
                             QObject* parent = nullptr)
      : QObject(parent), value_(std::move(initial)) {}

  const std::optional<SettingsSidebarItem>& value() const { return value_; }
  /// An equal value is stored without a signal.
  void set(std::optional<SettingsSidebarItem> value);

 signals:
  void changed();

 private:
  std::optional<SettingsSidebarItem> value_;
};

}  // namespace tolvanic

template <>
struct std::hash<tolvanic::SettingsSidebarItem> {
  std::size_t operator()(const tolvanic::SettingsSidebarItem& item) const noexcept { return tolvanic::hashValue(item); }
};
