#pragma once

#include <asio/awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "async/clock.h"
#include "domain/mail_account.h"
#include "domain/mail_workspace_refresh.h"
#include "domain/mailbox_operation_failure.h"
#include "proxy/proxy_runtime_manager.h"
#include "store/account_repository.h"

namespace tolvanic {

// A failed connect of an account, classified for the user, with what the account's loopback relay learnt of it.
struct ConnectFailure {
  MailboxOperationFailure failureClass = MailboxOperationFailure::unknown;
  // The relay accepts the mail client's connection before it dials the node, so the client sees only a closed or
  // silent connection; what the node did (or did not) answer is asked of the relay with the connection's ports.
  std::optional<RelayFailureRecord> relay;
};

// authenticationRequired when the server refused the sign-in; proxyUnavailable when the relay found the node silent
// or refusing, when the account's proxy failed, or when its manual node does not answer a greeting; offline when the
// node said it could not reach the server; otherwise the error's own class.
asio::awaitable<ConnectFailure> classifyConnectFailure(std::exception_ptr failure, MailAccount account,
                                                       std::shared_ptr<AccountPersisting> accounts,
                                                       std::shared_ptr<ProxySessionPreparing> runtime,
                                                       Sleeper& sleeper);

// What the account's node had to do with a connection that broke or went silent once open (a sync's, a
// discovery's): absent unless the node is gone, silent or refusing, or its relay knows more.
asio::awaitable<std::optional<ConnectFailure>> nodeFailureOfLostConnection(
    std::exception_ptr failure, MailAccount account, std::shared_ptr<AccountPersisting> accounts,
    std::shared_ptr<ProxySessionPreparing> runtime, Sleeper& sleeper);

// Whether the account's manual node answers a greeting now; absent when there is no such node to ask (a direct
// account, a node of the proxy engine, a profile that cannot be read).
asio::awaitable<std::optional<bool>> manualNodeAnswers(MailAccount account, std::shared_ptr<AccountPersisting> accounts,
                                                       Sleeper& sleeper);

// Whether the account's node answers now: a manual node a greeting, an engine's node the engine's own delay test;
// absent when there is no node to ask or nothing could be told.
asio::awaitable<std::optional<bool>> routeNodeAnswers(MailAccount account, std::shared_ptr<AccountPersisting> accounts,
                                                      std::shared_ptr<ProxySessionPreparing> runtime, Sleeper& sleeper);

// Whether the account's node does not answer now: false for a direct account, one that is gone, or a node that
// answers or cannot be asked.
asio::awaitable<bool> accountNodeSilent(Uuid accountID, std::shared_ptr<AccountPersisting> accounts,
                                        std::shared_ptr<ProxySessionPreparing> runtime, Sleeper& sleeper);

// The name a route's failure texts give the account's proxy: its node, or the profile when it names none.
std::string shownProxyName(const AccountProxyBinding& binding);

// The server itself refused the sign-in: the account's route reached it and works.
bool isRefusedSignIn(const std::exception_ptr& failure);

// The cached mail stands: the server refused the sign-in, with its answer.
MailWorkspaceRefreshStatus signInRefusedStatus(const std::exception_ptr& error);

// The cached mail stands, with the reason of `failure` (classifyConnectFailure's answer): a refused sign-in, the
// account's proxy named with what it did, or the connect's own error.
MailWorkspaceRefreshStatus connectFailureStatus(const ConnectFailure& failure, const MailAccount& account,
                                                const std::exception_ptr& error);
MailWorkspaceRefreshStatus connectFailureStatus(MailboxOperationFailure failure, const MailAccount& account,
                                                const std::exception_ptr& error);

}  // namespace tolvanic
