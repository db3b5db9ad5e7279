#pragma once
// The state behind the node rotation popover of one mail account: the node the account is bound to, the active
// node of its proxy profile, whether and how often the profile rotates, and the outcome lines of the last save or
// rotation. The schedule belongs to the bound profile (its rotationInterval), stored through the coordinator.
//
// Contract:
// - Lives on the GUI thread; load, save and rotateNow are coroutines run there (launch() starts one as a detached
//   GUI task that outlives the popover). Nothing guards against overlap: the later one writes last.
// - A setter stores an equal value without a signal. Before the first load begins save and rotateNow do nothing.
// - Texts are localised when stored; failures of the coordinator land in statusMessage (rotation) or
//   saveErrorMessage (schedule). A stored interval of any size shows without undefined behaviour.
// - A manual SOCKS node is one exit with nothing to switch to: for an account bound to one, rotates() is false and
//   save and rotateNow send nothing.
// - Rotation is on while the profile has a schedule or an active node (isRotationOn); with it off every account
//   connects through its own node, and a switch by hand would hold the others back, so the windows offer none.
// - A successful save or rotation changed the stored profile: profileChanged() tells the host, which reloads what it
//   shows of the profiles.
// - Continuations after the model is gone do nothing.

#include <QObject>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "common/uuid.h"
#include "coordinator_faces/prototype_coordinating.h"
#include "ui/support/gui_executor.h"

namespace tolvanic {

class RotationSettingsViewModel : public QObject {
  Q_OBJECT

 public:
  static constexpr double defaultIntervalSeconds = 900;
  // Rotation moves only between the nodes that accounts of the profile are bound to.
  static constexpr std::string_view noOtherNodeText =
      "No other node to switch to: rotation uses only the nodes this profile's accounts are bound to.";
  static constexpr std::string_view everyNodeActiveText = "None — each account connects through its own node";

  RotationSettingsViewModel(std::shared_ptr<PrototypeCoordinating> coordinator, GuiExecutor gui,
                            QObject* parent = nullptr);

  bool enabled() const { return enabled_; }
  const std::string& intervalMinutes() const { return intervalMinutes_; }
  const std::optional<std::string>& statusMessage() const { return statusMessage_; }
  const std::optional<std::string>& saveErrorMessage() const { return saveErrorMessage_; }
  const std::optional<std::string>& boundNodeName() const { return boundNodeName_; }
  const std::optional<std::string>& activeNodeName() const { return activeNodeName_; }
  const std::optional<std::string>& profileName() const { return profileName_; }
  const std::optional<Uuid>& accountID() const { return accountID_; }
  /// False once a load found the account bound to a manual node.
  bool rotates() const { return rotates_; }
  /// Whether the profile the last load found rotates: it has a schedule or an active node.
  bool rotationOn() const { return rotationOn_; }
  /// Whether switching the profile's active node by hand fits what the profile does now: a Clash profile that has a
  /// schedule or an active node. Without either, every account connects through its own node.
  static bool isRotationOn(const ProxyProfile& profile);
  /// Whether the last load has read the account's profile: until then nothing is known of its active node.
  bool profileRead() const { return profileRead_; }
  /// What the popover shows as the active node: its name, what holds when the profile has none, or a dash until a
  /// load has read the binding and its profile (and for a manual node).
  std::string activeNodeText() const;

  void setEnabled(bool enabled);
  void setIntervalMinutes(std::string text);

  void launch(std::function<asio::awaitable<void>(RotationSettingsViewModel&)> operation);
  asio::awaitable<void> load(Uuid accountID);
  asio::awaitable<void> save();
  asio::awaitable<void> rotateNow();

  /// The minute text shown for a stored interval (none: 15).
  static std::string minutesText(std::optional<double> seconds);
  /// What the popover says of a failed rotation: the coordinator's rotation errors in words of the interface
  /// language, any other error by its own description.
  static std::string rotationFailureText(std::exception_ptr failure);
  /// Seconds for a typed minute count: a trimmed base-10 integer of 0 or more whose seconds fit 64 bits.
  static std::optional<std::int64_t> parseIntervalSeconds(std::string_view text);

 signals:
  void changed();
  void profileChanged();

 private:
  template <typename T>
  void assign(T& field, T value);
  asio::awaitable<void> applyRotationInterval(std::optional<double> seconds);

  std::shared_ptr<PrototypeCoordinating> coordinator_;
  GuiExecutor gui_;
  bool enabled_ = false;
  std::string intervalMinutes_;
  std::optional<std::string> statusMessage_;
  std::optional<std::string> saveErrorMessage_;
  std::optional<std::string> boundNodeName_;
  std::optional<std::string> activeNodeName_;
  std::optional<std::string> profileName_;
  std::optional<Uuid> accountID_;
  bool rotates_ = true;
  bool rotationOn_ = false;
  bool profileRead_ = false;
};

}  // namespace tolvanic
