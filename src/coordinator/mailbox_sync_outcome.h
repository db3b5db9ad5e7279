#pragma once

#include <exception>
#include <string>
#include <vector>

#include "domain/mail_workspace_refresh.h"
#include "domain/message_summary.h"

namespace tolvanic {

// How one mailbox sync ended: the mailbox's messages as the cache holds them after the attempt, a status for the
// windows, and for the failures the user must see the error behind them (null otherwise).
struct MailboxSyncOutcome {
  std::vector<MessageSummary> messages;
  MailWorkspaceRefreshStatus status = MailWorkspaceRefreshStatus::synced();
  std::exception_ptr error;

  /// The messages and the status, without the error.
  MailWorkspaceRefreshResult refreshResult() const { return {messages, status}; }
};

// Where an account's Sent mailbox is: its raw path, and whether the server named it (false: the stored catalogue).
struct SentMailboxPath {
  std::string path;
  bool fromServer = false;

  friend bool operator==(const SentMailboxPath&, const SentMailboxPath&) = default;
};

}  // namespace tolvanic
