#pragma once

#include <map>
#include <optional>
#include <vector>

#include "coordinator_faces/mail_workspace_values.h"
#include "domain/mail_account.h"
#include "domain/mailbox_selection.h"
#include "ui/workspace/mail_workspace_states.h"

namespace tolvanic {

// The summary of the last all-accounts refresh: idle without one; cancellations alone never make more than idle.
MailWorkspaceAggregateRefreshState aggregateRefreshState(const std::optional<MailRefreshAggregateResult>& result);

// Unread messages of `role` over the accounts, in their order: unknown as soon as an account has no catalogue,
// more than one canonical mailbox of the role, or one whose count is absent or not from the server's status.
MailWorkspaceAggregateUnreadCount aggregateUnreadCount(const std::vector<MailAccount>& accounts,
                                                       const std::map<Uuid, CachedMailboxCatalog>& catalogs,
                                                       AggregatableMailboxRole role);

}  // namespace tolvanic
