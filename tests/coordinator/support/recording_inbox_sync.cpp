/*
 * Plays the sync side of the coordinator from answers a test has set beforehand. The sync methods
 * write to the log first, then wait if a hook, a held log entry or a release event asks for it,
 * and then look up their answer. The answers, the hook and the release event share one mutex,
 * which is let go before anything is awaited, so a test can change them while a sync is suspended.
 */
#include "coordinator/support/recording_inbox_sync.h"

#include "async/async_event.h"
#include "common/text.h"

namespace tolvanic {

namespace {

// The whole path has to match: "Inbox" becomes "INBOX", while "Work/Inbox" comes back unchanged.
std::string canonicalPath(std::string path) { return fullLower(path) == "inbox" ? std::string("INBOX") : path; }

}  // namespace

asio::awaitable<void> RecordingInboxSync::syncInbox(Uuid accountID, CancellationToken) {
  log_->record("sync.syncInbox", accountID.text());
  SyncInboxHook hook;
  {
    // The hook is copied out and awaited after the lock ends, so it may itself call setters that
    // take this non-recursive mutex.
    std::lock_guard lock(mutex_);
    hook = syncInboxHook_;
  }
  if (hook) co_await hook(accountID);
}

asio::awaitable<MailboxReconciliationResult> RecordingInboxSync::reconcileInbox(Uuid accountID,
                                                                                CancellationToken token) {
  const auto held = log_->recordHeld("sync.reconcileInbox", accountID.text());
  // Two waits follow one another: a hold placed on this one log entry, then the release event
  // shared with syncMailboxWindow. The result is read last, so one set during either wait is the
  // one returned.
  if (held) co_await held->wait(token);
  co_await waitForRelease(token);
  co_return resultFor(accountID, "INBOX");
}

asio::awaitable<std::string> RecordingInboxSync::resolveSentMailbox(Uuid accountID, CancellationToken) {
  log_->record("sync.resolveSentMailbox", accountID.text());
  std::lock_guard lock(mutex_);
  if (auto it = sentPaths_.find(accountID); it != sentPaths_.end()) co_return it->second;
  co_return std::string("Sent");
}

asio::awaitable<void> RecordingInboxSync::syncMailbox(Uuid accountID, std::string mailboxPath, CancellationToken) {
  log_->record("sync.syncMailbox", accountID.text() + "," + mailboxPath);
  co_return;
}

asio::awaitable<MailboxReconciliationResult> RecordingInboxSync::syncMailboxWindow(Uuid accountID,
                                                                                   std::string mailboxPath,
                                                                                   CancellationToken token) {
  log_->record("sync.syncMailboxWindow", accountID.text() + "," + mailboxPath);
  co_await waitForRelease(token);
  // The log keeps the path as it was passed, but the lookup uses the form setResult stores, so a
  // window sync of "inbox" finds the result set for "INBOX".
  co_return resultFor(accountID, canonicalPath(mailboxPath));
}

void RecordingInboxSync::setResult(const Uuid& accountID, std::string mailboxPath, MailboxReconciliationResult result) {
  std::lock_guard lock(mutex_);
  results_[{accountID, canonicalPath(std::move(mailboxPath))}] = std::move(result);
}

void RecordingInboxSync::setSentMailboxPath(const Uuid& accountID, std::string path) {
  std::lock_guard lock(mutex_);
  sentPaths_[accountID] = std::move(path);
}

void RecordingInboxSync::holdSyncsUntil(std::shared_ptr<AsyncEvent> release) {
  std::lock_guard lock(mutex_);
  release_ = std::move(release);
}

asio::awaitable<void> RecordingInboxSync::waitForRelease(CancellationToken token) {
  std::shared_ptr<AsyncEvent> release;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the event alive while it is awaited. A sync already waiting stays on its old
    // event when holdSyncsUntil puts in another.
    release = release_;
  }
  if (release) co_await release->wait(token);
}

MailboxReconciliationResult RecordingInboxSync::resultFor(const Uuid& accountID, const std::string& mailboxPath) const {
  std::lock_guard lock(mutex_);
  auto it = results_.find({accountID, mailboxPath});
  return it == results_.end() ? MailboxReconciliationResult{} : it->second;
}

void RecordingInboxSync::setSyncInboxHook(SyncInboxHook hook) {
  std::lock_guard lock(mutex_);
  syncInboxHook_ = std::move(hook);
}

}  // namespace tolvanic
