/*
 * Turns the sync outcomes posted on the notification centre into two account sets: those whose
 * node was last called silent, and those waiting for their route. The observer made in the
 * constructor sorts each status into flags, updates both sets under one lock and calls the
 * callbacks after releasing it. The queries take the same lock.
 */
#include "coordinator/silent_nodes.h"

#include <string>
#include <variant>

#include "coordinator_faces/connect_failure_texts.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "coordinator_faces/mailbox_sync_notice.h"

namespace tolvanic {

SilentNodes::SilentNodes(NotificationCenter& center, std::function<void(const Uuid&)> beganWaiting,
                         std::function<void(const Uuid&)> carried) {
  // Captures the shared known_ instead of this, so an observer call that overlaps the object's
  // destruction still has valid sets and a valid lock.
  auto observe = [known = known_, beganWaiting = std::move(beganWaiting),
                  carried = std::move(carried)](const Notification& notification) {
    if (!notification.userInfo) return;
    const auto id = notification.userInfo->find(notification_keys::accountID);
    const auto status = mailboxSyncStatus(notification);
    if (id == notification.userInfo->end() || !std::holds_alternative<Uuid>(id->second) || !status) return;
    const Uuid& accountID = std::get<Uuid>(id->second);
    bool silent = false;
    bool serverOutOfReach = false;
    bool waitEnds = false;
    const bool synced = std::holds_alternative<MailWorkspaceRefreshStatus::Synced>(status->value());
    bool answered = synced;
    if (const auto* fallback = std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&status->value())) {
      switch (connectFailureCause(fallback->reason)) {
        case ConnectFailureCause::proxyUnreachable:
          silent = true;
          break;
        // The node itself answered, so the account leaves the silent set, yet its route carries
        // nothing and it goes on waiting.
        case ConnectFailureCause::serverBehindProxy:
          serverOutOfReach = true;
          answered = true;
          break;
        case ConnectFailureCause::signInRefused:  // the server's own answer came through the node
        case ConnectFailureCause::proxyRefused:
          answered = true;
          break;
        case ConnectFailureCause::nodeNotActive:
          waitEnds = true;  // no route is wanted while another node is the active one
          break;
        case ConnectFailureCause::other:
          break;
      }
    }
    bool newlyWaiting = false;
    {
      // For example, proxyUnreachable and then serverBehindProxy for one account: the first puts
      // it in both sets, the second takes it out of accounts and keeps it in waiting. That second
      // insert adds nothing, so beganWaiting is not called again.
      std::lock_guard guard(known->lock);
      if (silent) known->accounts.insert(accountID);
      if (answered) known->accounts.erase(accountID);
      // A failure that tells nothing of the route (a gate, a lost connection, the cache) leaves the wait as it was.
      if (silent || serverOutOfReach)
        newlyWaiting = known->waiting.insert(accountID).second;
      else if (answered || waitEnds)
        known->waiting.erase(accountID);
    }
    // Called outside the lock, so a callback may ask contains or awaitsRoute without deadlocking.
    if (newlyWaiting && beganWaiting) beganWaiting(accountID);
    if (synced && carried) carried(accountID);
  };
  observation_ = center.addObserver(std::string(didSyncMailboxNotification), std::move(observe));
}

bool SilentNodes::contains(const Uuid& accountID) const {
  std::lock_guard guard(known_->lock);
  return known_->accounts.contains(accountID);
}

bool SilentNodes::awaitsRoute(const Uuid& accountID) const {
  std::lock_guard guard(known_->lock);
  return known_->waiting.contains(accountID);
}

}  // namespace tolvanic
