#include "coordinator/silent_nodes.h"

#include <string>
#include <variant>

#include "coordinator_faces/connect_failure_texts.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "coordinator_faces/mailbox_sync_notice.h"

namespace tolvanic {

SilentNodes::SilentNodes(NotificationCenter& center, std::function<void(const Uuid&)> becameSilent) {
  auto observe = [known = known_, becameSilent = std::move(becameSilent)](const Notification& notification) {
    if (!notification.userInfo) return;
    const auto id = notification.userInfo->find(notification_keys::accountID);
    const auto status = mailboxSyncStatus(notification);
    if (id == notification.userInfo->end() || !std::holds_alternative<Uuid>(id->second) || !status) return;
    const Uuid& accountID = std::get<Uuid>(id->second);
    bool silent = false;
    bool answered = std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(status->value());
    if (const auto* fallback = std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&status->value())) {
      switch (connectFailureCause(fallback->reason)) {
        case ConnectFailureCause::proxyUnreachable:
          silent = true;
          break;
        case ConnectFailureCause::signInRefused:  // the server's own answer came through the node
        case ConnectFailureCause::proxyRefused:
        case ConnectFailureCause::serverBehindProxy:
          answered = true;
          break;
        case ConnectFailureCause::nodeNotActive:
        case ConnectFailureCause::other:
          break;
      }
    }
    bool newlySilent = false;
    {
      std::lock_guard guard(known->lock);
      if (silent) newlySilent = known->accounts.insert(accountID).second;
      if (answered) known->accounts.erase(accountID);
    }
    if (newlySilent && becameSilent) becameSilent(accountID);
  };
  observation_ = center.addObserver(std::string(didSyncMailboxNotification), std::move(observe));
}

bool SilentNodes::contains(const Uuid& accountID) const {
  std::lock_guard guard(known_->lock);
  return known_->accounts.contains(accountID);
}

}  // namespace tolvanic
