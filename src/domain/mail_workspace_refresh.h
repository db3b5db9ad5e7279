/*
 * Carries the outcome of one mailbox refresh: a tagged status and the messages that go with it. A
 * status is made through the named factories, since the constructor taking the variant is private,
 * and is read through value(). The result pairs that status with the message list, and both types
 * compare by value through defaulted operators.
 */
#pragma once

#include <variant>
#include <vector>

#include "domain/deferred_localized_text.h"
#include "domain/message_summary.h"

namespace tolvanic {

// How refreshing one mailbox from its server ended.
class MailWorkspaceRefreshStatus {
 public:
  struct Synced {
    friend bool operator==(const Synced&, const Synced&) = default;
  };
  // Has the same shape as Failure but stays distinct from it: a cacheFallback and a failure with
  // equal reasons compare unequal, because the variant compares which alternative is active first.
  struct CacheFallback {
    DeferredLocalizedText reason;
    friend bool operator==(const CacheFallback&, const CacheFallback&) = default;
  };
  struct Failure {
    DeferredLocalizedText reason;
    friend bool operator==(const Failure&, const Failure&) = default;
  };
  struct Unsupported {
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  struct AccountDeleting {
    friend bool operator==(const AccountDeleting&, const AccountDeleting&) = default;
  };
  using Value = std::variant<Synced, CacheFallback, Failure, Unsupported, AccountDeleting>;

  static MailWorkspaceRefreshStatus synced() { return {Synced{}}; }
  static MailWorkspaceRefreshStatus cacheFallback(DeferredLocalizedText reason) { return {CacheFallback{reason}}; }
  static MailWorkspaceRefreshStatus failure(DeferredLocalizedText reason) { return {Failure{reason}}; }
  static MailWorkspaceRefreshStatus unsupported() { return {Unsupported{}}; }
  static MailWorkspaceRefreshStatus accountDeleting() { return {AccountDeleting{}}; }

  const Value& value() const { return value_; }

  // Same case, and for cacheFallback and failure reasons equal as deferred texts.
  friend bool operator==(const MailWorkspaceRefreshStatus&, const MailWorkspaceRefreshStatus&) = default;

 private:
  // Must stay implicit: the factories return braced alternatives such as {Synced{}}, which an
  // explicit constructor would reject.
  MailWorkspaceRefreshStatus(Value value) : value_(std::move(value)) {}
  Value value_;
};

// A mailbox's messages after a refresh, in the coordinator's order, and how the refresh ended.
struct MailWorkspaceRefreshResult {
  std::vector<MessageSummary> messages;
  // A result built without naming a status counts as synced, so code that reports any other ending
  // has to set it.
  MailWorkspaceRefreshStatus status = MailWorkspaceRefreshStatus::synced();

  friend bool operator==(const MailWorkspaceRefreshResult&, const MailWorkspaceRefreshResult&) = default;
};

}  // namespace tolvanic
