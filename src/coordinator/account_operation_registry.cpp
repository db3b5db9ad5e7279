/*
 * Decides whether work on an account may start and whether its results still count, using a
 * generation number per account. beginOperation issues a token with the current generation, and
 * validate refuses it once beginDeletion has raised the number. completeDeletion swaps the entry
 * for a tombstone, from which a later entry under the same id takes its generation. Entries,
 * tombstones and the sequence counter share one mutex, and cancel actions run only after it is
 * released.
 */
#include "coordinator/account_operation_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

namespace tolvanic {

namespace {

// Generations and sequence numbers never wrap: reaching the end of 64 bits means the registry can no longer keep
// its promises, and carrying on would hand out tokens that collide.
std::uint64_t incremented(std::uint64_t value, const char* what) {
  if (value == std::numeric_limits<std::uint64_t>::max()) {
    std::fprintf(stderr, "account operation registry: %s overflowed\n", what);
    std::abort();
  }
  return value + 1;
}

std::string stateText(const std::optional<AccountLifecycleState>& state) {
  return state ? std::string(rawText(*state)) : std::string("none");
}

// Must be called without the registry lock, since an action may call back into the registry.
// Actions should not throw, or those after them would not run.
void runAll(const std::vector<AccountOperationRegistry::CancelAction>& actions) {
  for (const auto& cancel : actions)
    if (cancel) cancel();
}

// A free coroutine with the registry as a parameter keeps it alive in its own frame; a coroutine
// lambda would leave it in the closure. The generation is read when the result is awaited, not
// when the resolver is called.
asio::awaitable<std::optional<std::uint64_t>> resolveGeneration(std::shared_ptr<AccountOperationRegistry> registry,
                                                                Uuid accountID) {
  co_return registry->generation(accountID);
}

}  // namespace

AccountOperationRegistryError::AccountOperationRegistryError(Kind kind, std::string text)
    : std::runtime_error(std::move(text)), kind_(kind) {}

// A stale generation is classed as accountDeleting because only beginDeletion raises the number,
// so a deletion has started since the token was issued.
MailboxOperationFailure AccountOperationRegistryError::failureClass() const noexcept {
  switch (kind_) {
    case Kind::awaitingReauthentication:
      return MailboxOperationFailure::authenticationRequired;
    case Kind::deletionNotInProgress:
      return MailboxOperationFailure::unknown;
    case Kind::unknownAccount:
    case Kind::staleGeneration:
    case Kind::accountDeleting:
    case Kind::deletionAlreadyInProgress:
      return MailboxOperationFailure::accountDeleting;
  }
  return MailboxOperationFailure::unknown;
}

AccountOperationRegistryError AccountOperationRegistryError::unknownAccount(const Uuid& accountID) {
  AccountOperationRegistryError error(Kind::unknownAccount, "unknownAccount(" + accountID.text() + ")");
  error.accountID_ = accountID;
  return error;
}

// The current number is the registry's, the issued one the token's: a token from generation 2
// checked at 3 reads staleGeneration(current: 3, issued: 2). No account id is set on this kind.
AccountOperationRegistryError AccountOperationRegistryError::staleGeneration(std::uint64_t current,
                                                                             std::uint64_t issued) {
  AccountOperationRegistryError error(Kind::staleGeneration, "staleGeneration(current: " + std::to_string(current) +
                                                                 ", issued: " + std::to_string(issued) + ")");
  error.current_ = current;
  error.issued_ = issued;
  return error;
}

AccountOperationRegistryError AccountOperationRegistryError::accountDeleting(const Uuid& accountID) {
  AccountOperationRegistryError error(Kind::accountDeleting, "accountDeleting(" + accountID.text() + ")");
  error.accountID_ = accountID;
  return error;
}

AccountOperationRegistryError AccountOperationRegistryError::awaitingReauthentication(const Uuid& accountID) {
  AccountOperationRegistryError error(Kind::awaitingReauthentication,
                                      "awaitingReauthentication(" + accountID.text() + ")");
  error.accountID_ = accountID;
  return error;
}

AccountOperationRegistryError AccountOperationRegistryError::deletionAlreadyInProgress(const Uuid& accountID) {
  AccountOperationRegistryError error(Kind::deletionAlreadyInProgress,
                                      "deletionAlreadyInProgress(" + accountID.text() + ")");
  error.accountID_ = accountID;
  return error;
}

AccountOperationRegistryError AccountOperationRegistryError::deletionNotInProgress(
    const Uuid& accountID, std::optional<AccountLifecycleState> currentState) {
  AccountOperationRegistryError error(
      Kind::deletionNotInProgress,
      "deletionNotInProgress(" + accountID.text() + ", currentState: " + stateText(currentState) + ")");
  error.accountID_ = accountID;
  error.currentState_ = currentState;
  return error;
}

// Needs the lock held. Returns a copy, so a caller that changes it must write it back. A fresh
// entry continues from the tombstone: after a deletion that raised 2 to 3, the id starts again at
// 3 and tokens from 2 stay refused.
AccountOperationRegistry::Entry AccountOperationRegistry::entryLocked(const Uuid& accountID) const {
  if (auto found = entries_.find(accountID); found != entries_.end()) return found->second;
  Entry fresh;
  if (auto tombstone = tombstones_.find(accountID); tombstone != tombstones_.end())
    fresh.generation = tombstone->second;
  return fresh;
}

// Looks into entries_ directly because its callers already hold the lock that state() would take
// again.
AccountOperationRegistryError AccountOperationRegistry::deletionNotInProgressLocked(const Uuid& accountID) const {
  std::optional<AccountLifecycleState> current;
  if (auto found = entries_.find(accountID); found != entries_.end()) current = found->second.state;
  return AccountOperationRegistryError::deletionNotInProgress(accountID, current);
}

std::optional<AccountLifecycleState> AccountOperationRegistry::state(const Uuid& accountID) const {
  std::lock_guard lock(mutex_);
  if (auto found = entries_.find(accountID); found != entries_.end()) return found->second.state;
  return std::nullopt;
}

// Still answers after a deletion, from the tombstone. While one is under way it gives the number
// already raised, which the records stage hands to the store as final.
std::optional<std::uint64_t> AccountOperationRegistry::generation(const Uuid& accountID) const {
  std::lock_guard lock(mutex_);
  if (auto found = entries_.find(accountID); found != entries_.end()) return found->second.generation;
  if (auto tombstone = tombstones_.find(accountID); tombstone != tombstones_.end()) return tombstone->second;
  return std::nullopt;
}

bool AccountOperationRegistry::isActive(const Uuid& accountID) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(accountID);
  // An account without an entry counts as active, matching beginOperation, which would create one
  // for it.
  return found == entries_.end() || found->second.state == AccountLifecycleState::active;
}

