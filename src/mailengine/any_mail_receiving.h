#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/mail_account.h"
#include "domain/message_mutation.h"
#include "domain/message_summary.h"
#include "mailengine/inbox_select_status.h"
#include "mailengine/mailbox_discovery_result.h"
#include "mailengine/mailbox_watch_event.h"

namespace tolvanic {

// An HTML body and a text body, either possibly absent.
struct FetchedMessageBodies {
  std::optional<std::string> htmlBody;
  std::optional<std::string> textBody;
  friend bool operator==(const FetchedMessageBodies&, const FetchedMessageBodies&) = default;
};

// The IMAP side of one connected account. Implementations are actors; every operation may fail, and a cancelled
// one throws CancellationError. connect() comes first; the account client serialises the command sequences.
// Summaries carry a placeholder key (nil account, UIDVALIDITY 0): callers that store them re-key them. The forms
// without a token cannot be cancelled; implementers bring them in with a using-declaration.
class AnyMailReceiving {
 public:
  virtual ~AnyMailReceiving() = default;
  // Connects and authenticates as the account (password or XOAUTH2), identifying the client with ID.
  virtual asio::awaitable<void> connect(MailAccount account, CancellationToken cancellation) = 0;
  asio::awaitable<void> connect(MailAccount account) {
    const CancellationToken never;
    return connect(std::move(account), never);
  }
  // Ends any watch and closes every connection of the client.
  virtual asio::awaitable<void> disconnect() = 0;
  // Whether the IMAP connection is still open by the client's own knowledge; sends nothing.
  virtual asio::awaitable<bool> isConnected() = 0;
  // The account's personal mailboxes with their roles, refreshed with STATUS counts.
  virtual asio::awaitable<MailboxDiscoveryResult> discoverMailboxes(Uuid accountID, CancellationToken cancellation) = 0;

  // SELECT of the path exactly as given.
  virtual asio::awaitable<InboxSelectStatus> selectMailboxStatus(std::string mailboxPath,
                                                                 CancellationToken cancellation) = 0;
  // SELECT, UID SEARCH SINCE the local calendar day of `since`, one FETCH of every match.
  virtual asio::awaitable<std::vector<MessageSummary>> fetchMailboxSummaries(std::string mailboxPath, Timestamp since,
                                                                             CancellationToken cancellation) = 0;
  // No SELECT: the summaries with afterUID < UID < uidNext of the selected mailbox.
  virtual asio::awaitable<std::vector<MessageSummary>> fetchMailboxSummariesAfterUID(
      std::string mailboxPath, std::uint32_t afterUID, std::uint32_t uidNext, CancellationToken cancellation) = 0;
  // SELECT, then the first non-attachment text/html and text/plain parts of one message.
  virtual asio::awaitable<FetchedMessageBodies> fetchMessageBody(std::string mailboxPath, std::uint32_t uid,
                                                                 CancellationToken cancellation) = 0;
  // The raw path of the canonical Sent mailbox, or MailEngineError::mailboxUnavailable("Sent").
  virtual asio::awaitable<std::string> resolveSentMailboxPath(CancellationToken cancellation) = 0;

  // IDLE on INBOX on a connection of its own; replaces a running watch.
  virtual asio::awaitable<MailboxWatchEvents> watchInbox(CancellationToken cancellation) = 0;
  asio::awaitable<MailboxWatchEvents> watchInbox() {
    const CancellationToken never;
    return watchInbox(never);
  }
  // Ends the watch, if any; never fails.
  virtual asio::awaitable<void> stopWatchingInbox() = 0;
  // SELECT, then mark read, archive or move to trash one message (to `destinationPath` when given).
  virtual asio::awaitable<void> mutateMessage(std::string mailboxPath, std::uint32_t uid, MessageMutation mutation,
                                              std::optional<std::string> destinationPath,
                                              CancellationToken cancellation) = 0;
};

// The steps a snapshot reader composes itself, on the mailbox the caller selected (none of them selects).
class MailboxSnapshotCommanding : public AnyMailReceiving {
 public:
  // UID SEARCH SINCE the local calendar day of `since`.
  virtual asio::awaitable<std::set<std::uint32_t>> searchUIDsSince(Timestamp since, CancellationToken cancellation) = 0;
  // The summaries of `uids` in server order; an empty set sends nothing.
  virtual asio::awaitable<std::vector<MessageSummary>> fetchSummariesForUIDs(std::string mailboxPath,
                                                                             std::set<std::uint32_t> uids,
                                                                             CancellationToken cancellation) = 0;
  virtual asio::awaitable<FetchedMessageBodies> fetchMessageBodyForUID(std::uint32_t uid,
                                                                       CancellationToken cancellation) = 0;
  // The summaries of each set of UIDs in turn, each set's handed to `onBatch` (in server order) before the next
  // set's; an exception `onBatch` throws ends the fetch; cancellation is looked at between sets. By default one
  // fetchSummariesForUIDs after another; a receiver may keep the next sets' commands on the wire meanwhile.
  virtual asio::awaitable<void> fetchSummaryBatches(std::string mailboxPath,
                                                    std::vector<std::set<std::uint32_t>> batches,
                                                    std::function<void(std::vector<MessageSummary>)> onBatch,
                                                    CancellationToken cancellation);
};

}  // namespace tolvanic
