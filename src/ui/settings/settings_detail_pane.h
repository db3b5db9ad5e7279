#pragma once
// Which pane the Settings window's detail column shows for a selection: exactly one per selection, decided by the
// selection's kind (not the kind of the profile found), with the profile or node it shows. A selection whose
// object is missing, an account item without an editor, and the browser runtime item without a runtime service
// give a blank column; no selection gives the prompt. Profiles and nodes are searched in list order, first match
// wins; node names compare under canonical equivalence.
//
// paneKey() is what decides whether the window builds a new pane: the kind and the id shown, so texts typed for
// one profile never stay on screen for another.

#include <optional>
#include <string>
#include <vector>

#include "common/uuid.h"
#include "domain/proxy_profile.h"
#include "ui/settings/settings_sidebar_item.h"

namespace tolvanic {

enum class SettingsPaneKind {
  prompt,
  blank,
  subscription,
  nodeDetail,
  manualNode,
  accountEditor,
  appearance,
  language,
  newSubscription,
  newManualNode,
  newAccount,
  diagnostics,
  browserRuntime,
};

struct SettingsPane {
  SettingsPaneKind kind = SettingsPaneKind::prompt;
  std::optional<ProxyProfile> profile;    // subscription, manual node, node detail
  std::optional<ImportedProxyNode> node;  // node detail

  friend bool operator==(const SettingsPane&, const SettingsPane&) = default;
};

struct SettingsPaneInputs {
  const std::vector<ProxyProfile>& profiles;
  bool hasAccountEditor;   // an editor model has been built for the account items
  bool hasBrowserRuntime;  // the window was given a browser runtime service
};

SettingsPane settingsPaneFor(const std::optional<SettingsSidebarItem>& selection, const SettingsPaneInputs& inputs);

struct SettingsPaneKey {
  SettingsPaneKind kind = SettingsPaneKind::prompt;
  std::optional<Uuid> id;
  std::string nodeName;
  friend bool operator==(const SettingsPaneKey&, const SettingsPaneKey&) = default;
};
SettingsPaneKey paneKey(const SettingsPane& pane);

}  // namespace tolvanic
