/*
 * Reads which kind of target a MailboxTarget holds, checks targets against an account scope, and
 * supplies the errors and hashes for both types. The accessors physicalKey and aggregateRole query
 * the variant, and both validate and the target hash go through them. A target that does not fit
 * leaves validate as a thrown MailboxSelectionError, made by one of two factories that each fill
 * only the fields their kind uses.
 */
#include "domain/mailbox_selection.h"

#include "common/hash.h"

namespace tolvanic {
// The pointer refers into this target's own variant, so it must not be used after the target is
// destroyed or reassigned.
const MailboxKey* MailboxTarget::physicalKey() const {
  const auto* physical = std::get_if<Physical>(&value_);
  return physical != nullptr ? &physical->key : nullptr;
}

std::optional<AggregatableMailboxRole> MailboxTarget::aggregateRole() const {
  const auto* aggregate = std::get_if<Aggregate>(&value_);
  if (aggregate == nullptr) return std::nullopt;
  return aggregate->role;
}

void MailboxTarget::validate(const AccountScope& scope) const {
  const MailboxKey* key = physicalKey();
  // Role and starred targets name no account, so they fit either scope.
  if (key == nullptr) return;
  // This test must come first, since the next one dereferences the scope's account.
  if (!scope.accountID()) throw MailboxSelectionError::physicalTargetInAllAccountsScope(*key);
  if (key->accountID() != *scope.accountID()) {
    throw MailboxSelectionError::physicalTargetAccountMismatch(*scope.accountID(), key->accountID());
  }
}

MailboxSelectionError::MailboxSelectionError(Kind kind, std::optional<MailboxKey> key, std::optional<Uuid> expected,
                                             std::optional<Uuid> actual)
    : std::runtime_error(kind == Kind::physicalTargetInAllAccountsScope
                             ? "MailboxSelectionError.physicalTargetInAllAccountsScope"
                             : "MailboxSelectionError.physicalTargetAccountMismatch"),
      kind_(kind),
      key_(std::move(key)),
      expected_(expected),
      actual_(actual) {}

MailboxSelectionError MailboxSelectionError::physicalTargetInAllAccountsScope(MailboxKey key) {
  return MailboxSelectionError(Kind::physicalTargetInAllAccountsScope, std::move(key), std::nullopt, std::nullopt);
}

MailboxSelectionError MailboxSelectionError::physicalTargetAccountMismatch(Uuid expected, Uuid actual) {
  return MailboxSelectionError(Kind::physicalTargetAccountMismatch, std::nullopt, expected, actual);
}

}  // namespace tolvanic

std::size_t std::hash<tolvanic::AccountScope>::operator()(const tolvanic::AccountScope& scope) const noexcept {
  return scope.accountID() ? std::hash<tolvanic::Uuid>{}(*scope.accountID()) : 0x5ca1ab1eULL;
}

std::size_t std::hash<tolvanic::MailboxTarget>::operator()(const tolvanic::MailboxTarget& target) const {
  // The index seeds the hash with the kind of target: 0 for physical, 1 for aggregate, 2 for
  // starred, which adds nothing further.
  std::size_t seed = target.value().index();
  if (const tolvanic::MailboxKey* key = target.physicalKey()) tolvanic::hashCombineValue(seed, *key);
  if (const auto role = target.aggregateRole()) tolvanic::hashCombineValue(seed, *role);
  return seed;
}
