#include "ui/mainwindow/account_pane_layout_state.h"

#include "ui/support/user_defaults.h"

namespace tolvanic {

namespace {

MailWorkspaceAccountPaneMode workspaceMode(AccountPaneMode mode) {
  return mode == AccountPaneMode::compact ? MailWorkspaceAccountPaneMode::compact
                                          : MailWorkspaceAccountPaneMode::expanded;
}

}  // namespace

std::string_view accountPaneModeRawValue(AccountPaneMode mode) {
  return mode == AccountPaneMode::compact ? "compact" : "expanded";
}

std::optional<AccountPaneMode> accountPaneModeFromRawValue(std::string_view text) {
  if (text == "compact") return AccountPaneMode::compact;
  if (text == "expanded") return AccountPaneMode::expanded;
  return std::nullopt;
}

AccountPaneLayoutState::AccountPaneLayoutState(UserDefaults& defaults, std::optional<AccountPaneMode> initialMode,
                                               QObject* parent)
    : QObject(parent), defaults_(defaults) {
  if (initialMode) defaults_.setString(storageKey, std::string(accountPaneModeRawValue(*initialMode)));
  effectiveMode_ = preferredPaneMode();
}

AccountPaneMode AccountPaneLayoutState::preferredPaneMode() const {
  return defaults_.string(storageKey) == "compact" ? AccountPaneMode::compact : AccountPaneMode::expanded;
}

void AccountPaneLayoutState::setPreferredMode(AccountPaneMode mode) {
  defaults_.setString(storageKey, std::string(accountPaneModeRawValue(mode)));
  emit preferredModeChanged();
  updateForcedCompact();
  updateEffectiveMode();
}

void AccountPaneLayoutState::updateAvailableWidth(double width) {
  if (!(width >= 0)) width = 0;  // negative or NaN
  if (lastAvailableWidth_ != width) {
    lastAvailableWidth_ = width;
    emit lastAvailableWidthChanged();
  }
  updateForcedCompact();
  updateEffectiveMode();
}

double AccountPaneLayoutState::paneWidth() const {
  return effectiveMode_ == AccountPaneMode::expanded ? AccountPaneLayoutMetrics::expandedWidth
                                                     : AccountPaneLayoutMetrics::compactWidth;
}

bool AccountPaneLayoutState::isAutoCollapsed() const {
  return forcedCompact_ && preferredPaneMode() == AccountPaneMode::expanded;
}

bool AccountPaneLayoutState::hasRoomForExpanded() const {
  if (forcedCompact_) return false;
  return !lastAvailableWidth_ || *lastAvailableWidth_ >= AccountPaneLayoutMetrics::forcedCompactThreshold;
}

MailWorkspaceAccountPaneMode AccountPaneLayoutState::preferredMode() const {
  return workspaceMode(preferredPaneMode());
}

MailWorkspaceAccountPaneMode AccountPaneLayoutState::effectiveMode() const { return workspaceMode(effectiveMode_); }

void AccountPaneLayoutState::updateForcedCompact() {
  bool forced = false;
  if (preferredPaneMode() == AccountPaneMode::expanded && lastAvailableWidth_) {
    // Between the two thresholds the pane keeps whatever state it is in.
    const double threshold =
        forcedCompact_ ? AccountPaneLayoutMetrics::releaseThreshold : AccountPaneLayoutMetrics::forcedCompactThreshold;
    forced = *lastAvailableWidth_ < threshold;
  }
  if (forced == forcedCompact_) return;
  forcedCompact_ = forced;
  emit forcedCompactChanged();
}

void AccountPaneLayoutState::updateEffectiveMode() {
  const AccountPaneMode mode = forcedCompact_ ? AccountPaneMode::compact : preferredPaneMode();
  if (mode == effectiveMode_) return;
  effectiveMode_ = mode;
  emit effectiveModeChanged();
}

}  // namespace tolvanic
