/*
 * Decides how an account reaches its mail servers and whether work on that route may go on. An
 * unbound account gets endpoints made from its own settings; a bound one gets those of a session
 * prepared by the proxy runtime. Long work takes the registry's generation first and compares it
 * again after its awaits, before touching the route.
 */
#include "coordinator/coordinator_routes.h"

#include <utility>

#include "async/attempt.h"
#include "coordinator/operation_generation.h"
#include "mailengine/mail_engine_error.h"

namespace tolvanic {

MailTunnelEndpoints directTunnelEndpoints(const MailAccount& account) {
  // With no tunnel between, both host and port pairs are the server's: host h and port 993 give h,
  // 993, h, 993 and the TLS name h.
  auto direct = [](MailProtocol protocol, const MailServerConfig& server) {
    return MailTunnelEndpoint{protocol, server.host, server.port, server.host, server.port, server.host};
  };
  return {{MailProtocol::imap, direct(MailProtocol::imap, account.incoming)},
          {MailProtocol::smtp, direct(MailProtocol::smtp, account.outgoing)}};
}

asio::awaitable<bool> accountNodeIsActive(std::shared_ptr<AccountPersisting> accounts, MailAccount account) {
  const auto inactive = co_await inactiveAccountNode(std::move(accounts), std::move(account));
  co_return !inactive;
}

asio::awaitable<std::optional<InactiveAccountNode>> inactiveAccountNode(std::shared_ptr<AccountPersisting> accounts,
                                                                        MailAccount account) {
  if (!account.proxyBinding) co_return std::nullopt;
  auto load = accounts->loadProxyProfile(account.proxyBinding->profileID);
  auto profile = co_await attempt(std::move(load));
  // A cancellation must not pass for an unreadable profile, or the cancelled work would go on to
  // connect.
  if (isCancellationError(profile.error)) std::rethrow_exception(profile.error);
  // An unreadable profile lets the account through: it still connects only through its own bound node.
  if (profile.error || !*profile.value) co_return std::nullopt;
  const auto& bound = account.proxyBinding->selectedNodeName;
  if ((*profile.value)->isActiveNode(bound)) co_return std::nullopt;
  co_return InactiveAccountNode{bound, (*profile.value)->activeNodeName.value_or("")};
}

asio::awaitable<MailTunnelEndpoints> boundTunnels(std::shared_ptr<AccountPersisting> accounts,
                                                  std::shared_ptr<ProxySessionPreparing> runtime, MailAccount account,
                                                  std::string missingProfileLabel, bool judgeNode,
                                                  CancellationToken cancellation) {
  // Needs a bound account, as the binding is read unchecked. It is a copy because the account is
  // moved into prepareSession in the same call that passes the node's name.
  const auto binding = *account.proxyBinding;
  const auto profile = co_await accounts->loadProxyProfile(binding.profileID);
  // Stricter than inactiveAccountNode: here a missing profile is an error and a failed load is
  // thrown on, since no session can be prepared without the profile.
  if (!profile) throw MailEngineError::noConnectedSession(std::move(missingProfileLabel));
  if (judgeNode && !profile->isActiveNode(binding.selectedNodeName))
    throw MailEngineError::accountNodeInactive(binding.selectedNodeName, profile->activeNodeName);
  co_return co_await runtime->prepareSession(std::move(account), *profile, binding.selectedNodeName, cancellation);
}

std::optional<std::uint64_t> routeGeneration(const std::shared_ptr<AccountOperationRegistry>& operations,
                                             const Uuid& accountID) {
  if (!operations) return std::nullopt;
  return operationGeneration(*operations, accountID);
}

bool routeStillWanted(const std::shared_ptr<AccountOperationRegistry>& operations, const Uuid& accountID,
                      std::optional<std::uint64_t> generation) {
  if (!operations) return true;
  // Both tests are needed: the first fails while the account is not active, the second when it is
  // active again but under a newer generation, say 5 for work begun at 4.
  return operations->isActive(accountID) && operationGeneration(*operations, accountID) == generation;
}

asio::awaitable<void> endAccountRoute(std::shared_ptr<ProxySessionPreparing> runtime,
                                      std::shared_ptr<MailAccountConnecting> client, MailAccount account) {
  // Also for an account without a binding now: a route of an earlier binding would otherwise stay.
  co_await runtime->stopSession(account.id);
  // The mail sessions are closed after the proxy session beneath them has been stopped.
  co_await client->disconnect(account.id);
}

}  // namespace tolvanic
