// The coordinator's message-level work: bodies by path and by key (cache first, then the server, then the cache and
// the list snippet), and message changes on the server and then in the cache, each under a registry operation.

#include <utility>

#include "coordinator/coordinator_log_text.h"
#include "coordinator/message_snippet.h"
#include "coordinator/workspace_service.h"

#include "async/attempt.h"
#include "coordinator/coordinator_routes.h"
#include "diagnostics/tolvanic_logger.h"
#include "domain/enum_text.h"
#include "mailengine/mail_engine_error.h"
#include "mailproto/imap_error.h"

namespace tolvanic {
namespace {

bool isNoConnectedSession(const std::exception_ptr& error) {
  return isMailEngineError(error, MailEngineError::Kind::noConnectedSession);
}

// No session, or one whose IMAP connection has closed (a server time-out, a session replaced meanwhile): a new
// connection may serve the step, where the next sync would otherwise be the first to make one.
bool wantsNewConnection(const std::exception_ptr& error) {
  if (isNoConnectedSession(error)) return true;
  try {
    std::rethrow_exception(error);
  } catch (const ImapError& imap) {
    return imap.kind() == ImapErrorKind::connectionClosed;
  } catch (...) {
  }
  return false;
}

// Whether a server answer may still be written: always without a registry, else while the operation's token holds.
bool isStillCurrent(const std::optional<ScopedAccountOperation>& operation) {
  if (!operation) return true;
  try {
    operation->validate();
  } catch (const AccountOperationRegistryError&) {
    return false;
  }
  return true;
}

// Logs a failure of a write that only completes a step already done (a snippet after its body).
asio::awaitable<void> backfill(asio::awaitable<void> write, std::string what) {
  const auto written = co_await attempt(std::move(write));
  if (written.error) TolvanicLogger::app().error(what + " failed: " + loggedErrorText(written.error));
}

bool hasNoPart(const MessageBody& body) { return !body.htmlBody && !body.textBody; }

}  // namespace

asio::awaitable<MessageBody> WorkspaceService::fetchMessageBody(Uuid accountID, std::string mailboxPath,
                                                                std::uint32_t uid) {
  return runOnStrand(&WorkspaceService::fetchMessageBodyOnStrand, accountID, std::move(mailboxPath), uid);
}

asio::awaitable<MessageBody> WorkspaceService::fetchMessageBodyOnStrand(Uuid accountID, std::string mailboxPath,
                                                                        std::uint32_t uid) {
  std::optional<ScopedAccountOperation> operation;  // closed on every way out
  if (operations_) operation.emplace(operations_, accountID);

  if (auto cached = co_await messages_->loadLegacyMessageBody(accountID, mailboxPath, uid)) co_return *cached;

  const CancellationToken never;
  const auto fetched = co_await client_->fetchMessageBody(accountID, mailboxPath, uid, never);
  MessageBody body(accountID, mailboxPath, uid, fetched.htmlBody, fetched.textBody);
  if (hasNoPart(body)) co_return body;

  if (!isStillCurrent(operation)) {
    TolvanicLogger::app().info("late body fetch result discarded by lifecycle check");
    co_return body;
  }

  co_await messages_->saveLegacyMessageBody(body);
  const auto snippet = makeSnippet(body);
  if (!snippet) co_return body;
  auto update = messages_->updateLegacySnippet(accountID, mailboxPath, uid, *snippet);
  co_await backfill(std::move(update), "snippet backfill");
  co_return body;
}

asio::awaitable<MessageBody> WorkspaceService::fetchKeyedMessageBody(MessageKey key, CancellationToken cancellation) {
  return runOnStrand(&WorkspaceService::fetchKeyedMessageBodyOnStrand, std::move(key), std::move(cancellation));
}

asio::awaitable<MessageBody> WorkspaceService::fetchKeyedMessageBodyOnStrand(MessageKey key,
                                                                             CancellationToken cancellation) {
  const auto accountID = key.mailbox().accountID();
  std::optional<ScopedAccountOperation> operation;
  if (operations_) operation.emplace(operations_, accountID);
  // Without a registry the store still refuses writes for an account that is gone.
  const AccountOperationToken token = operation ? operation->token() : AccountOperationToken{accountID, 0};

  if (auto cached = co_await messages_->loadMessageBody(key)) co_return *cached;

  co_await refuseHeldAccount(accountID);
  auto first = client_->fetchKeyedMessageBody(accountID, key, cancellation);
  auto tried = co_await attempt(std::move(first));
  if (tried.error) {
    if (!wantsNewConnection(tried.error)) std::rethrow_exception(tried.error);
    co_await reconnectToRetry(accountID, "fetchKeyedMessageBody", operation, cancellation);
    tried.value.emplace(co_await client_->fetchKeyedMessageBody(accountID, key, cancellation));
  }
  auto body = std::move(*tried.value);
  if (hasNoPart(body)) co_return body;

  if (!isStillCurrent(operation)) {
    TolvanicLogger::app().info("late keyed body fetch result discarded by lifecycle check");
    co_return body;
  }

  co_await messages_->saveMessageBody(body, token);
  const auto snippet = makeSnippet(body);
  if (!snippet) co_return body;
  auto update = messages_->updateSnippet(key, *snippet, token);
  co_await backfill(std::move(update), "keyed snippet backfill");
  co_return body;
}

asio::awaitable<void> WorkspaceService::mutateMessage(MessageKey key, MessageMutation mutation,
                                                      CancellationToken cancellation) {
  return runOnStrand(&WorkspaceService::mutateMessageOnStrand, std::move(key), mutation, std::move(cancellation));
}

asio::awaitable<void> WorkspaceService::mutateMessageOnStrand(MessageKey key, MessageMutation mutation,
                                                              CancellationToken cancellation) {
  const auto accountID = key.mailbox().accountID();
  std::optional<ScopedAccountOperation> operation;
  if (operations_) operation.emplace(operations_, accountID);  // a refusal ends the change unlogged
  auto change = applyMutation(key, mutation, operation, cancellation);
  const auto changed = co_await attempt(std::move(change));
  if (!changed.error) co_return;
  if (operation) operation->close();
  TolvanicLogger::app().error("message mutation failed operation=" + std::string(rawText(mutation)) +
                              " mailbox=" + TolvanicLogger::hashedMailboxPath(key.mailbox().rawMailboxPath()) +
                              " uid=" + std::to_string(key.uid()) + " error=" + loggedErrorText(changed.error));
  std::rethrow_exception(changed.error);
}

asio::awaitable<void> WorkspaceService::applyMutation(MessageKey key, MessageMutation mutation,
                                                      const std::optional<ScopedAccountOperation>& operation,
                                                      CancellationToken cancellation) {
  const auto accountID = key.mailbox().accountID();
  co_await refuseHeldAccount(accountID);
  const auto destination = co_await mutationDestination(key, mutation);
  auto first = client_->mutateMessage(accountID, key, mutation, destination, cancellation);
  const auto tried = co_await attempt(std::move(first));
  if (tried.error) {
    if (!wantsNewConnection(tried.error)) std::rethrow_exception(tried.error);
    co_await reconnectToRetry(accountID, "mutateMessage", operation, cancellation);
    co_await client_->mutateMessage(accountID, key, mutation, destination, cancellation);
  }
  // The server has changed the message; the cache follows only while the account's lifecycle has not moved on.
  if (operation) operation->validate();
  if (destination)
    movedInto_[MailboxKey(accountID, key.mailbox().namespaceKind(), *destination).id()] =
        Timestamp::fromSystemClock(now_());
  if (mutation == MessageMutation::markRead)
    co_await messages_->setMessageRead(key, true);
  else
    co_await messages_->deleteMessage(key);
}

asio::awaitable<void> WorkspaceService::refuseHeldAccount(Uuid accountID) {
  // A session opened before the hold began must not carry the request either: held back means no mail traffic.
  const auto account = co_await accounts_->loadAccount(accountID);
  if (!account) co_return;
  if (const auto held = co_await inactiveAccountNode(accounts_, *account))
    throw MailEngineError::accountNodeInactive(held->boundNode, held->activeNode);
}

asio::awaitable<std::optional<std::string>> WorkspaceService::mutationDestination(MessageKey key,
                                                                                  MessageMutation mutation) {
  if (mutation == MessageMutation::markRead || !mailboxStore_) co_return std::nullopt;
  const auto& mailbox = key.mailbox();
  if (mutation == MessageMutation::moveToTrash) {
    const auto trash =
        co_await mailboxStore_->loadCanonicalMailbox(mailbox.accountID(), MailboxRole::trash, mailbox.namespaceKind());
    if (!trash) co_return std::nullopt;
    co_return trash->key.rawMailboxPath();
  }
  // Both are asked, in this order, so the store sees the same questions whichever exists.
  const auto archive =
      co_await mailboxStore_->loadCanonicalMailbox(mailbox.accountID(), MailboxRole::archive, mailbox.namespaceKind());
  const auto allMail =
      co_await mailboxStore_->loadCanonicalMailbox(mailbox.accountID(), MailboxRole::allMail, mailbox.namespaceKind());
  if (archive) co_return archive->key.rawMailboxPath();
  if (allMail) co_return allMail->key.rawMailboxPath();
  co_return std::nullopt;
}

asio::awaitable<void> WorkspaceService::reconnectToRetry(Uuid accountID, std::string_view operationName,
                                                         const std::optional<ScopedAccountOperation>& operation,
                                                         CancellationToken cancellation) {
  const std::string name(operationName);
  const auto account = co_await accounts_->loadAccount(accountID);
  if (!account) throw MailEngineError::noConnectedSession(name + " (account missing)");
  if (saves_->contains(accountID)) throw MailEngineError::noConnectedSession(name + " (account save in progress)");
  // A refused sign-in is not tried again behind the user's back: the step fails with the refusal that holds it.
  if (const auto held = mailboxSync_->signInHolds().refusal(accountID)) std::rethrow_exception(held->error);
  if (operation) operation->validate();  // a deleted account gets no route built
  auto route = runtime_->takeRoute(accountID);
  MailTunnelEndpoints tunnels;
  if (account->proxyBinding) {
    std::string missingProfile = name + " (profile missing)";  // named (g++ 12 rule)
    tunnels = co_await boundTunnels(accounts_, runtime_, *account, std::move(missingProfile), true, cancellation);
  } else {
    tunnels = directTunnelEndpoints(*account);
  }
  const auto epoch = co_await runtime_->runtimeEpoch(accountID);
  auto connect = client_->connect(*account, std::move(tunnels), epoch, cancellation);
  auto signIn = mailboxSync_->signInAndTell(accountID, std::move(connect), cancellation);
  const auto connected = co_await std::move(signIn);
  // The account deleted while its route was built or its client connected: nothing of it is left running.
  if (!isStillCurrent(operation)) {
    co_await endAccountRoute(runtime_, client_, *account);
    operation->validate();
  }
  if (connected.held) std::rethrow_exception(connected.held->error);
  if (connected.failure) std::rethrow_exception(connected.failure);
  route.markProven();
}

}  // namespace tolvanic
