#pragma once

#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "common/uuid.h"
#include "store/message_repository.h"

namespace tolvanic {

// How the coordinator has one mailbox of an account synchronised into the store over the account's connected
// session. A mailbox path "inbox" in any letter case means INBOX. Errors: the sync's own (remote, persistence, the
// window start) and CancellationError unchanged. The forms without a token cannot be cancelled; implementers bring
// them in with a using-declaration.
class InboxSyncing {
 public:
  virtual ~InboxSyncing() = default;
  // INBOX, result dropped.
  virtual asio::awaitable<void> syncInbox(Uuid accountID, CancellationToken token) = 0;
  asio::awaitable<void> syncInbox(Uuid accountID) {
    const CancellationToken never;
    return syncInbox(accountID, never);
  }
  // INBOX, with what the store reconciled.
  virtual asio::awaitable<MailboxReconciliationResult> reconcileInbox(Uuid accountID, CancellationToken token) = 0;
  asio::awaitable<MailboxReconciliationResult> reconcileInbox(Uuid accountID) {
    const CancellationToken never;
    return reconcileInbox(accountID, never);
  }
  // The path of the account's Sent mailbox on the server.
  virtual asio::awaitable<std::string> resolveSentMailbox(Uuid accountID, CancellationToken token) = 0;
  asio::awaitable<std::string> resolveSentMailbox(Uuid accountID) {
    const CancellationToken never;
    return resolveSentMailbox(accountID, never);
  }
  // A named mailbox, result dropped.
  virtual asio::awaitable<void> syncMailbox(Uuid accountID, std::string mailboxPath, CancellationToken token) = 0;
  asio::awaitable<void> syncMailbox(Uuid accountID, std::string mailboxPath) {
    const CancellationToken never;
    return syncMailbox(accountID, std::move(mailboxPath), never);
  }
  // A named mailbox, with what the store reconciled.
  virtual asio::awaitable<MailboxReconciliationResult> syncMailboxWindow(Uuid accountID, std::string mailboxPath,
                                                                         CancellationToken token) = 0;
  asio::awaitable<MailboxReconciliationResult> syncMailboxWindow(Uuid accountID, std::string mailboxPath) {
    const CancellationToken never;
    return syncMailboxWindow(accountID, std::move(mailboxPath), never);
  }
};

}  // namespace tolvanic
