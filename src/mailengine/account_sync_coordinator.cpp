#include "mailengine/account_sync_coordinator.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "async/attempt.h"
#include "async/task.h"
#include "common/stable_order.h"
#include "common/text.h"
#include "mailengine/mail_calendar.h"
#include "mailengine/mail_engine_error.h"
#include "mailengine/postline_account_client.h"

namespace tolvanic {

namespace {

class UnavailableReconciliationStore final : public MailboxReconciliationApplying {
 public:
  asio::awaitable<void> applyRemoteSnapshot(MailboxRemoteSnapshot, AccountOperationToken) override {
    throw ReconciliationWriteFaceUnavailableError();
    co_return;
  }
  asio::awaitable<MailboxReconciliationResult> reconcileRemoteSnapshot(MailboxRemoteSnapshot,
                                                                       AccountOperationToken) override {
    throw ReconciliationWriteFaceUnavailableError();
    co_return MailboxReconciliationResult{};
  }
};

class AccountClientSentResolver final : public SentMailboxResolving {
 public:
  explicit AccountClientSentResolver(std::shared_ptr<PostlineAccountClient> client) : client_(std::move(client)) {}
  asio::awaitable<std::string> resolveSentMailboxPath(Uuid accountID, CancellationToken token) override {
    return client_->resolveSentMailboxPath(accountID, std::move(token));
  }

 private:
  std::shared_ptr<PostlineAccountClient> client_;
};

// "inbox" in any letter case names INBOX; nothing else is touched (not even surrounding blanks).
std::string syncedPath(std::string path) {
  if (fullLower(path) == "inbox") return "INBOX";
  return path;
}

// Runs one step and returns its outcome. The step is started inside the awaited coroutine, so that a step failing
// before its first await is caught too.
template <typename Step>
auto attemptStep(Step step) {
  auto start = [](Step begun) -> decltype(step()) { co_return co_await begun(); };
  auto run = start(std::move(step));
  return attempt(std::move(run));
}

// Runs one step; its failure becomes `wrap(error)`, except cancellation, which comes out as a fresh
// CancellationError.
template <typename Step>
auto classified(Step step, AccountSyncError (*wrap)(std::exception_ptr)) -> decltype(step()) {
  auto run = attemptStep(std::move(step));
  auto outcome = co_await std::move(run);
  if (!outcome.error) {
    if constexpr (std::is_void_v<decltype(step())>) {
      co_return;
    } else {
      co_return std::move(*outcome.value);
    }
  }
  if (isCancellationError(outcome.error)) throw CancellationError();
  throw wrap(outcome.error);
}

// The batch writes of one first sync: each batch read goes to the store at once, in a write of its own, while the
// reader asks for the next (the store's writer runs them one after another and commits those queued together at
// once). The first failed write ends the read at the next batch; a refusal (the mailbox has gained sync state) stops
// the batch writes and leaves everything to the reconciliation that ends every sync.
class FirstSyncBatches : public std::enable_shared_from_this<FirstSyncBatches> {
 public:
  FirstSyncBatches(asio::any_io_executor executor, std::shared_ptr<MailboxReconciliationApplying> store,
                   MailboxKey mailbox, Timestamp cutoff, AccountOperationToken token)
      : executor_(std::move(executor)),
        store_(std::move(store)),
        mailbox_(std::move(mailbox)),
        cutoff_(cutoff),
        token_(token) {}

  // Called by the reader between two fetches.
  void add(const std::vector<MessageSummary>& batch) {
    {
      std::lock_guard lock(mutex_);
      if (failure_) std::rethrow_exception(failure_);
      if (refused_ || batch.empty()) return;
    }
    // Not cancelled with the sync: a write once begun ends on its own, and quickly. Spawned without the lock: a
    // write that ends without waiting (a store refusing at once) runs to its end inside spawn and takes the lock.
    const CancellationToken never;
    auto write = [self = shared_from_this(), batch]() mutable { return self->write(std::move(batch)); };
    auto task = spawn(executor_, never, std::move(write));
    std::lock_guard lock(mutex_);
    writes_.push_back(std::move(task));
  }

  // Waits for every write started; they never throw (their failure is kept).
  asio::awaitable<void> settle() {
    for (std::size_t i = 0;; ++i) {
      std::optional<TaskHandle<void>> next;
      {
        std::lock_guard lock(mutex_);
        if (i < writes_.size()) next = writes_[i].handle();
      }
      if (!next) co_return;
      co_await next->result();
    }
  }

  std::exception_ptr failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }

