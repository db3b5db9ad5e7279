#pragma once
// The names and user-info keys of the in-process notifications the coordinator posts, for listeners that must not
// depend on the coordinator itself.

#include <string_view>

namespace tolvanic {

/// An account moved to another proxy node; user info {"accountID": Uuid}.
inline constexpr std::string_view accountDidRotateNotification = "com.tolvanic.accountDidRotate";
/// The outbox changed; user info {"pendingCount": std::int64_t}.
inline constexpr std::string_view didUpdateOutboxNotification = "com.tolvanic.didUpdateOutbox";
/// An account's deletion completed; user info {"accountID": Uuid}.
inline constexpr std::string_view accountDidDeleteNotification = "com.tolvanic.accountDidDelete";
/// A mailbox was reconciled outside a window's own request; user info {"accountID": Uuid, "mailboxPath": string}.
inline constexpr std::string_view didReconcileMailboxNotification = "com.tolvanic.didReconcileMailbox";
/// A sync of a mailbox ended, whoever asked for it (the windows, the scheduler, the INBOX watch, a save); user info
/// {"accountID": Uuid, "mailboxPath": string, "syncStatus": std::int64_t, "syncReason": string}, read with
/// mailboxSyncStatus (mailbox_sync_notice.h).
inline constexpr std::string_view didSyncMailboxNotification = "com.tolvanic.didSyncMailbox";
/// The subscription refresh service stored new nodes of at least one profile; no user info.
inline constexpr std::string_view didUpdateProxyProfilesNotification = "com.tolvanic.didUpdateProxyProfiles";
/// The account list changed; no user info at all (observers tell it from an empty dictionary).
inline constexpr std::string_view accountsDidUpdateNotification = "tolvanicDidUpdateAccounts";

namespace notification_keys {
inline constexpr std::string_view accountID = "accountID";
inline constexpr std::string_view pendingCount = "pendingCount";
inline constexpr std::string_view mailboxPath = "mailboxPath";
inline constexpr std::string_view syncStatus = "syncStatus";
inline constexpr std::string_view syncReason = "syncReason";
}  // namespace notification_keys

}  // namespace tolvanic