AccountOperationHandle AccountOperationRegistry::beginOperation(const Uuid& accountID) {
  std::lock_guard lock(mutex_);
  Entry entry = entryLocked(accountID);
  // Refusals come before the sequence is raised or the entry stored, so a refused call changes
  // nothing.
  switch (entry.state) {
    case AccountLifecycleState::deleting:
      throw AccountOperationRegistryError::accountDeleting(accountID);
    case AccountLifecycleState::awaitingReauthentication:
      throw AccountOperationRegistryError::awaitingReauthentication(accountID);
    case AccountLifecycleState::active:
      break;
  }
  // The sequence is shared by all accounts and never reused, so a late endOperation cannot hit
  // another operation.
  nextSequence_ = incremented(nextSequence_, "the operation sequence");
  entry.openSequences.insert(nextSequence_);
  AccountOperationHandle handle{AccountOperationToken{accountID, entry.generation}, nextSequence_};
  entries_.insert_or_assign(accountID, std::move(entry));
  return handle;
}

// The state is checked before the generation. A token from generation 4 is refused as
// accountDeleting while the deletion runs, and as staleGeneration once a failed one has made the
// account active at 5. Creates no entry, unlike beginOperation.
void AccountOperationRegistry::validate(const AccountOperationToken& token) const {
  std::lock_guard lock(mutex_);
  if (auto found = entries_.find(token.accountID); found != entries_.end()) {
    const Entry& entry = found->second;
    switch (entry.state) {
      case AccountLifecycleState::deleting:
        throw AccountOperationRegistryError::accountDeleting(token.accountID);
      case AccountLifecycleState::awaitingReauthentication:
        throw AccountOperationRegistryError::awaitingReauthentication(token.accountID);
      case AccountLifecycleState::active:
        if (entry.generation != token.generation)
          throw AccountOperationRegistryError::staleGeneration(entry.generation, token.generation);
        return;
    }
  }
  // No comparison is needed: the deletion raised the generation past every token issued until
  // then.
  if (auto tombstone = tombstones_.find(token.accountID); tombstone != tombstones_.end())
    throw AccountOperationRegistryError::staleGeneration(tombstone->second, token.generation);
  throw AccountOperationRegistryError::unknownAccount(token.accountID);
}

void AccountOperationRegistry::endOperation(const AccountOperationHandle& handle) {
  // Has to be declared before the lock, since locals are destroyed in reverse order and the lock
  // must be released first.
  std::vector<CancelAction> dropped;  // destroyed outside the lock: a cancel action may own anything
  std::lock_guard lock(mutex_);
  auto found = entries_.find(handle.token.accountID);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  // Ending twice, or after beginDeletion has replaced the entry, finds no open sequence and does
  // nothing.
  if (entry.openSequences.erase(handle.sequence) == 0) return;
  if (auto tracked = entry.trackedTasks.find(handle.sequence); tracked != entry.trackedTasks.end()) {
    dropped = std::move(tracked->second);
    entry.trackedTasks.erase(tracked);
  }
}

// Either stores the action or runs it at once. This covers a deletion that begins between
// beginOperation and this call: its cancel round is over, so an action stored now would not be run
// by it.
void AccountOperationRegistry::trackCancelAction(CancelAction cancel, const AccountOperationHandle& handle) {
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(handle.token.accountID);
    if (found != entries_.end()) {
      Entry& entry = found->second;
      if (entry.state == AccountLifecycleState::active && entry.generation == handle.token.generation &&
          entry.openSequences.contains(handle.sequence)) {
        entry.trackedTasks[handle.sequence].push_back(std::move(cancel));
        return;
      }
    }
  }
  if (cancel) cancel();
}

