#include "mailengine/account_sync_coordinator.h"

#include <type_traits>
#include <utility>

#include "async/attempt.h"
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

// Runs one step; its failure becomes `wrap(error)`, except cancellation, which comes out as a fresh
// CancellationError.
template <typename Step>
auto classified(Step step, AccountSyncError (*wrap)(std::exception_ptr)) -> decltype(step()) {
  // The step is started inside the awaited coroutine, so that a step failing before its first await is classified
  // too.
  auto start = [](Step begun) -> decltype(step()) { co_return co_await begun(); };
  auto run = start(std::move(step));
  auto outcome = co_await attempt(std::move(run));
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

    auto read = [self, accountID, key, cutoff = *cutoff, token] {
      return self->reader_->readMailboxSnapshot(accountID, key, cutoff, token);
    };
    auto snapshot = co_await classified(std::move(read), &AccountSyncError::remoteFailure);
    if (token.isCancelled()) throw CancellationError();

    std::optional<MailboxRemoteSnapshot> stored;
    try {
      stored.emplace(snapshot.storeSnapshot());
    } catch (...) {
      throw AccountSyncError::persistenceFailure(std::current_exception());
    }
    auto reconcile = [self, stored = std::move(*stored), operationToken]() {
      return self->reconciler_->reconcileRemoteSnapshot(stored, operationToken);
    };
    co_return co_await classified(std::move(reconcile), &AccountSyncError::persistenceFailure);
  });
}

}  // namespace tolvanic
