#pragma once
// How the coordinator's parts find an account's route to its mail servers: the direct route of an unbound account,
// whether a bound account's node is the active one, and the tunnels of a bound account's proxy session.

#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "domain/mail_account.h"
#include "domain/mail_tunnel_endpoint.h"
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

/// The tunnels of a bound account: its profile (none: noConnectedSession(missingProfileLabel)), its node judged
/// against the profile's active node when asked (accountNodeInactive), then the prepared session.
asio::awaitable<MailTunnelEndpoints> boundTunnels(std::shared_ptr<AccountPersisting> accounts,
                                                  std::shared_ptr<ProxySessionPreparing> runtime, MailAccount account,
                                                  std::string missingProfileLabel, bool judgeNode,
                                                  CancellationToken cancellation);

}  // namespace tolvanic