  // The messages the batches inserted (moved out) beside those the reconciliation inserted, in the reconciliation's
  // order.
  std::vector<MessageSummary> withInserted(std::vector<MessageSummary> reconciled) {
    std::lock_guard lock(mutex_);
    std::unordered_set<std::uint32_t> uids;
    uids.reserve(reconciled.size() + inserted_.size());
    for (const auto& message : reconciled) uids.insert(message.key.uid());
    // The batches' messages stay where they are (a first sync's whole mailbox); the reconciliation's few join them.
    std::vector<MessageSummary> all = std::move(inserted_);
    inserted_.clear();
    std::erase_if(all, [&uids](const MessageSummary& message) { return !uids.insert(message.key.uid()).second; });
    all.insert(all.end(), std::make_move_iterator(reconciled.begin()), std::make_move_iterator(reconciled.end()));
    stableSortMovingOnce(all, [](const MessageSummary& a, const MessageSummary& b) {
      if (a.receivedAt != b.receivedAt) return a.receivedAt < b.receivedAt;
      return a.key.id() < b.key.id();
    });
    return all;
  }

 private:
  asio::awaitable<void> write(std::vector<MessageSummary> batch) {
    const auto uidValidity = batch.front().key.uidValidity();
    auto store = store_->storeFirstSyncBatch(mailbox_, uidValidity, cutoff_, std::move(batch), token_);
    auto outcome = co_await attempt(std::move(store));
    std::lock_guard lock(mutex_);
    if (outcome.error) {
      if (!failure_) failure_ = outcome.error;
    } else if (!outcome.value->stored) {
      refused_ = true;
    } else {
      for (auto& message : outcome.value->insertedMessages) inserted_.push_back(std::move(message));
    }
  }

  const asio::any_io_executor executor_;
  const std::shared_ptr<MailboxReconciliationApplying> store_;
  const MailboxKey mailbox_;
  const Timestamp cutoff_;
  const AccountOperationToken token_;
  mutable std::mutex mutex_;
  std::vector<Task<void>> writes_;
  std::exception_ptr failure_;
  bool refused_ = false;
  std::vector<MessageSummary> inserted_;
};

}  // namespace

AccountSyncError::AccountSyncError(Kind kind, std::exception_ptr underlying)
    : std::runtime_error("AccountSyncError"), kind_(kind), underlying_(std::move(underlying)) {}

AccountSyncError AccountSyncError::remoteFailure(std::exception_ptr underlying) {
  return AccountSyncError(Kind::remoteFailure, std::move(underlying));
}
AccountSyncError AccountSyncError::persistenceFailure(std::exception_ptr underlying) {
  return AccountSyncError(Kind::persistenceFailure, std::move(underlying));
}
AccountSyncError AccountSyncError::cutoffComputationFailed() {
  return AccountSyncError(Kind::cutoffComputationFailed, nullptr);
}

AccountSyncCoordinator::AccountSyncCoordinator(const asio::any_io_executor& executor,
                                               std::shared_ptr<MailboxSnapshotSyncReading> reader,
                                               std::shared_ptr<MailboxReconciliationApplying> reconciler,
                                               std::shared_ptr<SentMailboxResolving> discoveryRemote, Clock now,
                                               TokenMinting mintToken)
    : Actor(executor),
      reader_(std::move(reader)),
      reconciler_(std::move(reconciler)),
      discoveryRemote_(std::move(discoveryRemote)),
      now_(std::move(now)),
      mintToken_(std::move(mintToken)),
      cutoffCalendar_([](Timestamp at) { return calendarDaysBefore(at, MailboxRemoteReadingDefaults::windowDays); }) {}

std::shared_ptr<AccountSyncCoordinator> AccountSyncCoordinator::create(
    const asio::any_io_executor& executor, std::shared_ptr<MailboxSnapshotSyncReading> reader,
    std::shared_ptr<MailboxReconciliationApplying> reconciler, Clock now, TokenMinting mintToken) {
  return std::shared_ptr<AccountSyncCoordinator>(new AccountSyncCoordinator(
      executor, std::move(reader), std::move(reconciler), nullptr, std::move(now), std::move(mintToken)));
}

std::shared_ptr<AccountSyncCoordinator> AccountSyncCoordinator::wired(const asio::any_io_executor& executor,
                                                                      std::shared_ptr<PostlineAccountClient> remote,
                                                                      std::shared_ptr<MessageCaching> cache, Clock now,
                                                                      TokenMinting mintToken) {
  std::shared_ptr<MailboxReconciliationApplying> reconciler =
      std::dynamic_pointer_cast<MailboxReconciliationApplying>(cache);
  if (!reconciler) reconciler = std::make_shared<UnavailableReconciliationStore>();
  auto resolver = std::make_shared<AccountClientSentResolver>(remote);
  return std::shared_ptr<AccountSyncCoordinator>(new AccountSyncCoordinator(
      executor, std::move(remote), std::move(reconciler), std::move(resolver), std::move(now), std::move(mintToken)));
}

