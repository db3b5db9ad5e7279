#pragma once
// The one authority on whether work may start for a mail account and whether a result of work already started may
// still be applied.
//
// Contract:
// - Every account the registry has seen has a lifecycle state and a generation; a deletion raises the generation by
//   one, so every token issued before it is refused from then on, whether the deletion completes or fails.
// - Each call is atomic and never suspends, so the registry is a plain object under one lock, callable from any
//   thread or coroutine; refusals are AccountOperationRegistryError and leave the registry exactly as it was.
// - Callers keep this order: open with beginOperation (or ScopedAccountOperation) before the first network or store
//   step; validate the token after every awaited step whose result is to be applied; close with endOperation on every
//   way out (closing a handle that a deletion already closed is harmless). Only the staged deletion calls
//   beginDeletion and then exactly one of failDeletion or completeDeletion.
// - Cancel actions of tracked tasks run on the thread that calls beginDeletion (or trackTask, for a handle that no
//   longer matches), after the registry's lock is released and before the call returns; each one only requests
//   cancellation and must not wait for its task.
// - It lives in memory only and starts empty at every launch.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "async/task.h"
#include "common/uuid.h"
#include "coordinator/account_lifecycle_state.h"
#include "coordinator/deletion_failure_stage.h"
#include "domain/account_operation_token.h"
#include "domain/classified_error.h"

namespace tolvanic {

/// One open account operation: the token travels with the work, the sequence identifies the operation.
/// No equality on purpose: two handles are never compared, only given back to the registry.
struct AccountOperationHandle {
  AccountOperationToken token;
  std::uint64_t sequence = 0;
};

/// The registry's refusals. Equal when of the same kind with equal values. A deleted or deleting account, or a token
/// its account has outlived, classes as accountDeleting; one awaiting re-authentication as authenticationRequired;
/// retrying helps none of them.
class AccountOperationRegistryError : public std::runtime_error, public ClassifiedError {
 public:
  enum class Kind {
    unknownAccount,
    staleGeneration,
    accountDeleting,
    awaitingReauthentication,
    deletionAlreadyInProgress,
    deletionNotInProgress,
  };

  static AccountOperationRegistryError unknownAccount(const Uuid& accountID);
  static AccountOperationRegistryError staleGeneration(std::uint64_t current, std::uint64_t issued);
  static AccountOperationRegistryError accountDeleting(const Uuid& accountID);
  static AccountOperationRegistryError awaitingReauthentication(const Uuid& accountID);
  static AccountOperationRegistryError deletionAlreadyInProgress(const Uuid& accountID);
  static AccountOperationRegistryError deletionNotInProgress(const Uuid& accountID,
                                                             std::optional<AccountLifecycleState> currentState);

  Kind kind() const { return kind_; }
  const Uuid& accountID() const { return accountID_; }  // every kind but staleGeneration
  std::uint64_t current() const { return current_; }    // staleGeneration
  std::uint64_t issued() const { return issued_; }      // staleGeneration
  const std::optional<AccountLifecycleState>& currentState() const { return currentState_; }  // deletionNotInProgress

  MailboxOperationFailure failureClass() const noexcept override;
  RetryClass retryClass() const noexcept override { return RetryClass::permanent; }

  friend bool operator==(const AccountOperationRegistryError& a, const AccountOperationRegistryError& b) {
    return a.kind_ == b.kind_ && a.accountID_ == b.accountID_ && a.current_ == b.current_ && a.issued_ == b.issued_ &&
           a.currentState_ == b.currentState_;
  }

 private:
  AccountOperationRegistryError(Kind kind, std::string text);

  Kind kind_;
  Uuid accountID_;
  std::uint64_t current_ = 0;
  std::uint64_t issued_ = 0;
  std::optional<AccountLifecycleState> currentState_;
};

/// How the message store asks for an account's generation (absent: never seen).
using LifecycleGenerationResolver = std::function<asio::awaitable<std::optional<std::uint64_t>>(Uuid)>;

class AccountOperationRegistry : public std::enable_shared_from_this<AccountOperationRegistry> {
 public:
  /// Requests cancellation of one task; callable from any thread.
  using CancelAction = std::function<void()>;

  AccountOperationRegistry() = default;
  AccountOperationRegistry(const AccountOperationRegistry&) = delete;
  AccountOperationRegistry& operator=(const AccountOperationRegistry&) = delete;

  /// The account's state; absent when it has no entry (never seen, or deleted).
  std::optional<AccountLifecycleState> state(const Uuid& accountID) const;
  /// The entry's generation, else the deleted account's final generation, else absent.
  std::optional<std::uint64_t> generation(const Uuid& accountID) const;
  /// False only while the account is deleting or awaiting re-authentication (a deleted account counts as active;
  /// callers that must tell it apart compare generations).
  bool isActive(const Uuid& accountID) const;

