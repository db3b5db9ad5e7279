#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string_view>

#include "ui/workspace/account_pane_layout_providing.h"

// Whether the account pane is drawn compact (avatars only) or expanded. The user prefers one (kept in the
// preferences); a window too narrow for the expanded pane beside the other three columns forces it compact, with a
// band of hysteresis so that dragging the window edge does not make it flicker.
namespace tolvanic {

class UserDefaults;

enum class AccountPaneMode { compact, expanded };

std::string_view accountPaneModeRawValue(AccountPaneMode mode);
// Exactly "compact" or "expanded".
std::optional<AccountPaneMode> accountPaneModeFromRawValue(std::string_view text);

// Widths in logical pixels.
namespace AccountPaneLayoutMetrics {
inline constexpr double compactWidth = 76;
inline constexpr double expandedWidth = 236;
inline constexpr double mailboxColumnMinWidth = 220;
inline constexpr double messageListMinWidth = 380;
inline constexpr double detailMinWidth = 460;
inline constexpr double dividerAllowance = 3;
inline constexpr double safetyMargin = 24;
inline constexpr double hysteresis = 24;
// Narrower than this forces the pane compact; a forced pane is released at releaseThreshold or wider.
inline constexpr double forcedCompactThreshold =
    expandedWidth + mailboxColumnMinWidth + messageListMinWidth + detailMinWidth + dividerAllowance + safetyMargin;
inline constexpr double releaseThreshold = forcedCompactThreshold + hysteresis;
static_assert(forcedCompactThreshold == 1323 && releaseThreshold == 1347);
}  // namespace AccountPaneLayoutMetrics

// GUI thread. After every public operation: forcedCompact is false while the preferred mode is compact or no width
// has been reported, and effectiveMode is compact while forced, the preferred mode otherwise.
class AccountPaneLayoutState : public QObject, public MailWorkspaceAccountPaneLayoutProviding {
  Q_OBJECT

 public:
  static constexpr std::string_view storageKey = "tolvanic.accountPane.preferredMode";

  // An initial mode replaces the stored one. `defaults` must outlive the object.
  explicit AccountPaneLayoutState(UserDefaults& defaults, std::optional<AccountPaneMode> initialMode = std::nullopt,
                                  QObject* parent = nullptr);

  // Read from the preferences at each call: exactly "compact" is compact, anything else expanded.
  AccountPaneMode preferredPaneMode() const;
  // Stores the mode (also when unchanged), announces it, and recomputes the forced flag and the effective mode.
  void setPreferredMode(AccountPaneMode mode);
  // The window's width: negative or not a number counts as 0.
  void updateAvailableWidth(double width);

  bool forcedCompact() const { return forcedCompact_; }
  std::optional<double> lastAvailableWidth() const { return lastAvailableWidth_; }
  AccountPaneMode effectivePaneMode() const { return effectiveMode_; }
  // The account column's width for the effective mode.
  double paneWidth() const;
  // Compact only because the window is too narrow.
  bool isAutoCollapsed() const;
  // Whether the last width leaves room for the expanded pane, so that asking for it shows it now: false while the
  // pane is forced compact, and while a compact preference meets a window below the forcing threshold.
  bool hasRoomForExpanded() const;

  MailWorkspaceAccountPaneMode preferredMode() const override;
  MailWorkspaceAccountPaneMode effectiveMode() const override;

 signals:
  void preferredModeChanged();
  void forcedCompactChanged();
  void lastAvailableWidthChanged();
  void effectiveModeChanged();

 private:
  void updateForcedCompact();
  void updateEffectiveMode();

  UserDefaults& defaults_;
  bool forcedCompact_ = false;
  std::optional<double> lastAvailableWidth_;
  AccountPaneMode effectiveMode_ = AccountPaneMode::expanded;
};

}  // namespace tolvanic
