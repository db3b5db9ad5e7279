#pragma once
// How the coordinator's parts find an account's route to its mail servers: the direct route of an unbound account,
// whether a bound account's node is the active one, and the tunnels of a bound account's proxy session.

#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "coordinator/account_operation_registry.h"
#include "domain/mail_account.h"
#include "domain/mail_tunnel_endpoint.h"
#include "mailengine/mail_account_connecting.h"
#include "proxy/proxy_runtime_manager.h"
#include "store/account_repository.h"

namespace tolvanic {

/// The direct route of an account without a proxy binding: each protocol dials its server's host and port, and the
/// TLS name is that host. Connection security plays no part.
MailTunnelEndpoints directTunnelEndpoints(const MailAccount& account);

/// Whether the account may reach its mail servers now: a direct account, an unreadable or missing profile, a manual
/// profile or one with no active node all count as active; otherwise the account's node must be the profile's active
/// node. Reads the profile on every call; fails only on cancellation.
asio::awaitable<bool> accountNodeIsActive(std::shared_ptr<AccountPersisting> accounts, MailAccount account);

/// An account kept from its servers by its profile's active node: the account's node (absent when bound without
/// one) and the profile's active node.
struct InactiveAccountNode {
  std::optional<std::string> boundNode;
  std::string activeNode;
};
/// Why accountNodeIsActive is false, read the same way; nothing when it is true.
asio::awaitable<std::optional<InactiveAccountNode>> inactiveAccountNode(std::shared_ptr<AccountPersisting> accounts,
                                                                        MailAccount account);

/// The tunnels of a bound account: its profile (none: noConnectedSession(missingProfileLabel)), its node judged
/// against the profile's active node when asked (accountNodeInactive), then the prepared session.
asio::awaitable<MailTunnelEndpoints> boundTunnels(std::shared_ptr<AccountPersisting> accounts,
                                                  std::shared_ptr<ProxySessionPreparing> runtime, MailAccount account,
                                                  std::string missingProfileLabel, bool judgeNode,
                                                  CancellationToken cancellation);

/// The registry generation work on the account starts from (absent without a registry). Read it before any await
/// of the work, so that a deletion running to its end at the first await is seen.
std::optional<std::uint64_t> routeGeneration(const std::shared_ptr<AccountOperationRegistry>& operations,
                                             const Uuid& accountID);
/// Whether work begun at `generation` may still touch the account's route and sessions: no deletion or
/// re-authentication began since.
bool routeStillWanted(const std::shared_ptr<AccountOperationRegistry>& operations, const Uuid& accountID,
                      std::optional<std::uint64_t> generation);

/// Ends the account's route: its proxy session and its mail sessions.
asio::awaitable<void> endAccountRoute(std::shared_ptr<ProxySessionPreparing> runtime,
                                      std::shared_ptr<MailAccountConnecting> client, MailAccount account);

}  // namespace tolvanic
