// The coordinator's changes of a profile's active node: the gate, rotation, the switch with its rollback, the
// re-synchronisation of one account, and the rotation setting.

#include <cmath>
#include <set>
#include <utility>

#include "common/error_description.h"
#include "coordinator/coordinator_notifications.h"
#include "coordinator/node_rotation_error.h"
#include "coordinator/node_rotation_pool.h"
#include "coordinator/prototype_coordinator.h"
#include "domain/message_query.h"

namespace tolvanic {
namespace {

// The profile went away between loading it and writing its active node.
class ProxyProfileGoneError : public std::runtime_error {
 public:
  ProxyProfileGoneError() : std::runtime_error("the proxy profile no longer exists") {}
};

}  // namespace

std::shared_ptr<ProfileNodeOperationGate> PrototypeCoordinator::profileNodeOperationGate(const Uuid& profileID) {
  auto& gate = profileNodeOperationGates_[profileID];
  if (!gate) gate = std::make_shared<ProfileNodeOperationGate>();
  return gate;
}

asio::awaitable<void> PrototypeCoordinator::rotateAccountNode(Uuid accountID) {
  return rotateAccountNode(accountID, CancellationToken());
}

asio::awaitable<void> PrototypeCoordinator::rotateAccountNode(Uuid accountID, CancellationToken cancellation) {
  return runOnStrand(&PrototypeCoordinator::rotateAccountNodeOnStrand, accountID, std::move(cancellation));
}

asio::awaitable<void> PrototypeCoordinator::rotateAccountNodeOnStrand(Uuid accountID, CancellationToken cancellation) {
  const auto account = co_await accounts_->loadAccount(accountID);
  if (!account || !account->proxyBinding) throw NodeRotationError::noRotatablePool();
  auto gate = profileNodeOperationGate(account->proxyBinding->profileID);
  auto hold = co_await gate->acquire();  // given back on every way out
  cancellation.throwIfCancelled();
  co_await rotateAccountNodeLocked(accountID);
}

asio::awaitable<void> PrototypeCoordinator::rotateAccountNodeLocked(Uuid accountID) {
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

asio::awaitable<void> PrototypeCoordinator::switchActiveNode(NodeSwitch change) {
  for (const auto& account : change.bound) co_await stopInboxWatch(account.id);

  std::exception_ptr failure;
  try {
    // Only the active node is written, in one store transaction: a rename or node-list refresh made since the
    // profile was loaded stays.
    const bool written = co_await accounts_->setProxyProfileActiveNode(change.profile.id, change.target);
    if (!written) throw ProxyProfileGoneError();
    if (change.selected) {
      co_await resyncAfterNodeChange(*change.selected);
      ensureInboxWatch(change.selected->id);
    }
    for (const auto& account : change.bound) {
      if (!isOnNode(account, change.target)) continue;
      if (change.selected && account.id == change.selected->id) continue;
      co_await resyncAfterNodeChange(account);
      ensureInboxWatch(account.id);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_await rollBackNodeSwitch(std::move(change), failure);

  for (const auto& account : change.bound) {
    if (isOnNode(account, change.target)) continue;
    co_await runtime_->stopSession(account.id);
    co_await client_->disconnect(account.id);
  }
  for (const auto& account : change.bound) postAccountDidRotate(account.id);
}

asio::awaitable<void> PrototypeCoordinator::rollBackNodeSwitch(NodeSwitch change, std::exception_ptr failure) {
  try {
    co_await accounts_->setProxyProfileActiveNode(change.profile.id, change.profile.activeNodeName);
  } catch (...) {
    // The accounts are still brought back; the caller hears of the first failure.
  }
  for (const auto& account : change.bound) {
    if (!isOnNode(account, change.target)) continue;
    co_await stopInboxWatch(account.id);
    co_await runtime_->stopSession(account.id);
    co_await client_->disconnect(account.id);
  }
  for (const auto& account : change.bound) {
    if (!isOnNode(account, change.previous)) continue;
    bool resynced = true;
    try {
      co_await resyncAfterNodeChange(account);
    } catch (...) {
      resynced = false;
    }
    if (!resynced) throw NodeRotationError::rollbackFailed();
    ensureInboxWatch(account.id);
  }
  throw NodeRotationError::rotationFailed(errorDescription(failure));
}

asio::awaitable<void> PrototypeCoordinator::resyncAfterNodeChange(MailAccount account) {
  if (!account.proxyBinding) throw NodeRotationError::noRotatablePool();
  const auto profile = co_await accounts_->loadProxyProfile(account.proxyBinding->profileID);
  if (!profile) throw NodeRotationError::noRotatablePool();
  // Always a fresh route, so that the connection goes through the node now bound rather than the old one.
  co_await runtime_->stopSession(account.id);
  auto tunnels = co_await runtime_->prepareSession(account, *profile, account.proxyBinding->selectedNodeName);
  const auto epoch = co_await runtime_->runtimeEpoch(account.id);
  // No token: a switch once begun runs to its end or to its rollback.
  co_await client_->connect(account, std::move(tunnels), epoch);
  const auto reconciliation = co_await sync_->reconcileInbox(account.id);
  auto fresh = reconciliation.newUnreadMessages();
  if (fresh.empty()) co_return;
  NewMailEvent event{AccountDisplayMetadata::forAccount(account), std::move(fresh)};
  co_await newMailEventHandler_(std::move(event));
}

asio::awaitable<void> PrototypeCoordinator::updateAccountProxyBinding(Uuid accountID,
                                                                      std::optional<double> rotationInterval) {
  return runOnStrand(&PrototypeCoordinator::updateAccountProxyBindingOnStrand, accountID, rotationInterval);
}

asio::awaitable<void> PrototypeCoordinator::updateAccountProxyBindingOnStrand(Uuid accountID,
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
  co_await accounts_->saveProxyProfile(std::move(*profile));
}

asio::awaitable<std::vector<SchedulableAccount>> PrototypeCoordinator::schedulableAccounts() {
  return runOnStrand(&PrototypeCoordinator::schedulableAccountsOnStrand);
}

asio::awaitable<std::vector<SchedulableAccount>> PrototypeCoordinator::schedulableAccountsOnStrand() {
  std::vector<MailAccount> accounts;
  try {
    accounts = co_await accounts_->loadAccounts();
  } catch (...) {
    co_return std::vector<SchedulableAccount>{};
  }
  std::set<Uuid> claimed;
  std::vector<SchedulableAccount> result;
  for (const auto& account : accounts) {
    SchedulableAccount entry{account.id, std::nullopt};
    if (account.proxyBinding) {
      std::optional<ProxyProfile> profile;
      try {
        profile = co_await accounts_->loadProxyProfile(account.proxyBinding->profileID);
      } catch (...) {
        profile.reset();
      }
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