  /// Opens an operation. Throws accountDeleting or awaitingReauthentication.
  AccountOperationHandle beginOperation(const Uuid& accountID);
  /// Returns when the token is current; throws accountDeleting, awaitingReauthentication, staleGeneration (every
  /// token of a deleted account is stale) or unknownAccount. The state is tested before the generation.
  void validate(const AccountOperationToken& token) const;
  /// Closes the operation if it is still open, dropping its cancel actions uncalled. Never fails.
  void endOperation(const AccountOperationHandle& handle);

  /// Registers `cancel` under the operation so that a deletion cancels its task; for a handle that no longer
  /// matches (closed, old generation, account not active) it calls `cancel` at once and records nothing.
  void trackCancelAction(CancelAction cancel, const AccountOperationHandle& handle);
  /// The same for a task of the async kit (one form serves tasks that can fail and those that cannot). The registry
  /// keeps a handle of the task until the operation is closed or a deletion cancels it.
  template <typename T>
  void trackTask(const TaskHandle<T>& task, const AccountOperationHandle& handle) {
    trackCancelAction([task] { task.cancel(); }, handle);
  }
  template <typename T>
  void trackTask(const Task<T>& task, const AccountOperationHandle& handle) {
    trackTask(task.handle(), handle);
  }

  /// Starts a deletion: raises the generation by one, cancels tracked tasks, closes every open operation and
  /// returns the new generation. Throws deletionAlreadyInProgress.
  std::uint64_t beginDeletion(const Uuid& accountID);
  /// Ends a deletion that failed: back to active before the credential was destroyed, else awaiting
  /// re-authentication; the raised generation stays. Throws deletionNotInProgress.
  void failDeletion(const Uuid& accountID, DeletionFailureStage stage);
  /// Ends a deletion that succeeded: the entry goes, the final generation stays as the account's tombstone.
  /// Throws deletionNotInProgress.
  void completeDeletion(const Uuid& accountID);

  /// A lookup of `generation` for the message store; it keeps the registry alive and never fails. The registry
  /// must be owned by a shared_ptr.
  LifecycleGenerationResolver generationResolver();
  /// A token for work that cannot hold a handle (the mail engine's snapshot writes): opens an operation, closes it
  /// at once and returns its token. Throws the refusals of beginOperation.
  AccountOperationToken mintToken(const Uuid& accountID);

  /// Operations of the account opened and not yet closed (0 without an entry), for diagnostics and tests.
  std::size_t openOperationCount(const Uuid& accountID) const;

 private:
  struct Entry {
    AccountLifecycleState state = AccountLifecycleState::active;
    std::uint64_t generation = 0;
    std::map<std::uint64_t, std::vector<CancelAction>> trackedTasks;
    std::set<std::uint64_t> openSequences;
  };

  // The stored entry, or a fresh unstored one (active, generation = tombstone or 0).
  Entry entryLocked(const Uuid& accountID) const;
  AccountOperationRegistryError deletionNotInProgressLocked(const Uuid& accountID) const;

  mutable std::mutex mutex_;
  std::unordered_map<Uuid, Entry> entries_;
  std::unordered_map<Uuid, std::uint64_t> tombstones_;
  std::uint64_t nextSequence_ = 0;
};

/// Holds one open operation and closes it when it goes, so every way out (return, error, cancellation, a coroutine
/// frame destroyed mid-way) closes the handle. Move-only.
class ScopedAccountOperation {
 public:
  /// Opens an operation on `registry`; throws its refusal (nothing is then held).
  ScopedAccountOperation(std::shared_ptr<AccountOperationRegistry> registry, const Uuid& accountID);
  ScopedAccountOperation(ScopedAccountOperation&& other) noexcept;
  ScopedAccountOperation& operator=(ScopedAccountOperation&& other) noexcept;
  ScopedAccountOperation(const ScopedAccountOperation&) = delete;
  ScopedAccountOperation& operator=(const ScopedAccountOperation&) = delete;
  ~ScopedAccountOperation();

  const AccountOperationHandle& handle() const { return handle_; }
  const AccountOperationToken& token() const { return handle_.token; }
  /// Validates the token against the registry (also after close()); throws its refusal.
  void validate() const;
  /// Closes the operation now (later calls and the destructor do nothing).
  void close() noexcept;

 private:
  std::shared_ptr<AccountOperationRegistry> registry_;
  AccountOperationHandle handle_;
  bool open_ = false;
};

}  // namespace tolvanic
