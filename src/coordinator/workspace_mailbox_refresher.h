#pragma once
// The workspace's mailbox refreshes: one physical mailbox, and one mailbox role across every account.
//
// Contract:
// - Neither operation fails: every problem becomes a status of the result or an entry of the aggregate.
// - Each opens its own registry operation (when there is a registry) and closes it before returning, on every path.
// - The three physical refreshes are the coordinator's own (INBOX, Sent, a named mailbox); each answers with the
//   cached messages and a status and never fails. refreshAllAccounts keeps only the status, so it may be given
//   refreshes that answer without messages. They are called from the task that calls the refresher, or from
//   the limiter's child tasks, and must be safe for that.
// - Holds shared handles only; safe to call from any executor. The collaborators must be thread-safe.

#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "common/uuid.h"
#include "coordinator/account_operation_registry.h"
#include "coordinator/mail_refresh_limiter.h"
#include "coordinator_faces/mail_workspace_values.h"
#include "domain/mail_workspace_refresh.h"
#include "domain/mailbox_selection.h"
#include "store/account_repository.h"
#include "store/mailbox_repository.h"
#include "store/message_repository.h"

namespace tolvanic {

// How one account's INBOX, Sent or named mailbox is refreshed; a cancelled token stops the sync it runs.
struct PhysicalMailboxRefreshes {
  std::function<asio::awaitable<MailWorkspaceRefreshResult>(Uuid accountID, CancellationToken cancellation)> inbox;
  std::function<asio::awaitable<MailWorkspaceRefreshResult>(Uuid accountID, CancellationToken cancellation)> sent;
  std::function<asio::awaitable<MailWorkspaceRefreshResult>(Uuid accountID, std::string rawMailboxPath,
                                                            CancellationToken cancellation)>
      named;
};

/// What the workspace reports for a mailbox refresh's status: cacheFallback and failure with their reasons, synced
/// for every status without a reason.
MailWorkspaceRefreshStatus carriedOverStatus(const MailWorkspaceRefreshStatus& status);

class WorkspaceMailboxRefresher {
 public:
  /// How many accounts refreshAllAccounts refreshes at once.
  static constexpr std::int64_t maxConcurrentRefreshes = 3;

  struct Collaborators {
    std::shared_ptr<AccountPersisting> accounts;             // required
    std::shared_ptr<MessageCaching> messages;                // required
    std::shared_ptr<MailboxCatalogPersisting> mailboxStore;  // may be null
    std::shared_ptr<AccountOperationRegistry> operations;    // may be null
    PhysicalMailboxRefreshes refreshes;                      // all three required
  };

  /// Throws std::invalid_argument when a required collaborator is missing.
  explicit WorkspaceMailboxRefresher(Collaborators collaborators);

  /// A physical target through the INBOX refresh (its path is "INBOX" in any letter case), the Sent refresh (the
  /// catalogue's entry of exactly this key has the Sent role) or the named refresh. Any other target fails at once.
  /// While the account is being deleted the cached messages come back with status accountDeleting and no server
  /// is contacted; a result that outlived the account's lifecycle generation comes back with that status too.
  /// `cancellation` reaches the sync the refresh runs.
  asio::awaitable<MailWorkspaceRefreshResult> refreshPhysicalMailbox(MailboxTarget target,
                                                                     CancellationToken cancellation) const;
  asio::awaitable<MailWorkspaceRefreshResult> refreshPhysicalMailbox(MailboxTarget target) const {
    return refreshPhysicalMailbox(std::move(target), CancellationToken());
  }

  /// Every stored account's mailbox of `role`, three at a time, in the store's order. Roles other than the inbox
  /// and Sent use the account's canonical selectable mailbox of the role (none: success without server work) and
  /// need the catalogue store. Cancelling `cancellation` stops the syncs under way and lists their accounts and
  /// those not yet refreshed as cancelled.
  asio::awaitable<MailRefreshAggregateResult> refreshAllAccounts(AggregatableMailboxRole role,
                                                                 CancellationToken cancellation) const;

  /// The textual form of a target in the non-physical failure reason ("aggregate(inbox)", "virtualStarred").
  static std::string targetDescription(const MailboxTarget& target);

 private:
  asio::awaitable<bool> isSentMailbox(MailboxKey key) const;
  asio::awaitable<MailWorkspaceRefreshResult> refreshResolvedMailbox(MailboxKey key,
                                                                     CancellationToken cancellation) const;
  asio::awaitable<MailRefreshOutcome> refreshAccountRole(Uuid accountID, AggregatableMailboxRole role,
                                                         CancellationToken cancellation) const;
  // Nothing when the role has no selectable canonical mailbox to refresh.
  asio::awaitable<std::optional<MailWorkspaceRefreshResult>> refreshRoleMailbox(Uuid accountID,
                                                                                AggregatableMailboxRole role,
                                                                                CancellationToken cancellation) const;

  Collaborators c_;
};

}  // namespace tolvanic
