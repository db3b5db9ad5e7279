#pragma once

#include <map>
#include <optional>
#include <vector>

#include "coordinator_faces/mail_workspace_values.h"
#include "domain/deferred_localized_text.h"
#include "domain/mail_account.h"
#include "domain/mail_workspace_refresh.h"
#include "domain/mailbox_selection.h"
#include "ui/workspace/mail_workspace_states.h"

namespace tolvanic {

// The summary of the last all-accounts refresh: idle without one; cancellations alone never make more than idle.
MailWorkspaceAggregateRefreshState aggregateRefreshState(const std::optional<MailRefreshAggregateResult>& result);

// The one reason every account of the last all-accounts refresh fell back to its cache for (an account pane with
// one account in scope, or a proxy they share); none when any account did otherwise or the reasons differ.
std::optional<DeferredLocalizedText> sharedFallbackReason(const std::optional<MailRefreshAggregateResult>& result);

// The single-mailbox status the message list tells: none once an all-accounts refresh was applied, whose result
// then speaks for the list (an account's activation before it is over). The model keeps both as they came.
std::optional<MailWorkspaceRefreshStatus> listedRefreshStatus(
    const std::optional<MailWorkspaceRefreshStatus>& lastMessageRefreshStatus,
    const std::optional<MailRefreshAggregateResult>& lastAggregateRefreshResult);
// The entries of one account alone.
MailRefreshAggregateResult resultOfAccount(const MailRefreshAggregateResult& result, const Uuid& accountID);
// The result with the account's entry replaced by how its latest sync ended (a sync without a place in the four
// lists, such as an account being deleted, removes it).
MailRefreshAggregateResult withAccountOutcome(MailRefreshAggregateResult result, const Uuid& accountID,
                                              const MailWorkspaceRefreshStatus& status);

// Unread messages of `role` over the accounts, in their order: unknown as soon as an account has no catalogue,
// more than one canonical mailbox of the role, or one whose count is absent or not from the server's status.
MailWorkspaceAggregateUnreadCount aggregateUnreadCount(const std::vector<MailAccount>& accounts,
                                                       const std::map<Uuid, CachedMailboxCatalog>& catalogs,
                                                       AggregatableMailboxRole role);

}  // namespace tolvanic