// Also accepts an account awaiting re-authentication, so a failed deletion can be tried again, and
// one without an entry. Only a deletion already under way is refused.
std::uint64_t AccountOperationRegistry::beginDeletion(const Uuid& accountID) {
  std::vector<CancelAction> cancels;
  std::uint64_t newGeneration = 0;
  {
    std::lock_guard lock(mutex_);
    Entry entry = entryLocked(accountID);
    if (entry.state == AccountLifecycleState::deleting)
      throw AccountOperationRegistryError::deletionAlreadyInProgress(accountID);
    newGeneration = incremented(entry.generation, "an account generation");
    for (auto& [sequence, actions] : entry.trackedTasks)
      for (auto& action : actions) cancels.push_back(std::move(action));
    // Starting from an empty entry drops the open sequences and tracked actions, so
    // openOperationCount falls to 0 at once even if the work is still winding down.
    Entry deleting;
    deleting.state = AccountLifecycleState::deleting;
    deleting.generation = newGeneration;
    entries_.insert_or_assign(accountID, std::move(deleting));
  }
  // Runs after the new state is stored and the lock released: cancelled work that calls validate
  // or endOperation meets the deleting state and does not deadlock.
  runAll(cancels);
  return newGeneration;
}

void AccountOperationRegistry::failDeletion(const Uuid& accountID, DeletionFailureStage stage) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(accountID);
  if (found == entries_.end() || found->second.state != AccountLifecycleState::deleting)
    throw deletionNotInProgressLocked(accountID);
  // The raised generation is kept even on the way back to active: an account that went from 4 to 5
  // stays at 5, so work cancelled by the attempt cannot deliver results later.
  found->second.state = stage == DeletionFailureStage::afterCredentialDestruction
                            ? AccountLifecycleState::awaitingReauthentication
                            : AccountLifecycleState::active;
}

void AccountOperationRegistry::completeDeletion(const Uuid& accountID) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(accountID);
  if (found == entries_.end() || found->second.state != AccountLifecycleState::deleting)
    throw deletionNotInProgressLocked(accountID);
  auto& tombstone = tombstones_[accountID];  // 0 when there was none
  // The maximum keeps a tombstone from ever going down, which would make old tokens match again.
  tombstone = std::max(tombstone, found->second.generation);
  entries_.erase(found);
}

// Each copy of the resolver keeps the registry alive. The registry must itself be owned by a
// shared_ptr, or shared_from_this throws.
LifecycleGenerationResolver AccountOperationRegistry::generationResolver() {
  return [self = shared_from_this()](Uuid accountID) { return resolveGeneration(self, accountID); };
}

// The token outlives its operation, since validate looks at state and generation, not at open
// sequences. If a deletion begins between the two calls, endOperation does nothing and the token
// is refused when checked.
AccountOperationToken AccountOperationRegistry::mintToken(const Uuid& accountID) {
  auto handle = beginOperation(accountID);
  endOperation(handle);
  return handle.token;
}

std::size_t AccountOperationRegistry::openOperationCount(const Uuid& accountID) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(accountID);
  return found == entries_.end() ? 0 : found->second.openSequences.size();
}

// handle_ is obtained through registry_, so registry_ must be declared before it, and a null
// registry is not allowed. If beginOperation throws, no destructor runs and there is nothing to
// end.
ScopedAccountOperation::ScopedAccountOperation(std::shared_ptr<AccountOperationRegistry> registry,
                                               const Uuid& accountID)
    : registry_(std::move(registry)), handle_(registry_->beginOperation(accountID)), open_(true) {}

// Clearing the source's open_ leaves exactly one object to end the operation, although both hold
// the same handle.
ScopedAccountOperation::ScopedAccountOperation(ScopedAccountOperation&& other) noexcept
    : registry_(std::move(other.registry_)), handle_(other.handle_), open_(std::exchange(other.open_, false)) {}

ScopedAccountOperation& ScopedAccountOperation::operator=(ScopedAccountOperation&& other) noexcept {
  if (this != &other) {
    // The operation held so far must be ended before its registry and handle are overwritten, or
    // it would stay open.
    close();
    registry_ = std::move(other.registry_);
    handle_ = other.handle_;
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

ScopedAccountOperation::~ScopedAccountOperation() { close(); }

// Still usable after close(), which keeps the registry and token; only a moved-from object is
// refused here.
void ScopedAccountOperation::validate() const {
  if (!registry_) throw std::logic_error("validate on a moved-from account operation");
  registry_->validate(handle_.token);
}

void ScopedAccountOperation::close() noexcept {
  // The flag is cleared first, so an explicit close followed by the destructor ends the operation
  // once, and a moved-from object never touches its null registry.
  if (std::exchange(open_, false)) registry_->endOperation(handle_);
}

}  // namespace tolvanic
