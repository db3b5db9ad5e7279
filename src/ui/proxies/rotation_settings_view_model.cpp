/*
 * Keeps the rotation state of one account and changes it through the coordinator. A load finds the
 * account's binding, then the profile that binding names, and fills the fields from the two.
 * Saving and rotating by hand need the account id and the rotates_ flag a load leaves behind;
 * after a success they announce the change, load again and only then set their outcome text. Field
 * changes go through one helper that signals only real differences. The coroutines hold a QPointer
 * to the model and check it after a wait before touching a member.
 */
#include "ui/proxies/rotation_settings_view_model.h"

#include <QPointer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "async/attempt.h"
#include "async/task.h"
#include "ui/proxies/gui_operation.h"
#include "common/error_description.h"
#include "coordinator_faces/node_rotation_error.h"
#include "ui/support/l10n.h"
#include "ui/support/bidi_text.h"

namespace tolvanic {

namespace {

// The largest minute count whose seconds still fit in 64 bits: 153722867280912930 * 60 =
// 9223372036854775800, and one minute more would overflow.
constexpr std::int64_t maxMinutes = std::numeric_limits<std::int64_t>::max() / 60;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

RotationSettingsViewModel::RotationSettingsViewModel(std::shared_ptr<PrototypeCoordinating> coordinator,
                                                     GuiExecutor gui, QObject* parent)
    : QObject(parent), coordinator_(std::move(coordinator)), gui_(gui) {}

// Both arguments must deduce the same T, so callers wrap a plain string in std::optional for an
// optional field. The equality test also ends the echo when a slot of changed() writes the same
// value back through a setter.
template <typename T>
void RotationSettingsViewModel::assign(T& field, T value) {
  if (field == value) return;
  field = std::move(value);
  emit changed();
}

void RotationSettingsViewModel::setEnabled(bool enabled) { assign(enabled_, enabled); }
void RotationSettingsViewModel::setIntervalMinutes(std::string text) { assign(intervalMinutes_, std::move(text)); }

void RotationSettingsViewModel::launch(std::function<asio::awaitable<void>(RotationSettingsViewModel&)> operation) {
  launchGuiOperation(gui_, this, std::move(operation), "rotation settings");
}

// None, zero, a negative number and NaN all fail the > 0 test and give the default interval.
// Otherwise 90 seconds is 1.5 minutes and shows "2", while 20 seconds rounds to 0 and is raised to
// "1".
std::string RotationSettingsViewModel::minutesText(std::optional<double> seconds) {
  const double shown = seconds && *seconds > 0 ? *seconds : defaultIntervalSeconds;
  const double minutes = std::round(shown / 60);  // halves away from zero
  // Clamped before the cast below, because converting a double outside the integer's range is
  // undefined; infinity ends here too.
  if (!(minutes < static_cast<double>(maxMinutes))) return std::to_string(maxMinutes);
  return std::to_string(std::max<std::int64_t>(static_cast<std::int64_t>(minutes), 1));
}

// Blanks around the number and one leading plus are dropped, so " +15 " gives 900; a lone "+"
// leaves nothing and gives none.
std::optional<std::int64_t> RotationSettingsViewModel::parseIntervalSeconds(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;  // also a second sign, a minus, a fraction or a unit
  std::int64_t minutes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
  // A number too long for 64 bits comes back as an error from from_chars; one that fits but
  // exceeds maxMinutes is refused here, before the multiplication could overflow.
  if (error != std::errc() || end != text.data() + text.size() || minutes > maxMinutes) return std::nullopt;
  return minutes * 60;
}

// Rethrowing is the way to reach the type behind the pointer. Errors of another type, and a null
// pointer, fall through to the general description at the end.
std::string RotationSettingsViewModel::rotationFailureText(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const NodeRotationError& error) {
    switch (error.kind()) {
      case NodeRotationError::Kind::noRotatablePool:
        return L10n::localized(noOtherNodeText);
      case NodeRotationError::Kind::rollbackFailed:
        return L10n::localized(
            "Switching the node failed, and the accounts could not be brought back to the previous node.");
      case NodeRotationError::Kind::rotationFailed:
        return L10n::localized("Switching the node failed; the accounts stay on the previous node. (%@)",
                               {error.description()});
    }
  } catch (...) {
  }
  return errorDescription(failure);
}

// An active node counts even without an interval: a profile with no schedule but an active node is
// still on, a manual one is not.
bool RotationSettingsViewModel::isRotationOn(const ProxyProfile& profile) {
  return !profile.source.isManual() && (profile.effectiveRotationInterval() || profile.activeNodeName);
}

std::string RotationSettingsViewModel::activeNodeText() const {
  if (activeNodeName_) return *activeNodeName_;
  // Without an active node no account is held back: each one connects through the node it is bound to. Said only
  // once the profile is read: before, the profile may well have an active node.
  if (profileName_ && rotates_ && profileRead_) return L10n::localized(everyNodeActiveText);
  return "\u2014";
}

// The id is stored before the first wait, so it is set even when the reads fail. A failed account
// read leaves the list empty and ends like an unknown or unbound account: the fields below keep
// their values and profileRead_ stays false.
asio::awaitable<void> RotationSettingsViewModel::load(Uuid accountID) {
  QPointer self(this);
  assign(accountID_, std::optional(accountID));
  assign(profileRead_, false);
  assign(statusMessage_, std::optional<std::string>());
  assign(saveErrorMessage_, std::optional<std::string>());

  std::vector<MailAccount> accounts;
  try {
    accounts = co_await coordinator_->loadAccounts();
  } catch (...) {
  }
  if (!self) co_return;
  auto account = std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return a.id == accountID; });
  if (account == accounts.end() || !account->proxyBinding) co_return;
  const auto binding = *account->proxyBinding;
  assign(boundNodeName_, binding.selectedNodeName);
  assign(profileName_, std::optional(binding.profileName));

  std::vector<ProxyProfile> profiles;
  try {
    profiles = co_await coordinator_->loadProxyProfiles();
  } catch (...) {
  }
  if (!self) co_return;
  auto profile =
      std::find_if(profiles.begin(), profiles.end(), [&](const auto& p) { return p.id == binding.profileID; });
  const bool found = profile != profiles.end();
  // A profile that is not in the list counts as able to rotate, with rotation off, no active node
  // and the default interval.
  assign(rotates_, !found || !profile->source.isManual());
  // A manual node is the profile itself: the account is bound to it, under the name the title shows.
  if (found && profile->source.isManual() && !binding.selectedNodeName)
    assign(boundNodeName_, std::optional(profile->name));
  assign(rotationOn_, found && isRotationOn(*profile));
  assign(activeNodeName_, found ? profile->activeNodeName : std::nullopt);
  const auto interval = found ? profile->effectiveRotationInterval() : std::nullopt;
  assign(enabled_, interval.has_value());
  assign(intervalMinutes_, minutesText(interval));
  // Set last, since each assignment above may signal at once: a slot that asks for activeNodeText
  // meanwhile does not get the text for a profile already read.
  assign(profileRead_, true);
}

