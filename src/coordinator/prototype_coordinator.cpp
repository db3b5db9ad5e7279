#include "coordinator/prototype_coordinator.h"

#include <utility>

#include "common/text.h"

namespace tolvanic {

std::optional<std::string> trimmedNonEmptyString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = trimWhitespaceAndNewlines(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

PrototypeCoordinator::LatencyError::LatencyError(Kind kind)
    : std::runtime_error("PrototypeCoordinator.LatencyError.latencyServiceUnavailable"), kind_(kind) {}

PrototypeCoordinator::LatencyError PrototypeCoordinator::LatencyError::latencyServiceUnavailable() {
  return LatencyError(Kind::latencyServiceUnavailable);
}

std::shared_ptr<PrototypeCoordinator> PrototypeCoordinator::create(const asio::any_io_executor& executor,
                                                                   PrototypeCoordinatorCollaborators collaborators) {
  const auto& c = collaborators;
  if (!c.accounts || !c.credentials || !c.runtime || !c.client || !c.sync || !c.messages || !c.newMailEventHandler ||
      !c.now)
    throw std::invalid_argument(
        "PrototypeCoordinator needs its account store, credential store, proxy runtime, mail "
        "client, sync, message cache, new-mail handler and clock");
  return std::shared_ptr<PrototypeCoordinator>(new PrototypeCoordinator(executor, std::move(collaborators)));
}

PrototypeCoordinator::PrototypeCoordinator(const asio::any_io_executor& executor, PrototypeCoordinatorCollaborators c)
    : Actor(executor),
      accounts_(std::move(c.accounts)),
      credentials_(std::move(c.credentials)),
      runtime_(std::move(c.runtime)),
      client_(std::move(c.client)),
      sync_(std::move(c.sync)),
      messages_(std::move(c.messages)),
      latencyService_(std::move(c.latencyService)),
      mailboxStore_(std::move(c.mailboxStore)),
      mailboxDiscoveryOverride_(std::move(c.mailboxDiscoveryOverride)),
      operations_(std::move(c.operations)),
      messageQueries_(std::move(c.messageQueries)),
      newMailEventHandler_(std::move(c.newMailEventHandler)),
      now_(std::move(c.now)),
      sleeper_(c.sleeper ? *c.sleeper : steadyTimerSleeper()) {}

MailTunnelEndpoints PrototypeCoordinator::mailTunnelEndpoints(const MailAccount& account) {
  auto direct = [](MailProtocol protocol, const MailServerConfig& server) {
    return MailTunnelEndpoint{protocol, server.host, server.port, server.host, server.port, server.host};
  };
  return {{MailProtocol::imap, direct(MailProtocol::imap, account.incoming)},
          {MailProtocol::smtp, direct(MailProtocol::smtp, account.outgoing)}};
}

asio::awaitable<std::optional<Uuid>> PrototypeCoordinator::firstAccountID() {
  return runOnStrand([self = shared_from_this()]() -> asio::awaitable<std::optional<Uuid>> {
    auto accounts = co_await self->accounts_->loadAccounts();
    if (accounts.empty()) co_return std::nullopt;
    co_return accounts.front().id;
  });
}

asio::awaitable<std::vector<MailAccount>> PrototypeCoordinator::loadAccounts() {
  return loadAccounts(CancellationToken());
}

asio::awaitable<std::vector<MailAccount>> PrototypeCoordinator::loadAccounts(CancellationToken cancellation) {
  return runOnStrand([self = shared_from_this(), cancellation]() -> asio::awaitable<std::vector<MailAccount>> {
    cancellation.throwIfCancelled();
    co_return co_await self->accounts_->loadAccounts();
  });
}

asio::awaitable<std::vector<ProxyProfile>> PrototypeCoordinator::loadProxyProfiles() {
  return runOnStrand([self = shared_from_this()]() -> asio::awaitable<std::vector<ProxyProfile>> {
    co_return co_await self->accounts_->loadProxyProfiles();
  });
}

asio::awaitable<void> PrototypeCoordinator::saveProxyProfile(ProxyProfile profile) {
  return runOnStrand([self = shared_from_this(), profile = std::move(profile)]() mutable -> asio::awaitable<void> {
    co_await self->accounts_->saveProxyProfile(std::move(profile));
  });
}

asio::awaitable<void> PrototypeCoordinator::deleteProxyProfile(Uuid profileID) {
  return runOnStrand([self = shared_from_this(), profileID]() -> asio::awaitable<void> {
    co_await self->accounts_->deleteProxyProfile(profileID);
  });
}

asio::awaitable<void> PrototypeCoordinator::stopAllProxySessions() {
  return runOnStrand(
      [self = shared_from_this()]() -> asio::awaitable<void> { co_await self->runtime_->stopAllSessions(); });
}

asio::awaitable<bool> PrototypeCoordinator::isAccountNodeActive(MailAccount account) {
  return runOnStrand([self = shared_from_this(), account = std::move(account)]() -> asio::awaitable<bool> {
    if (!account.proxyBinding) co_return true;
    std::optional<ProxyProfile> profile;
    try {
      profile = co_await self->accounts_->loadProxyProfile(account.proxyBinding->profileID);
    } catch (const CancellationError&) {
      throw;
    } catch (...) {
      // An unreadable profile lets the account through: it still connects only through its own bound node.
      co_return true;
    }
    if (!profile) co_return true;
    co_return profile->isActiveNode(account.proxyBinding->selectedNodeName);
  });
}

asio::awaitable<NodePingResult> PrototypeCoordinator::measureNodeLatency(ProxyProfile profile, std::string nodeName) {
  return runOnStrand([self = shared_from_this(), profile = std::move(profile),
                      nodeName = std::move(nodeName)]() mutable -> asio::awaitable<NodePingResult> {
    if (!self->latencyService_) throw LatencyError::latencyServiceUnavailable();
    co_return co_await self->latencyService_->measureNodeLatency(std::move(profile), std::move(nodeName));
  });
}

void PrototypeCoordinator::wireOutbox(std::shared_ptr<OutboxCaching> outbox, std::shared_ptr<OutboxDraining> drain) {
  outboxWiring_.install(std::move(outbox), std::move(drain));
}

asio::awaitable<PrototypeCoordinator::StateSummary> PrototypeCoordinator::stateSummary() {
  return callOnStrand([self = shared_from_this()] {
    StateSummary summary;
    for (const auto& [id, loop] : self->watchLoops_) {
      summary.watchedAccountIDs.insert(id);
      if (loop.reconcileDebounce || loop.reconcileInFlight) summary.idleReconcilePendingAccountIDs.insert(id);
    }
    summary.idleUnsupportedAccountIDs = self->idleUnsupportedAccountIDs_;
    summary.watchGeneration = self->watchGeneration_;
    summary.saveDraftInFlightAccountIDs = self->saveDraftInFlightAccountIDs_;
    for (const auto& [id, gate] : self->profileNodeOperationGates_) summary.gatedProfileIDs.insert(id);
    for (const auto& [id, record] : self->lastCatalogDiagnosticsByAccount_)
      summary.catalogDiagnosticsAccountIDs.insert(id);
    summary.outboxInstalled = self->outboxWiring_.isInstalled();
    return summary;
  });
}

}  // namespace tolvanic
