#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/uuid.h"
#include "domain/mail_workspace_refresh.h"
#include "domain/message_body.h"
#include "domain/message_summary.h"

namespace tolvanic {

// What the main window's older inbox view loads its INBOX and Sent lists and message bodies through. The
// ...WithStatus operations never throw; the others throw the coordinator's errors unchanged.
class InboxLoading {
 public:
  virtual ~InboxLoading() = default;
  virtual asio::awaitable<std::optional<Uuid>> firstAccountID() = 0;
  virtual asio::awaitable<std::vector<MessageSummary>> refreshInbox(Uuid accountID) = 0;
  virtual asio::awaitable<std::vector<MessageSummary>> refreshSentMailbox(Uuid accountID) = 0;
  virtual asio::awaitable<MessageBody> fetchMessageBody(Uuid accountID, std::string mailboxPath, std::uint32_t uid) = 0;
  virtual asio::awaitable<MailWorkspaceRefreshResult> refreshInboxWithStatus(Uuid accountID) = 0;
  virtual asio::awaitable<MailWorkspaceRefreshResult> refreshSentMailboxWithStatus(Uuid accountID) = 0;
};

}  // namespace tolvanic
