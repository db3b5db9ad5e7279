#pragma once
// How a sync's status travels in the user info of "com.tolvanic.didSyncMailbox": its case as a number and its
// reason, when it has one, as a deferred text's serialized string.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "common/notification_center.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "domain/mail_workspace_refresh.h"

namespace tolvanic {

inline NotificationUserInfo mailboxSyncUserInfo(const Uuid& accountID, std::string mailboxPath,
                                                const MailWorkspaceRefreshStatus& status) {
  NotificationUserInfo info{
      {std::string(notification_keys::accountID), accountID},
      {std::string(notification_keys::mailboxPath), std::move(mailboxPath)},
      {std::string(notification_keys::syncStatus), static_cast<std::int64_t>(status.value().index())}};
  std::visit(
      [&info](const auto& value) {
        if constexpr (requires { value.reason; })
          info.emplace(std::string(notification_keys::syncReason), value.reason.serializedString());
      },
      status.value());
  return info;
}

// The status a notification carries; nothing when it carries none or one this build does not know.
inline std::optional<MailWorkspaceRefreshStatus> mailboxSyncStatus(const Notification& notification) {
  if (!notification.userInfo) return std::nullopt;
  const auto& info = *notification.userInfo;
  const auto kind = info.find(notification_keys::syncStatus);
  if (kind == info.end() || !std::holds_alternative<std::int64_t>(kind->second)) return std::nullopt;
  DeferredLocalizedText reason = DeferredLocalizedText::verbatim("");
  if (const auto text = info.find(notification_keys::syncReason);
      text != info.end() && std::holds_alternative<std::string>(text->second))
    reason = DeferredLocalizedText::fromSerializedString(std::get<std::string>(text->second));
  using Status = MailWorkspaceRefreshStatus;
  switch (std::get<std::int64_t>(kind->second)) {
    case 0:
      return Status::synced();
    case 1:
      return Status::cacheFallback(std::move(reason));
    case 2:
      return Status::failure(std::move(reason));
    case 3:
      return Status::unsupported();
    case 4:
      return Status::accountDeleting();
    default:
      return std::nullopt;
  }
}

}  // namespace tolvanic
