/*
 * Packs each event's values into user info under the shared keys and posts it on the center it is
 * given. Observers find the values by key and type, so a change to either must be made on both
 * sides.
 */
#include "coordinator/coordinator_notifications.h"

#include <utility>

#include "coordinator_faces/mailbox_sync_notice.h"

namespace tolvanic {

namespace {

// Shared by the rotation and deletion notices, which differ only in name and carry the account's
// id alone.
void postForAccount(NotificationCenter& center, std::string_view name, const Uuid& accountID) {
  center.post(std::string(name), NotificationUserInfo{{std::string(notification_keys::accountID), accountID}});
}

}  // namespace

void postOutboxPendingCount(NotificationCenter& center, std::int64_t count) {
  center.post(std::string(didUpdateOutboxNotification),
              NotificationUserInfo{{std::string(notification_keys::pendingCount), count}});
}

void postDidReconcileMailbox(const Uuid& accountID, std::string mailboxPath, NotificationCenter& center) {
  center.post(std::string(didReconcileMailboxNotification),
              NotificationUserInfo{{std::string(notification_keys::accountID), accountID},
                                   {std::string(notification_keys::mailboxPath), std::move(mailboxPath)}});
}

void postDidSyncMailbox(const Uuid& accountID, std::string mailboxPath, const MailWorkspaceRefreshStatus& status,
                        NotificationCenter& center) {
  // The user info is built by the notice's own helper, because the status travels with the account
  // and the path.
  center.post(std::string(didSyncMailboxNotification), mailboxSyncUserInfo(accountID, std::move(mailboxPath), status));
}

void postAccountDidRotate(const Uuid& accountID, NotificationCenter& center) {
  postForAccount(center, accountDidRotateNotification, accountID);
}

void postAccountDidDelete(const Uuid& accountID, NotificationCenter& center) {
  postForAccount(center, accountDidDeleteNotification, accountID);
}

// Carries no user info: an observer learns that accounts changed, not which, and has to read them
// again.
void postAccountsDidUpdate(NotificationCenter& center) { center.post(std::string(accountsDidUpdateNotification)); }

}  // namespace tolvanic