asio::awaitable<void> AccountSyncCoordinator::syncInbox(Uuid accountID, CancellationToken token) {
  co_await syncMailboxWindow(accountID, "INBOX", std::move(token));
}

asio::awaitable<MailboxReconciliationResult> AccountSyncCoordinator::reconcileInbox(Uuid accountID,
                                                                                    CancellationToken token) {
  return syncMailboxWindow(accountID, "INBOX", std::move(token));
}

asio::awaitable<void> AccountSyncCoordinator::syncMailbox(Uuid accountID, std::string mailboxPath,
                                                          CancellationToken token) {
  co_await syncMailboxWindow(accountID, std::move(mailboxPath), std::move(token));
}

asio::awaitable<std::string> AccountSyncCoordinator::resolveSentMailbox(Uuid accountID, CancellationToken token) {
  return runOnStrand([self = shared_from_this(), accountID, token]() -> asio::awaitable<std::string> {
    if (!self->discoveryRemote_) {
      throw AccountSyncError::remoteFailure(std::make_exception_ptr(MailEngineError::mailboxUnavailable("Sent")));
    }
    auto resolve = self->discoveryRemote_->resolveSentMailboxPath(accountID, token);
    auto resolved = co_await attempt(std::move(resolve));
    // Cancellation included: resolving is a remote step.
    if (resolved.error) throw AccountSyncError::remoteFailure(resolved.error);
    co_return std::move(*resolved.value);
  });
}

asio::awaitable<MailboxReconciliationResult> AccountSyncCoordinator::syncMailboxWindow(Uuid accountID,
                                                                                       std::string mailboxPath,
                                                                                       CancellationToken token) {
  return runOnStrand([self = shared_from_this(), accountID, mailboxPath = std::move(mailboxPath),
                      token]() -> asio::awaitable<MailboxReconciliationResult> {
    const auto cutoff = self->cutoffCalendar_(self->now_());
    if (!cutoff) throw AccountSyncError::cutoffComputationFailed();
    const MailboxKey key(accountID, MailboxNamespaceKind::personal, syncedPath(mailboxPath));

    auto mint = [self, accountID] { return self->mintToken_(accountID); };
    const auto operationToken = co_await classified(std::move(mint), &AccountSyncError::persistenceFailure);

    // A first sync stores its batches while the next ones are read; later syncs reconcile in one transaction only.
    auto check = [self, key] { return self->reconciler_->hasSyncState(key); };
    const bool hasSyncState = co_await classified(std::move(check), &AccountSyncError::persistenceFailure);
    std::shared_ptr<FirstSyncBatches> batches;
    SnapshotBatchSink onBatch;
    if (!hasSyncState) {
      batches = std::make_shared<FirstSyncBatches>(self->strand().get_inner_executor(), self->reconciler_, key, *cutoff,
                                                   operationToken);
      onBatch = [batches](const std::vector<MessageSummary>& batch) { batches->add(batch); };
    }
    auto read = [self, accountID, key, cutoff = *cutoff, onBatch, token] {
      return self->reader_->readMailboxSnapshotInBatches(accountID, key, cutoff, onBatch, token);
    };
    auto readRun = attemptStep(std::move(read));
    auto outcome = co_await std::move(readRun);
    std::exception_ptr batchFailure;
    if (batches) {
      co_await batches->settle();
      batchFailure = batches->failure();
    }
    if (outcome.error && isCancellationError(outcome.error)) throw CancellationError();
    // A failed batch write ends the read: the failure is the store's.
    if (batchFailure) throw AccountSyncError::persistenceFailure(batchFailure);
    if (outcome.error) throw AccountSyncError::remoteFailure(outcome.error);
    auto snapshot = std::move(*outcome.value);
    if (token.isCancelled()) throw CancellationError();

    std::optional<MailboxRemoteSnapshot> stored;
    try {
      stored.emplace(std::move(snapshot).storeSnapshot());
    } catch (...) {
      throw AccountSyncError::persistenceFailure(std::current_exception());
    }
    auto reconcile = [self, stored = std::move(*stored), operationToken]() mutable {
      return self->reconciler_->reconcileRemoteSnapshot(std::move(stored), operationToken);
    };
    auto result = co_await classified(std::move(reconcile), &AccountSyncError::persistenceFailure);
    if (batches) result.insertedMessages = batches->withInserted(std::move(result.insertedMessages));
    co_return result;
  });
}

}  // namespace tolvanic
