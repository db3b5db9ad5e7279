#pragma once

#include <asio/awaitable.hpp>

#include <exception>
#include <memory>

#include "async/clock.h"
#include "domain/mail_account.h"
#include "domain/mail_workspace_refresh.h"
#include "domain/mailbox_operation_failure.h"
#include "store/account_repository.h"

namespace tolvanic {

// A failed connect of an account, classified for the user: authenticationRequired when the server refused the
// sign-in; proxyUnavailable when the account's proxy failed, or its manual node accepts no connection (the loopback
// relay in front of it hides that from the mail client, which sees only a closed connection); otherwise the error's
// own class.
asio::awaitable<MailboxOperationFailure> classifyConnectFailure(std::exception_ptr failure, MailAccount account,
                                                                std::shared_ptr<AccountPersisting> accounts,
                                                                Sleeper& sleeper);

// The server itself refused the sign-in: the account's route reached it and works.
bool isRefusedSignIn(const std::exception_ptr& failure);

// The cached mail stands: the server refused the sign-in, with its answer.
MailWorkspaceRefreshStatus signInRefusedStatus(const std::exception_ptr& error);

// The cached mail stands, with the reason of `failure` (classifyConnectFailure's answer): a refused sign-in, the
// account's proxy named, or the connect's own error.
MailWorkspaceRefreshStatus connectFailureStatus(MailboxOperationFailure failure, const MailAccount& account,
                                                const std::exception_ptr& error);

}  // namespace tolvanic
