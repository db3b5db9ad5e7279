#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "async/async_event.h"
#include "coordinator/support/call_log.h"
#include "mailengine/inbox_syncing.h"

namespace tolvanic {

// The sync coordinator for tests: every sync answers the result set for its account and mailbox (an empty
// reconciliation when none was set). Calls are logged as "sync.<method>(<account id>[,<path>])".
class RecordingInboxSync final : public InboxSyncing {
 public:
  explicit RecordingInboxSync(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  using InboxSyncing::reconcileInbox;
  using InboxSyncing::resolveSentMailbox;
  using InboxSyncing::syncInbox;
  using InboxSyncing::syncMailbox;
  using InboxSyncing::syncMailboxWindow;
  asio::awaitable<void> syncInbox(Uuid accountID, CancellationToken token) override;
  asio::awaitable<MailboxReconciliationResult> reconcileInbox(Uuid accountID, CancellationToken token) override;
  asio::awaitable<std::string> resolveSentMailbox(Uuid accountID, CancellationToken token) override;
  asio::awaitable<void> syncMailbox(Uuid accountID, std::string mailboxPath, CancellationToken token) override;
  asio::awaitable<MailboxReconciliationResult> syncMailboxWindow(Uuid accountID, std::string mailboxPath,
                                                                 CancellationToken token) override;

  /// "inbox" in any letter case is stored as INBOX, as the sync treats it.
  void setResult(const Uuid& accountID, std::string mailboxPath, MailboxReconciliationResult result);
  void setSentMailboxPath(const Uuid& accountID, std::string path);
  /// Awaited by syncInbox after it is logged, so a test can run other work while a sync is under way.
  using SyncInboxHook = std::function<asio::awaitable<void>(Uuid)>;
  void setSyncInboxHook(SyncInboxHook hook);

  /// From now on reconcileInbox and syncMailboxWindow, once logged, wait until `release` is set (null: no wait), so
  /// a test can act while a sync is in flight.
  void holdSyncsUntil(std::shared_ptr<AsyncEvent> release);

 private:
  MailboxReconciliationResult resultFor(const Uuid& accountID, const std::string& mailboxPath) const;
  asio::awaitable<void> waitForRelease(CancellationToken token);

  std::shared_ptr<CallLog> log_;
  mutable std::mutex mutex_;
  std::map<std::pair<Uuid, std::string>, MailboxReconciliationResult> results_;
  std::map<Uuid, std::string> sentPaths_;
  SyncInboxHook syncInboxHook_;

  std::shared_ptr<AsyncEvent> release_;
};

}  // namespace tolvanic
