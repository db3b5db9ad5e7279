// The coordinator's changes of a profile's active node: the gate, rotation, the switch with its rollback, the
// re-synchronisation of one account, and the rotation setting.

#include <cmath>
#include <set>
#include <utility>

#include "common/error_description.h"
#include "coordinator/coordinator_notifications.h"
#include "coordinator/coordinator_routes.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "coordinator_faces/node_rotation_error.h"
#include "coordinator/node_rotation_pool.h"
#include "coordinator/node_switching_service.h"

#include "async/attempt.h"
#include "domain/message_query.h"

namespace tolvanic {
namespace {

// The profile went away between loading it and writing its active node.
class ProxyProfileGoneError : public std::runtime_error {
 public:
  ProxyProfileGoneError() : std::runtime_error("the proxy profile no longer exists") {}
};

}  // namespace

NodeSwitchingService::NodeSwitchingService(Strand strand, const PrototypeCoordinatorCollaborators& c,
                                           std::shared_ptr<MailboxSyncService> mailboxSync)
    : Actor(std::move(strand)),
      accounts_(c.accounts),
      runtime_(c.runtime),
      client_(c.client),
      sync_(c.sync),
      newMailEventHandler_(c.newMailEventHandler),
      mailboxSync_(std::move(mailboxSync)) {}

std::set<Uuid> NodeSwitchingService::gatedProfileIDs() const {
  std::set<Uuid> ids;
  for (const auto& [id, gate] : profileNodeOperationGates_) ids.insert(id);
  return ids;
}

std::shared_ptr<ProfileNodeOperationGate> NodeSwitchingService::profileNodeOperationGate(const Uuid& profileID) {
  auto& gate = profileNodeOperationGates_[profileID];
  if (!gate) gate = std::make_shared<ProfileNodeOperationGate>();
  return gate;
}

asio::awaitable<void> NodeSwitchingService::rotateAccountNode(Uuid accountID, CancellationToken cancellation) {
  return runOnStrand(&NodeSwitchingService::rotateAccountNodeOnStrand, accountID, std::move(cancellation));
}

asio::awaitable<void> NodeSwitchingService::rotateAccountNodeOnStrand(Uuid accountID, CancellationToken cancellation) {
  const auto account = co_await accounts_->loadAccount(accountID);
  if (!account || !account->proxyBinding) throw NodeRotationError::noRotatablePool();
  auto gate = profileNodeOperationGate(account->proxyBinding->profileID);
  auto hold = co_await gate->acquire();  // given back on every way out
  cancellation.throwIfCancelled();
  co_await rotateAccountNodeLocked(accountID);
}

asio::awaitable<void> NodeSwitchingService::rotateAccountNodeLocked(Uuid accountID) {
  // Everything is read again: the gate may have been waited for while another switch changed it.
  const auto account = co_await accounts_->loadAccount(accountID);
  if (!account || !account->proxyBinding) throw NodeRotationError::noRotatablePool();
  const auto profile = co_await accounts_->loadProxyProfile(account->proxyBinding->profileID);
  if (!profile || profile->source.isManual()) throw NodeRotationError::noRotatablePool();
  const auto all = co_await accounts_->loadAccounts();

  NodeSwitch change;
  change.bound = boundAccounts(all, profile->id);
  change.previous = profile->activeNodeName ? profile->activeNodeName : account->proxyBinding->selectedNodeName;
  change.target = nextRotationNode(rotationPool(change.bound), change.previous);
  if (!change.target) throw NodeRotationError::noRotatablePool();
  change.profile = *profile;
  co_await switchActiveNode(std::move(change));
}

asio::awaitable<void> NodeSwitchingService::switchActiveNode(NodeSwitch change) {
  for (const auto& account : change.bound) co_await mailboxSync_->stopInboxWatch(account.id);

  auto move = moveToTarget(change);
  const auto moved = co_await attempt(std::move(move));
  if (moved.error) co_await rollBackNodeSwitch(std::move(change), moved.error);

  // The accounts left off the active node are held back from here on: their routes end now.
  for (const auto& account : change.bound) {
    if (isOnNode(account, change.target)) continue;
    co_await endAccountRoute(runtime_, client_, account);
  }
  for (const auto& account : change.bound) postAccountDidRotate(account.id);
}

asio::awaitable<void> NodeSwitchingService::moveToTarget(NodeSwitch change) {
  // Only the active node is written, in one store transaction: a rename or node-list refresh made since the profile
  // was loaded stays.
  const bool written = co_await accounts_->setProxyProfileActiveNode(change.profile.id, change.target);
  if (!written) throw ProxyProfileGoneError();
  for (const auto& account : change.bound) {
    if (!isOnNode(account, change.target)) continue;
    co_await resyncAfterNodeChange(account);
    mailboxSync_->ensureInboxWatch(account.id);
  }
}

asio::awaitable<void> NodeSwitchingService::rollBackNodeSwitch(NodeSwitch change, std::exception_ptr failure) {
  // The accounts are still brought back when the write fails; the caller hears of the first failure.
  auto restore = accounts_->setProxyProfileActiveNode(change.profile.id, change.profile.activeNodeName);
  co_await attempt(std::move(restore));
  for (const auto& account : change.bound) {
    if (isOnNode(account, change.target)) co_await holdBack(account);
  }
  for (const auto& account : change.bound) {
    if (!isOnNode(account, change.previous)) continue;
    auto resync = resyncAfterNodeChange(account);
    const auto resynced = co_await attempt(std::move(resync));
    if (resynced.error) throw NodeRotationError::rollbackFailed();
    mailboxSync_->ensureInboxWatch(account.id);
  }
  throw NodeRotationError::rotationFailed(errorDescription(failure));
}

asio::awaitable<void> NodeSwitchingService::resyncAfterNodeChange(MailAccount account) {
  if (!account.proxyBinding) throw NodeRotationError::noRotatablePool();
  const auto profile = co_await accounts_->loadProxyProfile(account.proxyBinding->profileID);
  if (!profile) throw NodeRotationError::noRotatablePool();
  // A switch signs no held account in: it stays held, and says so, until the user asks. Its server refusing the
  // sign-in now holds it the same way; the node answered, so neither fails the switch.
  if (const auto held = mailboxSync_->signInHolds().refusal(account.id)) {
    postDidSyncMailbox(account.id, "INBOX", held->status);
    co_return;
  }
  // Always a fresh route, so that the connection goes through the node now bound rather than the old one.
  co_await runtime_->stopSession(account.id);
  auto tunnels = co_await runtime_->prepareSession(account, *profile, account.proxyBinding->selectedNodeName);
  const auto epoch = co_await runtime_->runtimeEpoch(account.id);
  // No token: a switch once begun runs to its end or to its rollback.
  const CancellationToken never;
  auto connect = client_->connect(account, std::move(tunnels), epoch, never);
  auto signIn = mailboxSync_->signInAndTell(account.id, std::move(connect), never);
  const auto signedIn = co_await std::move(signIn);
  if (signedIn.held) {
    postDidSyncMailbox(account.id, "INBOX", signedIn.held->status);
    co_return;
  }
  if (signedIn.refused) co_return;
  if (signedIn.failure) std::rethrow_exception(signedIn.failure);
  const auto reconciliation = co_await sync_->reconcileInbox(account.id);
  auto fresh = reconciliation.newUnreadMessages();
  if (fresh.empty()) co_return;
  NewMailEvent event{AccountDisplayMetadata::forAccount(account), std::move(fresh)};
  co_await newMailEventHandler_(std::move(event));
}

asio::awaitable<void> NodeSwitchingService::updateAccountProxyBinding(Uuid accountID,
                                                                      std::optional<double> rotationInterval) {
  return runOnStrand(&NodeSwitchingService::updateAccountProxyBindingOnStrand, accountID, rotationInterval);
}

asio::awaitable<void> NodeSwitchingService::updateAccountProxyBindingOnStrand(Uuid accountID,
                                                                              std::optional<double> rotationInterval) {
  const auto account = co_await accounts_->loadAccount(accountID);
  if (!account || !account->proxyBinding) co_return;
  auto profile = co_await accounts_->loadProxyProfile(account->proxyBinding->profileID);
  if (!profile) co_return;
  if (rotationInterval && *rotationInterval > 0) {  // false for NaN
    profile->rotationInterval = rotationInterval;
    if (!profile->activeNodeName) profile->activeNodeName = account->proxyBinding->selectedNodeName;
  } else {
    profile->rotationInterval.reset();
    profile->activeNodeName.reset();
  }
  const auto saved = *profile;
  co_await accounts_->saveProxyProfile(std::move(*profile));
  // Rotation turned on holds back every account of the profile on another node: its mail traffic ends now, not at
  // the next switch (its INBOX watch, its mail sessions and its route).
  const auto all = co_await accounts_->loadAccounts();
  for (const auto& bound : boundAccounts(all, saved.id)) {
    if (saved.isActiveNode(bound.proxyBinding->selectedNodeName) || !saved.activeNodeName) continue;
    co_await holdBack(bound);
    // Nothing needs asking: every place that tells the account says at once why it carries no mail now, as its
    // next sync would.
    postDidSyncMailbox(bound.id, "INBOX",
                       MailWorkspaceRefreshStatus::cacheFallback(
                           nodeNotActiveReason(bound.proxyBinding->selectedNodeName, *saved.activeNodeName)));
  }
}

asio::awaitable<void> NodeSwitchingService::holdBack(MailAccount account) {
  co_await mailboxSync_->stopInboxWatch(account.id);
  co_await endAccountRoute(runtime_, client_, std::move(account));
}

asio::awaitable<std::vector<SchedulableAccount>> NodeSwitchingService::schedulableAccounts() {
  return runOnStrand(&NodeSwitchingService::schedulableAccountsOnStrand);
}

asio::awaitable<std::vector<SchedulableAccount>> NodeSwitchingService::schedulableAccountsOnStrand() {
  auto load = accounts_->loadAccounts();
  const auto loaded = co_await attempt(std::move(load));
  if (loaded.error) co_return std::vector<SchedulableAccount>{};
  const auto& accounts = *loaded.value;
  std::set<Uuid> claimed;
  std::vector<SchedulableAccount> result;
  for (const auto& account : accounts) {
    SchedulableAccount entry{account.id, std::nullopt};
    if (account.proxyBinding) {
      auto load = accounts_->loadProxyProfile(account.proxyBinding->profileID);
      auto read = co_await attempt(std::move(load));
      const auto profile = read.value ? std::move(*read.value) : std::nullopt;
      // One schedule per rotatable profile, through its first account, whether or not the profile has an
      // interval: rotating acts on every account of the profile at once.
      if (profile && !profile->source.isManual() && claimed.insert(profile->id).second)
        entry.effectiveRotationInterval = profile->effectiveRotationInterval();
    }
    result.push_back(entry);
  }
  co_return result;
}

}  // namespace tolvanic
