#pragma once
// Names (README): `Prototype…` is the application's coordinator (a name of the documented model, not a prototype).
// The coordinator as the main window's workspace model reaches it. Every call runs on the coordinator; a token that
// is already cancelled ends an operation that may fail with CancellationError before it starts, and operations that
// take a token stop at their next step when it fires. Operations that never fail answer with a status instead.

#include <memory>

#include "coordinator/prototype_coordinator.h"
#include "coordinator_faces/mail_workspace_loading.h"

namespace tolvanic {

class CoordinatorWorkspaceLoading final : public MailWorkspaceLoading {
 public:
  explicit CoordinatorWorkspaceLoading(std::shared_ptr<PrototypeCoordinator> coordinator);

  asio::awaitable<std::vector<MailAccount>> loadAccounts(CancellationToken cancellation) override;
  asio::awaitable<MailWorkspaceRefreshResult> activateAccountSelection(Uuid accountID,
                                                                       CancellationToken cancellation) override;
  asio::awaitable<std::string> lookUpPublicIPAddress(Uuid accountID, CancellationToken cancellation) override;
  asio::awaitable<CachedMailboxCatalog> cachedMailboxCatalog(Uuid accountID, CancellationToken cancellation) override;
  asio::awaitable<std::map<Uuid, CachedMailboxCatalog>> cachedMailboxCatalogs(std::vector<Uuid> accountIDs,
                                                                              CancellationToken cancellation) override;
  asio::awaitable<MailboxCatalogRefreshOutcome> refreshMailboxCatalog(Uuid accountID,
                                                                      CancellationToken cancellation) override;
  asio::awaitable<MessagePage> queryMessages(MessageQuery query, CancellationToken cancellation) override;
  asio::awaitable<std::optional<AggregatedMessageItem>> loadMessageItem(MessageKey key,
                                                                        CancellationToken cancellation) override;
  asio::awaitable<MailWorkspaceRefreshResult> refreshPhysicalMailbox(MailboxTarget target,
                                                                     CancellationToken cancellation) override;
  asio::awaitable<MailRefreshAggregateResult> refreshAllAccounts(AggregatableMailboxRole role,
                                                                 CancellationToken cancellation) override;
  asio::awaitable<bool> targetNeedsServerFetch(MailboxTarget target, CancellationToken cancellation) override;
  asio::awaitable<std::vector<MessageSummary>> loadConversation(MessageSummary summary,
                                                                CancellationToken cancellation) override;
  asio::awaitable<MessageBody> fetchKeyedMessageBody(MessageKey key, CancellationToken cancellation) override;
  asio::awaitable<void> mutateMessage(MessageKey key, MessageMutation mutation,
                                      CancellationToken cancellation) override;
  asio::awaitable<void> deleteAccount(Uuid accountID, CancellationToken cancellation) override;
  asio::awaitable<void> allowSignInAgain(std::vector<Uuid> accountIDs) override;

 private:
  std::shared_ptr<PrototypeCoordinator> coordinator_;
};

}  // namespace tolvanic
