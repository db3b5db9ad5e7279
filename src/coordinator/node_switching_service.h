#pragma once
// The coordinator's part that changes a profile's active node: rotation, the node switch with its rollback, the
// selection of an account in the main window (which changes no node), the rotation setting, the accounts the rotation scheduler drives, and
// the per-profile node gates.
//
// Contract:
// - An actor on the coordinator's strand; its public operations hop onto it.
// - Every change of a profile's active node runs under the profile's gate; a switch stops the INBOX watches of the
//   profile's accounts, re-synchronises those on the new node and stops the rest; on failure the previous node is
//   brought back.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "async/cancellation.h"
#include "coordinator/coordinator_collaborators.h"
#include "coordinator/mailbox_sync_service.h"
#include "coordinator/profile_node_operation_gate.h"
#include "coordinator_faces/mail_schedule_driving.h"
#include "domain/proxy_profile.h"

namespace tolvanic {

class NodeSwitchingService : public Actor, public std::enable_shared_from_this<NodeSwitchingService> {
 public:
  NodeSwitchingService(Strand strand, const PrototypeCoordinatorCollaborators& collaborators,
                       std::shared_ptr<MailboxSyncService> mailboxSync);

  /// Throws NodeRotationError, a store error, or CancellationError when `cancellation` fired while the gate was
  /// awaited.
  asio::awaitable<void> rotateAccountNode(Uuid accountID, CancellationToken cancellation);
  /// Never fails: a missing account, a cancellation and every failure (logged) come back as a cacheFallback.
  asio::awaitable<MailWorkspaceRefreshResult> activateAccountSelection(Uuid accountID, CancellationToken cancellation);
  asio::awaitable<void> updateAccountProxyBinding(Uuid accountID, std::optional<double> rotationInterval);
  asio::awaitable<std::vector<SchedulableAccount>> schedulableAccounts();

  // On the strand.
  /// The gate of the profile, made on first use and kept while the coordinator lives.
  std::shared_ptr<ProfileNodeOperationGate> profileNodeOperationGate(const Uuid& profileID);
  std::set<Uuid> gatedProfileIDs() const;

 private:
  // One change of a profile's active node: the profile as loaded, its bound accounts in store order, and the node to
  // move to and the node it leaves (either may be absent).
  struct NodeSwitch {
    ProxyProfile profile;
    std::vector<MailAccount> bound;
    std::optional<std::string> target;
    std::optional<std::string> previous;
  };

  asio::awaitable<void> rotateAccountNodeOnStrand(Uuid accountID, CancellationToken cancellation);
  asio::awaitable<void> rotateAccountNodeLocked(Uuid accountID);
  asio::awaitable<void> switchActiveNode(NodeSwitch change);
  // The store's write and the re-synchronisations of a switch; what fails is rolled back by the caller.
  asio::awaitable<void> moveToTarget(NodeSwitch change);
  // Always throws: rotationFailed carrying `failure`'s description, or rollbackFailed.
  asio::awaitable<void> rollBackNodeSwitch(NodeSwitch change, std::exception_ptr failure);
  // Brings one account onto its bound node: a fresh route, a connection at the current runtime epoch, an INBOX
  // reconciliation, and its new mail handed on.
  asio::awaitable<void> resyncAfterNodeChange(MailAccount account);
  // An account whose node is not (or no longer) its profile's active one: no mail traffic, so its INBOX watch, its
  // route and its mail sessions end.
  asio::awaitable<void> holdBack(MailAccount account);
  asio::awaitable<MailWorkspaceRefreshResult> activateAccountSelectionOnStrand(Uuid accountID,
                                                                               CancellationToken cancellation);
  // The selection's work up to its answer; its failures are answered by the caller.
  asio::awaitable<MailWorkspaceRefreshResult> activateSelection(Uuid accountID, CancellationToken cancellation);
  // Under the profile's gate only: the account's INBOX sync, the profile's active node left as it is. Throws
  // MailWorkspaceAccountActivationUnavailableError for an account that is gone or unbound or whose profile is gone,
  // or a store error.
  asio::awaitable<MailWorkspaceRefreshResult> selectAccountNode(Uuid accountID, CancellationToken cancellation);
  asio::awaitable<void> updateAccountProxyBindingOnStrand(Uuid accountID, std::optional<double> rotationInterval);
  asio::awaitable<std::vector<SchedulableAccount>> schedulableAccountsOnStrand();

  const std::shared_ptr<AccountPersisting> accounts_;
  const std::shared_ptr<ProxySessionPreparing> runtime_;
  const std::shared_ptr<MailAccountConnecting> client_;
  const std::shared_ptr<InboxSyncing> sync_;
  const NewMailEventHandler newMailEventHandler_;
  const std::shared_ptr<MailboxSyncService> mailboxSync_;

  std::map<Uuid, std::shared_ptr<ProfileNodeOperationGate>> profileNodeOperationGates_;
};

}  // namespace tolvanic
