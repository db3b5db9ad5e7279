#pragma once
// Names (README): a face is the interface a class offers one kind of caller.

#include <asio/awaitable.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "async/cancellation.h"
#include "coordinator_faces/mail_workspace_values.h"
#include "domain/mail_account.h"
#include "domain/mail_workspace_refresh.h"
#include "domain/mailbox_selection.h"
#include "domain/message_body.h"
#include "domain/message_mutation.h"
#include "domain/message_query.h"

namespace tolvanic {

// The coordinator's face for the main window's workspace model. Operations run on the coordinator and resume the
// caller on its own executor; the token stops work the caller no longer wants (cooperatively). The operations
// that "never throw" report failures in their result; all others throw, CancellationError included.
class MailWorkspaceLoading {
 public:
  virtual ~MailWorkspaceLoading() = default;

  virtual asio::awaitable<std::vector<MailAccount>> loadAccounts(CancellationToken cancellation) = 0;
  virtual asio::awaitable<MailWorkspaceRefreshResult> activateAccountSelection(Uuid accountID,
                                                                               CancellationToken cancellation) = 0;
  virtual asio::awaitable<std::string> lookUpPublicIPAddress(Uuid accountID, CancellationToken cancellation) = 0;
  virtual asio::awaitable<CachedMailboxCatalog> cachedMailboxCatalog(Uuid accountID,
                                                                     CancellationToken cancellation) = 0;
  // The stored catalogues of several accounts in one read, as cachedMailboxCatalog gives each; every account asked
  // for has an entry. One failure fails the whole read.
  virtual asio::awaitable<std::map<Uuid, CachedMailboxCatalog>> cachedMailboxCatalogs(
      std::vector<Uuid> accountIDs, CancellationToken cancellation) = 0;
  virtual asio::awaitable<MailboxCatalogRefreshOutcome> refreshMailboxCatalog(Uuid accountID,
                                                                              CancellationToken cancellation) = 0;
  virtual asio::awaitable<MessagePage> queryMessages(MessageQuery query, CancellationToken cancellation) = 0;
  virtual asio::awaitable<std::optional<AggregatedMessageItem>> loadMessageItem(MessageKey key,
                                                                                CancellationToken cancellation) = 0;
  virtual asio::awaitable<MailWorkspaceRefreshResult> refreshPhysicalMailbox(MailboxTarget target,
                                                                             CancellationToken cancellation) = 0;
  virtual asio::awaitable<MailRefreshAggregateResult> refreshAllAccounts(AggregatableMailboxRole role,
                                                                         CancellationToken cancellation) = 0;
  // Whether what the cache holds for the target cannot stand for the server's mailbox: a mailbox never filled from
  // the server, last filled longer ago than the background keeps mail fresh, or changed by a move into it since.
  // Never throws; a loader that cannot tell answers false.
  virtual asio::awaitable<bool> targetNeedsServerFetch(MailboxTarget, CancellationToken) { co_return false; }
  virtual asio::awaitable<std::vector<MessageSummary>> loadConversation(MessageSummary summary,
                                                                        CancellationToken cancellation) = 0;
  virtual asio::awaitable<MessageBody> fetchKeyedMessageBody(MessageKey key, CancellationToken cancellation) = 0;
  virtual asio::awaitable<void> mutateMessage(MessageKey key, MessageMutation mutation,
                                              CancellationToken cancellation) = 0;
  virtual asio::awaitable<void> deleteAccount(Uuid accountID, CancellationToken cancellation) = 0;
  // The user asked for these accounts (Refresh): the next sync of each may sign in again where its server refused
  // the last sign-in. Without it no sync signs such an account in. Never throws.
  virtual asio::awaitable<void> allowSignInAgain(std::vector<Uuid> accountIDs) {
    (void)accountIDs;
    co_return;
  }
};

}  // namespace tolvanic
