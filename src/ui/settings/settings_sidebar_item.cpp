/*
 * Defines when two sidebar items are the same, a hash that follows the same rule, and the holder
 * that reports a changed selection. Equality and hash must be changed together, since the sidebar
 * model keeps items as keys of an unordered map.
 */
#include "ui/settings/settings_sidebar_item.h"

#include <functional>

#include "common/text.h"

namespace tolvanic {

namespace {

// The seed is shifted and mixed in, so the order in which values are combined matters.
std::size_t combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::optional<Uuid> SettingsSidebarItem::profileID() const {
  if (auto* item = as<settings_item::Subscription>()) return item->id;
  if (auto* item = as<settings_item::SubscriptionNode>()) return item->profileID;
  if (auto* item = as<settings_item::ManualNode>()) return item->id;
  return std::nullopt;
}

bool operator==(const SettingsSidebarItem& a, const SettingsSidebarItem& b) {
  // Past this line both items hold the same case, so the as<>() calls on `b` below cannot give
  // null.
  if (a.value.index() != b.value.index()) return false;
  if (auto* x = a.as<settings_item::Subscription>()) return x->id == b.as<settings_item::Subscription>()->id;
  if (auto* x = a.as<settings_item::ManualNode>()) return x->id == b.as<settings_item::ManualNode>()->id;
  if (auto* x = a.as<settings_item::Account>()) return x->id == b.as<settings_item::Account>()->id;
  if (auto* x = a.as<settings_item::SubscriptionNode>()) {
    auto* y = b.as<settings_item::SubscriptionNode>();
    return x->profileID == y->profileID && textEquals(x->nodeName, y->nodeName);
  }
  // The remaining cases carry no payload, so the same case is enough.
  return true;
}

std::size_t hashValue(const SettingsSidebarItem& item) {
  // Starting from the case index lets a subscription and a manual node with the same id hash
  // differently.
  std::size_t seed = std::hash<std::size_t>{}(item.value.index());
  const std::hash<Uuid> uuidHash;
  if (auto* x = item.as<settings_item::Subscription>()) seed = combine(seed, uuidHash(x->id));
  if (auto* x = item.as<settings_item::ManualNode>()) seed = combine(seed, uuidHash(x->id));
  if (auto* x = item.as<settings_item::Account>()) seed = combine(seed, uuidHash(x->id));
  if (auto* x = item.as<settings_item::SubscriptionNode>()) {
    seed = combine(seed, uuidHash(x->profileID));
    // Names that textEquals() takes as equal must get the same textHash(), or a map lookup would
    // miss them.
    seed = combine(seed, textHash(x->nodeName));
  }
  return seed;
}

void SettingsSelection::set(std::optional<SettingsSidebarItem> value) {
  if (value == value_) return;
  // Stored before the signal, so a listener that calls value() reads the new selection.
  value_ = std::move(value);
  emit changed();
}

}  // namespace tolvanic
