#pragma once
// Posting the in-process notifications the coordinator posts (names and keys in coordinator_faces). Each is posted with no sender,
// synchronously on the poster's executor; observers that touch the windows move to the GUI thread themselves.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/notification_center.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "common/uuid.h"
#include "domain/mail_workspace_refresh.h"

namespace tolvanic {

void postOutboxPendingCount(NotificationCenter& center, std::int64_t count);
void postDidReconcileMailbox(const Uuid& accountID, std::string mailboxPath,
                             NotificationCenter& center = NotificationCenter::defaultCenter());
// Also posted for the windows' own refreshes: one road for every sync's outcome.
void postDidSyncMailbox(const Uuid& accountID, std::string mailboxPath, const MailWorkspaceRefreshStatus& status,
                        NotificationCenter& center = NotificationCenter::defaultCenter());
void postAccountDidRotate(const Uuid& accountID, NotificationCenter& center = NotificationCenter::defaultCenter());
void postAccountDidDelete(const Uuid& accountID, NotificationCenter& center = NotificationCenter::defaultCenter());
void postAccountsDidUpdate(NotificationCenter& center = NotificationCenter::defaultCenter());

}  // namespace tolvanic
