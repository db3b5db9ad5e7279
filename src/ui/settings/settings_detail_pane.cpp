/*
 * Turns a sidebar selection into a description of the pane to show. settingsPaneFor() tests the
 * item's case, looks up the profile or node it names and copies what it finds into the result, so
 * a pane stays valid after the inputs are gone. paneKey() then reduces that pane to its identity.
 */
#include "ui/settings/settings_detail_pane.h"

#include "common/text.h"

namespace tolvanic {

namespace {

// The result points into the caller's list, so it must be used before that list changes; null
// means no profile has the id.
const ProxyProfile* findProfile(const std::vector<ProxyProfile>& profiles, const Uuid& id) {
  for (const auto& profile : profiles)
    if (profile.id == id) return &profile;
  return nullptr;
}

SettingsPane blank() { return {SettingsPaneKind::blank, std::nullopt, std::nullopt}; }

SettingsPane withProfile(SettingsPaneKind kind, const std::vector<ProxyProfile>& profiles, const Uuid& id) {
  const auto* profile = findProfile(profiles, id);
  if (!profile) return blank();
  return {kind, *profile, std::nullopt};
}

}  // namespace

SettingsPane settingsPaneFor(const std::optional<SettingsSidebarItem>& selection, const SettingsPaneInputs& inputs) {
  using K = SettingsPaneKind;
  if (!selection) return {K::prompt, std::nullopt, std::nullopt};
  const auto& item = *selection;
  if (auto* s = item.as<settings_item::Subscription>()) return withProfile(K::subscription, inputs.profiles, s->id);
  if (auto* m = item.as<settings_item::ManualNode>()) return withProfile(K::manualNode, inputs.profiles, m->id);
  if (auto* n = item.as<settings_item::SubscriptionNode>()) {
    const auto* profile = findProfile(inputs.profiles, n->profileID);
    if (!profile) return blank();
    // A profile that no longer lists the node gives a blank pane, not the profile's own.
    for (const auto& node : profile->availableNodes)
      if (textEquals(node.name, n->nodeName)) return {K::nodeDetail, *profile, node};
    return blank();
  }
  if (item.as<settings_item::Account>()) return {inputs.hasAccountEditor ? K::accountEditor : K::blank, {}, {}};
  if (item.as<settings_item::NewAccount>()) return {inputs.hasAccountEditor ? K::newAccount : K::blank, {}, {}};
  if (item.as<settings_item::BrowserRuntime>())
    return {inputs.hasBrowserRuntime ? K::browserRuntime : K::blank, {}, {}};
  if (item.as<settings_item::Appearance>()) return {K::appearance, {}, {}};
  if (item.as<settings_item::Language>()) return {K::language, {}, {}};
  if (item.as<settings_item::NewSubscription>()) return {K::newSubscription, {}, {}};
  if (item.as<settings_item::NewManualNode>()) return {K::newManualNode, {}, {}};
  // Diagnostics is the one case not tested above, so a new item case lands here too until it gets
  // its own test.
  return {K::diagnostics, {}, {}};
}

// Only ids and names enter the key: a profile edited under the same id gives an unequal pane but
// an equal key.
SettingsPaneKey paneKey(const SettingsPane& pane) {
  SettingsPaneKey key{pane.kind, std::nullopt, {}};
  if (pane.profile) key.id = pane.profile->id;
  if (pane.node) key.nodeName = pane.node->name;
  return key;
}

}  // namespace tolvanic