asio::awaitable<void> RotationSettingsViewModel::save() {
  if (!accountID_ || !rotates_) co_return;
  if (!enabled_) {
    co_await applyRotationInterval(std::nullopt);
    co_return;
  }
  // Text that does not parse stops here with an error and nothing is sent; "15" goes on as 900
  // seconds.
  const auto seconds = parseIntervalSeconds(intervalMinutes_);
  if (!seconds) {
    assign(saveErrorMessage_, std::optional(L10n::localized("Enter a valid interval in minutes.")));
    co_return;
  }
  co_await applyRotationInterval(static_cast<double>(*seconds));
}

// No seconds means the schedule is switched off. The id is copied so that the update and the
// reload concern the same account, even if accountID_ changes during the wait.
asio::awaitable<void> RotationSettingsViewModel::applyRotationInterval(std::optional<double> seconds) {
  QPointer self(this);
  if (!accountID_) co_return;
  const auto id = *accountID_;
  auto step = coordinator_->updateAccountProxyBinding(id, seconds);
  const auto outcome = co_await attempt(std::move(step));
  const std::exception_ptr& failure = outcome.error;
  if (!self) co_return;
  if (failure) {
    assign(saveErrorMessage_, std::optional(errorDescription(failure)));
    co_return;
  }
  assign(saveErrorMessage_, std::optional<std::string>());
  emit profileChanged();
  co_await load(id);
  if (!self) co_return;
  // Comes after the load, which clears both messages and, when it reaches the profile, sets
  // enabled_ from what is stored.
  assign(statusMessage_, std::optional(L10n::localized(enabled_ ? "Rotation enabled." : "Rotation disabled.")));
}

asio::awaitable<void> RotationSettingsViewModel::rotateNow() {
  QPointer self(this);
  if (!accountID_ || !rotates_) co_return;
  const auto id = *accountID_;
  auto step = coordinator_->rotateAccountNode(id);
  const auto outcome = co_await attempt(std::move(step));
  const std::exception_ptr& failure = outcome.error;
  if (!self) co_return;
  if (failure) {
    // A failed rotation is reported in the status line, not as a save error, and returns without a
    // reload or profileChanged.
    assign(statusMessage_, std::optional(rotationFailureText(failure)));
    co_return;
  }
  emit profileChanged();
  co_await load(id);
  if (!self) co_return;
  // The load has just cleared the status and re-read the active node, so the name is taken from
  // the fields now. It is isolated so that its writing direction does not reorder the sentence
  // around it.
  assign(statusMessage_,
         std::optional(activeNodeName_ ? L10n::localized("Active node: %@", {bidiIsolated(*activeNodeName_)})
                                       : L10n::localized("Node rotated.")));
}

}  // namespace tolvanic
