#pragma once
// The in-process notifications the coordinator posts, with their user-info keys. Each is posted with no sender,
// synchronously on the poster's executor; observers that touch the windows move to the GUI thread themselves.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/notification_center.h"
#include "common/uuid.h"

namespace tolvanic {

/// An account moved to another proxy node; user info {"accountID": Uuid}.
inline constexpr std::string_view accountDidRotateNotification = "com.tolvanic.accountDidRotate";
/// The outbox changed; user info {"pendingCount": std::int64_t}.
inline constexpr std::string_view didUpdateOutboxNotification = "com.tolvanic.didUpdateOutbox";
/// An account's deletion completed; user info {"accountID": Uuid}.
inline constexpr std::string_view accountDidDeleteNotification = "com.tolvanic.accountDidDelete";
/// A mailbox was reconciled outside a window's own request; user info {"accountID": Uuid, "mailboxPath": string}.
inline constexpr std::string_view didReconcileMailboxNotification = "com.tolvanic.didReconcileMailbox";
/// The account list changed; no user info at all (observers tell it from an empty dictionary).
inline constexpr std::string_view accountsDidUpdateNotification = "tolvanicDidUpdateAccounts";

namespace notification_keys {
inline constexpr std::string_view accountID = "accountID";
inline constexpr std::string_view pendingCount = "pendingCount";
inline constexpr std::string_view mailboxPath = "mailboxPath";
}  // namespace notification_keys

void postOutboxPendingCount(NotificationCenter& center, std::int64_t count);
void postDidReconcileMailbox(const Uuid& accountID, std::string mailboxPath,
                             NotificationCenter& center = NotificationCenter::defaultCenter());
void postAccountDidRotate(const Uuid& accountID, NotificationCenter& center = NotificationCenter::defaultCenter());
void postAccountDidDelete(const Uuid& accountID, NotificationCenter& center = NotificationCenter::defaultCenter());
void postAccountsDidUpdate(NotificationCenter& center = NotificationCenter::defaultCenter());

}  // namespace tolvanic
